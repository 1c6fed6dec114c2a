/*
 * Tests the bitmap reader and gray converter, and the platform bitmap hand-off. BitmapBytes and Le
 * build bitmap files byte by byte, and GrayPixels decodes the 8-bit output by hand, so both sides
 * are checked against an encoding separate from the code under test. A typical case writes a file
 * into a TempFolder, loads it into a TGrayConverter, converts it, saves it and compares the gray
 * values top row first. Damaged files are expected to raise EBitmapFileError whose message starts
 * with the file's path and names the fault.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BitmapFiles.h"
#include "Files.h"
#include "Graphics.h"
#include "LEADFrm.h"
#include "TempFolder.h"

namespace {

// Bitmap files written byte by byte, independently of the writer under test.
void Le(std::string& b, uint32_t v, int bytes) {
  // Little-endian, lowest byte first: v = 0x1234 with bytes 2 appends 0x34 then 0x12.
  for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

struct Rgb {
  uint8_t r, g, b;
};

// A file with a 40-byte info header (or a 12-byte core header), an optional colour table, optional bit-field
// masks and the given rows, which are written as they are (the caller pads and orders them).
std::string BitmapBytes(int w, int h, int bits, const std::vector<Rgb>& palette, const std::string& rows,
                        uint32_t compression = 0, const std::vector<uint32_t>& masks = {},
                        bool core = false) {
  // A core header is 12 bytes, with 16-bit width and height and 3-byte colour entries. An info
  // header is 40 bytes with 4-byte entries.
  const uint32_t header = core ? 12 : 40;
  const uint32_t entry = core ? 3 : 4;
  // Rows start after the 14-byte file header, the info header, the masks and the table: an 8-bit
  // file with three colours gives 14 + 40 + 0 + 12 = 66.
  const uint32_t off = 14 + header + uint32_t(masks.size()) * 4 + uint32_t(palette.size()) * entry;
  std::string b = "BM";
  Le(b, off + uint32_t(rows.size()), 4);
  Le(b, 0, 4);
  Le(b, off, 4);
  Le(b, header, 4);
  if (core) {
    Le(b, uint32_t(w), 2);
    Le(b, uint32_t(h), 2);
    Le(b, 1, 2);
    Le(b, uint32_t(bits), 2);
  } else {
    Le(b, uint32_t(w), 4);
    Le(b, uint32_t(h), 4);
    Le(b, 1, 2);
    Le(b, uint32_t(bits), 2);
    Le(b, compression, 4);
    // The image size field is the byte count of the rows, and the colours-used field is the table
    // length.
    Le(b, uint32_t(rows.size()), 4);
    Le(b, 0, 4);
    Le(b, 0, 4);
    Le(b, uint32_t(palette.size()), 4);
    Le(b, 0, 4);
  }
  // Bit-field masks (compression 3) follow the header, in red, green, blue order, before any
  // colour table.
  for (uint32_t m : masks) Le(b, m, 4);
  for (const Rgb& c : palette) {
    // Colour entries are stored blue, green, red; info-header entries take a fourth, zero byte.
    b.push_back(char(c.b));
    b.push_back(char(c.g));
    b.push_back(char(c.r));
    if (!core) b.push_back(0);
  }
  return b + rows;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0},
    kGray{77, 77, 77}, kOrange{200, 120, 30};

// Expected values are taken from GrayLevel itself, whose weights the first GrayConverter test pins
// down.
uint8_t Y(Rgb c) {
  return GrayLevel(c.r, c.g, c.b);
}

// The gray values of an 8-bit gray bitmap file, top row first, read byte by byte.
std::vector<uint8_t> GrayPixels(const std::string& file, int& w, int& h) {
  const std::string b = ReadFileBytes(file, 1 << 24);
  // Reads n bytes at offset at as a little-endian number, starting from the highest byte.
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
  };
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(le(28, 2), 8u) << "bits per pixel";
  // The table starts at 54 = 14 + 40 and must be a ramp: entry i is i, i, i with a zero fourth
  // byte, i * 0x010101.
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(le(54 + 4 * i, 4), i * 0x010101u) << "palette entry " << i;
  // Width sits at offset 18, height at 22 and the row offset at 10; the height is expected to be
  // positive, so rows are stored bottom first.
  w = int(le(18, 4));
  h = int(le(22, 4));
  const uint32_t off = le(10, 4);
  // Rows are padded to a multiple of four bytes: width 3 gives a stride of 4.
  const size_t stride = (size_t(w) + 3) / 4 * 4;
  EXPECT_EQ(b.size(), off + stride * size_t(h));
  std::vector<uint8_t> out;
  // The last stored row is the top one, so y counts down to give the top row first.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) out.push_back(uint8_t(b[off + size_t(y) * stride + size_t(x)]));
  return out;
}

}  // namespace

TEST(GrayConverter, GrayLevelKeepsGrayAndWeighsColours) {
  for (int v = 0; v < 256; ++v) ASSERT_EQ(GrayLevel(uint8_t(v), uint8_t(v), uint8_t(v)), v);
  EXPECT_EQ(Y(kRed), 76);      // (76245 + 500) div 1000
  EXPECT_EQ(Y(kGreen), 150);   // (149685 + 500) div 1000
  EXPECT_EQ(Y(kBlue), 29);     // (29070 + 500) div 1000
  EXPECT_EQ(Y(kOrange), 134);  // (59800 + 70440 + 3420 + 500) div 1000
}

// Every depth the converter reads gives the gray of each pixel's colour, in place of the file.
TEST(GrayConverter, ConvertsEveryDepthToEightBitGray) {
  // Rows are written bottom row first, each padded to four bytes. In the 1-bit case the second
  // stored row, 0b101, is the top row: entries 1, 0, 1 give blue, red, blue. In the 16-bit 5-5-5
  // case 0x4210 holds 16 in each 5-bit field and is expected as 132. In the last case the red mask
  // takes the low byte, so bytes 0, 0, 255 read as blue.
  const struct {
    const char* name;
    std::string file;
    std::vector<uint8_t> gray;  // top row first, 3 x 2
  } cases[] = {
      {"1 bit, colour table red/blue",
       BitmapBytes(3, 2, 1, {kRed, kBlue}, Bytes({0b01000000, 0, 0, 0, 0b10100000, 0, 0, 0})),
       {Y(kBlue), Y(kRed), Y(kBlue), Y(kRed), Y(kBlue), Y(kRed)}},
      {"4 bits",
       BitmapBytes(3, 2, 4, {kBlack, kRed, kGreen, kOrange}, Bytes({0x12, 0x30, 0, 0, 0x01, 0x20, 0, 0})),
       {Y(kBlack), Y(kRed), Y(kGreen), Y(kRed), Y(kGreen), Y(kOrange)}},
      {"8 bits, colour table",
       BitmapBytes(3, 2, 8, {kRed, kGreen, kBlue}, Bytes({2, 1, 0, 0, 0, 1, 2, 0})),
       {Y(kRed), Y(kGreen), Y(kBlue), Y(kBlue), Y(kGreen), Y(kRed)}},
      {"8 bits, index beyond the table is black",
       BitmapBytes(3, 2, 8, {kRed}, Bytes({0, 9, 0, 0, 0, 0, 200, 0})),
       {Y(kRed), Y(kRed), Y(kBlack), Y(kRed), Y(kBlack), Y(kRed)}},
      {"8 bits, core header",
       BitmapBytes(3, 2, 8, std::vector<Rgb>(256, kOrange), Bytes({1, 1, 1, 0, 2, 2, 2, 0}), 0, {}, true),
       {Y(kOrange), Y(kOrange), Y(kOrange), Y(kOrange), Y(kOrange), Y(kOrange)}},
      {"16 bits, 5-5-5",
       BitmapBytes(3, 2, 16, {},
                   Bytes({0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0,  //
                          0xFF, 0x7F, 0x00, 0x00, 0x10, 0x42, 0, 0})),
       {255, 0, GrayLevel(132, 132, 132), Y(kRed), Y(kGreen), Y(kBlue)}},
      {"16 bits, bit fields 5-6-5",
       BitmapBytes(3, 2, 16, {},
                   Bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0x20, 0x00, 0, 0, 0, 0, 0, 0}), 3,
                   {0xF800, 0x07E0, 0x001F}),
       {GrayLevel(0, 4, 0), 0, 0, Y(kRed), Y(kGreen), Y(kBlue)}},  // 1 of 63 is 4 of 255
      {"24 bits, rows padded",
       BitmapBytes(3, 2, 24, {}, Bytes({30, 120, 200, 255, 255, 255, 0,   0, 0, 0, 0, 0,  //
                                        0,  0,   255, 0,   255, 0,   255, 0, 0, 0, 0, 0})),
       {Y(kRed), Y(kGreen), Y(kBlue), Y(kOrange), Y(kWhite), Y(kBlack)}},
      {"32 bits",
       BitmapBytes(3, 2, 32, {}, Bytes({77, 77, 77, 0, 0,   0,   255, 9, 30,  120, 200, 255,  //
                                        0,  0,  0,  0, 255, 255, 255, 0, 255, 0,   0,   0})),
       {Y(kBlack), Y(kWhite), Y(kBlue), Y(kGray), Y(kRed), Y(kOrange)}},
      {"32 bits, bit fields R and B swapped",
       BitmapBytes(3, 2, 32, {},
                   Bytes({0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 3,
                   {0x000000FF, 0x0000FF00, 0x00FF0000}),
       {Y(kRed), 0, 0, Y(kBlue), 0, 0}},
  };
  // Each case gets a fresh folder, and the gray file is saved over the very file it was loaded
  // from. The final count checks that exactly one file is left afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string file = dir.Write("image.bmp", c.file);
    TGrayConverter converter;
    converter.Load(file);
    // Every case has colour or no table, so it is not gray until converted.
    EXPECT_FALSE(converter.IsGray());
    converter.ConvertToGray();
    EXPECT_TRUE(converter.IsGray());
    converter.SaveAsGrayBitmap(file);
    int w = 0, h = 0;
    EXPECT_EQ(GrayPixels(file, w, h), c.gray);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(FindFiles(dir.Path().string(), "*").size(), 1u) << "no temporary file left";
  }
}

TEST(GrayConverter, RowsStoredFromTheTopKeepTheirOrder) {
  TempFolder dir;
  std::string file = BitmapBytes(1, 2, 24, {}, Bytes({0, 0, 255, 0, 255, 255, 255, 0}));
  // Bytes 22 to 25 become 0xFFFFFFFE, height -2, so rows are stored top first: red is the top row,
  // then white.
  file[22] = char(0xFE);  // height -2
  file[23] = file[24] = file[25] = char(0xFF);
  TGrayConverter converter;
  converter.Load(dir.Write("top.bmp", file));
  // Saving as gray without ConvertToGray still writes 8-bit gray values.
  converter.SaveAsGrayBitmap(dir / "out.bmp");
  int w = 0, h = 0;
  EXPECT_EQ(GrayPixels(dir / "out.bmp", w, h), (std::vector<uint8_t>{Y(kRed), 255}));
}

// Gray depends on every table entry being gray, used or not; a 24-bit file with equal channels is
// not gray here.
TEST(GrayConverter, OnlyAPaletteOfGraysIsGray) {
  const struct {
    const char* name;
    std::string file;
    bool gray;
  } cases[] = {
      {"8-bit gray ramp", BitmapBytes(1, 1, 8, {kBlack, kGray, kWhite}, Bytes({1, 0, 0, 0})), true},
      {"1-bit black and white", BitmapBytes(1, 1, 1, {kBlack, kWhite}, Bytes({0, 0, 0, 0})), true},
      {"one colour entry, unused", BitmapBytes(1, 1, 8, {kBlack, kRed}, Bytes({0, 0, 0, 0})), false},
      {"24-bit gray pixels", BitmapBytes(1, 1, 24, {}, Bytes({9, 9, 9, 0})), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    TGrayConverter converter;
    converter.Load(dir.Write("a.bmp", c.file));
    EXPECT_EQ(converter.IsGray(), c.gray);
  }
}

TEST(GrayConverter, DamagedFilesAreRefusedWithTheReason) {
  // A 2 x 2, 24-bit file: rows of 6 bytes padded to 8 give 16 bytes. Each case damages one field
  // of it by offset: 10 row offset, 14 header size, 18 width, 26 planes, 28 bits, 30 compression.
  const std::string good = BitmapBytes(2, 2, 24, {}, std::string(16, '\0'));
  // Overwrites bytes of a copy of good, starting at offset at.
  auto patched = [&](size_t at, std::initializer_list<int> bytes) {
    std::string s = good;
    for (int v : bytes) s[at++] = char(v);
    return s;
  };
  const struct {
    const char* name;
    std::string file;
    const char* message;
  } cases[] = {
      {"empty", "", "does not start with a \"BM\" file header"},
      {"not a bitmap", "GIF89a" + std::string(60, '\0'), "does not start with a \"BM\" file header"},
      {"cut in the header", good.substr(0, 30), "ends inside its header"},
      {"header size 64000", patched(14, {0x00, 0xFA}), "header of 64000 bytes"},
      {"2 bits per pixel", patched(28, {2}), "2 bits per pixel"},
      {"two planes", patched(26, {2}), "2 planes"},
      {"run-length compressed", patched(30, {1}), "compression 1"},
      {"zero width", patched(18, {0}), "size 0 x 2"},
      {"2^16 x 2^16 pixels", patched(18, {0, 0, 1, 0, 0, 0, 1, 0}), "larger than 2^28 pixels"},
      {"rows cut short", good.substr(0, good.size() - 1), "rows reach past the end"},
      {"rows start past the end", patched(10, {0xFF, 0xFF, 0xFF, 0x7F}), "rows reach past the end"},
      {"colour table cut short", BitmapBytes(1, 1, 8, {kRed, kGreen}, "").substr(0, 58),
       "colour table reaches past"},
      {"mask with a gap", BitmapBytes(1, 1, 32, {}, std::string(4, '\0'), 3, {0x00FF00F0, 0xFF00, 0xFF}),
       "not one run of bits"},
      {"mask beyond 16 bits", BitmapBytes(1, 1, 16, {}, std::string(4, '\0'), 3, {0xF0000, 0xFF00, 0xFF}),
       "reaches beyond 16 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string file = dir.Write("bad.bmp", c.file);
    TGrayConverter converter;
    try {
      converter.Load(file);
      ADD_FAILURE() << "no error";
    } catch (const EBitmapFileError& e) {
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
      // rfind from position 0 equals 0 only when the message begins with the file's path.
      EXPECT_EQ(e.Message.rfind(file, 0), 0u) << "the message names the file: " << e.Message;
    }
  }
}

TEST(GrayConverter, MissingFileRaises) {
  TempFolder dir;
  TGrayConverter converter;
  // A missing file raises Exception, which need not be EBitmapFileError.
  EXPECT_THROW(converter.Load(dir / "none.bmp"), Exception);
}

// The hand-off bitmap: a gray file becomes an 8-bit platform bitmap and is written back byte for byte; a
// colour file becomes a 24-bit one.
TEST(BitmapFiles, PlatformBitmapRoundTrips) {
  TempFolder dir;
  const std::vector<uint8_t> gray{0, 1, 2, 128, 254, 255, 7, 9, 11, 13};
  const std::string grayFile = dir.Write("gray.bmp", EncodeGrayBitmapFile(5, 2, gray));
  TBitmap bitmap;
  LoadBitmapFromFile(bitmap, grayFile);
  EXPECT_EQ(bitmap.GetPixelFormat(), pf8bit);
  EXPECT_EQ(bitmap.GetScanLine(1)[4], 13);
  SaveBitmapToFile(bitmap, dir / "again.bmp");
  EXPECT_EQ(ReadFileBytes(dir / "again.bmp", 1 << 20), ReadFileBytes(grayFile, 1 << 20));

  const std::string colourFile =
      dir.Write("colour.bmp", BitmapBytes(1, 2, 32, {}, Bytes({30, 120, 200, 255, 1, 2, 3, 0})));
  LoadBitmapFromFile(bitmap, colourFile);
  EXPECT_EQ(bitmap.GetPixelFormat(), pf24bit);
  SaveBitmapToFile(bitmap, dir / "colour24.bmp");
  const TBitmapFileImage image = ReadBitmapFile(dir / "colour24.bmp");
  EXPECT_EQ(image.BitCount, 24);
  // Color(0, 0) is the top row: red 3, green 2, blue 1. Color(0, 1) is the bottom row stored
  // first, bytes 30, 120, 200.
  EXPECT_EQ(image.Color(0, 0), (TBitmapRGB{3, 2, 1}));
  EXPECT_EQ(image.Color(0, 1), (TBitmapRGB{200, 120, 30}));
}
