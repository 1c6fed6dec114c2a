// Counts of the read and write calls this program makes, for tests that check that small reads and writes
// are gathered into few system calls. Link the test with test_system_calls: it puts its own `read` and
// `write` before the C library's, counts them and passes them on to the system. The sanitizers' own
// writes (their checks write to pipes through the system directly) are not counted, which is why the
// process's counts of /proc/self/io do not serve.
#pragma once

#include <cstdint>

struct TSystemCallCounts {
  int64_t Reads = 0;
  int64_t Writes = 0;
};

// The counts since the program started.
TSystemCallCounts CurrentSystemCallCounts();

// The calls made since it was made: TSystemCallCounter c; ...; c.Counts().Writes.
class TSystemCallCounter {
 public:
  TSystemCallCounter() : FStart(CurrentSystemCallCounts()) {}
  TSystemCallCounts Counts() const {
    const TSystemCallCounts now = CurrentSystemCallCounts();
    return {now.Reads - FStart.Reads, now.Writes - FStart.Writes};
  }

 private:
  TSystemCallCounts FStart;
};
