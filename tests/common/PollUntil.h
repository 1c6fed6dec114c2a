// Waiting for what another process brings about (a window, a file, its exit): the condition is checked
// again every few milliseconds until it holds or the time is up, never a fixed wait. What runs in this
// process's own application loop is waited for with X11Loop.h.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestra::testing {

// Checks Done every StepMs until it holds (true) or TimeoutMs pass (false).
inline bool PollUntil(const std::function<bool()>& Done, int TimeoutMs = 20000, int StepMs = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(StepMs));
  }
  return true;
}

}  // namespace kestra::testing
