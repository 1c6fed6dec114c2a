#pragma once

#include <cstdint>
#include <memory>

#include "DateUtils.h"

// The one clock of the process: wall time ("now"), a monotonic tick count and sleeping. Timers, waits and
// logs read it through these functions so that tests can put a manual clock in its place and move time by
// hand; nothing else reads the system clock for those purposes.
class TClock {
public:
  virtual ~TClock() = default;
  virtual TDateTime Now() = 0;            // local date and time
  virtual std::int64_t TickMs() = 0;      // monotonic milliseconds, arbitrary origin
  virtual void Sleep(std::int64_t ms) = 0;
};

// The real clock: the system's local time, CLOCK_MONOTONIC and nanosleep.
class TSystemClock final : public TClock {
public:
  TDateTime Now() override;
  std::int64_t TickMs() override;
  void Sleep(std::int64_t ms) override;
};

// A clock that moves only when told: Sleep advances it (and returns at once), Advance moves it by hand.
class TManualClock final : public TClock {
public:
  explicit TManualClock(TDateTime start = 46000.5, std::int64_t startTick = 0) : now_(start), tick_(startTick) {}
  TDateTime Now() override { return now_; }
  std::int64_t TickMs() override { return tick_; }
  void Sleep(std::int64_t ms) override { Advance(ms); }
  void Advance(std::int64_t ms) {
    if (ms <= 0) return;
    tick_ += ms;
    now_ += static_cast<double>(ms) / MSecsPerDay;
  }
  void SetNow(TDateTime v) { now_ = v; }

private:
  TDateTime now_;
  std::int64_t tick_;
};

// The clock in use; the system clock unless replaced.
TClock& Clock();
// Replaces the clock in use (nullptr restores the system clock); the caller keeps ownership and must
// restore before the clock goes away. Answers the clock that was in use.
TClock* SetClock(TClock* clock);

// Shorthands for the clock in use.
inline TDateTime ClockNow() { return Clock().Now(); }
inline std::int64_t GetTickMs() { return Clock().TickMs(); }
inline void Sleep(std::int64_t ms) { Clock().Sleep(ms); }

// Puts a clock in place for one scope (tests).
class TClockScope {
public:
  explicit TClockScope(TClock& c) : previous_(SetClock(&c)) {}
  ~TClockScope() { SetClock(previous_); }
  TClockScope(const TClockScope&) = delete;
  TClockScope& operator=(const TClockScope&) = delete;

private:
  TClock* previous_;
};
