#include "Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

TDateTime TSystemClock::Now() {
  return ::Now();
}

std::int64_t TSystemClock::TickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TSystemClock::Sleep(std::int64_t ms) {
  if (ms <= 0) return;
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

namespace {

// Never destroyed: objects torn down at exit (the application's windows, whose last acts are logged with
// their time) still read the clock after every function-local static made later than them is gone.
TSystemClock& SystemClock() {
  static TSystemClock* const clock = new TSystemClock;
  return *clock;
}

std::atomic<TClock*> current{nullptr};

}  // namespace

TClock& Clock() {
  TClock* c = current.load(std::memory_order_acquire);
  return c ? *c : SystemClock();
}

TClock* SetClock(TClock* clock) {
  TClock* previous = current.exchange(clock, std::memory_order_acq_rel);
  return previous ? previous : &SystemClock();
}
