/*
 * Fills a host with the platform's own calls and keeps one global host that tests may replace.
 * WaitWhile is the polling loop that the acquisition waits use.
 */
#include "AcquisitionHost.h"

#include "Clock.h"
#include "Controls.h"
#include "Forms.h"
#include "Processes.h"
#include "TopLevelWindows.h"

TAcquisitionHost TAcquisitionHost::Platform() {
  TAcquisitionHost host;
  host.WindowExists = [](std::string_view Title) { return TopLevelWindowExists(Title); };
  host.Execute = [](const std::string& FileName, const std::vector<std::string>& Args, int ShowCmd,
                    pid_t* ProcessId) { return ShellExecute(FileName, Args, ShowCmd, ProcessId); };
  host.ProgramRunning = [](pid_t ProcessId) { return ProgramGroupRunning(ProcessId); };
  return host;
}

TAcquisitionHost AcquisitionHost = TAcquisitionHost::Platform();

bool WaitWhile(TWinControl* Form, const std::function<bool()>& Waiting, long long TimeoutMs) {
  const long long start = GetTickMs();
  while (Waiting()) {
    // The deadline is checked only between polls. A TimeoutMs of 0 gives up at the first poll that
    // still waits.
    if (TimeoutMs >= 0 && GetTickMs() - start >= TimeoutMs) return false;
    if (Form != nullptr) Form->Repaint();
    Application.ProcessMessages();
    Sleep(500);
  }
  return true;
}
