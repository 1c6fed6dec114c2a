// Operations on a region or a pixel of the current frame (automatic window, region statistics, pixel value
// text) and colour-table files loaded with LoadLUT.
#include <gtest/gtest.h>

#include <cmath>

#include "DCM_DisplayKernels.h"
#include "DCM_ImageRender.h"
#include "PixelTestSupport.h"
#include "SysUtils.h"

using namespace pixeltest;

namespace {

// A 12 x 12 8-bit image: rows 0-9, columns 0-9 hold 10 + row x 10 + column (10 .. 109, plus 110 at (9, 9));
// every other pixel is 0, except the last pixel 255.
std::unique_ptr<TDicomAttributes> RampImage() {
  Bytes data(144, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      data[static_cast<size_t>(y * 12 + x)] = static_cast<uint8_t>(10 + y * 10 + x);
  data[9 * 12 + 9] = 110;
  data[143] = 255;
  return MakeImageList({.Rows = 12, .Columns = 12}, tsExplicitVRLittleEndian, data);
}

// Pixel Spacing (0028,0030) of Millimetres in both directions.
void SetSpacing(TDicomAttributes& a, double Millimetres) {
  TDicomAttribute* e = a.FindOrAdd(0x0028, 0x0030);
  e->SetAsFloat(0, Millimetres);
  e->SetAsFloat(1, Millimetres);
}

// A 4 x 4 8-bit image holding row x 4 + column.
std::unique_ptr<TDicomAttributes> Gray8Image4x4() {
  Bytes data(16);
  for (size_t i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i);
  return MakeImageList({.Rows = 4, .Columns = 4}, tsExplicitVRLittleEndian, data);
}

}  // namespace

// ---- AutoWindow ----

TEST(AutoWindow, UsesTheRowsFromOneAndTheColumnsFromZero) {
  auto a = RampImage();
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  image.RenderDirty = false;
  image.AutoWindow(0, 1, 9, 10);
  EXPECT_EQ(image.WindowWidth, 100);
  EXPECT_EQ(image.WindowCenter, 60);
  EXPECT_TRUE(image.RenderDirty);
}

TEST(AutoWindow, ColourImagesGetTheFullByteWindow) {
  auto a = MakeImageList({.Rows = 1, .Columns = 1, .Samples = 3, .Photometric = "RGB"},
                         tsExplicitVRLittleEndian, Bytes{1, 2, 3});
  TDicomImage image(a.get());
  image.AutoWindow(0, 1, 0, 1);
  EXPECT_EQ(image.WindowWidth, 255);
  EXPECT_EQ(image.WindowCenter, 128);
}

TEST(AutoWindow, TheRectangleIsLimitedToTheFrameAndNeedsDecodedData) {
  auto a = RampImage();
  TDicomImage image(a.get());
  image.WindowWidth = 7;
  image.WindowCenter = 7;
  image.AutoWindow(0, 1, 9, 10);  // not decoded yet: nothing
  EXPECT_EQ(image.WindowWidth, 7);
  ASSERT_TRUE(image.DecompressFrame(0));
  image.AutoWindow(-50, -50, 500, 500);  // the whole frame: 0 .. 255
  EXPECT_EQ(image.WindowWidth, 255);
  EXPECT_EQ(image.WindowCenter, 127);
  image.AutoWindow(100, 100, 200, 200);  // outside: nothing
  EXPECT_EQ(image.WindowWidth, 255);
  image.AutoWindow(9, 10, 0, 1);  // corners in the other order
  EXPECT_EQ(image.WindowWidth, 100);
}

TEST(AutoWindow, FlipsAreUndoneAndTheRescaleApplied) {
  auto a = RampImage();
  a->SetString(0x0028, 0x1053, "2");
  a->SetString(0x0028, 0x1052, "-100");
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  image.SetFlipVertical(true);
  image.SetFlipHorizontal(true);
  // Rows 1 .. 2 and columns 0 .. 1 of the unflipped picture: 10, 11, 20, 21.
  image.AutoWindow(0, 1, 1, 2);
  EXPECT_EQ(image.WindowWidth, 22);    // (21 - 10) x 2
  EXPECT_EQ(image.WindowCenter, -69);  // 10 x 2 - 100 + 11
  auto b = RampImage();
  b->SetString(0x0028, 0x1053, "-1");
  TDicomImage negative(b.get());
  ASSERT_TRUE(negative.DecompressFrame(0));
  negative.AutoWindow(0, 1, 1, 2);
  EXPECT_EQ(negative.WindowWidth, 11);  // -21 .. -10, whatever the sign of the slope
  EXPECT_EQ(negative.WindowCenter, -16);
}

TEST(AutoWindow, WideSamplesUseTheirOwnSize) {
  auto a16 = MakeImageList({.Rows = 1, .Columns = 3, .BitsAllocated = 16, .PixelRepresentation = 1},
                           tsExplicitVRLittleEndian, Words({-500, 0, 1500}));
  TDicomImage s16(a16.get());
  ASSERT_TRUE(s16.DecompressFrame(0));
  s16.AutoWindow(0, 1, 2, 1);
  EXPECT_EQ(s16.WindowWidth, 2000);
  EXPECT_EQ(s16.WindowCenter, 500);
  Bytes data;
  for (uint32_t v : {100000u, 300000u})
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(v >> (8 * k)));
  auto a32 = MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 32}, tsExplicitVRLittleEndian, data);
  TDicomImage u32(a32.get());
  ASSERT_TRUE(u32.DecompressFrame(0));
  u32.AutoWindow(0, 1, 1, 1);
  EXPECT_EQ(u32.WindowWidth, 200000);
  EXPECT_EQ(u32.WindowCenter, 200000);
}

// ---- Region statistics ----

TEST(RegionStatistics, MeanDeviationAndAreaOfTheRectangle) {
  auto a = RampImage();
  SetSpacing(*a, 1.0);  // 1 mm: 0.01 cm2 per pixel
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  double mean = -1, sd = -1, area = -1;
  // Rows 1 .. 5 (from 1) and columns 0 .. 3: 4 x 5 pixels, values 10 + 10 r + c.
  image.GetRegionStatistics(0, 1, 3, 5, mean, sd, area);
  double sum = 0, squares = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) {
      sum += 10 + 10 * r + c;
      squares += std::pow(10 + 10 * r + c, 2);
    }
  EXPECT_DOUBLE_EQ(mean, sum / 20);
  EXPECT_DOUBLE_EQ(sd, std::sqrt(std::abs(20 * (sum / 20) * (sum / 20) - squares) / 20));
  EXPECT_DOUBLE_EQ(area, 20 * 0.1 * 0.1);
  EXPECT_EQ(FormatRegionStatistics(mean, sd, area), "AV:31.50\r\nSD:14.19\r\nAR:0.20");

  SetSpacing(*a, 0.1);
  TDicomImage fine(a.get());
  ASSERT_TRUE(fine.DecompressFrame(0));
  fine.GetRegionStatistics(3, 5, 0, 1, mean, sd, area);  // corners in the other order
  EXPECT_EQ(FormatRegionStatistics(mean, sd, area).substr(20), "AR:0.00");
  EXPECT_DOUBLE_EQ(mean, sum / 20);
}

TEST(RegionStatistics, NothingToMeasureGivesZeros) {
  auto a = RampImage();
  TDicomImage image(a.get());
  double mean = 1, sd = 1, area = 1;
  image.GetRegionStatistics(0, 1, 3, 5, mean, sd, area);  // not decoded
  EXPECT_EQ(mean + sd + area, 0);
  ASSERT_TRUE(image.DecompressFrame(0));
  mean = sd = area = 1;
  image.GetRegionStatistics(50, 50, 60, 60, mean, sd, area);  // outside the frame
  EXPECT_EQ(mean + sd + area, 0);
  auto rgb = MakeImageList({.Rows = 1, .Columns = 1, .Samples = 3, .Photometric = "RGB"},
                           tsExplicitVRLittleEndian, Bytes{1, 2, 3});
  TDicomImage colour(rgb.get());
  ASSERT_TRUE(colour.DecompressFrame(0));
  mean = sd = area = 1;
  colour.GetRegionStatistics(0, 1, 0, 1, mean, sd, area);
  EXPECT_EQ(mean + sd + area, 0);
}

TEST(RegionStatistics, RectanglesReachingOutIncludeOnlyFramePixelsAndPaddingIsMirrored) {
  auto a = MakeImageList({.Rows = 1, .Columns = 3, .BitsAllocated = 16}, tsExplicitVRLittleEndian,
                         Words({100, 200, 5000}));
  a->SetInteger(0x0028, 0x0120, 4000);
  a->SetInteger(0x0028, 0x0121, 4000);
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  double mean = 0, sd = 0, area = 0;
  image.GetRegionStatistics(-10, -10, 10, 10, mean, sd, area);
  // 5000 is at or above the padding value 4000: it counts as 4000 - 5000.
  EXPECT_DOUBLE_EQ(mean, (100 + 200 - 1000) / 3.0);
}

TEST(RegionStatistics, AHugeRescaleSlopeDoesNotOverflowTheSums) {
  // Each rescaled sample passes the 64-bit range and is held at its limit; the sums of several such
  // values and of their squares still come out as numbers, not wrapped ones.
  auto a = MakeImageList({.Rows = 2, .Columns = 2, .BitsAllocated = 16}, tsExplicitVRLittleEndian,
                         Words({60000, 60000, 60000, 60000}));
  a->SetString(0x0028, 0x1053, "1e20");
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  double mean = 0, sd = -1, area = 0;
  image.GetRegionStatistics(0, 1, 1, 2, mean, sd, area);
  EXPECT_DOUBLE_EQ(mean, static_cast<double>(INT64_MAX));
  EXPECT_TRUE(std::isfinite(sd));
  EXPECT_GE(sd, 0);
}

// ---- Pixel value text ----

TEST(PixelValueText, RescaledSamplesAndPadding) {
  auto a8 = MakeImageList({.Rows = 1, .Columns = 2}, tsExplicitVRLittleEndian, Bytes{10, 250});
  a8->SetString(0x0028, 0x1053, "1.5");
  a8->SetString(0x0028, 0x1052, "-7");
  TDicomImage gray(a8.get());
  std::string text = "x";
  gray.GetPixelValueText(1, 0, text);
  EXPECT_EQ(text, "");  // not decoded yet
  ASSERT_TRUE(gray.DecompressFrame(0));
  gray.GetPixelValueText(1, 0, text);
  EXPECT_EQ(text, "368");  // Trunc(250 x 1.5 - 7)
  gray.GetPixelValueText(2, 0, text);
  EXPECT_EQ(text, "");
  gray.GetPixelValueText(0, -1, text);
  EXPECT_EQ(text, "");

  auto a16 = MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 16}, tsExplicitVRLittleEndian,
                           Words({3000, 5000}));
  a16->SetInteger(0x0028, 0x0120, 4000);
  a16->SetInteger(0x0028, 0x0121, 4000);
  TDicomImage padded(a16.get());
  ASSERT_TRUE(padded.DecompressFrame(0));
  padded.GetPixelValueText(0, 0, text);
  EXPECT_EQ(text, "3000");
  padded.GetPixelValueText(1, 0, text);
  EXPECT_EQ(text, "-1000");

  Bytes data;
  for (int32_t v : {-70000, 90000})
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  auto a32 = MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 32, .PixelRepresentation = 1},
                           tsExplicitVRLittleEndian, data);
  TDicomImage wide(a32.get());
  ASSERT_TRUE(wide.DecompressFrame(0));
  wide.GetPixelValueText(0, 0, text);
  EXPECT_EQ(text, "-70000");
}

TEST(PixelValueText, ColourPixelsNameTheirChannelsWhateverTheByteOrder) {
  // R, G, B stored by pixel; and a palette frame converted to B, G, R bytes.
  auto rgb = MakeImageList({.Rows = 1, .Columns = 2, .Samples = 3, .Photometric = "RGB"},
                           tsExplicitVRLittleEndian, Bytes{1, 2, 3, 40, 50, 60});
  TDicomImage a(rgb.get());
  ASSERT_TRUE(a.DecompressFrame(0));
  std::string text;
  a.GetPixelValueText(1, 0, text);
  EXPECT_EQ(text, "R=40,G=50,B=60");
  auto ybr = MakeImageList({.Rows = 1, .Columns = 1, .Samples = 3, .Photometric = "YBR_FULL"},
                           tsExplicitVRLittleEndian, Bytes{76, 85, 255});
  TDicomImage b(ybr.get());
  ASSERT_TRUE(b.DecompressFrame(0));
  ASSERT_EQ(b.GetFrame(0)->ColorLayout, 2);
  b.GetPixelValueText(0, 0, text);
  const Bytes bgr = FrameBytes(b.GetFrame(0));
  EXPECT_EQ(text, Format("R=%d,G=%d,B=%d", bgr[2], bgr[1], bgr[0]));
  EXPECT_GT(bgr[2], 240);
}

// ---- Colour-table files ----

namespace {

// A 768-byte table: red i, green 255 - i, blue Blue.
std::unique_ptr<TMemoryStream> LutStream(uint8_t Blue) {
  auto s = std::make_unique<TMemoryStream>();
  Bytes b(768);
  for (int i = 0; i < 256; ++i) {
    b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    b[static_cast<size_t>(256 + i)] = static_cast<uint8_t>(255 - i);
    b[static_cast<size_t>(512 + i)] = Blue;
  }
  s->Write(b.data(), 768);
  return s;
}

}  // namespace

// How tables are read and replaced is pinned with the pixel model (LoadLut); here: the rendering colours the
// pixels of a LUT region with its own table and the others with the whole-image table.
TEST(LutFile, PixelsOfARegionAreColouredByItsTable) {
  auto a = Gray8Image4x4();
  TDicomImage image(a.get());
  // Decoding a raw gray frame empties the colour tables; the tables are loaded onto a decoded frame.
  ASSERT_TRUE(image.DecompressFrame(0));
  auto whole = LutStream(2);
  image.LoadLUT(whole.get());
  // The region as the annotation list gives it (its current colour-table region object).
  TDrawObjectListHooks hooks;
  hooks.CurrentLUTRegion = [](const TDicomImage&, TRect& R) {
    R = TRect{2, 2, 3, 3};
    return true;
  };
  TDrawObjectListHooks previous = SetDrawObjectListHooks(hooks);
  auto regional = LutStream(200);
  image.LoadLUT(regional.get());
  SetDrawObjectListHooks(previous);
  ASSERT_EQ(image.LUTs.size(), 2u);
  EXPECT_EQ(image.LUTs[1]->Rect, (TRect{2, 2, 3, 3}));

  image.WindowCenter = 127;
  image.WindowWidth = 255;
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  const TColor32 inside = b.GetPixelS(2, 3);
  const TColor32 outside = b.GetPixelS(1, 1);
  EXPECT_EQ(inside & 0xFF, 200u);
  EXPECT_EQ(outside & 0xFF, 2u);
  // Sample 14 under the window 0..254: 14 x 255 / 254 = 14.06, cut to 14; red entry 14 is 14.
  EXPECT_EQ((inside >> 16) & 0xFF, 14u);
}
