/*
 * Implements the in-memory bitmap and the stretched copy onto any canvas. TBitmap keeps its pixels
 * in FBits as padded scan lines, and its nested canvas reaches them only through GetPixelColor32
 * and SetPixelColor32. Those two convert between the stored format and 0xAARRGGBB colours, mapping
 * to the nearest palette entry for 1- and 8-bit pixels. Size and format changes both go through
 * Allocate, which rebuilds the buffer and stride together. StretchBlit clips the destination,
 * computes each visible column's source span once, writes row by row through the surface interface
 * and ends with SurfaceChanged.
 */
#include "Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "StretchBlit.h"

namespace {

int BitsPerPixel(TPixelFormat Format) {
  switch (Format) {
    case pf1bit:
      return 1;
    case pf8bit:
      return 8;
    case pf24bit:
      return 24;
  }
  return 24;
}

// Rounds each scan line up to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32
// = 4 words, 16 bytes. The 64-bit product keeps wide rows from overflowing before the division.
int StrideOf(int Width, int Bits) {
  return int(((int64_t(Width) * Bits + 31) / 32) * 4);
}

std::vector<TColor> DefaultPalette(TPixelFormat Format) {
  std::vector<TColor> palette;
  if (Format == pf1bit) {
    palette = {clBlack, clWhite};
  } else if (Format == pf8bit) {
    for (uint32_t i = 0; i < 256; ++i) palette.push_back(TColor{i | (i << 8) | (i << 16)});
  }
  return palette;
}

}  // namespace

namespace kestra::detail {

void StretchBlit(TCanvas& Canvas, int DestX, int DestY, int DestWidth, int DestHeight,
                 const std::vector<TColor32>& Src, int SrcWidth, int SrcHeight, TStretchBltMode Mode) {
  // Negative destination sizes mean mirroring and are handled below; only zero is rejected.
  if (DestWidth == 0 || DestHeight == 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  int64_t left = int64_t(DestX) + Canvas.GetOrigin().X, top = int64_t(DestY) + Canvas.GetOrigin().Y;
  int64_t dw = DestWidth, dh = DestHeight;
  const bool mirrorX = dw < 0, mirrorY = dh < 0;
  // A negative extent becomes a positive one starting at the other edge; the mirror flags later
  // reverse j, so the first destination pixel reads from the far end of the source.
  if (mirrorX) left += dw, dw = -dw;
  if (mirrorY) top += dh, dh = -dh;
  const TRect clip = Canvas.GetClipRect();
  const int64_t x0 = std::max<int64_t>(left, clip.Left), x1 = std::min<int64_t>(left + dw, clip.Right);
  const int64_t y0 = std::max<int64_t>(top, clip.Top), y1 = std::min<int64_t>(top + dh, clip.Bottom);
  if (x0 >= x1 || y0 >= y1) return;
  const bool andScans = Mode == BLACKONWHITE;

  // Source range [first, last) of destination pixel j along an axis of D destination and S source pixels.
  auto range = [andScans](int64_t j, int64_t D, int64_t S, int64_t& first, int64_t& last) {
    // Shrinking 10 to 4, j = 1 spans source pixels 10 / 4 = 2 up to 20 / 4 = 5. When enlarging
    // makes that span empty, the centre pick runs instead: 2 to 5 with j = 1 gives 2 / 5 = 0 and 4
    // / 5 = 0, so the pick is (3 * 2) / 10 = 0.
    if (andScans) {
      first = j * S / D;
      last = (j + 1) * S / D;
      if (last > first) return;
    }
    first = (2 * j + 1) * S / (2 * D);
    last = first + 1;
  };
  // Column spans depend only on the column, so they are computed once rather than for every row.
  const size_t visible = size_t(x1 - x0);
  std::vector<int> colFirst(visible), colLast(visible);
  for (size_t k = 0; k < visible; ++k) {
    // j counts from the unclipped rectangle's edge, so clipping never shifts which source pixels a
    // visible pixel takes.
    int64_t j = int64_t(k) + x0 - left;
    if (mirrorX) j = dw - 1 - j;
    int64_t f, l;
    range(j, dw, SrcWidth, f, l);
    colFirst[k] = int(f);
    colLast[k] = int(l);
  }
  std::vector<TColor32> row(visible);
  for (int64_t y = y0; y < y1; ++y) {
    int64_t j = y - top;
    if (mirrorY) j = dh - 1 - j;
    int64_t rf, rl;
    range(j, dh, SrcHeight, rf, rl);
    for (size_t k = 0; k < visible; ++k) {
      // All-ones start: the AND keeps only bits set in every source pixel of the span, and a
      // one-pixel span yields that pixel unchanged.
      TColor32 c = 0xFFFFFFFF;
      for (int64_t sy = rf; sy < rl; ++sy) {
        const TColor32* srow = Src.data() + size_t(sy) * size_t(SrcWidth);
        for (int sx = colFirst[k]; sx < colLast[k]; ++sx) c &= srow[sx];
      }
      // The alpha is forced opaque whatever the source pixels held.
      row[k] = c | 0xFF000000u;
    }
    Canvas.WriteRow(int(x0), int(y), row.data(), int(visible));
  }
  Canvas.SurfaceChanged();
}

}  // namespace kestra::detail

// ---- Bitmap ----

namespace kestra::detail {

void CheckBitmapSize(int Width, int Height) {
  constexpr int64_t kMaxPixels = int64_t(1) << 28;
  if (Width < 0 || Height < 0)
    throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(Width) + " x " +
                                   std::to_string(Height));
  // The product is taken in 64 bits: 16384 x 16384 is exactly 2^28 and passes, 16385 x 16384
  // raises.
  if (int64_t(Width) * int64_t(Height) > kMaxPixels)
    throw EOutOfMemory("Bitmap size " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " is too large");
}

}  // namespace kestra::detail

// The per-pixel accessors check no bounds; this relies on the canvas passing only coordinates
// inside the surface.
class TBitmap::TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap& owner) : FOwner(owner) {}
  int SurfaceWidth() const override { return FOwner.FWidth; }
  int SurfaceHeight() const override { return FOwner.FHeight; }
  void FillSpan(int X1, int X2, int Y, TColor32 Color) override {
    for (int x = X1; x < X2; ++x) FOwner.SetPixelColor32(x, Y, Color);
  }
  void WriteRow(int X, int Y, const TColor32* Colors, int Count) override {
    for (int i = 0; i < Count; ++i) FOwner.SetPixelColor32(X + i, Y, Colors[i]);
  }
  void ReadRow(int X, int Y, TColor32* Colors, int Count) const override {
    for (int i = 0; i < Count; ++i) Colors[i] = FOwner.GetPixelColor32(X + i, Y);
  }

 private:
  TBitmap& FOwner;
};

TBitmap::TBitmap() : FCanvas(std::make_unique<TBitmapCanvas>(*this)) {}

TBitmap::~TBitmap() = default;

int TBitmap::GetBitsPerPixel() const {
  return BitsPerPixel(FPixelFormat);
}

void TBitmap::SetSize(int Width, int Height) {
  kestra::detail::CheckBitmapSize(Width, Height);
  // The size check runs first, so a bad size raises even though nothing would change.
  if (Width == FWidth && Height == FHeight) return;
  Allocate(Width, Height, true);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  FPalette = DefaultPalette(Value);
  // The old bytes mean nothing in the new format, so nothing is kept and the picture starts white.
  Allocate(FWidth, FHeight, false);
}

void TBitmap::Allocate(int Width, int Height, bool Keep) {
  const int bits = BitsPerPixel(FPixelFormat);
  const int stride = StrideOf(Width, bits);
  // All-ones bytes are white in each default palette: 24-bit FF FF FF, gray index 255, and bit 1.
  std::vector<uint8_t> data(size_t(stride) * size_t(Height), 0xFF);  // white in every default palette
  if (Keep) {
    const int rows = std::min(Height, FHeight), cols = std::min(Width, FWidth);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* src = FBits.data() + size_t(y) * size_t(FStride);
      uint8_t* dst = data.data() + size_t(y) * size_t(stride);
      // Columns may end partway through a byte, so 1-bit rows are copied bit by bit.
      if (bits == 1) {
        for (int x = 0; x < cols; ++x) {
          const uint8_t mask = uint8_t(0x80 >> (x & 7));
          dst[x >> 3] = (src[x >> 3] & mask) ? (dst[x >> 3] | mask) : (dst[x >> 3] & ~mask);
        }
      } else {
        std::memcpy(dst, src, size_t(cols) * size_t(bits / 8));
      }
    }
  }
  // Buffer, size and stride change only after the copy, which still reads the old FBits and
  // FStride.
  FBits.swap(data);
  FWidth = Width;
  FHeight = Height;
  FStride = stride;
}

uint8_t* TBitmap::GetScanLine(int Row) {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return FBits.data() + size_t(Row) * size_t(FStride);
}

const uint8_t* TBitmap::GetScanLine(int Row) const {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return FBits.data() + size_t(Row) * size_t(FStride);
}

TColor32 TBitmap::GetPixelColor32(int X, int Y) const {
  const uint8_t* row = FBits.data() + size_t(Y) * size_t(FStride);
  switch (FPixelFormat) {
    case pf24bit: {
      const uint8_t* p = row + size_t(X) * 3;
      return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    case pf8bit:
      return Color32(FPalette[row[X]]);
    case pf1bit:
      // Pixel X is bit 7 - (X & 7) of byte X / 8; pixel 9 is bit 6 of byte 1.
      return Color32(FPalette[(row[X >> 3] >> (7 - (X & 7))) & 1]);
  }
  return 0;
}

void TBitmap::SetPixelColor32(int X, int Y, TColor32 Color) {
  uint8_t* row = FBits.data() + size_t(Y) * size_t(FStride);
  switch (FPixelFormat) {
    case pf24bit: {
      uint8_t* p = row + size_t(X) * 3;
      p[0] = uint8_t(Color);
      p[1] = uint8_t(Color >> 8);
      p[2] = uint8_t(Color >> 16);
      return;
    }
    case pf8bit:
      row[X] = NearestIndex(Color);
      return;
    case pf1bit: {
      const uint8_t mask = uint8_t(0x80 >> (X & 7));
      // Any nonzero index sets the bit; only indices 0 and 1 exist in a 1-bit palette.
      row[X >> 3] = NearestIndex(Color) ? (row[X >> 3] | mask) : (row[X >> 3] & ~mask);
      return;
    }
  }
}

// Squared distance over the three colour bytes (alpha ignored). Because the comparison is strict,
// ties keep the lowest index.
uint8_t TBitmap::NearestIndex(TColor32 Color) const {
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < FPalette.size(); ++i) {
    const TColor32 p = Color32(FPalette[i]);
    int64_t d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int64_t diff = int64_t((p >> shift) & 0xFF) - int64_t((Color >> shift) & 0xFF);
      d += diff * diff;
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
    }
  }
  return uint8_t(best);
}
