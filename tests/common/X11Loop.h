// Running the application loop of a test that drives a real X11 window, waiting until the server shows what
// the program painted, and going back to the headless backend when the test ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "DCM32.h"
#include "Forms.h"
#include "X11Backend.h"
#include "XvfbServer.h"

namespace kestra::testing {

inline kestra::x11::TX11Display& TestDisplay() {
  return static_cast<TX11Backend&>(Application.Backend()).Display();
}

// Runs the application loop until Done holds or TimeoutMs pass; answers Done().
inline bool LoopUntil(const std::function<bool()>& Done, int TimeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Application.ProcessMessages();
    TestDisplay().WaitForEvent(20);
  }
  Application.ProcessMessages();
  return true;
}

// Handles every event that the server sent before now, then paints. A round trip to the server: what
// another client (xdotool) did before it ended has reached our queue once it returns.
inline void ProcessServerEvents() {
  TestDisplay().Sync();
  Application.ProcessMessages();
}

// A window's pixels as the server holds them, 0xFFRRGGBB.
struct TWindowShot {
  std::vector<uint32_t> Pixels;
  int Width = 0;
  int Height = 0;
  uint32_t At(int X, int Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)] & 0xFFFFFF; }
};

inline TWindowShot CaptureWindow(TWinControl& Window) {
  TWindowShot s;
  s.Pixels = TestDisplay().Capture(Window.GetHandle(), s.Width, s.Height);
  return s;
}

// Whether Shot is what Window painted last: the window's surface, compared on every Step-th pixel of every
// Step-th row.
inline bool ShowsSurface(TWinControl& Window, const TWindowShot& Shot, int Step = 3) {
  const TVemBitmap32* surface = Window.WindowSurface();
  if (surface == nullptr || Shot.Width != surface->GetWidth() || Shot.Height != surface->GetHeight() ||
      Shot.Pixels.empty())
    return false;
  for (int y = 0; y < Shot.Height; y += Step)
    for (int x = 0; x < Shot.Width; x += Step)
      if (Shot.At(x, y) != (surface->GetPixelS(x, y) & 0xFFFFFF)) return false;
  return true;
}

// Runs the application loop until every pending paint of Window is done and the server shows it (the window
// mapped, its pixels those of its surface); false after TimeoutMs. Shot, when given, gets what the server
// shows then. No fixed wait: on a busy machine it takes as long as the paint takes.
inline bool LoopUntilShown(TWinControl& Window, TWindowShot* Shot = nullptr, int TimeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  TWindowShot s;
  bool shown = false;
  while (true) {
    ProcessServerEvents();
    s = CaptureWindow(Window);
    shown = ShowsSurface(Window, s);
    if (shown || std::chrono::steady_clock::now() >= end) break;
    TestDisplay().WaitForEvent(20);
  }
  if (Shot != nullptr) *Shot = std::move(s);
  return shown;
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
