/*
 * Tests that a TVemBitmap32 is written as a 32-bit BMP, to a file or to any stream, by reading the
 * bytes back and checking the header fields and the pixel order. The fixture makes a temporary
 * folder in SetUp and removes it with everything in it in TearDown, so each file test writes into
 * a fresh folder. LE32 and LE16 read little-endian header fields out of the bytes read back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DCM32.h"

namespace {

namespace fs = std::filesystem;

class BmpFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("kestra-graphics-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so the size assertions that follow fail
    // instead of reading past the end.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

// No bounds check: at + 3 must lie inside b, which is why each test asserts the file size before
// reading fields.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t LE16(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

TEST_F(BmpFileTest, WritesA32BitBottomUpWindowsBitmap) {
  TVemBitmap32 b;
  b.SetSize(3, 2);
  const TColor32 pixels[6] = {0xFF102030, 0x80405060, 0x00708090, 0xFFA0B0C0, 0x01D0E0F0, 0xFE010203};
  std::copy(pixels, pixels + 6, b.GetBits());
  const fs::path file = folder_ / "picture.bmp";
  b.SaveToFile(file.string());
  const std::vector<uint8_t> bytes = ReadAll(file);
  // 54 is the 14-byte file header plus the 40-byte info header; 3 x 2 pixels x 4 bytes give 24,
  // and a 4-byte pixel needs no row padding.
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
  EXPECT_EQ(LE32(bytes, 22), 2u);   // height, positive: bottom-up
  EXPECT_EQ(LE16(bytes, 26), 1u);   // planes
  EXPECT_EQ(LE16(bytes, 28), 32u);  // bits per pixel
  EXPECT_EQ(LE32(bytes, 30), 0u);   // BI_RGB
  EXPECT_EQ(LE32(bytes, 34), 24u);  // image size
  EXPECT_EQ(LE32(bytes, 38), 0u);
  EXPECT_EQ(LE32(bytes, 42), 0u);
  EXPECT_EQ(LE32(bytes, 46), 0u);  // colours used
  EXPECT_EQ(LE32(bytes, 50), 0u);

  // Bottom row first, each pixel B, G, R, A.
  const uint8_t expected[24] = {0xC0, 0xB0, 0xA0, 0xFF, 0xF0, 0xE0, 0xD0, 0x01, 0x03, 0x02, 0x01, 0xFE,
                                0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0x80, 0x90, 0x80, 0x70, 0x00};
  // Row 1 comes first: pixels[3] = 0xFFA0B0C0 becomes C0 B0 A0 FF, so each colour is stored low
  // byte first, with alpha last.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()),
            std::vector<uint8_t>(expected, expected + 24));
}

TEST_F(BmpFileTest, RewritingReplacesTheFileAndAnEmptyBitmapWritesOnlyTheHeaders) {
  const fs::path file = folder_ / "again.bmp";
  TVemBitmap32 b;
  b.SetSize(10, 10);
  b.SaveToFile(file.string());
  b.SetSize(0, 0);
  // The first save wrote 54 + 10 x 10 x 4 = 454 bytes, so a size of exactly 54 shows that the
  // second save truncated the file and did not just overwrite its start.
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
  // Only folder_ exists, not "missing", so opening the file for writing has to fail.
  EXPECT_THROW(b.SaveToFile((folder_ / "missing" / "x.bmp").string()), EFCreateError);
}

TEST(BmpStream, WritesToAnyStream) {
  TVemBitmap32 b;
  b.SetSize(2, 1);
  b.FillRectS(0, 0, 2, 1, 0xFFFF0000);
  TMemoryStream stream;
  b.SaveToStream(stream);
  // 54 header bytes plus 2 x 1 x 4 pixel bytes.
  ASSERT_EQ(stream.GetSize(), 62);
  const uint8_t* p = static_cast<const uint8_t*>(stream.GetMemory());
  // 0xFFFF0000 is written as 00 00 FF FF, so blue at 54 is 0 and red at 56 and alpha at 57 are
  // 0xFF.
  EXPECT_EQ(p[54], 0x00);
  EXPECT_EQ(p[56], 0xFF);
  EXPECT_EQ(p[57], 0xFF);
}

}  // namespace
