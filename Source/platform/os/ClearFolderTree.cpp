#include "ClearFolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "Exception.h"
#include "Files.h"
#include "OsErrors.h"

namespace {

struct TEntry {
  std::string Name;
  bool IsFolder;  // a real folder, not a link to one
};

// The entries of the open folder Fd, "." and ".." left out. Fd stays open.
std::vector<TEntry> ListEntries(int Fd) {
  std::vector<TEntry> entries;
  const int copy = ::dup(Fd);
  if (copy < 0) return entries;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return entries;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(Fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({std::string(name), S_ISDIR(st.st_mode)});
  }
  ::closedir(dir);
  return entries;
}

void ClearOpenFolder(int Fd, const std::string& Path, const std::string& Mask, bool Recursive) {
  for (const TEntry& e : ListEntries(Fd))
    if (!e.IsFolder && MatchesMask(e.Name, Mask)) {
      // A second try covers an entry that was busy for a moment; a second failure is ignored.
      if (::unlinkat(Fd, e.Name.c_str(), 0) != 0) ::unlinkat(Fd, e.Name.c_str(), 0);
    }
  if (!Recursive) return;
  for (const TEntry& e : ListEntries(Fd)) {
    const std::string path = Path + e.Name + "/";
    if (e.IsFolder) {
      // O_NOFOLLOW: should the folder have been swapped for a link since it was listed, it is not entered.
      const int sub = ::openat(Fd, e.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) RaiseLastOSError("Cannot open folder " + path, errno);
      try {
        ClearOpenFolder(sub, path, Mask, true);
      } catch (...) {
        ::close(sub);
        throw;
      }
      ::close(sub);
    }
    if (::unlinkat(Fd, e.Name.c_str(), AT_REMOVEDIR) != 0)
      RaiseLastOSError("Cannot remove folder " + path, errno);
  }
}

}  // namespace

void ClearFolderTree(const std::string& Folder, const std::string& Mask, bool Recursive) {
  if (Folder.empty() || Folder.find_first_not_of('/') == std::string::npos)
    throw EInvalidArgument("Refusing to clear the folder \"" + Folder + "\"");
  const std::string folder = IncludeTrailingPathDelimiter(Folder);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // nothing there to clear
  try {
    ClearOpenFolder(fd, folder, Mask, Recursive);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}
