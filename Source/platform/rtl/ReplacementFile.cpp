#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "SaveLeftovers.h"

namespace {

// The extended attribute that holds a file's POSIX access ACL, in the system's own form.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// The folder part of Path ("." when it has none, "/" for the root) and the name after its last "/".
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  const size_t slash = Path.rfind('/');
  Folder = slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : Path.substr(0, slash);
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Whether Name names an entry of its folder that a save may replace: not nothing (a path that ends with
// "/"), nor the folder itself, nor its parent.
bool IsEntryName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != "..";
}

// A handle of the folder Folder, a path relative to the folder At (a handle, or AT_FDCWD), for the calls
// made relative to it; the links on its way are followed as the system follows them for any program. -1
// (errno set) when it cannot be opened.
int OpenFolder(int At, const std::string& Folder) {
  return ::openat(At, Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the system protects links in sticky folders that anyone may write (fs.protected_symlinks); when it
// cannot be told, the system is taken to protect them and is left to judge the link itself.
bool SystemProtectsLinks() {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int on = 1;
  setting >> on;
  return on != 0;
}

// Whether the system would refuse this process to follow the link of status St in the folder Folder: where
// it protects links, one in a sticky folder that anyone may write is followed only by its owner, or when the
// folder's owner owns it too (so that a link another user planted in /tmp cannot lead a save to a file of
// ours).
bool SystemRefusesLink(int Folder, const struct stat& St) {
  if (St.st_uid == ::geteuid()) return false;
  struct stat folder {};
  if (::fstat(Folder, &folder) != 0) return true;  // for the system to judge
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || folder.st_uid == St.st_uid)
    return false;
  return SystemProtectsLinks();
}

enum class TFound { File, Nothing, ForTheSystem };

// Follows the link Name of the folder Folder (and the links it leads to) to the file it finally names,
// whether or not that file exists: Folder becomes a handle of the file's folder (the handle it held is
// closed), Name the file's name there, Path its path (for messages), and St its status when it exists. A
// destination is taken relative to its link's folder, however long the two paths are together, as the
// system takes it. A loop of links, a link too long to read, a link the system would not follow for this
// process and a destination whose folder cannot be opened or that names no entry of a folder are left to a
// plain open, which refuses them as the system does (or writes what they name).
TFound FollowLinks(int& Folder, std::string& Name, std::string& Path, struct stat& St) {
  for (int hop = 0; hop < 40; ++hop) {  // the system's own bound on links followed in a path
    if (::fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0) return TFound::Nothing;
    if (!S_ISLNK(St.st_mode)) return TFound::File;
    if (SystemRefusesLink(Folder, St)) return TFound::ForTheSystem;
    char link[PATH_MAX];
    const ssize_t n = ::readlinkat(Folder, Name.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return TFound::ForTheSystem;
    const std::string destination(link, static_cast<size_t>(n));
    std::string folder;
    SplitPath(destination, folder, Name);
    if (!IsEntryName(Name)) return TFound::ForTheSystem;
    if (destination.find('/') != std::string::npos) {
      const int next = OpenFolder(destination.front() == '/' ? AT_FDCWD : Folder, folder);
      if (next < 0) return TFound::ForTheSystem;
      ::close(Folder);
      Folder = next;
    }
    const size_t slash = Path.rfind('/');
    Path = destination.front() == '/' || slash == std::string::npos ? destination
                                                                    : Path.substr(0, slash + 1) + destination;
  }
  return TFound::ForTheSystem;
}

// In a folder with the sticky bit only the file's owner, the folder's owner and a privileged process may
// rename over a file: a plain write needs only the right to write the file.
bool StickyFolderRefusesRename(int Folder, const struct stat& File, uid_t Me) {
  if (Me == 0 || File.st_uid == Me) return false;
  struct stat st {};
  return ::fstat(Folder, &st) == 0 && (st.st_mode & S_ISVTX) != 0 && st.st_uid != Me;
}

// Whether Error, the system's reason for refusing a change of owner, is that the process may not make it
// (or cannot name that owner in its user namespace), rather than the file system's want of room for it (the
// new owner's quota).
bool OwnerNotAllowed(int Error) {
  return Error == EPERM || Error == EINVAL;
}

// Gives the new file Fd the old file's owner and group, or at least its group (a group the process is in).
// Where the process may set neither, the file is the process's, as any file it creates. Answers false (errno
// set) when the system refused for another reason.
bool KeepOwner(int Fd, uid_t Owner, gid_t Group) {
  if (::fchown(Fd, Owner, Group) == 0) return true;
  if (!OwnerNotAllowed(errno)) return false;
  return ::fchown(Fd, static_cast<uid_t>(-1), Group) == 0 || OwnerNotAllowed(errno);
}

// Reads the access ACL of the file Path into Acl, empty when the file has none (or its file system knows no
// ACLs). Answers false (errno set) when it cannot be read.
bool ReadAccessAcl(const char* Path, std::string& Acl) {
  for (;;) {
    const ssize_t size = ::lgetxattr(Path, kAccessAcl, nullptr, 0);
    if (size < 0) {
      Acl.clear();
      return errno == ENODATA || errno == ENOTSUP;
    }
    Acl.resize(static_cast<size_t>(size));
    const ssize_t n = ::lgetxattr(Path, kAccessAcl, Acl.data(), Acl.size());
    if (n >= 0) {
      Acl.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: the ACL grew meanwhile
  }
}

// The same for the entry Name of the folder Folder, whose path is Path: by that path where one call takes it
// (the cheaper road), else through the folder's handle, by its entry in /proc.
bool ReadAccessAcl(int Folder, const std::string& Name, const std::string& Path, std::string& Acl) {
  if (Path.size() < PATH_MAX) return ReadAccessAcl(Path.c_str(), Acl);
  return ReadAccessAcl(("/proc/self/fd/" + std::to_string(Folder) + "/" + Name).c_str(), Acl);
}

// Gives the new file Fd the access ACL Acl or, when Acl is empty, takes away the one it may have got from its
// folder's default ACL, which the old file did not have. Answers whether the file has Acl (errno set when
// not).
bool SetAccessAcl(int Fd, const std::string& Acl) {
  if (!Acl.empty()) return ::fsetxattr(Fd, kAccessAcl, Acl.data(), Acl.size(), 0) == 0;
  return ::fremovexattr(Fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& FileName) : FFileName(FileName), FTarget(FileName) {
  std::string folder;
  SplitPath(FileName, folder, FName);
  // A path longer than the system takes, a path that names no entry of a folder and a file whose folder
  // cannot be opened are left to a plain open, which refuses them as the system does.
  if (FileName.size() < PATH_MAX && IsEntryName(FName)) FFolder = OpenFolder(AT_FDCWD, folder);
  struct stat st {};
  const TFound found = FFolder < 0 ? TFound::ForTheSystem : FollowLinks(FFolder, FName, FTarget, st);
  if (found == TFound::ForTheSystem) {
    if (FFolder >= 0) ::close(FFolder);
    FFolder = -1;
    FTarget = FName = FileName;
    FInPlace = true;  // for the open to report
    return;
  }
  if (found == TFound::Nothing) return;  // a new file
  // What cannot be replaced, what the process may not write (refused by the open, with the system's reason)
  // and what the folder would not let be replaced are written as a plain write does.
  const uid_t me = ::geteuid();
  if (!S_ISREG(st.st_mode) || ::faccessat(FFolder, FName.c_str(), W_OK, AT_EACCESS) != 0 ||
      StickyFolderRefusesRename(FFolder, st, me)) {
    FInPlace = true;
    return;
  }
  // The ACL, where the old file has one, goes with the mode; when it cannot be read the new file cannot
  // have it, and the save cannot be made.
  if (!ReadAccessAcl(FFolder, FName, FTarget, FAcl)) {
    FError = errno;
    return;
  }
  FMode = static_cast<int>(st.st_mode & 07777);
  if (st.st_uid != me || st.st_gid != ::getegid()) {
    FOwner = st.st_uid;
    FGroup = st.st_gid;
  }
  FFlush = true;  // the old file must not be lost to a crash before the new one is on the disk
}

TReplacementFile::TReplacementFile(const std::string& FileName, unsigned Mode, bool Flush)
    : FFileName(FileName),
      FTarget(FileName),
      FMode(static_cast<int>(Mode & 07777)),
      FFlush(Flush),
      FOwnFile(true) {
  std::string folder;
  SplitPath(FileName, folder, FName);
  if (FileName.size() >= PATH_MAX) {
    FError = ENAMETOOLONG;  // as a plain write refuses it
    return;
  }
  FFolder = OpenFolder(AT_FDCWD, folder);
  if (FFolder < 0) FError = errno;
}

TReplacementFile::~TReplacementFile() {
  Discard();
  if (FFolder >= 0) ::close(FFolder);
}

std::unique_ptr<TFileStream> TReplacementFile::Create() {
  if (FError != 0) RaiseCreate(FError);
  if (!FInPlace) {
    // Created with no more rights than the old file had, so that nobody opens it meanwhile who could not
    // open the old one. With an ACL, the group's bits stand for the ACL's mask, which the owning group may
    // not have: they wait for the ACL.
    const unsigned rights = FMode < 0 ? 0666 : static_cast<unsigned>(FMode) & (FAcl.empty() ? 0777 : 0707);
    std::string temp;
    const int fd = CreateSaveTemporaryFile(FFolder, FName, rights, temp);
    if (fd >= 0) {
      std::unique_ptr<TFileStream> file =
          TFileStream::FromHandle(fd, FTarget.substr(0, FTarget.rfind('/') + 1) + temp);
      FTemp = temp;
      // The new file has what the old one had, or the save fails: where the file system has no room for
      // it (a full disk, a quota), writing the old file in place instead would cut it and then fail for the
      // same want of room.
      if (FOwner != static_cast<uid_t>(-1) && !KeepOwner(fd, FOwner, FGroup)) Fail(file, errno);
      if (FMode >= 0 && !FOwnFile && !SetAccessAcl(fd, FAcl)) Fail(file, errno);
      // The permissions with the bits the umask took away (and set-user and set-group bits, which a change
      // of owner clears). A file system that cannot hold them (FAT) keeps what it has.
      if (FMode >= 0 && ::fchmod(fd, static_cast<mode_t>(FMode)) != 0 && FOwnFile) Fail(file, errno);
      return file;
    }
    const int error = errno;
    if (FOwnFile || (error != EACCES && error != EPERM)) RaiseCreate(error);
    FInPlace = true;  // the folder refuses a new file: the file itself is written, as a plain write does
  }
  return std::make_unique<TFileStream>(FFolder < 0 ? AT_FDCWD : FFolder, FName, FTarget, fmCreate);
}

void TReplacementFile::Fail(std::unique_ptr<TFileStream>& File, int Error) {
  File.reset();
  Discard();
  RaiseCreate(Error);
}

void TReplacementFile::RaiseCreate(int Error) {
  FLastError = Error;
  throw EFCreateError("Cannot create file \"" + FTarget + "\". " + std::strerror(Error));
}

void TReplacementFile::Commit(TFileStream& File) {
  File.Flush();  // a write that fails here must leave the old file in place
  if (FTemp.empty()) return;
  if (FFlush && ::fsync(File.GetHandle()) != 0) {
    FLastError = errno;
    throw EWriteError("Cannot write file \"" + FFileName + "\": " + std::strerror(FLastError));
  }
  if (::renameat(FFolder, FTemp.c_str(), FFolder, FName.c_str()) != 0) RaiseCreate(errno);
  FTemp.clear();
}

void TReplacementFile::Discard() {
  if (FTemp.empty()) return;
  ::unlinkat(FFolder, FTemp.c_str(), 0);
  FTemp.clear();
}

void TReplacementFile::Abandon(std::unique_ptr<TFileStream> File) {
  // The stream only knows that a write stopped short, and a writer may have turned that into a failure of
  // its own; the file's name and the system's reason are what the user can act on.
  const int error = File ? File->GetLastWriteError() : 0;
  File.reset();
  Discard();
  if (error == 0) throw;
  throw EWriteError("Cannot write file \"" + FFileName + "\": " + std::strerror(error));
}

void SaveReplacingFile(const std::string& FileName, const std::function<void(TFileStream& File)>& Write) {
  TReplacementFile target(FileName);
  std::unique_ptr<TFileStream> file = target.Create();
  try {
    Write(*file);
    target.Commit(*file);
  } catch (...) {
    target.Abandon(std::move(file));
  }
}
