#include "PX_ImageKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Exception.h"

namespace {

TWorkBytes workBuffer;
std::array<uint16_t, 65536> gammaTable{};
std::mt19937 noise(5489u);

constexpr int CornerConstant = 32;

std::size_t PixelCount(const TPixelFrame& f) {
  return static_cast<std::size_t>(f.Width) * static_cast<std::size_t>(f.Height);
}

// Samples are read and written through memcpy: frame bytes come from decoders and carry no alignment.
template <typename T>
T Load(const uint8_t* p, std::size_t i) {
  T v;
  std::memcpy(&v, p + i * sizeof(T), sizeof(T));
  return v;
}

template <typename T>
void Store(uint8_t* p, std::size_t i, T v) {
  std::memcpy(p + i * sizeof(T), &v, sizeof(T));
}

// A floating-point value cut toward zero; not-a-number counts as 0 and the result is held to the int64
// range before the cut, so no conversion is undefined.
int64_t TruncSafe(double v) {
  if (std::isnan(v)) return 0;
  constexpr double limit = 9.0e18;
  v = std::clamp(v, -limit, limit);
  return static_cast<int64_t>(v);
}

uint16_t Low16(double v) {
  return static_cast<uint16_t>(static_cast<uint64_t>(TruncSafe(v)) & 0xFFFFu);
}

// Rounded to nearest (halves to even) and clamped to Lo..Hi; not-a-number gives Lo.
int64_t RoundClamp(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return lo;
  const double r = std::nearbyint(v);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(r);
}

// Four floats for the blur's register blocks (GCC vector extension: one SSE register each).
using V4 = float __attribute__((vector_size(16)));

int32_t ClampBlurSum(float s, uint16_t Max) {
  return s < 0.0f ? 0 : s > static_cast<float>(Max) ? static_cast<int32_t>(Max) : static_cast<int32_t>(s);
}

// One blurred sample: the single-precision sum over k = -Radius..Radius, in that order, of w[k] x the
// sample at i - k, the index held to the line.
template <typename S>
float BlurSum(const S* Src, int I, int Length, const TBlurKernel& Kernel) {
  float s = 0.0f;
  for (int k = -Kernel.Radius; k <= Kernel.Radius; ++k)
    s += Kernel.Weight(k) * static_cast<float>(Src[std::clamp(I - k, 0, Length - 1)]);
  return s;
}

void RequireFrame16(const TPixelFrame& f) {
  if (f.Width < 0 || f.Height < 0 || f.Size / 2 < PixelCount(f))
    throw EInvalidArgument("The frame holds fewer than Width x Height 16-bit samples");
}

}  // namespace

uint8_t GetPixelKind(int BitsAllocated, int SamplesPerPixel) {
  if (BitsAllocated > 8) return 2;
  const int kind = (BitsAllocated / 8) * SamplesPerPixel;
  return kind >= 1 && kind <= 4 ? static_cast<uint8_t>(kind) : 0;
}

int BytesPerPixel(uint8_t Kind) {
  return Kind >= 1 && Kind <= 4 ? Kind : 0;
}

TPixelFrame MakePixelFrame(std::span<uint8_t> Bytes, int Width, int Height, uint8_t Kind) {
  if (Width < 0 || Height < 0) throw EInvalidArgument("A frame cannot have a negative size");
  TPixelFrame f{Bytes.data(), Bytes.size(), Width, Height,
                static_cast<uint8_t>(BytesPerPixel(Kind) ? Kind : 0)};
  const std::size_t need = PixelCount(f) * static_cast<std::size_t>(BytesPerPixel(f.Kind));
  if (Bytes.size() < need)
    throw EInvalidArgument("The frame holds " + std::to_string(Bytes.size()) + " bytes, " +
                           std::to_string(need) + " needed");
  return f;
}

TPixelFrame MakeFrame16(std::span<uint8_t> Bytes, int Width, int Height) {
  return MakePixelFrame(Bytes, Width, Height, 2);
}

int FilterBitsStored(int BitsStored) {
  return BitsStored >= 1 && BitsStored <= 16 ? BitsStored : 16;
}

uint16_t MaxForBitsStored(int BitsStored) {
  return static_cast<uint16_t>((1u << FilterBitsStored(BitsStored)) - 1u);
}

// ---- Work buffer ----

namespace {

// The work buffer of Width x Height x BytesPerSample bytes left as allocated, for a kernel that writes
// every byte.
void AllocWorkBufferForOverwrite(int Width, int Height, int BytesPerSample) {
  FreeWorkBuffer();
  workBuffer.resize(static_cast<std::size_t>(std::max(Width, 0)) *
                    static_cast<std::size_t>(std::max(Height, 0)) *
                    static_cast<std::size_t>(std::max(BytesPerSample, 0)));
}

}  // namespace

void AllocWorkBuffer(int Width, int Height, int BytesPerSample) {
  AllocWorkBufferForOverwrite(Width, Height, BytesPerSample);
  std::fill(workBuffer.begin(), workBuffer.end(), uint8_t{0});
}

void FreeWorkBuffer() {
  TWorkBytes().swap(workBuffer);
}

TWorkBytes& WorkBuffer() {
  return workBuffer;
}

void CommitWorkBuffer(TPixelFrame& Frame) {
  const std::size_t n = std::min(workBuffer.size(), Frame.Size);
  if (n) std::memcpy(Frame.Data, workBuffer.data(), n);
  FreeWorkBuffer();
}

// ---- Kind-dispatched families ----

void InvertPixels(TPixelFrame& Frame, int BitsStored) {
  const std::size_t n = PixelCount(Frame);
  const uint16_t m = MaxForBitsStored(BitsStored);
  switch (Frame.Kind) {
    case 1:
    case 3:
      for (std::size_t i = 0; i < n * Frame.Kind; ++i) Frame.Data[i] = static_cast<uint8_t>(~Frame.Data[i]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) {
        const uint16_t v = Load<uint16_t>(Frame.Data, i);
        Store<uint16_t>(Frame.Data, i, v > m ? 0 : static_cast<uint16_t>(m - v));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i)
        Store<float>(Frame.Data, i, static_cast<float>(m) - Load<float>(Frame.Data, i));
      break;
    default:
      break;
  }
}

uint16_t Median9(std::array<uint16_t, 9> v) {
  std::nth_element(v.begin(), v.begin() + 4, v.end());
  return v[4];
}

namespace {

template <typename T>
uint16_t SampleAsWord(const uint8_t* data, std::size_t i) {
  if constexpr (std::is_same_v<T, float>)
    return Low16(Load<float>(data, i));
  else
    return Load<T>(data, i);
}

// Samples are compared as signed 16-bit values with the top bit flipped (v ^ 0x8000 keeps the order of the
// unsigned values), because plain SSE2 has signed but no unsigned 16-bit minimum and maximum.
int16_t ToOrdered(uint16_t v) {
  return static_cast<int16_t>(v ^ 0x8000u);
}

uint16_t FromOrdered(int16_t v) {
  return static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
}

// By value, so that the loops over a row vectorise (std::min and std::max return references).
inline int16_t Min16(int16_t a, int16_t b) {
  return a < b ? a : b;
}

inline int16_t Max16(int16_t a, int16_t b) {
  return a < b ? b : a;
}

int16_t Med3(int16_t a, int16_t b, int16_t c) {
  return Max16(Min16(a, b), Min16(Max16(a, b), c));
}

// The medians of one row, Out[1] .. Out[W - 2] (back in unsigned form), from the rows above, here and below
// (see Median3x3). Built for AVX-512 (32 lanes), AVX2 (sixteen) and the base instruction set (eight), chosen
// at run time; all give the same values.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void MedianRow(
    const int16_t* __restrict__ Above, const int16_t* __restrict__ Here, const int16_t* __restrict__ Below,
    int16_t* __restrict__ Lo, int16_t* __restrict__ Mid, int16_t* __restrict__ Hi, uint16_t* __restrict__ Out,
    std::size_t W) {
  for (std::size_t x = 0; x < W; ++x) {
    const int16_t a = Above[x], b = Here[x], c = Below[x];
    const int16_t l = Min16(a, b), h = Max16(a, b);
    Lo[x] = Min16(l, c);
    Hi[x] = Max16(h, c);
    Mid[x] = Max16(l, Min16(h, c));
  }
  for (std::size_t x = 1; x + 1 < W; ++x) {
    const int16_t maxLo = Max16(Max16(Lo[x - 1], Lo[x]), Lo[x + 1]);
    const int16_t minHi = Min16(Min16(Hi[x - 1], Hi[x]), Hi[x + 1]);
    Out[x] = FromOrdered(Med3(maxLo, Med3(Mid[x - 1], Mid[x], Mid[x + 1]), minHi));
  }
}

// One row of 16-bit samples in the order-keeping signed form, built like MedianRow.
__attribute__((target_clones("avx2", "default"))) void LoadOrderedRow16(const uint8_t* __restrict__ Src,
                                                                        int16_t* __restrict__ Dst,
                                                                        std::size_t W) {
  for (std::size_t x = 0; x < W; ++x) Dst[x] = ToOrdered(Load<uint16_t>(Src, x));
}

// The median of a 3 x 3 neighbourhood is the median of three values taken from its columns sorted on their
// own: the largest of the column minima, the median of the column medians and the smallest of the column
// maxima. Each column is sorted once and serves three neighbourhoods, and the loops over a row vectorise.
template <typename T>
void Median3x3(const TPixelFrame& f) {
  if (f.Width < 3 || f.Height < 3) {
    AllocWorkBuffer(f.Width, f.Height, sizeof(T));
    return;
  }
  // Every inner pixel is written below; only the one-pixel border is cleared.
  AllocWorkBufferForOverwrite(f.Width, f.Height, sizeof(T));
  const std::size_t w = static_cast<std::size_t>(f.Width);
  const std::size_t rowBytes = w * sizeof(T);
  std::memset(workBuffer.data(), 0, rowBytes);
  std::memset(workBuffer.data() + (static_cast<std::size_t>(f.Height) - 1) * rowBytes, 0, rowBytes);
  for (int y = 1; y + 1 < f.Height; ++y) {
    uint8_t* row = workBuffer.data() + static_cast<std::size_t>(y) * rowBytes;
    std::memset(row, 0, sizeof(T));
    std::memset(row + rowBytes - sizeof(T), 0, sizeof(T));
  }
  std::vector<int16_t> rows(3 * w), lo(w), mid(w), hi(w);
  std::vector<uint16_t> out(std::is_same_v<T, uint16_t> ? 0 : w);
  auto loadRow = [&](int y, int16_t* dst) {
    if constexpr (std::is_same_v<T, uint16_t>) {
      LoadOrderedRow16(f.Data + static_cast<std::size_t>(y) * w * 2, dst, w);
    } else {
      for (std::size_t x = 0; x < w; ++x)
        dst[x] = ToOrdered(SampleAsWord<T>(f.Data, static_cast<std::size_t>(y) * w + x));
    }
  };
  loadRow(0, rows.data());
  loadRow(1, rows.data() + w);
  for (int y = 1; y + 1 < f.Height; ++y) {
    const int16_t* above = rows.data() + static_cast<std::size_t>((y - 1) % 3) * w;
    const int16_t* here = rows.data() + static_cast<std::size_t>(y % 3) * w;
    int16_t* below = rows.data() + static_cast<std::size_t>((y + 1) % 3) * w;
    loadRow(y + 1, below);
    uint8_t* dst = workBuffer.data() + static_cast<std::size_t>(y) * rowBytes;
    if constexpr (std::is_same_v<T, uint16_t>) {
      // Straight into the work buffer's row (allocated storage, aligned for 16-bit samples).
      MedianRow(above, here, below, lo.data(), mid.data(), hi.data(), reinterpret_cast<uint16_t*>(dst), w);
    } else {
      MedianRow(above, here, below, lo.data(), mid.data(), hi.data(), out.data(), w);
      for (std::size_t x = 1; x + 1 < w; ++x) Store<T>(dst, x, static_cast<T>(out[x]));
    }
  }
}

}  // namespace

bool MedianPixels(const TPixelFrame& Frame) {
  switch (Frame.Kind) {
    case 1:
      Median3x3<uint8_t>(Frame);
      return true;
    case 2:
      Median3x3<uint16_t>(Frame);
      return true;
    case 4:
      Median3x3<float>(Frame);
      return true;
    default:
      return false;
  }
}

void SetFilterRandomSeed(uint32_t Seed) {
  noise.seed(Seed);
}

void RemoveCornerSaturation(TPixelFrame& Frame, int BitsStored, bool Mono1) {
  if (Frame.Kind != 1 && Frame.Kind != 2 && Frame.Kind != 4) return;
  const int64_t m = MaxForBitsStored(BitsStored);
  const int64_t hi = Frame.Kind == 1 ? 255 : m;
  const int w = Frame.Width, h = Frame.Height;
  const int r = h / 4;
  for (int y = 0; y < h; ++y) {
    if (!(y < r || y > h - r)) continue;
    for (int x = 0; x < w; ++x) {
      if (!(x < r || x > w - r)) continue;
      const std::size_t i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      int64_t v = Frame.Kind == 1   ? Frame.Data[i]
                  : Frame.Kind == 2 ? Load<uint16_t>(Frame.Data, i)
                                    : TruncSafe(Load<float>(Frame.Data, i));
      // r is a draw of 0..15 (C div 2 - 1), taken only for a pixel that changes.
      if (Mono1 && v > m - CornerConstant)
        v = m - CornerConstant - static_cast<int64_t>(noise() >> 28);
      else if (!Mono1 && v < CornerConstant)
        v = CornerConstant + static_cast<int64_t>(noise() >> 28);
      v = std::clamp<int64_t>(v, 0, hi);
      if (Frame.Kind == 1)
        Frame.Data[i] = static_cast<uint8_t>(v);
      else if (Frame.Kind == 2)
        Store<uint16_t>(Frame.Data, i, static_cast<uint16_t>(v));
      else
        Store<float>(Frame.Data, i, static_cast<float>(v));
    }
  }
}

bool ReshapePixels(const TPixelFrame& Frame) {
  const std::size_t n = PixelCount(Frame);
  switch (Frame.Kind) {
    case 1:
      AllocWorkBuffer(Frame.Width, Frame.Height, 1);
      for (std::size_t i = 0; i < n; ++i) {
        const double s = std::nearbyint(std::sqrt(static_cast<double>(Frame.Data[i])));
        workBuffer[i] = static_cast<uint8_t>(RoundClamp(s * 255.0, 0, 255));
      }
      return true;
    case 2:
      AllocWorkBuffer(Frame.Width, Frame.Height, 2);
      for (std::size_t i = 0; i < n; ++i) {
        const double v = Load<uint16_t>(Frame.Data, i);
        Store<uint16_t>(workBuffer.data(), i,
                        static_cast<uint16_t>(RoundClamp(std::sqrt(255.0 * v), 0, 65535)));
      }
      return true;
    case 4:
      AllocWorkBuffer(Frame.Width, Frame.Height, 4);
      for (std::size_t i = 0; i < n; ++i) {
        // A negative value has no square root; it counts as 0.
        const double t = static_cast<double>(std::max<int64_t>(TruncSafe(Load<float>(Frame.Data, i)), 0));
        const double s = std::nearbyint(std::sqrt(t)) * 255.0;
        Store<float>(workBuffer.data(), i, static_cast<float>(RoundClamp(s, 0, 65535)));
      }
      return true;
    default:
      return false;
  }
}

// ---- Background blur ----

void BuildBlurKernel(TBlurKernel& Kernel, float Sigma, uint16_t Max) {
  Kernel.Weights.fill(0.0f);
  if (!(Sigma > 0.0f)) {
    Kernel.Radius = 0;
    Kernel.Weights[100] = 1.0f;
    return;
  }
  float sum = 0.0f;
  for (int x = -100; x <= 100; ++x) {
    const float t = static_cast<float>(x) / Sigma;
    const float w = std::exp(-t * t / 2.0f);
    Kernel.Weights[static_cast<std::size_t>(x + 100)] = w;
    sum += w;
  }
  for (float& w : Kernel.Weights) w /= sum;
  const float threshold = 1.0f / (2.0f * static_cast<float>(std::max<uint16_t>(Max, 1)));
  int radius = 100;
  float tail = 0.0f;
  while (tail < threshold && radius > 1) {
    tail += 2.0f * Kernel.Weight(radius);
    --radius;
  }
  Kernel.Radius = static_cast<uint8_t>(radius);
  float kept = 0.0f;
  for (int x = -radius; x <= radius; ++x) kept += Kernel.Weight(x);
  for (int x = -100; x <= 100; ++x) {
    float& w = Kernel.Weights[static_cast<std::size_t>(x + 100)];
    w = (x >= -radius && x <= radius) ? w / kept : 0.0f;
  }
}

void BlurLine(const int32_t* Source, uint16_t Max, int Length, int32_t* Result, const TBlurKernel& Kernel) {
  for (int i = 0; i < Length; ++i) Result[i] = ClampBlurSum(BlurSum(Source, i, Length, Kernel), Max);
}

namespace {

// Blocks of sums that stay in registers across the whole kernel: four vectors of V's lanes each. Every sum
// adds its products in the order of k, whatever the vector width, so the result never depends on which
// width runs. Written for GCC's vector extension: V4 is one SSE register, V8 one AVX register (or two SSE
// registers where AVX is not enabled).
using V8 = float __attribute__((vector_size(32)));

// The weighted sums of one block of four vectors over the kernel's taps; Tap(k) points to the first of the
// block's samples for tap k. Four independent sums keep the multiply-adds in flight.
template <typename V, typename TTap>
[[gnu::always_inline]] inline void SumBlock(const TBlurKernel& Kernel, const TTap& Tap, V& A0, V& A1, V& A2,
                                            V& A3) {
  constexpr int lanes = sizeof(V) / sizeof(float);
  const int r = Kernel.Radius;
  V s0, s1, s2, s3;
  for (int k = -r; k <= r; ++k) {
    const V w = V{} + Kernel.Weight(k);
    const float* s = Tap(k);
    std::memcpy(&s0, s, sizeof(V));
    std::memcpy(&s1, s + lanes, sizeof(V));
    std::memcpy(&s2, s + 2 * lanes, sizeof(V));
    std::memcpy(&s3, s + 3 * lanes, sizeof(V));
    A0 += w * s0;
    A1 += w * s1;
    A2 += w * s2;
    A3 += w * s3;
  }
}

// Acc[i] for I0 <= i < the answered index, in whole blocks (see AccumulateInner).
template <typename V>
[[gnu::always_inline]] inline int AccumulateBlocks(const float* Src, int I0, int I1, float* Acc,
                                                   const TBlurKernel& Kernel) {
  constexpr int lanes = sizeof(V) / sizeof(float), block = 4 * lanes;
  int i = I0;
  for (; i + block <= I1; i += block) {
    V a0{}, a1{}, a2{}, a3{};
    const auto tap = [&](int k) { return Src + i - k; };
    SumBlock(Kernel, tap, a0, a1, a2, a3);
    std::memcpy(Acc + i, &a0, sizeof(V));
    std::memcpy(Acc + i + lanes, &a1, sizeof(V));
    std::memcpy(Acc + i + 2 * lanes, &a2, sizeof(V));
    std::memcpy(Acc + i + 3 * lanes, &a3, sizeof(V));
  }
  return i;
}

// One output row of the column pass, columns X0 .. X1 - 1 in whole blocks; answers the first column left.
template <typename V>
[[gnu::always_inline]] inline int ColumnBlocks(const float* Source, std::size_t Stride, int Height, int Y,
                                               int X0, int X1, int32_t* Row, uint16_t Max,
                                               const TBlurKernel& Kernel) {
  constexpr int lanes = sizeof(V) / sizeof(float), block = 4 * lanes;
  int x = X0;
  for (; x + block <= X1; x += block) {
    V a0{}, a1{}, a2{}, a3{};
    const auto tap = [&](int k) {
      return Source + static_cast<std::size_t>(std::clamp(Y - k, 0, Height - 1)) * Stride + x;
    };
    SumBlock(Kernel, tap, a0, a1, a2, a3);
    for (int j = 0; j < lanes; ++j) {
      Row[x + j] = ClampBlurSum(a0[j], Max);
      Row[x + lanes + j] = ClampBlurSum(a1[j], Max);
      Row[x + 2 * lanes + j] = ClampBlurSum(a2[j], Max);
      Row[x + 3 * lanes + j] = ClampBlurSum(a3[j], Max);
    }
  }
  return x;
}

// The widths in use: eight lanes where the processor has AVX2 (chosen once, at run time), four otherwise.
bool UseAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

__attribute__((target("avx2"))) int AccumulateBlocksAvx2(const float* Src, int I0, int I1, float* Acc,
                                                         const TBlurKernel& Kernel) {
  return AccumulateBlocks<V8>(Src, I0, I1, Acc, Kernel);
}

__attribute__((target("avx2"))) int ColumnBlocksAvx2(const float* Source, std::size_t Stride, int Height,
                                                     int Y, int X0, int X1, int32_t* Row, uint16_t Max,
                                                     const TBlurKernel& Kernel) {
  return ColumnBlocks<V8>(Source, Stride, Height, Y, X0, X1, Row, Max, Kernel);
}

// Sums of one output line: Acc[i] := the sum over k = -Radius..Radius, in that order, of w[k] x Src[i - k],
// for I0 <= i < I1, where every index i - k lies inside Src. The loop over i is the inner one so that it
// vectorises; every sample still adds its products in the order of k, so the result equals BlurLine's.
void AccumulateInner(const float* Src, int I0, int I1, float* Acc, const TBlurKernel& Kernel) {
  const int r = Kernel.Radius;
  int i = UseAvx2() ? AccumulateBlocksAvx2(Src, I0, I1, Acc, Kernel)
                    : AccumulateBlocks<V4>(Src, I0, I1, Acc, Kernel);
  for (; i < I1; ++i) {
    float sum = 0.0f;
    for (int k = -r; k <= r; ++k) sum += Kernel.Weight(k) * Src[i - k];
    Acc[i] = sum;
  }
}

}  // namespace

void GaussianBlur2D(int32_t* Data, int Width, int Height, uint16_t Max, float Sigma,
                    TFilterProgress* Progress) {
  if (Width <= 0 || Height <= 0) return;
  TBlurKernel kernel;
  BuildBlurKernel(kernel, Sigma, Max);
  const int r = kernel.Radius;
  const std::size_t stride = static_cast<std::size_t>(Width);

  // Rows. The line is held with Radius copies of its end samples on either side, so that every sum, at the
  // ends too, reads Src[clamp(i - k)] without a test and all of them go through the vector blocks.
  std::vector<float> line(stride + 2 * static_cast<std::size_t>(r)), acc(stride);
  if (Progress) {
    Progress->SetMax(Height);
    Progress->SetPosition(0);
  }
  const int rowStep = std::max(1, Height / 16);
  for (int y = 0; y < Height; ++y) {
    if (Progress && y % rowStep == 0) {
      Progress->SetPosition(y);
      Progress->Repaint();
    }
    int32_t* row = Data + static_cast<std::size_t>(y) * stride;
    for (int j = 0; j < Width + 2 * r; ++j)
      line[static_cast<std::size_t>(j)] = static_cast<float>(row[std::clamp(j - r, 0, Width - 1)]);
    AccumulateInner(line.data() + r, 0, Width, acc.data(), kernel);
    for (int x = 0; x < Width; ++x) row[x] = ClampBlurSum(acc[static_cast<std::size_t>(x)], Max);
  }

  // Columns, in strips of 256: the strip's samples are copied out (so that the rows can be written in place),
  // and each output row of the strip sums the rows above and below it in the order of k, across the strip's
  // columns at once. The progress moves at every Width div 16 columns, as the strip that holds that column
  // starts.
  if (Progress) {
    Progress->SetMax(Width);
    Progress->SetPosition(0);
  }
  constexpr int strip = 256;
  std::vector<float> source(static_cast<std::size_t>(strip) * static_cast<std::size_t>(Height));
  const int columnStep = std::max(1, Width / 16);
  for (int x0 = 0; x0 < Width; x0 += strip) {
    const int x1 = std::min(Width, x0 + strip), n = x1 - x0;
    if (Progress)
      for (int p = (x0 + columnStep - 1) / columnStep * columnStep; p < x1; p += columnStep) {
        Progress->SetPosition(p);
        Progress->Repaint();
      }
    for (int y = 0; y < Height; ++y) {
      const int32_t* row = Data + static_cast<std::size_t>(y) * stride + x0;
      float* dst = source.data() + static_cast<std::size_t>(y) * strip;
      for (int x = 0; x < n; ++x) dst[x] = static_cast<float>(row[x]);
    }
    for (int y = 0; y < Height; ++y) {
      int32_t* row = Data + static_cast<std::size_t>(y) * stride + x0;
      int x = UseAvx2() ? ColumnBlocksAvx2(source.data(), strip, Height, y, 0, n, row, Max, kernel)
                        : ColumnBlocks<V4>(source.data(), strip, Height, y, 0, n, row, Max, kernel);
      for (; x < n; ++x) {
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k)
          sum += kernel.Weight(k) *
                 source[static_cast<std::size_t>(std::clamp(y - k, 0, Height - 1)) * strip + x];
        row[x] = ClampBlurSum(sum, Max);
      }
    }
  }
}

int PaddedBlurWidth(int Width) {
  return (Width + 99) / 100 * 100;
}

void BackgroundBlur16(TPixelFrame& Frame, uint16_t Max, float Sigma, TFilterProgress* Progress) {
  RequireFrame16(Frame);
  const int w = Frame.Width, h = Frame.Height;
  const int pw = PaddedBlurWidth(w);
  std::vector<int32_t> b(static_cast<std::size_t>(pw) * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b[static_cast<std::size_t>(y) * pw + x] =
          static_cast<int32_t>(Max) - Load<uint16_t>(Frame.Data, static_cast<std::size_t>(y) * w + x);
  GaussianBlur2D(b.data(), pw, h, Max, Sigma, Progress);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      Store<uint16_t>(
          Frame.Data, static_cast<std::size_t>(y) * w + x,
          static_cast<uint16_t>(static_cast<int32_t>(Max) - b[static_cast<std::size_t>(y) * pw + x]));
}

// ---- Histogram, rescale, combination, gamma ----

THistogramResult AnalyzeHistogram(const TPixelFrame& Frame, uint32_t Threshold, uint16_t Max,
                                  THistogram16& Histogram) {
  RequireFrame16(Frame);
  Histogram.assign(65536, 0);
  const int w = Frame.Width, h = Frame.Height;
  const int d = std::min(w, h) / 8;
  for (int y = d; y < h - d; ++y)
    for (int x = d; x < w - d; ++x)
      ++Histogram[Load<uint16_t>(Frame.Data, static_cast<std::size_t>(y) * w + x)];

  THistogramResult r;
  int low = 65535, high = 0;
  for (int i = 0; i <= Max; ++i) {
    if (Histogram[static_cast<std::size_t>(i)] > Threshold) {
      low = std::min(low, i);
      high = std::max(high, i);
      r.Empty = false;
    } else {
      Histogram[static_cast<std::size_t>(i)] = 0;
    }
  }
  low = std::max(low, 5);
  high = std::min(high, 65530);
  // The starting peak is half the spread (not the middle of Low..High), kept to 16 bits.
  uint16_t peak = static_cast<uint16_t>((high - low) / 2);
  uint64_t best = Histogram[peak];
  for (int i = low + 10; i <= high - 10; ++i) {
    uint64_t sum = 0;
    for (int k = i - 5; k <= i + 5; ++k) sum += Histogram[static_cast<std::size_t>(k)];
    if (sum / 11 > best) {
      best = Histogram[static_cast<std::size_t>(i)];
      peak = static_cast<uint16_t>(i);
    }
  }
  r.Low = static_cast<uint16_t>(low);
  r.Peak = peak;
  r.High = static_cast<uint16_t>(high);
  return r;
}

void RescaleGrayLevels16(TPixelFrame& Frame, int BitsStored) {
  THistogram16 histogram;
  const THistogramResult r = AnalyzeHistogram(Frame, 4, MaxForBitsStored(BitsStored), histogram);
  if (r.Empty) return;
  const std::size_t n = PixelCount(Frame);
  for (std::size_t i = 0; i < n; ++i) {
    const uint16_t v = Load<uint16_t>(Frame.Data, i);
    Store<uint16_t>(Frame.Data, i, v > r.Low ? static_cast<uint16_t>(v - r.Low) : 0);
  }
}

void CopyPixels16(TPixelFrame& Dest, const TPixelFrame& Src) {
  RequireFrame16(Dest);
  const std::size_t bytes = PixelCount(Dest) * 2;
  if (Src.Size < bytes) throw EInvalidArgument("The source frame holds fewer samples than the destination");
  std::memmove(Dest.Data, Src.Data, bytes);
}

uint16_t CombineSample(uint16_t V, int32_t B, float Coefficient, uint16_t Max) {
  const float scaled = static_cast<float>(V) * Coefficient;
  const int64_t e = static_cast<int64_t>(V) + RoundClamp(scaled, -(int64_t(1) << 40), int64_t(1) << 40) - B;
  if (e < 0) return 0;
  if (e >= Max) return Max == 0 ? 0 : static_cast<uint16_t>(Max - 1);
  return static_cast<uint16_t>(e);
}

// Built for AVX2 beside the base instruction set as well: there the rounding is one instruction instead of a
// library call, with the same result.
__attribute__((target_clones("avx2", "default"))) void CombineWithBlur16(TPixelFrame& Dest,
                                                                         const TPixelFrame& Src,
                                                                         const TPixelFrame& Blurred,
                                                                         float Coefficient, uint16_t Max) {
  RequireFrame16(Dest);
  const std::size_t n = PixelCount(Dest);
  if (Src.Size / 2 < n || Blurred.Size / 2 < n)
    throw EInvalidArgument("The source frames hold fewer samples than the destination");
  for (std::size_t i = 0; i < n; ++i)
    Store<uint16_t>(
        Dest.Data, i,
        CombineSample(Load<uint16_t>(Src.Data, i), Load<uint16_t>(Blurred.Data, i), Coefficient, Max));
}

std::array<uint16_t, 65536>& GammaTable16() {
  return gammaTable;
}

void BuildGammaTable16(int Level, uint16_t Max) {
  const double g = Level / 100.0;
  const double b = g >= 1 ? Max : static_cast<double>(Max) - 2;
  for (int i = 0; i <= Max; ++i) {
    // A curve through (0, 0) and (B, B); B is positive for every Max of two bits or more, and a table of
    // smaller Max keeps its levels.
    const double v = b > 0 ? b * std::pow(i / b, g) + 0.5 : static_cast<double>(i);
    gammaTable[static_cast<std::size_t>(i)] = static_cast<uint16_t>(RoundClamp(v, 0, Max));
  }
}

namespace {

// Every sample of the frame through a table of all 65,536 values: a loop of a load, a lookup and a store,
// with no clamp between them. The frame's pointer and the table are held in locals that nothing else
// reaches: a store through the frame's bytes could otherwise be taken to change Frame.Data or the table, and
// every iteration would load them again.
void LookUpSamples16(TPixelFrame& Frame, const uint16_t* Table) {
  uint8_t* const __restrict__ data = Frame.Data;
  const uint16_t* const __restrict__ table = Table;
  const std::size_t n = PixelCount(Frame);
  for (std::size_t i = 0; i < n; ++i) Store<uint16_t>(data, i, table[Load<uint16_t>(data, i)]);
}

// One gamma pass as a table over every sample value, the clamp to Max and MONOCHROME1's inversion folded in.
void BuildGammaPass(uint16_t* Pass, uint16_t Max, bool Mono1) {
  if (Mono1) {
    for (std::size_t v = 0; v <= Max; ++v)
      Pass[v] = static_cast<uint16_t>(Max - gammaTable[static_cast<std::size_t>(Max) - v]);
  } else {
    std::copy_n(gammaTable.begin(), static_cast<std::size_t>(Max) + 1, Pass);
  }
  std::fill(Pass + static_cast<std::size_t>(Max) + 1, Pass + 65536, Pass[Max]);
}

}  // namespace

void ApplyGammaTable16(TPixelFrame& Frame, uint16_t Max, bool Mono1) {
  RequireFrame16(Frame);
  const std::size_t n = PixelCount(Frame);
  // A frame of more samples than the table has entries goes through the whole table, made for this call;
  // a smaller one clamps each sample instead.
  if (n >= 65536) {
    thread_local std::vector<uint16_t> pass(65536);
    BuildGammaPass(pass.data(), Max, Mono1);
    LookUpSamples16(Frame, pass.data());
    return;
  }
  uint8_t* const __restrict__ data = Frame.Data;
  const uint16_t* const __restrict__ table = gammaTable.data();
  if (Mono1) {
    for (std::size_t i = 0; i < n; ++i) {
      const uint16_t v = std::min(Load<uint16_t>(data, i), Max);
      Store<uint16_t>(data, i, static_cast<uint16_t>(Max - table[static_cast<std::size_t>(Max - v)]));
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      Store<uint16_t>(data, i, table[std::min(Load<uint16_t>(data, i), Max)]);
  }
}

void ApplyGammaTable16(TPixelFrame& Frame, uint16_t Max, bool Mono1, int Count) {
  RequireFrame16(Frame);
  if (Count <= 0) return;
  if (Count == 1) return ApplyGammaTable16(Frame, Max, Mono1);
  // One pass as a table over every sample value; Count passes are that table composed Count times, built by
  // squaring, so that the work does not grow with Count and the result is the same sample for sample.
  std::vector<uint16_t> pass(65536), power(65536), result(65536);
  BuildGammaPass(pass.data(), Max, Mono1);
  for (std::size_t v = 0; v < result.size(); ++v) result[v] = static_cast<uint16_t>(v);
  for (unsigned n = static_cast<unsigned>(Count); n != 0; n >>= 1) {
    if (n & 1u)
      for (uint16_t& r : result) r = pass[r];
    if (n > 1) {
      for (std::size_t v = 0; v < power.size(); ++v) power[v] = pass[pass[v]];
      pass.swap(power);
    }
  }
  LookUpSamples16(Frame, result.data());
}

TFilterRegion CentralRegion(int Width, int Height, int Divisor) {
  return {Width / Divisor, Height / Divisor, Width - Width / Divisor, Height - Height / Divisor};
}
