// Runs another program for a test (a peer toolkit's tool, a reference script, a tool of the build) with an
// argument vector, never through a shell, so that paths need no quoting.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace testprocess {

enum class TCapture {
  Both,        // standard output and standard error, interleaved as written
  ErrorsOnly,  // standard error; standard output is discarded
};

// Runs Args[0] (a name is looked up on PATH) with Args; answers its exit status, -1 when it could not be
// started or did not exit normally. With Output, what the program wrote (see TCapture) is stored there;
// without, both streams are discarded.
inline int RunProgram(const std::vector<std::string>& Args, std::string* Output = nullptr,
                      TCapture Capture = TCapture::Both) {
  if (Output != nullptr) Output->clear();
  if (Args.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (Output != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (Output == nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    if (Capture == TCapture::Both)
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (Output != nullptr) {
    ::close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (n > 0)
          Output->append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
          break;
      }
    }
    ::close(pipeFds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status and the output of one run, for assertions: EXPECT_EQ(Run(Args), 0) prints what the
// program wrote when it fails.
struct TRun {
  int Status = -1;
  std::string Output;
};

inline bool operator==(const TRun& R, int Status) {
  return R.Status == Status;
}

inline void PrintTo(const TRun& R, std::ostream* Out) {
  *Out << "exit status " << R.Status << ", output:\n" << R.Output;
}

inline TRun Run(const std::vector<std::string>& Args, TCapture Capture = TCapture::Both) {
  TRun r;
  r.Status = RunProgram(Args, &r.Output, Capture);
  return r;
}

}  // namespace testprocess
