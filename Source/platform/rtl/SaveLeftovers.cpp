#include "SaveLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr std::string_view kTagLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kTagLength = 6;
// "." + name + "." + tag + ".tmp"
constexpr size_t kNameOverhead = 1 + 1 + kTagLength + 4;

// How many names nobody can foresee a save tries when every one of its target's names is held.
constexpr int kUniqueNameTries = 100;

// Six letters or digits drawn from the bits of H.
std::string TagOf(uint64_t H) {
  std::string tag(kTagLength, '0');
  for (char& c : tag) {
    c = kTagLetters[H % kTagLetters.size()];
    H /= kTagLetters.size();
  }
  return tag;
}

// The six characters of the temporary name number Candidate of Target. Leftovers on disk are found again by
// them, so they must never change: FNV-1a over the name and the candidate's number, mixed (the finaliser of
// SplitMix64) so that every character depends on every byte.
std::string Tag(std::string_view Target, int Candidate) {
  uint64_t h = 0xcbf29ce484222325u;
  auto add = [&h](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3u;
  };
  for (char c : Target) add(static_cast<unsigned char>(c));
  add(0);
  add(static_cast<unsigned char>(Candidate));
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9u;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebu;
  h ^= h >> 31;
  return TagOf(h);
}

// Six letters or digits nobody can foresee.
std::string RandomTag() {
  std::random_device random;
  return TagOf((static_cast<uint64_t>(random()) << 32) ^ random());
}

// The part of a temporary name of Target before its tag: "." + Target + ".", Target cut at a character
// boundary when the whole name would be longer than NameMax bytes.
std::string NamePrefix(std::string_view Target, size_t NameMax) {
  if (Target.size() + kNameOverhead > NameMax) {
    size_t keep = NameMax > kNameOverhead ? NameMax - kNameOverhead : 0;
    // Not in the middle of a UTF-8 sequence: back to the byte that starts a character.
    while (keep > 0 && (static_cast<unsigned char>(Target[keep]) & 0xC0) == 0x80) --keep;
    Target = Target.substr(0, keep > 0 ? keep : 1);
  }
  return "." + std::string(Target) + ".";
}

// Removes the entry Name of the folder DirFd (a path, with AT_FDCWD) when it is a leftover. Another user's
// file is never one: in a folder others may write, it may be anything of theirs under a name we foresee.
bool RemoveLeftoverAt(int DirFd, const char* Name, time_t Now, int MinAgeSeconds) {
  const int fd = ::openat(DirFd, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // a link (O_NOFOLLOW), or gone meanwhile
  struct stat file {};
  struct stat named {};
  // A writer's lock makes flock fail here; a dead writer's lock went with its process. Once this holds the
  // lock, another remover takes the file for one being written. The name may meanwhile have been freed by
  // another remover and taken by a new writer: it is removed only while it still names the file locked here.
  const bool leftover = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() &&
                        Now - file.st_mtime >= MinAgeSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                        ::fstatat(DirFd, Name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                        named.st_dev == file.st_dev && named.st_ino == file.st_ino;
  const bool removed = leftover && ::unlinkat(DirFd, Name, 0) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

void LockTemporaryFile(int Fd) {
  if (Fd >= 0) ::flock(Fd, LOCK_EX | LOCK_NB);
}

std::string SaveTemporaryName(std::string_view Target, int Candidate, size_t NameMax) {
  return NamePrefix(Target, NameMax) + Tag(Target, Candidate) + ".tmp";
}

bool IsSaveTemporaryName(std::string_view Name, std::string_view Target) {
  if (Name.size() < kNameOverhead + 1 || Name.front() != '.' || Name.substr(Name.size() - 4) != ".tmp" ||
      Name[Name.size() - 11] != '.' ||
      !IsRunOf(Name.substr(Name.size() - 10, kTagLength), kTagLength, kTagLetters))
    return false;
  if (Target.empty()) return true;
  const std::string_view part = Name.substr(1, Name.size() - kNameOverhead);
  if (part == Target) return true;
  if (part.size() >= Target.size() || Target.substr(0, part.size()) != part) return false;
  const std::string_view tag = Name.substr(Name.size() - 10, kTagLength);
  for (int candidate = 0; candidate < kSaveTemporaryNames; ++candidate)
    if (tag == Tag(Target, candidate)) return true;
  return false;
}

int CreateSaveTemporaryFile(int Folder, const std::string& Target, unsigned Rights, std::string& Name) {
  size_t nameMax = NAME_MAX;
  bool limitAsked = false;
  bool freed = false;  // the name tried now was held by a leftover, removed
  for (int candidate = 0; candidate < kSaveTemporaryNames + kUniqueNameTries;) {
    // Past the target's own names (all held by writers at work, fresh leftovers of killed saves, or entries
    // that are not this user's files), names nobody can foresee: such a name's leftover stays.
    const bool foreseeable = candidate < kSaveTemporaryNames;
    Name = foreseeable ? SaveTemporaryName(Target, candidate, nameMax)
                       : NamePrefix(Target, nameMax) + RandomTag() + ".tmp";
    const int fd =
        ::openat(Folder, Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(Rights));
    if (fd >= 0) {
      LockTemporaryFile(fd);
      // A save that found the names before this one held left its own there when it was interrupted.
      for (int later = candidate + 1; later < kSaveTemporaryNames; ++later)
        RemoveSaveLeftover(Folder, SaveTemporaryName(Target, later, nameMax));
      return fd;
    }
    const int error = errno;
    if (error == EEXIST) {
      if (foreseeable && !freed && RemoveSaveLeftover(Folder, Name)) {
        freed = true;
      } else {
        freed = false;
        ++candidate;
      }
      continue;
    }
    if (error == ENAMETOOLONG && !limitAsked) {
      // A file system whose names are shorter than the usual limit.
      limitAsked = true;
      const long limit = ::fpathconf(Folder, _PC_NAME_MAX);
      if (limit > 0 && static_cast<size_t>(limit) < nameMax) {
        nameMax = static_cast<size_t>(limit);
        candidate = 0;
        freed = false;
        continue;
      }
    }
    Name.clear();
    errno = error;
    return -1;
  }
  Name.clear();
  errno = EEXIST;
  return -1;
}

bool RemoveSaveLeftover(int Folder, const std::string& Name, int MinAgeSeconds) {
  return RemoveLeftoverAt(Folder, Name.c_str(), std::time(nullptr), MinAgeSeconds);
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
  for (const std::string& name : names)
    if (RemoveLeftoverAt(dirFd, name.c_str(), now, MinAgeSeconds)) ++removed;
  ::close(dirFd);
  return removed;
}

bool IsRunOf(std::string_view Text, size_t Count, std::string_view Allowed) {
  if (Text.size() != Count) return false;
  for (char c : Text)
    if (Allowed.find(c) == std::string_view::npos) return false;
  return true;
}
