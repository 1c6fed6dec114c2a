// A limit on the size of the files the test process writes (RLIMIT_FSIZE), for tests of what a writer does
// when the file refuses its bytes: a write past the limit fails with EFBIG (SIGXFSZ is ignored meanwhile).
// Both are put back when the object goes. The limit binds every file the process writes, so keep its scope
// to the call under test.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    if (getrlimit(RLIMIT_FSIZE, &FSaved) != 0) ADD_FAILURE() << "getrlimit failed";
    FPrevious = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FSaved;
    limit.rlim_cur = Bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "setrlimit failed";
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    std::signal(SIGXFSZ, FPrevious);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FSaved{};
  void (*FPrevious)(int) = SIG_DFL;
};
