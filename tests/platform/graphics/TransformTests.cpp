/*
 * Tests the resampling of 32-bit bitmaps: the values of the cubic kernel, how affine scales and
 * moves compose and invert, and the free Transform function. Transform maps a transformation's
 * source rectangle of one bitmap into another through the resampler attached to the source bitmap.
 * Most tests check that grid sampling (GetSampleGrid, one call for a whole block) gives exactly
 * the colours that point sampling (GetSample, one call per pixel) gives. Targets are prefilled
 * with kSentinel so pixels a transform must leave alone can be found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DCM32.h"
#include "DCM32_Resamplers.h"
#include "DCM32_Transforms.h"

namespace {

// Its alpha byte is 0x12, so no opaque output (alpha 0xFF) can ever equal it; a pixel still
// holding it was never written.
constexpr TColor32 kSentinel = 0x12345678;

// Builds an opaque gray with v in each of the three low bytes, e.g. Gray(100) = 0xFF646464; v
// above 255 would spill into the next channel and the alpha byte.
TColor32 Gray(unsigned v) {
  return 0xFF000000u | (v << 16) | (v << 8) | v;
}

// Writes a whole 32-bit random word per pixel, alpha included, from a fixed seed, so every run
// sees the same picture.
void FillRandom(TVemBitmap32& b, unsigned seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < b.GetWidth() * b.GetHeight(); ++i) b.GetBits()[i] = random();
}

struct KernelCase {
  double coeff, x, expected;
};

class CubicKernelTest : public testing::TestWithParam<KernelCase> {};

// Checking x and -x also proves the kernel is symmetric. Worked case for |x| <= 1, (a+2)|x|^3 -
// (a+3)|x|^2 + 1 with a = -0.5, x = 0.5: 0.1875 - 0.625 + 1 = 0.5625.
TEST_P(CubicKernelTest, MatchesKeysFormula) {
  TCubicKernel k;
  k.SetCoeff(GetParam().coeff);
  EXPECT_DOUBLE_EQ(k.Filter(GetParam().x), GetParam().expected);
  EXPECT_DOUBLE_EQ(k.Filter(-GetParam().x), GetParam().expected);
}

// x = 1 and x = 2 hit the zero crossings, and x = 2.5 lies beyond the width of 2, where the weight
// must be 0; x = 1.5 checks the negative outer lobe.
INSTANTIATE_TEST_SUITE_P(Values, CubicKernelTest,
                         testing::Values(KernelCase{-0.5, 0, 1}, KernelCase{-0.5, 0.5, 0.5625},
                                         KernelCase{-0.5, 1, 0}, KernelCase{-0.5, 1.5, -0.0625},
                                         KernelCase{-0.5, 2, 0}, KernelCase{-0.5, 2.5, 0},
                                         KernelCase{-0.5, 0.25, 0.8671875}, KernelCase{-0.75, 0.5, 0.59375},
                                         KernelCase{-0.75, 1.5, -0.09375}));

// Taps f, 1 - f, 1 + f and 2 - f are the four source pixels within the width of 2 around a
// fractional position.
TEST(CubicKernel, DefaultsAndWidth) {
  TCubicKernel k;
  EXPECT_EQ(k.GetCoeff(), -0.5);
  EXPECT_EQ(k.GetWidth(), 2.0);
  // Weights at a fractional position sum to 1.
  for (double f : {0.1, 0.25, 0.5, 0.9})
    EXPECT_NEAR(k.Filter(f) + k.Filter(1 - f) + k.Filter(1 + f) + k.Filter(2 - f), 1.0, 1e-12);
}

// Scales multiply, (2 * 0.5, 3 * 2) = (1, 6), so (4, 5) becomes (4, 30), and a 10 x 20 source
// covers 10 x 120. A zero scale cannot be inverted, and the reverse mapping then yields NaN.
TEST(AffineTransformation, ScaleComposesAndReverses) {
  TAffineTransformation t;
  t.Scale(2, 3);
  t.Scale(0.5, 2);
  EXPECT_EQ(t.Transform({4, 5}), (TFloatPoint{4, 30}));
  EXPECT_EQ(t.ReverseTransform({4, 30}), (TFloatPoint{4, 5}));
  t.SetSrcRect(FloatRect(0, 0, 10, 20));
  EXPECT_EQ(t.GetTransformedBounds(), FloatRect(0, 0, 10, 120));
  t.Clear();
  EXPECT_EQ(t.Transform({7, 8}), (TFloatPoint{7, 8}));
  t.Scale(0, 1);
  EXPECT_TRUE(std::isnan(t.ReverseTransform({1, 1}).X));
}

// The move is added after the scale: (4 * 2 + 5, 5 * 3 - 1) = (13, 14); the later Scale(2, 1) then
// gives x = 13 * 2 = 26.
TEST(AffineTransformation, TranslateAppliesAfterTheScale) {
  TAffineTransformation t;
  t.Scale(2, 3);
  t.Translate(5, -1);
  EXPECT_EQ(t.Transform({4, 5}), (TFloatPoint{13, 14}));
  EXPECT_EQ(t.ReverseTransform({13, 14}), (TFloatPoint{4, 5}));
  t.Scale(2, 1);  // a later scale scales the move too
  EXPECT_EQ(t.Transform({4, 5}), (TFloatPoint{26, 14}));
}

struct IdentityCase {
  std::string name;
  bool kernel;
};

class IdentityTransformTest : public testing::TestWithParam<IdentityCase> {};

// The identity must give every pixel back bit for bit, random alpha included; for the cubic case
// this relies on Filter(0) = 1 and Filter(1) = Filter(2) = 0 at pixel centres.
TEST_P(IdentityTransformTest, ReproducesEveryPixelAlphaIncluded) {
  TVemBitmap32 src, dst;
  src.SetSize(7, 5);
  FillRandom(src, 7);
  // The kernel is set through the value SetResampler returns.
  if (GetParam().kernel)
    src.SetResampler(std::make_unique<TKernelResampler>()).SetKernel(std::make_unique<TCubicKernel>());
  dst.SetSize(7, 5);
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(0, 0, 7, 5));
  Transform(dst, src, t);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(dst.GetBits()[i], src.GetBits()[i]) << i;
}

// The last argument names each instance "Nearest" or "Cubic".
INSTANTIATE_TEST_SUITE_P(Resamplers, IdentityTransformTest,
                         testing::Values(IdentityCase{"Nearest", false}, IdentityCase{"Cubic", true}),
                         [](const testing::TestParamInfo<IdentityCase>& i) { return i.param.name; });

// Expected value of a cubic 2x enlargement of one row, computed from the sampling rule at the top of
// DCM32_Resamplers.h and Keys' kernel of TCubicKernel there: destination pixel x samples the source at (x +
// 0.5) / 2; source pixel i sits at i + 0.5; positions beyond the row repeat its end pixels; weights are
// normalised; the result is rounded to nearest.
unsigned ExpectedCubic2x(const std::vector<unsigned>& row, int x) {
  TCubicKernel k;
  const double pos = (x + 0.5) / 2;
  double sum = 0, weights = 0;
  // Six taps from floor(pos - 0.5) - 2 to + 3 cover every pixel within the width of 2. For x = 1,
  // pos = 0.75, and the distances run from -2.25 to 2.75; the two outermost get weight 0.
  for (int i = int(std::floor(pos - 0.5)) - 2; i <= int(std::floor(pos - 0.5)) + 3; ++i) {
    const double w = k.Filter(i + 0.5 - pos);
    // Indices -2 and -1 both read pixel 0, and indices past the end read pixel 4.
    const int c = std::clamp(i, 0, int(row.size()) - 1);
    sum += w * row[size_t(c)];
    weights += w;
  }
  // Rounds to nearest, then clamps, because the negative lobes can overshoot. For example, between
  // 50 and 255 a sum can fall outside 0 to 255.
  const double v = std::nearbyint(sum / weights);
  return unsigned(std::clamp(v, 0.0, 255.0));
}

// No kernel is set, so the test also expects the resampler's own kernel to give the TCubicKernel
// weights.
TEST(CubicTransform, DoublesTheWidthWithKeysWeights) {
  const std::vector<unsigned> row = {0, 100, 200, 50, 255};
  TVemBitmap32 src, dst;
  src.SetSize(5, 1);
  for (int i = 0; i < 5; ++i) src.GetBits()[i] = Gray(row[size_t(i)]);
  src.SetResampler(std::make_unique<TKernelResampler>());
  dst.SetSize(10, 1);
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(0, 0, 5, 1));
  t.Scale(2, 1);
  Transform(dst, src, t);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(dst.GetPixelS(x, 0), Gray(ExpectedCubic2x(row, x))) << x;
  // Spot check of the rule by hand: x = 1 samples at 0.75, weights 0.8671875 (pixel 0), 0.1328125... (pixel
  // 1) minus the tails; the value lies between the two neighbours.
  EXPECT_GT(dst.GetPixelS(1, 0) & 0xFF, 0u);
  EXPECT_LT(dst.GetPixelS(1, 0) & 0xFF, 100u);
}

// The same affine mapping seen as a general transformation, which samples pixel by pixel.
class TPointwise : public TTransformation {
 public:
  // Copying the source rectangle makes both transformations read the same source area.
  explicit TPointwise(const TAffineTransformation& inner) : inner_(inner) { SetSrcRect(inner.GetSrcRect()); }
  TFloatPoint Transform(TFloatPoint P) const override { return inner_.Transform(P); }
  TFloatPoint ReverseTransform(TFloatPoint P) const override { return inner_.ReverseTransform(P); }

 private:
  const TAffineTransformation& inner_;
};

// Four separable scales, both shrinking and enlarging, over a source rectangle with a fractional
// left edge; 1200 = 40 x 30 pixels are compared.
TEST(CubicTransform, GridSamplingOfScalesEqualsPointSampling) {
  TVemBitmap32 src;
  src.SetSize(13, 9);
  FillRandom(src, 11);
  src.SetResampler(std::make_unique<TKernelResampler>());
  for (auto [sx, sy] : {std::pair{1.7, 0.6}, {0.35, 2.5}, {3.0, 3.0}, {1.0, 1.3}}) {
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0.5, 1, 12, 9));
    t.Scale(sx, sy);
    // A pure scale must report itself as separable, or the grid path would not be the one
    // exercised.
    ASSERT_TRUE(t.IsSeparable());
    TVemBitmap32 grid, points;
    grid.SetSize(40, 30);
    points.SetSize(40, 30);
    grid.FillRectS(0, 0, 40, 30, kSentinel);
    points.FillRectS(0, 0, 40, 30, kSentinel);
    Transform(grid, src, t);
    Transform(points, src, TPointwise(t));
    for (int i = 0; i < 1200; ++i)
      ASSERT_EQ(grid.GetBits()[i], points.GetBits()[i]) << sx << "," << sy << " " << i;
  }
}

// Coordinates cover the inside, the exact edges of the area, far outside, ±1e300 and NaN, in both
// access modes.
TEST(NearestResampler, GridSamplingEqualsPointSamplingInsideAndOutsideTheArea) {
  TVemBitmap32 src;
  src.SetSize(13, 9);
  FillRandom(src, 5);
  const TRect area{2, 1, 11, 8};
  const std::vector<double> xs = {-30.2, -0.5, 1.99, 2.0, 5.5, 10.99, 11.0, 12.7, 40.0, 1e300, -1e300, NAN};
  const std::vector<double> ys = {-9.0, 0.5, 1.0, 4.25, 7.99, 8.0, 25.5};
  for (TPixelAccessMode mode : {pamSafe, pamWrap}) {
    TNearestResampler r;
    r.SetPixelAccessMode(mode);
    // Row stride is xs.size() + 1, which leaves one unwritten slot after each row.
    std::vector<TColor32> grid(ys.size() * (xs.size() + 1), kSentinel);
    r.GetSampleGrid(src, area, xs.data(), int(xs.size()), ys.data(), int(ys.size()), 1, 1, grid.data(),
                    xs.size() + 1);
    for (size_t j = 0; j < ys.size(); ++j)
      for (size_t i = 0; i < xs.size(); ++i)
        ASSERT_EQ(grid[j * (xs.size() + 1) + i], r.GetSample(src, area, xs[i], ys[j], 1, 1))
            << mode << " " << xs[i] << "," << ys[j];
    // The stride's gap is left alone.
    EXPECT_EQ(grid[xs.size()], kSentinel);
  }
}

// Normalised weights keep a flat colour flat. Target sizes truncate, e.g. s = 0.3 gives int(1.8) x
// int(1.2) = 1 x 1 and s = 1.7 gives 10 x 6.
TEST(CubicTransform, ConstantPictureStaysConstantAtEveryScale) {
  TVemBitmap32 src;
  src.SetSize(6, 4);
  src.FillRectS(0, 0, 6, 4, 0xFF336699);
  src.SetResampler(std::make_unique<TKernelResampler>());
  for (double s : {0.3, 0.5, 1.7, 2.0, 3.0}) {
    TVemBitmap32 dst;
    dst.SetSize(int(6 * s), int(4 * s));
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0, 0, 6, 4));
    t.Scale(s, s);
    Transform(dst, src, t);
    for (int i = 0; i < dst.GetWidth() * dst.GetHeight(); ++i) ASSERT_EQ(dst.GetBits()[i], 0xFF336699u) << s;
  }
}

TEST(CubicTransform, ShrinkingFiltersInsteadOfDroppingPixels) {
  // Columns alternating black and white shrunk to half: a widened kernel gives mid-gray, not one of the two.
  TVemBitmap32 src, dst;
  src.SetSize(16, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) src.SetPixelS(x, y, x % 2 ? Gray(255) : Gray(0));
  src.SetResampler(std::make_unique<TKernelResampler>());
  dst.SetSize(8, 4);
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(0, 0, 16, 4));
  t.Scale(0.5, 1);
  Transform(dst, src, t);
  // Only the inner columns 1 to 6 are checked, and they must lie in 90 to 165, around the midpoint
  // 127.5.
  for (int x = 1; x < 7; ++x) {
    const unsigned v = dst.GetPixelS(x, 1) & 0xFF;
    EXPECT_GT(v, 90u) << x;
    EXPECT_LT(v, 165u) << x;
  }
}

// Aspect correction as rendering does it: a 4 x 4 picture stretched to 4 x 8.
TEST(AspectTransform, WholeSourceRectangleCoversTheWholeTarget) {
  TVemBitmap32 src, dst;
  src.SetSize(4, 4);
  FillRandom(src, 3);
  src.SetResampler(std::make_unique<TKernelResampler>()).SetKernel(std::make_unique<TCubicKernel>());
  dst.SetSize(4, 8);
  dst.FillRectS(0, 0, 4, 8, kSentinel);
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(0, 0, 4, 4));
  t.Scale(1, 2);
  // Brackets the draw with BeginUpdate and EndUpdate as rendering does, and every one of the 32
  // target pixels must then be written.
  dst.BeginUpdate();
  Transform(dst, src, t);
  dst.EndUpdate();
  for (int i = 0; i < 32; ++i) EXPECT_NE(dst.GetBits()[i], kSentinel) << i;
}

TEST(AspectTransform, SourceRectangleShortOfTheEdgesLeavesTheLastColumnAndRowsUntouched) {
  TVemBitmap32 src, dst;
  src.SetSize(4, 4);
  FillRandom(src, 4);
  src.SetResampler(std::make_unique<TKernelResampler>());
  dst.SetSize(4, 8);
  dst.FillRectS(0, 0, 4, 8, kSentinel);
  TAffineTransformation t;
  // The transformed bounds are (0, 0, 3, 6), so column 3 and rows 6 and 7 of the 4 x 8 target stay
  // sentinel.
  t.SetSrcRect(FloatRect(0, 0, 3, 3));  // (0, 0, width - 1, height - 1)
  t.Scale(1, 2);
  Transform(dst, src, t);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dst.GetPixelS(x, y) == kSentinel, x == 3 || y >= 6) << x << "," << y;
}

// No resampler is set, so the bitmap's default nearest resampler maps target row y to source row y
// / 2.
TEST(AspectTransform, NearestResamplerRepeatsRows) {
  TVemBitmap32 src, dst;
  src.SetSize(3, 2);
  FillRandom(src, 5);
  dst.SetSize(3, 4);
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(0, 0, 3, 2));
  t.Scale(1, 2);
  Transform(dst, src, t);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.GetPixelS(x, y), src.GetPixelS(x, y / 2));
}

TEST(TransformEdges, SamplesComeOnlyFromTheSourceRectangle) {
  // Everything outside SrcRect is red; a cubic enlargement of the inner 2 x 2 block must not show red.
  TVemBitmap32 src, dst;
  src.SetSize(4, 4);
  src.FillRectS(0, 0, 4, 4, 0xFFFF0000);
  // Fills the 2 x 2 block at columns and rows 1 and 2, which is exactly the source rectangle;
  // pixel (1, 1) is then darkened so the enlargement varies.
  src.FillRectS(1, 1, 3, 3, Gray(200));
  src.SetPixelS(1, 1, Gray(10));
  src.SetResampler(std::make_unique<TKernelResampler>());
  dst.SetSize(12, 12);
  dst.FillRectS(0, 0, 12, 12, kSentinel);
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(1, 1, 3, 3));
  t.Scale(3, 3);
  Transform(dst, src, t);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const TColor32 c = dst.GetPixelS(x, y);
      const bool inside = x >= 3 && x < 9 && y >= 3 && y < 9;
      if (!inside) {
        EXPECT_EQ(c, kSentinel);
        continue;
      }
      // A red tap would raise the red channel above the blue one, since the border is 0xFFFF0000;
      // gray samples keep them equal.
      EXPECT_EQ(c >> 24, 0xFFu);
      EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF) << "red leaked in at " << x << "," << y;
    }
}

// A zero scale must leave the bitmap untouched, and after Clear an identity transform of a bitmap
// onto itself with the kernel resampler must give the same pixels back.
TEST(TransformEdges, SingularTransformationDrawsNothingAndSelfTransformWorks) {
  TVemBitmap32 b;
  b.SetSize(4, 4);
  FillRandom(b, 9);
  std::vector<TColor32> before(b.GetBits(), b.GetBits() + 16);
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(0, 0, 4, 4));
  t.Scale(0, 1);
  Transform(b, b, t);
  EXPECT_EQ(std::vector<TColor32>(b.GetBits(), b.GetBits() + 16), before);
  t.Clear();
  b.SetResampler(std::make_unique<TKernelResampler>());
  Transform(b, b, t);
  EXPECT_EQ(std::vector<TColor32>(b.GetBits(), b.GetBits() + 16), before);
}

TEST(TransformEdges, ResamplerCanBeResetToNearest) {
  TVemBitmap32 b;
  EXPECT_NE(dynamic_cast<TNearestResampler*>(&b.GetResampler()), nullptr);
  b.SetResampler(std::make_unique<TKernelResampler>());
  EXPECT_NE(dynamic_cast<TKernelResampler*>(&b.GetResampler()), nullptr);
  b.ResetResampler();
  EXPECT_NE(dynamic_cast<TNearestResampler*>(&b.GetResampler()), nullptr);
  // A null resampler is refused with EInvalidArgument rather than stored.
  EXPECT_THROW(b.SetResampler(std::unique_ptr<TKernelResampler>()), EInvalidArgument);
}

// Grid sampling keeps one plane of sums for rows that are gray and opaque, and sums eight columns at a time:
// every colour must still be the one point sampling gives, for gray, coloured and mixed pictures, with the
// kernels and modes the views use, shrinking and enlarging, whole and partial areas, column counts below
// and above eight.
TEST(KernelResampler, GridSamplingEqualsPointSamplingOnGrayColourAndMixedRows) {
  enum Picture { kGray, kColour, kMixed };
  struct Setup {
    const char* name;
    std::function<std::unique_ptr<TCustomResampler>()> make;
  };
  // Three kernel setups (plain cubic, a 100-entry linear table with wrapping, Mitchell) and the
  // linear resampler.
  const std::vector<Setup> setups = {
      {"cubic", [] { return std::make_unique<TKernelResampler>(); }},
      {"cubic table, wrapping",
       [] {
         auto r = std::make_unique<TKernelResampler>();
         r->SetKernelMode(kmTableLinear);
         r->SetTableSize(100);
         r->SetPixelAccessMode(pamWrap);
         return r;
       }},
      {"mitchell",
       [] {
         auto r = std::make_unique<TKernelResampler>();
         r->SetKernel(std::make_unique<TMitchellKernel>());
         return r;
       }},
      {"linear", [] { return std::make_unique<TLinearResampler>(); }},
  };
  struct Area {
    TRect rect;
    double scaleX, scaleY;
  };
  const std::vector<Area> areas = {{TRect{0, 0, 61, 23}, 0.44, 0.44},
                                   {TRect{3, 2, 58, 20}, 0.3, 0.7},
                                   {TRect{0, 0, 61, 23}, 1.7, 2.2},
                                   {TRect{5, 1, 17, 22}, 0.21, 1.0},
                                   {TRect{0, 0, 61, 23}, 0.36, 0.8},
                                   {TRect{0, 0, 61, 23}, 0.8, 0.36},
                                   // Linear weights of a quarter and three quarters: sums halfway between
                                   // two channels, rounded to the even one.
                                   {TRect{0, 0, 61, 23}, 2.0, 2.0}};
  // Each picture gets its own seed, 7, 8 or 9.
  for (Picture picture : {kGray, kColour, kMixed}) {
    TVemBitmap32 src;
    src.SetSize(61, 23);
    std::mt19937 random(7 + unsigned(picture));
    for (int i = 0; i < 61 * 23; ++i)
      src.GetBits()[i] = picture == kColour ? random() : Gray(random() & 0xFF);
    if (picture == kMixed) {
      // Gray rows next to rows with one coloured pixel, one translucent pixel and one of full colour.
      src.SetPixelS(30, 4, 0xFF102030);
      // Clearing the lowest alpha bit gives alpha 0xFE, one translucent pixel.
      src.SetPixelS(59, 9, Gray(200) & 0xFEFFFFFF);
      for (int x = 0; x < 61; ++x) src.SetPixelS(x, 15, random());
    }
    for (const Setup& setup : setups)
      for (const Area& a : areas) {
        std::unique_ptr<TCustomResampler> r = setup.make();
        // One target sample per scaled source pixel, at least one; e.g. the 61-wide area at 0.44
        // gives int(26.84) = 26.
        const int countX = std::max(1, int(a.rect.Width() * a.scaleX));
        const int countY = std::max(1, int(a.rect.Height() * a.scaleY));
        std::vector<double> xs(static_cast<size_t>(countX)), ys(static_cast<size_t>(countY));
        // Target sample c maps back to its centre in the source: Left + (c + 0.5) / scale.
        for (int c = 0; c < countX; ++c) xs[size_t(c)] = a.rect.Left + (c + 0.5) / a.scaleX;
        for (int k = 0; k < countY; ++k) ys[size_t(k)] = a.rect.Top + (k + 0.5) / a.scaleY;
        // Widening factors are 1 / scale when shrinking and 1 when enlarging; e.g. 0.44 gives
        // about 2.27.
        const double fx = std::max(1.0, 1 / a.scaleX), fy = std::max(1.0, 1 / a.scaleY);
        const size_t stride = size_t(countX) + 3;
        std::vector<TColor32> grid(stride * size_t(countY), kSentinel);
        r->GetSampleGrid(src, a.rect, xs.data(), countX, ys.data(), countY, fx, fy, grid.data(), stride);
        for (int k = 0; k < countY; ++k) {
          for (int c = 0; c < countX; ++c)
            ASSERT_EQ(grid[size_t(k) * stride + size_t(c)],
                      r->GetSample(src, a.rect, xs[size_t(c)], ys[size_t(k)], fx, fy))
                << picture << " " << setup.name << " " << a.scaleX << "," << a.scaleY << " at " << c << ","
                << k;
          ASSERT_EQ(grid[size_t(k) * stride + size_t(countX)], kSentinel);
        }
      }
  }
}

// An opaque picture drawn scaled is sampled straight into the target: only the clipped part of the target
// rectangle changes, and it holds the samples a translucent-free blend draw puts there.
TEST(KernelResampler, OpaqueScaledDrawWritesOnlyTheClippedTargetAndEqualsTheBlendDraw) {
  TVemBitmap32 src;
  src.SetSize(61, 23);
  std::mt19937 random(3);
  // Gray gives alpha 0xFF, so the whole picture is opaque.
  for (int i = 0; i < 61 * 23; ++i) src.GetBits()[i] = Gray(random() & 0xFF);
  src.SetResampler(std::make_unique<TKernelResampler>());
  TVemBitmap32 opaque, blended;
  for (TVemBitmap32* b : {&opaque, &blended}) {
    b->SetSize(40, 20);
    b->FillRectS(0, 0, 40, 20, kSentinel);
    b->SetClipRect(TRect{4, 3, 30, 17});
  }
  const TRect target{2, 1, 29, 11};
  opaque.Draw(target, src.GetBoundsRect(), src);
  // Only the second draw blends; on an opaque source both draws must give the same pixels.
  src.SetDrawMode(dmBlend);
  blended.Draw(target, src.GetBoundsRect(), src);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 4 && x < 29 && y >= 3 && y < 11;
      ASSERT_EQ(opaque.GetPixelS(x, y) == kSentinel, !inside) << x << "," << y;
      ASSERT_EQ(opaque.GetPixelS(x, y), blended.GetPixelS(x, y)) << x << "," << y;
    }
}

}  // namespace
