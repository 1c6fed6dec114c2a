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

// Index i moved into [lo, hi] by the pixel access mode.
int MapIndex(int64_t i, int lo, int hi, bool wrap) {
  if (!wrap || (i >= lo && i <= hi)) return ClampIndex(i, lo, hi);
  const int64_t n = int64_t(hi) - lo + 1;
  int64_t k = (i - lo) % n;
  if (k < 0) k += n;
  return int(lo + k);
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

void BuildTaps(const TCustomKernel& kernel, double pos, double footprint, int lo, int hi, bool wrap,
               TTaps& taps) {
  const double radius = kernel.GetWidth() * footprint;
  // Pixels whose centre c = i + 0.5 satisfies |c - pos| < radius.
  int64_t first = PixelOf(pos - 0.5 - radius) + 1;
  int64_t last = PixelOf(pos - 0.5 + radius);
  if (first > last) first = last = PixelOf(pos);
  // A position far outside the area is sampled as its edge pixel (or, wrapping, as the pixel it wraps to).
  const int64_t span = last - first + 1;
  if (wrap && (first > hi || last < lo)) {
    const int64_t n = int64_t(hi) - lo + 1;
    int64_t shift = (first - lo) / n * n;
    first -= shift;
    last -= shift;
    pos -= double(shift);
  } else if (first > hi || last < lo) {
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
    idx[k] = MapIndex(i, lo, hi, wrap);
    w[k] = kernel.Filter((double(i) + 0.5 - pos) / footprint);
    sum += w[k];
  }
  if (sum == 0 || !std::isfinite(sum)) {
    // Nothing to weigh: the nearest pixel.
    taps.Count = 1;
    taps.Index[0] = MapIndex(PixelOf(pos), lo, hi, wrap);
    taps.Weight[0] = 1;
    return;
  }
  for (int k = 0; k < taps.Count; ++k) w[k] /= sum;
}

// Horizontal pass over one source row: the weighted sums of the four channels (B, G, R, A).
void RowSums(const TColor32* row, const int* ix, const double* wx, int count, double out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  for (int i = 0; i < count; ++i) {
    const TColor32 p = row[ix[i]];
    out[0] += wx[i] * double(p & 0xFF);
    out[1] += wx[i] * double((p >> 8) & 0xFF);
    out[2] += wx[i] * double((p >> 16) & 0xFF);
    out[3] += wx[i] * double(p >> 24);
  }
}

// Rounded to nearest, ties to even, and limited to 0 .. 255 (NaN gives 0). Written out rather than through
// std::nearbyint, which is a library call per channel here.
uint32_t Channel(double v) {
  if (!(v >= 0)) return 0;
  if (v >= 255) return 255;
  const double t = v + 0.5;  // exact for 0 <= v < 255
  uint32_t r = uint32_t(t);  // floor, as t > 0
  if (double(r) == t && (r & 1)) --r;
  return r;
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
  const bool wrap = GetPixelAccessMode() == pamWrap;
  const int x = MapIndex(PixelOf(X), Area.Left, Area.Right - 1, wrap);
  const int y = MapIndex(PixelOf(Y), Area.Top, Area.Bottom - 1, wrap);
  return Src.GetBits()[size_t(y) * size_t(Src.GetWidth()) + size_t(x)];
}

void TNearestResampler::GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs,
                                      int CountX, const double* Ys, int CountY, double, double,
                                      TColor32* Dest, size_t DestStride) const {
  if (CountX <= 0 || CountY <= 0) return;
  const bool wrap = GetPixelAccessMode() == pamWrap;
  std::vector<int> columns(static_cast<size_t>(CountX));
  for (int c = 0; c < CountX; ++c)
    columns[size_t(c)] = MapIndex(PixelOf(Xs[c]), Area.Left, Area.Right - 1, wrap);
  const TColor32* bits = Src.GetBits();
  const size_t width = size_t(Src.GetWidth());
  for (int r = 0; r < CountY; ++r) {
    const TColor32* row = bits + size_t(MapIndex(PixelOf(Ys[r]), Area.Top, Area.Bottom - 1, wrap)) * width;
    TColor32* out = Dest + size_t(r) * DestStride;
    for (int c = 0; c < CountX; ++c) out[c] = row[columns[size_t(c)]];
  }
}

double TMitchellKernel::Filter(double Value) const {
  const double x = std::fabs(Value);
  if (x < 1) return (7.0 * x * x * x - 12.0 * x * x + 16.0 / 3.0) / 6.0;
  if (x < 2) return ((-7.0 / 3.0 * x + 12.0) * x - 20.0) * x / 6.0 + 32.0 / 18.0;
  return 0;
}

double TLinearKernel::Filter(double Value) const {
  const double x = std::fabs(Value);
  return x < 1 ? 1 - x : 0;
}

// The kernel sampled at TableSize points per unit from 0 to its width (and one more, 0 beyond).
class TKernelResampler::TTableKernel : public TCustomKernel {
 public:
  TTableKernel(const TCustomKernel& Kernel, int Size, bool Linear)
      : FWidth(Kernel.GetWidth()), FSize(Size), FLinear(Linear) {
    const size_t count = size_t(std::ceil(FWidth * Size)) + 2;
    FValues.resize(count);
    for (size_t i = 0; i < count; ++i) FValues[i] = Kernel.Filter(double(i) / Size);
    FValues.back() = 0;
  }
  double Filter(double Value) const override {
    const double t = std::fabs(Value) * FSize;
    if (!(t < double(FValues.size() - 1))) return 0;
    if (!FLinear) return FValues[size_t(std::nearbyint(t))];
    const size_t i = size_t(t);
    const double f = t - double(i);
    return FValues[i] + (FValues[i + 1] - FValues[i]) * f;
  }
  double GetWidth() const override { return FWidth; }

 private:
  double FWidth;
  int FSize;
  bool FLinear;
  std::vector<double> FValues;
};

TKernelResampler::TKernelResampler() : FKernel(std::make_unique<TCubicKernel>()) {}

TKernelResampler::~TKernelResampler() = default;

void TKernelResampler::SetKernelMode(TKernelMode Value) {
  FKernelMode = Value;
  BuildTable();
}

void TKernelResampler::SetTableSize(int Value) {
  FTableSize = std::clamp(Value, 2, 1000);
  BuildTable();
}

void TKernelResampler::BuildTable() {
  if (FKernelMode == kmDynamic) {
    FTable.reset();
    return;
  }
  FTable = std::make_unique<TTableKernel>(*FKernel, FTableSize, FKernelMode == kmTableLinear);
}

const TCustomKernel& TKernelResampler::Filter() const {
  return FTable ? *FTable : *FKernel;
}

TLinearResampler::TLinearResampler() : FInner(std::make_unique<TKernelResampler>()) {
  FInner->SetKernel(std::make_unique<TLinearKernel>());
}

TLinearResampler::~TLinearResampler() = default;

void TLinearResampler::Sync() const {
  FInner->SetPixelAccessMode(GetPixelAccessMode());
}

TColor32 TLinearResampler::GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y,
                                     double FootprintX, double FootprintY) const {
  Sync();
  return FInner->GetSample(Src, Area, X, Y, FootprintX, FootprintY);
}

void TLinearResampler::GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                                     const double* Ys, int CountY, double FootprintX, double FootprintY,
                                     TColor32* Dest, size_t DestStride) const {
  Sync();
  FInner->GetSampleGrid(Src, Area, Xs, CountX, Ys, CountY, FootprintX, FootprintY, Dest, DestStride);
}

TColor32 TKernelResampler::GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y,
                                     double FootprintX, double FootprintY) const {
  TTaps tx, ty;
  const bool wrap = GetPixelAccessMode() == pamWrap;
  BuildTaps(Filter(), X, std::max(1.0, FootprintX), Area.Left, Area.Right - 1, wrap, tx);
  BuildTaps(Filter(), Y, std::max(1.0, FootprintY), Area.Top, Area.Bottom - 1, wrap, ty);
  const int* iy = ty.Indices();
  const double* wy = ty.Weights();
  const TColor32* bits = Src.GetBits();
  const size_t width = size_t(Src.GetWidth());
  double acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < ty.Count; ++j) {
    double racc[4];
    RowSums(bits + size_t(iy[j]) * width, tx.Indices(), tx.Weights(), tx.Count, racc);
    for (int c = 0; c < 4; ++c) acc[c] += wy[j] * racc[c];
  }
  return Channel(acc[0]) | (Channel(acc[1]) << 8) | (Channel(acc[2]) << 16) | (Channel(acc[3]) << 24);
}

// The same sums as GetSample, in the same order, with the taps of each column built once and the horizontal
// sums of each source row kept while the rows of the grid still need them.
void TKernelResampler::GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                                     const double* Ys, int CountY, double FootprintX, double FootprintY,
                                     TColor32* Dest, size_t DestStride) const {
  if (CountX <= 0 || CountY <= 0) return;
  const double fx = std::max(1.0, FootprintX), fy = std::max(1.0, FootprintY);
  const bool wrap = GetPixelAccessMode() == pamWrap;
  // The taps of all columns, packed: column c uses entries first[c] .. first[c + 1] - 1.
  std::vector<size_t> first(size_t(CountX) + 1, 0);
  std::vector<int> indices;
  std::vector<double> weights;
  {
    TTaps tx;
    for (int c = 0; c < CountX; ++c) {
      BuildTaps(Filter(), Xs[c], fx, Area.Left, Area.Right - 1, wrap, tx);
      indices.insert(indices.end(), tx.Indices(), tx.Indices() + tx.Count);
      weights.insert(weights.end(), tx.Weights(), tx.Weights() + tx.Count);
      first[size_t(c) + 1] = indices.size();
    }
  }
  const TColor32* bits = Src.GetBits();
  const size_t width = size_t(Src.GetWidth());
  struct TRowSums {
    int Row;
    std::vector<double> Sums;  // 4 per column
  };
  std::vector<TRowSums> kept;
  for (int r = 0; r < CountY; ++r) {
    TTaps ty;
    BuildTaps(Filter(), Ys[r], fy, Area.Top, Area.Bottom - 1, wrap, ty);
    const int* iy = ty.Indices();
    const double* wy = ty.Weights();
    std::erase_if(kept,
                  [&](const TRowSums& k) { return std::find(iy, iy + ty.Count, k.Row) == iy + ty.Count; });
    std::vector<const double*> sums(size_t(ty.Count));
    for (int j = 0; j < ty.Count; ++j) {
      auto it = std::find_if(kept.begin(), kept.end(), [&](const TRowSums& k) { return k.Row == iy[j]; });
      if (it == kept.end()) {
        TRowSums fresh{iy[j], std::vector<double>(size_t(CountX) * 4)};
        const TColor32* row = bits + size_t(iy[j]) * width;
        for (int c = 0; c < CountX; ++c) {
          const size_t f = first[size_t(c)];
          RowSums(row, indices.data() + f, weights.data() + f, int(first[size_t(c) + 1] - f),
                  fresh.Sums.data() + 4 * size_t(c));
        }
        kept.push_back(std::move(fresh));
        it = kept.end() - 1;
      }
      sums[size_t(j)] = it->Sums.data();
    }
    TColor32* out = Dest + size_t(r) * DestStride;
    for (int c = 0; c < CountX; ++c) {
      double acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < ty.Count; ++j)
        for (int k = 0; k < 4; ++k) acc[k] += wy[j] * sums[size_t(j)][4 * size_t(c) + size_t(k)];
      out[c] = Channel(acc[0]) | (Channel(acc[1]) << 8) | (Channel(acc[2]) << 16) | (Channel(acc[3]) << 24);
    }
  }
}

void TCustomResampler::GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                                     const double* Ys, int CountY, double FootprintX, double FootprintY,
                                     TColor32* Dest, size_t DestStride) const {
  for (int r = 0; r < CountY; ++r)
    for (int c = 0; c < CountX; ++c)
      Dest[size_t(r) * DestStride + size_t(c)] = GetSample(Src, Area, Xs[c], Ys[r], FootprintX, FootprintY);
}
