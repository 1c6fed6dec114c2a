#include "SystemCalls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int64_t> Reads{0};
std::atomic<int64_t> Writes{0};
std::atomic<int64_t> Syncs{0};

}  // namespace

TSystemCallCounts CurrentSystemCallCounts() {
  return {Reads.load(), Writes.load(), Syncs.load()};
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  ++Reads;
  return ::syscall(SYS_read, fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  ++Writes;
  return ::syscall(SYS_write, fd, buf, count);
}

extern "C" int fsync(int fd) {
  ++Syncs;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  ++Syncs;
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
