// The display conversion kernels on small frames, the colour-table region lookup, the window tables and the
// rotation and flip copies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DCM_DisplayKernels.h"
#include "PixelCopyReference.h"
#include "WindowReference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each value is written as a little-endian 16-bit word. Negative values give their two's
// complement bytes, so -1 becomes FF FF.
Bytes Words16(const std::vector<int>& Values) {
  Bytes out;
  for (int v : Values) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

// Values go through uint64_t, so negative numbers give two's complement bytes and 4000000000 fits
// as an unsigned 32-bit word.
Bytes Words32(const std::vector<int64_t>& Values) {
  Bytes out;
  for (int64_t v : Values)
    for (int k = 0; k < 4; ++k)
      out.push_back(static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * k)) & 0xFF));
  return out;
}

constexpr TColor32 Gray(unsigned w) {
  // The packing is 0xAARRGGBB with opaque alpha, so Gray(64) is 0xFF404040.
  return 0xFF000000u | (w << 16) | (w << 8) | w;
}
constexpr TColor32 Rgb(unsigned r, unsigned g, unsigned b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// A palette whose entry w is (R, G, B) = (w, 255 - w, w / 2) unless filled otherwise.
std::unique_ptr<TDicomImagePalette> Ramp(TRect Rect = {}) {
  // Example: entry 100 is (100, 155, 50). The default empty Rect makes the palette cover the whole
  // image.
  auto p = std::make_unique<TDicomImagePalette>();
  for (int w = 0; w < 256; ++w) {
    p->Red[static_cast<size_t>(w)] = static_cast<uint8_t>(w);
    p->Green[static_cast<size_t>(w)] = static_cast<uint8_t>(255 - w);
    p->Blue[static_cast<size_t>(w)] = static_cast<uint8_t>(w / 2);
  }
  p->Rect = Rect;
  return p;
}

std::unique_ptr<TDicomImagePalette> Solid(uint8_t R, uint8_t G, uint8_t B, TRect Rect = {}) {
  // Every entry holds the same colour, so the output shows only which palette held a pixel,
  // whatever its windowed value.
  auto p = std::make_unique<TDicomImagePalette>();
  std::fill(p->Red.begin(), p->Red.end(), R);
  std::fill(p->Green.begin(), p->Green.end(), G);
  std::fill(p->Blue.begin(), p->Blue.end(), B);
  p->Rect = Rect;
  return p;
}

// Pixels of a 24-bit bitmap as 32-bit opaque colours.
std::vector<TColor32> Pixels24(TBitmap& B) {
  std::vector<TColor32> out;
  for (int y = 0; y < B.GetHeight(); ++y) {
    const uint8_t* line = B.GetScanLine(y);
    // A 24-bit scan line stores blue, green, red, so byte 3x + 2 is red and byte 3x is blue.
    for (int x = 0; x < B.GetWidth(); ++x) out.push_back(Rgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]));
  }
  return out;
}

}  // namespace

// ---- Region lookup ----

TEST(DisplayKernelRegions, EmptyRectanglesHoldEveryPixelAndOthersHoldTheirBoundsInclusive) {
  // TRect is read as {Left, Top, Right, Bottom} and the point as (x, y). A rectangle with Left =
  // Right or Top = Bottom holds every point, even one far outside.
  EXPECT_TRUE(PointInLUTRect(TRect{5, 5, 5, 20}, 100, 100));  // Left = Right
  EXPECT_TRUE(PointInLUTRect(TRect{10, 10, 10, 50}, 0, 0));
  EXPECT_TRUE(PointInLUTRect(TRect{1, 7, 9, 7}, -3, 40));  // Top = Bottom
  // Both corners, (2, 3) and (4, 5), lie inside, so Right and Bottom are inclusive.
  EXPECT_TRUE(PointInLUTRect(TRect{2, 3, 4, 5}, 2, 3));
  EXPECT_TRUE(PointInLUTRect(TRect{2, 3, 4, 5}, 4, 5));
  EXPECT_FALSE(PointInLUTRect(TRect{2, 3, 4, 5}, 5, 5));
  EXPECT_FALSE(PointInLUTRect(TRect{2, 3, 4, 5}, 1, 3));
  EXPECT_FALSE(PointInLUTRect(TRect{2, 3, 4, 5}, 3, 6));
}

TEST(DisplayKernelRegions, TheLastPaletteHoldingThePixelIsFound) {
  TDicomPaletteList luts;
  // An empty list and a null list both give nullptr.
  EXPECT_EQ(FindLUTRegion(0, 0, &luts), nullptr);
  EXPECT_EQ(FindLUTRegion(0, 0, nullptr), nullptr);
  luts.push_back(Solid(1, 1, 1));                     // whole image
  luts.push_back(Solid(2, 2, 2, TRect{0, 0, 1, 1}));  // top-left 2 x 2
  luts.push_back(Solid(3, 3, 3, TRect{1, 1, 3, 3}));
  // (0, 0) lies in luts[0] and luts[1] but not in luts[2], which starts at 1, so luts[1], the
  // later one, wins. (1, 1) lies in all three, so luts[2] wins. (3, 0) lies beyond luts[1]'s right
  // edge and above luts[2], so only luts[0] holds it.
  EXPECT_EQ(FindLUTRegion(0, 0, &luts), luts[1].get());
  EXPECT_EQ(FindLUTRegion(1, 1, &luts), luts[2].get());
  EXPECT_EQ(FindLUTRegion(3, 0, &luts), luts[0].get());
  EXPECT_EQ(FindLUTRegion(9, 9, &luts), luts[0].get());
}

TEST(DisplayKernelRegions, MoveLongsMovesOverlappingRanges) {
  uint32_t v[5] = {1, 2, 3, 4, 5};
  // The ranges overlap, with the target one element ahead, like memmove. Copying front to back
  // would give all ones.
  MoveLongs(v, v + 1, 4);
  EXPECT_EQ(std::vector<uint32_t>(v, v + 5), (std::vector<uint32_t>{1, 1, 2, 3, 4}));
  // A move onto itself leaves the values unchanged.
  MoveLongs(v, v, 5);
  EXPECT_EQ(v[4], 4u);
}

// ---- Window arithmetic ----

struct WindowCase {
  const char* Name;
  int64_t V;
  int Low;
  int High;
  bool Invert;
  bool Round;
  int Expected;
};

class WindowSampleTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowSampleTest, GivesTheDisplayValue) {
  const WindowCase& c = GetParam();
  EXPECT_EQ(WindowSample(c.V, c.Low, c.High, c.Invert, c.Round), c.Expected);
}

// F is 255 / (High - Low) in single precision; the value is (V - Low) x F, either cut or rounded
// half to even, and Invert gives 255 minus it. Example: the shifted window spans 400, so F =
// 0.6375, and 200 x F = 127.5 cuts to 127. With High = Low, samples at or below Low give 0 and
// samples above give 255.
INSTANTIATE_TEST_SUITE_P(
    Kernels, WindowSampleTest,
    ::testing::Values(WindowCase{"Identity", 128, 0, 255, false, false, 128},
                      WindowCase{"IdentityInverted", 128, 0, 255, true, false, 127},
                      WindowCase{"BelowLow", -5, 0, 255, false, false, 0},
                      WindowCase{"BelowLowInverted", -5, 0, 255, true, false, 255},
                      WindowCase{"AboveHigh", 300, 0, 255, false, false, 255},
                      // 255 / 7 in single precision is 36.42857; 7 x that is 254.99999.
                      WindowCase{"SingleFactorTrunc", 7, 0, 7, false, false, 254},
                      WindowCase{"SingleFactorRound", 7, 0, 7, false, true, 255},
                      WindowCase{"HalfRoundsToEvenUp", 3, 0, 510, false, true, 2},
                      WindowCase{"HalfRoundsToEvenDown", 5, 0, 510, false, true, 2},
                      WindowCase{"HalfOfOneRoundsToZero", 1, 0, 510, false, true, 0},
                      WindowCase{"HalfTruncated", 3, 0, 510, false, false, 1},
                      WindowCase{"ShiftedWindow", 1064, 864, 1264, false, false, 127},
                      WindowCase{"ThresholdAtLow", 10, 10, 10, false, false, 0},
                      WindowCase{"ThresholdAbove", 11, 10, 10, false, false, 255},
                      WindowCase{"ThresholdBelowInverted", 9, 10, 10, true, false, 255},
                      WindowCase{"Wide32Bit", 4000000000LL, 0, 2000000000, false, false, 255},
                      WindowCase{"NegativeWindowAllAbove", 0, -20, -10, false, false, 255}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- 32-bit kernels ----

TEST(DisplayKernel32, Gray8WithoutTablesIsOpaqueGray) {
  const Bytes data{0, 64, 128, 255};
  std::vector<TColor32> out(4, 0);
  // Pixels are row-major: data[0..1] is row 0. Without palettes the output is gray.
  ConvertGray8ToBitmap32(data.data(), 2, 2, false, nullptr, 0, 255, out.data());
  EXPECT_EQ(out, (std::vector<TColor32>{Gray(0), Gray(64), Gray(128), Gray(255)}));
  TDicomPaletteList empty;
  // An empty palette list acts like none at all. Inversion gives 255 - 64 = 191 and 255 - 128 =
  // 127.
  ConvertGray8ToBitmap32(data.data(), 2, 2, true, &empty, 0, 255, out.data());
  EXPECT_EQ(out, (std::vector<TColor32>{Gray(255), Gray(191), Gray(127), Gray(0)}));
}

TEST(DisplayKernel32, SixteenBitSamplesRoundWithoutPalettesAndTruncWithThem) {
  // Low 0, High 510: F = 0.5; samples 3 and 5 give 1.5 and 2.5.
  const Bytes data = Words16({3, 5, 1, 510});
  std::vector<TColor32> out(4, 0);
  // With no palette list the kernel rounds half to even: 1.5 -> 2, 2.5 -> 2 and 0.5 -> 0.
  ConvertGrayU16ToBitmap32(data.data(), 4, 1, false, nullptr, 0, 510, out.data());
  EXPECT_EQ(out, (std::vector<TColor32>{Gray(2), Gray(2), Gray(0), Gray(255)}));
  // A palette that holds no pixel of the frame: gray, but cut toward zero.
  TDicomPaletteList luts;
  luts.push_back(Solid(9, 9, 9, TRect{100, 100, 200, 200}));
  // Because a list is given, even though no rectangle holds a pixel, the values are cut: 1.5 -> 1,
  // while 2.5 -> 2 as before.
  ConvertGrayU16ToBitmap32(data.data(), 4, 1, false, &luts, 0, 510, out.data());
  EXPECT_EQ(out, (std::vector<TColor32>{Gray(1), Gray(2), Gray(0), Gray(255)}));
}

TEST(DisplayKernel32, SignedSixteenBitSamplesKeepTheirSign) {
  // The negative words are written in two's complement, and the S16 kernel must read them as
  // signed.
  const Bytes data = Words16({-1000, -1, 0, 1000});
  std::vector<TColor32> out(4, 0);
  ConvertGrayS16ToBitmap32(data.data(), 2, 2, false, nullptr, -1000, 1000, out.data());
  // F = 255 / 2000 in single precision is 0.12749999: 999 x F = 127.37 and 1000 x F = 127.49999.
  EXPECT_EQ(out, (std::vector<TColor32>{Gray(0), Gray(127), Gray(127), Gray(255)}));
}

TEST(DisplayKernel32, ThirtyTwoBitSamplesAreWindowedAsNumbers) {
  const Bytes unsignedData = Words32({0, 100000, 200000, 4000000000LL});
  std::vector<TColor32> out(4, 0);
  ConvertGrayU32ToBitmap32(unsignedData.data(), 4, 1, false, nullptr, 0, 200000, out.data());
  // 4000000000 is read as an unsigned word above High, so it gives 255 and does not wrap to a
  // negative value.
  EXPECT_EQ(out, (std::vector<TColor32>{Gray(0), Gray(127), Gray(255), Gray(255)}));
  const Bytes signedData = Words32({-200000, -100000, 0, 100000});
  // The window is inverted: -200000 is at Low, so it gives 0 and inverts to 255. The midpoint
  // gives 127, which inverts to 128. 0 and everything above High give 255, which inverts to 0.
  ConvertGrayS32ToBitmap32(signedData.data(), 4, 1, true, nullptr, -200000, 0, out.data());
  EXPECT_EQ(out, (std::vector<TColor32>{Gray(255), Gray(128), Gray(0), Gray(0)}));
}

TEST(DisplayKernel32, PalettesColourThePixelsTheirRectanglesHoldAndTheLaterOneWins) {
  // 3 x 2 frame, all samples 10 (w = 10 with the identity window).
  const Bytes data(6, 10);
  TDicomPaletteList luts;
  luts.push_back(Solid(200, 0, 0, TRect{0, 0, 1, 1}));  // columns 0-1, rows 0-1
  luts.push_back(Solid(0, 0, 200, TRect{1, 0, 1, 0}));  // Left = Right: the whole image
  std::vector<TColor32> out(6, 0);
  ConvertGray8ToBitmap32(data.data(), 3, 2, false, &luts, 0, 255, out.data());
  EXPECT_EQ(out, std::vector<TColor32>(6, Rgb(0, 0, 200)));

  luts[1]->Rect = TRect{1, 1, 2, 2};  // columns 1-2 of rows 1-2: row 1 of the frame
  ConvertGray8ToBitmap32(data.data(), 3, 2, false, &luts, 0, 255, out.data());
  // Pixel (2, 0) lies in neither rectangle, so it keeps its windowed gray value, 10.
  EXPECT_EQ(out, (std::vector<TColor32>{Rgb(200, 0, 0), Rgb(200, 0, 0), Gray(10),  //
                                        Rgb(200, 0, 0), Rgb(0, 0, 200), Rgb(0, 0, 200)}));
}

TEST(DisplayKernel32, PalettesAreIndexedByTheWindowedValue) {
  const Bytes data{0, 100, 255};
  TDicomPaletteList luts;
  luts.push_back(Ramp());
  std::vector<TColor32> out(3, 0);
  // Each palette is indexed after inversion: 0 -> 255 gives (255, 0, 127), and 100 -> 155 gives
  // (155, 100, 155 / 2 = 77).
  ConvertGray8ToBitmap32(data.data(), 3, 1, true, &luts, 0, 255, out.data());
  EXPECT_EQ(out, (std::vector<TColor32>{Rgb(255, 0, 127), Rgb(155, 100, 77), Rgb(0, 255, 0)}));
}

struct ColorCase {
  const char* Name;
  // The kernel takes data, columns, rows, invert, the palette list, Low, High and the 32-bit
  // target, in the same order as the named kernels.
  std::function<void(const uint8_t*, int, int, bool, const TDicomPaletteList*, int, int, TColor32*)> Kernel;
  Bytes Data;  // two pixels: (R 200, G 100, B 50) and (R 0, G 255, B 10) in the kernel's layout
};

class ColorKernel32Test : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorKernel32Test, ReadsEachChannelFromItsOwnSample) {
  const ColorCase& c = GetParam();
  std::vector<TColor32> out(2, 0);
  c.Kernel(c.Data.data(), 2, 1, false, nullptr, 0, 255, out.data());
  EXPECT_EQ(out, (std::vector<TColor32>{Rgb(200, 100, 50), Rgb(0, 255, 10)}));
  c.Kernel(c.Data.data(), 2, 1, true, nullptr, 0, 255, out.data());
  // Each channel is inverted on its own: 255 - 200 = 55, 255 - 100 = 155 and 255 - 50 = 205.
  EXPECT_EQ(out, (std::vector<TColor32>{Rgb(55, 155, 205), Rgb(255, 0, 245)}));
  // With a palette: red from the red table at the red value, and so on.
  TDicomPaletteList luts;
  luts.push_back(Ramp());
  c.Kernel(c.Data.data(), 2, 1, false, &luts, 0, 255, out.data());
  // The first pixel gives red table[200] = 200, green table[100] = 155 and blue table[50] = 25.
  // The second gives 0, green table[255] = 0 and blue table[10] = 5.
  EXPECT_EQ(out, (std::vector<TColor32>{Rgb(200, 155, 25), Rgb(0, 0, 5)}));
}

// Planar data holds all the red samples, then all the green, then all the blue. In the 16-bit case
// each word carries the value in its high byte, with stray 0xFF and 0x80 in the low byte; the
// expected colours show that only the high byte counts.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ColorKernel32Test,
    ::testing::Values(
        ColorCase{"RGB", [](auto... a) { ConvertRGBToBitmap32(a...); }, Bytes{200, 100, 50, 0, 255, 10}},
        ColorCase{"RGBPlanar", [](auto... a) { ConvertRGBPlanarToBitmap32(a...); },
                  Bytes{200, 0, 100, 255, 50, 10}},
        ColorCase{"BGR", [](auto... a) { ConvertBGRToBitmap32(a...); }, Bytes{50, 100, 200, 10, 255, 0}},
        ColorCase{"RGB16BitShifted",
                  [](const uint8_t* d, int c, int r, bool i, const TDicomPaletteList* l, int lo, int hi,
                     TColor32* t) { ConvertColorToBitmap32(d, c, r, 0, 2, 8, i, l, lo, hi, t); },
                  Words16({200 << 8, 100 << 8 | 0xFF, 50 << 8, 0, 255 << 8, 10 << 8 | 0x80})}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DisplayKernel32, ColourChannelsAreWindowedAlone) {
  const Bytes data{10, 20, 30};
  std::vector<TColor32> out(1, 0);
  ConvertRGBToBitmap32(data.data(), 1, 1, false, nullptr, 10, 30, out.data());
  // F = 12.75: 0, 127.5 -> 127 (cut), 255.
  EXPECT_EQ(out[0], Rgb(0, 127, 255));
}

// ---- 24-bit kernels ----

TEST(DisplayKernel24, GrayKernelsWriteBlueGreenRedAndTruncate) {
  const Bytes data = Words16({3, 5, 1, 510});
  TBitmap b;
  b.SetSize(2, 2);
  ConvertGrayU16ToBitmap(data.data(), 2, 2, false, nullptr, 0, 510, b);
  // Unlike the 32-bit kernel without palettes, the 24-bit kernel cuts: 1.5 -> 1.
  EXPECT_EQ(Pixels24(b), (std::vector<TColor32>{Gray(1), Gray(2), Gray(0), Gray(255)}));
  const Bytes bytes{0, 128, 200, 255};
  TDicomPaletteList luts;
  luts.push_back(Ramp(TRect{1, 0, 2, 1}));  // columns 1-2: the right column of the frame
  ConvertGray8ToBitmap(bytes.data(), 2, 2, false, &luts, 0, 255, b);
  // The left column stays gray (0, then 200). The right column takes the ramp at 128 -> (128, 127,
  // 64) and at 255 -> (255, 0, 127).
  EXPECT_EQ(Pixels24(b), (std::vector<TColor32>{Gray(0), Rgb(128, 127, 64), Gray(200), Rgb(255, 0, 127)}));
  const Bytes wide = Words32({-5, 0, 5, 10});
  ConvertGrayS32ToBitmap(wide.data(), 2, 2, false, nullptr, 0, 10, b);
  // Read as signed, -5 is below Low and gives 0. 5 gives 127.5, which cuts to 127.
  EXPECT_EQ(Pixels24(b), (std::vector<TColor32>{Gray(0), Gray(0), Gray(127), Gray(255)}));
  ConvertGrayU32ToBitmap(wide.data(), 2, 2, false, nullptr, 0, 10, b);
  // The same bytes read as unsigned turn -5 into 4294967291, above High, so the first pixel
  // becomes 255.
  EXPECT_EQ(Pixels24(b), (std::vector<TColor32>{Gray(255), Gray(0), Gray(127), Gray(255)}));
}

TEST(DisplayKernel24, ColourKernelsWriteBlueFromBlueAndRedFromRed) {
  struct Case {
    std::function<void(const uint8_t*, TBitmap&, const TDicomPaletteList*)> Kernel;
    Bytes Data;
  };
  const std::vector<Case> cases{
      {[](const uint8_t* d, TBitmap& b, const TDicomPaletteList* l) {
         ConvertRGBToBitmap(d, 2, 1, false, l, 0, 255, b);
       },
       Bytes{200, 100, 50, 0, 255, 10}},
      {[](const uint8_t* d, TBitmap& b, const TDicomPaletteList* l) {
         ConvertRGBPlanarToBitmap(d, 2, 1, false, l, 0, 255, b);
       },
       Bytes{200, 0, 100, 255, 50, 10}},
      {[](const uint8_t* d, TBitmap& b, const TDicomPaletteList* l) {
         ConvertBGRToBitmap(d, 2, 1, false, l, 0, 255, b);
       },
       Bytes{50, 100, 200, 10, 255, 0}},
  };
  TDicomPaletteList luts;
  luts.push_back(Ramp());
  // The expected colours match the 32-bit colour test, so each kernel must put red and blue into
  // the right bytes of the BGR scan line that Pixels24 reads back.
  for (size_t i = 0; i < cases.size(); ++i) {
    TBitmap b;
    b.SetSize(2, 1);
    cases[i].Kernel(cases[i].Data.data(), b, nullptr);
    EXPECT_EQ(Pixels24(b), (std::vector<TColor32>{Rgb(200, 100, 50), Rgb(0, 255, 10)})) << "case " << i;
    cases[i].Kernel(cases[i].Data.data(), b, &luts);
    EXPECT_EQ(Pixels24(b), (std::vector<TColor32>{Rgb(200, 155, 25), Rgb(0, 0, 5)})) << "case " << i;
  }
}

TEST(DisplayKernel24, OnlyWhatFitsAPf24bitBitmapIsWritten) {
  const Bytes data{1, 2, 3, 4};
  TBitmap small;
  small.SetSize(1, 1);
  // The frame is 2 x 2 but the bitmap is 1 x 1, so only pixel (0, 0) is written, with no write
  // past the bitmap.
  ConvertGray8ToBitmap(data.data(), 2, 2, false, nullptr, 0, 255, small);
  EXPECT_EQ(Pixels24(small), std::vector<TColor32>{Gray(1)});
  TBitmap indexed;
  // The bitmap is 8-bit indexed, not pf24bit, so the kernel leaves it as it is.
  indexed.SetPixelFormat(pf8bit);
  indexed.SetSize(2, 2);
  ConvertGray8ToBitmap(data.data(), 2, 2, false, nullptr, 0, 255, indexed);
  EXPECT_EQ(indexed.GetScanLine(0)[0], 255);  // untouched (white)
}

// ---- Window tables ----

TEST(DisplayKernelTables, TablesAreBuiltOncePerWindow) {
  TDisplayTables tables;
  const Bytes data = Words16({0, 100, 200, 4095});
  std::vector<TColor32> out(4, 0);
  // The same window and the same invert three times build the tables only once.
  for (int i = 0; i < 3; ++i)
    ConvertGrayU16ToBitmap32(data.data(), 4, 1, false, nullptr, 0, 4095, out.data(), &tables);
  EXPECT_EQ(tables.GetBuildCount(), 1);
  // A new High makes the tables rebuild. The next call changes only Invert, and that also rebuilds
  // them.
  ConvertGrayU16ToBitmap32(data.data(), 4, 1, false, nullptr, 0, 2000, out.data(), &tables);
  EXPECT_EQ(tables.GetBuildCount(), 2);
  ConvertGrayU16ToBitmap32(data.data(), 4, 1, true, nullptr, 0, 2000, out.data(), &tables);
  EXPECT_EQ(tables.GetBuildCount(), 3);
  // With High 2000 the sample 4095 lies above the window and gives 255, which inverts to 0.
  EXPECT_EQ(out[3], Gray(0));
  // Every table entry is the reference value.
  const uint8_t* values = tables.Values16(true, -300, 700, false, true);
  // Entry i is for the 16-bit pattern i read as int16, so 65535 stands for the sample -1.
  for (int i = 0; i < 65536; ++i) {
    const int16_t sample = static_cast<int16_t>(i);
    ASSERT_EQ(values[i], windowref::LongDoubleWindow(sample, -300, 700, false, true)) << "sample " << sample;
  }
}

// ---- Windowing by integer arithmetic and by partly filled tables, against the long double form ----

namespace {

using windowref::LongDoubleWindow;

// Low and High of one window; some windows in kWindows16 lie outside the 16-bit range, are empty
// or are reversed.
struct Window16 {
  int Low;
  int High;
};

// Windows inside, across and outside both 16-bit ranges, empty, reversed and of the full int range.
const Window16 kWindows16[] = {
    {0, 4095},
    {0, 4096},
    {1000, 3000},
    {-300, 700},
    {-32768, 32767},
    {0, 65535},
    {-1, 65536},
    {2047, 2049},
    {100, 100},
    {0, 0},
    {65535, 65535},
    {-32768, -32768},
    {70000, 80000},
    {-90000, -80000},
    {3000, 1000},
    {0, 7},
    {12345, 12346},
    {-2000000000, 2000000000},
    {INT_MIN, INT_MAX},
    {INT_MIN, INT_MIN},
    {INT_MAX, INT_MAX},
    {40000, 65535},
    {-5, 5},
    {33, 33 + 510},
};

// A 256 x 256 frame holding every 16-bit pattern once.
Bytes AllWords16() {
  // Pattern i is stored little-endian at pixel i, which is row i / 256 and column i % 256.
  Bytes out(2 * 65536);
  for (int i = 0; i < 65536; ++i) {
    out[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(i & 0xFF);
    out[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(i >> 8);
  }
  return out;
}

int64_t SampleOf(int Pattern, bool Signed) {
  // For signed frames the pattern is taken as int16, so 40000 becomes -25536; for unsigned frames
  // it stays as it is.
  return Signed ? static_cast<int64_t>(static_cast<int16_t>(static_cast<uint16_t>(Pattern))) : Pattern;
}

}  // namespace

TEST(DisplayKernelWindow, IntegerWindowEqualsTheLongDoubleFormOnEdgesOfEveryScale) {
  // Widths of every scale from 1 to 2^32: odd ones, powers of two, and 510 x 2^k, whose factor is a power
  // of two so that samples 1, 3 and 5 x 2^k above Low fall on halves where the rounding rule decides.
  std::vector<int64_t> widths;
  // The widths grow as 1, 4, 13, 40 and so on, each three times the last plus one, until they pass
  // 2^32.
  for (int64_t w = 1; w <= (int64_t{1} << 32); w = w * 3 + 1) widths.push_back(w);
  for (int k = 0; k <= 32; ++k) widths.push_back(int64_t{1} << k);
  for (int k = 0; k <= 23; ++k) widths.push_back(int64_t{510} << k);
  for (const int64_t width : widths) {
    for (const int64_t low : {int64_t{INT_MIN}, int64_t{-70000}, int64_t{0}, int64_t{123}}) {
      // High is clamped to INT_MAX so that it fits an int. For Low = INT_MIN and a width of 2^32,
      // the span becomes 2^32 - 1.
      const int64_t high = std::min<int64_t>(low + width, INT_MAX);
      const int64_t span = high - low;
      // Example: for width 510 x 2^k, step = 2^k and F = 2^-(k+1), so step x F = 0.5 and 3 x step
      // and 5 x step give 1.5 and 2.5.
      const int64_t step = span / 510;
      const int64_t samples[] = {
          low - 1, low,      low + 1,    low + span / 4, low + span / 2, low + span / 2 + 1, high - 1,
          high,    high + 1, low + step, low + 3 * step, low + 5 * step, low + span / 255};
      // Each sample is checked with every invert and round setting, including samples one below
      // Low and one above High.
      for (const int64_t v : samples)
        for (const bool invert : {false, true})
          for (const bool round : {false, true})
            ASSERT_EQ(WindowSample(v, static_cast<int>(low), static_cast<int>(high), invert, round),
                      LongDoubleWindow(v, static_cast<int>(low), static_cast<int>(high), invert, round))
                << "v " << v << " window " << low << ".." << high << " invert " << invert << " round "
                << round;
    }
  }
}

TEST(DisplayKernelWindow, SixteenBitKernelsEqualTheLongDoubleFormForEverySample) {
  const Bytes frame = AllWords16();
  std::vector<TColor32> out(65536);
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(256, 256);
  TDicomPaletteList luts;
  luts.push_back(Ramp());
  TDisplayTables tables;  // kept across windows, as the image keeps it
  for (const Window16& w : kWindows16) {
    for (const bool isSigned : {false, true}) {
      for (const bool invert : {false, true}) {
        // Both pointers are chosen per sign, so each sign, invert and window combination goes
        // through the same kept tables.
        const auto kernel32 = isSigned ? ConvertGrayS16ToBitmap32 : ConvertGrayU16ToBitmap32;
        const auto kernel24 = isSigned ? ConvertGrayS16ToBitmap : ConvertGrayU16ToBitmap;
        const std::string where = "window " + std::to_string(w.Low) + ".." + std::to_string(w.High) +
                                  (isSigned ? " signed" : " unsigned") + (invert ? " inverted" : "");
        // 32-bit without colour tables: rounded.
        kernel32(frame.data(), 256, 256, invert, nullptr, w.Low, w.High, out.data(), &tables);
        for (int i = 0; i < 65536; ++i)
          ASSERT_EQ(out[static_cast<size_t>(i)],
                    Gray(LongDoubleWindow(SampleOf(i, isSigned), w.Low, w.High, invert, true)))
              << where << " pattern " << i;
        // 32-bit with a colour table over the whole image: cut toward zero, then the palette.
        kernel32(frame.data(), 256, 256, invert, &luts, w.Low, w.High, out.data(), &tables);
        for (int i = 0; i < 65536; ++i) {
          const unsigned v = LongDoubleWindow(SampleOf(i, isSigned), w.Low, w.High, invert, false);
          // The expected colour is the Ramp entry at the cut value: (v, 255 - v, v / 2).
          ASSERT_EQ(out[static_cast<size_t>(i)], Rgb(v, 255 - v, v / 2)) << where << " pattern " << i;
        }
        // 24-bit: cut toward zero.
        kernel24(frame.data(), 256, 256, invert, nullptr, w.Low, w.High, bitmap, &tables);
        const std::vector<TColor32> pixels = Pixels24(bitmap);
        for (int i = 0; i < 65536; ++i)
          ASSERT_EQ(pixels[static_cast<size_t>(i)],
                    Gray(LongDoubleWindow(SampleOf(i, isSigned), w.Low, w.High, invert, false)))
              << where << " pattern " << i;
      }
    }
  }
}

TEST(DisplayKernelWindow, ByteKernelEqualsTheLongDoubleFormForEverySample) {
  Bytes frame(256);
  for (int i = 0; i < 256; ++i) frame[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::vector<TColor32> out(256);
  for (const Window16& w : kWindows16)
    for (const bool invert : {false, true}) {
      // Even without palettes, the byte kernel is compared against the cut form, not the rounded
      // one.
      ConvertGray8ToBitmap32(frame.data(), 16, 16, invert, nullptr, w.Low, w.High, out.data());
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], Gray(LongDoubleWindow(i, w.Low, w.High, invert, false)))
            << "window " << w.Low << ".." << w.High << " sample " << i;
    }
}

TEST(DisplayKernelWindow, RowsOfAnyWidthAreWrittenWholeAndNothingBeyond) {
  // The 32-bit gray rows go four pixels at a time; widths that are not a multiple of four end alone.
  for (const int columns : {1, 2, 3, 4, 5, 7, 9}) {
    const int rows = 3;
    std::vector<int> samples;
    // i x 37 % 4096 spreads the samples across the whole window, so neighbouring pixels differ.
    for (int i = 0; i < columns * rows; ++i) samples.push_back(i * 37 % 4096);
    const Bytes data = Words16(samples);
    // One extra slot past the frame holds 0x12345678; the kernel must leave it as it is whatever
    // the width.
    std::vector<TColor32> out(static_cast<size_t>(columns * rows) + 1, 0x12345678u);
    ConvertGrayU16ToBitmap32(data.data(), columns, rows, false, nullptr, 0, 4095, out.data());
    for (int i = 0; i < columns * rows; ++i)
      ASSERT_EQ(out[static_cast<size_t>(i)],
                Gray(LongDoubleWindow(samples[static_cast<size_t>(i)], 0, 4095, false, true)))
          << columns << " columns, pixel " << i;
    EXPECT_EQ(out.back(), 0x12345678u) << columns << " columns";
  }
}

// ---- Rotation and flip copies ----

namespace {

struct CopyCase {
  const char* Name;
  TPixelCopy Op;
  // Bits per pixel: 8, 16, 24 or 32. The reference takes it as Bits / 8 bytes.
  int Bits;
  void (*Copy)(const void*, int, int, void*);
};

class PixelCopyTest : public ::testing::TestWithParam<CopyCase> {};

}  // namespace

TEST_P(PixelCopyTest, MatchesTheReferenceOnNonSquareFrames) {
  const CopyCase& c = GetParam();
  for (auto [columns, rows] :
       {std::pair{3, 2}, std::pair{2, 5}, std::pair{1, 4}, std::pair{4, 1}, std::pair{3, 3}}) {
    Bytes src(static_cast<size_t>(columns * rows * c.Bits / 8));
    // With at most 36 bytes, i x 7 + 1 stays below 256, so every byte is distinct and any
    // misplaced one shows.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
    // The target starts as 0xEE, so any byte the copy fails to write differs from the reference.
    Bytes dest(src.size(), 0xEE);
    c.Copy(src.data(), columns, rows, dest.data());
    EXPECT_EQ(dest, pixelcopyref::Copied(c.Op, static_cast<size_t>(c.Bits / 8), src, columns, rows))
        << columns << " x " << rows;
  }
}

TEST(PixelCopy, ClockwiseTurnOfTwoByOnePutsTheFirstAboveTheSecond) {
  const Bytes src{'a', 'b'};
  Bytes dest(2, 0);
  // Turned clockwise, a 2 x 1 frame becomes 1 x 2 with the first pixel on top. Counter-clockwise
  // puts it at the bottom.
  RotatePixels8CW(src.data(), 2, 1, dest.data());
  EXPECT_EQ(dest, (Bytes{'a', 'b'}));  // a 1 x 2 frame: a above b
  RotatePixels8CCW(src.data(), 2, 1, dest.data());
  EXPECT_EQ(dest, (Bytes{'b', 'a'}));
}

TEST(PixelCopy, WideElementsAreMovedWhole) {
  // 6-byte colour pixels (three 16-bit samples), 2 x 1.
  const Bytes src{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes dest(12, 0);
  // A horizontal flip with 6-byte elements swaps the two pixels, keeping each one's six bytes in
  // order.
  CopyPixels(TPixelCopy::Horizontal, 6, src.data(), 2, 1, dest.data());
  EXPECT_EQ(dest, (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

// Each of the five operations is run at 8, 16, 24 and 32 bits against the reference.
INSTANTIATE_TEST_SUITE_P(
    Kernels, PixelCopyTest,
    ::testing::Values(CopyCase{"Rotate8CW", TPixelCopy::CW, 8, RotatePixels8CW},
                      CopyCase{"Rotate16CW", TPixelCopy::CW, 16, RotatePixels16CW},
                      CopyCase{"Rotate24CW", TPixelCopy::CW, 24, RotatePixels24CW},
                      CopyCase{"Rotate32CW", TPixelCopy::CW, 32, RotatePixels32CW},
                      CopyCase{"Rotate8CCW", TPixelCopy::CCW, 8, RotatePixels8CCW},
                      CopyCase{"Rotate16CCW", TPixelCopy::CCW, 16, RotatePixels16CCW},
                      CopyCase{"Rotate24CCW", TPixelCopy::CCW, 24, RotatePixels24CCW},
                      CopyCase{"Rotate32CCW", TPixelCopy::CCW, 32, RotatePixels32CCW},
                      CopyCase{"Rotate8By180", TPixelCopy::By180, 8, RotatePixels8By180},
                      CopyCase{"Rotate16By180", TPixelCopy::By180, 16, RotatePixels16By180},
                      CopyCase{"Rotate24By180", TPixelCopy::By180, 24, RotatePixels24By180},
                      CopyCase{"Rotate32By180", TPixelCopy::By180, 32, RotatePixels32By180},
                      CopyCase{"Flip8Vertical", TPixelCopy::Vertical, 8, FlipPixels8Vertical},
                      CopyCase{"Flip16Vertical", TPixelCopy::Vertical, 16, FlipPixels16Vertical},
                      CopyCase{"Flip24Vertical", TPixelCopy::Vertical, 24, FlipPixels24Vertical},
                      CopyCase{"Flip32Vertical", TPixelCopy::Vertical, 32, FlipPixels32Vertical},
                      CopyCase{"Flip8Horizontal", TPixelCopy::Horizontal, 8, FlipPixels8Horizontal},
                      CopyCase{"Flip16Horizontal", TPixelCopy::Horizontal, 16, FlipPixels16Horizontal},
                      CopyCase{"Flip24Horizontal", TPixelCopy::Horizontal, 24, FlipPixels24Horizontal},
                      CopyCase{"Flip32Horizontal", TPixelCopy::Horizontal, 32, FlipPixels32Horizontal}),
    [](const auto& info) { return std::string(info.param.Name); });
