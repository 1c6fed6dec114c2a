/*
 * Tests the raster drawing of TVemBitmap32 beyond single lines. This covers outlined rectangles,
 * anti-aliased lines split between two pixels, stippled lines driven by a counter that persists
 * between calls, and bitmap-to-bitmap drawing through resamplers with their kernels and edge
 * modes. It also covers assignment to and from the platform bitmap, wide polylines drawn by
 * TLine32, and font height rules. Results are read back per pixel, often through Row, and expected
 * colours come from BlendOver, so the tests check how often a pixel was blended rather than the
 * blend arithmetic.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DCM32.h"
#include "DCM32_Lines.h"
#include "DCM32_Resamplers.h"
#include "Graphics.h"

namespace {

constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kWhite = 0xFFFFFFFF;

// Marks each non-zero pixel of row y as X and each zero one as a dot.
std::string Row(const TVemBitmap32& b, int y) {
  std::string s;
  for (int x = 0; x < b.GetWidth(); ++x) s += b.GetPixelS(x, y) == 0 ? '.' : 'X';
  return s;
}

// ---- Frames ----

TEST(FrameRect, DrawsOnlyTheBorderAndThinFramesOnce) {
  TVemBitmap32 b;
  b.SetSize(6, 5);
  // Right and bottom are exclusive, so the frame covers columns 1 to 4 and rows 1 to 3 and leaves
  // the interior empty.
  b.FrameRectS(1, 1, 5, 4, kRed);
  EXPECT_EQ(Row(b, 0), "......");
  EXPECT_EQ(Row(b, 1), ".XXXX.");
  EXPECT_EQ(Row(b, 2), ".X..X.");
  EXPECT_EQ(Row(b, 3), ".XXXX.");
  b.FrameRectS(Rect(-10, -10, 100, 100), kRed);  // border entirely outside
  EXPECT_EQ(Row(b, 4), "......");
  b.FrameRectS(3, 3, 3, 5, kRed);  // no width
  EXPECT_EQ(b.GetPixelS(3, 4), 0u);

  // A half-transparent frame one pixel high or wide blends each pixel once.
  b.SetSize(4, 4);
  b.FillRectS(0, 0, 4, 4, 0xFF000000);
  // This frame is one pixel high and the next one pixel wide, so their opposite edges coincide;
  // (0,1) lies only on the first and (2,0) only on the second, and each must be blended once.
  b.FrameRectTS(0, 1, 4, 2, 0x80FFFFFF);
  b.FrameRectTS(2, 0, 3, 4, 0x80FFFFFF);
  EXPECT_EQ(b.GetPixelS(0, 1), b.GetPixelS(2, 0));
  EXPECT_EQ(b.GetPixelS(0, 1), BlendOver(0x80FFFFFF, 0xFF000000));
}

// ---- Float and stippled lines ----

TEST(LineFS, SplitsTheColourAcrossTheTwoNearestPixels) {
  TVemBitmap32 b;
  b.SetSize(8, 4);
  b.LineFS(0, 1, 7, 1, kWhite);  // on pixel centres: full coverage, end left out
  EXPECT_EQ(Row(b, 1), "XXXXXXX.");
  EXPECT_EQ(b.GetPixelS(3, 1), kWhite);
  EXPECT_EQ(Row(b, 0), "........");
  b.SetSize(8, 4);
  b.FillRectS(0, 0, 8, 4, 0xFF000000);
  // At y = 1.5 the line lies half-way between rows 1 and 2, and true includes the end pixel at x
  // 7.
  b.LineFS(0, 1.5, 7, 1.5, kWhite, true);
  EXPECT_EQ(b.GetPixelS(3, 1), BlendOver(kWhite, 0xFF000000, 127));  // 127.5 split: 127 and 128
  EXPECT_EQ(b.GetPixelS(3, 2), BlendOver(kWhite, 0xFF000000, 128));
  EXPECT_EQ(b.GetPixelS(7, 2), b.GetPixelS(3, 2));  // end included
  EXPECT_EQ(b.GetPixelS(3, 0), 0xFF000000u);
}

TEST(LineFS, NonFiniteAndFarAwayEndsDrawNothingOrOnlyTheVisiblePart) {
  TVemBitmap32 b;
  b.SetSize(8, 8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN or infinite end point draws nothing at all.
  b.LineFS(nan, 0, 5, 5, kWhite);
  b.LineFS(0, 0, std::numeric_limits<double>::infinity(), 5, kWhite);
  EXPECT_EQ(Row(b, 0), "........");
  // End points 1e8 away are clipped to the visible part of row 3.
  b.LineFS(-1e8, 3, 1e8, 3, kWhite);
  EXPECT_EQ(Row(b, 3), "XXXXXXXX");
}

TEST(LineFSP, DashedConnectorFollowsThePatternOnePixelPerStep) {
  TVemBitmap32 b;
  b.SetSize(12, 1);
  b.SetStipple({kRed, kRed, 0, 0, kRed, kRed});
  b.SetStippleStep(1);
  // With step 1 each pixel takes the next of the six entries, so after x 5 the pattern repeats and
  // 12 pixels give XX..XX twice.
  b.LineFSP(0, 0, 12, 0);
  EXPECT_EQ(Row(b, 0), "XX..XXXX..XX");
  // The counter runs on across lines, also over steps outside the bitmap.
  b.SetSize(4, 1);
  b.SetStipple({kRed, kRed, 0, 0, kRed, kRed});
  // Steps at x -2 and -1 use entries 0 and 1 without drawing, so x 0 to 3 take entries 2 to 5;
  // after six steps the counter has wrapped to 0.
  b.LineFSP(-2, 0, 4, 0);
  EXPECT_EQ(Row(b, 0), "..XX");
  EXPECT_DOUBLE_EQ(b.GetStippleCounter(), 0.0);
  // An empty pattern draws nothing.
  b.SetStipple({});
  b.FillRectS(0, 0, 4, 1, 0);
  b.LineFSP(0, 0, 4, 0);
  EXPECT_EQ(Row(b, 0), "....");
}

TEST(Stipple, ColourBetweenEntriesIsMixedByTheCounterFraction) {
  TVemBitmap32 b;
  b.SetStipple({0xFF000000, 0xFF0000FF});
  // With step 0.5 each GetStippleColor call advances the counter half an entry, and a fractional
  // counter mixes neighbouring entries: at 0.5 blue is 127.5, and at 1.5 the mix is of the last
  // entry and the first.
  b.SetStippleStep(0.5);
  EXPECT_EQ(b.GetStippleColor(), 0xFF000000u);
  EXPECT_EQ(b.GetStippleColor(), 0xFF000080u);  // 127.5 rounds to even
  EXPECT_EQ(b.GetStippleColor(), 0xFF0000FFu);
  EXPECT_EQ(b.GetStippleColor(), 0xFF000080u);  // wraps back towards the first entry
  EXPECT_EQ(b.GetStippleColor(), 0xFF000000u);
}

// ---- Draw ----

TVemBitmap32* Ramp(TVemBitmap32& b, int w, int h) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.GetBits()[y * w + x] = 0xFF000000u | TColor32(y * 16 + x);
  return &b;
}

TEST(Draw, SameSizeCopiesPixelForPixelClipped) {
  TVemBitmap32 src, dst;
  Ramp(src, 3, 3);
  dst.SetSize(4, 4);
  // Drawn at (2, -1), destination (2,0) shows source (0,1) = 0x10 and (3,1) shows source (1,2) =
  // 0x21; column 1 lies left of the drawn area.
  dst.Draw(2, -1, src);
  EXPECT_EQ(dst.GetPixelS(2, 0), 0xFF000010u);
  EXPECT_EQ(dst.GetPixelS(3, 1), 0xFF000021u);
  EXPECT_EQ(dst.GetPixelS(1, 0), 0u);
  // Positions at the int limits must be clipped away without overflowing.
  dst.Draw(INT_MAX, INT_MAX, src);
  dst.Draw(INT_MIN, INT_MIN, src);
}

TEST(Draw, BlendModeUsesAlphaTimesMasterAlpha) {
  TVemBitmap32 src, dst;
  src.SetSize(1, 1);
  src.GetBits()[0] = 0xFFFFFFFF;
  src.SetDrawMode(dmBlend);
  // Source alpha 255 times master alpha 128 gives an effective alpha of 128.
  src.SetMasterAlpha(128);
  dst.SetSize(1, 1);
  dst.GetBits()[0] = 0xFF000000;
  dst.Draw(0, 0, src);
  EXPECT_EQ(dst.GetPixelS(0, 0), BlendOver(0xFFFFFFFF, 0xFF000000, 128));
}

TEST(Draw, StretchedThroughNearestRepeatsAndThroughLinearInterpolates) {
  TVemBitmap32 src, dst;
  src.SetSize(2, 1);
  src.GetBits()[0] = 0xFF000000;
  src.GetBits()[1] = 0xFF0000FF;
  dst.SetSize(4, 1);
  // Nearest doubling: destination pixels 0 and 1 take source pixel 0, and pixels 2 and 3 take
  // source pixel 1.
  dst.Draw(Rect(0, 0, 4, 1), src.GetBoundsRect(), src);
  EXPECT_EQ(dst.GetPixelS(1, 0), 0xFF000000u);
  EXPECT_EQ(dst.GetPixelS(2, 0), 0xFF0000FFu);
  src.SetResampler(std::make_unique<TLinearResampler>());
  dst.Draw(Rect(0, 0, 4, 1), src.GetBoundsRect(), src);
  // Centres 0.25 and 0.75 of the source pixel width from the edge pixel centres.
  EXPECT_EQ(dst.GetPixelS(0, 0), 0xFF000000u);
  // Pixel 1 lies a quarter of the way from the black centre to the blue one, so 255 * 0.25 = 63.75
  // rounds to 0x40; pixel 2, at three quarters, gives 191.25, or 0xBF. The outer pixels lie beyond
  // the edge centres and keep the edge colours.
  EXPECT_EQ(dst.GetPixelS(1, 0), 0xFF000040u);
  EXPECT_EQ(dst.GetPixelS(2, 0), 0xFF0000BFu);
  EXPECT_EQ(dst.GetPixelS(3, 0), 0xFF0000FFu);
}

TEST(Draw, EmptyRectanglesDrawNothingAndABitmapDrawsIntoItself) {
  TVemBitmap32 b;
  Ramp(b, 4, 4);
  const std::vector<TColor32> before(b.GetBits(), b.GetBits() + 16);
  // A zero-width destination, a zero-width source and a source outside the bitmap each leave every
  // pixel as it was.
  b.Draw(Rect(0, 0, 0, 4), b.GetBoundsRect(), b);
  b.Draw(Rect(0, 0, 4, 4), Rect(2, 2, 2, 4), b);
  b.Draw(Rect(0, 0, 4, 4), Rect(10, 10, 20, 20), b);
  EXPECT_EQ(std::vector<TColor32>(b.GetBits(), b.GetBits() + 16), before);
  b.Draw(Rect(0, 0, 4, 4), Rect(0, 0, 2, 2), b);  // the top-left quarter enlarged over everything
  // Destination (3,3) maps to source (1,1), which this same draw overwrites with the value of
  // (0,0), so before[5] shows the source is read as it was before the draw.
  EXPECT_EQ(b.GetPixelS(3, 3), before[1 * 4 + 1]);
  EXPECT_EQ(b.GetPixelS(0, 0), before[0]);
}

// ---- Kernels and resampler modes ----

TEST(MitchellKernel, HasTheOneThirdCoefficientsValues) {
  TMitchellKernel k;
  // With B = C = 1/3 the Mitchell filter is (6 - 2B) / 6 = 8/9 at 0 and B / 6 = 1/18 at 1; it is
  // continuous at 1 and zero from 2 on.
  EXPECT_NEAR(k.Filter(0), 8.0 / 9.0, 1e-12);
  EXPECT_NEAR(k.Filter(1), 1.0 / 18.0, 1e-12);
  EXPECT_NEAR(k.Filter(-1), 1.0 / 18.0, 1e-12);
  EXPECT_NEAR(k.Filter(0.9999999), k.Filter(1.0000001), 1e-6);
  EXPECT_NEAR(k.Filter(1.9999999), 0, 1e-6);
  EXPECT_EQ(k.Filter(2), 0);
  EXPECT_EQ(k.GetWidth(), 2);
}

TEST(KernelResampler, TableModesStayCloseToTheKernelAndSizeIsBounded) {
  TVemBitmap32 src;
  Ramp(src, 8, 8);
  TKernelResampler dynamic;
  TKernelResampler table;
  table.SetKernelMode(kmTableLinear);
  // Linear interpolation in a 100-entry table must stay within 1 of the exact kernel in the blue
  // channel along y 2.6.
  table.SetTableSize(100);
  EXPECT_EQ(table.GetTableSize(), 100);
  for (double x = 0.3; x < 8; x += 0.77) {
    const TColor32 a = dynamic.GetSample(src, src.GetBoundsRect(), x, 2.6, 1, 1);
    const TColor32 b = table.GetSample(src, src.GetBoundsRect(), x, 2.6, 1, 1);
    EXPECT_NEAR(double(a & 0xFF), double(b & 0xFF), 1.0) << x;
  }
  // Table sizes are clamped to the range 2 to 1000.
  table.SetTableSize(0);
  EXPECT_EQ(table.GetTableSize(), 2);
  table.SetTableSize(INT_MAX);
  EXPECT_EQ(table.GetTableSize(), 1000);
  // The nearest-table mode only has to answer a sample.
  table.SetKernelMode(kmTableNearest);
  (void)table.GetSample(src, src.GetBoundsRect(), 3.3, 3.3, 1, 1);
}

TEST(PixelAccessMode, WrapContinuesTheAreaInsteadOfRepeatingItsEdge) {
  TVemBitmap32 src;
  Ramp(src, 4, 1);
  TNearestResampler n;
  const TRect all = src.GetBoundsRect();
  // By default a sample right of the area takes the edge pixel 3.
  EXPECT_EQ(n.GetSample(src, all, 4.5, 0.5, 1, 1), 0xFF000003u);
  n.SetPixelAccessMode(pamWrap);
  // Wrapping continues the area with period 4: 4.5 is pixel 0, -0.5 is pixel 3, and far
  // coordinates 4 apart give the same pixel.
  EXPECT_EQ(n.GetSample(src, all, 4.5, 0.5, 1, 1), 0xFF000000u);
  EXPECT_EQ(n.GetSample(src, all, -0.5, 0.5, 1, 1), 0xFF000003u);
  EXPECT_EQ(n.GetSample(src, all, 1e12, 0.5, 1, 1), n.GetSample(src, all, 1e12 + 4, 0.5, 1, 1));

  TKernelResampler k;
  k.SetPixelAccessMode(pamWrap);
  // Half-way between the last pixel and the first one across the wrapped edge.
  TLinearResampler lin;
  // At x 4.0 the neighbouring centres are 3.5, which is pixel 3, and 4.5, which is pixel 0 across
  // the wrap.
  lin.SetPixelAccessMode(pamWrap);
  EXPECT_EQ(lin.GetSample(src, all, 4.0, 0.5, 1, 1), 0xFF000002u);  // (3 + 0) / 2 = 1.5, ties to even
  (void)k.GetSample(src, all, -100.25, 0.5, 1, 1);
}

// ---- Assignment ----

TEST(Assign, PlatformBitmapRoundTripKeepsColoursAndMakesThemOpaque) {
  TVemBitmap32 a;
  a.SetSize(3, 2);
  // Every pixel gets alpha 0x12 and a distinct colour.
  for (int i = 0; i < 6; ++i) a.GetBits()[i] = 0x12000000u | TColor32(0x102030 * (i + 1));
  TBitmap platform;
  // The platform copy has 24 bits and so no alpha; reading it back yields the colours with alpha
  // 0xFF.
  a.AssignTo(platform);
  EXPECT_EQ(platform.GetPixelFormat(), pf24bit);
  EXPECT_EQ(platform.GetWidth(), 3);
  EXPECT_EQ(platform.GetHeight(), 2);
  TVemBitmap32 back;
  back.Assign(platform);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetBits()[i], a.GetBits()[i] | 0xFF000000u) << i;

  TVemBitmap32 copy;
  a.GetFont().SetSize(21);
  a.SetDrawMode(dmBlend);
  // Assigning between 32-bit bitmaps copies the pixels with their alpha, the font and the draw
  // mode; assigning a bitmap to itself leaves its pixels unchanged.
  copy.Assign(a);
  EXPECT_EQ(copy.GetWidth(), 3);
  EXPECT_EQ(copy.GetBits()[5], a.GetBits()[5]);
  EXPECT_EQ(copy.GetFont().GetSize(), 21);
  EXPECT_EQ(copy.GetDrawMode(), dmBlend);
  copy.Assign(copy);
  EXPECT_EQ(copy.GetBits()[5], a.GetBits()[5]);
}

// ---- Thick lines ----

TEST(Line32, WidePenCoversTheRoundedBandAroundTheSegments) {
  TVemBitmap32 b;
  b.SetSize(20, 11);
  TLine32 line;
  line.SetPoints({{4, 5}, {15, 5}});
  // Width 5 covers pixels within 2.5 of the segment, with centres at whole coordinates. Row 5
  // reaches x 2 to 17. Row 3 is 2 away, so it reaches sqrt(6.25 - 4) = 1.5 beyond the ends, i.e. x
  // 3 to 16. Row 2 is 3 away and gets nothing.
  line.Draw(b, 5, kRed);
  EXPECT_EQ(Row(b, 2), "....................");
  EXPECT_EQ(Row(b, 3), "...XXXXXXXXXXXXXX...");
  EXPECT_EQ(Row(b, 5), "..XXXXXXXXXXXXXXXX..");
  EXPECT_EQ(Row(b, 7), "...XXXXXXXXXXXXXX...");
  EXPECT_EQ(Row(b, 8), "....................");
}

TEST(Line32, JointsAreBlendedOnceAndAThinPenDrawsBothEnds) {
  TVemBitmap32 b;
  b.SetSize(12, 12);
  b.FillRectS(0, 0, 12, 12, 0xFF000000);
  TLine32 line;
  line.SetPoints({{2, 2}, {9, 2}, {9, 9}});
  // The two bands overlap around (9,2); the corner carrying the same once-blended colour as a
  // mid-segment pixel shows the band is filled once as a whole.
  line.Draw(b, 3, 0x80FFFFFF);
  const TColor32 once = BlendOver(0x80FFFFFF, 0xFF000000);
  EXPECT_EQ(b.GetPixelS(9, 2), once);
  EXPECT_EQ(b.GetPixelS(5, 2), once);

  b.SetSize(6, 1);
  line.SetPoints({{1, 0}, {4, 0}});
  // Unlike LineS, width 1 draws both end pixels.
  line.Draw(b, 1, kRed);
  EXPECT_EQ(Row(b, 0), ".XXXX.");
}

TEST(Line32, PatternRepeatsAlongTheLength) {
  TVemBitmap32 b;
  b.SetSize(10, 1);
  TLine32 line;
  line.SetPoints({{0, 0}, {9, 0}});
  // Entries are taken one per pixel along the length, and 0 entries leave pixels at zero.
  line.Draw(b, 1, {kRed, 0, 0});
  EXPECT_EQ(Row(b, 0), "X..X..X..X");
  b.FillRectS(0, 0, 10, 1, 0);
  // A scale of 2.0 stretches each entry over two pixels.
  line.Draw(b, 1, {kRed, 0}, 2.0);
  EXPECT_EQ(Row(b, 0), "XX..XX..XX");
  b.FillRectS(0, 0, 10, 1, 0);
  // An empty pattern or a scale of 0 draws nothing.
  line.Draw(b, 1, {}, 1.0);
  line.Draw(b, 1, {kRed}, 0.0);
  EXPECT_EQ(Row(b, 0), "..........");
}

TEST(Line32, FarAwayAndNonFinitePointsAreSafe) {
  TVemBitmap32 b;
  b.SetSize(8, 8);
  TLine32 line;
  // Points 5e8 away clip to the visible row at both widths.
  line.SetPoints({{-5e8, 4}, {5e8, 4}});
  line.Draw(b, 1, kRed);
  line.Draw(b, 3, kRed);
  EXPECT_EQ(Row(b, 4), "XXXXXXXX");
  // NaN coordinates, a NaN width and width 1e300 all draw nothing; (0,0) lies on the line, so it
  // would show any ink.
  line.SetPoints({{0, 0}, {std::numeric_limits<double>::quiet_NaN(), 3}});
  line.Draw(b, 3, kRed);
  line.SetPoints({{0, 0}, {3, 3}});
  line.Draw(b, std::numeric_limits<double>::quiet_NaN(), kRed);
  line.Draw(b, 1e300, kRed);
  EXPECT_EQ(b.GetPixelS(0, 0), 0u);
  // An empty point list draws nothing.
  line.SetPoints({});
  line.Draw(b, 3, kRed);
}

}  // namespace

namespace {

TEST(FontHeight, NegativeIsTheEmAndPositiveTheLineHeightAndSizeClearsIt) {
  TVemBitmap32 b;
  b.GetFont().SetSize(15);  // an em of 20 pixels
  const TSize bySize = b.TextExtent("Kestra");
  EXPECT_EQ(b.GetFont().GetHeight(), -20);
  // A negative height is the em, so -20 measures like size 15.
  b.GetFont().SetHeight(-20);
  EXPECT_EQ(b.TextExtent("Kestra"), bySize);
  for (int h : {10, 24, 57, 200}) {
    // A positive height is the whole line cell, matched by TextHeight within a pixel.
    b.GetFont().SetHeight(h);
    EXPECT_NEAR(b.TextHeight("Kestra"), h, 1) << h;
  }
  // Setting a size drops the explicit height again.
  b.GetFont().SetSize(15);
  EXPECT_EQ(b.GetFont().GetSetHeight(), 0);
  EXPECT_EQ(b.TextExtent("Kestra"), bySize);
  // Extreme and tiny heights still give a positive text height.
  for (int h : {INT32_MIN, INT32_MAX, -1, 1}) {
    b.GetFont().SetHeight(h);
    EXPECT_GT(b.TextHeight("K"), 0) << h;
  }
  // 8 * 96 / 72 = 10.67 pixels rounds to an em of 11.
  EXPECT_EQ(TFont().GetHeight(), -11);  // 8 points
}

}  // namespace
