/*
 * Implements a slider (track bar) and a progress bar, both drawn with the shared ControlDrawing
 * helpers. Each maps Position between Min and Max onto pixels along the control. The track bar
 * turns mouse, key and wheel input into SetPosition calls; SetPosition clamps, invalidates and
 * calls Changed to fire OnChange only when the value moves. The input handlers run the inherited
 * handler first and check a TControlWatch, since the program's events may free the control. The
 * progress bar only paints and has no change event.
 */
#include "ComCtrls.h"

#include <algorithm>

#include "UiState.h"

using namespace ControlDrawing;

namespace {

constexpr int kThumbLength = 11;  // along the bar
constexpr int kMargin = 8;        // from the ends of the control to the first and last thumb centre

}  // namespace

// ---- TTrackBar ----

TTrackBar::TTrackBar(TComponent* AOwner) : TCustomControl(AOwner) {
  // csOpaque makes TControl::PaintSelf skip its colour fill, because Paint fills the client area
  // itself.
  ControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks | csOpaque;
  SetTabStop(true);
  // 150 wide by 45 high suits the horizontal default; SetOrientation swaps the two.
  SetBounds(0, 0, 150, 45);
}

void TTrackBar::Changed() {
  if (OnChange) OnChange(this);
}

// An inverted range collapses to AMin, so SetRange(5, 2) gives 5 .. 5. The bar is always
// repainted, but OnChange fires only when clamping moved the position: range 0..10 at 8 narrowed
// to 0..5 moves it to 5 and fires.
void TTrackBar::SetRange(int AMin, int AMax) {
  if (AMax < AMin) AMax = AMin;
  FMin = AMin;
  FMax = AMax;
  const int old = FPosition;
  FPosition = std::clamp(FPosition, FMin, FMax);
  Invalidate();
  if (FPosition != old) Changed();
}

void TTrackBar::SetMin(int Value) {
  // Max is raised to Value if it would fall below it, so the new Min always stands.
  SetRange(Value, std::max(Value, FMax));
}

void TTrackBar::SetMax(int Value) {
  // Min is lowered to Value if needed, so the new Max always stands.
  SetRange(std::min(Value, FMin), Value);
}

// The value is clamped first. An unchanged result returns with no repaint and no OnChange, so keys
// and clicks at an end fire nothing.
void TTrackBar::SetPosition(int Value) {
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
  Changed();
}

void TTrackBar::SetOrientation(TTrackBarOrientation Value) {
  if (FOrientation == Value) return;
  FOrientation = Value;
  // Width and height are swapped, so a 150x45 horizontal bar becomes 45x150 vertical and the thumb
  // then runs along the new long side.
  SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
  Invalidate();
}

int TTrackBar::Length() const {
  // The length along the bar, where the margins and the thumb's travel are measured.
  return FOrientation == trHorizontal ? GetWidth() : GetHeight();
}

int TTrackBar::PixelOf(int Position) const {
  // The thumb centre travels Length minus two margins. With width 150 and range 0..10, track is
  // 134 and position 5 lands at 8 + 5*134/10 = 75. 64-bit arithmetic keeps the product from
  // overflowing on wide int ranges.
  const int64_t track = std::max(0, Length() - 2 * kMargin);
  const int64_t range = int64_t(FMax) - FMin;
  // An empty range puts the thumb at the first margin.
  if (range <= 0) return kMargin;
  return kMargin + int((int64_t(Position) - FMin) * track / range);
}

int TTrackBar::PositionAt(int Pixel) const {
  const int64_t track = std::max(0, Length() - 2 * kMargin);
  const int64_t range = int64_t(FMax) - FMin;
  // With no room to travel or an empty range, every pixel maps to Min.
  if (track <= 0 || range <= 0) return FMin;
  // Pixels before the first margin or past the last clamp to the ends of the track.
  const int64_t p = std::clamp<int64_t>(int64_t(Pixel) - kMargin, 0, track);
  // Adding half the track rounds to the nearest position: with track 134, range 10 and Pixel 75, p
  // is 67 and (670 + 67) / 134 gives 5.
  return int(FMin + (p * range + track / 2) / track);
}

TRect TTrackBar::ThumbRect() const {
  const int centre = PixelOf(FPosition);
  const int thick = FOrientation == trHorizontal ? GetHeight() : GetWidth();
  // Across the bar the thumb is at most 21 pixels deep and inset 2, so a 45-high bar gets a thumb
  // from y 2 to 19. It is 11 pixels long, centred on PixelOf(Position).
  const int depth = std::min(thick, 21);
  const int a = centre - kThumbLength / 2;
  return FOrientation == trHorizontal ? TRect{a, 2, a + kThumbLength, 2 + depth - 4}
                                      : TRect{2, a, 2 + depth - 4, a + kThumbLength};
}

void TTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // OnMouseDown and the handlers of the focus may free the control.
  TControlWatch alive(this);
  // The inherited handler fires OnMouseDown first.
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (alive.Gone() || Button != mbLeft) return;
  // A left press moves the focus to the bar if it can take it.
  if (!Focused() && CanFocus()) SetFocus();
  if (alive.Gone()) return;
  const TRect thumb = ThumbRect();
  const int p = FOrientation == trHorizontal ? X : Y;
  const int t0 = FOrientation == trHorizontal ? thumb.Left : thumb.Top;
  const int t1 = FOrientation == trHorizontal ? thumb.Right : thumb.Bottom;
  // A press inside the thumb's extent along the bar starts a drag. A press before or after it
  // pages towards the pointer by PageSize.
  if (p >= t0 && p < t1) {
    FDragging = true;
  } else if (p < t0) {
    SetPosition(FPosition - PageSize);
  } else {
    SetPosition(FPosition + PageSize);
  }
}

void TTrackBar::MouseMove(TShiftState Shift, int X, int Y) {
  TControlWatch alive(this);
  TCustomControl::MouseMove(Shift, X, Y);
  // While dragging, each move sets the position nearest to the pointer; OnChange fires only when
  // the value moves.
  if (!alive.Gone() && FDragging) SetPosition(PositionAt(FOrientation == trHorizontal ? X : Y));
}

void TTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The drag ends on the left button's release, before the inherited OnMouseUp runs.
  if (Button == mbLeft) FDragging = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TTrackBar::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TControlWatch alive(this);
  // OnKeyDown runs first and may change Key or free the control.
  TCustomControl::KeyDown(Key, Shift);
  if (alive.Gone()) return;
  switch (Key) {
    case VK_LEFT:
    case VK_UP:
      SetPosition(FPosition - LineSize);
      break;
    case VK_RIGHT:
    case VK_DOWN:
      SetPosition(FPosition + LineSize);
      break;
    case VK_PRIOR:
      SetPosition(FPosition - PageSize);
      break;
    case VK_NEXT:
      SetPosition(FPosition + PageSize);
      break;
    case VK_HOME:
      SetPosition(FMin);
      break;
    case VK_END:
      SetPosition(FMax);
      break;
    default:
      // Other keys return with Key unchanged.
      return;
  }
  // Zeroing Key marks the navigation key as handled, even when SetPosition changed nothing at an
  // end.
  Key = 0;
}

bool TTrackBar::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  // OnMouseWheel, or the base class's per-notch handlers, may take the wheel first.
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // One line per notch, away from the user towards Min as the platform's bar does.
  SetPosition(FPosition - LineSize * (WheelDelta / 120));
  // Integer division drops partial notches: a delta of 240 moves two lines towards Min, while 60
  // moves none. The wheel counts as handled either way.
  return true;
}

void TTrackBar::Paint() {
  TCanvas& c = GetCanvas();
  Fill(c, GetClientRect(), GetColor());
  const bool horizontal = FOrientation == trHorizontal;
  const TRect thumb = ThumbRect();
  // The channel is centred on the thumb's midline across the bar. It runs from the thumb's extent
  // at Min to its extent at Max: with width 150, from x 3 to 147, 4 pixels thick.
  const int mid = horizontal ? (thumb.Top + thumb.Bottom) / 2 : (thumb.Left + thumb.Right) / 2;
  const int a = kMargin - kThumbLength / 2, b = Length() - kMargin + kThumbLength / 2;
  const TRect channel = horizontal ? TRect{a, mid - 2, b, mid + 2} : TRect{mid - 2, a, mid + 2, b};
  Fill(c, SunkenEdge(c, channel), kWindow);
  if (Frequency > 0 && FMax > FMin) {
    // The number of whole Frequency intervals in the range. Ticks are 3 pixels long and sit 2
    // pixels past the thumb's far edge.
    const int64_t count = (int64_t(FMax) - FMin) / Frequency;
    const int end = horizontal ? thumb.Bottom + 2 : thumb.Right + 2;
    // Tick marks only where they stay apart, so a wide range does not paint every pixel.
    const int64_t step = std::max<int64_t>(1, count / std::max(1, Length() / 3));
    // With range 0..1000, Frequency 1 and width 150, count is 1000 and step is 1000/50 = 20, so 51
    // ticks are drawn at every twentieth value.
    for (int64_t k = 0; k <= count; k += step) {
      const int p = PixelOf(int(FMin + k * Frequency));
      Fill(c, horizontal ? TRect{p, end, p + 1, end + 3} : TRect{end, p, end + 3, p + 1}, clBlack);
    }
    // A tick is drawn at Max as well, since the stepped ticks can stop short of it when the range
    // is not a multiple of Frequency or step.
    const int p = PixelOf(FMax);
    Fill(c, horizontal ? TRect{p, end, p + 1, end + 3} : TRect{end, p, end + 3, p + 1}, clBlack);
  }
  // The thumb is painted last, so it covers the channel and the ticks.
  Fill(c, RaisedEdge(c, thumb), kFace);
  if (Focused()) c.DrawFocusRect(GetClientRect());
}

// ---- TProgressBar ----

TProgressBar::TProgressBar(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle = csOpaque;
  SetBounds(0, 0, 150, 17);
}

// Raising Min above Max drags Max up to it, then the position is clamped. Only a repaint follows,
// since the bar has no change event.
void TProgressBar::SetMin(int Value) {
  FMin = Value;
  if (FMax < FMin) FMax = FMin;
  FPosition = std::clamp(FPosition, FMin, FMax);
  Invalidate();
}

// Lowering Max below Min drags Min down with it, then the position is clamped.
void TProgressBar::SetMax(int Value) {
  FMax = Value;
  if (FMin > FMax) FMin = FMax;
  FPosition = std::clamp(FPosition, FMin, FMax);
  Invalidate();
}

void TProgressBar::SetPosition(int Value) {
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
}

void TProgressBar::StepIt() {
  StepBy(Step);
}

void TProgressBar::StepBy(int Delta) {
  // Past Max the position wraps by its overshoot beyond Max+1: with 0..100, position 95 and Step
  // 10, p is 105 and becomes 0 + (105-100-1) % 101 = 4. A step below Min stops at Min.
  int64_t p = int64_t(FPosition) + Delta;
  if (p > FMax) p = FMin + (p - FMax - 1) % (int64_t(FMax) - FMin + 1);
  if (p < FMin) p = FMin;
  SetPosition(int(p));
}

void TProgressBar::Paint() {
  TCanvas& c = GetCanvas();
  const TRect inner = SunkenEdge(c, GetClientRect());
  Fill(c, inner, kFace);
  const int64_t range = int64_t(FMax) - FMin;
  // An empty range, or an edge that leaves no inside, draws just the frame and face.
  if (range <= 0 || inner.IsEmpty()) return;
  // The filled width is in proportion to Position-Min over the range, with 64-bit products. At the
  // default size the inner width is 146, so position 50 of 0..100 fills 73 pixels.
  const int w = int(int64_t(inner.Width()) * (int64_t(FPosition) - FMin) / range);
  Fill(c, TRect{inner.Left, inner.Top, inner.Left + w, inner.Bottom}, kSelection);
}
