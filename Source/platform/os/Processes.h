#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starting other programs as the platform's shell start does, without a shell: the program file is run
// directly with an argument vector, so no text of an argument is ever interpreted.

// How the started program should show its window. The program learns it from the environment variable
// KESTRA_SHOW_WINDOW ("0" hidden, "1" shown), the only channel a window of another process can be told by.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// The platform's answers: above 32 is success; below it the reason of the failure.
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int ERROR_BAD_FORMAT = 11;
constexpr int SHELL_EXECUTE_OK = 42;

// Starts the program file FileName with Args (not including the program name itself) and ShowCmd. Answers
// SHELL_EXECUTE_OK when it runs, ERROR_FILE_NOT_FOUND when there is no such file, ERROR_PATH_NOT_FOUND when
// a folder of its path is not one, ERROR_ACCESS_DENIED when it may not be run (no execute permission, a
// folder), ERROR_BAD_FORMAT when it is not a program, SE_ERR_OOM when the system lacks the resources, 0 for
// any other failure. On success ProcessId (when given) receives the program's process id. The program runs
// in a process group of its own, whose id is the program's. The program is waited for in the background
// when it ends, so it never lingers as a zombie.
int ShellExecute(const std::string& FileName, const std::vector<std::string>& Args, int ShowCmd,
                 pid_t* ProcessId = nullptr);

// Whether a program started by ShellExecute is still running; false for any other process id.
bool ProgramRunning(pid_t ProcessId);

// Whether a program started by ShellExecute, or any process left in its process group (one it started and
// did not move elsewhere), still runs; false for any other process id. A launcher that starts the real
// program and ends at once is thus running until the real program ends.
bool ProgramGroupRunning(pid_t ProcessId);
