/*
 * Checks that a TManualClock made current by TClockScope drives GetTickMs, ClockNow and Sleep, and
 * that leaving the scope puts the previous clock back.
 */
#include <gtest/gtest.h>

#include "Clock.h"

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  TManualClock manual(45000.0, 100);
  TClockScope scope(manual);
  EXPECT_EQ(GetTickMs(), 100);
  EXPECT_EQ(ClockNow(), 45000.0);
  Sleep(250);  // returns at once, moving the clock
  EXPECT_EQ(GetTickMs(), 350);
  // Sleep moves the day-based clock by the same 250 ms, as a fraction of a day.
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
