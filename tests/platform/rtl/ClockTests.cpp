#include <gtest/gtest.h>

#include <cstdlib>

#include "Clock.h"

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  TManualClock manual(45000.0, 100);
  TClockScope scope(manual);
  EXPECT_EQ(GetTickMs(), 100);
  EXPECT_EQ(ClockNow(), 45000.0);
  Sleep(250);  // returns at once, moving the clock
  EXPECT_EQ(GetTickMs(), 350);
  EXPECT_DOUBLE_EQ(ClockNow(), 45000.0 + 250 / MSecsPerDay);
  manual.Advance(-5);  // never backwards
  EXPECT_EQ(GetTickMs(), 350);
}

TEST(Clock, ScopeRestoresTheSystemClock) {
  TClock* before = &Clock();
  {
    TManualClock manual;
    TClockScope scope(manual);
    EXPECT_EQ(&Clock(), &manual);
  }
  EXPECT_EQ(&Clock(), before);
  const auto t0 = GetTickMs();
  Sleep(2);
  EXPECT_GE(GetTickMs() - t0, 2);
}

// Objects torn down at exit (windows that log their end) may read the clock after the function-local statics
// made later than them are gone: the system clock outlives them all. A process of its own, so that the
// clock is first used after the reader exists.
TEST(Clock, SystemClockServesObjectsDestroyedAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct TReadsAtExit {
          ~TReadsAtExit() { static_cast<void>(GetTickMs()); }
        };
        static TReadsAtExit reader;
        static_cast<void>(GetTickMs());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
