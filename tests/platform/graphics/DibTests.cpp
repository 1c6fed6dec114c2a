/*
 * Tests the conversion of a platform bitmap into a device-independent bitmap (DIB) and the
 * stretched drawing of such a DIB back onto a canvas. GetDIBSizes reports two byte sizes: one for
 * the header plus colour table, one for the pixel block. The caller allocates both blocks, GetDIB
 * fills them and StretchDIBits reads them; DrawThroughDib chains the three calls in that order.
 * Parameterised suites cover the sizes for each pixel format, and a set of malformed headers,
 * buffers and arguments that must be refused without drawing anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dib.h"

namespace {

// Reads a little-endian 32-bit header field at byte offset at; at + 3 must lie inside b.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t LE16(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

// Fills a 24-bit gradient, three bytes per pixel from x * 3 of each scan line, so every pixel of
// the small bitmaps used here differs and swapped rows or columns show; sums above 255 wrap, e.g.
// 200 + 30 + 30 stores 4.
void Paint(TBitmap& b, int w, int h) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.GetScanLine(y) + 3 * x;
      p[0] = uint8_t(10 + x);
      p[1] = uint8_t(100 + y);
      p[2] = uint8_t(200 + x + y);
    }
}

struct SizeCase {
  std::string name;
  TPixelFormat format;
  int width, height;
  // info is the 40-byte header plus 4 bytes per colour-table entry; image is the pixel block.
  int info, image;
};

class DibSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(DibSizeTest, HeaderWithColourTableAndPaddedRows) {
  const SizeCase& c = GetParam();
  TBitmap b;
  b.SetPixelFormat(c.format);
  b.SetSize(c.width, c.height);
  // Starting at -1 means a size GetDIBSizes never writes cannot pass, not even the expected 0 of
  // the empty case.
  int info = -1, image = -1;
  GetDIBSizes(b, info, image);
  EXPECT_EQ(info, c.info);
  EXPECT_EQ(image, c.image);
}

// Rows are padded to multiples of four bytes. A 24-bit row of width 5 needs 15 bytes, padded to
// 16, and 3 rows give 48. An 8-bit row of width 5 pads to 8 for 24 in all, plus a 256-entry table
// of 1024 bytes. A 1-bit row of width 33 needs 5 bytes, padded to 8, for 16 in all, plus a 2-entry
// table of 8 bytes. An empty bitmap still has its header.
INSTANTIATE_TEST_SUITE_P(Formats, DibSizeTest,
                         testing::Values(SizeCase{"TwentyFourBit", pf24bit, 5, 3, 40, 48},
                                         SizeCase{"EightBit", pf8bit, 5, 3, 40 + 1024, 24},
                                         SizeCase{"OneBit", pf1bit, 33, 2, 40 + 8, 16},
                                         SizeCase{"Empty", pf24bit, 0, 0, 40, 0}),
                         [](const testing::TestParamInfo<SizeCase>& i) { return i.param.name; });

TEST(GetDIB, WritesTheHeaderAndTheRowsBottomUp) {
  TBitmap b;
  Paint(b, 5, 3);
  int infoSize = 0, imageSize = 0;
  GetDIBSizes(b, infoSize, imageSize);
  std::vector<uint8_t> info(static_cast<size_t>(infoSize)), bits(static_cast<size_t>(imageSize));
  ASSERT_TRUE(GetDIB(b, b.GetPalette(), info, bits));
  // Header fields by offset: 0 header size, 4 width, 8 height (positive, so rows run bottom-up),
  // 12 planes, 14 bits per pixel, 16 compression, 20 image size, 32 colours used.
  EXPECT_EQ(LE32(info, 0), 40u);
  EXPECT_EQ(LE32(info, 4), 5u);
  EXPECT_EQ(LE32(info, 8), 3u);
  EXPECT_EQ(LE16(info, 12), 1u);
  EXPECT_EQ(LE16(info, 14), 24u);
  EXPECT_EQ(LE32(info, 16), BI_RGB);
  EXPECT_EQ(LE32(info, 20), 48u);
  EXPECT_EQ(LE32(info, 32), 0u);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(bits.data() + 16 * y, b.GetScanLine(2 - y), 16), 0) << y;
}

TEST(GetDIB, WritesThePaletteAsRgbQuads) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 1);
  // Two 8-bit pixels fill 2 bytes of a row padded to 4.
  std::vector<uint8_t> info(40 + 1024), bits(4);
  const std::vector<TColor> palette = {RGB(1, 2, 3), RGB(250, 251, 252)};
  ASSERT_TRUE(GetDIB(b, palette, info, bits));
  EXPECT_EQ(info[40], 3);  // blue
  EXPECT_EQ(info[41], 2);  // green
  EXPECT_EQ(info[42], 1);  // red
  EXPECT_EQ(info[43], 0);
  // Entry 1 starts at offset 44, so its first byte is the blue 252.
  EXPECT_EQ(info[44], 252);
  EXPECT_EQ(info[48], 0);  // entries beyond the palette are zero
}

TEST(GetDIB, RefusesBlocksThatAreTooSmall) {
  TBitmap b;
  Paint(b, 5, 3);
  // Each pair has one block one byte short of the 40 and 48 bytes that a 5 x 3 24-bit DIB needs.
  std::vector<uint8_t> info(39, 0xAB), bits(48, 0xAB);
  EXPECT_FALSE(GetDIB(b, b.GetPalette(), info, bits));
  std::vector<uint8_t> info2(40, 0xAB), bits2(47, 0xAB);
  // The info block is large enough here, so it staying untouched shows the sizes are checked
  // before anything is written.
  EXPECT_FALSE(GetDIB(b, b.GetPalette(), info2, bits2));
  EXPECT_EQ(info2[0], 0xAB);  // nothing written
}

// The copy that drawing a bitmap through its DIB makes: sizes, two blocks, bits, stretched draw.
int DrawThroughDib(TCanvas& canvas, const TRect& r, const TBitmap& b) {
  int infoSize = 0, imageSize = 0;
  GetDIBSizes(b, infoSize, imageSize);
  std::vector<uint8_t> info(static_cast<size_t>(infoSize)), bits(static_cast<size_t>(imageSize));
  // A failed GetDIB answers -1, distinct from the 0 that StretchDIBits answers when it refuses.
  if (!GetDIB(b, b.GetPalette(), info, bits)) return -1;
  // Colour bitmaps are stretched with COLORONCOLOR; monochrome ones keep the canvas's current
  // mode.
  if (!b.GetMonochrome()) canvas.SetStretchBltMode(COLORONCOLOR);
  // The whole source DIB is stretched into r, and the result is StretchDIBits's answer, which the
  // tests here expect to be the number of source rows.
  return StretchDIBits(canvas, r.Left, r.Top, r.Width(), r.Height(), 0, 0, b.GetWidth(), b.GetHeight(), bits,
                       info, DIB_RGB_COLORS, SRCCOPY);
}

TEST(StretchDIBits, RoundTripOfEveryFormatGivesTheSamePicture) {
  for (TPixelFormat format : {pf24bit, pf8bit, pf1bit}) {
    TBitmap src;
    src.SetPixelFormat(format);
    src.SetSize(13, 5);
    src.GetCanvas().GetBrush().SetColor(RGB(0, 0, 0));
    src.GetCanvas().GetPen().SetColor(RGB(90, 90, 90));
    src.GetCanvas().Ellipse(1, 0, 12, 5);
    TBitmap dst;
    dst.SetSize(13, 5);
    // 5 is the number of rows of the 13 x 5 source.
    EXPECT_EQ(DrawThroughDib(dst.GetCanvas(), Rect(0, 0, 13, 5), src), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(dst.GetPixelColor32(x, y), src.GetPixelColor32(x, y)) << format;
  }
}

TEST(StretchDIBits, StretchesIntoALargerRectangleWithNearestPixels) {
  TBitmap src, dst;
  Paint(src, 4, 2);
  dst.SetSize(30, 30);
  // Rect(3, 5, 15, 11) is 12 x 6 for a 4 x 2 source, so destination offset (x, y) takes source
  // pixel (x / 3, y / 3); e.g. x = 11 maps to column 3.
  EXPECT_EQ(DrawThroughDib(dst.GetCanvas(), Rect(3, 5, 15, 11), src), 2);  // 3x in both directions
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(dst.GetPixelColor32(x + 3, y + 5), src.GetPixelColor32(x / 3, y / 3));
  // Columns 2 and 15 lie just outside the half-open rectangle and keep the white of a new bitmap.
  EXPECT_EQ(dst.GetPixelColor32(2, 5), 0xFFFFFFFFu);
  EXPECT_EQ(dst.GetPixelColor32(15, 5), 0xFFFFFFFFu);
  EXPECT_EQ(dst.GetCanvas().GetStretchBltMode(), COLORONCOLOR);
}

TEST(StretchDIBits, TopDownAndThirtyTwoBitBitsAreRead) {
  // A 2 x 2 DIB of 32 bits, top row first (negative height).
  TBitmapInfoHeader h;
  h.biWidth = 2;
  h.biHeight = -2;
  h.biBitCount = 32;
  std::vector<uint8_t> info(sizeof h);
  std::memcpy(info.data(), &h, sizeof h);
  // Each 32-bit pixel is stored blue, green, red, unused. The first row holds pure red and pure
  // green; the second holds pure blue and then blue 1, green 2, red 3, which is read back as
  // 0xFF030201.
  const std::vector<uint8_t> bits = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 1, 2, 3, 0};
  TBitmap dst;
  dst.SetSize(2, 2);
  EXPECT_EQ(StretchDIBits(dst.GetCanvas(), 0, 0, 2, 2, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(dst.GetPixelColor32(0, 0), 0xFFFF0000u);
  EXPECT_EQ(dst.GetPixelColor32(1, 0), 0xFF00FF00u);
  EXPECT_EQ(dst.GetPixelColor32(0, 1), 0xFF0000FFu);
  EXPECT_EQ(dst.GetPixelColor32(1, 1), 0xFF030201u);
}

TEST(StretchDIBits, NegativeDestinationWidthMirrors) {
  TBitmap src, dst;
  Paint(src, 3, 1);
  int infoSize = 0, imageSize = 0;
  GetDIBSizes(src, infoSize, imageSize);
  std::vector<uint8_t> info(static_cast<size_t>(infoSize)), bits(static_cast<size_t>(imageSize));
  ASSERT_TRUE(GetDIB(src, src.GetPalette(), info, bits));
  dst.SetSize(3, 1);
  // Destination x 3 with width -3 runs right to left, so destination column x shows source column
  // 2 - x.
  EXPECT_EQ(StretchDIBits(dst.GetCanvas(), 3, 0, -3, 1, 0, 0, 3, 1, bits, info, DIB_RGB_COLORS, SRCCOPY), 1);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.GetPixelColor32(x, 0), src.GetPixelColor32(2 - x, 0));
}

struct BadCase {
  std::string name;
  int field;  // byte offset in the header to change, -1 for none
  uint32_t value;
  // bitsSize is the length the pixel block is cut to; 48 is the full block of a 4 x 4 24-bit DIB
  // at 12 bytes per row.
  size_t bitsSize;
  unsigned usage;
  uint32_t rop;
  int srcWidth;
};

class StretchDIBitsBadTest : public testing::TestWithParam<BadCase> {};

TEST_P(StretchDIBitsBadTest, AnswersZeroAndDrawsNothing) {
  const BadCase& c = GetParam();
  TBitmap src;
  Paint(src, 4, 4);
  std::vector<uint8_t> info(40), bits(48);
  ASSERT_TRUE(GetDIB(src, src.GetPalette(), info, bits));
  // Writes value little-endian over the four bytes at field; e.g. field 12 with 0x00100001 sets
  // planes to 1 and the bit count to 16.
  if (c.field >= 0)
    for (int i = 0; i < 4; ++i) info[size_t(c.field + i)] = uint8_t(c.value >> (8 * i));
  bits.resize(c.bitsSize);
  TBitmap dst;
  dst.SetSize(4, 4);
  EXPECT_EQ(StretchDIBits(dst.GetCanvas(), 0, 0, 4, 4, 0, 0, c.srcWidth, 4, bits, info, c.usage, c.rop), 0);
  // An all-white destination shows that refusal comes before any pixel is written.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.GetPixelColor32(x, y), 0xFFFFFFFFu);
}

// Each case breaks one thing in an otherwise valid call: a block one byte short, a height of
// 0x7FFFFFFF rows, a header size of 41 in a 40-byte block, 16 bits per pixel, compression 1, width
// 0, usage 1 instead of DIB_RGB_COLORS, a raster operation other than SRCCOPY, or a source width
// of 5 on a 4-wide DIB.
INSTANTIATE_TEST_SUITE_P(
    Cases, StretchDIBitsBadTest,
    testing::Values(BadCase{"ShortBits", -1, 0, 47, DIB_RGB_COLORS, SRCCOPY, 4},
                    BadCase{"HugeHeight", 8, 0x7FFFFFFF, 48, DIB_RGB_COLORS, SRCCOPY, 4},
                    BadCase{"HeaderSizeBeyondBlock", 0, 41, 48, DIB_RGB_COLORS, SRCCOPY, 4},
                    BadCase{"SixteenBits", 12, 0x00100001, 48, DIB_RGB_COLORS, SRCCOPY, 4},
                    BadCase{"Compressed", 16, 1, 48, DIB_RGB_COLORS, SRCCOPY, 4},
                    BadCase{"ZeroWidth", 4, 0, 48, DIB_RGB_COLORS, SRCCOPY, 4},
                    BadCase{"PaletteUsage", -1, 0, 48, 1, SRCCOPY, 4},
                    BadCase{"OtherOperation", -1, 0, 48, DIB_RGB_COLORS, 0x00EE0086, 4},
                    BadCase{"SourceBeyondTheDib", -1, 0, 48, DIB_RGB_COLORS, SRCCOPY, 5}),
    [](const testing::TestParamInfo<BadCase>& i) { return i.param.name; });

TEST(StretchDIBits, ColourTableBeyondTheBlockIsRefused) {
  TBitmap src;
  src.SetPixelFormat(pf8bit);
  src.SetSize(4, 1);
  std::vector<uint8_t> info(40 + 1024), bits(4);
  ASSERT_TRUE(GetDIB(src, src.GetPalette(), info, bits));
  // A 256-entry table needs 1024 bytes; cutting 4 leaves the last entry outside the block.
  info.resize(40 + 1020);
  TBitmap dst;
  dst.SetSize(4, 1);
  EXPECT_EQ(StretchDIBits(dst.GetCanvas(), 0, 0, 4, 1, 0, 0, 4, 1, bits, info, DIB_RGB_COLORS, SRCCOPY), 0);
  // With biClrUsed 2 a table of two entries suffices; indices beyond it are black.
  info.resize(40 + 8);
  // Setting biClrUsed at offset 32 to 2 shrinks the table the header asks for to 8 bytes.
  info[32] = 2;
  std::fill(info.begin() + 40, info.end(), 0);
  info[40 + 4 + 2] = 255;  // entry 1: red
  // Pixel 0 uses entry 1 (red); pixel 1 uses index 7, beyond the two entries; pixels 2 and 3 use
  // entry 0, which the fill made black.
  bits = {1, 7, 0, 0};
  EXPECT_EQ(StretchDIBits(dst.GetCanvas(), 0, 0, 4, 1, 0, 0, 4, 1, bits, info, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(dst.GetPixelColor32(0, 0), 0xFFFF0000u);
  EXPECT_EQ(dst.GetPixelColor32(1, 0), 0xFF000000u);
}

}  // namespace
