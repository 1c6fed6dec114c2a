#include "SystemCalls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int64_t> Reads{0};
std::atomic<int64_t> Writes{0};
std::atomic<int64_t> Syncs{0};

constexpr int64_t kTrailCapacity = 65536;
std::atomic<char> Trail[kTrailCapacity];
std::atomic<int64_t> TrailLength{0};

void AddToTrail(char Call) {
  const int64_t at = TrailLength++;
  if (at < kTrailCapacity) Trail[at] = Call;
}

}  // namespace

TSystemCallCounts CurrentSystemCallCounts() {
  return {Reads.load(), Writes.load(), Syncs.load()};
}

int64_t SyncAndRenameTrailLength() {
  return TrailLength.load();
}

std::string SyncAndRenameTrail(int64_t From) {
  std::string calls;
  for (int64_t at = From; at < std::min(TrailLength.load(), kTrailCapacity); ++at) calls += Trail[at].load();
  return calls;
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
  AddToTrail('s');
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  ++Syncs;
  AddToTrail('s');
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int rename(const char* from, const char* to) {
  AddToTrail('r');
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
