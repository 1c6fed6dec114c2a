// Showing a 1280 x 1024 surface in an X11 window: the X11 display's Present with MIT-SHM for a surface that
// lives in the display's shared memory (as the windows' surfaces do) and for one that does not (copied into
// a segment first), and with plain image transfer, next to a plain memcpy of the same bytes in the same run.
// Each Present returns once the server has taken the pixels. Needs an X server: DISPLAY, or a private Xvfb
// started here (tests/common/XvfbServer.h).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DCM32.h"
#include "X11Display.h"
#include "XvfbServer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int64_t kBytes = int64_t(kWidth) * kHeight * 4;

struct Screen {
  kestra::testing::TXvfbServer Server;
  std::unique_ptr<kestra::x11::TX11Display> Display;
  kestra::x11::TWindowId Window = 0;
  // A second connection that never uses MIT-SHM, so that the cases may run in any order.
  std::unique_ptr<kestra::x11::TX11Display> PlainDisplay;
  kestra::x11::TWindowId PlainWindow = 0;
  TVemBitmap32 Surface;
  TVemBitmap32 SharedSurface;  // in the display's shared memory

  static void Fill(TVemBitmap32& Bitmap) {
    Bitmap.SetSize(kWidth, kHeight);
    TColor32* p = Bitmap.GetBits();
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) p[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  }

  Screen() {
    Fill(Surface);
    if (!Server.Ready()) return;
    Display = std::make_unique<kestra::x11::TX11Display>();
    SharedSurface.SetPixelStore(Display->SurfaceStore());
    Fill(SharedSurface);
    Window = Display->CreateWindow("Kestra surface benchmark", TRect{0, 0, kWidth, kHeight}, false);
    Display->ShowWindow(Window);
    Display->Sync();
    PlainDisplay = std::make_unique<kestra::x11::TX11Display>();
    PlainDisplay->DisableShm();
    PlainWindow = PlainDisplay->CreateWindow("Kestra plain transfer", TRect{0, 0, kWidth, kHeight}, false);
    PlainDisplay->ShowWindow(PlainWindow);
    PlainDisplay->Sync();
  }
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

void Present(benchmark::State& State, bool Shm, bool InSegment = false) {
  Screen& s = TheScreen();
  if (!s.Display) {
    State.SkipWithError("no X server");
    return;
  }
  if (Shm && !s.Display->HasShm()) {
    State.SkipWithError("the server offers no MIT-SHM");
    return;
  }
  if (InSegment && !s.SharedSurface.GetPixelStore()) {
    State.SkipWithError("no shared memory for surfaces");
    return;
  }
  const TRect all{0, 0, kWidth, kHeight};
  const TVemBitmap32& surface = InSegment ? s.SharedSurface : s.Surface;
  kestra::x11::TX11Display& display = Shm ? *s.Display : *s.PlainDisplay;
  const kestra::x11::TWindowId window = Shm ? s.Window : s.PlainWindow;
  // The two windows lie on each other: the one measured goes on top, so that the server draws all of it.
  display.RaiseWindow(window);
  display.Sync();
  for (auto _ : State) {
    display.Present(window, surface.GetBits(), kWidth, kHeight, kWidth, all);
    // As before the next drawing on the surface: the server has taken the pixels.
    display.WaitUntilTaken();
  }
  State.SetBytesProcessed(State.iterations() * kBytes);
}

// Presents of the shared surface one after the other, as a window shown again and again without drawing in
// between: the server copies while the next Present is already on its way. Each iteration is kBatch presents
// and one wait for the last; the time per present is the counter "per_present".
void BM_PresentShmSurfaceStream(benchmark::State& State) {
  constexpr int kBatch = 8;
  Screen& s = TheScreen();
  if (!s.Display || !s.Display->HasShm() || !s.SharedSurface.GetPixelStore()) {
    State.SkipWithError("no shared memory for surfaces");
    return;
  }
  const TRect all{0, 0, kWidth, kHeight};
  s.Display->RaiseWindow(s.Window);
  s.Display->Sync();
  for (auto _ : State) {
    for (int i = 0; i < kBatch; ++i)
      s.Display->Present(s.Window, s.SharedSurface.GetBits(), kWidth, kHeight, kWidth, all);
    s.Display->WaitUntilTaken();
  }
  State.SetBytesProcessed(State.iterations() * kBatch * kBytes);
  State.counters["per_present"] = benchmark::Counter(
      double(State.iterations() * kBatch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PresentShmSurface(benchmark::State& State) {
  Present(State, true, true);
}
void BM_PresentShm(benchmark::State& State) {
  Present(State, true);
}
void BM_PresentPlain(benchmark::State& State) {
  Present(State, false);
}

void BM_Memcpy(benchmark::State& State) {
  Screen& s = TheScreen();
  std::vector<TColor32> copy(size_t(kWidth) * kHeight);
  for (auto _ : State) {
    std::memcpy(copy.data(), s.Surface.GetBits(), size_t(kBytes));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * kBytes);
}

}  // namespace

// The memcpy first and last, so that a change of load during the run shows.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentShmSurface)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentShmSurfaceStream)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentShm)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentPlain)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Name("BM_Memcpy/again")->Unit(benchmark::kMicrosecond);
