// The picture forms of the desktop's clipboard as other programs write them: PNG and BMP files that
// ImageMagick makes from one picture (of every depth it writes BMP in) come back as that picture; damaged
// files, forms not taken and pictures beyond the bound come back as nothing.
#include "PictureTransfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Graphics.h"
#include "LittleEndian.h"
#include "RunProgram.h"
#include "TempFolder.h"

namespace {

using TBytes = std::vector<uint8_t>;

constexpr int kWidth = 13, kHeight = 7;  // odd: every row of every BMP depth is padded

// The colour of pixel (X, Y) of a picture of Colours colours (2: black and white).
uint32_t ColourAt(int X, int Y, int Colours) {
  const int i = (X + 3 * Y) % Colours;
  if (Colours == 2) return i == 0 ? 0x000000u : 0xFFFFFFu;
  return (uint32_t(37 * i & 0xFF) << 16) | (uint32_t(255 - 4 * i) << 8) | uint32_t(5 * i + 3);
}

TBytes ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The picture of Colours colours as ImageMagick writes it in Format ("BMP3:") with Options.
TBytes Made(const TempFolder& Folder, int Colours, const std::vector<std::string>& Options,
            const std::string& Format) {
  std::string rgba;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = ColourAt(x, y, Colours);
      rgba += {char(c >> 16), char(c >> 8), char(c), char(0xFF)};
    }
  // The first pixel transparent, for the forms that keep alpha.
  rgba[3] = 0;
  std::vector<std::string> args = {"convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                   "-depth",  "8",     "rgba:" + Folder.Write("in.rgba", rgba)};
  args.insert(args.end(), Options.begin(), Options.end());
  args.push_back(Format + (Folder / "out"));
  EXPECT_EQ(testprocess::RunProgram(args), 0);
  return ReadAll(Folder / "out");
}

uint32_t Crc32(const uint8_t* Bytes, size_t Size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < Size; ++i) {
    crc ^= Bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void AppendChunk(TBytes& Png, const char* Type, const TBytes& Data) {
  const auto be32 = [&](uint32_t V) {
    for (int s = 24; s >= 0; s -= 8) Png.push_back(uint8_t(V >> s));
  };
  be32(uint32_t(Data.size()));
  const size_t start = Png.size();
  Png.insert(Png.end(), Type, Type + 4);
  Png.insert(Png.end(), Data.begin(), Data.end());
  be32(Crc32(Png.data() + start, Png.size() - start));
}

// A PNG whose header announces Width x Height pixels of 8-bit RGB, with a few bytes of image data.
TBytes PngHeaderOnly(uint32_t Width, uint32_t Height) {
  TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  TBytes ihdr;
  for (uint32_t v : {Width, Height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  AppendChunk(png, "IHDR", ihdr);
  AppendChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00});
  AppendChunk(png, "IEND", {});
  return png;
}

TEST(PictureTransfer, FilesOfOtherProgramsBecomeThePicture) {
  TempFolder folder;
  const TBytes bmp24 = Made(folder, 60, {"-alpha", "off"}, "BMP3:");
  // The rows of the 24-bit file from the top down, as a negative height says.
  TBytes topDown = bmp24;
  const size_t stride = (kWidth * 3 + 3) / 4 * 4, rows = ReadLe32(&bmp24[10]);
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(&bmp24[rows + (kHeight - 1 - y) * stride], stride, &topDown[rows + y * stride]);
  WriteLe32(&topDown[22], uint32_t(-kHeight));
  struct Case {
    const char* Name;
    TBytes File;
    int Colours;
    int Bits;  // of a BMP file: its depth; 0: a PNG
    bool TransparentFirst;
  };
  const std::vector<Case> cases = {
      {"PNG", Made(folder, 60, {"-alpha", "off"}, "PNG24:"), 60, 0, false},
      {"PNG with alpha, laid over white", Made(folder, 60, {}, "PNG32:"), 60, 0, true},
      {"BMP, 24 bits", bmp24, 60, 24, false},
      {"BMP, 24 bits from the top down", topDown, 60, 24, false},
      {"BMP, 32 bits in bit fields", Made(folder, 60, {}, "BMP:"), 60, 32, false},
      {"BMP, 8-bit palette",
       Made(folder, 60, {"-alpha", "off", "-type", "Palette", "-compress", "None"}, "BMP3:"), 60, 8, false},
      {"BMP, 4-bit palette", Made(folder, 5, {"-alpha", "off", "-type", "Palette"}, "BMP3:"), 5, 4, false},
      {"BMP, 1 bit", Made(folder, 2, {"-alpha", "off", "-type", "Palette"}, "BMP3:"), 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_GT(c.File.size(), 30u);
    if (c.Bits != 0) {
      ASSERT_EQ(ReadLe16(&c.File[28]), c.Bits);
    }
    const std::unique_ptr<TBitmap> p =
        c.Bits != 0 ? DecodeBmpFile(c.File.data(), c.File.size()) : DecodePng(c.File.data(), c.File.size());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetWidth(), kWidth);
    ASSERT_EQ(p->GetHeight(), kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t expected =
            x == 0 && y == 0 && c.TransparentFirst ? 0xFFFFFFu : ColourAt(x, y, c.Colours);
        wrong += (p->GetPixelColor32(x, y) & 0xFFFFFF) != expected;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PictureTransfer, DamagedFilesAndPicturesBeyondTheBoundComeBackAsNothing) {
  TempFolder folder;
  const TBytes bmp24 = Made(folder, 60, {"-alpha", "off"}, "BMP3:");
  const TBytes bmp4 = Made(folder, 5, {"-alpha", "off", "-type", "Palette"}, "BMP3:");
  const TBytes bmp32 = Made(folder, 60, {}, "BMP:");
  const TBytes png = Made(folder, 60, {"-alpha", "off"}, "PNG24:");
  const auto changed = [](TBytes File, size_t At, uint32_t Value, int Size = 4) {
    if (Size == 4) WriteLe32(&File[At], Value);
    if (Size == 2) WriteLe16(&File[At], uint16_t(Value));
    return File;
  };
  // A 1-bit picture of more pixels than any bitmap may have, whole in its bytes.
  const int side = 16400;
  const uint32_t stride = (side / 8 + 3) / 4 * 4;
  TBytes huge(62 + size_t(stride) * side, 0);
  huge[0] = 'B';
  huge[1] = 'M';
  WriteLe32(&huge[10], 62);
  WriteLe32(&huge[14], 40);
  WriteLe32(&huge[18], side);
  WriteLe32(&huge[22], side);
  WriteLe16(&huge[26], 1);
  WriteLe16(&huge[28], 1);
  struct Case {
    const char* Name;
    TBytes File;
    bool Png;
  };
  const std::vector<Case> cases = {
      {"not a BMP file", changed(bmp24, 0, 'X', 2), false},
      {"rows cut short", TBytes(bmp24.begin(), bmp24.end() - 1), false},
      {"information header past the end", changed(bmp24, 14, 0x10000), false},
      {"rows past the end", changed(bmp24, 10, uint32_t(bmp24.size())), false},
      {"run-length compressed", changed(bmp4, 30, 2), false},
      {"16 bits per pixel", changed(bmp24, 28, 16, 2), false},
      {"no width", changed(bmp24, 18, 0), false},
      {"a colour table larger than its depth", changed(bmp4, 46, 17), false},
      {"a colour table over the rows", changed(bmp4, 10, 54 + 4 * 4), false},
      {"bit fields elsewhere", changed(bmp32, 54, 0xFF), false},
      {"more pixels than the bound", huge, false},
      {"PNG cut short", TBytes(png.begin(), png.begin() + png.size() / 2), true},
      {"PNG of more pixels than the bound", PngHeaderOnly(20000, 20000), true},
      {"no PNG", bmp24, true},
  };
  // The unchanged files are read, so that each case fails for its own damage.
  ASSERT_NE(DecodeBmpFile(bmp24.data(), bmp24.size()), nullptr);
  ASSERT_NE(DecodeBmpFile(bmp4.data(), bmp4.size()), nullptr);
  ASSERT_NE(DecodeBmpFile(bmp32.data(), bmp32.size()), nullptr);
  ASSERT_NE(DecodePng(png.data(), png.size()), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint8_t* bytes = c.File.data();
    EXPECT_EQ(c.Png ? DecodePng(bytes, c.File.size()) : DecodeBmpFile(bytes, c.File.size()), nullptr);
  }
}

}  // namespace
