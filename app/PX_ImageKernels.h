// Pixel operations of the plug-in filter engine (the kernels of PX_ImageLibrary), on the samples of one
// frame held in memory.
//
// A frame is Width x Height pixels, row after row, of one of four pixel kinds (GetPixelKind):
//   1  unsigned 8-bit gray, one byte per pixel
//   2  unsigned 16-bit, two bytes per pixel (native byte order)
//   3  8-bit colour, three bytes per pixel
//   4  32-bit floating point, one value per pixel
// The kind-dispatched operations (InvertPixels, MedianPixels, RemoveCornerSaturation, ReshapePixels) do
// nothing for a frame without a kind; the colour kind only inverts. The 16-bit operations (background blur,
// histogram, rescale, combination, gamma) address the frame as 16-bit samples whatever its kind.
//
// Rounding is to nearest with halves to even; conversions of floating-point values to integers never see a
// value that is not a number or out of range (such values count as 0 or are clamped).
//
// The work buffer and the gamma table are process-wide, as the filter pipeline expects; everything here
// runs on the thread of the window layer, one pass at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// The samples of one frame. Data must hold at least Width x Height x bytes per pixel of Kind (checked by
// MakePixelFrame); the operations never touch bytes past that size.
struct TPixelFrame {
  uint8_t* Data = nullptr;
  std::size_t Size = 0;  // bytes available at Data
  int Width = 0;
  int Height = 0;
  uint8_t Kind = 0;
};

// Kind 2 when more than 8 bits are allocated, otherwise (BitsAllocated div 8) x SamplesPerPixel; kinds
// outside 1..4 mean "no kind" (0).
uint8_t GetPixelKind(int BitsAllocated, int SamplesPerPixel);
// Bytes per pixel of a kind (1, 2, 3 or 4); 0 for no kind.
int BytesPerPixel(uint8_t Kind);
// A frame view over Bytes; raises EInvalidArgument when a size is negative or Bytes is shorter than the
// kind needs for Width x Height pixels (a frame without a kind needs nothing).
TPixelFrame MakePixelFrame(std::span<uint8_t> Bytes, int Width, int Height, uint8_t Kind);
// The frame as Width x Height 16-bit samples; raises EInvalidArgument when Bytes is too short.
TPixelFrame MakeFrame16(std::span<uint8_t> Bytes, int Width, int Height);

// Bits stored as the filters use it: 1..16 as given, anything else 16.
int FilterBitsStored(int BitsStored);
// 2^BitsStored - 1 for FilterBitsStored(BitsStored): 65535 for 16 bits, 4095 for 12.
uint16_t MaxForBitsStored(int BitsStored);

// ---- Work buffer ----
// Bytes that a resize leaves as they come from the allocator: a kernel that overwrites its buffer does
// not pay for clearing it first.
template <typename T>
struct TForOverwriteAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TForOverwriteAllocator<U>;
  };
  template <typename U, typename... Args>
  void construct(U* Place, Args&&... Values) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(Place)) U;
    else
      ::new (static_cast<void*>(Place)) U(std::forward<Args>(Values)...);
  }
};
using TWorkBytes = std::vector<uint8_t, TForOverwriteAllocator<uint8_t>>;

// One zero-filled buffer of Width x Height x BytesPerSample bytes (a previous one is freed first).
void AllocWorkBuffer(int Width, int Height, int BytesPerSample);
void FreeWorkBuffer();
TWorkBytes& WorkBuffer();
// Copies the work buffer over the frame's first Width x Height pixels and frees it.
void CommitWorkBuffer(TPixelFrame& Frame);

// ---- Kind-dispatched families ----
// Kind 1: v := 255 - v. Kind 2: v := max(0, M - v) with M = 2^BitsStored - 1. Kind 3: every byte
// complemented. Kind 4: v := M - v.
void InvertPixels(TPixelFrame& Frame, int BitsStored);
// 3 x 3 median of every inner pixel into the work buffer (left allocated, zero on the one-pixel border and
// everywhere when the frame has fewer than 3 rows or columns); kind 4 takes the low 16 bits of the values
// cut toward zero and stores the median as a float. Kind 3 and no kind: nothing, no work buffer.
// Answers whether the work buffer was filled.
bool MedianPixels(const TPixelFrame& Frame);
// The median of nine values (the fifth smallest).
uint16_t Median9(std::array<uint16_t, 9> Values);
// Corner pixels ((y < R or y > H - R) and (x < R or x > W - R), R = H div 4) darker than 32 (brighter than
// M - 32 for MONOCHROME1) get 32 + r (M - 32 - r), r a pseudo-random 0..15; every corner pixel is then
// clamped to 0..255 (kind 1) or 0..M. M = 2^BitsStored - 1.
void RemoveCornerSaturation(TPixelFrame& Frame, int BitsStored, bool Mono1);
// Square-root reshape into the work buffer (see the family table in the source). Answers whether the work
// buffer was filled.
bool ReshapePixels(const TPixelFrame& Frame);
// Seeds the generator behind the corner-saturation noise (tests use a fixed seed).
void SetFilterRandomSeed(uint32_t Seed);

// ---- Background blur ----
struct TBlurKernel {
  uint8_t Radius = 0;                // at most 100
  std::array<float, 201> Weights{};  // offsets -100..100 at index offset + 100; only -Radius..Radius used
  float Weight(int Offset) const { return Weights[static_cast<std::size_t>(Offset + 100)]; }
};

// The progress display the blur advances (a progress bar of the window layer in the program).
class TFilterProgress {
 public:
  virtual ~TFilterProgress() = default;
  virtual void SetMax(int Max) = 0;
  virtual void SetPosition(int Position) = 0;
  virtual void Repaint() = 0;
};

// Gaussian weights for Sigma, cut where the tails weigh less than 1 / (2 x Max), normalised to sum 1. A
// Sigma that is not positive gives the identity (radius 0, weight 1).
void BuildBlurKernel(TBlurKernel& Kernel, float Sigma, uint16_t Max);
// One line: Result[i] := the single-precision sum over k = -Radius..Radius of w[k] x Source[clamp(i - k)],
// then 0 below 0, Max above Max, otherwise cut toward zero.
void BlurLine(const int32_t* Source, uint16_t Max, int Length, int32_t* Result, const TBlurKernel& Kernel);
// Blurs Width x Height values in place, rows first, then columns.
void GaussianBlur2D(int32_t* Data, int Width, int Height, uint16_t Max, float Sigma,
                    TFilterProgress* Progress);
// Background of a 16-bit frame: the frame is inverted against Max into a buffer padded to a multiple of
// 100 columns, blurred, and inverted back into the frame (low 16 bits).
void BackgroundBlur16(TPixelFrame& Frame, uint16_t Max, float Sigma, TFilterProgress* Progress);
// Width padded to the next multiple of 100 (itself when it is one).
int PaddedBlurWidth(int Width);

// ---- Histogram, rescale, combination, gamma ----
using THistogram16 = std::vector<uint32_t>;  // 65,536 counters

struct THistogramResult {
  uint16_t Low = 0;
  uint16_t Peak = 0;
  uint16_t High = 0;
  bool Empty = true;  // no level of 0..Max had more than Threshold pixels
};
// Histogram of the inner region (the outer eighth of the smaller side left out on each side) of a 16-bit
// frame into Histogram (resized to 65,536), levels with Threshold pixels or fewer cleared; Low and High the
// lowest and highest remaining levels, kept to 5..65530; Peak the level whose 11-level neighbourhood holds
// the most pixels on average.
THistogramResult AnalyzeHistogram(const TPixelFrame& Frame, uint32_t Threshold, uint16_t Max,
                                  THistogram16& Histogram);
// Subtracts the lowest significant level (AnalyzeHistogram with threshold 4) from every sample, never
// going below 0. A frame whose histogram has no significant level is left unchanged.
void RescaleGrayLevels16(TPixelFrame& Frame, int BitsStored);
// Copies Dest's Width x Height 16-bit samples from Src (which must hold as many).
void CopyPixels16(TPixelFrame& Dest, const TPixelFrame& Src);
// Dest := Src + round(Src x Coefficient) - Blurred per sample: 0 below 0, Max - 1 from Max on.
void CombineWithBlur16(TPixelFrame& Dest, const TPixelFrame& Src, const TPixelFrame& Blurred,
                       float Coefficient, uint16_t Max);
// The combination of one sample.
uint16_t CombineSample(uint16_t V, int32_t B, float Coefficient, uint16_t Max);
// Fills gamma entries 0..Max for Level / 100 (entries are clamped to Max).
void BuildGammaTable16(int Level, uint16_t Max);
std::array<uint16_t, 65536>& GammaTable16();
// Every sample v becomes table[min(v, Max)], or for MONOCHROME1 Max - table[Max - min(v, Max)].
void ApplyGammaTable16(TPixelFrame& Frame, uint16_t Max, bool Mono1);
// Count passes of ApplyGammaTable16 (none for Count <= 0), in a time that does not grow with Count.
void ApplyGammaTable16(TPixelFrame& Frame, uint16_t Max, bool Mono1, int Count);

// The window rectangle of the central region: Width div Divisor .. Width - Width div Divisor, likewise for
// the rows (8 for the inner region, 10 for the region after an inversion).
struct TFilterRegion {
  int Left, Top, Right, Bottom;
};
TFilterRegion CentralRegion(int Width, int Height, int Divisor);
