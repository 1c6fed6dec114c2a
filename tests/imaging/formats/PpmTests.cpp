/*
 * Tests how the PPM/PGM/PBM graphic reads plain (P1 to P3) and raw (P4 to P6) files and writes
 * them back. Files are built as text, loaded through a memory stream into a TPpmGraphic with
 * LoadText, and saved back to a string with Saved. A parameterized table checks format, size,
 * leading pixels and the Raw flag for each variant, and a second parameterized suite saves painted
 * images in several formats, raw and plain, then requires an exact reload. Other tests cover
 * refused files, streams that end early, the signature check and the layout of written text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "ThrownMessage.h"
#include "VemPpmGr.h"

using formats_test::Bytes;
using formats_test::Paint;
using formats_test::SamePixels;
using formats_test::SetBytes;

namespace {

// Builds the stream from the exact bytes of Text, embedded zero bytes included.
void LoadText(TPpmGraphic& G, const std::string& Text) {
  TMemoryStream s;
  SetBytes(s, std::vector<uint8_t>(Text.begin(), Text.end()));
  G.LoadPage(&s, 1);
}

std::string Saved(TPpmGraphic& G) {
  TMemoryStream s;
  G.SaveToStream(&s);
  const auto b = Bytes(s);
  return std::string(b.begin(), b.end());
}

// One reading case; pixels may list fewer values than the picture holds, and the test checks only
// those.
struct ReadCase {
  std::string name;
  std::string file;
  TImageFormat format;
  int width, height;
  std::vector<uint32_t> pixels;  // GetPixel of the first pixels, row by row
  bool raw;
};

class PpmRead : public testing::TestWithParam<ReadCase> {};

// Pixel i is checked at column i modulo width and row i divided by width, so the list runs row by
// row.
TEST_P(PpmRead, Loads) {
  const ReadCase& c = GetParam();
  TPpmGraphic g;
  LoadText(g, c.file);
  ASSERT_EQ(g.GetImageFormat(), c.format);
  ASSERT_EQ(g.GetWidth(), c.width);
  ASSERT_EQ(g.GetHeight(), c.height);
  for (size_t i = 0; i < c.pixels.size(); ++i)
    EXPECT_EQ(g.GetPixel(int(i % size_t(c.width)), int(i / size_t(c.width))), c.pixels[i]) << i;
  EXPECT_EQ(g.Raw, c.raw);
}

// In P1 and P4 a set bit means black, so 1 reads as K and 0 as W.
const uint32_t W = 0xFFFFFF, K = 0;
INSTANTIATE_TEST_SUITE_P(
    Cases, PpmRead,
    testing::Values(
        ReadCase{"P1", "P1\n3 2\n1 0 1\n0 0 1\n", ifBlackWhite, 3, 2, {K, W, K, W, W, K}, false},
        ReadCase{"P1DigitsWithoutSeparators", "P1 3 2 101001", ifBlackWhite, 3, 2, {K, W, K, W, W, K}, false},
        ReadCase{"P2Maxval15KeepsValues", "P2\n2 1\n15\n0 15\n", ifGray256, 2, 1, {0, 0x0F0F0F}, false},
        ReadCase{"P2ValuesAbove255KeepLowByte", "P2 2 1 255 256 300", ifGray256, 2, 1, {0, 0x2C2C2C}, false},
        ReadCase{
            "P2Maxval65535Scaled", "P2 3 1 65535 0 65535 32896", ifGray256, 3, 1, {0, W, 0x808080}, false},
        ReadCase{"CommentsBetweenNumbers",
                 "P2\n# size follows\n12# width\n 1 #x\n255\n7 8 9 10 11 12 13 14 15 16 17 18",
                 ifGray256,
                 12,
                 1,
                 {0x070707, 0x080808},
                 false},
        ReadCase{"CommentSplittingNumbers", "P2 2#c\n3 255\n1 2 3 4 5 6", ifGray256, 2, 3, {0x010101}, false},
        ReadCase{"P3", "P3 2 1 255\n1 2 3   250 251 252\n", ifTrueColor, 2, 1, {0x010203, 0xFAFBFC}, false},
        ReadCase{"P4Width10TwoBytesPerRow",
                 std::string("P4\n10 2\n\x80\x40\x00\xFF", 12),
                 ifBlackWhite,
                 10,
                 2,
                 {K, W, W, W, W, W, W, W, W, K, W, W, W, W, W, W, W, W, K, K},
                 true},
        ReadCase{"P5FirstRasterByteIsFirstPixel",
                 std::string("P5\n2 2\n255\n\x0A\x14\x1E\x28", 15),
                 ifGray256,
                 2,
                 2,
                 {0x0A0A0A, 0x141414, 0x1E1E1E, 0x282828},
                 true},
        ReadCase{"P5TwoByteSamples",
                 std::string("P5 2 1 65535 \xFF\xFF\x80\x80", 17),
                 ifGray256,
                 2,
                 1,
                 {W, 0x808080},
                 true},
        ReadCase{"P6",
                 std::string("P6 1 2 255\n\x01\x02\x03\xFE\xFD\xFC", 17),
                 ifTrueColor,
                 1,
                 2,
                 {0x010203, 0xFEFDFC},
                 true},
        ReadCase{"P6Maxval1023",
                 std::string("P6 1 1 1023\n\x03\xFF\x00\x00\x01\xFF", 18),
                 ifTrueColor,
                 1,
                 1,
                 {0xFF007F},
                 true}),
    [](const testing::TestParamInfo<ReadCase>& i) { return i.param.name; });

// Each file must throw the same message; the comments on the entries say what each one lacks or
// exceeds.
TEST(PpmRead, BadFilesAreRefusedBeforeTheImageIsMade) {
  const std::string invalid = "Not a valid PPM file";
  const std::vector<std::string> files = {
      "",
      "Q2 1 1 255 0",
      "P7 1 1 255 0",
      "P5 1000000 1000000 255\n",        // far more pixels than the data holds
      "P5 3 3 255\nabc",                 // raw raster short by more than a byte
      "P6 0 4 255\n",                    // no width
      "P2 3 3 255\n1 2 3",               // plain raster short
      "P5 2 2 70000\n\x01\x02\x03\x04",  // maximum beyond two bytes
      // ... also with every sample the raster needs, raw and plain
      "P5 2 2 70000\n\x01\x02\x03\x04\x05\x06\x07\x08",
      "P2 1 1 70000\n5",
      "P3 1 1 65536\n1 2 3",
      "P1 99999999999999999999 1\n0",    // size beyond any int
  };
  for (const auto& f : files) {
    TPpmGraphic g;
    EXPECT_EQ(ThrownMessage([&] { LoadText(g, f); }), invalid) << f;
  }
}

// A stream that claims more bytes than it gives: the raster passes the size check and the read fails
// inside it.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t Claimed) : FClaimed(Claimed) {}
  // Only the size is overstated; reads still stop at the real end of the data.
  int64_t GetSize() override { return FClaimed; }

 private:
  int64_t FClaimed;
};

// A raw picture is made without clearing its memory, which a reader loading again takes over: rows the
// failed read did not reach come out cleared, not as the earlier picture left them.
TEST(PpmRead, ARasterThatEndsEarlyLeavesTheRowsItDidNotReachCleared) {
  for (const char kind : {'5', '6'}) {
    SCOPED_TRACE(kind);
    const int bytesPerPixel = kind == '6' ? 3 : 1;
    const std::string header = std::string("P") + kind + " 4 3 255\n";
    TPpmGraphic g;
    // The first load fills all three rows with 0xFF, leaving that memory for the next load to
    // reuse.
    LoadText(g, header + std::string(size_t(12 * bytesPerPixel), '\xFF'));
    const std::string text = header + std::string(size_t(4 * bytesPerPixel), '\x11');  // the first row only
    // The claimed size covers the whole 4 x 3 raster, so the size check passes while only one row
    // is really there.
    TShortStream s(int64_t(header.size()) + 12 * bytesPerPixel);
    SetBytes(s, std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(ThrownMessage([&] { g.LoadPage(&s, 1); }), "Not a valid PPM file");
    ASSERT_EQ(g.GetHeight(), 3);
    for (int x = 0; x < 4; ++x) {  // gray through the gray palette
      // Only the low 24 bits are compared; row 0 holds the 0x11 samples, and rows 1 and 2 must
      // come out as zero.
      EXPECT_EQ(g.GetPixel(x, 0) & 0xFFFFFFu, 0x111111u) << x;
      EXPECT_EQ(g.GetPixel(x, 1) & 0xFFFFFFu, 0u) << x;
      EXPECT_EQ(g.GetPixel(x, 2) & 0xFFFFFFu, 0u) << x;
    }
  }
}

TEST(PpmRead, SignatureTest) {
  TPpmGraphic g;
  TMemoryStream s;
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"P1", true}, {"P6", true}, {"P0", false}, {"P7", false}, {"p3", false}, {"P", false}}) {
    SetBytes(s, std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(g.CanLoadFromStream(&s), ok) << text;
    EXPECT_EQ(s.GetPosition(), 0);
  }
}

TEST(PpmWrite, HeaderAndLineLengths) {
  TPpmGraphic g;
  g.NewImage(30, 4, ifTrueColor, nullptr, 0, 0);
  Paint(g);
  const std::string text = Saved(g);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "P3");
  std::getline(lines, line);
  // The second line is a comment, and only its prefix is checked.
  EXPECT_EQ(line.rfind("# Created By ", 0), 0u);
  std::getline(lines, line);
  EXPECT_EQ(line, "30 4");
  std::getline(lines, line);
  EXPECT_EQ(line, "255");
  size_t longest = 0;
  while (std::getline(lines, line)) longest = std::max(longest, line.size());
  // Plain data lines wrap before 70 characters but stay close to that length.
  EXPECT_LE(longest, 69u);
  EXPECT_GT(longest, 60u);
  EXPECT_EQ(text.back(), '\n');
}

TEST(PpmWrite, Gray16IsWrittenAsIndicesWithMaximum255) {
  TPpmGraphic g;
  g.NewImage(16, 1, ifGray16, nullptr, 0, 0);
  for (int x = 0; x < 16; ++x) g.SetPixelIndex(x, 0, x);
  const std::string text = Saved(g);
  // Sixteen-level gray is written as its raw indices 0 to 15 with a maximum of 255, not scaled to
  // that range.
  EXPECT_NE(text.find("\n255\n 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"), std::string::npos) << text;
}

TEST(PpmWrite, RawBitmapPadsRowsToBytes) {
  TPpmGraphic g;
  g.Raw = true;
  g.NewImage(10, 1, ifBlackWhite, nullptr, 0, 0);
  // In this image index 1 is white and 0 is black, while the file stores set bits for black.
  for (int x = 0; x < 10; ++x) g.SetPixelIndex(x, 0, 1);  // white
  g.SetPixelIndex(0, 0, 0);
  g.SetPixelIndex(9, 0, 0);
  const std::string text = Saved(g);
  // Black pixels 0 and 9 set the first bit of the first byte and the second bit of the next; the
  // remaining six bits pad the row to two bytes.
  EXPECT_EQ(text.substr(text.size() - 2), std::string("\x80\x40", 2));
  // A bitmap header has no maxval line, so 255 never appears.
  EXPECT_EQ(text.find("255"), std::string::npos);
}

TEST(PpmWrite, SixteenBitGrayKeepsItsSamples) {
  TPpmGraphic g;
  g.NewImage(3, 2, if16Bit, nullptr, 0, 0);
  Paint(g);
  for (bool raw : {false, true}) {
    g.Raw = raw;
    const std::string text = Saved(g);
    EXPECT_NE(text.find("\n65535\n"), std::string::npos);
    TPpmGraphic back;
    LoadText(back, text);
    EXPECT_EQ(back.GetImageFormat(), ifGray256);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const int v = g.GetPixelIndex(x, y);
        // The reader scales to 0 to 255 with rounding: 65535 becomes 255 and 32896 becomes (32896
        // x 255 + 32767) / 65535 = 128.
        EXPECT_EQ(back.GetPixelIndex(x, y), (v * 255 + 32767) / 65535) << raw;
      }
  }
}

class PpmRoundTrip : public testing::TestWithParam<std::tuple<TImageFormat, bool>> {};

TEST_P(PpmRoundTrip, IsExact) {
  const auto [format, raw] = GetParam();
  // 2000 pixels make raw rows longer than the reader's buffer, which are then read straight from the stream.
  for (int width : {29, 2000}) {
    TPpmGraphic g;
    g.NewImage(width, 7, format, nullptr, 0, 0);
    Paint(g);
    g.Raw = raw;
    TPpmGraphic back;
    LoadText(back, Saved(g));
    EXPECT_EQ(back.Raw, raw);
    std::string where;
    EXPECT_TRUE(SamePixels(g, back, &where)) << width << ": " << where;
  }
}

// A raster one byte short reads its end as a line feed, also when the rows are read whole.
TEST(PpmRead, ARasterOneByteShortEndsWithALineFeed) {
  for (int width : {3, 5000}) {
    // The raster is one byte short: width 3 gives two 0x07 samples, and the missing last sample
    // reads as 0x0A.
    std::string file = "P5 " + std::to_string(width) + " 1 255\n" + std::string(size_t(width - 1), '\x07');
    TPpmGraphic g;
    LoadText(g, file);
    EXPECT_EQ(g.GetPixel(0, 0), 0x070707u) << width;
    EXPECT_EQ(g.GetPixel(width - 1, 0), 0x0A0A0Au) << width;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PpmRoundTrip,
                         testing::Combine(testing::Values(ifBlackWhite, ifGray256, ifTrueColor, ifColor16),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TImageFormat, bool>>& i) {
                           // The format enum's integer value goes into the test name, since gtest
                           // names may only contain letters, digits and underscores.
                           return "f" + std::to_string(std::get<0>(i.param)) +
                                  (std::get<1>(i.param) ? "raw" : "plain");
                         });

}  // namespace
