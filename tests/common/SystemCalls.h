// Counts of the read, write and flush-to-disk calls this program makes, for tests that check that small
// reads and writes are gathered into few system calls, and which writes wait for the disk (and whether
// before or after a rename); and failures of a few calls made on purpose, for tests of what a writer does
// when the system refuses them. Link the test with test_system_calls: it puts its own `read`, `write`,
// `fsync`, `fdatasync`, `rename`, `renameat`, `fchown`, `fsetxattr` and `lgetxattr` before the C library's,
// counts them (or fails them) and passes them on to the system. The sanitizers' own writes (their checks
// write to pipes through the system directly) are not counted, which is why the process's counts of
// /proc/self/io do not serve.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct TSystemCallCounts {
  int64_t Reads = 0;
  int64_t Writes = 0;
  int64_t Syncs = 0;  // fsync and fdatasync
};

// The counts since the program started.
TSystemCallCounts CurrentSystemCallCounts();

// How many flushes to the disk and renames the program made, and those made since the From'th, in their
// order: "s" for an fsync or fdatasync, "r" for a rename or renameat (the first 65,536 of the program's).
int64_t SyncAndRenameTrailLength();
std::string SyncAndRenameTrail(int64_t From);

// The calls made since it was made: TSystemCallCounter c; ...; c.Counts().Writes.
class TSystemCallCounter {
 public:
  TSystemCallCounter() : FStart(CurrentSystemCallCounts()), FTrailStart(SyncAndRenameTrailLength()) {}
  TSystemCallCounts Counts() const {
    const TSystemCallCounts now = CurrentSystemCallCounts();
    return {now.Reads - FStart.Reads, now.Writes - FStart.Writes, now.Syncs - FStart.Syncs};
  }
  // The flushes and renames made since it was made, in their order: "sr" is a flush, then a rename.
  std::string SyncsAndRenames() const { return SyncAndRenameTrail(FTrailStart); }

 private:
  TSystemCallCounts FStart;
  int64_t FTrailStart;
};

// The calls a test can make fail: a change of a file's owner (fchown), the writing of an extended attribute
// (fsetxattr, as a new file's ACL is given) and the reading of one by its path (lgetxattr).
enum class TFailingCall { Chown, SetXattr, GetXattr };

// Makes every Call of the program fail while it exists, as the system fails it on a full disk (ENOSPC),
// under a quota (EDQUOT), on a failing disk (EIO) or for want of a right (EPERM): with the Errors (errno) in
// turn, the last one for every call after (at most four). The calls then go to the system again. A process
// forked meanwhile inherits the failure.
class TSystemCallFailure {
 public:
  TSystemCallFailure(TFailingCall Call, std::initializer_list<int> Errors);
  ~TSystemCallFailure();
  TSystemCallFailure(const TSystemCallFailure&) = delete;
  TSystemCallFailure& operator=(const TSystemCallFailure&) = delete;

 private:
  TFailingCall FCall;
};
