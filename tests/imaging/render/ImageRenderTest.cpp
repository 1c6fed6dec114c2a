// Rendering of an image's current frame into 32-bit and 24-bit bitmaps: the window, the default window,
// inversion, the kernels chosen by frame layout, pixel aspect, marker, overlay planes, the "No Image Data"
// pictures, and the thumbnails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>

#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DisplayKernels.h"
#include "DCM_ImageRender.h"
#include "PixelTestSupport.h"
#include "WindowReference.h"

using namespace pixeltest;

namespace {

// An opaque ARGB colour with red, green and blue all set to w.
constexpr TColor32 Gray(unsigned w) {
  return 0xFF000000u | (w << 16) | (w << 8) | w;
}
constexpr TColor32 Rgb(unsigned r, unsigned g, unsigned b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Gives an empty vector when the bitmap has no pixel memory; otherwise all width x height pixels
// in memory order, which the tests read row after row.
std::vector<TColor32> Pixels(const TVemBitmap32& B) {
  const TColor32* p = B.GetBits();
  return p == nullptr ? std::vector<TColor32>{} : std::vector<TColor32>(p, p + B.GetWidth() * B.GetHeight());
}

// Reads each 24-bit scan line as blue, green, red bytes and packs them as opaque colours, so
// 24-bit renders can be checked against the same expectations as 32-bit ones.
std::vector<TColor32> Pixels24(TBitmap& B) {
  std::vector<TColor32> out;
  for (int y = 0; y < B.GetHeight(); ++y) {
    const uint8_t* line = B.GetScanLine(y);
    for (int x = 0; x < B.GetWidth(); ++x) out.push_back(Rgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]));
  }
  return out;
}

// An 8-bit MONOCHROME2 image with the given samples.
std::unique_ptr<TDicomAttributes> Gray8Image(int Columns, int Rows, const Bytes& Samples) {
  return MakeImageList({.Rows = Rows, .Columns = Columns}, tsExplicitVRLittleEndian, Samples);
}

int CountColor(const std::vector<TColor32>& Pixels, TColor32 Color) {
  return static_cast<int>(std::count(Pixels.begin(), Pixels.end(), Color));
}

}  // namespace

// ---- Window ----

struct StoredWindowCase {
  // Intercept and Slope are the rescale, Center and Width the window in rescaled units, and Low
  // and High the stored-unit limits that GetStoredWindow should give.
  const char* Name;
  double Intercept;
  double Slope;
  int Center;
  int Width;
  int Low;
  int High;
};

class StoredWindowTest : public ::testing::TestWithParam<StoredWindowCase> {};

// The centre is (Center - Intercept) / Slope and the half width is |Width / Slope / 2|, both cut
// toward zero. SlopeTwo: centre 50, half width Trunc(2.25) = 2, so 48 .. 52. WidthOne has half
// width 0, so both limits are 100. NegativeWidth gives |-5|, so -5 .. 5.
TEST_P(StoredWindowTest, MapsTheWindowToStoredUnits) {
  const StoredWindowCase& c = GetParam();
  // Only the window arithmetic is tested, so the frame is just 8 zero bytes.
  auto a = MakeImageList({.BitsAllocated = 16}, tsExplicitVRLittleEndian, Bytes(8));
  TDicomImage image(a.get());
  image.RescaleIntercept = c.Intercept;
  image.RescaleSlope = c.Slope;
  image.WindowCenter = c.Center;
  image.WindowWidth = c.Width;
  int low = 0, high = 0;
  image.GetStoredWindow(low, high);
  EXPECT_EQ(low, c.Low);
  EXPECT_EQ(high, c.High);
}

// BeyondTheIntRange: the centre (2e9 + 4e9) / 0.001 = 6e12 is held at 2147483647. The half width
// 10 / 0.001 / 2 = 5000 is taken off that limit, so Low is 2147478647.
INSTANTIATE_TEST_SUITE_P(Render, StoredWindowTest,
                         ::testing::Values(StoredWindowCase{"CtWindow", -1024, 1, 40, 400, 864, 1264},
                                           StoredWindowCase{"SlopeTwo", 0, 2, 100, 9, 48, 52},
                                           StoredWindowCase{"WidthOne", 0, 1, 100, 1, 100, 100},
                                           StoredWindowCase{"NegativeWidth", 0, 1, 0, -10, -5, 5},
                                           StoredWindowCase{"BeyondTheIntRange", -4e9, 0.001, 2000000000, 10,
                                                            2147478647, 2147483647}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Render, DefaultWindowIsTakenOnlyForWidthZero) {
  auto a = MakeImageList({.Rows = 1, .Columns = 4, .BitsAllocated = 16}, tsExplicitVRLittleEndian,
                         Words({100, 400, 900, 1100}));
  TDicomImage image(a.get());
  TVemBitmap32 b;
  // With WindowWidth 0, the 32-bit render takes a default window from the samples 100 .. 1100:
  // width 1000, centre 600.
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(image.WindowWidth, 1000);
  EXPECT_EQ(image.WindowCenter, 600);
  // A real width of 128 is kept by both forms.
  image.WindowWidth = 128;
  image.WindowCenter = 400;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(image.WindowWidth, 128);
  // Centre 400 and half width 64 give 336 .. 464. Sample 400 is 64 x 255 / 128 = 127.5, which the
  // 32-bit form rounds to the even 128; 100 is below the window, and 900 and 1100 are above it.
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{Gray(0), Gray(128), Gray(255), Gray(255)}));
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  EXPECT_EQ(image.WindowWidth, 128);
  // The 24-bit form cuts 127.5 to 127.
  EXPECT_EQ(Pixels24(b24), (std::vector<TColor32>{Gray(0), Gray(127), Gray(255), Gray(255)}));
}

TEST(Render, AZeroHalfWidthDrawsTheThresholdPicture) {
  auto a = Gray8Image(4, 1, Bytes{5, 10, 15, 20});
  TDicomImage image(a.get());
  image.WindowCenter = 10;
  // Width 1 gives a half width of 0, so the window becomes a threshold: samples up to the centre
  // 10 are black and samples above it are white.
  image.WindowWidth = 1;
  TVemBitmap32 b;
  b.SetSize(4, 1);
  // Pre-sized and filled with a colour that no expected pixel has, to show that the render writes
  // all four pixels.
  b.FillRectS(0, 0, 4, 1, 0x12345678u);
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{Gray(0), Gray(0), Gray(255), Gray(255)}));
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  EXPECT_EQ(Pixels24(b24), (std::vector<TColor32>{Gray(0), Gray(0), Gray(255), Gray(255)}));
}

TEST(Render, AFlatFrameIsDrawnBlackWithItsDefaultWindow) {
  auto a = Gray8Image(2, 1, Bytes{7, 7});
  TDicomImage image(a.get());
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  // With equal samples, the default window has nothing to spread, and both pixels come out black.
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{Gray(0), Gray(0)}));
}

struct InvertCase {
  // Photometric is the interpretation written into the list, Invert the flag set on the image, and
  // Inverted the expected result of GetDisplayInvert.
  const char* Photometric;
  bool Invert;
  bool Inverted;
};

class RenderInvertTest : public ::testing::TestWithParam<InvertCase> {};

TEST_P(RenderInvertTest, InvertsForMonochrome1XorInvert) {
  auto a = MakeImageList({.Rows = 1, .Columns = 2, .Photometric = GetParam().Photometric},
                         tsExplicitVRLittleEndian, Bytes{0, 255});
  TDicomImage image(a.get());
  image.WindowCenter = 127;
  image.WindowWidth = 256;  // Low -1, High 255
  image.Invert = GetParam().Invert;
  // The display is inverted when MONOCHROME1 and Invert differ, so both set cancel out.
  EXPECT_EQ(image.GetDisplayInvert(), GetParam().Inverted);
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  // Sample 0 sits 1 above Low -1, so it maps to 255 / 256 x 1 = 0.996, cut to 0; sample 255 is at
  // High and gives 255.
  const unsigned first = static_cast<unsigned>(std::trunc(255.0f / 256.0f * 1));
  const std::vector<TColor32> plain{Gray(first), Gray(255)};
  const std::vector<TColor32> inverted{Gray(255 - first), Gray(0)};
  EXPECT_EQ(Pixels(b), GetParam().Inverted ? inverted : plain);
}

INSTANTIATE_TEST_SUITE_P(
    Render, RenderInvertTest,
    ::testing::Values(InvertCase{"MONOCHROME2", false, false}, InvertCase{"MONOCHROME2", true, true},
                      InvertCase{"MONOCHROME1", false, true}, InvertCase{"MONOCHROME1", true, false}),
    [](const auto& info) {
      return std::string(info.param.Photometric) + (info.param.Invert ? "Invert" : "Plain");
    });

// Every 16-bit sample through the whole render, with rescale, both photometric interpretations and both
// signs: each pixel is the reference display value of its sample under the stored window worked out by
// hand: centre Trunc((Center - Intercept) / Slope), half width |Trunc(Width / Slope / 2)|.
struct EverySampleCase {
  // The rescale and window values are strings because they are written into the list as text
  // attributes; Low and High are the expected stored window.
  const char* Name;
  int PixelRepresentation;
  const char* Photometric;
  const char* Intercept;
  const char* Slope;
  const char* Center;
  const char* Width;
  int Low;
  int High;
};

class RenderEverySampleTest : public ::testing::TestWithParam<EverySampleCase> {};

TEST_P(RenderEverySampleTest, EachPixelIsTheReferenceValueOfItsSample) {
  const EverySampleCase& c = GetParam();
  // 65536 samples on a 256 x 256 frame, so every 16-bit value appears exactly once, at index i.
  std::vector<int> samples(65536);
  for (int i = 0; i < 65536; ++i) samples[static_cast<size_t>(i)] = i;
  auto a = MakeImageList({.Rows = 256,
                          .Columns = 256,
                          .BitsAllocated = 16,
                          .Photometric = c.Photometric,
                          .PixelRepresentation = c.PixelRepresentation},
                         tsExplicitVRLittleEndian, Words(samples));
  a->SetString(0x0028, 0x1052, c.Intercept);
  a->SetString(0x0028, 0x1053, c.Slope);
  a->SetString(0x0028, 0x1050, c.Center);
  a->SetString(0x0028, 0x1051, c.Width);
  TDicomImage image(a.get());
  TVemBitmap32 b;
  // Starting from a 3 x 3 bitmap shows that the render resizes it to 256 x 256.
  b.SetSize(3, 3);  // another size first: the render sizes the bitmap and writes every pixel
  ASSERT_TRUE(image.RenderToBitmap32(b));
  ASSERT_EQ(b.GetWidth(), 256);
  ASSERT_EQ(b.GetHeight(), 256);
  int low = 0, high = 0;
  image.GetStoredWindow(low, high);
  EXPECT_EQ(low, c.Low);
  EXPECT_EQ(high, c.High);
  const bool invert = std::string(c.Photometric) == "MONOCHROME1";
  const std::vector<TColor32> pixels = Pixels(b);
  for (int i = 0; i < 65536; ++i) {
    // For signed data, the same 16 bits are read as int16_t, so index 65535 is -1.
    const int64_t v = c.PixelRepresentation == 1 ? static_cast<int16_t>(static_cast<uint16_t>(i)) : i;
    // ASSERT stops at the first wrong pixel instead of reporting up to 65536 failures.
    ASSERT_EQ(pixels[static_cast<size_t>(i)],
              Gray(windowref::LongDoubleWindow(v, c.Low, c.High, invert, true)))
        << "sample " << v << ", stored window " << c.Low << ".." << c.High;
  }
}

// Worked stored windows: UnsignedRescaled has centre 1064 / 0.5 = 2128 and half width 400, so 1728
// .. 2528. SignedMonochrome1Rescaled has centre Trunc(-400 / 2.5) = -160 and half width
// Trunc(1400.2) = 1400, so -1560 .. 1240. SignedNegativeSlope has centre -200 and half width
// |-500| = 500, so -700 .. 300.
INSTANTIATE_TEST_SUITE_P(
    Render, RenderEverySampleTest,
    ::testing::Values(
        EverySampleCase{"Unsigned12BitWindow", 0, "MONOCHROME2", "0", "1", "2048", "4096", 0, 4096},
        EverySampleCase{"UnsignedMonochrome1", 0, "MONOCHROME1", "0", "1", "1500", "2000", 500, 2500},
        EverySampleCase{"UnsignedRescaled", 0, "MONOCHROME2", "-1024", "0.5", "40", "400", 1728, 2528},
        EverySampleCase{"UnsignedWholeRange", 0, "MONOCHROME1", "0", "1", "32768", "65536", 0, 65536},
        EverySampleCase{"SignedCtWindow", 1, "MONOCHROME2", "-1024", "1", "40", "400", 864, 1264},
        EverySampleCase{"SignedMonochrome1Rescaled", 1, "MONOCHROME1", "100", "2.5", "-300", "7001", -1560,
                        1240},
        EverySampleCase{"SignedBeyondTheSamples", 1, "MONOCHROME2", "0", "1", "50000", "20000", 40000, 60000},
        EverySampleCase{"SignedNegativeSlope", 1, "MONOCHROME2", "0", "-1", "200", "1000", -700, 300}),
    [](const auto& info) { return std::string(info.param.Name); });

// A CT-like signed 16-bit frame with a rescale intercept, compared pixel by pixel with values computed here.
TEST(Render, KnownImageRendersPixelExact) {
  std::vector<int> samples;
  // Samples 800 + 11 i - 7 (i mod 3) rise through the window 864 .. 1264 with small steps back.
  for (int i = 0; i < 48; ++i) samples.push_back(800 + i * 11 - (i % 3) * 7);
  // Two samples well outside the window, to check clamping to black and white.
  samples[5] = -2000;
  samples[6] = 3000;
  auto a = MakeImageList({.Rows = 6, .Columns = 8, .BitsAllocated = 16, .PixelRepresentation = 1},
                         tsExplicitVRLittleEndian, Words(samples));
  a->SetString(0x0028, 0x1052, "-1024");
  a->SetString(0x0028, 0x1053, "1");
  a->SetString(0x0028, 0x1050, "40");
  a->SetString(0x0028, 0x1051, "400");
  TDicomImage image(a.get());
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  ASSERT_EQ(b.GetWidth(), 8);
  ASSERT_EQ(b.GetHeight(), 6);
  // Low = 40 + 1024 - 200, High = 40 + 1024 + 200; F = 255 / 400 in single precision; rounded to even.
  const float f = 255.0f / 400.0f;
  std::vector<TColor32> expected;
  for (int v : samples) {
    unsigned w;
    if (v < 864) {
      w = 0;
    } else if (v > 1264) {
      w = 255;
    } else {
      // nearbyint in the default rounding mode rounds halves to even, which is what the 32-bit
      // render is expected to do.
      w = static_cast<unsigned>(std::nearbyint(static_cast<double>(f) * (v - 864)));
    }
    expected.push_back(Gray(w));
  }
  EXPECT_EQ(Pixels(b), expected);
  // The 24-bit form cuts toward zero.
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  for (size_t i = 0; i < samples.size(); ++i) {
    const int v = samples[i];
    const unsigned w = v < 864    ? 0
                       : v > 1264 ? 255
                                  : static_cast<unsigned>(std::trunc(static_cast<double>(f) * (v - 864)));
    EXPECT_EQ(Pixels24(b24)[i], Gray(w)) << i;
  }
}

TEST(Render, RenderingReusesTheWindowTablesUntilTheWindowChanges) {
  auto a = MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 16}, tsExplicitVRLittleEndian,
                         Words({0, 4095}));
  TDicomImage image(a.get());
  TVemBitmap32 b;
  int changes = 0;
  // Counts the bitmap's change notifications, one per render.
  b.OnChange = [&](TObject*) { ++changes; };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(changes, 3);
  ASSERT_NE(image.DisplayTables, nullptr);
  // Three renders with the same window build the display tables once.
  EXPECT_EQ(image.DisplayTables->GetBuildCount(), 1);
  // Changing the window centre forces the tables to be rebuilt on the next render.
  image.SetWindowCenter(1000);
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(image.DisplayTables->GetBuildCount(), 2);
}

// ---- Frames of every layout ----

TEST(Render, ThirtyTwoBitFramesUseThirtyTwoBitSamples) {
  Bytes data;
  // Each 32-bit sample is written as four little-endian bytes.
  for (uint32_t v : {0u, 70000u, 140000u, 200000u})
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(v >> (8 * k)));
  auto a = MakeImageList({.Rows = 2, .Columns = 2, .BitsAllocated = 32}, tsExplicitVRLittleEndian, data);
  TDicomImage image(a.get());
  image.WindowCenter = 70000;
  image.WindowWidth = 140000;
  // F = 255 / 140000 in single precision; 140000 x F is 254.99999.
  const std::vector<TColor32> expected{Gray(0), Gray(127), Gray(254), Gray(255)};
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(Pixels(b), expected);
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  EXPECT_EQ(Pixels24(b24), expected);
}

struct LayoutCase {
  const char* Name;
  int Planar;  // (0028,0006), -1 for none
  Bytes Data;  // pixels (R 200, G 100, B 50) and (R 0, G 255, B 10)
};

class RenderColorLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Each colour channel goes through the same window as a gray sample, whatever the planar layout.
TEST_P(RenderColorLayoutTest, EveryChannelShowsItsOwnColour) {
  auto a = MakeImageList(
      {.Rows = 1, .Columns = 2, .Samples = 3, .Photometric = "RGB", .Planar = GetParam().Planar},
      tsExplicitVRLittleEndian, GetParam().Data);
  TDicomImage image(a.get());
  image.WindowCenter = 127;
  image.WindowWidth = 255;  // Low 0, High 254
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  auto w = [](unsigned v) {
    // 255 is above High 254 and becomes 255; any other value v is cut from v x 255 / 254 in single
    // precision, for example 200 gives 200.79, cut to 200.
    return v > 254 ? 255u : static_cast<unsigned>(std::trunc(static_cast<double>(255.0f / 254.0f) * v));
  };
  const std::vector<TColor32> expected{Rgb(w(200), w(100), w(50)), Rgb(w(0), w(255), w(10))};
  EXPECT_EQ(Pixels(b), expected);
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  EXPECT_EQ(Pixels24(b24), expected);
}

INSTANTIATE_TEST_SUITE_P(Render, RenderColorLayoutTest,
                         ::testing::Values(LayoutCase{"ByPixel", 0, Bytes{200, 100, 50, 0, 255, 10}},
                                           LayoutCase{"Planes", 1, Bytes{200, 0, 100, 255, 50, 10}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Render, APaletteEntryOfRedShowsRed) {
  auto a = MakeImageList({.Rows = 1, .Columns = 2, .Photometric = "PALETTE COLOR"}, tsExplicitVRLittleEndian,
                         Bytes{0, 1});
  // The three palette descriptors (0028,1101 .. 1103) each give 256 entries, first stored value 0
  // and 8 bits; the matching tables (0028,1201 .. 1203) are written as 16-bit words.
  for (uint16_t c = 0; c < 3; ++c) {
    TDicomAttribute* d = a->FindOrAdd(0x0028, static_cast<uint16_t>(0x1101 + c));
    d->SetAsInteger(0, 256);
    d->SetAsInteger(1, 0);
    d->SetAsInteger(2, 8);
    std::vector<int> table(256, 0);
    table[1] = c == 0 ? 255 : 0;  // entry 1: red 255, green 0, blue 0
    table[0] = c == 2 ? 255 : 0;  // entry 0: blue
    AddBinary(*a, 0x0028, static_cast<uint16_t>(0x1201 + c), Words(table));
  }
  TDicomImage image(a.get());
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  // The default window of a colour frame is 0 .. 256: 255 shows as 254.
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{Rgb(0, 0, 254), Rgb(254, 0, 0)}));
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  EXPECT_EQ(Pixels24(b24), (std::vector<TColor32>{Rgb(0, 0, 254), Rgb(254, 0, 0)}));
}

// YBR_FULL data is converted to colour before windowing; red is checked within a margin because
// the conversion of Y 76, Cb 85, Cr 255 gives only about pure red.
TEST(Render, ConvertedYbrFramesShowTheirColours) {
  // Y 255, Cb 128, Cr 128 is white; Y 76, Cb 85, Cr 255 is about pure red.
  auto a = MakeImageList({.Rows = 1, .Columns = 2, .Samples = 3, .Photometric = "YBR_FULL", .Planar = 0},
                         tsExplicitVRLittleEndian, Bytes{255, 128, 128, 76, 85, 255});
  TDicomImage image(a.get());
  image.WindowCenter = 128;
  image.WindowWidth = 256;  // Low 0, High 256
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  const std::vector<TColor32> p = Pixels(b);
  // White 255 under the 0 .. 256 window gives 254 in each channel.
  EXPECT_EQ(p[0], Rgb(254, 254, 254));
  EXPECT_GT((p[1] >> 16) & 0xFF, 240u);
  EXPECT_LT((p[1] >> 8) & 0xFF, 10u);
  EXPECT_LT(p[1] & 0xFF, 10u);
}

TEST(Render, EveryKernelWritesOpaquePixels) {
  auto a16 = MakeImageList({.Rows = 1, .Columns = 3, .BitsAllocated = 16}, tsExplicitVRLittleEndian,
                           Words({0, 5, 9}));
  auto rgb = MakeImageList({.Rows = 1, .Columns = 1, .Samples = 3, .Photometric = "RGB"},
                           tsExplicitVRLittleEndian, Bytes{0, 0, 0});
  // Covers one 16-bit gray frame and one RGB frame; every pixel of each must have alpha 0xFF.
  for (TDicomAttributes* a : {a16.get(), rgb.get()}) {
    TDicomImage image(a);
    TVemBitmap32 b;
    ASSERT_TRUE(image.RenderToBitmap32(b));
    for (TColor32 c : Pixels(b)) EXPECT_EQ(c >> 24, 0xFFu);
  }
}

// ---- Nothing to draw ----

namespace {

// A "nothing to draw" picture summed up by the test: 512 x 512, red text pixels on transparent black and
// nothing else, the bounding box of the red pixels and an FNV-1a hash of their positions. The expected
// values were read from the pictures once; a change of the text, its size, place or font shows here.
struct PictureSummary {
  // Left, Top, Right and Bottom stay at -1 until a red pixel is found; Hash starts at the FNV-1a
  // offset basis.
  int Width = 0;
  int Height = 0;
  int Red = 0;
  // Transparent black pixels are counted neither here nor as red.
  int Other = 0;  // pixels neither red nor transparent black
  int Left = -1;
  int Top = -1;
  int Right = -1;
  int Bottom = -1;
  uint32_t Hash = 2166136261u;
  // Defaulted comparison, so EXPECT_EQ checks every field at once.
  bool operator==(const PictureSummary&) const = default;
};

// Lets the test framework print both summaries when a comparison fails.
void PrintTo(const PictureSummary& S, std::ostream* Out) {
  *Out << S.Width << " x " << S.Height << ", " << S.Red << " red and " << S.Other << " other pixels in ("
       << S.Left << ", " << S.Top << ")-(" << S.Right << ", " << S.Bottom << "), hash 0x" << std::hex
       << S.Hash << std::dec;
}

// Scans row by row, left to right. The first red pixel found is therefore on the top row of red
// and the last on the bottom row, so Top and Bottom need no min or max.
PictureSummary Summarize(const TVemBitmap32& B) {
  PictureSummary s;
  s.Width = B.GetWidth();
  s.Height = B.GetHeight();
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      const TColor32 c = B.GetPixelS(x, y);
      if (c == 0u) continue;
      if (c != 0xFFFF0000u) {
        ++s.Other;
        continue;
      }
      ++s.Red;
      s.Left = s.Left < 0 ? x : std::min(s.Left, x);
      s.Top = s.Top < 0 ? y : s.Top;
      s.Right = std::max(s.Right, x);
      s.Bottom = y;
      // Feeds x and then y into the hash, each as its low byte followed by its remaining bits; for
      // coordinates up to 511 that second part is 0 or 1.
      for (const int v : {x, y}) {
        s.Hash = (s.Hash ^ static_cast<uint32_t>(v & 0xFF)) * 16777619u;
        s.Hash = (s.Hash ^ static_cast<uint32_t>(v >> 8)) * 16777619u;
      }
    }
  return s;
}

// "No Image Data" and "No Image Data or decompress fail" in red, 40 points, from (0, 256): the glyphs
// start below row 256 and the longer text is cut at the right edge.
const PictureSummary kNoImageData{512, 512, 4530, 0, 5, 267, 394, 316, 0x4b821c0au};
// Right 511 is the last column: the longer text is cut at the edge.
const PictureSummary kDecompressFail{512, 512, 5388, 0, 5, 266, 511, 316, 0x93331ea7u};

}  // namespace

TEST(Render, NoFrameDrawsTheNoImageDataPicture) {
  auto a = Gray8Image(2, 2, Bytes(4, 0));
  TDicomImage image(a.get());
  // The image has one frame, so frame 3 does not exist.
  image.CurrentFrame = 3;
  TVemBitmap32 b;
  b.SetSize(512, 512);
  // A green fill that the picture must replace: the expected summary allows no pixels other than
  // red and transparent black.
  b.FillRectS(0, 0, 512, 512, 0xFF00FF00u);
  EXPECT_FALSE(image.RenderToBitmap32(b));
  EXPECT_EQ(b.GetWidth(), 512);
  EXPECT_EQ(b.GetHeight(), 512);
  EXPECT_EQ(b.GetFont().GetSize(), 40);
  EXPECT_EQ(Summarize(b), kNoImageData);

  TBitmap b24;
  // With no frame, the 24-bit form also fails and leaves its bitmap empty.
  EXPECT_FALSE(image.RenderToBitmap(b24));
  EXPECT_TRUE(b24.Empty());
}

TEST(Render, FramesWithoutDataDrawTheDecompressFailPicture) {
  // A frame record without bytes.
  auto a = MakeAttributes({.Rows = 2, .Columns = 2});
  a->FindOrAdd(0x7FE0, 0x0010)
      ->AddValue(std::make_unique<TDicomImageData>(tsExplicitVRLittleEndian, nullptr, 0));
  TDicomImage empty(a.get());
  TVemBitmap32 b;
  // A frame record with no bytes gives the longer message on a bitmap that started without a size.
  EXPECT_FALSE(empty.RenderToBitmap32(b));
  EXPECT_EQ(Summarize(b), kDecompressFail);

  // A frame no decoder here can read.
  auto ls = MakeImageList({.Rows = 2, .Columns = 2}, tsJpegLsLossless, Bytes{0xFF, 0xD8, 0xFF, 0xF7, 0, 0});
  TDicomImage undecodable(ls.get());
  TVemBitmap32 c;
  EXPECT_FALSE(undecodable.RenderToBitmap32(c));
  EXPECT_EQ(Summarize(c), kDecompressFail);
  TBitmap b24;
  EXPECT_FALSE(undecodable.RenderToBitmap(b24));
}

// ---- Pixel aspect and marker ----

struct AspectCase {
  // ByHeight chooses whether the aspect changes the height or the width; Width and Height are the
  // expected bitmap size.
  const char* Name;
  double Aspect;
  bool ByHeight;
  int Width;
  int Height;
};

class RenderAspectTest : public ::testing::TestWithParam<AspectCase> {};

// Without ByHeight the width is divided by the aspect: 100 / 2 = 50 and 100 / 0.5 = 200. With
// ByHeight the height is multiplied: 100 x 2 = 200, and 100 / 3 = 33.3 is cut to 33. An aspect of
// 0 or NaN leaves the picture square.
TEST_P(RenderAspectTest, CorrectsTheBitmapSize) {
  auto a = Gray8Image(100, 100, Bytes(10000, 90));
  TDicomImage image(a.get());
  image.PixelAspect = GetParam().Aspect;
  image.AspectByHeight = GetParam().ByHeight;
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(b.GetWidth(), GetParam().Width);
  EXPECT_EQ(b.GetHeight(), GetParam().Height);
  // A flat picture stays flat through the resampling.
  const TColor32 gray = Pixels(b)[0];
  // Every pixel of the resampled picture must equal the first one, and it must be opaque.
  EXPECT_EQ(CountColor(Pixels(b), gray), GetParam().Width * GetParam().Height);
  EXPECT_EQ(gray >> 24, 0xFFu);
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  EXPECT_EQ(b24.GetWidth(), GetParam().Width);
  EXPECT_EQ(b24.GetHeight(), GetParam().Height);
}

INSTANTIATE_TEST_SUITE_P(Render, RenderAspectTest,
                         ::testing::Values(AspectCase{"Narrower", 2.0, false, 50, 100},
                                           AspectCase{"Taller", 2.0, true, 100, 200},
                                           AspectCase{"Wider", 0.5, false, 200, 100},
                                           AspectCase{"ThirdTaller", 1.0 / 3.0, true, 100, 33},
                                           AspectCase{"ZeroIsSquare", 0.0, false, 100, 100},
                                           AspectCase{"NotANumberIsSquare", std::nan(""), true, 100, 100}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Render, TheMarkerNeedsTheFlagAndBothCoordinates) {
  auto a = Gray8Image(200, 100, Bytes(20000, 0));
  a->SetInteger(kMarkerGroup, kMarkerFlagElement, 1);
  a->SetInteger(kMarkerGroup, kMarkerXElement, 100);
  // A Y coordinate of 0 counts as not set, so no marker is drawn.
  a->SetInteger(kMarkerGroup, kMarkerYElement, 0);
  TDicomImage image(a.get());
  image.WindowCenter = 128;
  image.WindowWidth = 256;
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(CountColor(Pixels(b), kMarkerColor), 0);
  a->SetInteger(kMarkerGroup, kMarkerYElement, 50);
  ASSERT_TRUE(image.RenderToBitmap32(b));
  // Y 50 gives a 40 x 40 square of the marker colour from (80, 30) to (119, 69), that is 20 pixels
  // before and 19 after the point (100, 50).
  EXPECT_EQ(CountColor(Pixels(b), kMarkerColor), 40 * 40);
  EXPECT_EQ(b.GetPixelS(80, 30), kMarkerColor);
  EXPECT_EQ(b.GetPixelS(119, 69), kMarkerColor);
  EXPECT_NE(b.GetPixelS(120, 70), kMarkerColor);
  EXPECT_NE(b.GetPixelS(79, 29), kMarkerColor);
  // Any flag value other than 1 turns the marker off.
  a->SetInteger(kMarkerGroup, kMarkerFlagElement, 2);
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(CountColor(Pixels(b), kMarkerColor), 0);
  // The 24-bit form draws a red ellipse in the same box.
  a->SetInteger(kMarkerGroup, kMarkerFlagElement, 1);
  TBitmap b24;
  ASSERT_TRUE(image.RenderToBitmap(b24));
  const std::vector<TColor32> p = Pixels24(b24);
  EXPECT_EQ(p[50 * 200 + 100], Rgb(255, 0, 0));
  // The centre of the box is red; its corner (80, 30) falls outside the ellipse and shows the
  // black image.
  EXPECT_EQ(p[30 * 200 + 80], Gray(0));  // a corner of the box is outside the ellipse
}

// ---- Overlay planes ----

namespace {

// A 3 x 2 image whose samples are all different, with a graphics overlay on the pixels holding 20 and 60.
std::unique_ptr<TDicomAttributes> OverlayImage() {
  auto a = Gray8Image(3, 2, Bytes{10, 20, 30, 40, 50, 60});
  // Overlay rows (6000,0010) and columns (6000,0011) match the 2 x 3 image.
  a->SetInteger(0x6000, 0x0010, 2);
  a->SetInteger(0x6000, 0x0011, 3);
  a->SetString(0x6000, 0x0040, "G");
  // Bits are read least significant first: bits 1 and 5 of the first byte mark indexes 1 and 5,
  // which hold 20 and 60.
  AddBinary(*a, 0x6000, 0x3000, Bytes{0b00100010, 0});
  return a;
}

}  // namespace

TEST(RenderOverlay, OverlayPixelsAreYellowUnderEveryRotationAndFlip) {
  // All four quarter turns, each with the four combinations of the two flips.
  for (int rotation = 0; rotation < 4; ++rotation) {
    for (int flips = 0; flips < 4; ++flips) {
      auto a = OverlayImage();
      TDicomImage image(a.get());
      image.WindowCenter = 127;
      image.WindowWidth = 255;
      ASSERT_TRUE(image.DecompressFrame(0));
      image.Rotate(rotation);
      image.SetFlipHorizontal((flips & 1) != 0);
      image.SetFlipVertical((flips & 2) != 0);
      // The picture without overlay tells where the pixels 20 and 60 went.
      const int count = image.OverlayCount;
      ASSERT_EQ(count, 1);
      // Rendering with the overlay count set to 0 shows where samples 20 and 60 went; the count is
      // then restored.
      image.OverlayCount = 0;
      TVemBitmap32 plain;
      ASSERT_TRUE(image.RenderToBitmap32(plain));
      image.OverlayCount = count;
      TVemBitmap32 b;
      ASSERT_TRUE(image.RenderToBitmap32(b));
      ASSERT_EQ(b.GetWidth(), rotation % 2 == 0 ? 3 : 2);
      const std::vector<TColor32> p = Pixels(b);
      const std::vector<TColor32> q = Pixels(plain);
      // Under the 0 .. 254 window the six samples give different grays, so a matching gray points
      // to exactly one sample.
      const TColor32 g20 = Gray(WindowSample(20, 0, 254, false, false));
      const TColor32 g60 = Gray(WindowSample(60, 0, 254, false, false));
      for (size_t i = 0; i < p.size(); ++i) {
        const bool marked = q[i] == g20 || q[i] == g60;
        EXPECT_EQ(p[i], marked ? kOverlayColor : q[i])
            << "rotation " << rotation << " flips " << flips << " pixel " << i;
      }
    }
  }
}

TEST(RenderOverlay, OverlayFollowsThePixelAspect) {
  // 2 x 2 image, overlay on pixel (1, 1); the picture is stretched to 2 x 4.
  auto a = Gray8Image(2, 2, Bytes(4, 0));
  a->SetInteger(0x6000, 0x0010, 2);
  a->SetInteger(0x6000, 0x0011, 2);
  a->SetString(0x6000, 0x0040, "G");
  // Bit 3 marks index 3, the pixel in column 1, row 1 of the 2 x 2 frame.
  AddBinary(*a, 0x6000, 0x3000, Bytes{0b1000, 0});
  TDicomImage image(a.get());
  image.PixelAspect = 2.0;
  image.AspectByHeight = true;
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  ASSERT_EQ(b.GetWidth(), 2);
  ASSERT_EQ(b.GetHeight(), 4);
  // Doubling the height spreads the marked row over bitmap rows 2 and 3, in column 1 only.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(b.GetPixelS(x, y) == kOverlayColor, x == 1 && y >= 2) << x << "," << y;
}

// ---- Thumbnails and the stretched DIB ----

namespace {

// The box of non-white pixels of a 24-bit bitmap, as (left, top, right, bottom) with right and bottom
// excluded; all 0 when every pixel is white.
TRect InkBox(TBitmap& B) {
  // The box starts inverted, at the far corner, so the first non-white pixel sets all four sides;
  // Right still 0 at the end means no ink.
  TRect r{B.GetWidth(), B.GetHeight(), 0, 0};
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x)
      if (B.GetPixelColor32(x, y) != 0xFFFFFFFFu) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r.Right == 0 ? TRect{} : r;
}

}  // namespace

struct ThumbnailCase {
  const char* Name;
  int Columns;
  int Rows;
  TRect Expected;
};

class ThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(ThumbnailTest, KeepsTheAspectRatioInsideTheBox) {
  const ThumbnailCase& c = GetParam();
  // An all-zero frame under the window written below draws black, so the ink box is the
  // thumbnail's place on the canvas.
  auto a = Gray8Image(c.Columns, c.Rows, Bytes(static_cast<size_t>(c.Columns) * c.Rows, 0));
  a->SetInteger(0x0028, 0x1050, 128);
  a->SetInteger(0x0028, 0x1051, 256);
  RegisterDicomImaging();
  TBitmap canvas;
  canvas.SetSize(102, 102);
  // Wide 2048 x 1024 becomes 100 x 50, centred at rows 25 .. 75. SmallWide 40 x 10 becomes 100 x
  // 25, at rows 37 .. 62.
  DrawDicomThumbnail(canvas.GetCanvas(), TRect{0, 0, 102, 102}, a.get());
  EXPECT_EQ(InkBox(canvas), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Render, ThumbnailTest,
                         ::testing::Values(ThumbnailCase{"Wide", 2048, 1024, TRect{0, 25, 100, 75}},
                                           // The larger side goes to 1024 (128 x 1024), then into the box.
                                           ThumbnailCase{"Tall", 500, 4000, TRect{44, 0, 56, 100}},
                                           ThumbnailCase{"Square", 30, 30, TRect{0, 0, 100, 100}},
                                           ThumbnailCase{"SmallWide", 40, 10, TRect{0, 37, 100, 62}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Thumbnail, ListsWithoutPixelDataDrawNothing) {
  TDicomAttributes a;
  a.SetString(0x0008, 0x0060, "SR");
  TBitmap canvas;
  canvas.SetSize(20, 20);
  // A list without pixel data and a null list both leave the canvas with no ink.
  DrawDicomThumbnail(canvas.GetCanvas(), TRect{0, 0, 20, 20}, &a);
  DrawDicomThumbnail(canvas.GetCanvas(), TRect{0, 0, 20, 20}, nullptr);
  EXPECT_EQ(InkBox(canvas), TRect{});
}

TEST(Thumbnail, TheDataSetListDrawsThroughTheRegisteredHook) {
  RegisterDicomImaging();
  RegisterDicomRendering();
  // Registering a second time must not change the drawing below.
  RegisterDicomRendering();  // twice does no harm
  TDicomDatasets list(nullptr);
  auto a = Gray8Image(4, 2, Bytes(8, 0));
  a->SetInteger(0x0028, 0x1050, 128);
  a->SetInteger(0x0028, 0x1051, 256);
  list.AddDataset(std::make_unique<TDicomDataset>(std::move(a)));
  TBitmap canvas;
  canvas.SetSize(22, 22);
  list.DrawThumbnail(canvas.GetCanvas(), TRect{0, 0, 22, 22}, 0, false);
  // The 4 x 2 image becomes 20 x 10, at rows 5 .. 15 of the 22 x 22 canvas.
  EXPECT_EQ(InkBox(canvas), (TRect{0, 5, 20, 15}));
  TBitmap other;
  other.SetSize(22, 22);
  // Index 5 names no data set in this one-item list, so nothing is drawn.
  list.DrawThumbnail(other.GetCanvas(), TRect{0, 0, 22, 22}, 5, false);  // no such data set
  EXPECT_EQ(InkBox(other), TRect{});
}

TEST(Thumbnail, StretchDrawDIBCopiesTheWholeBitmapIntoTheRectangle) {
  TBitmap source;
  source.SetSize(2, 1);
  // Only pixel 0 is set to black; pixel 1 shows as white, so the ink covers the left half of the
  // rectangle.
  source.GetScanLine(0)[0] = 0;  // pixel 0: blue 0, green 0, red 0 -> black
  source.GetScanLine(0)[1] = 0;
  source.GetScanLine(0)[2] = 0;
  TBitmap target;
  target.SetSize(6, 4);
  // A different stretch mode is set first, to show that StretchDrawDIB leaves the canvas in
  // COLORONCOLOR.
  target.GetCanvas().SetStretchBltMode(BLACKONWHITE);
  StretchDrawDIB(target.GetCanvas(), TRect{1, 1, 5, 3}, source);
  EXPECT_EQ(target.GetCanvas().GetStretchBltMode(), COLORONCOLOR);
  // The black source pixel fills columns 1 .. 2 of the 4 x 2 target rectangle.
  EXPECT_EQ(InkBox(target), (TRect{1, 1, 3, 3}));
}
