#include "SaveLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

void LockTemporaryFile(int Fd) {
  if (Fd >= 0) ::flock(Fd, LOCK_EX | LOCK_NB);
}

int RemoveSaveLeftovers(const std::string& Folder,
                        const std::function<bool(std::string_view)>& IsLeftoverName, int MinAgeSeconds) {
  const std::string folder = Folder.empty() ? std::string(".") : Folder;
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  std::vector<std::string> names;
  if (DIR* dir = ::fdopendir(::dup(dirFd))) {
    while (const dirent* e = ::readdir(dir))
      if (IsLeftoverName(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(dir);
  }
  int removed = 0;
  const time_t now = std::time(nullptr);
  for (const std::string& name : names) {
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // a link (O_NOFOLLOW), or gone meanwhile
    struct stat st {};
    // A writer's lock makes flock fail here; a dead writer's lock went with its process.
    const bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          now - st.st_mtime >= MinAgeSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (leftover && ::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
    ::close(fd);
  }
  ::close(dirFd);
  return removed;
}

bool IsRunOf(std::string_view Text, size_t Count, std::string_view Allowed) {
  if (Text.size() != Count) return false;
  for (char c : Text)
    if (Allowed.find(c) == std::string_view::npos) return false;
  return true;
}
