#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "SaveLeftovers.h"

namespace {

enum class TFound { File, Nothing, LinkLoop };

// Follows the link Path (and the links it leads to) to the file it finally names: Path becomes that file's
// path, whether or not the file exists, and St its status when it does. A loop of links (or a link too long
// to read) is left to a plain open, which refuses it.
TFound FollowLinks(std::string& Path, struct stat& St) {
  for (int hop = 0; hop < 40; ++hop) {  // the system's own bound on links followed in a path
    if (::lstat(Path.c_str(), &St) != 0) return TFound::Nothing;
    if (!S_ISLNK(St.st_mode)) return TFound::File;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(Path.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return TFound::LinkLoop;
    const std::string destination(link, static_cast<size_t>(n));
    const size_t slash = Path.rfind('/');
    // A relative destination is relative to the link's folder.
    Path = destination.front() == '/' || slash == std::string::npos ? destination
                                                                    : Path.substr(0, slash + 1) + destination;
  }
  return TFound::LinkLoop;
}

// In a folder with the sticky bit only the file's owner, the folder's owner and a privileged process may
// rename over a file: a plain write needs only the right to write the file.
bool StickyFolderRefusesRename(const std::string& Target, const struct stat& File, uid_t Me) {
  if (Me == 0 || File.st_uid == Me) return false;
  const size_t slash = Target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : Target.substr(0, slash);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) != 0 && st.st_uid != Me;
}

// Gives the new file Fd the old file's owner and group, or at least its group (a group the process is in).
// Where the process may set neither, the file is the process's, as any file it creates.
bool KeepOwner(int Fd, uid_t Owner, gid_t Group) {
  return ::fchown(Fd, Owner, Group) == 0 || ::fchown(Fd, static_cast<uid_t>(-1), Group) == 0;
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& FileName) : FFileName(FileName), FTarget(FileName) {
  struct stat st {};
  const TFound found = FollowLinks(FTarget, st);
  if (found == TFound::LinkLoop) {
    FTarget = FileName;
    FInPlace = true;  // for the open to report
    return;
  }
  if (found == TFound::Nothing) return;  // a new file
  // What cannot be replaced, what the process may not write (refused by the open, with the system's reason)
  // and what the folder would not let be replaced are written as a plain write does.
  const uid_t me = ::geteuid();
  if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0 ||
      StickyFolderRefusesRename(FTarget, st, me)) {
    FInPlace = true;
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
      FOwnFile(true) {}

std::unique_ptr<TFileStream> TReplacementFile::Create() {
  if (!FInPlace) {
    // Created with no more rights than the old file had, so that nobody opens it meanwhile who could not
    // open the old one.
    std::string temp;
    const int fd =
        CreateSaveTemporaryFile(FTarget, FMode >= 0 ? static_cast<unsigned>(FMode) & 0777 : 0666, temp);
    if (fd >= 0) {
      std::unique_ptr<TFileStream> file = TFileStream::FromHandle(fd, temp);
      FTemp = temp;
      if (FOwner != static_cast<uid_t>(-1)) KeepOwner(fd, FOwner, FGroup);
      // The permissions with the bits the umask took away (and set-user and set-group bits, which a change
      // of owner clears). A file system that cannot hold them (FAT) keeps what it has.
      if (FMode >= 0 && ::fchmod(fd, static_cast<mode_t>(FMode)) != 0 && FOwnFile) {
        FLastError = errno;
        file.reset();
        Discard();
        throw EFCreateError("Cannot create file \"" + FTarget + "\". " + std::strerror(FLastError));
      }
      return file;
    }
    const int error = errno;
    if (FOwnFile || (error != EACCES && error != EPERM)) {
      FLastError = error;
      throw EFCreateError("Cannot create file \"" + FTarget + "\". " + std::strerror(error));
    }
    FInPlace = true;  // the folder refuses a new file: the file itself is written, as a plain write does
  }
  return std::make_unique<TFileStream>(FTarget, fmCreate);
}

void TReplacementFile::Commit(TFileStream& File) {
  File.Flush();  // a write that fails here must leave the old file in place
  if (FTemp.empty()) return;
  if (FFlush && ::fsync(File.GetHandle()) != 0) {
    FLastError = errno;
    throw EWriteError("Cannot write file \"" + FFileName + "\": " + std::strerror(FLastError));
  }
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    FLastError = errno;
    throw EFCreateError("Cannot create file \"" + FTarget + "\". " + std::strerror(FLastError));
  }
  FTemp.clear();
}

void TReplacementFile::Discard() {
  if (FTemp.empty()) return;
  ::unlink(FTemp.c_str());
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
