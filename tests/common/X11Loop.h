// Running the application loop of a test that drives a real X11 window, and going back to the headless
// backend when the test ends.
#pragma once

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "Forms.h"
#include "X11Backend.h"
#include "XvfbServer.h"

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

// The start of a test body that drives real X11 windows: Server (a function-wide TXvfbServer: DISPLAY, or a
// private Xvfb) is ready or the test is skipped (failed when a server is required, CI=true), the window
// layer runs on it, and Restore puts the application back on the headless backend when the test ends.
#define KESTRA_ON_REAL_X11(Server, Restore)     \
  static ::kestra::testing::TXvfbServer Server; \
  KESTRA_NEED_X_SERVER(Server);                 \
  ::kestra::testing::TXvfbServer::Retry([] {    \
    Application.UseX11();                       \
    return 0;                                   \
  });                                           \
  ::kestra::testing::TBackToHeadless Restore
