/*
 * Provides double-buffered 32-bit image controls and a thumbnail collection. TVemCustomPaintBox32
 * keeps an off-screen buffer sized to its viewport and repaints it through DoPaintBuffer only
 * while FBufferValid is false; it then copies the buffer to the canvas and lets an overlay draw on
 * top. TVemCustomImage32 adds a source bitmap, a scale mode, an alignment and offsets, caches the
 * bitmap's target rectangle and fixed-point scales, and paints the buffer by running its list of
 * paint stages in order. The layout setters invalidate the cache and end in Changed, directly or
 * through ScaleChanged, and Changed is silent between BeginUpdate and EndUpdate. After calls that
 * can reach the program's handlers, a weak lifetime handle is checked, because the handler may
 * have freed the control.
 */
#include "DCM32_Image.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "SysUtils.h"

// Captions drawn centred in the control while it has no picture to show.
std::string VemImagePlaceholderCaption;
std::string VemImagePlaceholderSubCaption;

// ---- TVemPaintStages ----

TPaintStage* TVemPaintStages::Add() {
  FItems.emplace_back();
  return &FItems.back();
}

// ---- TVemCustomPaintBox32 ----

TVemCustomPaintBox32::TVemCustomPaintBox32(TComponent* AOwner)
    : TCustomControl(AOwner), FBuffer(std::make_unique<TVemBitmap32>()) {
  // The buffer covers the whole control: no background fill before Paint.
  ControlStyle |= csOpaque;
  // Only the size is set here; a new control starts at 192 by 192 pixels.
  SetBounds(GetLeft(), GetTop(), 192, 192);
}

TVemCustomPaintBox32::~TVemCustomPaintBox32() = default;

void TVemCustomPaintBox32::ResizeBuffer() {
  const TRect vp = GetViewportRect();
  const int newWidth = std::max(0, vp.Width());
  const int newHeight = std::max(0, vp.Height());
  // target applies hysteresis around the current buffer size: growing goes FBufferOversize beyond
  // the new size, and shrinking only counts once the new size falls more than FBufferOversize
  // below; with current 100 and oversize 40, a new 120 gives 160, 70 keeps 100 and 50 gives 50,
  // and the result is never below 1.
  auto target = [this](int NewValue, int Current) {
    int t = Current;
    if (NewValue > Current)
      t = NewValue + FBufferOversize;
    else if (NewValue < Current - FBufferOversize)
      t = NewValue;
    return std::max(1, t);
  };
  const int w = target(newWidth, FBuffer->GetWidth());
  const int h = target(newHeight, FBuffer->GetHeight());
  // Only a change in the target resizes the buffer, which then takes the viewport's exact size and
  // must be repainted.
  if (w == FBuffer->GetWidth() && h == FBuffer->GetHeight()) return;
  FBuffer->SetSize(newWidth, newHeight);
  FBufferValid = false;
}

// The base buffer painting draws nothing and just marks the buffer valid; derived controls paint
// the buffer and then mark it valid themselves.
void TVemCustomPaintBox32::DoPaintBuffer() {
  FBufferValid = true;
}

void TVemCustomPaintBox32::DoPaintGDIOverlay() {
  if (OnGDIOverlay) OnGDIOverlay(this);
}

void TVemCustomPaintBox32::MouseEnter() {
  TCustomControl::CMMouseEnter();  // sets the mouse-in flag, fires OnMouseEnter
}

void TVemCustomPaintBox32::MouseLeave() {
  TCustomControl::CMMouseLeave();  // clears the mouse-in flag, fires OnMouseLeave
}

void TVemCustomPaintBox32::Loaded() {
  FBufferValid = false;
}

// Marks the buffer for repainting and asks for a paint; Paint then rebuilds the buffer before
// copying it.
void TVemCustomPaintBox32::Invalidate() {
  FBufferValid = false;
  TCustomControl::Invalidate();
}

void TVemCustomPaintBox32::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // A new size fires OnResize and the control's own events, which may free it.
  const std::weak_ptr<const void> alive = GetLifetime();
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (!alive.expired()) FBufferValid = false;
}

// The buffer follows the new size before the inherited handler fires OnResize.
void TVemCustomPaintBox32::Resize() {
  ResizeBuffer();
  FBufferValid = false;
  TCustomControl::Resize();
}

void TVemCustomPaintBox32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  const std::weak_ptr<const void> alive = GetLifetime();
  // With pboAutoFocus a click takes the focus first; the focus change can fire events that free
  // the control, hence the check before the inherited handler.
  if ((Options & pboAutoFocus) && CanFocus()) SetFocus();
  if (!alive.expired()) TCustomControl::MouseDown(Button, Shift, X, Y);
}

// Tells the dialog key handling whether the arrow keys reach this control, following
// pboWantArrowKeys whatever the inherited code returned.
unsigned TVemCustomPaintBox32::GetDialogCode() {
  unsigned code = TCustomControl::GetDialogCode();
  if (Options & pboWantArrowKeys)
    code |= dlgcWantArrows;
  else
    code &= ~dlgcWantArrows;
  return code;
}

void TVemCustomPaintBox32::CMMouseEnter() {
  MouseEnter();
}

void TVemCustomPaintBox32::CMMouseLeave() {
  MouseLeave();
}

void TVemCustomPaintBox32::Paint() {
  // The buffer follows the control's size even when no resize reached it yet (a control never laid out).
  const TRect vp = GetViewportRect();
  if (FBuffer->GetWidth() != std::max(0, vp.Width()) || FBuffer->GetHeight() != std::max(0, vp.Height()))
    ResizeBuffer();
  // The buffer is repainted only when invalid, then copied to the canvas at the viewport's origin,
  // and the GDI overlay draws last, on top of the copy.
  if (!FBufferValid) {
    // The stages fire events to the program, which may free the control.
    const std::weak_ptr<const void> alive = GetLifetime();
    DoPaintBuffer();
    if (alive.expired()) return;
  }
  FBuffer->DrawTo(GetCanvas(), vp.Left, vp.Top, vp);
  DoPaintGDIOverlay();
}

// ---- TVemCustomImage32 ----

TVemCustomImage32::TVemCustomImage32(TComponent* AOwner)
    : TVemCustomPaintBox32(AOwner),
      FBitmap(std::make_unique<TVemBitmap32>()),
      FPaintStages(std::make_unique<TVemPaintStages>()) {
  ControlStyle |=
      csAcceptsControls | csCaptureMouse | csClickEvents | csDoubleClicks | csOpaque | csReplicatable;
  // Every change of the owned bitmap comes back through BitmapChangeNotified.
  FBitmap->OnChange = [this](TObject*) { BitmapChangeNotified(); };
  InitDefaultStages();
}

// Raising the update count first keeps Changed from invalidating or firing OnChange during
// teardown, and clearing the handler stops a late bitmap change from calling back into this
// object.
TVemCustomImage32::~TVemCustomImage32() {
  BeginUpdate();
  FBitmap->OnChange = nullptr;
}

// Only a change of width or height counts as a resize; BitmapChanged follows for every
// notification unless the control was freed on the way.
void TVemCustomImage32::BitmapChangeNotified() {
  const TSize size{FBitmap->GetWidth(), FBitmap->GetHeight()};
  if (size != FKnownBitmapSize) {
    FKnownBitmapSize = size;
    // OnBitmapResize may free the control.
    const std::weak_ptr<const void> alive = GetLifetime();
    BitmapResized();
    if (alive.expired()) return;
  }
  BitmapChanged();
}

void TVemCustomImage32::SetBitmap(const TVemBitmap32& Value) {
  // Assigning the control's own bitmap does nothing.
  if (&Value == FBitmap.get()) return;
  TUpdateBracket update(*FBitmap);
  FBitmap->SetSize(Value.GetWidth(), Value.GetHeight());
  // The pixel count is taken in size_t so Width x Height is not computed in int; an empty source
  // leaves the new size without copying.
  if (!Value.Empty())
    std::copy(Value.GetBits(), Value.GetBits() + size_t(Value.GetWidth()) * size_t(Value.GetHeight()),
              FBitmap->GetBits());
  FBitmap->Changed();
  update.End();
}

// The highlight only changes the border that ExecCustom draws, so it repaints without calling
// Changed.
void TVemCustomImage32::SetHighlighted(bool Value) {
  if (FHighlighted == Value) return;
  FHighlighted = Value;
  Invalidate();
}

// Alignment codes used below: 1 centres the bitmap, 2 tiles it from the top left, 3 places it at
// the offsets, and other values put it at the top left.
void TVemCustomImage32::SetBitmapAlign(uint8_t Value) {
  FBitmapAlign = Value;
  InvalidateCache();
  Changed();
}

void TVemCustomImage32::SetOffsetHorz(float Value) {
  if (Value == FOffsetHorz) return;
  FOffsetHorz = Value;
  InvalidateCache();
  Changed();
}

void TVemCustomImage32::SetOffsetVert(float Value) {
  if (Value == FOffsetVert) return;
  FOffsetVert = Value;
  InvalidateCache();
  Changed();
}

void TVemCustomImage32::SetOffsets(float Horz, float Vert) {
  const double halfWidth = FBitmap->GetWidth() / 2.0;
  const double halfHeight = FBitmap->GetHeight() / 2.0;
  // Offsets are accepted only while each, divided by the scale, stays under half the bitmap's
  // size; otherwise nothing changes. For a 200 by 100 bitmap at scale 2, Horz 150 gives 75, under
  // 100, but Vert 120 gives 60, over 50, so the pair is refused.
  if (!(std::abs(double(Vert) / double(FScaleX)) < halfHeight &&
        std::abs(double(Horz) / double(FScaleX)) < halfWidth))
    return;
  FOffsetHorz = Horz;
  FOffsetVert = Vert;
  InvalidateCache();
  Changed();
}

void TVemCustomImage32::SetScale(float Value) {
  // Scales are clamped to at least 0.001, so sizes and offsets never come from a zero or negative
  // factor.
  if (Value < 0.001f) Value = 0.001f;
  if (Value == FScaleX) return;
  // The shift is half the size change: a 100-pixel-high bitmap going from scale 1 to 2 gives (1 -
  // 2) x 100 = -100, halved to -50.
  if (FBitmapAlign == 3) {
    // The picture keeps its centre.
    FOffsetVert += float(Trunc((double(FScaleY) - double(Value)) * FBitmap->GetHeight()) / 2);
    FOffsetHorz += float(Trunc((double(FScaleX) - double(Value)) * FBitmap->GetWidth()) / 2);
  }
  FScaleX = Value;
  FScaleY = Value;
  InvalidateCache();
  ScaleChanged();
}

void TVemCustomImage32::SetScaleX(float Value) {
  if (Value < 0.001f) Value = 0.001f;
  if (Value == FScaleX) return;
  FScaleX = Value;
  InvalidateCache();
  ScaleChanged();
}

void TVemCustomImage32::SetScaleY(float Value) {
  if (Value < 0.001f) Value = 0.001f;
  if (Value == FScaleY) return;
  FScaleY = Value;
  InvalidateCache();
  ScaleChanged();
}

void TVemCustomImage32::ScaleChanged() {
  // OnScaleChange may free the control.
  const std::weak_ptr<const void> alive = GetLifetime();
  DoScaleChange();
  if (!alive.expired()) Changed();
}

void TVemCustomImage32::SetScaleMode(TScaleMode Value) {
  FScaleMode = Value;
  InvalidateCache();
  Changed();
}

// The size the control takes for AutoSize: the bitmap's own size, or in smScale that size scaled
// and rounded.
TSize TVemCustomImage32::AutoSizeOfBitmap() const {
  TSize s{FBitmap->GetWidth(), FBitmap->GetHeight()};
  if (FScaleMode == smScale) {
    s.cx = int(Round(double(s.cx) * double(FScaleX)));
    s.cy = int(Round(double(s.cy) * double(FScaleX)));
  }
  return s;
}

void TVemCustomImage32::BitmapResized() {
  if (GetAutoSize()) {
    const TSize s = AutoSizeOfBitmap();
    // AutoSize follows the new bitmap size only when both sides are positive.
    if (s.cx > 0 && s.cy > 0) SetBounds(GetLeft(), GetTop(), s.cx, s.cy);
  }
  // Like OnChange, only outside BeginUpdate .. EndUpdate (asking for the opposite lost the event in normal
  // use). The program may free the control in it.
  if (FUpdateCount == 0 && OnBitmapResize) {
    const std::weak_ptr<const void> alive = GetLifetime();
    OnBitmapResize(this);
    if (alive.expired()) return;
  }
  InvalidateCache();
  Invalidate();
}

void TVemCustomImage32::BitmapChanged() {
  Changed();
}

void TVemCustomImage32::DoInitStages() {
  if (OnInitStages) OnInitStages(this);
}

void TVemCustomImage32::DoScaleChange() {
  if (OnScaleChange) OnScaleChange(this);
}

// A new control paints by clearing the background around the picture and then drawing the bitmap,
// at design time and at run time.
void TVemCustomImage32::InitDefaultStages() {
  for (uint32_t kind : {PST_CLEAR_BACKGND, PST_DRAW_BITMAP}) {
    TPaintStage* s = FPaintStages->Add();
    s->DesignTime = true;
    s->RunTime = true;
    s->Stage = kind;
  }
}

void TVemCustomImage32::BeginUpdate() {
  ++FUpdateCount;
}

// Changes made between BeginUpdate and EndUpdate are dropped, not replayed: EndUpdate only lowers
// the count and fires nothing.
void TVemCustomImage32::Changed() {
  if (FUpdateCount != 0) return;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TVemCustomImage32::EndUpdate() {
  // An unpaired EndUpdate raises EAssertionFailed instead of letting the count go negative.
  if (FUpdateCount <= 0) throw EAssertionFailed("Unpaired EndUpdate call");
  --FUpdateCount;
}

// Sizes the bitmap to the viewport, optionally filled with ClearColor; the bracket ends inside the
// block, so its handlers run before the lifetime check.
void TVemCustomImage32::SetupBitmap(bool DoClear, TColor32 ClearColor) {
  const std::weak_ptr<const void> alive = GetLifetime();
  {
    TUpdateBracket update(*FBitmap);
    const TRect vp = GetViewportRect();
    FBitmap->SetSize(std::max(0, vp.Width()), std::max(0, vp.Height()));
    if (DoClear) FBitmap->FillRectS(FBitmap->GetBoundsRect(), ClearColor);
    // The bitmap's change fires the control's events.
    update.End();
  }
  if (alive.expired()) return;
  InvalidateCache();
  Changed();
}

TSize TVemCustomImage32::GetBitmapSize() {
  const int bw = FBitmap->GetWidth();
  const int bh = FBitmap->GetHeight();
  // No bitmap or a zero-sized control gives 0 by 0.
  if (FBitmap->Empty() || GetWidth() == 0 || GetHeight() == 0) return TSize{0, 0};
  const TRect vp = GetViewportRect();
  const int w = vp.Width();
  const int h = vp.Height();
  TScaleMode mode = FScaleMode;
  // smOptimal shrinks to fit only when the bitmap is larger than the viewport in either direction;
  // smOptimalScaled uses the scaled size when it fits and otherwise fits the picture.
  if (mode == smOptimal) {
    mode = (w < bw || h < bh) ? smResize : smNormal;
  } else if (mode == smOptimalScaled) {
    mode = (w >= Round(double(bw) * double(FScaleX)) && h >= Round(double(bh) * double(FScaleY))) ? smScale
                                                                                                  : smResize;
  }
  TSize s;
  switch (mode) {
    case smNormal:
      s = TSize{bw, bh};
      break;
    case smStretch:
      s = TSize{w, h};
      break;
    case smScale:
      s = TSize{int(Round(double(bw) * double(FScaleX))), int(Round(double(bh) * double(FScaleY)))};
      break;
    // smResize keeps the aspect ratio by using the smaller factor: a viewport of 400 by 300 and a
    // bitmap of 800 by 400 give fx 0.5 and fy 0.75, so the size is 400 by round(400 x 0.5) = 200.
    default: {  // smResize
      const float fx = float(w) / float(bw);
      const float fy = float(h) / float(bh);
      if (fx >= fy)
        s = TSize{int(Round(double(fy) * bw)), h};
      else
        s = TSize{w, int(Round(double(bh) * double(fx)))};
      break;
    }
  }
  // Sizes below one pixel become zero.
  if (s.cx < 1) s.cx = 0;
  if (s.cy <= 0) s.cy = 0;
  return s;
}

// Places the fitted size centred in the control for alignment 1, shifted by the rounded offsets
// for 3, and at the top left otherwise; centring a picture larger than the control gives a
// negative left and top.
TRect TVemCustomImage32::GetBitmapRect() {
  if (FBitmap->Empty()) return TRect{};
  const TSize s = GetBitmapSize();
  TRect r{0, 0, s.cx, s.cy};
  int dx = 0, dy = 0;
  if (FBitmapAlign == 1) {
    dx = (GetWidth() - s.cx) / 2;
    dy = (GetHeight() - s.cy) / 2;
  } else if (FBitmapAlign == 3) {
    dx = int(Round(FOffsetHorz));
    dy = int(Round(FOffsetVert));
  }
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
  return r;
}

void TVemCustomImage32::CacheTransformation(const TRect& Rect) {
  if (FBitmap->Empty() || Rect.Width() <= 0 || Rect.Height() <= 0) {
    // No picture, or no area to put it in: the reverse scale would divide by zero.
    FCachedShiftX = FCachedShiftY = 0;
    FCachedScaleX = FCachedScaleY = FCachedRecScaleX = FCachedRecScaleY = 65536;
    return;
  }
  FCachedShiftX = Rect.Left;
  FCachedShiftY = Rect.Top;
  // The scales are 16.16 fixed point, with 65536 standing for 1.0: a 100-pixel-wide bitmap drawn
  // 200 pixels wide gives a scale of 131072 and a reverse scale of 32768.
  FCachedScaleX = MulDiv(Rect.Width(), 65536, FBitmap->GetWidth());
  FCachedScaleY = MulDiv(Rect.Height(), 65536, FBitmap->GetHeight());
  FCachedRecScaleX = MulDiv(FBitmap->GetWidth(), 65536, Rect.Width());
  FCachedRecScaleY = MulDiv(FBitmap->GetHeight(), 65536, Rect.Height());
}

void TVemCustomImage32::UpdateCache() {
  // The rectangle and scales are computed once per invalidation; Invalidate clears FCacheValid,
  // and DoPaintBuffer refreshes the cache first.
  if (FCacheValid) return;
  FCachedBitmapRect = GetBitmapRect();
  CacheTransformation(FCachedBitmapRect);
  FCacheValid = true;
}

void TVemCustomImage32::Loaded() {
  TVemCustomPaintBox32::Loaded();
  DoInitStages();
}

bool TVemCustomImage32::CanAutoSize(int& NewWidth, int& NewHeight) {
  InvalidateCache();
  const TSize s = AutoSizeOfBitmap();
  const TAlign a = GetAlign();
  // Only the sides the alignment leaves free follow the bitmap: alLeft and alRight keep the height
  // from the layout, alTop and alBottom keep the width, and any other aligned value keeps both.
  if (a == alNone || a == alLeft || a == alRight) NewWidth = s.cx;
  if (a == alNone || a == alTop || a == alBottom) NewHeight = s.cy;
  return true;
}

// Marks both the buffer and the cached rectangle stale, so the next paint recomputes the layout
// before running the stages.
void TVemCustomImage32::Invalidate() {
  SetBufferValid(false);
  FCacheValid = false;
  TVemCustomPaintBox32::Invalidate();
}

void TVemCustomImage32::DoPaintBuffer() {
  UpdateCache();
  const int count = FPaintStages->Count();
  FPaintStageHandlers.clear();
  FPaintStageNum.clear();
  FPaintStageHandlers.reserve(size_t(count));
  FPaintStageNum.reserve(size_t(count));
  // The stage list becomes a table of handlers and stage indices, skipping stages not meant for
  // run time and kinds with no handler; each handler gets its stage's position in the full list,
  // which is what OnPaintStage receives.
  for (int i = 0; i < count; ++i) {
    const TPaintStage& s = *FPaintStages->GetItem(i);
    if (!s.RunTime) continue;
    TPaintStageHandler h = nullptr;
    switch (s.Stage) {
      case PST_CUSTOM:
        h = &TVemCustomImage32::ExecCustom;
        break;
      case PST_CLEAR_BUFFER:
        h = &TVemCustomImage32::ExecClearBuffer;
        break;
      case PST_CLEAR_BACKGND:
        h = &TVemCustomImage32::ExecClearBackgnd;
        break;
      case PST_DRAW_BITMAP:
        h = &TVemCustomImage32::ExecDrawBitmap;
        break;
      case PST_DRAW_LAYERS:
        h = &TVemCustomImage32::ExecDrawLayers;
        break;
      case PST_CONTROL_FRAME:
        h = &TVemCustomImage32::ExecControlFrame;
        break;
      case PST_BITMAP_FRAME:
        h = &TVemCustomImage32::ExecBitmapFrame;
        break;
      default:
        continue;
    }
    FPaintStageHandlers.push_back(h);
    FPaintStageNum.push_back(unsigned(i));
  }
  TVemBitmap32& buffer = GetBuffer();
  // A stage's event to the program may free the control, and the buffer with it: the paint ends there.
  const std::weak_ptr<const void> alive = GetLifetime();
  {
    TUpdateBracket update(buffer);
    buffer.SetClipRect(GetViewportRect());
    try {
      for (size_t i = 0; !alive.expired() && i < FPaintStageHandlers.size(); ++i)
        (this->*FPaintStageHandlers[i])(buffer, FPaintStageNum[i]);
    } catch (...) {
      // Ending the bracket would reach the buffer, which went away with the control, so the
      // bracket is dropped instead.
      if (alive.expired()) update.Drop();
      throw;
    }
    if (alive.expired()) {
      update.Drop();
      return;
    }
    update.End();
  }
  // The buffer counts as valid only after every stage ran without the control being freed.
  SetBufferValid(true);
}

void TVemCustomImage32::DoPaintGDIOverlay() {
  TVemCustomPaintBox32::DoPaintGDIOverlay();
}

void TVemCustomImage32::MouseLeave() {
  TVemCustomPaintBox32::MouseLeave();
}

void TVemCustomImage32::Resize() {
  InvalidateCache();
  TVemCustomPaintBox32::Resize();
}

void TVemCustomImage32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // OnMouseDown, and the focus events of taking the focus, may free the control.
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomPaintBox32::MouseDown(Button, Shift, X, Y);
  if (alive.expired()) return;
  // A tab-stop control takes the focus on any press, even without pboAutoFocus.
  if (GetTabStop() && CanFocus() && !Focused()) SetFocus();
  if (alive.expired()) return;
  // The left button captures the mouse so that moves and the release still arrive when the pointer
  // leaves the control; MouseUp releases it.
  if (Button == mbLeft) SetMouseCapture(true);
}

void TVemCustomImage32::MouseMove(TShiftState Shift, int X, int Y) {
  TVemCustomPaintBox32::MouseMove(Shift, X, Y);
}

void TVemCustomImage32::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) SetMouseCapture(false);
  // The inherited handler fires OnMouseUp, which the views and the strip publish and wire.
  TVemCustomPaintBox32::MouseUp(Button, Shift, X, Y);
}

// Paints the stages into another bitmap at DestRect, with the cache set straight to that
// rectangle; run-time stages run in list order, and unknown kinds are skipped.
void TVemCustomImage32::PaintTo(TVemBitmap32& Dest, const TRect& DestRect) {
  FCachedBitmapRect = DestRect;
  CacheTransformation(DestRect);
  FCacheValid = true;
  FPaintToMode = true;
  // A stage's event to the program may free the control.
  const std::weak_ptr<const void> alive = GetLifetime();
  try {
    for (int i = 0; !alive.expired() && i < FPaintStages->Count(); ++i) {
      const TPaintStage& s = *FPaintStages->GetItem(i);
      if (!s.RunTime) continue;
      switch (s.Stage) {
        case PST_CUSTOM:
          ExecCustom(Dest, unsigned(i));
          break;
        case PST_CLEAR_BUFFER:
          ExecClearBuffer(Dest, unsigned(i));
          break;
        case PST_CLEAR_BACKGND:
          ExecClearBackgnd(Dest, unsigned(i));
          break;
        case PST_DRAW_BITMAP:
          ExecDrawBitmap(Dest, unsigned(i));
          break;
        case PST_DRAW_LAYERS:
          ExecDrawLayers(Dest, unsigned(i));
          break;
        case PST_CONTROL_FRAME:
          ExecControlFrame(Dest, unsigned(i));
          break;
        case PST_BITMAP_FRAME:
          ExecBitmapFrame(Dest, unsigned(i));
          break;
        default:
          break;
      }
    }
  } catch (...) {
    if (!alive.expired()) {
      FPaintToMode = false;
      FCacheValid = false;
    }
    throw;
  }
  if (alive.expired()) return;
  // Clearing FCacheValid makes the next on-screen paint recompute the rectangle from the control's
  // own layout.
  FPaintToMode = false;
  FCacheValid = false;
}

// ---- Stages ----

void TVemCustomImage32::ExecBitmapFrame(TVemBitmap32& Dest, unsigned) {
  Dest.GetCanvas().DrawFocusRect(FCachedBitmapRect);
}

void TVemCustomImage32::ExecClearBuffer(TVemBitmap32& Dest, unsigned) {
  Dest.FillRectS(Dest.GetBoundsRect(), Color32(GetColor()));
}

void TVemCustomImage32::ExecClearBackgnd(TVemBitmap32& Dest, unsigned) {
  const TColor32 c = Color32(GetColor());
  // With no bitmap, or a draw mode other than opaque, the whole buffer is cleared.
  if (FBitmap->Empty() || FBitmap->GetDrawMode() != dmOpaque) {
    Dest.FillRectS(Dest.GetBoundsRect(), c);
    return;
  }
  const TRect& r = FCachedBitmapRect;
  const int w = GetWidth();
  const int h = GetHeight();
  // Otherwise only the top, bottom, left and right bands around the picture are filled, and only
  // when the picture leaves a gap; in tile mode a gap below the picture alone does not trigger the
  // fill.
  if (r.Left > 0 || r.Right < w || r.Top > 0 || (r.Bottom < h && FBitmapAlign != 2)) {
    Dest.FillRectS(0, 0, w, r.Top, c);
    Dest.FillRectS(0, r.Bottom, w, h, c);
    Dest.FillRectS(0, r.Top, r.Left, r.Bottom, c);
    Dest.FillRectS(r.Right, r.Top, w, r.Bottom, c);
  }
}

void TVemCustomImage32::ExecControlFrame(TVemBitmap32& Dest, unsigned) {
  Dest.GetCanvas().DrawFocusRect(TRect{0, 0, GetWidth(), GetHeight()});
}

void TVemCustomImage32::ExecCustom(TVemBitmap32& Dest, unsigned StageNum) {
  TColor32 border = 0;
  bool drawn = true;
  // The border colour is chosen by priority: mouse inside the control, then the highlight, then
  // the white-border flag; with none of them set, no border is drawn.
  if (GetMouseInControl())
    border = 0xFFFF0000;
  else if (FHighlighted)
    border = 0xFFFFFF00;
  else if (FWhiteBorder)
    border = 0xFFFFFFFF;
  else
    drawn = false;
  if (drawn) {
    const int w = Dest.GetWidth();
    const int h = Dest.GetHeight();
    Dest.LineS(0, 0, w, 0, border);
    Dest.LineS(0, 0, 0, h, border);
    Dest.LineS(w - 1, h - 1, w - 1, 0, border);
    Dest.LineS(w - 1, h - 1, 0, h - 1, border);
  }
  // OnPaintStage is called whether or not a border was drawn, with this stage's index.
  if (OnPaintStage) OnPaintStage(this, Dest, StageNum);
}

void TVemCustomImage32::ExecDrawBitmap(TVemBitmap32& Dest, unsigned) {
  const TRect& r = FCachedBitmapRect;
  // Without a bitmap, or with an empty target rectangle, the placeholder captions appear instead.
  if (FBitmap->Empty() || r.IsEmpty()) {
    DrawPlaceholderCaptions(Dest);
    return;
  }
  const TRect src = FBitmap->GetBoundsRect();
  if (FBitmapAlign == 2) {
    // Tile mode repeats the picture, stepping by its own size, until it covers the buffer: a
    // 500-pixel-high buffer with 200-pixel tiles draws rows 0 to 2, covering 600 pixels.
    for (int row = 0; row <= Dest.GetHeight() / r.Bottom; ++row)
      for (int col = 0; col <= Dest.GetWidth() / r.Right; ++col) {
        const int dx = r.Right * col;
        const int dy = r.Bottom * row;
        Dest.Draw(TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}, src, *FBitmap);
      }
  } else {
    Dest.Draw(r, src, *FBitmap);
  }
}

void TVemCustomImage32::ExecDrawLayers(TVemBitmap32&, unsigned) {}

void TVemCustomImage32::DrawPlaceholderCaptions(TVemBitmap32& Dest) {
  const std::string& first = VemImagePlaceholderCaption;
  const std::string& second = VemImagePlaceholderSubCaption;
  const int a = std::min(Dest.GetWidth(), Dest.GetHeight());
  // The size comes from the shorter side and the longer caption, counted as at least 20
  // characters: a side of 200 gives 200 x 1.3 / 20 = 13, so size is -13 and the height MulDiv(13,
  // 96, 72) = 17 pixels; the second line takes Trunc(-7.8) = -7, giving a height of 9.
  const int n = std::max<int>(20, int(std::max(first.size(), second.size())));
  // A negative point size: the line height is that many points, at 96 pixels per inch.
  const int size = -int(Trunc(a * 1.3 / n));
  TFont font = Dest.GetFont();
  font.SetColor(clGreen);
  font.SetName("\xCB\xCE\xCC\xE5");  // SimSun, named in GB2312; falls back to the default face
  font.SetHeight(MulDiv(-size, 96, 72));
  Dest.SetFont(font);
  // The first caption ends at the vertical centre and the second starts there, both centred
  // horizontally.
  Dest.Textout((Dest.GetWidth() - Dest.TextWidth(first)) / 2, Dest.GetHeight() / 2 - Dest.TextHeight(first),
               first);
  font.SetHeight(MulDiv(-int(Trunc(size * 0.6)), 96, 72));
  Dest.SetFont(font);
  Dest.Textout((Dest.GetWidth() - Dest.TextWidth(second)) / 2, Dest.GetHeight() / 2, second);
}

// ---- Thumbnail items ----

TVemBitmap32Item::TVemBitmap32Item(TVemBitmap32Collection* Collection)
    : FBitmap(std::make_unique<TVemBitmap32>()), FCollection(Collection) {}

TVemBitmap32Item::~TVemBitmap32Item() = default;

// Same copy as TVemCustomImage32::SetBitmap but without an update bracket; the change notice comes
// from the explicit Changed.
void TVemBitmap32Item::SetBitmap(const TVemBitmap32& Value) {
  if (&Value == FBitmap.get()) return;
  FBitmap->SetSize(Value.GetWidth(), Value.GetHeight());
  if (!Value.Empty())
    std::copy(Value.GetBits(), Value.GetBits() + size_t(Value.GetWidth()) * size_t(Value.GetHeight()),
              FBitmap->GetBits());
  FBitmap->Changed();
}

namespace {

// Gives a class name for error messages: the demangled name when demangling succeeds, the raw type
// name otherwise, and nil for a null object; the demangled buffer is freed in every case.
std::string ClassNameOf(const TPersistent* Object) {
  if (Object == nullptr) return "nil";
  const char* mangled = typeid(*Object).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && plain != nullptr) ? plain : mangled;
  std::free(plain);
  return name;
}

}  // namespace

void TVemBitmap32Item::AssignTo(TPersistent* Dest) const {
  if (auto* item = dynamic_cast<TVemBitmap32Item*>(Dest)) {
    item->SetBitmap(*FBitmap);
    return;
  }
  // Only another bitmap item can receive this one; any other target raises EConvertError naming
  // both classes.
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + ClassNameOf(Dest));
}

// Fits the bitmap into the cell keeping its aspect ratio, with 20 pixels kept at the bottom for a
// caption when there is one, and records the scale, position and rectangle used. A 200 by 100
// bitmap in a 100 by 120 cell with a caption: ch is 100, fx 0.5 and fy 1, so it is drawn 100 by
// 50, 25 pixels below the cell top.
void TVemBitmap32ExItem::DrawInCell(TVemBitmap32& Dest, const TRect& Cell) {
  TVemBitmap32& bmp = GetBitmap();
  if (bmp.Empty()) return;
  const int bw = bmp.GetWidth();
  const int bh = bmp.GetHeight();
  const int cw = Cell.Width();
  const int ch = Cell.Height() - (Caption.empty() ? 0 : 20);
  const float fx = float(cw) / float(bw);
  const float fy = float(ch) / float(bh);
  Scale = std::min(fy, fx);
  int w, h;
  if (fx >= fy) {
    w = int(Trunc(double(bw) * double(fy)));
    h = ch;
  } else {
    w = cw;
    h = int(Trunc(double(bh) * double(fx)));
  }
  PosX = (cw - w) / 2 + Cell.Left;
  PosY = (ch - h) / 2 + Cell.Top;
  DrawRect = TRect{PosX, PosY, PosX + w, PosY + h};
  Dest.Draw(DrawRect, bmp.GetBoundsRect(), bmp);
  TFont font = Dest.GetFont();
  if (!Caption.empty()) {
    font.SetColor(clWhite);
    font.SetSize(12);
    Dest.SetFont(font);
    Dest.Textout(Cell.Left + 3, Cell.Bottom - 22, Caption);
  }
  // A positive Number is drawn in the top-left corner of the cell, over the picture.
  if (Number > 0) {
    font.SetColor(clRed);
    font.SetSize(20);
    Dest.SetFont(font);
    Dest.Textout(Cell.Left, Cell.Top, std::to_string(Number));
  }
}

// ---- TVemBitmap32Collection ----

TVemBitmap32Collection::TVemBitmap32Collection(TPersistent* AOwner, TItemFactory ItemClass)
    : FOwner(AOwner), FItemClass(std::move(ItemClass)) {
  // Without a factory, the collection makes TVemBitmap32ExItem items.
  if (!FItemClass)
    FItemClass = [](TVemBitmap32Collection* C) { return std::make_unique<TVemBitmap32ExItem>(C); };
}

TVemBitmap32Collection::~TVemBitmap32Collection() = default;

TVemBitmap32Item* TVemBitmap32Collection::Add() {
  FItems.push_back(FItemClass(this));
  return FItems.back().get();
}

TVemBitmap32Item* TVemBitmap32Collection::GetItem(int Index) const {
  // An index out of range raises EListError with the index in the message.
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[size_t(Index)].get();
}

void TVemBitmap32Collection::Delete(int Index) {
  // The lookup serves as a bounds check, so a bad index raises before anything is erased.
  GetItem(Index);
  FItems.erase(FItems.begin() + Index);
}
