/*
 * Tests drawing on the canvas of TVemBitmap32 and TBitmap: pen modes, lines, polylines,
 * rectangles, ellipses, focus rectangles, origin and clip rectangle, text, change notifications
 * and copying bitmaps. Most tests draw on a new 32-bit bitmap, whose words start as 0, and read
 * raw ARGB words through GetPixelS. The not-mode tests instead fill it with pseudo-random words.
 * They check that each changed word is its old value with the RGB bits flipped and the alpha kept,
 * and that drawing the same figure again restores every word.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "DCM32.h"
#include "Graphics.h"

namespace {

// A bitmap of varied colours and alphas, so that an inversion that touches a pixel twice, or loses its
// alpha, shows.
void FillNoise(TVemBitmap32& b, int w, int h) {
  b.SetSize(w, h);
  // A fixed-seed linear congruential generator, so every run sees the same words, with all 32 bits
  // varying, alpha included.
  uint32_t s = 12345;
  for (int i = 0; i < w * h; ++i) {
    s = s * 1103515245u + 12345u;
    b.GetBits()[i] = s;
  }
}

std::vector<TColor32> Pixels(const TVemBitmap32& b) {
  return std::vector<TColor32>(b.GetBits(), b.GetBits() + b.GetWidth() * b.GetHeight());
}

struct NotCase {
  std::string name;
  int width;
  std::function<void(TCanvas&)> draw;
};

class NotModeTwice : public ::testing::TestWithParam<NotCase> {};

TEST_P(NotModeTwice, RestoresEveryByteAndInvertsEachCoveredPixelOnce) {
  TVemBitmap32 b;
  FillNoise(b, 40, 30);
  const auto before = Pixels(b);
  TCanvas& c = b.GetCanvas();
  c.GetPen().SetMode(pmNot);
  c.GetPen().SetWidth(GetParam().width);
  GetParam().draw(c);
  // Each changed pixel is the inversion of its old colour with the alpha kept (never inverted twice).
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (b.GetBits()[i] == before[i]) continue;
    ++changed;
    // Not mode flips the 24 colour bits and keeps the alpha byte.
    EXPECT_EQ(b.GetBits()[i], before[i] ^ 0x00FFFFFFu) << "pixel " << i;
  }
  EXPECT_GT(changed, 0);
  // The second identical draw must restore every word exactly, which holds only if both draws
  // invert the same set of pixels.
  GetParam().draw(c);
  EXPECT_EQ(Pixels(b), before);
}

// A closed rectangle: the last point repeats the first, so the start pixel is reached by both the
// first and the last segment.
const TPoint kRect[] = {{5, 5}, {30, 5}, {30, 20}, {5, 20}, {5, 5}};

INSTANTIATE_TEST_SUITE_P(
    Figures, NotModeTwice,
    ::testing::Values(NotCase{"LineTo", 1,
                              [](TCanvas& c) {
                                c.MoveTo(2, 3);
                                c.LineTo(37, 25);
                              }},
                      NotCase{"WideLineTo", 3,
                              [](TCanvas& c) {
                                c.MoveTo(2, 3);
                                c.LineTo(37, 25);
                              }},
                      NotCase{"ClosedPolyline", 1, [](TCanvas& c) { c.Polyline(kRect, 5); }},
                      NotCase{"WideClosedPolyline", 4, [](TCanvas& c) { c.Polyline(kRect, 5); }},
                      NotCase{"CrossLinesBeyondTheEdges", 1,
                              [](TCanvas& c) {
                                // Both lines run far past the 40 x 30 bitmap and must be clipped
                                // to it.
                                c.MoveTo(-100, 12);
                                c.LineTo(500, 12);
                                c.MoveTo(17, -100);
                                c.LineTo(17, 500);
                              }},
                      NotCase{"Rectangle", 2, [](TCanvas& c) { c.Rectangle(3, 4, 33, 22); }},
                      NotCase{"Ellipse", 1, [](TCanvas& c) { c.Ellipse(3, 4, 33, 22); }},
                      NotCase{"EllipseWithClearBrush", 1,
                              [](TCanvas& c) {
                                c.GetBrush().SetStyle(bsClear);
                                c.Ellipse(3, 4, 33, 22);
                              }},
                      NotCase{"FocusRect", 1, [](TCanvas& c) { c.DrawFocusRect(Rect(1, 1, 39, 29)); }}),
    [](const auto& info) { return info.param.name; });

TEST(Canvas, ClosedPolylineInNotModeInvertsItsStartPixelOnce) {
  TVemBitmap32 b;
  b.SetSize(10, 10);
  b.FillRectS(0, 0, 10, 10, 0xFF000000);
  TCanvas& c = b.GetCanvas();
  c.GetPen().SetMode(pmNot);
  // The square starts and ends at (2, 2), yet that pixel must end up white like the rest of the
  // border, so it is inverted once and not twice.
  const TPoint square[] = {{2, 2}, {7, 2}, {7, 7}, {2, 7}, {2, 2}};
  c.Polyline(square, 5);
  for (int i = 2; i <= 7; ++i) {
    EXPECT_EQ(b.GetPixelS(i, 2), 0xFFFFFFFFu) << i;
    EXPECT_EQ(b.GetPixelS(i, 7), 0xFFFFFFFFu) << i;
    EXPECT_EQ(b.GetPixelS(2, i), 0xFFFFFFFFu) << i;
    EXPECT_EQ(b.GetPixelS(7, i), 0xFFFFFFFFu) << i;
  }
  EXPECT_EQ(b.GetPixelS(4, 4), 0xFF000000u);
}

TEST(Canvas, LineToLeavesOutTheEndPixelAndMovesThePen) {
  TVemBitmap32 b;
  b.SetSize(10, 3);
  TCanvas& c = b.GetCanvas();
  c.GetPen().SetColor(clRed);
  c.MoveTo(1, 1);
  c.LineTo(5, 1);
  EXPECT_EQ(c.GetPenPos(), Point(5, 1));
  // LineTo leaves out its end pixel: only columns 1 to 4 turn red, and the pen position moves to
  // the end point.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixelS(x, 1), x >= 1 && x < 5 ? 0xFFFF0000u : 0u) << x;
  c.GetPen().SetStyle(psClear);
  // With a clear pen nothing is drawn, but the pen position still moves.
  c.LineTo(9, 1);
  EXPECT_EQ(c.GetPenPos(), Point(9, 1));
  EXPECT_EQ(b.GetPixelS(6, 1), 0u);
}

TEST(Canvas, RectangleOutlinesWithThePenInwardsAndFillsWithTheBrush) {
  TVemBitmap32 b;
  b.SetSize(12, 12);
  TCanvas& c = b.GetCanvas();
  c.GetPen().SetColor(clBlue);
  c.GetPen().SetWidth(2);
  c.GetBrush().SetColor(clLime);
  // The corners are normalised to 1..8 by 1..9 with exclusive right and bottom edges. The 2-pixel
  // pen lies inside: columns 1, 2, 6, 7 and rows 1, 2, 7, 8.
  c.Rectangle(8, 9, 1, 1);  // corners in either order
  EXPECT_EQ(b.GetPixelS(1, 1), 0xFF0000FFu);
  EXPECT_EQ(b.GetPixelS(2, 2), 0xFF0000FFu);
  EXPECT_EQ(b.GetPixelS(3, 3), 0xFF00FF00u);
  EXPECT_EQ(b.GetPixelS(6, 7), 0xFF0000FFu);
  EXPECT_EQ(b.GetPixelS(7, 8), 0xFF0000FFu);
  EXPECT_EQ(b.GetPixelS(8, 8), 0u);  // right and bottom outside
  EXPECT_EQ(b.GetPixelS(0, 0), 0u);

  c.GetBrush().SetStyle(bsClear);
  b.FillRectS(0, 0, 12, 12, 0);
  c.GetPen().SetWidth(1);
  c.Rectangle(1, 1, 8, 8);
  EXPECT_EQ(b.GetPixelS(4, 4), 0u);
  EXPECT_EQ(b.GetPixelS(1, 4), 0xFF0000FFu);
}

TEST(Canvas, FillAndFrameRectUseTheBrushAndIgnoreThePenMode) {
  TVemBitmap32 b;
  b.SetSize(8, 8);
  TCanvas& c = b.GetCanvas();
  c.GetPen().SetMode(pmNot);
  c.GetBrush().SetColor(clRed);
  c.FillRect(Rect(0, 0, 4, 4));
  // Drawing the same FillRect twice leaves it red, which shows the pen's not mode is not applied
  // to it.
  c.FillRect(Rect(0, 0, 4, 4));  // would restore in not mode
  EXPECT_EQ(b.GetPixelS(3, 3), 0xFFFF0000u);
  c.GetBrush().SetColor(clWhite);
  // FrameRect draws a 1-pixel border in the brush colour over columns and rows 2 to 6, leaving the
  // inside as it was.
  c.FrameRect(Rect(2, 2, 7, 7));
  EXPECT_EQ(b.GetPixelS(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(b.GetPixelS(6, 6), 0xFFFFFFFFu);
  EXPECT_EQ(b.GetPixelS(4, 4), 0u);
  EXPECT_EQ(b.GetPixelS(3, 3), 0xFFFF0000u);
}

TEST(Canvas, FocusRectInvertsEveryOtherBorderPixelFromTheTopLeft) {
  TVemBitmap32 b;
  b.SetSize(6, 5);
  TCanvas& c = b.GetCanvas();
  c.DrawFocusRect(Rect(0, 0, 6, 5));
  // A border pixel is inverted when x + y is even. Inverting 0 gives 0x00FFFFFF, because the alpha
  // stays 0.
  const char* expected[] = {"X.X.X.", ".....X", "X.....", ".....X", "X.X.X."};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(b.GetPixelS(x, y), expected[y][x] == 'X' ? 0x00FFFFFFu : 0u) << x << "," << y;
}

TEST(Canvas, OriginMovesAndClipRectLimitsEveryOperation) {
  TVemBitmap32 b;
  b.SetSize(20, 20);
  TCanvas& c = b.GetCanvas();
  c.SetOrigin(Point(5, 6));
  // The expectations treat the clip rectangle in bitmap pixels: the 5 x 4 area at (5, 6), which is
  // also where the origin puts canvas (0, 0).
  c.SetClipRect(Rect(5, 6, 10, 10));
  c.GetBrush().SetColor(clWhite);
  c.FillRect(Rect(-100, -100, 100, 100));
  c.GetPen().SetColor(clRed);
  c.MoveTo(-50, 0);
  c.LineTo(50, 0);
  c.SetPixel(100, 100, clRed);
  int inside = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 5 && x < 10 && y >= 6 && y < 10;
      if (!in) {
        EXPECT_EQ(b.GetPixelS(x, y), 0u) << x << "," << y;
      }
      inside += in && b.GetPixelS(x, y) != 0;
    }
  // Every one of the 5 x 4 = 20 clipped pixels was painted.
  EXPECT_EQ(inside, 20);
  EXPECT_EQ(b.GetPixelS(5, 6), 0xFFFF0000u);  // canvas (0, 0)
  EXPECT_EQ(c.GetPixel(0, 0), clRed);
  // A pixel outside the clip rectangle reads as clBlack.
  EXPECT_EQ(c.GetPixel(-1, 0), clBlack);  // outside the clip
  c.ResetClipRect();
  EXPECT_EQ(c.GetClipRect(), Rect(0, 0, 20, 20));
}

// With coordinates at the ends of the int range, each call must clip without stepping through or
// overflowing them. The diagonal still crosses (8, 8), and the origin at INT_MAX must not wrap
// around.
TEST(Canvas, FarAwayCoordinatesAreClippedWithoutWalkingThem) {
  TVemBitmap32 b;
  b.SetSize(16, 16);
  TCanvas& c = b.GetCanvas();
  c.GetPen().SetColor(clWhite);
  c.GetPen().SetWidth(3);
  c.MoveTo(INT_MIN, INT_MIN);
  c.LineTo(INT_MAX, INT_MAX);
  c.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  c.DrawFocusRect(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  c.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  c.SetOrigin(Point(INT_MAX, INT_MAX));
  c.FillRect(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  c.TextOut(INT_MAX, INT_MAX, "far");
  EXPECT_EQ(b.GetPixelS(8, 8), 0xFFFFFFFFu);  // from the diagonal
}

TEST(Canvas, TextOutFillsItsCellWithASolidBrushAndMovesThePen) {
  TVemBitmap32 b;
  b.SetSize(80, 30);
  TCanvas& c = b.GetCanvas();
  c.GetFont().SetColor(clBlack);
  c.GetBrush().SetColor(clWhite);
  const TSize ext = c.TextExtent("Hi");
  // The canvas and the bitmap give the same text extent.
  EXPECT_EQ(ext, b.TextExtent("Hi"));
  c.TextOut(2, 3, "Hi");
  EXPECT_EQ(c.GetPenPos(), Point(2 + ext.cx, 3));
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool cell = x >= 2 && x < 2 + ext.cx && y >= 3 && y < 3 + ext.cy;
      const TColor32 p = b.GetPixelS(x, y);
      if (!cell) {
        EXPECT_EQ(p, 0u) << x << "," << y;
      } else {
        // With a solid brush the whole text cell is filled opaque, and nothing outside it changes.
        EXPECT_EQ(p >> 24, 0xFFu);
      }
      // Counts cell pixels whose blue byte is under 0x80, as a sign that dark glyph pixels were
      // drawn.
      dark += cell && (p & 0xFF) < 0x80;
    }
  EXPECT_GT(dark, 5);
  // With a clear brush only the glyphs are drawn; TextRect keeps them inside its rectangle.
  b.FillRectS(0, 0, 80, 30, 0);
  c.GetBrush().SetStyle(bsClear);
  // TextRect clips the text to its rectangle, here columns 0 to 4.
  c.TextRect(Rect(0, 0, 5, 30), 2, 3, "Hi");
  for (int y = 0; y < 30; ++y)
    for (int x = 5; x < 80; ++x) EXPECT_EQ(b.GetPixelS(x, y), 0u);
}

TEST(Canvas, BitmapCanvasReportsOneChangePerOperation) {
  TVemBitmap32 b;
  b.SetSize(10, 10);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  TCanvas& c = b.GetCanvas();
  c.Rectangle(0, 0, 10, 10);
  c.Ellipse(0, 0, 10, 10);
  c.GetPen().SetMode(pmNot);
  c.Polyline(std::vector<TPoint>{{0, 0}, {9, 9}, {0, 9}});
  c.FillRect(Rect(20, 20, 30, 30));  // nothing visible
  // Rectangle, Ellipse and Polyline each report one change; the FillRect lies outside the 10 x 10
  // bitmap and reports none.
  EXPECT_EQ(changes, 3);
}

TEST(Canvas, PlatformBitmapCanvasInvertsThroughItsPalette) {
  TBitmap b;
  b.SetSize(4, 4);  // white
  TCanvas& c = b.GetCanvas();
  c.GetPen().SetMode(pmNot);
  c.MoveTo(0, 1);
  c.LineTo(4, 1);
  // The white 24-bit bitmap turns black under the not-mode line; a second identical line turns it
  // white again.
  EXPECT_EQ(b.GetPixelColor32(2, 1), 0xFF000000u);
  EXPECT_EQ(b.GetPixelColor32(2, 2), 0xFFFFFFFFu);
  c.MoveTo(0, 1);
  c.LineTo(4, 1);
  EXPECT_EQ(b.GetPixelColor32(2, 1), 0xFFFFFFFFu);
}

TEST(Canvas, DrawToCopiesABitmapOpaqueAndClipped) {
  TVemBitmap32 src;
  src.SetSize(3, 2);
  for (int i = 0; i < 6; ++i) src.GetBits()[i] = 0x10203000u + TColor32(i);
  TVemBitmap32 dst;
  dst.SetSize(4, 4);
  src.DrawTo(dst.GetCanvas(), 2, 1);
  // DrawTo replaces the source alpha 0x10 with FF. Target (3, 2) is source (1, 1), word 4.
  EXPECT_EQ(dst.GetPixelS(2, 1), 0xFF203000u);
  EXPECT_EQ(dst.GetPixelS(3, 2), 0xFF203004u);
  EXPECT_EQ(dst.GetPixelS(1, 1), 0u);
  // Only source pixels (1, 1) and (2, 1), words 4 and 5, are copied, to target (0, 0) and (1, 0).
  src.DrawTo(dst.GetCanvas(), 0, 0, Rect(1, 1, 3, 2));
  EXPECT_EQ(dst.GetPixelS(0, 0), 0xFF203004u);
  EXPECT_EQ(dst.GetPixelS(1, 0), 0xFF203005u);
}

}  // namespace

namespace {

TEST(Canvas, StretchDrawFollowsTheOriginAndTheClipRect) {
  TBitmap picture;
  picture.SetSize(2, 2);
  // Byte 2 of row 0 is the red of pixel (0, 0); clearing it leaves B and G at FF, which is cyan.
  picture.GetScanLine(0)[2] = 0x00;  // (0, 0) becomes cyan: B and G stay FF, R 0
  TVemBitmap32 b;
  b.SetSize(12, 12);
  TCanvas& c = b.GetCanvas();
  c.SetOrigin(Point(4, 4));
  c.SetClipRect(Rect(4, 4, 9, 12));
  // Each source pixel becomes a 4 x 4 block. With the origin at (4, 4), source (0, 0) covers
  // bitmap 4 to 7 and source (1, 1) starts at (8, 8). The clip rectangle stops at column 9, so
  // columns 9 and up and columns 3 and below stay 0.
  c.StretchDraw(Rect(0, 0, 8, 8), picture);
  EXPECT_EQ(b.GetPixelS(4, 4), 0xFF00FFFFu);
  EXPECT_EQ(b.GetPixelS(7, 7), 0xFF00FFFFu);
  EXPECT_EQ(b.GetPixelS(8, 8), 0xFFFFFFFFu);
  EXPECT_EQ(b.GetPixelS(9, 8), 0u);  // right of the clip rectangle
  EXPECT_EQ(b.GetPixelS(3, 4), 0u);
}

}  // namespace
