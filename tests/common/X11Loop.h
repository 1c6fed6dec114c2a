// Running the application loop of a test that drives a real X11 window, and going back to the headless
// backend when the test ends.
#pragma once

#include <chrono>
#include <functional>

#include "Forms.h"
#include "X11Backend.h"

namespace kestra::testing {

// Runs the application loop until Done holds or TimeoutMs pass; answers Done().
inline bool LoopUntil(const std::function<bool()>& Done, int TimeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Application.ProcessMessages();
    static_cast<TX11Backend&>(Application.Backend()).Display().WaitForEvent(20);
  }
  Application.ProcessMessages();
  return true;
}

// Puts the application back on the headless backend when it goes out of scope.
struct TBackToHeadless {
  ~TBackToHeadless() { Application.SetBackend(nullptr); }
};

}  // namespace kestra::testing
