/*
 * Paints and handles the input of two custom controls: a bevelled panel and a radio group. Each
 * setter normalises its value, returns early when nothing changes, and otherwise invalidates so
 * that Paint draws the new state. The radio group's item layout lives only in ItemRect, and
 * painting, mouse hit testing and the focus rectangle all use it. The selection changes only
 * through SetItemIndex, which is also the only place OnClick is fired from.
 */
#include "ExtCtrls.h"

#include <algorithm>

#include "DCM32.h"
#include "UiState.h"

using namespace ControlDrawing;

namespace {

// A raised cut lights its top-left edges and darkens the bottom-right ones; a lowered cut swaps
// the two colours.
TColor BevelColor(TBevelCut Cut, bool TopLeft) {
  if (Cut == bvRaised) return TopLeft ? kHighlight : kShadow;
  return TopLeft ? kShadow : kHighlight;
}

}  // namespace

// ---- TPanel ----

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle =
      csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TBevelCut Value) {
  if (FBevelOuter == Value) return;
  FBevelOuter = Value;
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut Value) {
  if (FBevelInner == Value) return;
  FBevelInner = Value;
  Invalidate();
}

void TPanel::SetBevelWidth(int Value) {
  // A width below 1 is raised to 1, so a bevel is always at least one pixel wide.
  Value = std::max(1, Value);
  if (FBevelWidth == Value) return;
  FBevelWidth = Value;
  Invalidate();
}

void TPanel::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}

void TPanel::Paint() {
  TCanvas& c = GetCanvas();
  TRect r = GetClientRect();
  // Each bevel returns the rectangle inside it, so the inner bevel sits within the outer one and
  // the fill and caption use what is left.
  if (FBevelOuter != bvNone)
    r = Frame3D(c, r, BevelColor(FBevelOuter, true), BevelColor(FBevelOuter, false), FBevelWidth);
  if (FBevelInner != bvNone)
    r = Frame3D(c, r, BevelColor(FBevelInner, true), BevelColor(FBevelInner, false), FBevelWidth);
  Fill(c, r, GetColor());
  c.SetFont(GetFont());
  Caption(c, r, GetCaption(), FAlignment, tlCenter, IsEnabledInTree());
}

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  SetTabStop(true);
  SetBounds(0, 0, 185, 105);
}

void TRadioGroup::ItemsChanged() {
  // The index is only reset when it no longer names an item; an index that still fits keeps its
  // place even if the item's text changed.
  if (FItemIndex >= FItems.GetCount()) FItemIndex = -1;
  Invalidate();
}

void TRadioGroup::SetItemIndex(int Value) {
  if (Value < 0 || Value >= FItems.GetCount()) Value = -1;
  // When the visible value is unchanged, the stored value is still normalised: a stale index past
  // the end, which already reads as -1, becomes -1 without a repaint or OnClick.
  if (Value == GetItemIndex()) {
    FItemIndex = Value;
    return;
  }
  FItemIndex = Value;
  Invalidate();
  if (OnClick) OnClick(this);
}

void TRadioGroup::SetColumns(int Value) {
  // Column counts outside 1 to 16 are clamped into that range.
  Value = std::clamp(Value, 1, 16);
  if (FColumns == Value) return;
  FColumns = Value;
  Invalidate();
}

int TRadioGroup::CaptionHeight() const {
  // A scratch bitmap measures the font's line height without needing the control's own canvas.
  TVemBitmap32 probe;
  probe.SetFont(const_cast<TRadioGroup*>(this)->GetFont());
  return probe.TextHeight("Ag");
}

TRect TRadioGroup::ItemRect(int I) const {
  const int count = FItems.GetCount();
  if (I < 0 || I >= count) return TRect{};
  // Items fill each column from top to bottom before moving to the next. For example, 5 items in 2
  // columns give 3 rows, so item 3 lands in column 1, row 0.
  const int rows = (count + FColumns - 1) / FColumns;
  const int top = CaptionHeight() + 2;
  // The rows share the height below the caption, and the columns share the width inside 4 pixel
  // side margins; both sizes are at least 1.
  const int height = std::max(1, (GetHeight() - top - 4) / std::max(1, rows));
  const int width = std::max(1, (GetWidth() - 8) / FColumns);
  const int col = I / rows, row = I % rows;
  return TRect{4 + col * width, top + row * height, 4 + (col + 1) * width, top + (row + 1) * height};
}

void TRadioGroup::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    // The handlers of the focus and OnClick may free the control.
    TControlWatch alive(this);
    // The focus comes before the hit test, so a click on the frame or caption focuses the group
    // without changing the choice.
    if (!Focused() && CanFocus()) SetFocus();
    if (alive.Gone()) return;
    for (int i = 0; i < FItems.GetCount(); ++i) {
      const TRect r = ItemRect(i);
      // Half-open bounds, so a click on the line between two rows hits only the lower item.
      if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) {
        SetItemIndex(i);
        break;
      }
    }
    if (alive.Gone()) return;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TRadioGroup::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TControlWatch alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (alive.Gone()) return;
  const int count = FItems.GetCount();
  if (count == 0) return;
  if (Key == VK_UP || Key == VK_LEFT) {
    // With no choice (-1), both Up and Down pick item 0. Clearing Key keeps the arrow from being
    // handled again after this.
    SetItemIndex(std::max(0, GetItemIndex() - 1));
    Key = 0;
  } else if (Key == VK_DOWN || Key == VK_RIGHT) {
    SetItemIndex(std::min(count - 1, GetItemIndex() + 1));
    Key = 0;
  }
}

void TRadioGroup::Paint() {
  TCanvas& c = GetCanvas();
  Fill(c, GetClientRect(), GetColor());
  c.SetFont(GetFont());
  const int h = CaptionHeight();
  // The etched frame, its top edge through the middle of the caption.
  const TRect frame{0, h / 2, GetWidth(), GetHeight()};
  // The etched look comes from two nested one-pixel frames with their colours swapped.
  Frame3D(c, Frame3D(c, frame, kShadow, kHighlight), kHighlight, kShadow);
  if (!GetCaption().empty()) {
    const int w = c.TextWidth(GetCaption());
    // Clears a strip 2 pixels wider than the text on each side, so the frame line stops short of
    // the caption.
    Fill(c, TRect{6, 0, 10 + w, h}, GetColor());
    Caption(c, TRect{8, 0, 8 + w, h}, GetCaption(), taLeftJustify, tlTop, IsEnabledInTree());
  }
  for (int i = 0; i < FItems.GetCount(); ++i) {
    const TRect r = ItemRect(i);
    constexpr int dot = 12;
    const int y = r.Top + (r.Height() - dot) / 2;
    // The dot's pen and brush settings are undone before the caption is drawn.
    TBrush savedBrush = c.GetBrush();
    TPen savedPen = c.GetPen();
    c.GetPen().SetMode(pmCopy);
    c.GetPen().SetWidth(1);
    c.GetPen().SetColor(kShadow);
    c.GetBrush().SetStyle(bsSolid);
    c.GetBrush().SetColor(IsEnabledInTree() ? kWindow : kFace);
    c.Ellipse(r.Left, y, r.Left + dot, y + dot);
    if (i == FItemIndex) {
      c.GetPen().SetColor(clBlack);
      c.GetBrush().SetColor(clBlack);
      c.Ellipse(r.Left + 4, y + 4, r.Left + dot - 4, y + dot - 4);
    }
    c.GetBrush() = savedBrush;
    c.GetPen() = savedPen;
    Caption(c, TRect{r.Left + dot + 4, r.Top, r.Right, r.Bottom}, FItems[i], taLeftJustify, tlCenter,
            IsEnabledInTree());
    // The focus rectangle marks the chosen item, or the first item when nothing is chosen, and is
    // kept inside the item's width.
    if (Focused() && i == std::max(0, FItemIndex)) {
      const int w = std::min(r.Right - (r.Left + dot + 3), c.TextWidth(FItems[i]) + 2);
      const int th = c.TextHeight(FItems[i]);
      const int ty = r.Top + (r.Height() - th) / 2;
      c.DrawFocusRect(TRect{r.Left + dot + 3, ty, r.Left + dot + 3 + w, ty + th});
    }
  }
}
