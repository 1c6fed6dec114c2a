/*
 * Implements the file and folder helpers on POSIX calls. The existence checks follow links through
 * stat, while DeleteFile and ResolveFileName use lstat so a link is judged as itself. FindFiles
 * and ResolveFileName share MatchesMask, which turns the mask into an fnmatch pattern.
 * WriteFileAtomic writes through TReplacementFile and turns any stream error into an EOSError
 * carrying the most specific errno found. ReadFileBytes reads a regular file in chunks up to a
 * size cap.
 */
#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "OsErrors.h"
#include "ReplacementFile.h"
#include "SysUtils.h"

bool FileExists(const std::string& FileName) {
  struct stat st {};
  return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Directory) {
  struct stat st {};
  return !Directory.empty() && ::stat(Directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& FileName) {
  struct stat st {};
  // lstat keeps a link to a folder deletable as a link, while a real folder is refused.
  if (FileName.empty() || ::lstat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(FileName.c_str()) == 0;
}

bool CreateDir(const std::string& Dir) {
  return !Dir.empty() && ::mkdir(Dir.c_str(), 0777) == 0;
}

bool ForceDirectories(const std::string& Dir) {
  const std::string dir = ExcludeTrailingPathDelimiter(Dir);
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  const size_t slash = dir.rfind('/');
  // Recurses on the parent first: "/a/b/c" ensures "/a/b", which ensures "/a"; for "/a" the slash
  // is at 0, so the root is never created.
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(dir.substr(0, slash))) return false;
  // EEXIST with an existing folder covers another process creating it between the check above and
  // mkdir.
  return ::mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool MatchesMask(std::string_view Name, std::string_view Pattern) {
  // "*.*" matches every name, including names without a dot.
  if (Pattern == "*.*") Pattern = "*";
  // Only "*" and "?" are wild; brackets and backslashes stand for themselves.
  std::string glob;
  for (char c : Pattern) {
    // Escaping makes these characters literal for fnmatch: "a[1].txt" becomes "a\[1\].txt".
    if (c == '[' || c == ']' || c == '\\') glob += '\\';
    glob += c;
  }
  const std::string name(Name);
  return ::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

std::vector<TFileEntry> FindFiles(const std::string& Folder, std::string_view Pattern) {
  std::vector<TFileEntry> result;
  // An empty Folder lists the current directory, and names then get no prefix. The unique_ptr
  // closes the DIR on every return.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Folder.empty() ? "." : Folder.c_str()), ::closedir);
  if (!dir) return result;
  const std::string base = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !MatchesMask(name, Pattern)) continue;
    // DirectoryExists follows links, so a link to a folder is listed as a folder.
    result.push_back({name, DirectoryExists(base + name)});
  }
  std::sort(result.begin(), result.end(), [](const TFileEntry& a, const TFileEntry& b) {
    const int c = CompareText(a.Name, b.Name);
    // Names that are equal without regard to case fall back to byte order, so "Readme" sorts
    // before "readme" every time.
    return c != 0 ? c < 0 : a.Name < b.Name;
  });
  return result;
}

std::string ResolveFileName(const std::string& Folder, std::string_view Name) {
  // Only a single name inside Folder is resolved; a path with "/" answers "".
  if (Name.empty() || Name.find('/') != std::string_view::npos) return {};
  const std::string base = IncludeTrailingPathDelimiter(Folder);
  struct stat st {};
  // lstat lets an exact name that is a broken link still resolve.
  if (::lstat((base + std::string(Name)).c_str(), &st) == 0) return base + std::string(Name);
  for (const TFileEntry& e : FindFiles(Folder, "*"))
    if (SameText(e.Name, Name)) return base + e.Name;
  return {};
}

namespace {

// Closes the descriptor when the holder goes out of scope, including when RaiseLastOSError throws.
struct FileDescriptor {
  explicit FileDescriptor(int f) : fd(f) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int fd;
};

}  // namespace

void WriteFileAtomic(const std::string& FileName, std::string_view Bytes, unsigned Mode, bool Flush) {
  if (FileName.empty() || FileName.back() == '/')
    throw EOSError("Cannot write file \"" + FileName + "\": no file name", EINVAL);
  TReplacementFile file(FileName, Mode, Flush);
  std::unique_ptr<TFileStream> stream;
  try {
    stream = file.Create();
    stream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    file.Commit(*stream);
  } catch (const EStreamError&) {
    // The errno reported is the stream's write error, else the replacement file's, else EIO.
    int error = stream ? stream->GetLastWriteError() : 0;
    if (error == 0) error = file.GetLastError();
    // The stream is closed before Discard so the temporary file is no longer open when it is
    // discarded.
    stream.reset();
    file.Discard();
    RaiseLastOSError("Cannot write file \"" + FileName + "\"", error != 0 ? error : EIO);
  }
}

std::string ReadFileBytes(const std::string& FileName, size_t MaxSize) {
  const FileDescriptor file(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.fd;
  if (fd < 0) RaiseLastOSError("Cannot open file \"" + FileName + "\"", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseLastOSError("Cannot read file \"" + FileName + "\"", errno);
  if (!S_ISREG(st.st_mode))
    throw EOSError("Cannot read file \"" + FileName + "\": not a regular file", EINVAL);
  std::string bytes;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseLastOSError("Cannot read file \"" + FileName + "\"", errno);
    if (n == 0) break;
    // The check comes before appending, so a file of exactly MaxSize bytes is accepted and one
    // byte more raises EFBIG.
    if (bytes.size() + static_cast<size_t>(n) > MaxSize)
      throw EOSError("File \"" + FileName + "\" is larger than " + std::to_string(MaxSize) + " bytes", EFBIG);
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}
