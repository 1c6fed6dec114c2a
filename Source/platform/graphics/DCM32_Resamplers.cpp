#include "DCM32_Resamplers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int ClampIndex(int64_t i, int lo, int hi) {  // lo <= hi, both inclusive
  if (i < lo) return lo;
  if (i > hi) return hi;
  return int(i);
}

// Source index of the pixel holding coordinate v (pixel i covers [i, i + 1)).
int64_t PixelOf(double v) {
  if (!(v > -1e15)) return -(int64_t(1) << 50);  // also NaN
  if (v > 1e15) return int64_t(1) << 50;
  return int64_t(std::floor(v));
}

// Taps of one axis: the pixel indices (clamped into [lo, hi]) and their normalised weights.
struct TTaps {
  static constexpr int kInline = 64;
  int Count = 0;
  int Index[kInline];
  double Weight[kInline];
  std::vector<int> MoreIndex;
  std::vector<double> MoreWeight;

  int* Indices() { return Count <= kInline ? Index : MoreIndex.data(); }
  double* Weights() { return Count <= kInline ? Weight : MoreWeight.data(); }
};

void BuildTaps(const TCustomKernel& kernel, double pos, double footprint, int lo, int hi, TTaps& taps) {
  const double radius = kernel.GetWidth() * footprint;
  // Pixels whose centre c = i + 0.5 satisfies |c - pos| < radius.
  int64_t first = PixelOf(pos - 0.5 - radius) + 1;
  int64_t last = PixelOf(pos - 0.5 + radius);
  if (first > last) first = last = PixelOf(pos);
  // A position far outside the area is sampled as its edge pixel.
  const int64_t span = last - first + 1;
  if (first > hi || last < lo) {
    first = last = (first > hi) ? hi : lo;
  }
  taps.Count = int(std::min<int64_t>(span, last - first + 1));
  if (taps.Count > TTaps::kInline) {
    taps.MoreIndex.resize(size_t(taps.Count));
    taps.MoreWeight.resize(size_t(taps.Count));
  }
  int* idx = taps.Indices();
  double* w = taps.Weights();
  double sum = 0;
  for (int k = 0; k < taps.Count; ++k) {
    const int64_t i = first + k;
    idx[k] = ClampIndex(i, lo, hi);
    w[k] = kernel.Filter((double(i) + 0.5 - pos) / footprint);
    sum += w[k];
  }
  if (sum == 0 || !std::isfinite(sum)) {
    // Nothing to weigh: the nearest pixel.
    taps.Count = 1;
    taps.Index[0] = ClampIndex(PixelOf(pos), lo, hi);
    taps.Weight[0] = 1;
    return;
  }
  for (int k = 0; k < taps.Count; ++k) w[k] /= sum;
}

uint32_t Channel(double v) {
  v = std::nearbyint(v);
  if (!(v >= 0)) return 0;
  if (v > 255) return 255;
  return uint32_t(v);
}

}  // namespace

double TCubicKernel::Filter(double Value) const {
  const double a = FCoeff;
  const double x = std::fabs(Value);
  if (x <= 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

TColor32 TNearestResampler::GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y, double,
                                      double) const {
  const int x = ClampIndex(PixelOf(X), Area.Left, Area.Right - 1);
  const int y = ClampIndex(PixelOf(Y), Area.Top, Area.Bottom - 1);
  return Src.GetBits()[size_t(y) * size_t(Src.GetWidth()) + size_t(x)];
}

TKernelResampler::TKernelResampler() : FKernel(std::make_unique<TCubicKernel>()) {}

TKernelResampler::~TKernelResampler() = default;

TColor32 TKernelResampler::GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y,
                                     double FootprintX, double FootprintY) const {
  TTaps tx, ty;
  BuildTaps(*FKernel, X, std::max(1.0, FootprintX), Area.Left, Area.Right - 1, tx);
  BuildTaps(*FKernel, Y, std::max(1.0, FootprintY), Area.Top, Area.Bottom - 1, ty);
  const int* ix = tx.Indices();
  const double* wx = tx.Weights();
  const int* iy = ty.Indices();
  const double* wy = ty.Weights();
  const TColor32* bits = Src.GetBits();
  const size_t width = size_t(Src.GetWidth());
  double acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < ty.Count; ++j) {
    const TColor32* row = bits + size_t(iy[j]) * width;
    double racc[4] = {0, 0, 0, 0};
    for (int i = 0; i < tx.Count; ++i) {
      const TColor32 p = row[ix[i]];
      racc[0] += wx[i] * double(p & 0xFF);
      racc[1] += wx[i] * double((p >> 8) & 0xFF);
      racc[2] += wx[i] * double((p >> 16) & 0xFF);
      racc[3] += wx[i] * double(p >> 24);
    }
    for (int c = 0; c < 4; ++c) acc[c] += wy[j] * racc[c];
  }
  return Channel(acc[0]) | (Channel(acc[1]) << 8) | (Channel(acc[2]) << 16) | (Channel(acc[3]) << 24);
}
