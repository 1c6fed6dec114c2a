#include "Processes.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::mutex& ChildrenMutex() {
  static std::mutex m;
  return m;
}

// Process id -> still running, for every program this process started.
std::map<pid_t, bool>& Children() {
  static std::map<pid_t, bool> children;
  return children;
}

void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::lock_guard<std::mutex> lock(ChildrenMutex());
  Children()[pid] = false;
}

// Whether a process of process group Group runs. An ended process waits as a zombie until its parent takes
// its status, and the parent of an orphan may never do so: zombies do not count. Without /proc, any member
// counts.
bool LiveProcessInGroup(pid_t Group) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return ::kill(-Group, 0) == 0 || errno == EPERM;
  bool found = false;
  while (!found) {
    const dirent* e = ::readdir(proc);
    if (e == nullptr) break;
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    // "pid (name) state ppid pgrp ...": the name may hold anything, so the fields follow its last ")".
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0;
    if (fields >> state >> parent >> group && group == Group && state != 'Z' && state != 'X') found = true;
  }
  ::closedir(proc);
  return found;
}

int ResultOf(int err) {
  switch (err) {
    case 0:
      return SHELL_EXECUTE_OK;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return SE_ERR_OOM;
    default:
      return 0;
  }
}

}  // namespace

int ShellExecute(const std::string& FileName, const std::vector<std::string>& Args, int ShowCmd,
                 pid_t* ProcessId) {
  struct stat st {};
  if (FileName.empty()) return ERROR_FILE_NOT_FOUND;
  if (::stat(FileName.c_str(), &st) != 0) return ResultOf(errno);
  if (S_ISDIR(st.st_mode) || ::access(FileName.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(FileName.c_str()));
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const std::string show = std::string("KESTRA_SHOW_WINDOW=") + (ShowCmd == SW_HIDE ? "0" : "1");
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "KESTRA_SHOW_WINDOW=", 19) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(show.c_str()));
  envp.push_back(nullptr);

  // The program starts with no blocked signals and default handlers, whatever this process set up.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return SE_ERR_OOM;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A process group of its own (numbered by the program's id): what the program starts stays in it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  int err;
  {
    // Registered before the reaper can run, so ProgramRunning never misses a short-lived program.
    const std::lock_guard<std::mutex> lock(ChildrenMutex());
    err = ::posix_spawn(&pid, FileName.c_str(), nullptr, &attr, argv.data(), envp.data());
    if (err == 0) Children()[pid] = true;
  }
  posix_spawnattr_destroy(&attr);
  if (err != 0) return ResultOf(err);
  try {
    std::thread(Reap, pid).detach();
  } catch (const std::system_error&) {
    Reap(pid);  // no thread to be had: wait here rather than leave a zombie
  }
  if (ProcessId != nullptr) *ProcessId = pid;
  return SHELL_EXECUTE_OK;
}

bool ProgramRunning(pid_t ProcessId) {
  const std::lock_guard<std::mutex> lock(ChildrenMutex());
  const auto it = Children().find(ProcessId);
  return it != Children().end() && it->second;
}

bool ProgramGroupRunning(pid_t ProcessId) {
  {
    const std::lock_guard<std::mutex> lock(ChildrenMutex());
    const auto it = Children().find(ProcessId);
    if (it == Children().end()) return false;
    if (it->second) return true;
  }
  // The program has ended; a process it started may still run in its group (the group goes with its last
  // process, so a later process cannot be taken for one of them).
  return LiveProcessInGroup(ProcessId);
}
