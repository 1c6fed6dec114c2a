// DCMTK's storescp as a peer of the tests: started on a free loopback port for the life of the object and
// ended by its process id. Another toolkit, used only to answer what our side sends.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

extern char** environ;

namespace testpeer {

inline constexpr const char* kStorescp = "/usr/bin/storescp";

inline bool StorescpInstalled() {
  return ::access(kStorescp, X_OK) == 0;
}

// A port nobody listens on now (the kernel's choice for a socket bound to port 0), or 0.
inline int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(s);
  return ok ? ntohs(address.sin_port) : 0;
}

// storescp with the AE title "KESTRA_SCP", writing what it receives into a temporary folder.
class TStorescpPeer {
 public:
  explicit TStorescpPeer(const std::vector<std::string>& Options) : Port(FreeLoopbackPort()) {
    std::vector<std::string> args = {kStorescp, "--aetitle", "KESTRA_SCP", "--output-directory",
                                     FFolder.Path().string()};
    args.insert(args.end(), Options.begin(), Options.end());
    args.push_back(std::to_string(Port));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (Port == 0 || posix_spawn(&FPid, kStorescp, &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TStorescpPeer() {
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  TStorescpPeer(const TStorescpPeer&) = delete;
  TStorescpPeer& operator=(const TStorescpPeer&) = delete;

  // Calls TryConnect until it answers true, while storescp runs (a bounded number of tries: it needs a
  // moment before it listens). False when it never does.
  template <typename F>
  bool WhenListening(F TryConnect) const {
    for (int attempt = 0; FPid > 0 && attempt < 200; ++attempt) {
      if (TryConnect()) return true;
      if (::waitpid(FPid, nullptr, WNOHANG) == FPid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  const int Port;

 private:
  TempFolder FFolder;
  pid_t FPid = -1;
};

}  // namespace testpeer
