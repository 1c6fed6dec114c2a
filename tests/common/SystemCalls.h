// Counts of the read, write and flush-to-disk calls this program makes, for tests that check that small
// reads and writes are gathered into few system calls, and which writes wait for the disk. Link the test
// with test_system_calls: it puts its own `read`, `write`, `fsync` and `fdatasync` before the C library's,
// counts them and passes them on to the system. The sanitizers' own
// writes (their checks write to pipes through the system directly) are not counted, which is why the
// process's counts of /proc/self/io do not serve.
#pragma once

#include <cstdint>

struct TSystemCallCounts {
  int64_t Reads = 0;
  int64_t Writes = 0;
  int64_t Syncs = 0;  // fsync and fdatasync
};

// The counts since the program started.
TSystemCallCounts CurrentSystemCallCounts();

// The calls made since it was made: TSystemCallCounter c; ...; c.Counts().Writes.
class TSystemCallCounter {
 public:
  TSystemCallCounter() : FStart(CurrentSystemCallCounts()) {}
  TSystemCallCounts Counts() const {
    const TSystemCallCounts now = CurrentSystemCallCounts();
    return {now.Reads - FStart.Reads, now.Writes - FStart.Writes, now.Syncs - FStart.Syncs};
  }

 private:
  TSystemCallCounts FStart;
};
