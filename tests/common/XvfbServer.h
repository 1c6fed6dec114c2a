#pragma once

// An X server for the tests and benchmarks that need real windows. When DISPLAY is set, that server is
// used. Otherwise a private Xvfb is started on a free display (Xvfb -displayfd names the display once it is
// ready), DISPLAY is set for this process and its children, and the server is stopped again at the end.
// Callers skip their test when no server can be had, except under CI=true, where that is a failure.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace kestra::testing {

class TXvfbServer {
 public:
  TXvfbServer() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != 0) {
      FDisplay = display;
      return;
    }
    Start();
  }
  ~TXvfbServer() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      int status = 0;
      waitpid(FPid, &status, 0);
      unsetenv("DISPLAY");
    }
  }
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  bool Ready() const { return !FDisplay.empty(); }
  // Ends a server this object started at once, as a crash would (for tests of clients that lose it).
  void Kill() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = 0;
  }
  const std::string& Display() const { return FDisplay; }
  const std::string& Failure() const { return FFailure; }

  static bool MustHaveServer() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
  }

  // Calls Open until it succeeds or about two seconds have passed: a server that resets when its last client
  // leaves (one started without -noreset by the test runner) refuses connections for a moment.
  template <class F>
  static auto Retry(F Open) -> decltype(Open()) {
    for (int i = 0;; ++i) {
      try {
        return Open();
      } catch (...) {
        if (i >= 40) throw;
      }
      usleep(50 * 1000);
    }
  }

  // Runs a program (found on PATH) with its arguments and waits for it; answers its exit status, or -1
  // when it could not be started. Quiet drops what it writes to standard output.
  static int Run(const std::vector<std::string>& Args, bool Quiet = false) {
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (Quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs xdotool with Args (the test's hand on the keyboard and the mouse); answers as Run does.
  static int Xdotool(const std::vector<std::string>& Args, bool Quiet = false) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), Args.begin(), Args.end());
    return Run(all, Quiet);
  }

 private:
  void Start() {
    int fds[2];
    if (pipe(fds) != 0) {
      FFailure = "pipe failed";
      return;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1600x1200x24", "-nolisten",
                                     "tcp",
                                     // no reset when the last client goes: the next test's connection would
                                     // be refused while the server starts over
                                     "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server's own messages would mix with the test output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&FPid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      FPid = 0;
      FFailure = "Xvfb could not be started";
      return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 15000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      FFailure = "Xvfb did not name its display";
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
      FPid = 0;
      return;
    }
    FDisplay = ":" + number;
    setenv("DISPLAY", FDisplay.c_str(), 1);
  }

  pid_t FPid = 0;
  std::string FDisplay;
  std::string FFailure;
};

}  // namespace kestra::testing

// Returns from the calling test (or its SetUp) unless Server is ready: failed when a server is required
// (CI=true), skipped otherwise.
#define KESTRA_NEED_X_SERVER(Server)                                                                       \
  if (!(Server).Ready()) {                                                                                 \
    if (::kestra::testing::TXvfbServer::MustHaveServer()) FAIL() << "no X server: " << (Server).Failure(); \
    GTEST_SKIP() << "no X server: " << (Server).Failure();                                                 \
  }
