#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the acquisition road and the calibration start ask of the platform: whether a top-level window with a
// title exists, starting a program, and whether a started program still runs (it, or a process it started
// in its process group: a launcher may start the real program and end at once). The platform's answers are
// in place by default; tests put their own in place to play the outside programs.
struct TAcquisitionHost {
  std::function<bool(std::string_view Title)> WindowExists;
  std::function<int(const std::string& FileName, const std::vector<std::string>& Args, int ShowCmd,
                    pid_t* ProcessId)>
      Execute;
  std::function<bool(pid_t ProcessId)> ProgramRunning;

  // The platform's answers (TopLevelWindowExists, ShellExecute, ProgramGroupRunning).
  static TAcquisitionHost Platform();
};

extern TAcquisitionHost AcquisitionHost;

// Waits in steps of 500 ms, repainting Form's window and handling the pending messages before each step,
// while Waiting holds. Gives up once TimeoutMs have passed (a negative TimeoutMs waits without limit).
// Answers whether Waiting stopped holding.
class TWinControl;
bool WaitWhile(TWinControl* Form, const std::function<bool()>& Waiting, long long TimeoutMs);
