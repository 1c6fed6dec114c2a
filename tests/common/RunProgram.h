// Runs another program for a test (a peer toolkit's tool, a reference script, a tool of the build) with an
// argument vector, never through a shell, so that paths need no quoting.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

// A helper program started once and asked many times, so that a table of cases pays its start (an
// interpreter and its libraries) once. A request is one line on the program's standard input, the
// arguments separated by tabs; the answer on its standard output is a line "<status> <length>" and then
// <length> bytes, what the request wrote. Its standard error is the test's.
class TProgramSession {
 public:
  explicit TProgramSession(const std::vector<std::string>& Args) {
    if (Args.empty()) return;
    std::signal(SIGPIPE, SIG_IGN);  // a program that is gone is answered by a failed write
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(input[0]);
      ::close(input[1]);
      return;
    }
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const int spawned = posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (spawned != 0) {
      FPid = -1;
      ::close(input[1]);
      ::close(output[0]);
      return;
    }
    FInput = input[1];
    FOutput = output[0];
  }
  TProgramSession(const TProgramSession&) = delete;
  TProgramSession& operator=(const TProgramSession&) = delete;
  // Closes the program's input, which ends it, and waits for it.
  ~TProgramSession() {
    if (FInput >= 0) ::close(FInput);
    if (FOutput >= 0) ::close(FOutput);
    if (FPid > 0) {
      int status = 0;
      while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // One request; Status -1 when the program could not be asked or gave no answer.
  TRun Call(const std::vector<std::string>& Args) {
    TRun r;
    if (FInput < 0) return r;
    std::string line;
    for (size_t i = 0; i < Args.size(); ++i) {
      if (Args[i].find_first_of("\t\n") != std::string::npos) return r;
      line += (i == 0 ? "" : "\t") + Args[i];
    }
    line += '\n';
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(FInput, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return r;
      done += static_cast<size_t>(n);
    }
    size_t end;
    while ((end = FPending.find('\n')) == std::string::npos)
      if (!Fill()) return r;
    int status = -1;
    size_t length = 0;
    if (std::sscanf(FPending.c_str(), "%d %zu", &status, &length) != 2) return r;
    FPending.erase(0, end + 1);
    while (FPending.size() < length)
      if (!Fill()) return r;
    r.Status = status;
    r.Output = FPending.substr(0, length);
    FPending.erase(0, length);
    return r;
  }

 private:
  bool Fill() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(FOutput, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      FPending.append(buffer, static_cast<size_t>(n));
      return true;
    }
  }

  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  std::string FPending;
};

}  // namespace testprocess
