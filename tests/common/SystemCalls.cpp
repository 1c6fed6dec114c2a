/*
 * Replaces the C library's read, write, fsync, fdatasync, rename, renameat, fchown, fsetxattr and
 * lgetxattr with versions that count or record the call and then issue the kernel call directly
 * through syscall, so the library's own wrappers never run. The counters and the trail of flushes
 * and renames are atomics shared by every thread of the program, and the public functions only
 * read them. TSystemCallFailure arms one entry of a failure table, Fails consults it before the
 * kernel is reached, and the destructor disarms it again.
 */
#include "SystemCalls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
  // The post-increment claims a slot even past the capacity, so TrailLength keeps counting every
  // call while only the first kTrailCapacity are stored; the readers clamp with std::min.
  const int64_t at = TrailLength++;
  if (at < kTrailCapacity) Trail[at] = Call;
}

// The errors the failing calls give in turn, by TFailingCall (the last one repeated); none: the calls go to
// the system.
constexpr int kMostErrors = 4;
struct TFailure {
  std::atomic<int> Errors[kMostErrors];
  std::atomic<int> Count{0};
  std::atomic<int> Made{0};  // calls failed so far
};
// One entry per TFailingCall value, indexed by its integer; a Count of 0 lets the call through to
// the system.
TFailure Failures[3];

// Whether Call is to fail now; errno is then its error.
bool Fails(TFailingCall Call) {
  TFailure& failure = Failures[static_cast<int>(Call)];
  const int count = failure.Count.load();
  if (count == 0) return false;
  // Made grows on every failed call and std::min pins the index at the last error: with {ENOSPC,
  // EIO} the first call gets ENOSPC and every later one EIO.
  errno = failure.Errors[std::min(failure.Made++, count - 1)].load();
  return true;
}

}  // namespace

TSystemCallFailure::TSystemCallFailure(TFailingCall Call, std::initializer_list<int> Errors) : FCall(Call) {
  TFailure& failure = Failures[static_cast<int>(Call)];
  int count = 0;
  for (const int error : Errors)
    if (count < kMostErrors) failure.Errors[count++] = error;
  // Made is reset before Count is stored, so Fails cannot pair the new count with the progress of
  // an earlier failure; errors past the fourth are dropped.
  failure.Made = 0;
  failure.Count = count;
}

TSystemCallFailure::~TSystemCallFailure() {
  Failures[static_cast<int>(FCall)].Count = 0;
}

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
  // Calling read here would come straight back into this function, so the kernel call is made by
  // number.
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
  // renameat2 with flags 0 acts as rename, with both paths taken relative to the current folder.
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  AddToTrail('r');
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) noexcept {
  if (Fails(TFailingCall::Chown)) return -1;
  return static_cast<int>(::syscall(SYS_fchown, fd, owner, group));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
  if (Fails(TFailingCall::SetXattr)) return -1;
  return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

extern "C" ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) noexcept {
  if (Fails(TFailingCall::GetXattr)) return -1;
  return ::syscall(SYS_lgetxattr, path, name, value, size);
}
