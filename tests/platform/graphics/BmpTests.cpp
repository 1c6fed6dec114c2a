/*
 * Tests the BMP writer of TVemBitmap32 and the shared bitmap header helpers. Files go into a
 * per-process temporary folder that is removed after each test. Their bytes are decoded with small
 * little-endian readers to check the 14-byte file header, the 40-byte info header and the pixel
 * rows in order. A second group writes headers with BitmapFileHeaders and reads them back through
 * ReadBitmapFileHeader and ReadBitmapInfoHeader, including a longer and a shorter info header.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BitmapFileHeaders.h"
#include "DCM32.h"

namespace {

namespace fs = std::filesystem;

class BmpFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    folder_ = fs::temp_directory_path() / ("kestra-graphics-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the raw bytes with no whitespace skipping; a file that cannot be opened gives an empty
    // vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

// Assembles a little-endian word; the caller must make sure bytes at through at + 3 exist.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t LE16(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

TEST_F(BmpFileTest, WritesA32BitBottomUpWindowsBitmap) {
  TVemBitmap32 b;
  b.SetSize(3, 2);
  // The alphas include 0x00, 0x01 and 0xFE, to show that alpha is written as given and not forced
  // to opaque.
  const TColor32 pixels[6] = {0xFF102030, 0x80405060, 0x00708090, 0xFFA0B0C0, 0x01D0E0F0, 0xFE010203};
  std::copy(pixels, pixels + 6, b.GetBits());
  const fs::path file = folder_ / "picture.bmp";
  b.SaveToFile(file.string());
  const std::vector<uint8_t> bytes = ReadAll(file);
  // 54 header bytes plus 3 x 2 pixels of 4 bytes each.
  ASSERT_EQ(bytes.size(), 54u + 24u);

  // File header.
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(LE32(bytes, 2), 78u);   // file size
  EXPECT_EQ(LE32(bytes, 6), 0u);    // reserved
  EXPECT_EQ(LE32(bytes, 10), 54u);  // offset of the pixels
  // BITMAPINFOHEADER.
  EXPECT_EQ(LE32(bytes, 14), 40u);
  EXPECT_EQ(LE32(bytes, 18), 3u);   // width
  // A positive height means bottom-up, so row 1 (pixels 3 to 5) is stored first.
  EXPECT_EQ(LE32(bytes, 22), 2u);   // height, positive: bottom-up
  EXPECT_EQ(LE16(bytes, 26), 1u);   // planes
  EXPECT_EQ(LE16(bytes, 28), 32u);  // bits per pixel
  EXPECT_EQ(LE32(bytes, 30), 0u);   // BI_RGB
  // Rows of 3 x 4 = 12 bytes need no padding; 2 rows give 24.
  EXPECT_EQ(LE32(bytes, 34), 24u);  // image size
  EXPECT_EQ(LE32(bytes, 38), 0u);
  EXPECT_EQ(LE32(bytes, 42), 0u);
  EXPECT_EQ(LE32(bytes, 46), 0u);  // colours used
  EXPECT_EQ(LE32(bytes, 50), 0u);

  // Bottom row first, each pixel B, G, R, A.
  const uint8_t expected[24] = {0xC0, 0xB0, 0xA0, 0xFF, 0xF0, 0xE0, 0xD0, 0x01, 0x03, 0x02, 0x01, 0xFE,
                                0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0x80, 0x90, 0x80, 0x70, 0x00};
  // Each 0xAARRGGBB word is stored as its little-endian bytes B, G, R, A.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()),
            std::vector<uint8_t>(expected, expected + 24));
}

TEST_F(BmpFileTest, RewritingReplacesTheFileAndAnEmptyBitmapWritesOnlyTheHeaders) {
  const fs::path file = folder_ / "again.bmp";
  TVemBitmap32 b;
  b.SetSize(10, 10);
  b.SaveToFile(file.string());
  // Saving a 0 x 0 bitmap over the 10 x 10 file must leave only the 54 header bytes, so the old
  // file has to be truncated, not partly overwritten.
  b.SetSize(0, 0);
  b.SaveToFile(file.string());
  const std::vector<uint8_t> bytes = ReadAll(file);
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(LE32(bytes, 2), 54u);
  EXPECT_EQ(LE32(bytes, 18), 0u);
  EXPECT_EQ(LE32(bytes, 22), 0u);
}

TEST_F(BmpFileTest, AFolderThatDoesNotExistRaisesCreateError) {
  TVemBitmap32 b;
  b.SetSize(1, 1);
  // The parent folder does not exist, so creating the file fails with EFCreateError.
  EXPECT_THROW(b.SaveToFile((folder_ / "missing" / "x.bmp").string()), EFCreateError);
}

TEST(BmpStream, WritesToAnyStream) {
  TVemBitmap32 b;
  b.SetSize(2, 1);
  // Opaque red; the stream holds 54 + 2 x 4 = 62 bytes, and the first pixel's bytes are B = 0, G =
  // 0, R = FF, A = FF.
  b.FillRectS(0, 0, 2, 1, 0xFFFF0000);
  TMemoryStream stream;
  b.SaveToStream(stream);
  ASSERT_EQ(stream.GetSize(), 62);
  const uint8_t* p = static_cast<const uint8_t*>(stream.GetMemory());
  EXPECT_EQ(p[54], 0x00);
  EXPECT_EQ(p[56], 0xFF);
  EXPECT_EQ(p[57], 0xFF);
}

}  // namespace

namespace {

// The one writer and reader of bitmap file headers: what is written reads back, sizes and offsets follow
// the colour table and the padded rows, and a longer (version 5) header gives the same fields.
TEST(BitmapFileHeaders, WrittenHeadersReadBackAndLongerHeadersReadTheSameFields) {
  // Width 5, height -3 (top-down), 8 bits per pixel, a 256-entry colour table and a colours-used
  // value of 7, as the read-back below confirms.
  const auto h = BitmapFileHeaders(5, -3, 8, 256, 7);
  const std::vector<uint8_t> b(h.begin(), h.end());
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // An 8-bit row of 5 bytes is padded to 8, times 3 rows (the absolute height), after 54 header
  // bytes and a 256 x 4 = 1024-byte colour table.
  EXPECT_EQ(LE32(b, 2), 54u + 1024u + 8u * 3u);  // rows of 5 bytes padded to 8
  EXPECT_EQ(LE32(b, 6), 0u);
  EXPECT_EQ(LE32(b, 10), 54u + 1024u);
  EXPECT_EQ(LE32(b, 14), 40u);
  EXPECT_EQ(LE16(b, 26), 1u);
  EXPECT_EQ(LE32(b, 30), 0u);
  EXPECT_EQ(LE32(b, 34), 24u);
  EXPECT_EQ(LE32(b, 38), 0u);
  EXPECT_EQ(LE32(b, 46), 7u);
  TBitmapFileHeader file;
  ASSERT_TRUE(ReadBitmapFileHeader(b.data(), file));
  EXPECT_EQ(file.OffBits, 54u + 1024u);
  EXPECT_EQ(file.InfoSize, 40u);
  // Builds a 124-byte info header: the 40 real bytes, filler after them and the size field set to
  // 124. The reader must take the same fields from the same offsets and ignore the rest.
  std::vector<uint8_t> v5(b.begin() + 14, b.end());
  v5.resize(124, 0xEE);
  v5[0] = 124;
  for (const auto& [header, size] :
       {std::pair{&b[14], uint32_t(40)}, std::pair{static_cast<const uint8_t*>(v5.data()), uint32_t(124)}}) {
    const TBitmapInfoFields f = ReadBitmapInfoHeader(header, size);
    EXPECT_EQ(f.Width, 5);
    EXPECT_EQ(f.Height, -3);
    EXPECT_EQ(f.Planes, 1u);
    EXPECT_EQ(f.BitCount, 8u);
    EXPECT_EQ(f.Compression, 0u);
    EXPECT_EQ(f.ImageSize, 24u);
    EXPECT_TRUE(f.HasColorsUsed);
    EXPECT_EQ(f.ColorsUsed, 7u);
  }
  // A 16-byte header ends after the bit count: no compression, no colours-used field.
  const TBitmapInfoFields shortHeader = ReadBitmapInfoHeader(v5.data(), 16);
  EXPECT_EQ(shortHeader.Compression, 0u);
  EXPECT_FALSE(shortHeader.HasColorsUsed);
  // The signature must be "BM"; the remaining bytes are zero.
  const uint8_t notBm[18] = {'B', 'A'};
  EXPECT_FALSE(ReadBitmapFileHeader(notBm, file));
}

}  // namespace
