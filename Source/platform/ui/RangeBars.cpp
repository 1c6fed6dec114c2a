/*
 * Implements a scroll bar whose position is a double running from 0 to Range minus Window, with a
 * square button at each end, a track between them, and a thumb whose length shows Window against
 * Range. SetPosition alone stores the position: it clamps it, repaints and fires OnChange, and the
 * other setters route through it to re-clamp. Presses and drags go through UserPosition, which
 * adds OnUserChange. A drag records the pointer and the position at the press, then maps pointer
 * movement onto the whole range using the thumb's free travel.
 */
#include "RangeBars.h"

#include <algorithm>
#include <cmath>

#include "ControlDrawing.h"
#include "UiState.h"

using namespace ControlDrawing;

// Vertical by default and 16 by 150, so each button is 16 square and the track is 118 pixels.
TRangeBar::TRangeBar(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csDoubleClicks | csOpaque;
  SetBounds(0, 0, 16, 150);
}

void TRangeBar::SetKind(TScrollBarKind Value) {
  if (FKind == Value) return;
  FKind = Value;
  Invalidate();
}

// Example: Range 100 and Window 30 give 70. A Window of 120 gives 0, so the position can then only
// be 0.
double TRangeBar::MaxPosition() const {
  return std::max(0.0, double(FRange) - double(FWindow));
}

void TRangeBar::SetRange(int Value) {
  FRange = std::max(0, Value);
  // Re-clamping can move the position and so fire OnChange. With Window 30, shrinking Range from
  // 100 to 50 pulls a position of 70 down to 20.
  SetPosition(FPosition);
  Invalidate();
}

void TRangeBar::SetWindow(int Value) {
  FWindow = std::max(0, Value);
  SetPosition(FPosition);
  Invalidate();
}

void TRangeBar::SetPosition(double Value) {
  // NaN must become 0 before the clamp, because std::clamp hands NaN back unchanged and NaN
  // compares unequal to any position.
  if (std::isnan(Value)) Value = 0;
  Value = std::clamp(Value, 0.0, MaxPosition());
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
  if (OnChange) OnChange(this);
}

// OnChange runs inside SetPosition and may free the bar. OnUserChange follows only when the bar
// still exists and the position really moved; a step clamped at an end moves nothing.
void TRangeBar::UserPosition(double Value) {
  const double old = FPosition;
  TControlWatch alive(this);
  SetPosition(Value);  // OnChange
  if (!alive.Gone() && FPosition != old && OnUserChange) OnUserChange(this);
}

// Buttons are as long as the bar is thick but never longer than half the bar. On a bar 16 thick
// and 20 long, each button is 10.
int TRangeBar::ButtonSize() const {
  const int length = FKind == sbHorizontal ? GetWidth() : GetHeight();
  const int thick = FKind == sbHorizontal ? GetHeight() : GetWidth();
  return std::min(thick, length / 2);
}

int TRangeBar::Track() const {
  return std::max(0, (FKind == sbHorizontal ? GetWidth() : GetHeight()) - 2 * ButtonSize());
}

TRect TRangeBar::ThumbRect() const {
  const int track = Track();
  // Example on the default bar: track 118, Range 100 and Window 30 give a thumb of int(118 * 0.3)
  // = 35. At Position 35 of 70 the offset is int(83 * 35 / 70) = 41, so the thumb spans 57 to 92.
  if (FRange <= 0 || track <= 0 || !GetEnabled()) return TRect{};
  const double window = std::min(double(FWindow), double(FRange));
  int size = std::max(8, int(double(track) * window / double(FRange)));
  size = std::min(size, track);
  const double span = MaxPosition();
  const int offset = span > 0 ? int(double(track - size) * FPosition / span) : 0;
  const int start = ButtonSize() + offset;
  const int thick = FKind == sbHorizontal ? GetHeight() : GetWidth();
  return FKind == sbHorizontal ? TRect{start, 0, start + size, thick} : TRect{0, start, thick, start + size};
}

void TRangeBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControlWatch alive(this);
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (alive.Gone() || Button != mbLeft) return;
  const int p = FKind == sbHorizontal ? X : Y;
  const int length = FKind == sbHorizontal ? GetWidth() : GetHeight();
  const int b = ButtonSize();
  const TRect thumb = ThumbRect();
  const int t0 = FKind == sbHorizontal ? thumb.Left : thumb.Top;
  const int t1 = FKind == sbHorizontal ? thumb.Right : thumb.Bottom;
  // Buttons step by Increment, even when there is no thumb. A press on the track beside the thumb
  // pages by Window, at least 1. With no thumb, the track ignores presses.
  if (p < b) {
    UserPosition(FPosition - Increment);
  } else if (p >= length - b) {
    UserPosition(FPosition + Increment);
  } else if (thumb.IsEmpty()) {
    return;
  } else if (p >= t0 && p < t1) {
    FDragging = true;
    FDragStart = p;
    FDragPosition = FPosition;
  } else {
    UserPosition(FPosition + (p < t0 ? -1.0 : 1.0) * std::max(1, FWindow));
  }
}

void TRangeBar::MouseMove(TShiftState Shift, int X, int Y) {
  TControlWatch alive(this);
  TCustomControl::MouseMove(Shift, X, Y);
  if (alive.Gone() || !FDragging) return;
  const TRect thumb = ThumbRect();
  // free is the distance the thumb can travel, and the full range maps onto it. Example: free 83
  // and MaxPosition 70, so 41 pixels from the press adds 41 * 70 / 83, about 34.6.
  const int free = Track() - (FKind == sbHorizontal ? thumb.Width() : thumb.Height());
  if (free <= 0) return;
  const int p = FKind == sbHorizontal ? X : Y;
  UserPosition(FDragPosition + double(p - FDragStart) * MaxPosition() / double(free));
}

void TRangeBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) FDragging = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TRangeBar::Paint() {
  TCanvas& c = GetCanvas();
  Fill(c, GetClientRect(), RGB(0xE0, 0xE0, 0xE0));
  const int b = ButtonSize();
  const bool horizontal = FKind == sbHorizontal;
  const TRect first = horizontal ? TRect{0, 0, b, GetHeight()} : TRect{0, 0, GetWidth(), b};
  const TRect last = horizontal ? TRect{GetWidth() - b, 0, GetWidth(), GetHeight()}
                                : TRect{0, GetHeight() - b, GetWidth(), GetHeight()};
  const TColor arrow = IsEnabledInTree() ? clBlack : kDisabledText;
  for (int k = 0; k < 2; ++k) {
    const TRect inner = RaisedEdge(c, k == 0 ? first : last);
    Fill(c, inner, kFace);
    if (!horizontal) Arrow(c, inner, k == 1, arrow);
  }
  const TRect thumb = ThumbRect();
  if (!thumb.IsEmpty()) Fill(c, RaisedEdge(c, thumb), kFace);
}
