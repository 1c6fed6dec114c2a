/*
 * Keeps headless windows as records in a map keyed by handle, with a stacking list (top last) and
 * a queue of posted events. Each setter only records the request, through Get, which raises for an
 * unknown handle. Destroying a window removes its record, its stacking entry and its queued
 * events. Pump delivers only what was queued when it started and never waits.
 */
#include "HeadlessBackend.h"

#include <algorithm>

#include "Exception.h"
#include "SysUtils.h"

THeadlessBackend::TWindowRecord& THeadlessBackend::Get(TNativeWindow Handle) {
  const auto it = FWindows.find(Handle);
  if (it == FWindows.end()) throw EInvalidOperation(Format("No window %d", static_cast<int>(Handle)));
  return it->second;
}

// Unlike Get, an unknown handle answers nullptr rather than raising.
const THeadlessBackend::TWindowRecord* THeadlessBackend::Window(TNativeWindow Handle) const {
  const auto it = FWindows.find(Handle);
  return it == FWindows.end() ? nullptr : &it->second;
}

TNativeWindow THeadlessBackend::CreateWindow(const TNativeWindowParams& Params) {
  // Handles start at 1 and only grow, so a destroyed handle is never handed out again.
  const TNativeWindow h = FNext++;
  TWindowRecord& r = FWindows[h];
  r.Params = Params;
  r.Bounds = Params.Bounds;
  r.StayOnTop = Params.StayOnTop;
  // A new window goes on top of the stacking order.
  FStacking.push_back(h);
  return h;
}

void THeadlessBackend::DestroyWindow(TNativeWindow Window) {
  FWindows.erase(Window);
  FStacking.erase(std::remove(FStacking.begin(), FStacking.end(), Window), FStacking.end());
  // Events of a window that is gone are dropped.
  FQueue.erase(std::remove_if(FQueue.begin(), FQueue.end(),
                              [Window](const TUiEvent& e) { return e.Window == Window; }),
               FQueue.end());
}

void THeadlessBackend::ShowWindow(TNativeWindow Window, bool Visible) {
  Get(Window).Visible = Visible;
}

void THeadlessBackend::SetTitle(TNativeWindow Window, const std::string& Title) {
  Get(Window).Params.Title = Title;
}

void THeadlessBackend::SetBounds(TNativeWindow Window, const TRect& Bounds) {
  Get(Window).Bounds = Bounds;
}

void THeadlessBackend::SetStayOnTop(TNativeWindow Window, bool StayOnTop) {
  Get(Window).StayOnTop = StayOnTop;
}

void THeadlessBackend::SetRegion(TNativeWindow Window, const std::vector<TRect>& Rects) {
  Get(Window).Region = Rects;
}

void THeadlessBackend::BringToFront(TNativeWindow Window) {
  // Called only so an unknown handle raises before the stacking order is touched.
  Get(Window);
  FStacking.erase(std::remove(FStacking.begin(), FStacking.end(), Window), FStacking.end());
  FStacking.push_back(Window);
}

// The pixels are not kept; only the count and the last area, for tests to read.
void THeadlessBackend::Present(TNativeWindow Window, const TVemBitmap32&, const TRect& Area) {
  TWindowRecord& r = Get(Window);
  ++r.PresentCount;
  r.LastPresent = Area;
}

void THeadlessBackend::SetCursor(TNativeWindow Window, int Cursor, const TCursorImage* Image) {
  TWindowRecord& r = Get(Window);
  r.Cursor = Cursor;
  r.CursorImage = Image;
}

// The timeout is ignored: the headless backend never waits.
bool THeadlessBackend::Pump(const std::function<void(const TUiEvent&)>& Deliver, int) {
  bool any = false;
  // Only the events queued so far; the ones their handlers queue wait for the next pump.
  std::size_t n = FQueue.size();
  // The empty check matters because a handler that destroys a window also drops its queued events,
  // so the queue can shrink below n.
  while (n-- > 0 && !FQueue.empty()) {
    TUiEvent e = std::move(FQueue.front());
    FQueue.pop_front();
    any = true;
    Deliver(e);
  }
  return any;
}
