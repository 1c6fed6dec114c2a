/*
 * Turns stored samples into display pixels. 8-bit and 16-bit gray samples go through windowing
 * tables cached in TDisplayTables. 32-bit gray samples, and colour samples that exceed 255 after
 * the shift, go through Window one sample at a time. Colour data may be interleaved RGB, planar or
 * BGR, and any pixel may be recoloured by the last region palette that contains it. Every kernel
 * is a template over its target, so the same code writes either 32-bit pixels (Target32) or the
 * scan lines of a pf24bit bitmap (Target24). The second half copies a pixel buffer into a separate
 * destination, rotated or flipped, for any element size.
 */
#include "DCM_DisplayKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "LittleEndian.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Every pixel the kernels produce carries this full alpha byte.
constexpr TColor32 kOpaque = 0xFF000000u;

// W must be at most 255; a larger value would spill into the neighbouring channel bytes.
constexpr TColor32 GrayPixel(unsigned W) {
  return kOpaque | (W << 16) | (W << 8) | W;
}

// Little-endian; any Bytes value other than 1 or 2 reads 4 bytes.
uint32_t ReadSample(const uint8_t* P, int Bytes) {
  switch (Bytes) {
    case 1:
      return P[0];
    case 2:
      return ReadLe16(P);
    default:
      return ReadLe32(P);
  }
}

bool HasPalettes(const TDicomPaletteList* LUTs) {
  return LUTs != nullptr && !LUTs->empty();
}

// Index in LUTs of the palette that colours (X, Y), -1 for none. When the last palette covers the whole
// image it wins everywhere, and the search is skipped.
class RegionFinder {
 public:
  // PointInLUTRect treats a rectangle with zero width or height as covering the whole image. The
  // last palette is tested first, so such a rectangle in the last palette matches every pixel, and
  // At can answer without searching.
  explicit RegionFinder(const TDicomPaletteList* LUTs) : FLUTs(LUTs) {
    if (!HasPalettes(LUTs)) return;
    FCount = static_cast<int>(LUTs->size());
    const TRect& last = LUTs->back()->Rect;
    if (last.Left == last.Right || last.Top == last.Bottom) FWhole = FCount - 1;
  }
  int At(int X, int Y) const {
    if (FWhole >= 0) return FWhole;
    // The search runs from the last palette to the first, so a later palette wins where rectangles
    // overlap.
    for (int i = FCount - 1; i >= 0; --i)
      if (PointInLUTRect((*FLUTs)[static_cast<size_t>(i)]->Rect, X, Y)) return i;
    return -1;
  }

 private:
  const TDicomPaletteList* FLUTs;
  int FCount = 0;
  int FWhole = -1;
};

// Where the kernels write: the pixels of a 32-bit bitmap, or the scan lines of a pf24bit TBitmap.
class Target32 {
 public:
  Target32(TColor32* Bits, int Columns, int Rows) : FBits(Bits), FColumns(Columns), FRows(Rows) {}
  // A null pixel pointer gives a size of zero, so each kernel returns before it writes anything.
  int Width() const { return FBits == nullptr ? 0 : FColumns; }
  int Height() const { return FBits == nullptr ? 0 : FRows; }
  // Rows are exactly Columns pixels apart, with no padding between them.
  void StartRow(int Y) { FRow = FBits + static_cast<size_t>(Y) * static_cast<size_t>(FColumns); }
  void Put(int X, TColor32 C) { FRow[X] = C; }
  TColor32* Row() const { return FRow; }

 private:
  TColor32* FBits;
  int FColumns;
  int FRows;
  TColor32* FRow = nullptr;
};

class Target24 {
 public:
  Target24(TBitmap& Bitmap, int Columns, int Rows) : FBitmap(Bitmap) {
    // A bitmap in any other pixel format keeps a size of zero and gets nothing. Otherwise drawing
    // is clipped to the smaller of the image and the bitmap.
    if (Bitmap.GetPixelFormat() != pf24bit) return;
    FWidth = std::min(Columns, Bitmap.GetWidth());
    FHeight = std::min(Rows, Bitmap.GetHeight());
  }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void StartRow(int Y) { FLine = FBitmap.GetScanLine(Y); }
  void Put(int X, TColor32 C) {
    uint8_t* p = FLine + 3 * static_cast<size_t>(X);
    // The bytes go in blue, green, red order, which is the low byte of TColor32 first.
    p[0] = static_cast<uint8_t>(C);
    p[1] = static_cast<uint8_t>(C >> 8);
    p[2] = static_cast<uint8_t>(C >> 16);
  }

 private:
  TBitmap& FBitmap;
  int FWidth = 0;
  int FHeight = 0;
  uint8_t* FLine = nullptr;
};

// Windowing of samples that have no table (32-bit samples), with the window's constants made once.
class Window {
 public:
  Window(int Low, int High, bool Invert, bool Round)
      : FLow(Low), FHigh(High), FInvert(Invert), FRound(Round) {
    // The difference is taken in 64 bits so that it cannot overflow: Low = INT_MIN and High =
    // INT_MAX give 2^32 - 1.
    const float d = static_cast<float>(static_cast<int64_t>(High) - Low);
    FZero = d == 0.0f;
    // When High < Low, every V is either below Low or above High, so operator() never reaches the
    // product branch and needs no factor.
    if (d > 0.0f) {
      // The single-precision factor 255 / D as an integer times a power of two: Factor = FMantissa x
      // 2^-FShift, FMantissa below 2^24. D lies in 1 .. 2^32, so FShift lies in 16 .. 48.
      int exponent = 0;
      // Example: with d = 255, 255 / d = 1.0 = 0.5 x 2^1, so the exponent is 1, FMantissa = 2^23
      // and FShift = 23. The factor is therefore exactly 1.
      const float fraction = std::frexp(255.0f / d, &exponent);
      FMantissa = static_cast<uint64_t>(std::ldexp(fraction, 24));
      FShift = 24 - exponent;
    }
  }
  uint8_t operator()(int64_t V) const {
    int w;
    // V is 64-bit, so both signed and unsigned 32-bit samples compare correctly against the
    // window.
    if (V < FLow) {
      w = 0;
    } else if (V > FHigh) {
      w = 255;
    } else if (FZero) {
      w = 0;
    } else {
      // The product is exact: a 24-bit mantissa times V - Low (at most 2^32) fits 64 bits. Cutting or
      // rounding it is a shift and a look at the bits shifted out.
      const uint64_t p = FMantissa * static_cast<uint64_t>(V - FLow);
      uint64_t q = p >> FShift;
      if (FRound) {
        const uint64_t rest = p & ((uint64_t{1} << FShift) - 1);
        const uint64_t half = uint64_t{1} << (FShift - 1);
        // Ties round to even: with the rest exactly half, q = 2 stays 2 and q = 3 becomes 4.
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
      }
      // q can reach 255 only at or near High; the cap keeps w within one byte.
      w = q >= 255 ? 255 : static_cast<int>(q);
    }
    // Inversion comes after clamping, so an inverted sample below Low shows as 255.
    return static_cast<uint8_t>(FInvert ? 255 - w : w);
  }

 private:
  int64_t FLow;
  int64_t FHigh;
  bool FInvert;
  bool FRound;
  bool FZero = false;
  uint64_t FMantissa = 0;
  int FShift = 0;
};

// Holds the tables of one call when the caller gave none.
struct LocalTables {
  // Own stays null when the caller supplied tables; in both cases Tables is the pointer the
  // kernels use.
  explicit LocalTables(TDisplayTables* Given) : Tables(Given) {
    if (Tables == nullptr) {
      Own = std::make_unique<TDisplayTables>();
      Tables = Own.get();
    }
  }
  std::unique_ptr<TDisplayTables> Own;
  TDisplayTables* Tables;
};

// memcpy avoids an unaligned 16-bit load; the value comes out in host byte order.
uint16_t Sample16(const uint8_t* P) {
  uint16_t v;
  std::memcpy(&v, P, 2);
  return v;
}

// One row of 16-bit samples through the table of gray pixels. Into 32-bit pixels four at a time: the
// stores, not the lookups, bound this loop, and one 16-byte store costs what a 4-byte one does.
template <class Target>
void GrayRow16(const uint8_t* Row, int Width, const TColor32* Gray, Target& Out) {
  int x = 0;
#if defined(__SSE2__)
  // Only Target32 exposes a contiguous row of TColor32. Target24 always takes the Put loop below.
  if constexpr (std::is_same_v<Target, Target32>) {
    TColor32* line = Out.Row();
    // This handles whole groups of four; the loop at the end finishes the last zero to three
    // pixels.
    for (; x + 4 <= Width; x += 4) {
      const uint8_t* p = Row + 2 * static_cast<size_t>(x);
      const __m128i four =
          _mm_setr_epi32(static_cast<int>(Gray[Sample16(p)]), static_cast<int>(Gray[Sample16(p + 2)]),
                         static_cast<int>(Gray[Sample16(p + 4)]), static_cast<int>(Gray[Sample16(p + 6)]));
      // This is an unaligned store, because line + x has no guaranteed 16-byte alignment.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), four);
    }
  }
#endif
  for (; x < Width; ++x) Out.Put(x, Gray[Sample16(Row + 2 * static_cast<size_t>(x))]);
}

// Gray kernel over a table of display values indexed by the 8 or 16 bits of each sample.
template <class Target>
void GrayTableKernel(const uint8_t* Data, int SampleBytes, int Columns, const uint8_t* Values,
                     const TColor32* Gray, const TDicomPaletteList* LUTs, TDisplayTables& Tables,
                     Target& Out) {
  // The size comes from the target, so a 24-bit bitmap smaller than the image clips the loops.
  // Columns still sets the source row stride.
  const int width = Out.Width();
  const int height = Out.Height();
  if (Data == nullptr || width <= 0 || height <= 0) return;
  const bool palettes = HasPalettes(LUTs);
  // The colour array holds 256 entries per palette, in palette order.
  const TColor32* colors = palettes ? Tables.PaletteColors(*LUTs) : nullptr;
  const RegionFinder regions(LUTs);
  for (int y = 0; y < height; ++y) {
    Out.StartRow(y);
    const uint8_t* row =
        Data + static_cast<size_t>(y) * static_cast<size_t>(Columns) * static_cast<size_t>(SampleBytes);
    // Without palettes, the gray table turns each sample straight into a pixel. With palettes, the
    // display value w is needed to index the palette.
    if (!palettes) {
      if (SampleBytes == 1) {
        for (int x = 0; x < width; ++x) Out.Put(x, Gray[row[x]]);
      } else {
        GrayRow16(row, width, Gray, Out);
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      // A signed 16-bit sample is used by its raw 16 bits. This matches the signed table, whose
      // entry for v is at v & 0xFFFF; for example, -1 is at 0xFFFF.
      const unsigned index = SampleBytes == 1 ? row[x] : ReadSample(row + 2 * static_cast<size_t>(x), 2);
      const unsigned w = Values[index];
      const int p = regions.At(x, y);
      // A point outside every palette region is shown gray.
      Out.Put(x, p >= 0 ? colors[static_cast<size_t>(p) * 256 + w] : GrayPixel(w));
    }
  }
}

template <class Target>
void Gray32Kernel(const uint8_t* Data, bool Signed, int Columns, bool Invert, const TDicomPaletteList* LUTs,
                  int Low, int High, Target& Out) {
  const int width = Out.Width();
  const int height = Out.Height();
  if (Data == nullptr || width <= 0 || height <= 0) return;
  // Rounding is never used for 32-bit samples.
  const Window window(Low, High, Invert, false);
  const bool palettes = HasPalettes(LUTs);
  TDisplayTables tables;
  // These tables are local, so the palette colours are rebuilt on every call.
  const TColor32* colors = palettes ? tables.PaletteColors(*LUTs) : nullptr;
  const RegionFinder regions(LUTs);
  for (int y = 0; y < height; ++y) {
    Out.StartRow(y);
    const uint8_t* row = Data + static_cast<size_t>(y) * static_cast<size_t>(Columns) * 4;
    for (int x = 0; x < width; ++x) {
      const uint32_t raw = ReadSample(row + 4 * static_cast<size_t>(x), 4);
      // The same 4 bytes are reinterpreted when Signed is true: 0xFFFFFFFF becomes -1, not
      // 4294967295.
      const int64_t v = Signed ? static_cast<int64_t>(static_cast<int32_t>(raw)) : static_cast<int64_t>(raw);
      const unsigned w = window(v);
      const int p = palettes ? regions.At(x, y) : -1;
      Out.Put(x, p >= 0 ? colors[static_cast<size_t>(p) * 256 + w] : GrayPixel(w));
    }
  }
}

template <class Target>
void ColorKernel(const uint8_t* Data, int Columns, int Rows, int Layout, int SampleBytes, int Shift,
                 bool Invert, const TDicomPaletteList* LUTs, int Low, int High, TDisplayTables& Tables,
                 Target& Out) {
  const int width = Out.Width();
  const int height = Out.Height();
  if (Data == nullptr || width <= 0 || height <= 0) return;
  // Any other sample size draws nothing.
  if (SampleBytes != 1 && SampleBytes != 2 && SampleBytes != 4) return;
  // The clamp keeps the shift of a 32-bit value defined.
  Shift = std::clamp(Shift, 0, 31);
  // The 8-bit table covers shifted samples 0 to 255. Larger samples are windowed one by one
  // through the same Window parameters, so both paths give the same results. Example: a 16-bit
  // sample of 1000 with Shift 0 goes through window(1000).
  const uint8_t* values = Tables.Values8(Low, High, Invert, false);
  const Window window(Low, High, Invert, false);
  auto windowed = [&](const uint8_t* p) -> unsigned {
    const uint32_t v = ReadSample(p, SampleBytes) >> Shift;
    return v <= 255 ? values[v] : window(v);
  };
  const bool palettes = HasPalettes(LUTs);
  const TColor32* colors = palettes ? Tables.PaletteColors(*LUTs) : nullptr;
  const RegionFinder regions(LUTs);
  const size_t sb = static_cast<size_t>(SampleBytes);
  // The byte size of one colour plane of the whole image; it is used only by the planar layout.
  const size_t plane = static_cast<size_t>(Columns) * static_cast<size_t>(Rows) * sb;
  // Offsets of the red, green and blue sample of pixel i: base + i x step.
  size_t step = 3 * sb;
  size_t offR = 0, offG = sb, offB = 2 * sb;
  if (Layout == 1) {
    step = sb;
    offG = plane;
    offB = 2 * plane;
  } else if (Layout == 2) {
    offR = 2 * sb;
    offB = 0;
  }
  for (int y = 0; y < height; ++y) {
    Out.StartRow(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p =
          Data + (static_cast<size_t>(y) * static_cast<size_t>(Columns) + static_cast<size_t>(x)) * step;
      const unsigned r = windowed(p + offR);
      const unsigned g = windowed(p + offG);
      const unsigned b = windowed(p + offB);
      const int index = palettes ? regions.At(x, y) : -1;
      if (index >= 0) {
        const TColor32* c = colors + static_cast<size_t>(index) * 256;
        // Each channel is looked up in the same palette, and only the matching byte is kept: red
        // from c[r], green from c[g], blue from c[b].
        Out.Put(x, kOpaque | (c[r] & 0xFF0000u) | (c[g] & 0xFF00u) | (c[b] & 0xFFu));
      } else {
        Out.Put(x, kOpaque | (r << 16) | (g << 8) | b);
      }
    }
  }
}

template <class Target>
void Gray8(const uint8_t* Data, int Columns, bool Invert, const TDicomPaletteList* LUTs, int Low, int High,
           TDisplayTables* Given, Target& Out) {
  // When the caller passes the same tables each time, unchanged window parameters reuse the built
  // tables. Values8 and Gray8 use identical parameters, so the second call does not rebuild.
  LocalTables t(Given);
  const uint8_t* values = t.Tables->Values8(Low, High, Invert, false);
  const TColor32* gray = t.Tables->Gray8(Low, High, Invert, false);
  GrayTableKernel(Data, 1, Columns, values, gray, LUTs, *t.Tables, Out);
}

template <class Target>
void Gray16(const uint8_t* Data, int Columns, bool Signed, bool Invert, const TDicomPaletteList* LUTs,
            int Low, int High, bool RoundWithoutPalettes, TDisplayTables* Given, Target& Out) {
  LocalTables t(Given);
  // Rounding applies only to the 32-bit-pixel family and only without palettes; the 24-bit family
  // and Gray8 never round.
  const bool round = RoundWithoutPalettes && !HasPalettes(LUTs);
  const uint8_t* values = t.Tables->Values16(Signed, Low, High, Invert, round);
  const TColor32* gray = t.Tables->Gray16(Signed, Low, High, Invert, round);
  GrayTableKernel(Data, 2, Columns, values, gray, LUTs, *t.Tables, Out);
}

}  // namespace

// ---- Region lookup ----

bool PointInLUTRect(const TRect& Rect, int X, int Y) {
  // An empty-width or empty-height rectangle covers everything; otherwise the bounds are
  // inclusive, so Left = 0 and Right = 9 accepts X from 0 to 9.
  if (Rect.Left == Rect.Right || Rect.Top == Rect.Bottom) return true;
  return Rect.Left <= X && X <= Rect.Right && Rect.Top <= Y && Y <= Rect.Bottom;
}

TDicomImagePalette* FindLUTRegion(int X, int Y, const TDicomPaletteList* LUTs) {
  if (!HasPalettes(LUTs)) return nullptr;
  // The search runs from last to first and skips null entries, so the last matching palette wins,
  // as in RegionFinder.
  for (auto it = LUTs->rbegin(); it != LUTs->rend(); ++it)
    if (*it != nullptr && PointInLUTRect((*it)->Rect, X, Y)) return it->get();
  return nullptr;
}

void MoveLongs(const void* Src, void* Dest, int Count) {
  // Count is in 32-bit units. memmove allows Src and Dest to overlap.
  if (Src == Dest || Count <= 0) return;
  std::memmove(Dest, Src, static_cast<size_t>(Count) * 4);
}

// This builds the constants on every call; for many samples with one window, TDisplayTables is
// cheaper.
uint8_t WindowSample(int64_t V, int Low, int High, bool Invert, bool Round) {
  return Window(Low, High, Invert, Round)(V);
}

// ---- Window tables ----

struct TDisplayTables::Slot {
  bool Valid = false;
  int Low = 0;
  int High = 0;
  bool Invert = false;
  bool Round = false;
  bool HasGray = false;
  std::vector<uint8_t> Values;
  std::vector<TColor32> Gray;
};

TDisplayTables::TDisplayTables() = default;
TDisplayTables::~TDisplayTables() = default;

TDisplayTables::Slot& TDisplayTables::Get(int Kind, int Low, int High, bool Invert, bool Round,
                                          bool WithGray) {
  // There is one slot per kind: 0 for 8-bit, 1 for unsigned 16-bit and 2 for signed 16-bit. Each
  // slot holds only its latest parameters, so alternating between two windows rebuilds every time;
  // FBuildCount counts those rebuilds.
  std::unique_ptr<Slot>& s = FSlots[Kind];
  if (s == nullptr) s = std::make_unique<Slot>();
  Slot& slot = *s;
  const bool same =
      slot.Valid && slot.Low == Low && slot.High == High && slot.Invert == Invert && slot.Round == Round;
  if (!same) {
    // Entry i holds the sample i (unsigned) or the sample whose 16 bits are i (signed). Below
    // min(Low, High) - 1 every sample shows as that one and above max(Low, High) + 1 as that one, so only
    // the samples between are windowed one by one and the rest are filled.
    const int64_t lowest = Kind == 2 ? -32768 : 0;
    const int64_t highest = Kind == 0 ? 255 : Kind == 1 ? 65535 : 32767;
    const int64_t first = std::clamp<int64_t>(int64_t{std::min(Low, High)} - 1, lowest, highest);
    const int64_t last = std::clamp<int64_t>(int64_t{std::max(Low, High)} + 1, lowest, highest);
    const Window window(Low, High, Invert, Round);
    slot.Values.resize(static_cast<size_t>(highest - lowest + 1));
    uint8_t* values = slot.Values.data();
    // The mask stores a signed v at its 16-bit pattern: -32768 goes to 0x8000 and -1 to 0xFFFF.
    // Unsigned values are below the table size, so the mask leaves them unchanged.
    const auto at = [&](int64_t v) -> uint8_t& { return values[static_cast<size_t>(v) & 0xFFFF]; };
    const uint8_t below = window(first);
    const uint8_t above = window(last);
    for (int64_t v = lowest; v < first; ++v) at(v) = below;
    for (int64_t v = first; v <= last; ++v) at(v) = window(v);
    for (int64_t v = last + 1; v <= highest; ++v) at(v) = above;
    slot.Valid = true;
    slot.Low = Low;
    slot.High = High;
    slot.Invert = Invert;
    slot.Round = Round;
    // Clearing HasGray forces the gray pixels to be rebuilt from the new values.
    slot.HasGray = false;
    ++FBuildCount;
  }
  // Gray pixels are built only on request, from the values already in the slot.
  if (WithGray && !slot.HasGray) {
    slot.Gray.resize(slot.Values.size());
    for (size_t i = 0; i < slot.Values.size(); ++i) slot.Gray[i] = GrayPixel(slot.Values[i]);
    slot.HasGray = true;
  }
  // The returned arrays belong to the slot, and they are overwritten when that kind is next asked
  // for with other parameters.
  return slot;
}

const uint8_t* TDisplayTables::Values8(int Low, int High, bool Invert, bool Round) {
  return Get(0, Low, High, Invert, Round, false).Values.data();
}

const uint8_t* TDisplayTables::Values16(bool Signed, int Low, int High, bool Invert, bool Round) {
  return Get(Signed ? 2 : 1, Low, High, Invert, Round, false).Values.data();
}

const TColor32* TDisplayTables::Gray8(int Low, int High, bool Invert, bool Round) {
  return Get(0, Low, High, Invert, Round, true).Gray.data();
}

const TColor32* TDisplayTables::Gray16(bool Signed, int Low, int High, bool Invert, bool Round) {
  return Get(Signed ? 2 : 1, Low, High, Invert, Round, true).Gray.data();
}

const TColor32* TDisplayTables::PaletteColors(const TDicomPaletteList& LUTs) {
  // Rebuilt on every call with no caching; a null palette gives opaque black for all 256 entries.
  FPaletteColors.resize(LUTs.size() * 256);
  for (size_t i = 0; i < LUTs.size(); ++i) {
    TColor32* c = FPaletteColors.data() + i * 256;
    for (int w = 0; w < 256; ++w) {
      uint8_t r = 0, g = 0, b = 0;
      if (LUTs[i] != nullptr) LUTs[i]->Lookup(w, r, g, b);
      c[w] = kOpaque | (TColor32{r} << 16) | (TColor32{g} << 8) | b;
    }
  }
  return FPaletteColors.data();
}

// ---- 32-bit family ----

void ConvertGray8ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                            TDisplayTables* Tables) {
  // A null Target gives Target32 a size of zero, so nothing is drawn.
  Target32 out(Target, Columns, Rows);
  Gray8(Data, Columns, Invert, LUTs, Low, High, Tables, out);
}

void ConvertGrayU16ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                              TDisplayTables* Tables) {
  Target32 out(Target, Columns, Rows);
  Gray16(Data, Columns, false, Invert, LUTs, Low, High, true, Tables, out);
}

void ConvertGrayS16ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                              TDisplayTables* Tables) {
  Target32 out(Target, Columns, Rows);
  Gray16(Data, Columns, true, Invert, LUTs, Low, High, true, Tables, out);
}

// 32-bit samples use no cached tables, so this family takes no Tables argument.
void ConvertGrayU32ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target) {
  Target32 out(Target, Columns, Rows);
  Gray32Kernel(Data, false, Columns, Invert, LUTs, Low, High, out);
}

void ConvertGrayS32ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target) {
  Target32 out(Target, Columns, Rows);
  Gray32Kernel(Data, true, Columns, Invert, LUTs, Low, High, out);
}

void ConvertColorToBitmap32(const uint8_t* Data, int Columns, int Rows, int Layout, int SampleBytes,
                            int Shift, bool Invert, const TDicomPaletteList* LUTs, int Low, int High,
                            TColor32* Target, TDisplayTables* Tables) {
  Target32 out(Target, Columns, Rows);
  LocalTables t(Tables);
  // t keeps tables it made for itself alive until the kernel returns.
  ColorKernel(Data, Columns, Rows, Layout, SampleBytes, Shift, Invert, LUTs, Low, High, *t.Tables, out);
}

void ConvertRGBToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                          const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                          TDisplayTables* Tables) {
  // Layout 0 with 1-byte samples and no shift.
  ConvertColorToBitmap32(Data, Columns, Rows, 0, 1, 0, Invert, LUTs, Low, High, Target, Tables);
}

void ConvertRGBPlanarToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                                const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                                TDisplayTables* Tables) {
  ConvertColorToBitmap32(Data, Columns, Rows, 1, 1, 0, Invert, LUTs, Low, High, Target, Tables);
}

void ConvertBGRToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                          const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                          TDisplayTables* Tables) {
  ConvertColorToBitmap32(Data, Columns, Rows, 2, 1, 0, Invert, LUTs, Low, High, Target, Tables);
}

// ---- 24-bit family ----

void ConvertGray8ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                          const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                          TDisplayTables* Tables) {
  // A bitmap that is not pf24bit leaves Target24 with a size of zero, so nothing is drawn.
  Target24 out(Target, Columns, Rows);
  Gray8(Data, Columns, Invert, LUTs, Low, High, Tables, out);
}

void ConvertGrayU16ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                            TDisplayTables* Tables) {
  Target24 out(Target, Columns, Rows);
  // Unlike the 32-bit family, this passes false, so 16-bit samples drawn into a 24-bit bitmap are
  // never rounded.
  Gray16(Data, Columns, false, Invert, LUTs, Low, High, false, Tables, out);
}

void ConvertGrayS16ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                            TDisplayTables* Tables) {
  Target24 out(Target, Columns, Rows);
  Gray16(Data, Columns, true, Invert, LUTs, Low, High, false, Tables, out);
}

void ConvertGrayU32ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target) {
  Target24 out(Target, Columns, Rows);
  Gray32Kernel(Data, false, Columns, Invert, LUTs, Low, High, out);
}

void ConvertGrayS32ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target) {
  Target24 out(Target, Columns, Rows);
  Gray32Kernel(Data, true, Columns, Invert, LUTs, Low, High, out);
}

void ConvertColorToBitmap(const uint8_t* Data, int Columns, int Rows, int Layout, int SampleBytes, int Shift,
                          bool Invert, const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                          TDisplayTables* Tables) {
  Target24 out(Target, Columns, Rows);
  LocalTables t(Tables);
  ColorKernel(Data, Columns, Rows, Layout, SampleBytes, Shift, Invert, LUTs, Low, High, *t.Tables, out);
}

void ConvertRGBToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                        const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                        TDisplayTables* Tables) {
  ConvertColorToBitmap(Data, Columns, Rows, 0, 1, 0, Invert, LUTs, Low, High, Target, Tables);
}

void ConvertRGBPlanarToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                              TDisplayTables* Tables) {
  ConvertColorToBitmap(Data, Columns, Rows, 1, 1, 0, Invert, LUTs, Low, High, Target, Tables);
}

void ConvertBGRToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                        const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                        TDisplayTables* Tables) {
  ConvertColorToBitmap(Data, Columns, Rows, 2, 1, 0, Invert, LUTs, Low, High, Target, Tables);
}

// ---- Rotation and flip copies ----

namespace {

// N is the element size fixed at compile time, which makes each memcpy a constant-size copy; N = 0
// uses the runtime size Bytes. Dest must hold Columns x Rows elements and must not overlap Src.
template <size_t N>
void CopyElements(TPixelCopy Op, const uint8_t* Src, size_t Columns, size_t Rows, uint8_t* Dest,
                  size_t Bytes) {
  const size_t count = Columns * Rows;
  auto move = [&](size_t from, size_t to) {
    std::memcpy(Dest + to * Bytes, Src + from * Bytes, N == 0 ? Bytes : N);
  };
  switch (Op) {
    case TPixelCopy::CW:
      for (size_t y = 0; y < Rows; ++y)
        for (size_t x = 0; x < Columns; ++x) move(y * Columns + x, x * Rows + (Rows - 1 - y));
      break;
    case TPixelCopy::CCW:
      for (size_t y = 0; y < Rows; ++y)
        for (size_t x = 0; x < Columns; ++x) move(y * Columns + x, (Columns - 1 - x) * Rows + y);
      break;
    case TPixelCopy::By180:
      // The element order is simply reversed.
      for (size_t i = 0; i < count; ++i) move(i, count - 1 - i);
      break;
    case TPixelCopy::Vertical:
      for (size_t y = 0; y < Rows; ++y) {
        const uint8_t* from = Src + y * Columns * Bytes;
        uint8_t* to = Dest + (Rows - 1 - y) * Columns * Bytes;
        // Whole rows are copied at once, and row y becomes row Rows - 1 - y. MoveLongs counts
        // 32-bit units, so Columns copies the same number of bytes.
        if (N == 4) {
          MoveLongs(from, to, static_cast<int>(Columns));
        } else {
          std::memcpy(to, from, Columns * Bytes);
        }
      }
      break;
    case TPixelCopy::Horizontal:
      for (size_t y = 0; y < Rows; ++y)
        for (size_t x = 0; x < Columns; ++x) move(y * Columns + x, y * Columns + (Columns - 1 - x));
      break;
  }
}

}  // namespace

void CopyPixels(TPixelCopy Op, int ElementBytes, const void* Src, int Columns, int Rows, void* Dest) {
  // A non-positive size or a null buffer copies nothing.
  if (ElementBytes <= 0 || Columns <= 0 || Rows <= 0 || Src == nullptr || Dest == nullptr) return;
  const auto* s = static_cast<const uint8_t*>(Src);
  auto* d = static_cast<uint8_t*>(Dest);
  const size_t c = static_cast<size_t>(Columns);
  const size_t r = static_cast<size_t>(Rows);
  const size_t b = static_cast<size_t>(ElementBytes);
  // Element sizes above 4 take the generic copy with the runtime size.
  switch (ElementBytes) {
    case 1:
      CopyElements<1>(Op, s, c, r, d, b);
      break;
    case 2:
      CopyElements<2>(Op, s, c, r, d, b);
      break;
    case 3:
      CopyElements<3>(Op, s, c, r, d, b);
      break;
    case 4:
      CopyElements<4>(Op, s, c, r, d, b);
      break;
    default:
      CopyElements<0>(Op, s, c, r, d, b);
      break;
  }
}

// Each wrapper fixes the operation and the element size: 8, 16, 24 and 32 bits mean 1, 2, 3 and 4
// bytes.
void RotatePixels8CW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CW, 1, Src, Columns, Rows, Dest);
}
void RotatePixels16CW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CW, 2, Src, Columns, Rows, Dest);
}
void RotatePixels24CW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CW, 3, Src, Columns, Rows, Dest);
}
void RotatePixels32CW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CW, 4, Src, Columns, Rows, Dest);
}
void RotatePixels8CCW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CCW, 1, Src, Columns, Rows, Dest);
}
void RotatePixels16CCW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CCW, 2, Src, Columns, Rows, Dest);
}
void RotatePixels24CCW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CCW, 3, Src, Columns, Rows, Dest);
}
void RotatePixels32CCW(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::CCW, 4, Src, Columns, Rows, Dest);
}
void RotatePixels8By180(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::By180, 1, Src, Columns, Rows, Dest);
}
void RotatePixels16By180(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::By180, 2, Src, Columns, Rows, Dest);
}
void RotatePixels24By180(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::By180, 3, Src, Columns, Rows, Dest);
}
void RotatePixels32By180(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::By180, 4, Src, Columns, Rows, Dest);
}
// The vertical flips copy whole rows, with row y going to row Rows - 1 - y.
void FlipPixels8Vertical(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Vertical, 1, Src, Columns, Rows, Dest);
}
void FlipPixels16Vertical(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Vertical, 2, Src, Columns, Rows, Dest);
}
void FlipPixels24Vertical(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Vertical, 3, Src, Columns, Rows, Dest);
}
void FlipPixels32Vertical(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Vertical, 4, Src, Columns, Rows, Dest);
}
// The horizontal flips mirror each row element by element, keeping rows in place.
void FlipPixels8Horizontal(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Horizontal, 1, Src, Columns, Rows, Dest);
}
void FlipPixels16Horizontal(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Horizontal, 2, Src, Columns, Rows, Dest);
}
void FlipPixels24Horizontal(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Horizontal, 3, Src, Columns, Rows, Dest);
}
void FlipPixels32Horizontal(const void* Src, int Columns, int Rows, void* Dest) {
  CopyPixels(TPixelCopy::Horizontal, 4, Src, Columns, Rows, Dest);
}
