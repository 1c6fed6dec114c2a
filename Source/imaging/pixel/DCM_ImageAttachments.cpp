/*
 * Implements the screen-to-image mapper and keeps the annotation-list hooks in one function-local
 * static. SetViewport only copies the view's state; ScreenToImageX/Y undo offset and scale, then
 * the flips on the shown picture, then the quarter turn back to the loaded Columns x Rows.
 * ImageToScreenX/Y only scale and offset.
 */
#include "DCM_ImageAttachments.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "Hooks.h"
#include "SysUtils.h"

namespace {

// Trunc into the int range: a zoom of 0, a huge scale or a far pan must not overflow a screen position.
int TruncToInt(double Value) {
  const int64_t t = Trunc(Value);
  return static_cast<int>(std::clamp<int64_t>(t, INT_MIN, INT_MAX));
}

}  // namespace

// ---- TCoodZoom ----

void TCoodZoom::SetViewport(int AColumns, int ARows, double AScale, double AInvScale, double APixelSize,
                            const TRect& AViewRect, const TRect& ASourceRect, bool AFlipVertical,
                            bool AFlipHorizontal, int ARotation) {
  Columns = AColumns;
  Rows = ARows;
  Scale = AScale;
  InvScale = AInvScale;
  PixelSize = APixelSize;
  ViewRect = AViewRect;
  SourceRect = ASourceRect;
  FlipV = AFlipVertical;
  FlipH = AFlipHorizontal;
  Rotation = ARotation;
}

namespace {

struct TImagePoint {
  float X = 0;
  float Y = 0;
};

// Example: Rotation 1, Columns 4, Rows 2, no flips, shown point (1, 3): the result is (Columns -
// 3, 1) = (1, 1).
TImagePoint ScreenToImage(const TCoodZoom& M, int X, int Y) {
  // Truncating before the flips gives a whole shown pixel, so flips and turns work on integral
  // positions.
  const double xi = double(Trunc((double(X) - M.ViewRect.Left) * M.InvScale + M.SourceRect.Left));
  const double yi = double(Trunc((double(Y) - M.ViewRect.Top) * M.InvScale + M.SourceRect.Top));
  // The flips act on the picture as shown, which after a quarter turn is Rows wide and Columns high.
  const bool turned = M.Rotation == 1 || M.Rotation == 3;
  const double shownWidth = turned ? M.Rows : M.Columns;
  const double shownHeight = turned ? M.Columns : M.Rows;
  // A flip measures from the far edge: xi 1 on a shown width of 4 becomes 3.
  const double xm = M.FlipH ? shownWidth - xi : xi;
  const double ym = M.FlipV ? shownHeight - yi : yi;
  switch (M.Rotation) {
    case 1:
      return {float(M.Columns - ym), float(xm)};
    case 2:
      return {float(M.Columns - xm), float(M.Rows - ym)};
    case 3:
      return {float(ym), float(M.Rows - xm)};
    default:
      return {float(xm), float(ym)};
  }
}

}  // namespace

float TCoodZoom::ScreenToImageX(int X, int Y) const {
  return ScreenToImage(*this, X, Y).X;
}

float TCoodZoom::ScreenToImageY(int X, int Y) const {
  return ScreenToImage(*this, X, Y).Y;
}

// Flips and the quarter turn are not applied here; the caller passes an already transformed
// coordinate.
int TCoodZoom::ImageToScreenX(float X) const {
  return TruncToInt(double(X) * Scale + ViewRect.Left);
}

int TCoodZoom::ImageToScreenY(float Y) const {
  return TruncToInt(double(Y) * Scale + ViewRect.Top);
}

namespace {

// Built on first use, so hooks installed during another unit's static initialisation still find it
// constructed.
TDrawObjectListHooks& Hooks() {
  static TDrawObjectListHooks h;
  return h;
}

}  // namespace

TDrawObjectListHooks SetDrawObjectListHooks(TDrawObjectListHooks AHooks) {
  return ExchangeHook(Hooks(), std::move(AHooks));
}

TDrawObjectListHooks GetDrawObjectListHooks() {
  return CurrentHook(Hooks());
}
