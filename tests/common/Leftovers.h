// Temporary files as an interrupted save leaves them, for the tests of the savers that clear them up.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace leftovers {

// Dates the last change of File AgeSeconds back.
inline void Age(const std::string& File, long AgeSeconds) {
  const timespec when{std::time(nullptr) - AgeSeconds, 0};
  const timespec times[2] = {when, when};
  ::utimensat(AT_FDCWD, File.c_str(), times, 0);
}

// Writes File and dates its last change AgeSeconds back.
inline void Make(const std::string& File, long AgeSeconds) {
  std::ofstream(File, std::ios::binary) << "half a save";
  Age(File, AgeSeconds);
}

// A writer at work on File: holds the file open and locked as a saver does, until it goes.
class TWriter {
 public:
  explicit TWriter(const std::string& File) : FFd(::open(File.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (FFd >= 0) ::flock(FFd, LOCK_EX);
  }
  ~TWriter() {
    if (FFd >= 0) ::close(FFd);
  }
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

 private:
  int FFd;
};

}  // namespace leftovers
