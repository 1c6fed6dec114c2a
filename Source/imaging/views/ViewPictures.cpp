// The pictures of the image views that a program would keep as resources: the cursors of the cursor table
// and the printed and locked marks. All are drawn here with the raster layer, on a transparent ground.

#include <memory>

#include "Dcm_View.h"
#include "Forms.h"

namespace {

constexpr TColor32 kInk = 0xFF000000;
constexpr TColor32 kPaper = 0xFFFFFFFF;
constexpr TColor32 kClear = 0x00000000;

std::unique_ptr<TVemBitmap32> NewPicture() {
  auto b = std::make_unique<TVemBitmap32>();
  b->SetSize(32, 32);
  b->FillRectS(0, 0, 32, 32, kClear);
  b->SetDrawMode(dmBlend);
  return b;
}

// A line in black with a white line beside it, so that it shows on dark and on light pictures.
void OutlinedLine(TVemBitmap32& B, int X1, int Y1, int X2, int Y2) {
  B.LineS(X1 + 1, Y1 + 1, X2 + 1, Y2 + 1, kPaper, true);
  B.LineS(X1, Y1, X2, Y2, kInk, true);
}

// An arrow head at (X, Y) pointing in the direction (DX, DY), each -1, 0 or 1.
void ArrowHead(TVemBitmap32& B, int X, int Y, int DX, int DY) {
  for (int i = 1; i <= 4; ++i) {
    if (DX != 0) {
      OutlinedLine(B, X - DX * i, Y - i, X - DX * i, Y + i);
    } else {
      OutlinedLine(B, X - i, Y - DY * i, X + i, Y - DY * i);
    }
  }
}

void Magnifier(TVemBitmap32& B, bool Plus) {
  // Lens: a square ring with cut corners, then the handle.
  B.FrameRectS(3, 3, 20, 20, kInk);
  B.FrameRectS(4, 4, 19, 19, kPaper);
  B.FillRectS(5, 5, 18, 18, 0xFFE0E0E0);
  OutlinedLine(B, 19, 19, 28, 28);
  OutlinedLine(B, 20, 19, 29, 28);
  OutlinedLine(B, 7, 11, 15, 11);
  if (Plus) OutlinedLine(B, 11, 7, 11, 15);
}

void Cross(TVemBitmap32& B, int Arms) {
  // Arms: bit 0 left, bit 1 right, bit 2 up, bit 3 down.
  const int c = 15;
  if (Arms & 3) OutlinedLine(B, (Arms & 1) ? 3 : c, c, (Arms & 2) ? 27 : c, c);
  if (Arms & 12) OutlinedLine(B, c, (Arms & 4) ? 3 : c, c, (Arms & 8) ? 27 : c);
  if (Arms & 1) ArrowHead(B, 3, c, -1, 0);
  if (Arms & 2) ArrowHead(B, 27, c, 1, 0);
  if (Arms & 4) ArrowHead(B, c, 3, 0, -1);
  if (Arms & 8) ArrowHead(B, c, 27, 0, 1);
}

std::unique_ptr<TVemBitmap32> CursorPicture(TCursor Number, TPoint& HotSpot) {
  auto b = NewPicture();
  HotSpot = TPoint{15, 15};
  switch (Number) {
    case crDcmZoomMeno:
    case crDcmZoomPiu:
      Magnifier(*b, Number == crDcmZoomPiu);
      HotSpot = TPoint{11, 11};
      break;
    case crDcmWindow:
      // A disc of half black, half white: contrast and brightness.
      for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x) {
          const int dx = x - 15, dy = y - 15;
          if (dx * dx + dy * dy <= 121)
            b->SetPixelS(x, y, x < 16 ? kInk : kPaper);
          else if (dx * dx + dy * dy <= 144)
            b->SetPixelS(x, y, kInk);
        }
      break;
    case crDcmRoi:
      b->FrameRectS(6, 6, 26, 26, kInk);
      b->FrameRectS(7, 7, 25, 25, kPaper);
      OutlinedLine(*b, 15, 0, 15, 10);
      OutlinedLine(*b, 0, 15, 10, 15);
      break;
    case crDcmHand:
      // Palm and four fingers.
      b->FillRectS(8, 14, 24, 28, kPaper);
      b->FrameRectS(8, 14, 24, 28, kInk);
      for (int f = 0; f < 4; ++f) {
        b->FillRectS(8 + 4 * f, 4 + (f % 3), 12 + 4 * f, 15, kPaper);
        b->FrameRectS(8 + 4 * f, 4 + (f % 3), 12 + 4 * f, 15, kInk);
      }
      break;
    case crDcmHWrite:
      // A pencil from the bottom-left up to the right.
      for (int i = 0; i < 3; ++i) OutlinedLine(*b, 2 + i, 29, 26 + i, 5);
      OutlinedLine(*b, 1, 30, 4, 27);
      HotSpot = TPoint{1, 30};
      break;
    case crDcmMove2:
      Cross(*b, 1 | 2 | 4 | 8);
      OutlinedLine(*b, 6, 6, 24, 24);
      break;
    case crDcmMoveY:
      Cross(*b, 4 | 8);
      break;
    case crDcmMove1:
      OutlinedLine(*b, 5, 25, 25, 5);
      ArrowHead(*b, 25, 5, 1, 0);
      ArrowHead(*b, 5, 25, -1, 0);
      break;
    case crDcmMoveX:
      Cross(*b, 1 | 2);
      break;
    case crDcmMove:
      Cross(*b, 1 | 2 | 4 | 8);
      break;
    case crDcmResize:
      OutlinedLine(*b, 5, 5, 25, 25);
      ArrowHead(*b, 5, 5, -1, 0);
      ArrowHead(*b, 25, 25, 1, 0);
      break;
    default:
      break;
  }
  return b;
}

}  // namespace

void LoadViewCursors() {
  for (TCursor n = crDcmZoomMeno; n <= crDcmResize; ++n) {
    if (n == crDcmPenna) continue;  // no picture: the number keeps the default cursor
    TPoint hot;
    std::shared_ptr<const TVemBitmap32> picture = CursorPicture(n, hot);
    Screen.SetCursorImage(n, TCursorImage{std::move(picture), hot});
  }
}

std::unique_ptr<TVemBitmap32> MakePrintedMarkBitmap() {
  // A printer: paper coming out of the top, the body, a tray line.
  auto b = NewPicture();
  b->FillRectS(9, 2, 23, 14, kPaper);
  b->FrameRectS(9, 2, 23, 14, kInk);
  for (int y = 5; y < 12; y += 3) b->LineS(11, y, 21, y, 0xFF808080);
  b->FillRectS(2, 12, 30, 26, 0xFF4060A0);
  b->FrameRectS(2, 12, 30, 26, kInk);
  b->FillRectS(7, 22, 25, 30, kPaper);
  b->FrameRectS(7, 22, 25, 30, kInk);
  b->FillRectS(24, 15, 27, 18, 0xFF40FF40);
  return b;
}

std::unique_ptr<TVemBitmap32> MakeLockedMarkBitmap() {
  // A padlock: shackle and body with a keyhole.
  auto b = NewPicture();
  for (int i = 0; i < 3; ++i) {
    b->FrameRectS(9 + i, 3 + i, 23 - i, 18, i == 1 ? 0xFFC0C0C0 : kInk);
  }
  b->FillRectS(5, 14, 27, 30, 0xFFE0B020);
  b->FrameRectS(5, 14, 27, 30, kInk);
  b->FillRectS(15, 19, 17, 26, kInk);
  return b;
}
