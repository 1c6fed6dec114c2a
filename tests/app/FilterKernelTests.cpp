/*
 * Tests the image kernels one at a time on small frames built in memory, mostly against sample
 * values worked out by hand. Frame<T> keeps its samples as raw bytes and hands the kernels a
 * TPixelFrame over those same bytes with a kind code (here 1 for 8-bit gray, 2 for 16-bit words, 3
 * for 8-bit RGB and 4 for floats), so whatever a kernel writes shows in the frame. MedianPixels
 * and ReshapePixels write into a shared work buffer and return true when they did;
 * CommitWorkBuffer then copies that buffer into the frame and leaves it empty. The random
 * generator behind corner saturation and the gamma table are process-wide, so a test seeds the one
 * or builds the other right before using it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "Exception.h"
#include "PX_ImageKernels.h"

namespace {

// A frame of samples of type T with its bytes, for the kernels' byte view.
template <typename T>
struct Frame {
  // Width and height in samples. Samples lie row by row, so sample (x, y) is number y * W + x.
  int W, H;
  std::vector<uint8_t> bytes;
  // Sized to exactly W x H samples of T, which is just enough for MakePixelFrame (see
  // FrameMustHoldItsSamples).
  Frame(int w, int h, T fill) : W(w), H(h), bytes(static_cast<std::size_t>(w) * h * sizeof(T)) {
    for (int i = 0; i < w * h; ++i) Set(i, fill);
  }
  // Samples are copied in and out with memcpy, which needs no alignment of the byte vector for T.
  T Get(int i) const {
    T v;
    std::memcpy(&v, bytes.data() + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
    return v;
  }
  void Set(int i, T v) { std::memcpy(bytes.data() + static_cast<std::size_t>(i) * sizeof(T), &v, sizeof(T)); }
  T At(int x, int y) const { return Get(y * W + x); }
  void Put(int x, int y, T v) { Set(y * W + x, v); }
  // Kernels write through the view straight into bytes, so the view is made after bytes has its
  // final size and is used only while the frame lives.
  TPixelFrame View(uint8_t kind) { return MakePixelFrame(bytes, W, H, kind); }
};

using Frame16 = Frame<uint16_t>;

}  // namespace

// Kind 0 stands for a layout the kernels do not handle: fewer than 8 bits, or 0 or 5 samples.
// Twelve- and 16-bit samples give kind 2 with one sample and with three.
TEST(FilterKernels, PixelKindFollowsBitsAndSamples) {
  struct Case {
    int bits, samples;
    uint8_t kind;
  } cases[] = {{8, 1, 1}, {16, 1, 2}, {12, 1, 2}, {16, 3, 2}, {8, 3, 3}, {8, 4, 4},
               {8, 2, 2}, {1, 1, 0},  {4, 1, 0},  {8, 5, 0},  {8, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(GetPixelKind(c.bits, c.samples), c.kind) << c.bits << " bits, " << c.samples << " samples";
}

// Seven bytes hold seven 8-bit samples but not four 16-bit ones, which need 8 bytes. A negative
// size is refused, and kind 0 asks for no bytes at all.
TEST(FilterKernels, FrameMustHoldItsSamples) {
  std::vector<uint8_t> bytes(7);
  EXPECT_THROW(MakeFrame16(bytes, 2, 2), EInvalidArgument);
  EXPECT_THROW(MakePixelFrame(bytes, -1, 2, 1), EInvalidArgument);
  EXPECT_NO_THROW(MakePixelFrame(bytes, 7, 1, 1));
  EXPECT_EQ(MakePixelFrame(bytes, 100, 100, 0).Kind, 0);  // no kind needs nothing
}

// Within 1 to 16 the maximum is 2^bits - 1, so 12 bits give 4095.
TEST(FilterKernels, BitsStoredOutsideOneToSixteenCountsAsSixteen) {
  EXPECT_EQ(MaxForBitsStored(12), 4095);
  EXPECT_EQ(MaxForBitsStored(16), 65535);
  EXPECT_EQ(MaxForBitsStored(1), 1);
  for (int bad : {0, -3, 17, 32, 1000}) EXPECT_EQ(MaxForBitsStored(bad), 65535) << bad;
}

// Expected: 8-bit gray becomes 255 - v; 16-bit words become Max - v, with Max from bits stored
// (4095 - 100 = 3995, and 0 becomes 4095); RGB bytes become 255 - v each; floats become Max - v as
// well (4095 - 1000.5 = 3094.5).
TEST(FilterKernels, InvertPerKind) {
  Frame<uint8_t> gray(2, 1, 0);
  gray.Set(0, 10);
  auto g = gray.View(1);
  InvertPixels(g, 12);  // bits stored does not matter for 8-bit gray
  EXPECT_EQ(gray.Get(0), 245);
  EXPECT_EQ(gray.Get(1), 255);

  Frame16 words(3, 1, 0);
  words.Set(0, 100);
  words.Set(1, 5000);  // above 4095: held at 0
  auto w = words.View(2);
  InvertPixels(w, 12);
  EXPECT_EQ(words.Get(0), 3995);
  EXPECT_EQ(words.Get(1), 0);
  EXPECT_EQ(words.Get(2), 4095);

  Frame<uint8_t> rgb(1, 1, 0);
  rgb.bytes = {1, 2, 3};
  auto c = MakePixelFrame(rgb.bytes, 1, 1, 3);
  InvertPixels(c, 8);
  EXPECT_EQ(rgb.bytes, (std::vector<uint8_t>{254, 253, 252}));

  Frame<float> real(1, 1, 1000.5f);
  auto r = real.View(4);
  InvertPixels(r, 12);
  EXPECT_FLOAT_EQ(real.Get(0), 3094.5f);
}

// The second set shows a plain fifth-smallest rule: with four zeros and five 65535s, the fifth
// value is 65535.
TEST(FilterKernels, MedianOfNineIsTheFifthSmallest) {
  EXPECT_EQ(Median9({9, 1, 8, 2, 7, 3, 6, 4, 5}), 5);
  EXPECT_EQ(Median9({0, 0, 0, 0, 65535, 65535, 65535, 65535, 65535}), 65535);
}

// The 3 x 3 median is kept only where the whole neighbourhood lies inside the frame, and every
// border sample of the committed frame is 0.
TEST(FilterKernels, MedianKeepsAFlatInsideAndClearsTheBorder) {
  Frame16 f(6, 5, 1000);
  auto v = f.View(2);
  ASSERT_TRUE(MedianPixels(v));
  CommitWorkBuffer(v);
  EXPECT_TRUE(WorkBuffer().empty());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool border = x == 0 || y == 0 || x == 5 || y == 4;
      EXPECT_EQ(f.At(x, y), border ? 0 : 1000) << x << "," << y;
    }
}

TEST(FilterKernels, MedianRemovesAnImpulse) {
  Frame<uint8_t> f(5, 5, 50);
  f.Put(2, 2, 255);
  auto v = f.View(1);
  ASSERT_TRUE(MedianPixels(v));
  CommitWorkBuffer(v);
  EXPECT_EQ(f.At(2, 2), 50);
}

// Whatever NaN and infinity become, six of the nine values (rows 1 and 2, where 7.9 is cut to 7)
// are 7, so the fifth smallest is 7 and comes back as 7.0.
TEST(FilterKernels, MedianOfFloatsTakesTheLowWordOfTheTruncatedValues) {
  Frame<float> f(3, 3, 7.9f);
  f.Put(0, 0, std::numeric_limits<float>::quiet_NaN());
  f.Put(1, 0, std::numeric_limits<float>::infinity());
  f.Put(2, 0, -1.0f);  // low word of -1 is 65535
  auto v = f.View(4);
  ASSERT_TRUE(MedianPixels(v));
  CommitWorkBuffer(v);
  EXPECT_FLOAT_EQ(f.At(1, 1), 7.0f);
}

// Frames of 1 and 2 samples a side are all border, so the median clears them. The later calls run
// every kernel on the same view for each size, and the test checks only that they return.
TEST(FilterKernels, TinyFramesAreHandledWithoutReadingOutside) {
  for (int size : {1, 2, 7}) {
    Frame16 f(size, size, 3000);
    auto v = f.View(2);
    ASSERT_TRUE(MedianPixels(v));
    CommitWorkBuffer(v);
    if (size < 3) {
      for (int i = 0; i < size * size; ++i) EXPECT_EQ(f.Get(i), 0) << size;
    }
    SetFilterRandomSeed(1);
    RemoveCornerSaturation(v, 12, false);
    ASSERT_TRUE(ReshapePixels(v));
    CommitWorkBuffer(v);
    BackgroundBlur16(v, 4095, 5.0f, nullptr);
    THistogram16 h;
    AnalyzeHistogram(v, 4, 4095, h);
    RescaleGrayLevels16(v, 12);
    BuildGammaTable16(80, 4095);
    ApplyGammaTable16(v, 4095, true);
  }
}

// For kind 3 (RGB) and kind 0 frames, the kernels return false or do nothing, and the bytes stay
// as they were.
TEST(FilterKernels, ColourAndKindlessFramesAreLeftAlone) {
  std::vector<uint8_t> rgb(4 * 4 * 3, 7), before = rgb;
  auto c = MakePixelFrame(rgb, 4, 4, 3);
  EXPECT_FALSE(MedianPixels(c));
  EXPECT_FALSE(ReshapePixels(c));
  RemoveCornerSaturation(c, 8, false);
  EXPECT_EQ(rgb, before);
  auto none = MakePixelFrame(rgb, 4, 4, 0);
  InvertPixels(none, 8);
  EXPECT_EQ(rgb, before);
}

// r is 128, so the corners are where y is below 128 or above 384 and x is below 128 or above 472.
// Only there do samples move, from 10 to values from 32 to 47 drawn with the seeded generator.
TEST(FilterKernels, CornerSaturationTouchesOnlyTheCorners) {
  const int w = 600, h = 512, r = h / 4;
  Frame16 f(w, h, 10);
  auto v = f.View(2);
  SetFilterRandomSeed(42);
  RemoveCornerSaturation(v, 12, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool corner = (y < r || y > h - r) && (x < r || x > w - r);
      const uint16_t s = f.At(x, y);
      if (corner)
        ASSERT_TRUE(s >= 32 && s <= 47) << x << "," << y << " = " << s;
      else
        ASSERT_EQ(s, 10) << x << "," << y;
    }
}

// On 8 x 8, r is 2: (0, 0) and (7, 7) lie in corners and (3, 3) does not. A saturated corner
// sample at 4095 comes down into 4048..4063, while 100 is not saturated and stays.
TEST(FilterKernels, CornerSaturationOfMonochrome1ClampsBrightCorners) {
  Frame16 f(8, 8, 4095);
  f.Put(7, 7, 100);  // a corner pixel that is not saturated stays
  auto v = f.View(2);
  RemoveCornerSaturation(v, 12, true);
  EXPECT_GE(f.At(0, 0), 4095 - 32 - 15);
  EXPECT_LE(f.At(0, 0), 4095 - 32);
  EXPECT_EQ(f.At(7, 7), 100);
  EXPECT_EQ(f.At(3, 3), 4095);  // not a corner
}

// Any nonzero 8-bit sample ends at 255, the top of the byte range, and 0 stays 0.
TEST(FilterKernels, ReshapePerKind) {
  Frame<uint8_t> g(3, 1, 0);
  g.Set(1, 1);
  g.Set(2, 200);
  auto gv = g.View(1);
  ASSERT_TRUE(ReshapePixels(gv));
  CommitWorkBuffer(gv);
  EXPECT_EQ(g.Get(0), 0);
  EXPECT_EQ(g.Get(1), 255);
  EXPECT_EQ(g.Get(2), 255);

  Frame16 w(3, 1, 0);
  w.Set(1, 100);    // sqrt(25500) = 159.69 -> 160
  w.Set(2, 65535);  // sqrt(16711425) = 4087.96 -> 4088
  auto wv = w.View(2);
  ASSERT_TRUE(ReshapePixels(wv));
  CommitWorkBuffer(wv);
  EXPECT_EQ(w.Get(0), 0);
  EXPECT_EQ(w.Get(1), 160);
  EXPECT_EQ(w.Get(2), 4088);

  Frame<float> f(3, 1, 0.0f);
  f.Set(0, 10.7f);   // sqrt(10) = 3.16 -> 3 x 255
  f.Set(1, -50.0f);  // no square root of a negative value: 0
  f.Set(2, 1e30f);   // clamped
  auto fv = f.View(4);
  ASSERT_TRUE(ReshapePixels(fv));
  CommitWorkBuffer(fv);
  EXPECT_FLOAT_EQ(f.Get(0), 765.0f);
  EXPECT_FLOAT_EQ(f.Get(1), 0.0f);
  EXPECT_FLOAT_EQ(f.Get(2), 65535.0f);
}

// For a given sigma the radius also depends on Max: 18 at 4095 against 21 at 65535 for sigma 5.
// The weights sum to 1, are 0 beyond the radius and are symmetric. Sigma 0 gives a one-tap kernel
// of weight 1.
TEST(FilterKernels, BlurKernelRadiusAndWeights) {
  struct Case {
    float sigma;
    uint16_t max;
    int radius;
  } cases[] = {{5, 65535, 21}, {5, 4095, 18}, {10, 65535, 44}, {1, 65535, 3}, {1, 4095, 3}};
  for (const Case& c : cases) {
    TBlurKernel k;
    BuildBlurKernel(k, c.sigma, c.max);
    EXPECT_EQ(k.Radius, c.radius) << "sigma " << c.sigma << " max " << c.max;
    double sum = 0;
    for (int x = -k.Radius; x <= k.Radius; ++x) sum += k.Weight(x);
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_EQ(k.Weight(k.Radius + 1), 0.0f);
    EXPECT_EQ(k.Weight(3), k.Weight(-3));
  }
  TBlurKernel identity;
  BuildBlurKernel(identity, 0.0f, 4095);
  EXPECT_EQ(identity.Radius, 0);
  EXPECT_EQ(identity.Weight(0), 1.0f);
}

// BlurLine takes the input line, Max, the length, the output line and the kernel. A flat line
// stays within 1 of its value, ends included. Lines above Max or below 0 come out held at Max or
// 0; here the line has 5 samples, fewer than the kernel's 7 taps.
TEST(FilterKernels, BlurLineClampsAndCuts) {
  TBlurKernel k;
  BuildBlurKernel(k, 1.0f, 4095);
  const std::vector<int32_t> flat(20, 1234);
  std::vector<int32_t> out(20);
  BlurLine(flat.data(), 4095, 20, out.data(), k);
  for (int32_t v : out) EXPECT_NEAR(v, 1234, 1);  // single-precision sum cut toward zero
  const std::vector<int32_t> high(5, 9000), low(5, -9000);
  BlurLine(high.data(), 4095, 5, out.data(), k);
  EXPECT_EQ(out[2], 4095);
  BlurLine(low.data(), 4095, 5, out.data(), k);
  EXPECT_EQ(out[2], 0);
}

// PaddedBlurWidth rounds a width up to a multiple of 100. The progress receives one maximum per
// pass: 32 for the rows, then 1100 for the padded columns.
TEST(FilterKernels, BackgroundBlurPadsToHundredsOfColumns) {
  EXPECT_EQ(PaddedBlurWidth(1024), 1100);
  EXPECT_EQ(PaddedBlurWidth(1100), 1100);
  EXPECT_EQ(PaddedBlurWidth(1), 100);

  struct Progress : TFilterProgress {
    std::vector<int> maxima, positions;
    int repaints = 0;
    void SetMax(int m) override { maxima.push_back(m); }
    void SetPosition(int p) override { positions.push_back(p); }
    void Repaint() override { ++repaints; }
  } progress;
  Frame16 f(1024, 32, 1000);
  auto v = f.View(2);
  BackgroundBlur16(v, 4095, 3.0f, &progress);
  EXPECT_EQ(progress.maxima, (std::vector<int>{32, 1100}));
  EXPECT_EQ(progress.repaints, 16 + 17);  // rows 0, 2, .. 30; columns 0, 68, .. 1088
  // A flat picture stays flat away from the padding; the padded columns count as Max (full brightness).
  EXPECT_NEAR(f.At(500, 16), 1000, 1);
  EXPECT_GT(f.At(1023, 16), 1000);
}

// CombineSample takes the source sample, the blurred sample, the coefficient and Max. The frame
// form does the same for each sample and writes into a separate destination, matching the first
// two cases.
TEST(FilterKernels, CombineWithBlur) {
  EXPECT_EQ(CombineSample(4000, 1000, 0.5f, 4095), 4094);
  EXPECT_EQ(CombineSample(4000, 7000, 0.5f, 4095), 0);
  EXPECT_EQ(CombineSample(1000, 1000, 0.5f, 4095), 500);
  EXPECT_EQ(CombineSample(5, 0, 0.5f, 4095), 7);  // round(2.5) is 2, halves to even

  Frame16 src(2, 1, 4000), blurred(2, 1, 1000), dest(2, 1, 0);
  blurred.Set(1, 7000);
  auto d = dest.View(2);
  CombineWithBlur16(d, src.View(2), blurred.View(2), 0.5f, 4095);
  EXPECT_EQ(dest.Get(0), 4094);
  EXPECT_EQ(dest.Get(1), 0);
}

// The 16 x 16 frame has a border of 2 samples at 3000, an eighth of each side. Only the inner 12 x
// 12 = 144 samples at 1000 are counted, so Low and High are both 1000.
TEST(FilterKernels, HistogramCountsTheInnerRegionOnly) {
  Frame16 f(16, 16, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) f.Put(x, y, (x < 2 || y < 2 || x >= 14 || y >= 14) ? 3000 : 1000);
  THistogram16 h;
  const THistogramResult r = AnalyzeHistogram(f.View(2), 4, 4095, h);
  EXPECT_EQ(h[1000], 144u);
  EXPECT_EQ(h[3000], 0u);
  EXPECT_FALSE(r.Empty);
  EXPECT_EQ(r.Low, 1000);
  EXPECT_EQ(r.High, 1000);
}

// High is held 5 below Max in the same way as Low is held: 65535 gives 65530.
TEST(FilterKernels, HistogramBoundsAndPeak) {
  Frame16 f(64, 64, 0);
  for (int i = 0; i < 64 * 64; ++i)
    f.Set(i, static_cast<uint16_t>(i % 3 == 0 ? 2 : (i % 3 == 1 ? 2000 : 65535)));
  THistogram16 h;
  THistogramResult r = AnalyzeHistogram(f.View(2), 4, 65535, h);
  EXPECT_EQ(r.Low, 5);  // level 2 is significant but Low is kept to 5 and above
  EXPECT_EQ(r.High, 65530);

  // A clear peak among significant levels is found.
  Frame16 g(64, 64, 0);
  // This gives level 100 for every 50th sample, level 400 for every 7th of the others and level
  // 300 for the rest. Level 300 holds by far the most samples and is the Peak.
  for (int i = 0; i < 64 * 64; ++i)
    g.Set(i, static_cast<uint16_t>(100 + (i % 50 == 0 ? 0 : (i % 7 == 0 ? 300 : 200))));
  r = AnalyzeHistogram(g.View(2), 4, 4095, h);
  EXPECT_EQ(r.Low, 100);
  EXPECT_EQ(r.High, 400);
  EXPECT_EQ(r.Peak, 300);
}

// When no level counts, Low and High keep their starting values, 65535 and 0, and
// RescaleGrayLevels16 then changes nothing.
TEST(FilterKernels, EmptyHistogramAndRescaleLeavesTheFrame) {
  Frame16 f(4, 4, 0);
  for (int i = 0; i < 16; ++i) f.Set(i, static_cast<uint16_t>(i * 100));  // no level above 4 pixels
  THistogram16 h;
  const THistogramResult r = AnalyzeHistogram(f.View(2), 4, 4095, h);
  EXPECT_TRUE(r.Empty);
  EXPECT_EQ(r.Low, 65535);
  EXPECT_EQ(r.High, 0);
  auto before = f.bytes;
  auto v = f.View(2);
  RescaleGrayLevels16(v, 12);
  EXPECT_EQ(f.bytes, before);
}

TEST(FilterKernels, HistogramKeepsCountsBeyondSixteenBits) {
  // The inner 300 x 300 pixels of a 400 x 400 frame: 89,700 at one level, which 16-bit counters would wrap.
  Frame16 f(400, 400, 2000);
  for (int y = 0; y < 400; ++y) f.Put(200, y, 1500);
  THistogram16 h;
  AnalyzeHistogram(f.View(2), 4, 4095, h);
  // An eighth of 400 is 50, so the inner region is 300 x 300 and column 200 lies inside it.
  EXPECT_EQ(h[2000], 300u * 300u - 300u);
  EXPECT_EQ(h[1500], 300u);
}

// Low is 800, so 800 becomes 0 and 1200 becomes 400. (1, 4) is sample 129, odd, at 800; (0, 4) is
// sample 128, even, at 1200.
TEST(FilterKernels, RescaleSubtractsTheLowestLevel) {
  Frame16 f(32, 32, 800);
  for (int i = 0; i < 32 * 32; i += 2) f.Set(i, 1200);
  f.Put(0, 0, 5);  // outside the counted region, below Low: held at 0
  auto v = f.View(2);
  RescaleGrayLevels16(v, 12);
  EXPECT_EQ(f.At(1, 4), 0);
  EXPECT_EQ(f.At(0, 4), 400);
  EXPECT_EQ(f.At(0, 0), 0);
}

// For every Max and level tried, the table never goes down from 0 to Max, and its top entry is at
// most Max.
TEST(FilterKernels, GammaTableStaysWithinMax) {
  for (uint16_t max : {uint16_t(65535), uint16_t(4095), uint16_t(255)}) {
    for (int level : {50, 80, 100, 150, 300}) {
      BuildGammaTable16(level, max);
      const auto& t = GammaTable16();
      EXPECT_LE(t[max], max) << "level " << level << " max " << max;
      for (int i = 1; i <= max; ++i) ASSERT_LE(t[i - 1], t[i]) << "not monotone at " << i;
    }
  }
  BuildGammaTable16(100, 65535);
  EXPECT_EQ(GammaTable16()[65535], 65535);  // round(65535.5) would wrap to 0
  EXPECT_EQ(GammaTable16()[0], 0);          // round(0.5) is 0
  EXPECT_EQ(GammaTable16()[1], 2);          // round(1.5) is 2
  BuildGammaTable16(50, 4095);
  EXPECT_EQ(GammaTable16()[1000],
            static_cast<uint16_t>(std::nearbyint(4093.0 * std::pow(1000.0 / 4093.0, 0.5) + 0.5)));
}

// Small frames clamp sample by sample; a frame of 65,536 samples or more goes through a table of every value.
TEST(FilterKernels, GammaAppliedToMonochrome1AndOutOfRangeSamples) {
  BuildGammaTable16(50, 4095);
  const auto t = GammaTable16();
  for (const int width : {5, 70000}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    Frame16 f(width, 1, 0);
    f.Set(1, 1000);
    f.Set(2, 60000);  // above Max: taken as Max
    f.Set(3, 4095);
    f.Set(4, 4096);
    f.Set(width - 1, 65535);
    auto v = f.View(2);
    ApplyGammaTable16(v, 4095, false);
    EXPECT_EQ(f.Get(0), t[0]);
    EXPECT_EQ(f.Get(1), t[1000]);
    EXPECT_EQ(f.Get(2), t[4095]);
    EXPECT_EQ(f.Get(3), t[4095]);
    EXPECT_EQ(f.Get(4), t[4095]);
    EXPECT_EQ(f.Get(width - 1), t[4095]);

    Frame16 m(width, 1, 0);
    m.Set(1, 1000);
    m.Set(2, 60000);
    m.Set(3, 4095);
    m.Set(4, 4096);
    m.Set(width - 1, 65535);
    auto mv = m.View(2);
    ApplyGammaTable16(mv, 4095, true);
    // MONOCHROME1 looks up Max - v and returns Max minus the entry. So 1000 gives 4095 - t[3095],
    // 0 gives 4095 - t[4095], and samples at or above Max give 4095 - t[0].
    EXPECT_EQ(m.Get(0), 4095 - t[4095]);
    EXPECT_EQ(m.Get(1), 4095 - t[3095]);
    EXPECT_EQ(m.Get(2), 4095 - t[0]);
    EXPECT_EQ(m.Get(3), 4095 - t[0]);
    EXPECT_EQ(m.Get(4), 4095 - t[0]);
    EXPECT_EQ(m.Get(width - 1), 4095 - t[0]);
  }
}

// Many passes at once give what the passes one by one give; a count far beyond what a file should hold
// still ends at once.
TEST(FilterKernels, RepeatedGammaPassesEqualThePassesOneByOne) {
  constexpr uint16_t kMax = 255;
  for (const int level : {50, 160}) {
    BuildGammaTable16(level, kMax);
    for (const bool mono1 : {false, true}) {
      Frame16 start(300, 1, 0);
      for (int i = 0; i < 300; ++i)
        start.Set(i, static_cast<uint16_t>(i < 290 ? i : 60000 + i));  // some above Max
      // Counts below 1 must leave the samples as they are in both forms, since the loop below then
      // runs no pass.
      for (const int count : {-1, 0, 1, 2, 3, 10, 301, 1001, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(testing::Message() << "level " << level << " mono1 " << mono1 << " count " << count);
        Frame16 once = start, many = start;
        auto v = once.View(2);
        // The table never goes down, so each value moves one way until it stops, within 256 passes: the
        // largest count is compared with 1001 passes.
        const int passes = std::min(count, 1001);
        for (int i = 0; i < passes; ++i) ApplyGammaTable16(v, kMax, mono1);
        auto mv = many.View(2);
        ApplyGammaTable16(mv, kMax, mono1, count);
        for (int i = 0; i < 300; ++i) ASSERT_EQ(many.Get(i), once.Get(i)) << "sample " << i;
      }
    }
  }
}

// An eighth of 1600 x 1200 is 200 x 150, so the region runs from 200 to 1400 across and from 150
// to 1050 down. A tenth of 7 is 0, which leaves the whole width.
TEST(FilterKernels, CentralRegions) {
  const TFilterRegion inner = CentralRegion(1600, 1200, 8);
  EXPECT_EQ(inner.Left, 200);
  EXPECT_EQ(inner.Top, 150);
  EXPECT_EQ(inner.Right, 1400);
  EXPECT_EQ(inner.Bottom, 1050);
  const TFilterRegion tiny = CentralRegion(7, 5, 10);
  EXPECT_EQ(tiny.Left, 0);
  EXPECT_EQ(tiny.Right, 7);
}

TEST(FilterKernels, FastMedianEqualsTheNineValueMedian) {
  std::mt19937 random(7);
  for (int size : {3, 4, 17}) {
    Frame16 f(size + 5, size, 0);
    // Odd samples are drawn from 0..7, so that neighbourhoods hold many equal values; even samples
    // are drawn from the full 16-bit range.
    for (int i = 0; i < f.W * f.H; ++i) f.Set(i, static_cast<uint16_t>(random() % (i % 2 ? 8 : 65536)));
    const Frame16 original = f;
    auto v = f.View(2);
    ASSERT_TRUE(MedianPixels(v));
    CommitWorkBuffer(v);
    // Only inner samples are compared, since the border is cleared (see
    // MedianKeepsAFlatInsideAndClearsTheBorder).
    for (int y = 1; y + 1 < f.H; ++y)
      for (int x = 1; x + 1 < f.W; ++x) {
        std::array<uint16_t, 9> nb;
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) nb[k++] = original.At(x + dx, y + dy);
        ASSERT_EQ(f.At(x, y), Median9(nb)) << x << "," << y;
      }
  }
}

TEST(FilterKernels, TwoDimensionalBlurEqualsLineByLineBlur) {
  std::mt19937 random(11);
  // The sizes include lines shorter than the kernel (5 across, 5 down). The inputs run from -1000
  // to 7999, outside 0..4095, so clamping is compared too.
  for (auto [w, h, sigma] : {std::tuple{37, 23, 2.0f}, std::tuple{200, 9, 10.0f}, std::tuple{5, 60, 4.0f},
                             std::tuple{531, 5, 1.5f}}) {
    std::vector<int32_t> data(static_cast<std::size_t>(w) * h);
    for (int32_t& v : data) v = static_cast<int32_t>(random() % 9000) - 1000;
    std::vector<int32_t> expected = data;
    TBlurKernel k;
    BuildBlurKernel(k, sigma, 4095);
    std::vector<int32_t> line(static_cast<std::size_t>(std::max(w, h))), out(line.size());
    // The expected result blurs every row, then every column of the row-blurred values, and
    // BlurLine holds each pass to 0..Max.
    for (int y = 0; y < h; ++y) {
      std::copy_n(expected.begin() + y * w, w, line.begin());
      BlurLine(line.data(), 4095, w, out.data(), k);
      std::copy_n(out.begin(), w, expected.begin() + y * w);
    }
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y)
        line[static_cast<std::size_t>(y)] = expected[static_cast<std::size_t>(y * w + x)];
      BlurLine(line.data(), 4095, h, out.data(), k);
      for (int y = 0; y < h; ++y)
        expected[static_cast<std::size_t>(y * w + x)] = out[static_cast<std::size_t>(y)];
    }
    GaussianBlur2D(data.data(), w, h, 4095, sigma, nullptr);
    ASSERT_EQ(data, expected) << w << " x " << h << " sigma " << sigma;
  }
}
