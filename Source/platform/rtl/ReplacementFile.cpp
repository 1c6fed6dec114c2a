#include "ReplacementFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "SaveLeftovers.h"
#include "SysUtils.h"

TReplacementFile::TReplacementFile(const std::string& FileName) : FFileName(FileName), FTarget(FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode)) {
    FInPlace = true;
    return;
  }
  FMode = st.st_mode & 07777;
  std::error_code ec;
  if (std::filesystem::is_symlink(FileName, ec)) {
    const std::filesystem::path real = std::filesystem::canonical(FileName, ec);
    if (!ec) FTarget = real.string();
  }
}

std::unique_ptr<TFileStream> TReplacementFile::Create() {
  if (FInPlace) return std::make_unique<TFileStream>(FTarget, fmCreate);
  const std::filesystem::path target(FTarget);
  // Temporary files of earlier saves of this target that were interrupted.
  const std::string prefix = "." + target.filename().string() + ".";
  RemoveSaveLeftovers(target.parent_path().string(), [&](std::string_view Name) {
    return Name.size() == prefix.size() + 20 && Name.substr(0, prefix.size()) == prefix &&
           Name.substr(prefix.size() + 16) == ".tmp" &&
           IsRunOf(Name.substr(prefix.size(), 16), 16, "0123456789ABCDEFabcdef");
  });
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const uint64_t tag = (static_cast<uint64_t>(random()) << 32) ^ random();
    const std::string name = prefix + IntToHex(static_cast<int64_t>(tag), 16) + ".tmp";
    const std::string temp = (target.parent_path() / name).string();
    try {
      auto file = std::make_unique<TFileStream>(temp, fmCreate | fmExclusive);
      LockTemporaryFile(file->GetHandle());
      FTemp = temp;
      if (FMode >= 0) ::chmod(FTemp.c_str(), static_cast<mode_t>(FMode));
      return file;
    } catch (EFCreateError&) {
      const int error = errno;  // left by the failed open
      if (error == EEXIST && attempt < 8) continue;
      throw EFCreateError("Cannot create file \"" + FTarget + "\". " + std::strerror(error));
    }
  }
}

void TReplacementFile::Commit(TFileStream& File) {
  File.Flush();  // a write that fails here must leave the old file in place
  if (FTemp.empty()) return;
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    const int error = errno;
    throw EFCreateError("Cannot create file \"" + FTarget + "\". " + std::strerror(error));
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
