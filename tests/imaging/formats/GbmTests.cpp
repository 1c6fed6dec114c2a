/*
 * Exercises the GBM module's file-type guessing, header, palette and data readers and writer for
 * BMP, PCX and TGA, then the TPcxGraphic, TDcxGraphic and TTgaGraphic classes built on it. Bmp,
 * Pcx and Tga assemble small files byte by byte, so each test controls exactly the field under
 * test. ReadGbm calls gbm_read_header, gbm_read_palette and gbm_read_data in that order and stops
 * at the first nonzero code. Pixel rows come back padded to 4 bytes with the bottom row first.
 * WriteGbm does the opposite and returns the written bytes for direct inspection.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "Gbm.h"
#include "ThrownMessage.h"
#include "VemDcxGr.h"
#include "VemGbm.h"
#include "VemPcxGr.h"
#include "VemTgaGr.h"

using formats_test::Bytes;
using formats_test::Paint;
using formats_test::SamePixels;
using formats_test::SetBytes;

namespace {

using ByteVector = std::vector<uint8_t>;

// Appends the low byte first (little-endian), so 0x1234 becomes 0x34, 0x12.
void Le16(ByteVector& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
// Two Le16 calls, low half first: 2835 (0x0B13) becomes 0x13, 0x0B, 0, 0.
void Le32(ByteVector& B, uint32_t V) {
  Le16(B, V);
  Le16(B, V >> 16);
}

// A bitmap read through the module's interface.
struct TRead {
  // -1 marks a step that never ran: when a step fails, ReadGbm returns and later fields keep -1.
  GBM_ERR Header = -1, Palette = -1, Data = -1;
  GBM Bitmap;
  // 256 entries is the largest palette the 8-bit cases use.
  GBMRGB Colors[256];
  ByteVector Pixels;
  // Bytes per row, rounded up to a multiple of 4; set only after header and palette succeed.
  int Stride = 0;
  // X counts bytes, not pixels: at 24 bits a pixel spans three bytes in B, G, R order, and at 1 or
  // 4 bits one byte holds several pixels.
  uint8_t At(int X, int Y) const {
    return Pixels[size_t(Y) * size_t(Stride) + size_t(X)];
  }  // Y from the bottom
};

TRead ReadGbm(const ByteVector& File, const char* Name, const char* Options = "") {
  TMemoryStream s;
  SetBytes(s, File);
  TRead r;
  int ft = -1;
  EXPECT_EQ(gbm_guess_filetype(Name, &ft), GBM_ERR_OK);
  r.Header = gbm_read_header(Name, &s, ft, &r.Bitmap, Options);
  // Any nonzero GBM_ERR is a failure, so Palette and Data stay -1.
  if (r.Header) return r;
  r.Palette = gbm_read_palette(&s, ft, &r.Bitmap, r.Colors);
  if (r.Palette) return r;
  // For example, 13 pixels at 4 bits give 52 bits; (52 + 31) / 32 * 4 = 8 bytes per row.
  r.Stride = (r.Bitmap.w * r.Bitmap.bpp + 31) / 32 * 4;
  // 0xEE is a marker: any byte the reader never writes keeps it, which the TGA run-length test
  // checks in the padding.
  r.Pixels.assign(size_t(r.Stride) * size_t(r.Bitmap.h), 0xEE);
  r.Data = gbm_read_data(&s, ft, &r.Bitmap, r.Pixels.data(), nullptr);
  return r;
}

// Only w, h and bpp are set before writing. The bytes are returned even when the expected code is
// an error, and callers then ignore them.
ByteVector WriteGbm(const char* Name, int W, int H, int Bpp, const GBMRGB* Palette, const ByteVector& Data,
                    const char* Options, GBM_ERR Expected = GBM_ERR_OK) {
  TMemoryStream s;
  int ft = -1;
  EXPECT_EQ(gbm_guess_filetype(Name, &ft), GBM_ERR_OK);
  GBM gbm;
  gbm.w = W;
  gbm.h = H;
  gbm.bpp = Bpp;
  EXPECT_EQ(gbm_write(Name, &s, ft, &gbm, Palette, Data.data(), Options, nullptr), Expected);
  return Bytes(s);
}

TEST(Gbm, GuessFileTypeAndTexts) {
  struct Case {
    const char* name;
    GBM_ERR rc;
    int type;
  };
  // Extensions match in any case. A dot inside a directory part, with either slash, does not count
  // as an extension. Each extension maps to its own type index.
  for (const Case c : {Case{"x.PcC", GBM_ERR_OK, 1}, Case{"a.rl8", GBM_ERR_OK, 0},
                       Case{"b.Vst", GBM_ERR_OK, 2}, Case{"dir.bmp/file", GBM_ERR_NOT_FOUND, -1},
                       Case{"dir.bmp\\file", GBM_ERR_NOT_FOUND, -1}, Case{"noext", GBM_ERR_NOT_FOUND, -1},
                       Case{"a.", GBM_ERR_NOT_FOUND, -1}, Case{"a.gif", GBM_ERR_NOT_FOUND, -1}}) {
    int type = -1;
    EXPECT_EQ(gbm_guess_filetype(c.name, &type), c.rc) << c.name;
    if (c.rc == GBM_ERR_OK) {
      EXPECT_EQ(type, c.type) << c.name;
    }
  }
  EXPECT_EQ(gbm_guess_filetype(nullptr, nullptr), GBM_ERR_BAD_ARG);
  // Codes map to fixed texts, and an unknown code such as 12345 falls back to "general error".
  EXPECT_STREQ(gbm_err(5), "bad magic number / signiture block");
  EXPECT_STREQ(gbm_err(302), "cbFix bad");
  EXPECT_STREQ(gbm_err(GBM_ERR_BMP_CBFIX_V4), "cbFix 108 (version 4 bitmap header) not supported");
  EXPECT_STREQ(gbm_err(GBM_ERR_BMP_CBFIX_V5), "cbFix 124 (version 5 bitmap header) not supported");
  EXPECT_STREQ(gbm_err(700), "version number not 4 or 5");
  EXPECT_STREQ(gbm_err(402), "color map entry size not 24 bits per pixel");
  EXPECT_STREQ(gbm_err(12345), "general error");
  GBMFT info;
  // Type 2 is the index ".Vst" guessed above; its query answers the short name "Targa".
  ASSERT_EQ(gbm_query_filetype(2, &info), GBM_ERR_OK);
  EXPECT_EQ(info.flags, 0xCC);
  EXPECT_STREQ(info.short_name, "Targa");
  EXPECT_EQ(gbm_init(), GBM_ERR_OK);
}

// ---- BMP ----

// A Windows bitmap: header of HeaderSize bytes (the fields it covers), palette, then Data as it stands.
ByteVector Bmp(uint32_t HeaderSize, int32_t W, int32_t H, uint16_t Bits, uint32_t Compression,
               uint32_t ColorsUsed, const std::vector<GBMRGB>& Palette, const ByteVector& Data,
               uint16_t Planes = 1) {
  // The info header's fields are written after its 4-byte size field. Resizing to HeaderSize - 4
  // then cuts or zero-pads them: a 16-byte header keeps only width, height, planes and bit count.
  ByteVector header;
  Le32(header, uint32_t(W));
  Le32(header, uint32_t(H));
  Le16(header, Planes);
  Le16(header, Bits);
  Le32(header, Compression);
  Le32(header, uint32_t(Data.size()));
  Le32(header, 2835);
  Le32(header, 2835);
  Le32(header, ColorsUsed);
  Le32(header, 0);
  header.resize(HeaderSize - 4, 0);
  // File header 14 + info header + 4 bytes per palette entry, e.g. 14 + 40 + 256 * 4 = 1078.
  const uint32_t offBits = 14 + HeaderSize + 4 * uint32_t(Palette.size());
  ByteVector b = {'B', 'M'};
  Le32(b, offBits + uint32_t(Data.size()));
  Le32(b, 0);
  Le32(b, offBits);
  Le32(b, HeaderSize);
  b.insert(b.end(), header.begin(), header.end());
  // Each palette entry is stored blue, green, red, then a zero byte.
  for (const auto& c : Palette) b.insert(b.end(), {c.b, c.g, c.r, 0});
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// Entry i has i in all three channels, so field order does not matter when building it.
std::vector<GBMRGB> GrayPalette(int N) {
  std::vector<GBMRGB> p;
  for (int i = 0; i < N; ++i) p.push_back(GBMRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
  return p;
}

TEST(GbmBmp, HeaderSizes) {
  struct Case {
    uint32_t size;
    GBM_ERR rc;
  };
  // Sizes 16, 40, 42, 46 and 64 load, other sizes get GBM_ERR_BMP_CBFIX, and 108 and 124 get their
  // own codes.
  for (const Case c :
       {Case{40, GBM_ERR_OK}, Case{42, GBM_ERR_OK}, Case{46, GBM_ERR_OK}, Case{44, GBM_ERR_BMP_CBFIX},
        Case{16, GBM_ERR_OK}, Case{64, GBM_ERR_OK}, Case{68, GBM_ERR_BMP_CBFIX}, Case{14, GBM_ERR_BMP_CBFIX},
        Case{18, GBM_ERR_BMP_CBFIX}, Case{108, GBM_ERR_BMP_CBFIX_V4}, Case{124, GBM_ERR_BMP_CBFIX_V5}}) {
    // 4 pixels at 24 bits make a 12-byte row, so 24 bytes hold both rows with no padding.
    const auto r = ReadGbm(Bmp(c.size, 4, 2, 24, 0, 0, {}, ByteVector(24, 7)), "a.bmp");
    EXPECT_EQ(r.Header, c.rc) << c.size;
    if (c.rc == GBM_ERR_OK) {
      EXPECT_EQ(r.Data, GBM_ERR_OK) << c.size;
    }
  }
}

TEST(GbmBmp, BadHeaders) {
  // Two planes are refused at the header, like a 16-bit count and a zero width below.
  EXPECT_EQ(ReadGbm(Bmp(40, 4, 2, 8, 0, 0, GrayPalette(256), ByteVector(8), 2), "a.bmp").Header,
            GBM_ERR_BMP_PLANES);
  EXPECT_EQ(ReadGbm(Bmp(40, 4, 2, 16, 0, 0, {}, ByteVector(16)), "a.bmp").Header, GBM_ERR_BMP_BITCOUNT);
  EXPECT_EQ(ReadGbm(Bmp(40, 0, 2, 24, 0, 0, {}, ByteVector(16)), "a.bmp").Header, GBM_ERR_BAD_SIZE);
  // Compression 3 passes the header; it is refused only when the data is read.
  EXPECT_EQ(ReadGbm(Bmp(40, 4, 2, 8, 3, 0, GrayPalette(256), ByteVector(8)), "a.bmp").Data, GBM_ERR_BMP_COMP);
  EXPECT_EQ(ReadGbm({'B', 'X', 0, 0}, "a.bmp").Header, GBM_ERR_BAD_MAGIC);
  // A file that ends right after its magic fails as a read error, not as bad magic.
  EXPECT_EQ(ReadGbm({'B', 'M', 0, 0}, "a.bmp").Header, GBM_ERR_READ);
  // Rows that are not in the file are refused before anyone makes room for them.
  EXPECT_EQ(ReadGbm(Bmp(40, 10000, 10000, 24, 0, 0, {}, ByteVector(16)), "a.bmp").Header, GBM_ERR_READ);
  // The larger picture is refused by its size check, not by the missing rows.
  EXPECT_EQ(ReadGbm(Bmp(40, 30000, 30000, 24, 0, 0, {}, ByteVector(16)), "a.bmp").Header, GBM_ERR_BAD_SIZE);
}

TEST(GbmBmp, ColoursUsedZeroReadsTheFullPalette) {
  const auto r = ReadGbm(Bmp(40, 4, 1, 8, 0, 0, GrayPalette(256), {1, 2, 255, 4}), "a.bmp");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  EXPECT_EQ(r.Colors[255].r, 255);
  EXPECT_EQ(r.Colors[200].g, 200);
  // The third byte of the row, 255, comes through unchanged.
  EXPECT_EQ(r.At(2, 0), 255);
  // More colours than the depth allows are cut to 2^bits.
  const auto cut = ReadGbm(Bmp(40, 4, 1, 4, 0, 300, GrayPalette(16), {0x12, 0x34, 0, 0}), "a.bmp");
  ASSERT_EQ(cut.Data, GBM_ERR_OK);
  // Entry 15 holding 15 shows all 16 entries of the 4-bit palette were read.
  EXPECT_EQ(cut.Colors[15].b, 15);
}

TEST(GbmBmp, TopDownRowsLoadTheRightWayUp) {
  const ByteVector rows = {1, 1, 1, 0, 2, 2, 2, 0};  // top row first in the file
  const auto down = ReadGbm(Bmp(40, 1, -2, 24, 0, 0, {}, rows), "a.bmp");
  ASSERT_EQ(down.Data, GBM_ERR_OK);
  EXPECT_EQ(down.Bitmap.h, 2);
  EXPECT_EQ(down.At(0, 1), 1);  // the picture's top row is the last in memory
  EXPECT_EQ(down.At(0, 0), 2);
}

TEST(GbmBmp, Rle8EndOfBitmapOnTheFirstLineLeavesTheRestZero) {
  // {3, 9} is a run of three 9s, and {0, 1} is the end-of-bitmap escape; rows have 5 pixels padded
  // to 8 bytes.
  const ByteVector rle = {3, 9, 0, 1};
  const auto r = ReadGbm(Bmp(40, 5, 3, 8, 1, 0, GrayPalette(256), rle), "a.rl8");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  EXPECT_EQ(r.At(0, 0), 9);
  EXPECT_EQ(r.At(2, 0), 9);
  EXPECT_EQ(r.At(3, 0), 0);
  for (int y = 1; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(r.At(x, y), 0);
}

TEST(GbmBmp, RleRunsDeltasAndLiteralsAreClippedToThePicture) {
  // A run of 200 on a 5-pixel line, a delta far to the right, a literal longer than the line, then lines
  // beyond the picture.
  const ByteVector rle = {200, 7, 0, 0, 0, 2, 250, 0, 4, 1, 0, 0, 0, 6, 1,
                          2,   3, 4, 5, 6, 0, 0,   3, 3, 0, 0, 9, 9, 0, 1};
  const auto r = ReadGbm(Bmp(40, 5, 3, 8, 1, 0, GrayPalette(256), rle), "a.rl8");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  // {200, 7} is clipped to the 5-pixel row, {0, 0} ends the line, and {0, 2, 250, 0} moves 250 to
  // the right. The run {4, 1} then lies past the row, and the literal {0, 6, ...} is clipped to
  // its first five bytes.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(r.At(x, 0), 7);
  EXPECT_EQ(r.At(4, 1), 0);  // the run after the delta fell outside the line
  EXPECT_EQ(r.At(0, 2), 1);
  EXPECT_EQ(r.At(4, 2), 5);
  // RLE4: two runs alternating nibbles, a literal of three pixels (padded).
  const ByteVector rle4 = {5, 0x12, 0, 3, 0xAB, 0xC0, 0, 0, 0, 1};
  const auto r4 = ReadGbm(Bmp(40, 9, 2, 4, 2, 0, GrayPalette(16), rle4), "a.rl4");
  ASSERT_EQ(r4.Data, GBM_ERR_OK);
  // The run {5, 0x12} gives pixels 1,2,1,2,1 and the literal gives A,B,C, so the bytes are 0x12,
  // 0x12, 0x1A, 0xBC; 9 pixels at 4 bits round to an 8-byte row.
  EXPECT_EQ(r4.At(0, 0), 0x12);
  EXPECT_EQ(r4.At(1, 0), 0x12);
  EXPECT_EQ(r4.At(2, 0), 0x1A);
  EXPECT_EQ(r4.At(3, 0), 0xBC);
  EXPECT_EQ(r4.At(0, 1), 0);
}

TEST(GbmBmp, TruncatedRleIsAReadError) {
  // The stream ends after the escape byte 0, before its code byte.
  EXPECT_EQ(ReadGbm(Bmp(40, 5, 3, 8, 1, 0, GrayPalette(256), {3, 9, 0}), "a.bmp").Data, GBM_ERR_READ);
}

TEST(GbmBmp, OneBitPaletteOptions) {
  const std::vector<GBMRGB> blackWhite = {{0, 0, 0}, {255, 255, 255}};
  const auto file = Bmp(40, 8, 1, 1, 0, 2, blackWhite, {0xF0, 0, 0, 0});
  const auto plain = ReadGbm(file, "a.bmp");
  EXPECT_EQ(plain.Colors[0].r, 255);  // the two entries are exchanged
  // "inv" keeps the entries in file order, and "INVB" also complements the pixel bits: 0xF0 reads
  // as 0x0F. Options match in any case and may be separated by a comma.
  const auto inv = ReadGbm(file, "a.bmp", "inv");
  EXPECT_EQ(inv.Colors[0].r, 0);
  const auto invb = ReadGbm(file, "a.bmp", "inv,INVB");
  EXPECT_EQ(invb.At(0, 0), 0x0F);

  const GBMRGB palette[2] = {{200, 200, 200}, {10, 10, 10}};
  const ByteVector bits = {0xA5, 0, 0, 0};
  // Even with the given 200 and 10 grey entries, the written palette is white then black, and the
  // bits are complemented, 0xA5 to 0x5A.
  const auto written = WriteGbm("a.bmp", 8, 1, 1, palette, bits, "inv invb");
  // 54 bytes of headers, 2 palette entries of 4 bytes, and one 8-pixel 1-bit row padded to 4
  // bytes.
  ASSERT_EQ(written.size(), 54u + 8 + 4);
  EXPECT_EQ(written[54], 255);  // entry 0 white
  EXPECT_EQ(written[58], 0);    // entry 1 black
  EXPECT_EQ(written[62], 0x5A);
  // "darkfg" complements when entry 0 is darker; here it is lighter, so nothing changes.
  EXPECT_EQ(WriteGbm("a.bmp", 8, 1, 1, palette, bits, "darkfg")[62], 0xA5);
  EXPECT_EQ(WriteGbm("a.bmp", 8, 1, 1, palette, bits, "lightfg")[62], 0x5A);
  // "1.1" and "win" together are refused as a bad option.
  WriteGbm("a.bmp", 8, 1, 1, palette, bits, "1.1 win", GBM_ERR_BAD_OPTION);
}

TEST(GbmBmp, WriteReadRoundTrips) {
  for (const char* options : {"", "1.1", "2.0"})
    for (int bpp : {1, 4, 8, 24}) {
      const int w = 13, h = 5, stride = (w * bpp + 31) / 32 * 4;
      ByteVector data(size_t(stride) * h);
      // The padding bytes are filled too, and every byte, padding included, must come back
      // unchanged.
      for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 5);
      const auto palette = GrayPalette(256);
      const auto file = WriteGbm("a.bmp", w, h, bpp, palette.data(), data, options);
      // "inv" keeps the palette order when read back, as OneBitPaletteOptions shows.
      const auto r = ReadGbm(file, "a.bmp", "inv");
      ASSERT_EQ(r.Data, GBM_ERR_OK) << options << bpp;
      EXPECT_EQ(r.Bitmap.bpp, bpp);
      EXPECT_EQ(r.Pixels, data) << options << bpp;
    }
}

TEST(GbmBmp, BitmapArrayTakesTheFirstBitmap) {
  // A 14-byte array header, zero apart from its 'BA' magic, precedes one ordinary BMP.
  ByteVector file = {'B', 'A'};
  file.resize(14, 0);
  const auto bmp = Bmp(40, 1, 1, 24, 0, 0, {}, {1, 2, 3, 0});
  file.insert(file.end(), bmp.begin(), bmp.end());
  // The data offset counts from the start of the file.
  file[14 + 10] = uint8_t(file[14 + 10] + 14);
  const auto r = ReadGbm(file, "a.bmp");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  // Bytes 1, 2, 3 of the single 24-bit pixel are read from the embedded bitmap.
  EXPECT_EQ(r.At(2, 0), 3);
}

// ---- PCX ----

ByteVector Pcx(uint8_t Version, uint8_t Bits, uint8_t Planes, int W, int H, int BytesPerLine,
               const ByteVector& Data) {
  // 128-byte header: 10 is the magic, then version, encoding 1 and bits per plane. Bytes 8 to 11
  // hold the last x and y (W - 1, H - 1), 12 and 14 the resolution, and 65 the plane count. 66 and
  // 67 hold bytes per line, and the data starts at byte 128.
  ByteVector b(128, 0);
  b[0] = 10;
  b[1] = Version;
  b[2] = 1;
  b[3] = Bits;
  b[8] = uint8_t(W - 1);
  b[9] = uint8_t((W - 1) >> 8);
  b[10] = uint8_t(H - 1);
  b[11] = uint8_t((H - 1) >> 8);
  b[12] = 200;  // 200 x 100 dpi
  b[14] = 100;
  // Sets the first byte of each of the 16 header palette triples; the other two stay 0.
  for (int i = 0; i < 16; ++i) b[size_t(16 + 3 * i)] = uint8_t(i * 16);
  b[65] = Planes;
  b[66] = uint8_t(BytesPerLine);
  b[67] = uint8_t(BytesPerLine >> 8);
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

TEST(GbmPcx, VersionsEncodingAndDepths) {
  // A byte with its two top bits set is a run whose count is the low six bits, so 0xC4 0x55 is
  // four bytes of 0x55.
  const ByteVector line = {0xC4,
                           0x55};  // 4 bytes of 0x55: 4 lines of a 8-pixel 1-bit picture? one line of 32 px
  for (uint8_t v : {0, 1, 2, 3, 5})
    EXPECT_EQ(ReadGbm(Pcx(v, 1, 1, 32, 1, 4, line), "a.pcx").Data, GBM_ERR_OK) << int(v);
  for (uint8_t v : {4, 6, 255})
    EXPECT_EQ(ReadGbm(Pcx(v, 1, 1, 32, 1, 4, line), "a.pcx").Header, GBM_ERR_PCX_BAD_VERSION) << int(v);
  auto encoding = Pcx(5, 1, 1, 32, 1, 4, line);
  encoding[2] = 0;
  EXPECT_EQ(ReadGbm(encoding, "a.pcx").Header, GBM_ERR_PCX_BAD_ENCMODE);
  EXPECT_EQ(ReadGbm(Pcx(5, 2, 1, 32, 1, 4, line), "a.pcx").Header, GBM_ERR_PCX_BAD_BITS);
  EXPECT_EQ(ReadGbm(Pcx(5, 8, 2, 32, 1, 4, line), "a.pcx").Header, GBM_ERR_PCX_BAD_BITS);
  auto bad = Pcx(5, 1, 1, 32, 1, 4, line);
  bad[0] = 11;
  EXPECT_EQ(ReadGbm(bad, "a.pcx").Header, GBM_ERR_BAD_MAGIC);
  // An 8-bit file needs the byte 12 769 bytes before its end.
  ByteVector eight = {0xC4, 7};
  eight.resize(2 + 769, 0);
  EXPECT_EQ(ReadGbm(Pcx(5, 8, 1, 4, 1, 4, eight), "a.pcx").Palette, GBM_ERR_PCX_BAD_TRAILER);
  eight[2] = 12;
  const auto ok = ReadGbm(Pcx(5, 8, 1, 4, 1, 4, eight), "a.pcx");
  EXPECT_EQ(ok.Data, GBM_ERR_OK);
  EXPECT_EQ(ok.At(3, 0), 7);
}

TEST(GbmPcx, RunsAndLines) {
  // Two 4-byte lines: a run of 6 continues into the second line, unless "trunc" drops its rest.
  const ByteVector data = {0xC6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  ByteVector withTrailer = data;
  withTrailer.push_back(12);
  withTrailer.resize(withTrailer.size() + 768, 0);
  // Rows have 4 pixels at 8 bits; Y 1 is the file's first line, since rows come back bottom first.
  const auto r = ReadGbm(Pcx(5, 8, 1, 4, 2, 4, withTrailer), "a.pcx");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  EXPECT_EQ(r.At(3, 1), 0x11);  // top row: four of the run
  EXPECT_EQ(r.At(1, 0), 0x11);  // bottom row: the run goes on
  EXPECT_EQ(r.At(2, 0), 0x22);
  const auto t = ReadGbm(Pcx(5, 8, 1, 4, 2, 4, withTrailer), "a.pcx", "trunc");
  ASSERT_EQ(t.Data, GBM_ERR_OK);
  // With "trunc" the two leftover 0x11 are dropped, so the second line starts at 0x22 and ends at
  // 0x55.
  EXPECT_EQ(t.At(0, 0), 0x22);
  EXPECT_EQ(t.At(3, 0), 0x55);
}

TEST(GbmPcx, RunPastTheLastRowStopsAtTheEndOfThePicture) {
  ByteVector trailer = {12};
  trailer.resize(769, 0);
  auto withTrailer = [&](ByteVector Data) {
    Data.insert(Data.end(), trailer.begin(), trailer.end());
    return Data;
  };
  struct Case {
    const char* Name;
    uint8_t Bits, Planes;
    int W, H, BytesPerLine;
    ByteVector Data;
    ByteVector Pixels;  // bottom row first, padding included
  };
  // 0xFF is a run of 63, far more than any of these pictures holds, so the readers must stop at
  // the picture's end.
  const Case cases[] = {
      {"a run of 63 over a 3 x 2 picture", 8, 1, 3, 2, 4, withTrailer({0xFF, 7}), {7, 7, 7, 0, 7, 7, 7, 0}},
      {"a run of 63 starting in the last row",
       8,
       1,
       3,
       2,
       4,
       withTrailer({1, 2, 3, 4, 0xFF, 9}),
       {9, 9, 9, 0, 1, 2, 3, 0}},
      // Red 0x10 0x10, green 0x10 0x20, blue 0x20 0x20: the second run crosses two planes and the end.
      {"a run across the last planes",
       8,
       3,
       2,
       1,
       2,
       {0xC3, 0x10, 0xFF, 0x20},
       {0x20, 0x10, 0x10, 0x20, 0x20, 0x10, 0, 0}},
      {"a run over all four planes", 1, 4, 8, 1, 1, {0xFF, 0x81}, {0xF0, 0, 0, 0x0F}},
  };
  for (const Case& c : cases) {
    // In the plane cases, 8-bit planes come back as B, G, R bytes per pixel. Four 1-bit planes
    // pack into one 4-bit pixel, so a run of 0x81 on all planes gives pixels 0 and 7 the value
    // 0xF.
    const auto r = ReadGbm(Pcx(5, c.Bits, c.Planes, c.W, c.H, c.BytesPerLine, c.Data), "a.pcx");
    ASSERT_EQ(r.Data, GBM_ERR_OK) << c.Name;
    EXPECT_EQ(r.Pixels, c.Pixels) << c.Name;
  }
}

TEST(GbmPcx, BytesPerLineBeyondTheRowStopsAtTheRow) {
  // 3-pixel 8-bit rows (stride 4) declared with 200 bytes per line.
  ByteVector data = {0xFF, 1, 0xFF, 2, 0xFF, 3, 0xCB, 4, 0xFF, 5, 0xFF, 6, 0xFF, 7, 0xCB, 8};
  data.push_back(12);
  data.resize(data.size() + 768, 0);
  const auto r = ReadGbm(Pcx(5, 8, 1, 3, 2, 200, data), "a.pcx");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  EXPECT_EQ(r.Pixels.size(), 8u);
  EXPECT_EQ(r.At(0, 1), 1);
  EXPECT_EQ(r.At(3, 1), 0);  // the padding byte stays 0
  EXPECT_EQ(r.At(0, 0), 5);
}

TEST(GbmPcx, FourPlanesCombine) {
  // 8 pixels, planes 0..3: pixel 0 has all four bits, pixel 7 only plane 2.
  const ByteVector data = {0x80, 0x00, 0x80, 0x00, 0x81, 0x00, 0x80, 0x00};
  // Each plane takes 2 bytes per line. Pixel 0 has bit 0x80 in all four planes, giving 0xF, and
  // pixel 7 has bit 0x01 only in plane 2, giving 4.
  const auto r = ReadGbm(Pcx(5, 1, 4, 8, 1, 2, data), "a.pcx");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  EXPECT_EQ(r.Bitmap.bpp, 4);
  EXPECT_EQ(r.At(0, 0), 0xF0);
  EXPECT_EQ(r.At(3, 0), 0x04);
}

TEST(GbmPcx, WriterRunLengths) {
  ByteVector data(72, 0);
  for (int i = 0; i < 70; ++i) data[size_t(i)] = 9;
  data[70] = 200;
  data[71] = 3;
  const auto palette = GrayPalette(256);
  const auto file = WriteGbm("a.pcx", 72, 1, 8, palette.data(), data, "");
  // 63 of 9 (0xFF), then 7 more (0xC7), then 200 as a one-byte run (0xC1) because 200 has both top
  // bits set, and a literal 3.
  const ByteVector expected = {255, 9, 199, 9, 193, 200, 3};
  ASSERT_GE(file.size(), 128u + expected.size());
  EXPECT_EQ(ByteVector(file.begin() + 128, file.begin() + 128 + long(expected.size())), expected);
  // The 8-bit palette block starts with 12, 769 bytes before the end of the file.
  EXPECT_EQ(file[file.size() - 769], 12);
}

TEST(GbmPcx, FileTooShortForItsPictureIsRefused) {
  // Three planes of 4000 x 4000 with 2 bytes of data are refused at the header.
  EXPECT_EQ(ReadGbm(Pcx(5, 8, 3, 4000, 4000, 4000, {0xFF, 1}), "a.pcx").Header, GBM_ERR_READ);
}

struct GraphicCase {
  TImageFormat format;
};

TEST(PcxGraphic, RoundTripsWithResolution) {
  for (TImageFormat f : {ifBlackWhite, ifColor16, ifColor256, ifTrueColor}) {
    TPcxGraphic g;
    // The picture is 21 pixels wide, which is not a whole number of bytes at 1 or 4 bits, at 300 x
    // 150 dpi.
    g.NewImage(21, 6, f, nullptr, 300, 150);
    Paint(g);
    TMemoryStream s;
    // Three leading bytes check that saving and loading work from the stream's current position,
    // not from its start.
    s.WriteBuffer("xyz", 3);
    g.SaveToStream(&s);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    s.SetPosition(3);
    TPcxGraphic back;
    EXPECT_TRUE(back.CanLoadFromStream(&s));
    back.LoadPage(&s, 1);
    EXPECT_EQ(back.GetImageFormat(), f == ifColor16 ? ifColor16 : f);
    EXPECT_EQ(back.GetXDpi(), 300);
    EXPECT_EQ(back.GetYDpi(), 150);
    std::string where;
    EXPECT_TRUE(SamePixels(g, back, &where)) << int(f) << " " << where;
  }
}

TEST(PcxGraphic, ReadErrorsNameTheStep) {
  TPcxGraphic g;
  TMemoryStream s;
  SetBytes(s, Pcx(4, 1, 1, 8, 1, 2, {0, 0}));
  // Version 4 fails at the header; a lone 0xC2 run byte with no value fails at the data.
  EXPECT_EQ(ThrownMessage([&] { g.LoadPage(&s, 1); }), "gbm_read_header failed.");
  SetBytes(s, Pcx(5, 1, 1, 8, 1, 2, {0xC2}));
  EXPECT_EQ(ThrownMessage([&] { g.LoadPage(&s, 1); }), "gbm_read_data failed.");
  g.NewImage(2, 2, if16Bit, nullptr, 0, 0);
  EXPECT_EQ(ThrownMessage([&] { g.SaveToStream(&s); }), "Internal error: Invalid image format");
}

// ---- DCX ----

TEST(DcxGraphic, PagesTableAndAppend) {
  // Three pages 4, 8 and 12 pixels wide are appended to one stream; each LoadPage seeks its page
  // from the start.
  TMemoryStream file;
  for (int page = 1; page <= 3; ++page) {
    TDcxGraphic g;
    g.NewImage(page * 4, 3, ifColor256, nullptr, 0, 0);
    Paint(g);
    g.AppendToStream(&file);
  }
  TDcxGraphic reader;
  file.SetPosition(0);
  EXPECT_TRUE(reader.CanLoadFromStream(&file));
  EXPECT_EQ(reader.ReadPageCount(&file), 3);
  for (int page = 1; page <= 3; ++page) {
    file.SetPosition(0);
    reader.LoadPage(&file, page);
    EXPECT_EQ(reader.GetWidth(), page * 4);
  }
  file.SetPosition(0);
  // Asking for a page past the last one gives the same message as a damaged header.
  EXPECT_EQ(ThrownMessage([&] { reader.LoadPage(&file, 4); }), "The DCX file header is not valid");
  TDcxGraphic all;
  all.SetLoadAllPages(true);
  file.SetPosition(0);
  all.LoadFromStream(&file);
  EXPECT_EQ(all.PageCount(), 3);

  TMemoryStream bad;
  SetBytes(bad, {1, 2, 3, 4, 0, 0, 0, 0});
  EXPECT_EQ(ThrownMessage([&] { reader.ReadPageCount(&bad); }), "The DCX file header is not valid");
}

TEST(DcxGraphic, FullTableIsRefused) {
  TDcxGraphic g;
  g.NewImage(2, 2, ifBlackWhite, nullptr, 0, 0);
  TMemoryStream file;
  g.SaveToStream(&file);
  // 1023 entries in use: the entry after them is the table's last.
  auto bytes = Bytes(file);
  // The table starts after the 4-byte magic and entry 0 is the saved page, so entries 1 to 1022
  // are filled with a nonzero offset; memcpy stores it in host byte order.
  for (int i = 1; i < 1023; ++i) {
    const uint32_t offset = 4100;
    std::memcpy(&bytes[4 + 4 * size_t(i)], &offset, 4);
  }
  SetBytes(file, bytes);
  TDcxGraphic reader;
  EXPECT_EQ(reader.ReadPageCount(&file), 1023);
  EXPECT_EQ(ThrownMessage([&] { g.AppendToStream(&file); }), "The DCX file header is full");
}

// ---- TGA ----

ByteVector Tga(uint8_t Type, uint8_t Bits, int W, int H, uint8_t Descriptor, const ByteVector& Map,
               int MapFirst, int MapLength, const ByteVector& Data) {
  // 18-byte header with an empty ID field: byte 1 is the map type, 2 the image type, 3 to 6 the
  // map's first entry and length. Byte 7 is the entry size, 24 when a map is present, 12 to 15 the
  // size, 16 the bits and 17 the descriptor. Map and data follow directly.
  ByteVector b(18, 0);
  b[1] = MapLength ? 1 : 0;
  b[2] = Type;
  b[3] = uint8_t(MapFirst);
  b[4] = uint8_t(MapFirst >> 8);
  b[5] = uint8_t(MapLength);
  b[6] = uint8_t(MapLength >> 8);
  b[7] = MapLength ? 24 : 0;
  b[12] = uint8_t(W);
  b[13] = uint8_t(W >> 8);
  b[14] = uint8_t(H);
  b[15] = uint8_t(H >> 8);
  b[16] = Bits;
  b[17] = Descriptor;
  b.insert(b.end(), Map.begin(), Map.end());
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

TEST(GbmTga, HeaderChecks) {
  // 16 bits with a colour map, 15-bit map entries, 8 bits for true colour (type 2) and 24 bits for
  // grey (type 3) are all refused. Type 4 is unknown.
  EXPECT_EQ(ReadGbm(Tga(1, 16, 1, 1, 0, {}, 0, 0, {0, 0}), "a.tga").Header, GBM_ERR_TGA_BAD_BPP);
  auto map15 = Tga(1, 8, 1, 1, 0, ByteVector(3), 0, 1, {0});
  map15[7] = 15;
  EXPECT_EQ(ReadGbm(map15, "a.tga").Header, GBM_ERR_TGA_BAD_PAL);
  EXPECT_EQ(ReadGbm(Tga(2, 8, 1, 1, 0, {}, 0, 0, {0}), "a.tga").Header, GBM_ERR_TGA_BAD_BPP);
  EXPECT_EQ(ReadGbm(Tga(3, 24, 1, 1, 0, {}, 0, 0, {0, 0, 0}), "a.tga").Header, GBM_ERR_TGA_BAD_BPP);
  EXPECT_EQ(ReadGbm(Tga(4, 8, 1, 1, 0, {}, 0, 0, {0}), "a.tga").Header, GBM_ERR_TGA_BAD_TYPE);
  EXPECT_EQ(ReadGbm(Tga(2, 24, 0, 1, 0, {}, 0, 0, {}), "a.tga").Header, GBM_ERR_BAD_SIZE);
  // A second 24-bit pixel is missing, and the short file is refused already at the header.
  EXPECT_EQ(ReadGbm(Tga(2, 24, 2, 1, 0, {}, 0, 0, {1, 2, 3}), "a.tga").Header, GBM_ERR_READ);
  EXPECT_EQ(ReadGbm(Tga(10, 24, 60000, 60000, 0, {}, 0, 0, {0xFF, 1, 2, 3}), "a.tga").Header, GBM_ERR_READ);
}

TEST(GbmTga, PixelDepthsAndOrigin) {
  // 16-bit 0x7FFF is white as far as 5 bits go.
  const auto white = ReadGbm(Tga(2, 16, 1, 1, 0, {}, 0, 0, {0xFF, 0x7F}), "a.tga");
  ASSERT_EQ(white.Data, GBM_ERR_OK);
  // Each 5-bit field of 0x7FFF is 31; 31 << 3 = 248, one byte per channel.
  EXPECT_EQ(ByteVector(white.Pixels.begin(), white.Pixels.begin() + 3), (ByteVector{248, 248, 248}));
  // 32-bit pixels lose their fourth byte; origin at the top puts the first stored row on top.
  const auto top = ReadGbm(Tga(2, 32, 1, 2, 32, {}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}), "a.tga");
  ASSERT_EQ(top.Data, GBM_ERR_OK);
  EXPECT_EQ(top.At(0, 1), 1);
  EXPECT_EQ(top.At(2, 1), 3);
  EXPECT_EQ(top.At(0, 0), 5);
  const auto bottom = ReadGbm(Tga(2, 32, 1, 2, 0, {}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}), "a.tga");
  EXPECT_EQ(bottom.At(0, 0), 1);
}

TEST(GbmTga, RunLengthPacketsCrossRowsAndStopAtTheEnd) {
  // 3 x 2 gray: a repeat of 4, then a literal of 5 of which only 2 fit.
  const ByteVector data = {0x83, 9, 0x04, 1, 2, 3, 4, 5};
  // 0x83 repeats 9 four times (3 + 1) and fills the bottom row and the first top pixel. The
  // literal 0x04 holds five values, of which only 1 and 2 fit; rows are 3 bytes padded to 4.
  const auto r = ReadGbm(Tga(11, 8, 3, 2, 0, {}, 0, 0, data), "a.tga");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  EXPECT_EQ(r.At(0, 0), 9);
  EXPECT_EQ(r.At(0, 1), 9);
  EXPECT_EQ(r.At(1, 1), 1);
  EXPECT_EQ(r.At(2, 1), 2);
  EXPECT_EQ(r.At(3, 1), 0xEE);    // padding untouched
  EXPECT_EQ(r.Colors[77].g, 77);  // gray ramp
  // A lone packet byte is caught by the header's size check; a complete run that leaves pixels
  // unfilled fails at the data.
  EXPECT_EQ(ReadGbm(Tga(11, 8, 3, 2, 0, {}, 0, 0, {0x83}), "a.tga").Header, GBM_ERR_READ);
  EXPECT_EQ(ReadGbm(Tga(11, 8, 3, 2, 0, {}, 0, 0, {0x83, 9}), "a.tga").Data, GBM_ERR_READ);
}

TEST(GbmTga, ColourMapIsBoundedTo256Entries) {
  ByteVector map(300 * 3);
  for (size_t i = 0; i < 300; ++i) map[3 * i + 2] = uint8_t(i);  // red = entry
  // The map starts at entry 10, so map entry k lands in colour 10 + k. Colours below 10 stay 0,
  // and entries past 255 are dropped: colour 255 gets red 245.
  const auto r = ReadGbm(Tga(1, 8, 1, 1, 0, map, 10, 300, {20}), "a.tga");
  ASSERT_EQ(r.Data, GBM_ERR_OK);
  EXPECT_EQ(r.Colors[9].r, 0);
  EXPECT_EQ(r.Colors[10].r, 0);
  EXPECT_EQ(r.Colors[11].r, 1);
  EXPECT_EQ(r.Colors[255].r, 245);
  EXPECT_EQ(r.At(0, 0), 20);
}

TEST(GbmTga, WriteOptions) {
  const ByteVector data = {0x10, 0x20, 0x30, 0};
  const auto palette = GrayPalette(256);
  const auto f16 = WriteGbm("a.tga", 1, 1, 24, nullptr, data, "16");
  EXPECT_EQ(f16[16], 16);
  // Bytes B, G, R of 0x10, 0x20, 0x30 become 5-bit fields, with the first byte in the low bits.
  EXPECT_EQ(f16[18] | (f16[19] << 8), (0x10 >> 3) | ((0x20 >> 3) << 5) | ((0x30 >> 3) << 10));
  const auto f32 = WriteGbm("a.tga", 1, 1, 24, nullptr, data, "32,ydown");
  EXPECT_EQ(f32[17], 32);
  // The fourth byte of each 32-bit pixel is written as 0.
  EXPECT_EQ(ByteVector(f32.begin() + 18, f32.end()), (ByteVector{0x10, 0x20, 0x30, 0}));
  // Both 16 and 32, a 24 option for an 8-bit image, and both yup and ydown are each refused.
  WriteGbm("a.tga", 1, 1, 24, nullptr, data, "16 32", GBM_ERR_BAD_OPTION);
  WriteGbm("a.tga", 1, 1, 8, palette.data(), data, "24", GBM_ERR_BAD_OPTION);
  WriteGbm("a.tga", 1, 1, 24, nullptr, data, "yup ydown", GBM_ERR_BAD_OPTION);
}

TEST(TgaGraphic, GrayLoadsAsColour256AndSavesColourMapped) {
  TMemoryStream s;
  SetBytes(s, Tga(3, 8, 2, 1, 0, {}, 0, 0, {5, 250}));
  TTgaGraphic g;
  EXPECT_TRUE(g.CanLoadFromStream(&s));
  g.LoadFromStream(&s);
  // A type-3 grey file loads as a 256-colour image, and 250 reads as 0xFAFAFA.
  EXPECT_EQ(g.GetImageFormat(), ifColor256);
  EXPECT_EQ(g.GetPixel(1, 0), 0xFAFAFAu);

  TTgaGraphic gray;
  gray.NewImage(3, 2, ifGray256, nullptr, 0, 0);
  Paint(gray);
  TMemoryStream out;
  gray.SaveToStream(&out);
  const auto bytes = Bytes(out);
  // Saving a grey image writes type 1, a colour map whose entry 200 starts with 200.
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[18 + 3 * 200], 200);
  out.SetPosition(0);
  TTgaGraphic back;
  back.LoadFromStream(&out);
  EXPECT_TRUE(SamePixels(gray, back));

  TTgaGraphic small;
  small.NewImage(2, 2, ifColor16, nullptr, 0, 0);
  // A 16-colour image cannot be saved as TARGA.
  EXPECT_EQ(ThrownMessage([&] { small.SaveToStream(&out); }),
            "TARGA image must be true color or 8 bit with palette");
}

TEST(TgaGraphic, TrueColourRoundTrip) {
  TTgaGraphic g;
  // 17 x 9 true colour is painted with a pattern that changes at every position, so any shift or
  // swap of bytes fails SamePixels.
  g.NewImage(17, 9, ifTrueColor, nullptr, 0, 0);
  Paint(g);
  TMemoryStream out;
  g.SaveToStream(&out);
  out.SetPosition(0);
  TTgaGraphic back;
  back.LoadFromStream(&out);
  EXPECT_TRUE(SamePixels(g, back));
}

}  // namespace
