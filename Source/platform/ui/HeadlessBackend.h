#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "UiBackend.h"

// The backend of the tests: windows exist only as records, nothing is shown, and the only events are the
// ones queued with Post. The controls' surfaces stay in the controls; the records keep what the dispatch
// asked of each window so that tests can read it back.
class THeadlessBackend : public TUiBackend {
 public:
  struct TWindowRecord {
    TNativeWindowParams Params;
    TRect Bounds;
    bool Visible = false;
    bool StayOnTop = false;
    std::vector<TRect> Region;
    int Cursor = 0;
    const TCursorImage* CursorImage = nullptr;
    int PresentCount = 0;
    TRect LastPresent;
  };

  explicit THeadlessBackend(TSize Screen = TSize{1920, 1080}) : FScreen(Screen) {}

  TSize ScreenSize() const override { return FScreen; }
  TNativeWindow CreateWindow(const TNativeWindowParams& Params) override;
  void DestroyWindow(TNativeWindow Window) override;
  void ShowWindow(TNativeWindow Window, bool Visible) override;
  void SetTitle(TNativeWindow Window, const std::string& Title) override;
  void SetBounds(TNativeWindow Window, const TRect& Bounds) override;
  void SetStayOnTop(TNativeWindow Window, bool StayOnTop) override;
  void SetRegion(TNativeWindow Window, const std::vector<TRect>& Rects) override;
  void BringToFront(TNativeWindow Window) override;
  void Present(TNativeWindow Window, const TVemBitmap32& Surface, const TRect& Area) override;
  void SurfaceWillChange(const TVemBitmap32&) override { ++SurfaceChanges; }
  void SetCursor(TNativeWindow Window, int Cursor, const TCursorImage* Image) override;
  bool Pump(const std::function<void(const TUiEvent&)>& Deliver, int TimeoutMs) override;
  bool IsHeadless() const override { return true; }

  // How often the program announced drawing on a window's surface.
  int SurfaceChanges = 0;

  // Queues an event for the next pump.
  void Post(TUiEvent Event) { FQueue.push_back(std::move(Event)); }
  // The record of a window that exists (nullptr otherwise).
  const TWindowRecord* Window(TNativeWindow Handle) const;
  // Windows in stacking order, the top last.
  const std::vector<TNativeWindow>& Stacking() const { return FStacking; }

 private:
  TWindowRecord& Get(TNativeWindow Handle);
  TSize FScreen;
  TNativeWindow FNext = 1;
  std::map<TNativeWindow, TWindowRecord> FWindows;
  std::vector<TNativeWindow> FStacking;
  std::deque<TUiEvent> FQueue;
};
