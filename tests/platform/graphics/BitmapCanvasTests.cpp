/*
 * Tests a platform bitmap's pixel storage and the drawing its canvas does: pixel formats, padded
 * scan lines, palettes, colour conversion, ellipses, stretched copies and the canvas lock. Each
 * test builds its own TBitmap and writes raw bytes through GetScanLine or draws through GetCanvas.
 * It then reads pixels back as 0xAARRGGBB words through GetPixelColor32, so the byte layout (B, G,
 * R per 24-bit pixel, rows padded to four bytes) and the drawn shapes are checked against the same
 * reader. The ellipse tests share a 60 x 60 white fixture with a red brush and a blue pen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "Graphics.h"

namespace {

// Shorthand for the tests below; their expectations read the result as 0xAARRGGBB with alpha FF
// for these opaque formats.
TColor32 PixelOf(const TBitmap& b, int x, int y) {
  return b.GetPixelColor32(x, y);
}

// A default-constructed bitmap has no pixels, is 24-bit and has no palette.
TEST(Bitmap, NewBitmapIsEmptyTwentyFourBit) {
  TBitmap b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetPixelFormat(), pf24bit);
  EXPECT_EQ(b.GetBitsPerPixel(), 24);
  EXPECT_FALSE(b.GetMonochrome());
  EXPECT_TRUE(b.GetPalette().empty());
}

TEST(Bitmap, ScanLinesArePaddedToFourBytesAndCheckedAgainstTheHeight) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetWidth(5);
  b.SetHeight(3);
  // Five 24-bit pixels take 15 bytes, rounded up to the next multiple of four: 16.
  EXPECT_EQ(b.GetStride(), 16);
  EXPECT_EQ(b.GetScanLine(1) - b.GetScanLine(0), 16);
  uint8_t* row = b.GetScanLine(2);
  // Pixel 4 starts at byte 4 * 3 = 12, stored in memory as B, G, R, so the reader reports
  // 0xFF332211.
  row[12] = 0x11;  // B
  row[13] = 0x22;  // G
  row[14] = 0x33;  // R
  EXPECT_EQ(PixelOf(b, 4, 2), 0xFF332211u);
  // Only rows 0 to 2 exist; a row index one past the end or a negative one throws instead of
  // returning a pointer.
  EXPECT_THROW(b.GetScanLine(3), EInvalidGraphicOperation);
  EXPECT_THROW(b.GetScanLine(-1), EInvalidGraphicOperation);
  EXPECT_THROW(b.SetWidth(-1), EInvalidGraphicOperation);
  // 100000 x 100000 x 3 bytes is about 30 GB; the size change is expected to fail with
  // EOutOfMemory instead of allocating.
  EXPECT_THROW(b.SetSize(100000, 100000), EOutOfMemory);
}

TEST(Bitmap, ResizingKeepsTheOverlapAndNewPixelsAreWhite) {
  TBitmap b;
  b.SetSize(2, 2);
  b.GetScanLine(0)[0] = 0x00;
  b.GetScanLine(0)[1] = 0x00;
  b.GetScanLine(0)[2] = 0xFF;  // red at (0, 0)
  // Only columns 0 and 1 of row 0 overlap the old size. Column 1 was already white in the fresh 2
  // x 2 bitmap, and column 2 is new and also white.
  b.SetSize(3, 1);
  EXPECT_EQ(PixelOf(b, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelOf(b, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOf(b, 2, 0), 0xFFFFFFFFu);
}

// One row of the format table; strideFor10 is the expected row length in bytes for a 10-pixel-wide
// bitmap.
struct FormatCase {
  std::string name;
  TPixelFormat format;
  int bits;
  size_t paletteSize;
  bool monochrome;
  int strideFor10;
};

class PixelFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormatTest, FormatGivesPaletteMonochromeFlagAndStride) {
  const FormatCase& c = GetParam();
  TBitmap b;
  b.SetSize(10, 2);
  // The format changes after SetSize, so the conversion has to keep the pixels white, as checked
  // at the end.
  b.SetPixelFormat(c.format);
  EXPECT_EQ(b.GetBitsPerPixel(), c.bits);
  EXPECT_EQ(b.GetPalette().size(), c.paletteSize);
  EXPECT_EQ(b.GetMonochrome(), c.monochrome);
  EXPECT_EQ(b.GetStride(), c.strideFor10);
  EXPECT_EQ(PixelOf(b, 9, 1), 0xFFFFFFFFu);  // a new picture is white
}

// Strides for 10 pixels: 1-bit needs 10 bits, so 2 bytes padded to 4. 8-bit needs 10 bytes, padded
// to 12. 24-bit needs 30 bytes, padded to 32.
INSTANTIATE_TEST_SUITE_P(Formats, PixelFormatTest,
                         testing::Values(FormatCase{"OneBit", pf1bit, 1, 2, true, 4},
                                         FormatCase{"EightBit", pf8bit, 8, 256, false, 12},
                                         FormatCase{"TwentyFourBit", pf24bit, 24, 0, false, 32}),
                         [](const testing::TestParamInfo<FormatCase>& i) { return i.param.name; });

TEST(Bitmap, PalettesAreBlackWhiteAndTheGrayRamp) {
  TBitmap b;
  b.SetPixelFormat(pf1bit);
  // The 1-bit palette is black then white; the 8-bit one is a gray ramp with entry i equal to
  // RGB(i, i, i), checked at both ends and in the middle.
  EXPECT_EQ(b.GetPalette(), (std::vector<TColor>{clBlack, clWhite}));
  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(b.GetPalette()[0], clBlack);
  EXPECT_EQ(b.GetPalette()[128], RGB(128, 128, 128));
  EXPECT_EQ(b.GetPalette()[255], clWhite);
}

TEST(Colours, PlatformAndRasterColoursConvert) {
  EXPECT_EQ(Color32(clRed), 0xFFFF0000u);
  EXPECT_EQ(Color32(clBlue), 0xFF0000FFu);
  EXPECT_EQ(Color32(clYellow), 0xFFFFFF00u);
  // WinColor drops the alpha byte, so a half-transparent red still maps to clRed.
  EXPECT_EQ(WinColor(0x80FF0000), clRed);
  EXPECT_EQ(WinColor(0xFF123456), RGB(0x12, 0x34, 0x56));
}

// ---- Ellipse ----

class EllipseTest : public testing::Test {
 protected:
  // Every ellipse test starts on a white 60 x 60 bitmap, so any non-white pixel was drawn by the
  // brush (red) or the pen (blue).
  void SetUp() override {
    bitmap_.SetSize(60, 60);
    canvas().GetBrush().SetColor(clRed);
    canvas().GetPen().SetColor(clBlue);
  }
  TCanvas& canvas() { return bitmap_.GetCanvas(); }
  TColor32 at(int x, int y) const { return bitmap_.GetPixelColor32(x, y); }
  TBitmap bitmap_;
};

// The fixture's white, brush and pen colours as 32-bit ARGB words.
constexpr TColor32 kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

TEST_F(EllipseTest, StaysInsideItsBoxAndTouchesEverySide) {
  canvas().Ellipse(10, 10, 50, 50);
  int minX = 100, maxX = -1, minY = 100, maxY = -1;
  // Finds the bounding box of every drawn (non-white) pixel.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      if (at(x, y) != kWhite) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
        maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 10);
  EXPECT_EQ(maxX, 49);  // the right and bottom edges of the box are outside
  EXPECT_EQ(minY, 10);
  EXPECT_EQ(maxY, 49);
  EXPECT_EQ(at(10, 10), kWhite);  // corners stay outside
  EXPECT_EQ(at(49, 49), kWhite);
  EXPECT_EQ(at(30, 30), kRed);   // fill with the brush
  // The left edge on a middle row is pen outline; one pixel inward it is already brush fill.
  EXPECT_EQ(at(10, 29), kBlue);  // outline with the pen
  EXPECT_EQ(at(11, 29), kRed);
  EXPECT_EQ(at(29, 10), kBlue);
  EXPECT_EQ(at(49, 30), kBlue);
}

TEST_F(EllipseTest, IsSymmetricAndTheOutlineIsClosed) {
  // Box 5..40 by 8..30 with exclusive right and bottom edges, so the mirror of x is 5 + 39 - x and
  // the mirror of y is 8 + 29 - y.
  canvas().Ellipse(5, 8, 40, 30);  // odd width, even height
  for (int y = 8; y < 30; ++y)
    for (int x = 5; x < 40; ++x) {
      EXPECT_EQ(at(x, y), at(5 + 39 - x, y)) << x << "," << y;
      EXPECT_EQ(at(x, y), at(x, 8 + 29 - y)) << x << "," << y;
      // No fill pixel touches the outside.
      if (at(x, y) == kRed) {
        // Every fill pixel's four neighbours must be fill or outline, so the outline has no gap
        // that the fill could leak through.
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
          EXPECT_NE(at(x + dx, y + dy), kWhite);
      }
    }
}

// The same box given with its corners swapped must be normalised to an identical picture.
TEST_F(EllipseTest, ReversedCornersDrawTheSameEllipse) {
  TBitmap other;
  other.SetSize(60, 60);
  other.GetCanvas().GetBrush().SetColor(clRed);
  other.GetCanvas().GetPen().SetColor(clBlue);
  canvas().Ellipse(10, 12, 41, 47);
  other.GetCanvas().Ellipse(41, 47, 10, 12);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(at(x, y), other.GetPixelColor32(x, y));
}

// bsClear skips the fill and leaves the inside white. psClear skips the outline, and the brush
// then covers the edge pixels too.
TEST_F(EllipseTest, ClearBrushLeavesTheInsideAndClearPenUsesTheBrush) {
  canvas().GetBrush().SetStyle(bsClear);
  canvas().Ellipse(10, 10, 50, 50);
  EXPECT_EQ(at(30, 30), kWhite);
  EXPECT_EQ(at(10, 29), kBlue);
  canvas().GetBrush().SetStyle(bsSolid);
  canvas().GetPen().SetStyle(psClear);
  canvas().Ellipse(10, 10, 50, 50);
  EXPECT_EQ(at(30, 30), kRed);
  EXPECT_EQ(at(10, 29), kRed);
}

TEST_F(EllipseTest, TinyAndEmptyBoxes) {
  // A one-pixel box draws a single pen pixel and nothing beside it.
  canvas().Ellipse(3, 3, 4, 4);  // one pixel
  EXPECT_EQ(at(3, 3), kBlue);
  EXPECT_EQ(at(4, 3), kWhite);
  // Boxes with zero width or zero height draw nothing.
  canvas().Ellipse(20, 20, 20, 30);  // no width
  canvas().Ellipse(20, 20, 30, 20);  // no height
  for (int y = 15; y < 35; ++y)
    for (int x = 15; x < 35; ++x) EXPECT_EQ(at(x, y), kWhite);
}

// An ellipse hanging off the top-left corner (box -15..25 by -17..23) must match, pixel for pixel,
// the same ellipse drawn fully inside a larger bitmap 100 pixels further on. Clipping therefore
// must not change its shape.
TEST_F(EllipseTest, ClippingKeepsThePixelsOfTheWholeEllipse) {
  TBitmap large;
  large.SetSize(200, 200);
  large.GetCanvas().GetBrush().SetColor(clRed);
  large.GetCanvas().GetPen().SetColor(clBlue);
  // The marker case: a 40 x 40 ellipse around a point near the corner.
  canvas().Ellipse(5 - 20, 3 - 20, 5 + 20, 3 + 20);
  large.GetCanvas().Ellipse(100 + 5 - 20, 100 + 3 - 20, 100 + 5 + 20, 100 + 3 + 20);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_EQ(at(x, y), large.GetPixelColor32(x + 100, y + 100)) << x << "," << y;
  // A box spanning the whole int range must not overflow; (30, 30) lies deep inside it and gets
  // the brush colour.
  canvas().Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // huge box: safe
  EXPECT_EQ(at(30, 30), kRed);
}

// On a 1-bit bitmap, the dark gray brush maps to the nearest palette entry, black, and the light
// gray pen to white.
TEST(EllipsePalette, PalettedBitmapsTakeTheNearestEntry) {
  TBitmap b;
  b.SetSize(20, 20);
  b.SetPixelFormat(pf1bit);
  b.GetCanvas().GetBrush().SetColor(RGB(30, 30, 30));
  b.GetCanvas().GetPen().SetColor(RGB(240, 240, 240));
  b.GetCanvas().Ellipse(0, 0, 20, 20);
  EXPECT_EQ(b.GetPixelColor32(10, 10), 0xFF000000u);
  EXPECT_EQ(b.GetPixelColor32(0, 10), 0xFFFFFFFFu);
  // In a 1-bit row, pixel 10 is in byte 1 (pixels 8 to 15), most significant bit first, so its bit
  // is 0x20; a clear bit is palette entry 0, black.
  EXPECT_EQ(b.GetScanLine(10)[1] & 0x20, 0);  // pixel 10 of row 10: black, bit clear
}

// ---- Stretch draw ----

TBitmap& Picture(TBitmap& b, int w, int h) {
  // Gives each pixel a distinct colour (B from x, G from y, R fixed) so copies and mirrors can be
  // traced to their source pixel; the offset 3 * x assumes the default 24-bit format.
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.GetScanLine(y) + 3 * x;
      p[0] = uint8_t(x * 16);
      p[1] = uint8_t(y * 16);
      p[2] = 0x80;
    }
  return b;
}

TEST(StretchDraw, SameSizeCopiesAndDoubleSizeRepeatsPixels) {
  TBitmap src, dst;
  Picture(src, 4, 3);
  dst.SetSize(20, 20);
  // A 4 x 3 target for a 4 x 3 source is a plain copy; the pixel just right of it stays white.
  dst.GetCanvas().StretchDraw(Rect(1, 2, 5, 5), src);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.GetPixelColor32(x + 1, y + 2), src.GetPixelColor32(x, y));
  EXPECT_EQ(dst.GetPixelColor32(5, 2), 0xFFFFFFFFu);
  // The 8 x 6 target is twice the source, so each source pixel fills a 2 x 2 block and target (x,
  // y) reads source (x / 2, y / 2).
  dst.GetCanvas().StretchDraw(Rect(10, 10, 18, 16), src);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst.GetPixelColor32(x + 10, y + 10), src.GetPixelColor32(x / 2, y / 2));
}

TEST(StretchDraw, ReversedRectangleMirrors) {
  TBitmap src, dst;
  Picture(src, 4, 3);
  dst.SetSize(4, 3);
  // Left greater than right flips the copy horizontally: target column x takes source column 3 -
  // x.
  dst.GetCanvas().StretchDraw(Rect(4, 0, 0, 3), src);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.GetPixelColor32(x, y), src.GetPixelColor32(3 - x, y));
}

TEST(StretchDraw, ShrinkKeepsThinBlackLinesOnlyWithBlackOnWhite) {
  // A white picture with one black column, shrunk to a quarter of its width.
  TBitmap src;
  src.SetSize(16, 2);
  // 48 bytes is one full 16-pixel 24-bit row; the next line blackens only pixel 5 (bytes 15 to
  // 17).
  for (int y = 0; y < 2; ++y) std::fill(src.GetScanLine(y), src.GetScanLine(y) + 48, 0xFF);
  for (int y = 0; y < 2; ++y) std::fill(src.GetScanLine(y) + 3 * 5, src.GetScanLine(y) + 3 * 6, 0x00);
  TBitmap a, c;
  a.SetSize(4, 2);
  c.SetSize(4, 2);
  // Shrinking 16 columns to 4 maps four source columns to each target column. The default mode
  // ANDs them, so target column 1 (source 4 to 7) keeps the black.
  EXPECT_EQ(a.GetCanvas().GetStretchBltMode(), BLACKONWHITE);
  a.GetCanvas().StretchDraw(Rect(0, 0, 4, 2), src);
  // SetStretchBltMode returns the previous mode. COLORONCOLOR takes one source column per target
  // column, and none of them is column 5, so the line vanishes.
  EXPECT_EQ(c.GetCanvas().SetStretchBltMode(COLORONCOLOR), BLACKONWHITE);
  c.GetCanvas().StretchDraw(Rect(0, 0, 4, 2), src);
  EXPECT_EQ(a.GetPixelColor32(1, 0), 0xFF000000u);                              // source columns 4 .. 7 ANDed
  for (int x = 0; x < 4; ++x) EXPECT_EQ(c.GetPixelColor32(x, 0), 0xFFFFFFFFu);  // columns 2, 6, 10, 14 taken
}

TEST(StretchDraw, ClippedAndEmptyTargetsAreSafe) {
  TBitmap src, dst, empty;
  Picture(src, 4, 4);
  dst.SetSize(5, 5);
  // An 8 x 8 target for a 4 x 4 source at offset -2 is a 2x enlargement; target (0, 0) is 2 pixels
  // into it and so reads source (1, 1).
  dst.GetCanvas().StretchDraw(Rect(-2, -2, 6, 6), src);  // 2x, shifted
  EXPECT_EQ(dst.GetPixelColor32(0, 0), src.GetPixelColor32(1, 1));
  // The whole-int-range target, the zero-width target and the empty source only have to return
  // without failing.
  dst.GetCanvas().StretchDraw(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), src);
  dst.GetCanvas().StretchDraw(Rect(1, 1, 1, 4), src);
  dst.GetCanvas().StretchDraw(Rect(0, 0, 5, 5), empty);
}

// The thread holding the lock may take it again without waiting; another thread gets it only after the last
// unlock. (A thread that has not started within the pause cannot show a fault, but never fails the test.)
TEST(CanvasLock, LockIsRecursiveAndHeldUntilTheLastUnlock) {
  TBitmap b;
  TCanvas& canvas = b.GetCanvas();
  // Taken twice by this thread; after one Unlock it is still held once.
  canvas.Lock();
  canvas.Lock();
  canvas.Unlock();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    canvas.Lock();
    entered = true;
    canvas.Unlock();
  });
  // Gives the other thread time to block in Lock; the final Unlock below releases it, and join
  // waits for it to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered) << "another thread took the lock while it was still held once";
  canvas.Unlock();
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
