#include "DCM32_Resamplers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTRA_RESAMPLE_AVX2 1
#endif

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

// Horizontal sums of one gray row (g, indexed from the Area's left edge) for columns From .. Columns - 1,
// from taps stored by tap number (tap k of column c at k * Columns + c): each sum starts at 0 and adds the
// products in tap order, as RowSums does for each channel.
void GrayRowSums(const double* g, const int* TapIndex, const double* TapWeight, size_t Taps, size_t Columns,
                 size_t From, double* Sums) {
  for (size_t c = From; c < Columns; ++c) {
    double sum = 0;
    for (size_t k = 0; k < Taps; ++k) sum += TapWeight[k * Columns + c] * g[TapIndex[k * Columns + c]];
    Sums[c] = sum;
  }
}

// Whether pixels From .. Count - 1 of Row are gray and opaque (B = G = R, A = 255); Values[x] is pixel x's
// blue as a double (what the gray sums read when they are).
bool GrayValues(const TColor32* Row, size_t From, size_t Count, double* Values) {
  TColor32 differs = 0;  // an OR of the bits by which pixels differ from their gray, so that it vectorises
  for (size_t x = From; x < Count; ++x) differs |= Row[x] ^ ((Row[x] & 0xFF) * 0x010101u | 0xFF000000u);
  for (size_t x = From; x < Count; ++x) Values[x] = double(int(Row[x] & 0xFF));
  return differs == 0;
}

#ifdef KESTRA_RESAMPLE_AVX2
// The same for the first pixels, eight at a time in one pass; Gray tells whether they all are. Answers the
// first pixel it left to the caller.
__attribute__((target("avx2"))) size_t GrayValuesAvx2(const TColor32* Row, size_t Count, double* Values,
                                                      bool& Gray) {
  const __m256i blue = _mm256_set1_epi32(0xFF), grays = _mm256_set1_epi32(0x010101);
  const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
  __m256i differs = _mm256_setzero_si256();
  size_t x = 0;
  for (; x + 8 <= Count; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + x));
    const __m256i b = _mm256_and_si256(p, blue);
    differs =
        _mm256_or_si256(differs, _mm256_xor_si256(p, _mm256_or_si256(_mm256_mullo_epi32(b, grays), opaque)));
    _mm256_storeu_pd(Values + x, _mm256_cvtepi32_pd(_mm256_castsi256_si128(b)));
    _mm256_storeu_pd(Values + x + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(b, 1)));
  }
  Gray = _mm256_testz_si256(differs, differs) != 0;
  return x;
}
#endif

// Gray pixels from the sums of a gray row: Channel of each sum in B, G and R, with the Alpha bits.
void GrayPixels(const double* Sums, size_t From, size_t Columns, uint32_t Alpha, TColor32* Out) {
  for (size_t c = From; c < Columns; ++c) Out[c] = Channel(Sums[c]) * 0x010101u | Alpha;
}

#ifdef KESTRA_RESAMPLE_AVX2
// The same, four at a time: the sum limited to 0 .. 255 first (maxpd answers its second operand for NaN),
// then Channel's rounding step for step. Answers the first column it left to the caller.
__attribute__((target("avx2"))) size_t GrayPixelsAvx2(const double* Sums, size_t Columns, uint32_t Alpha,
                                                      TColor32* Out) {
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0), half = _mm256_set1_pd(0.5);
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m128i one = _mm_set1_epi32(1), grays = _mm_set1_epi32(0x010101), alpha = _mm_set1_epi32(int(Alpha));
  size_t c = 0;
  for (; c + 4 <= Columns; c += 4) {
    const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(Sums + c), zero), top);
    const __m256d t = _mm256_add_pd(v, half);
    const __m128i r = _mm256_cvttpd_epi32(t);
    const __m256i whole = _mm256_castpd_si256(_mm256_cmp_pd(_mm256_cvtepi32_pd(r), t, _CMP_EQ_OQ));
    const __m128i exact = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(whole, evens));
    const __m128i rounded = _mm_sub_epi32(r, _mm_and_si128(exact, _mm_and_si128(r, one)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + c),
                     _mm_or_si128(_mm_mullo_epi32(rounded, grays), alpha));
  }
  return c;
}
#endif

// Vertical sums of Columns columns: Sums[c] = 0 + Weights[0] x Planes[0][c] + Weights[1] x Planes[1][c] ...
// added in that order. Eight columns at a time are kept in registers over the taps.
inline __attribute__((always_inline)) void ColumnSumsBody(const double* const* Planes, const double* Weights,
                                                          int Taps, size_t Columns, double* Sums) {
  size_t c = 0;
  for (; c + 8 <= Columns; c += 8) {
    double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < Taps; ++j) {
      const double w = Weights[j];
      const double* p = Planes[j] + c;
      for (int t = 0; t < 8; ++t) a[t] += w * p[t];
    }
    for (int t = 0; t < 8; ++t) Sums[c + size_t(t)] = a[t];
  }
  for (; c < Columns; ++c) {
    double a = 0;
    for (int j = 0; j < Taps; ++j) a += Weights[j] * Planes[j][c];
    Sums[c] = a;
  }
}

void ColumnSums(const double* const* Planes, const double* Weights, int Taps, size_t Columns, double* Sums) {
  ColumnSumsBody(Planes, Weights, Taps, Columns, Sums);
}

#ifdef KESTRA_RESAMPLE_AVX2
__attribute__((target("avx2"))) void ColumnSumsAvx2(const double* const* Planes, const double* Weights,
                                                    int Taps, size_t Columns, double* Sums) {
  ColumnSumsBody(Planes, Weights, Taps, Columns, Sums);
}

// The same sums, four columns at a time in the four lanes of a register: per lane the same products added in
// the same order (no fused multiply-add). Taps are stored in fours (padded with weight 0). Where the four
// columns' taps are runs of consecutive pixels from Start[c] on, four loads of four pixels transposed give
// four taps of the four columns; otherwise the taps are gathered. Answers the first column it left to the
// caller.
__attribute__((target("avx2"))) size_t GrayRowSumsAvx2(const double* g, const int* TapIndex,
                                                       const double* TapWeight, const int* Start,
                                                       const uint8_t* Runs, size_t Taps, size_t Columns,
                                                       double* Sums) {
  // The masked gather with every lane on: the plain one leaves its source register undefined, which GCC 12
  // reports as used uninitialised.
  const __m256d zero = _mm256_setzero_pd();
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  size_t c = 0;
  for (; c + 4 <= Columns; c += 4) {
    __m256d sum = _mm256_setzero_pd();
    if (Runs[c / 4]) {
      const double* p0 = g + Start[c];
      const double* p1 = g + Start[c + 1];
      const double* p2 = g + Start[c + 2];
      const double* p3 = g + Start[c + 3];
      for (size_t k = 0; k < Taps; k += 4) {
        const __m256d r0 = _mm256_loadu_pd(p0 + k), r1 = _mm256_loadu_pd(p1 + k);
        const __m256d r2 = _mm256_loadu_pd(p2 + k), r3 = _mm256_loadu_pd(p3 + k);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        const double* w = TapWeight + k * Columns + c;
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(w), _mm256_permute2f128_pd(t0, t2, 0x20)));
        // The last group may hold fewer taps: the padding's zero products are not added.
        if (k + 1 == Taps) break;
        sum = _mm256_add_pd(
            sum, _mm256_mul_pd(_mm256_loadu_pd(w + Columns), _mm256_permute2f128_pd(t1, t3, 0x20)));
        if (k + 2 == Taps) break;
        sum = _mm256_add_pd(
            sum, _mm256_mul_pd(_mm256_loadu_pd(w + 2 * Columns), _mm256_permute2f128_pd(t0, t2, 0x31)));
        if (k + 3 == Taps) break;
        sum = _mm256_add_pd(
            sum, _mm256_mul_pd(_mm256_loadu_pd(w + 3 * Columns), _mm256_permute2f128_pd(t1, t3, 0x31)));
      }
    } else {
      for (size_t k = 0; k < Taps; ++k) {
        const __m128i ix = _mm_loadu_si128(reinterpret_cast<const __m128i*>(TapIndex + k * Columns + c));
        const __m256d v = _mm256_mask_i32gather_pd(zero, g, ix, all, 8);
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(TapWeight + k * Columns + c), v));
      }
    }
    _mm256_storeu_pd(Sums + c, sum);
  }
  return c;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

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
    const TColor32* next =
        r + 1 < CountY ? bits + size_t(MapIndex(PixelOf(Ys[r + 1]), Area.Top, Area.Bottom - 1, wrap)) * width
                       : row;
    TColor32* out = Dest + size_t(r) * DestStride;
    // The copy waits on memory: the rows of a shrunk picture lie apart, and the processor does not fetch
    // ahead across them (nor across its 4 KiB pages). Every eight pixels (a cache line of the source when a
    // large radiograph is fitted) the same place of the next row is asked for.
    int c = 0;
    for (; c + 8 <= CountX; c += 8) {
      __builtin_prefetch(next + columns[size_t(c)]);
      for (int k = c; k < c + 8; ++k) out[k] = row[columns[size_t(k)]];
    }
    for (; c < CountX; ++c) out[c] = row[columns[size_t(c)]];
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
//
// Sums are kept per channel in planes of CountX doubles, so that the vertical pass runs along contiguous
// columns. A source row whose pixels within the Area are all gray and opaque (B = G = R, A = 255), what a
// rendered monochrome image is, has one plane: its three colour sums are the same numbers, and its alpha
// sums, weights times 255, are those of every such row, worked out once per call. The arithmetic of each
// channel, operation by operation, is that of GetSample.
void TKernelResampler::GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                                     const double* Ys, int CountY, double FootprintX, double FootprintY,
                                     TColor32* Dest, size_t DestStride) const {
  if (CountX <= 0 || CountY <= 0) return;
  const double fx = std::max(1.0, FootprintX), fy = std::max(1.0, FootprintY);
  const bool wrap = GetPixelAccessMode() == pamWrap;
  const size_t columns = size_t(CountX);
  // The taps of all columns, packed: column c uses entries first[c] .. first[c + 1] - 1.
  std::vector<size_t> first(columns + 1, 0);
  std::vector<int> indices;
  std::vector<double> weights;
  size_t most = 0;
  {
    TTaps tx;
    for (int c = 0; c < CountX; ++c) {
      BuildTaps(Filter(), Xs[c], fx, Area.Left, Area.Right - 1, wrap, tx);
      indices.insert(indices.end(), tx.Indices(), tx.Indices() + tx.Count);
      weights.insert(weights.end(), tx.Weights(), tx.Weights() + tx.Count);
      first[size_t(c) + 1] = indices.size();
      most = std::max(most, size_t(tx.Count));
    }
  }
  // The same taps by tap number, column after column (tap k of column c at k * columns + c), relative to
  // the Area's left edge, in a multiple of four. A column with fewer taps is padded with weight 0: the added
  // zero changes no sum other than the sign of a zero one, which rounds to the same channel. The padding
  // continues a column whose taps are consecutive pixels (a run from start[c]) and repeats the first pixel
  // of any other; the gray row is long enough for a run to read past the Area.
  const size_t taps = (most + 3) / 4 * 4;
  std::vector<int> tapIndex(taps * columns), start(columns);
  std::vector<double> tapWeight(taps * columns, 0.0);
  std::vector<uint8_t> runs((columns + 3) / 4, 1);
  for (size_t c = 0; c < columns; ++c) {
    const size_t count = first[c + 1] - first[c];
    start[c] = indices[first[c]] - Area.Left;
    bool run = true;
    for (size_t k = 1; k < count; ++k) run &= indices[first[c] + k] == indices[first[c]] + int(k);
    runs[c / 4] &= uint8_t(run);
    for (size_t k = 0; k < taps; ++k) {
      tapIndex[k * columns + c] =
          k < count ? indices[first[c] + k] - Area.Left : (run ? start[c] + int(k) : start[c]);
      if (k < count) tapWeight[k * columns + c] = weights[first[c] + k];
    }
  }
  // Alpha sums of an opaque row.
  std::vector<double> opaque(columns);
  for (size_t c = 0; c < columns; ++c) {
    double a = 0;
    for (size_t f = first[c]; f < first[c + 1]; ++f) a += weights[f] * double(255);
    opaque[c] = a;
  }
  const double opaqueLeast = *std::min_element(opaque.begin(), opaque.end());
  const double opaqueMost = *std::max_element(opaque.begin(), opaque.end());

  const TColor32* bits = Src.GetBits();
  const size_t width = size_t(Src.GetWidth());
  const size_t areaWidth = size_t(Area.Right - Area.Left);
  struct TRowSums {
    int Row = -1;
    bool Gray = false;
    std::vector<double> Sums;  // planes B, G, R, A of CountX each; a gray row only fills the first
  };
  std::vector<TRowSums> kept, spare;
  std::vector<double> grayRow(areaWidth + taps, 0.0);
  auto sumRow = [&](TRowSums& out) {
    const TColor32* row = bits + size_t(out.Row) * width + size_t(Area.Left);
    bool gray = true;
    size_t x = 0;
#ifdef KESTRA_RESAMPLE_AVX2
    if (HasAvx2()) x = GrayValuesAvx2(row, areaWidth, grayRow.data(), gray);
#endif
    gray = GrayValues(row, x, areaWidth, grayRow.data()) && gray;
    out.Gray = gray;
    out.Sums.resize(4 * columns);
    double* s = out.Sums.data();
    if (gray) {
      size_t from = 0;
#ifdef KESTRA_RESAMPLE_AVX2
      if (HasAvx2())
        from = GrayRowSumsAvx2(grayRow.data(), tapIndex.data(), tapWeight.data(), start.data(), runs.data(),
                               most, columns, s);
#endif
      GrayRowSums(grayRow.data(), tapIndex.data(), tapWeight.data(), most, columns, from, s);
      return;
    }
    const TColor32* whole = bits + size_t(out.Row) * width;
    for (size_t c = 0; c < columns; ++c) {
      double four[4];
      const size_t f = first[c];
      RowSums(whole, indices.data() + f, weights.data() + f, int(first[c + 1] - f), four);
      for (size_t k = 0; k < 4; ++k) s[k * columns + c] = four[k];
    }
  };

  std::vector<double> acc(4 * columns);
  std::vector<const double*> channelPlanes;
  TTaps ty;
  for (int r = 0; r < CountY; ++r) {
    BuildTaps(Filter(), Ys[r], fy, Area.Top, Area.Bottom - 1, wrap, ty);
    const int* iy = ty.Indices();
    const double* wy = ty.Weights();
    for (size_t k = 0; k < kept.size();) {
      if (std::find(iy, iy + ty.Count, kept[k].Row) == iy + ty.Count) {
        spare.push_back(std::move(kept[k]));
        kept.erase(kept.begin() + std::ptrdiff_t(k));
      } else {
        ++k;
      }
    }
    channelPlanes.assign(size_t(ty.Count), nullptr);
    bool gray = true;
    for (int j = 0; j < ty.Count; ++j) {
      auto it = std::find_if(kept.begin(), kept.end(), [&](const TRowSums& k) { return k.Row == iy[j]; });
      if (it == kept.end()) {
        TRowSums fresh;
        if (!spare.empty()) {
          fresh = std::move(spare.back());
          spare.pop_back();
        }
        fresh.Row = iy[j];
        sumRow(fresh);
        kept.push_back(std::move(fresh));
        it = kept.end() - 1;
      }
      gray &= it->Gray;
    }
    // The alpha of gray rows: every column sums these weights times an opaque alpha sum between the least
    // and the greatest of them. Rounding is monotonic, so each column's sum lies between the sums made
    // from those two bounds; when both round to the same channel, so does every column, without its sums.
    bool alphaKnown = false;
    uint32_t alpha = 0;
    if (gray) {
      double low = 0, high = 0;
      for (int j = 0; j < ty.Count; ++j) {
        const double a = wy[j] * opaqueLeast, b = wy[j] * opaqueMost;
        low += std::min(a, b);
        high += std::max(a, b);
      }
      alpha = Channel(low);
      alphaKnown = alpha == Channel(high);
    }
    // Channel k of tap row j: its own plane, or for a gray row the gray plane and the shared alpha sums.
    // Gray rows only: one colour channel and alpha; otherwise all four.
    const size_t channels = gray ? (alphaKnown ? 1 : 2) : 4;
    for (size_t k = 0; k < channels; ++k) {
      for (int j = 0; j < ty.Count; ++j) {
        const TRowSums& row =
            *std::find_if(kept.begin(), kept.end(), [&](const TRowSums& e) { return e.Row == iy[j]; });
        const bool colour = gray ? k == 0 : k < 3;
        channelPlanes[size_t(j)] =
            !row.Gray ? row.Sums.data() + k * columns : (colour ? row.Sums.data() : opaque.data());
      }
      double* a = acc.data() + k * columns;
#ifdef KESTRA_RESAMPLE_AVX2
      if (HasAvx2()) {
        ColumnSumsAvx2(channelPlanes.data(), wy, ty.Count, columns, a);
        continue;
      }
#endif
      ColumnSums(channelPlanes.data(), wy, ty.Count, columns, a);
    }
    TColor32* out = Dest + size_t(r) * DestStride;
    if (gray) {
      const double* g = acc.data();
      const double* al = acc.data() + columns;
      if (alphaKnown) {
        size_t from = 0;
#ifdef KESTRA_RESAMPLE_AVX2
        if (HasAvx2()) from = GrayPixelsAvx2(g, columns, alpha << 24, out);
#endif
        GrayPixels(g, from, columns, alpha << 24, out);
      } else
        for (size_t c = 0; c < columns; ++c) out[c] = Channel(g[c]) * 0x010101u | (Channel(al[c]) << 24);
    } else {
      for (size_t c = 0; c < columns; ++c)
        out[c] = Channel(acc[c]) | (Channel(acc[columns + c]) << 8) | (Channel(acc[2 * columns + c]) << 16) |
                 (Channel(acc[3 * columns + c]) << 24);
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
