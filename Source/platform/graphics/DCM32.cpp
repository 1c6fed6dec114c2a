#include "DCM32.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>

#include "DCM32_Resamplers.h"
#include "FontEngine.h"
#include "LargePages.h"

namespace {

// Blocks of a huge page or more are aligned to huge pages and rounded up to whole ones, so that every page
// of the block can be a huge one.
size_t LargeBlockSize(size_t Bytes) {
  return (Bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

}  // namespace

namespace kestra::detail {

void* AllocatePixelBlock(size_t Bytes) {
  if (Bytes < kHugePageSize) return ::operator new(Bytes);
  const size_t size = LargeBlockSize(Bytes);
  void* block = ::operator new (size, std::align_val_t{kHugePageSize});
  AdviseHugePages(block, size);
  return block;
}

void FreePixelBlock(void* Block, size_t Bytes) noexcept {
  if (Bytes < kHugePageSize) {
    ::operator delete(Block);
  } else {
    ::operator delete (Block, std::align_val_t{kHugePageSize});
  }
}

}  // namespace kestra::detail

namespace {

// Products of two coordinate differences exceed 64 bits.
using int128 = __int128;

int128 FloorDiv(int128 a, int128 b) {  // b > 0
  int128 q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}

int64_t CeilDiv(int128 a, int128 b) {  // b > 0; callers keep the result in range
  int128 q = -FloorDiv(-a, b);
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return int64_t(q);
}

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

TColor32 BlendOver(TColor32 Color, TColor32 Dest, unsigned Cover) {
  const uint32_t sa = ((Color >> 24) * std::min(Cover, 255u) + 127) / 255;
  if (sa == 0) return Dest;
  if (sa == 255) return Color;
  const uint32_t da = Dest >> 24;
  // Scaled by 255 * 255: source weight sa * 255, destination weight da * (255 - sa).
  const uint32_t ws = sa * 255;
  const uint32_t wd = da * (255 - sa);
  const uint32_t wa = ws + wd;  // result alpha * 255
  uint32_t out = ((wa + 127) / 255) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t s = (Color >> shift) & 0xFF;
    uint32_t d = (Dest >> shift) & 0xFF;
    uint32_t c = (s * ws + d * wd + wa / 2) / wa;
    out |= std::min(c, 255u) << shift;
  }
  return out;
}

TVemBitmap32::TVemBitmap32() : FResampler(std::make_unique<TNearestResampler>()) {}

TVemBitmap32::~TVemBitmap32() = default;

void TVemBitmap32::SetSize(int Width, int Height) {
  Resize(Width, Height, true);
}

void TVemBitmap32::SetSizeForOverwrite(int Width, int Height) {
  Resize(Width, Height, false);
}

void TVemBitmap32::Resize(int Width, int Height, bool Clear) {
  kestra::detail::CheckBitmapSize(Width, Height);
  if (Width == FWidth && Height == FHeight) return;
  const size_t count = size_t(Width) * size_t(Height);
  decltype(FBits) bits;
  if (Clear) {
    bits.assign(count, 0);
  } else {
    bits.resize(count);
  }
  FBits.swap(bits);
  FWidth = Width;
  FHeight = Height;
  FClipRect = TRect{0, 0, Width, Height};
  Changed();
}

TColor32* TVemBitmap32::GetScanLine(int Y) {
  if (Y < 0 || Y >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return FBits.data() + size_t(Y) * size_t(FWidth);
}

const TColor32* TVemBitmap32::GetScanLine(int Y) const {
  if (Y < 0 || Y >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return FBits.data() + size_t(Y) * size_t(FWidth);
}

TColor32 TVemBitmap32::GetPixelS(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  return FBits[size_t(Y) * size_t(FWidth) + size_t(X)];
}

void TVemBitmap32::SetPixelS(int X, int Y, TColor32 Value) {
  if (X < FClipRect.Left || Y < FClipRect.Top || X >= FClipRect.Right || Y >= FClipRect.Bottom) return;
  FBits[size_t(Y) * size_t(FWidth) + size_t(X)] = Value;
}

void TVemBitmap32::EndUpdate() {
  if (FUpdateCount <= 0) throw EInvalidOperation("Unpaired EndUpdate call");
  if (--FUpdateCount == 0 && FChangedInUpdate) {
    FChangedInUpdate = false;
    if (OnChange) OnChange(this);
  }
}

void TVemBitmap32::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (OnChange) OnChange(this);
}

void TVemBitmap32::FillRectS(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  if (X2 <= X1 || Y2 <= Y1) return;
  TRect r = IntersectRect(TRect{X1, Y1, X2, Y2}, FClipRect);
  if (r.IsEmpty()) return;
  for (int y = r.Top; y < r.Bottom; ++y) {
    TColor32* row = FBits.data() + size_t(y) * size_t(FWidth);
    std::fill(row + r.Left, row + r.Right, Value);
  }
  Changed();
}

void TVemBitmap32::LineS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  DrawLine(X1, Y1, X2, Y2, Value, L, false);
}

void TVemBitmap32::LineTS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  DrawLine(X1, Y1, X2, Y2, Value, L, true);
}

// Step i (0 <= i <= n, n the length along the major axis) is at major offset i and minor offset
// q(i) = floor((2 i d + n) / (2 n)), d the length along the minor axis: the exact position rounded with
// halves going on. Clipping computes the range of steps inside the clip rectangle in closed form, so the
// visible pixels are those of the unclipped line.
void TVemBitmap32::DrawLine(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L, bool Blend) {
  if (FClipRect.IsEmpty()) return;
  const int64_t dxs = int64_t(X2) - X1, dys = int64_t(Y2) - Y1;
  const int64_t adx = dxs < 0 ? -dxs : dxs, ady = dys < 0 ? -dys : dys;
  const bool xMajor = adx >= ady;
  const int64_t n = xMajor ? adx : ady;  // steps
  const int64_t d = xMajor ? ady : adx;
  const int64_t sMaj = (xMajor ? dxs : dys) < 0 ? -1 : 1;
  const int64_t sMin = (xMajor ? dys : dxs) < 0 ? -1 : 1;
  const int64_t maj0 = xMajor ? X1 : Y1, min0 = xMajor ? Y1 : X1;
  const int64_t majLo = xMajor ? FClipRect.Left : FClipRect.Top;
  const int64_t majHi = (xMajor ? FClipRect.Right : FClipRect.Bottom) - 1;
  const int64_t minLo = xMajor ? FClipRect.Top : FClipRect.Left;
  const int64_t minHi = (xMajor ? FClipRect.Bottom : FClipRect.Right) - 1;

  int64_t first = 0, last = L ? n : n - 1;
  if (last < first) return;
  // Major axis: maj0 + sMaj * i inside [majLo, majHi].
  if (sMaj > 0) {
    first = std::max(first, majLo - maj0);
    last = std::min(last, majHi - maj0);
  } else {
    first = std::max(first, maj0 - majHi);
    last = std::min(last, maj0 - majLo);
  }
  if (last < first) return;
  // Minor axis: q(i) is non-decreasing; need a <= q(i) <= b with a, b the allowed offsets.
  int64_t a, b;
  if (sMin > 0) {
    a = minLo - min0;
    b = minHi - min0;
  } else {
    a = min0 - minHi;
    b = min0 - minLo;
  }
  if (b < 0) return;  // q(i) >= 0
  if (n > 0 && d > 0) {
    // q(i) >= a  <=>  i >= ceil((2a - 1) n / (2d));  q(i) <= b  <=>  i <= ceil((2b + 1) n / (2d)) - 1.
    if (a > 0) first = std::max(first, CeilDiv((2 * int128(a) - 1) * n, 2 * int128(d)));
    last = std::min(last, CeilDiv((2 * int128(b) + 1) * n, 2 * int128(d)) - 1);
  } else if (a > 0) {
    return;  // q(i) is always 0
  }
  if (last < first) return;

  // Walk from step `first` with the remainder form of q.
  int64_t q = 0, r = 0;
  const int64_t twoN = 2 * (n > 0 ? n : 1);
  if (n > 0) {
    const int128 num = 2 * int128(first) * d + n;
    q = int64_t(num / twoN);
    r = int64_t(num % twoN);
  }
  for (int64_t i = first; i <= last; ++i) {
    const int64_t maj = maj0 + sMaj * i, mnr = min0 + sMin * q;
    const int x = int(xMajor ? maj : mnr), y = int(xMajor ? mnr : maj);
    TColor32& px = FBits[size_t(y) * size_t(FWidth) + size_t(x)];
    px = Blend ? BlendOver(Value, px) : Value;
    r += 2 * d;
    while (r >= twoN) {
      r -= twoN;
      ++q;
    }
  }
  Changed();
}

void TVemBitmap32::Textout(int X, int Y, std::string_view Text, TTextEncoding Encoding) {
  DrawText(X, Y, Text, Encoding, true, Color32(FFont.GetColor()), false);
}

void TVemBitmap32::RenderText(int X, int Y, std::string_view Text, int AALevel, TColor32 Color,
                              TTextEncoding Encoding) {
  DrawText(X, Y, Text, Encoding, AALevel < 0, Color, true);
}

void TVemBitmap32::DrawText(int X, int Y, std::string_view Text, TTextEncoding Encoding, bool Mono,
                            TColor32 Color, bool Blend) {
  using namespace kestra::detail;
  TTextLayout layout = LayoutText(FFont, Text, Encoding, Mono ? TGlyphMode::Mono : TGlyphMode::Gray);
  if (FClipRect.IsEmpty()) return;
  const int64_t baseline = int64_t(Y) + layout.Ascent;
  for (const TPlacedGlyph& g : layout.Glyphs) {
    const TGlyphImage& img = *g.Image;
    const int64_t left = int64_t(X) + g.PenX + img.Left;
    const int64_t top = baseline - img.Top;
    const int64_t c0 = std::max<int64_t>(0, FClipRect.Left - left);
    const int64_t c1 = std::min<int64_t>(img.Width, FClipRect.Right - left);
    const int64_t r0 = std::max<int64_t>(0, FClipRect.Top - top);
    const int64_t r1 = std::min<int64_t>(img.Rows, FClipRect.Bottom - top);
    for (int64_t r = r0; r < r1; ++r) {
      const uint8_t* cov = img.Coverage.data() + size_t(r) * size_t(img.Width);
      TColor32* row = FBits.data() + size_t(top + r) * size_t(FWidth);
      for (int64_t c = c0; c < c1; ++c) {
        const unsigned k = cov[c];
        if (k == 0) continue;
        TColor32& px = row[left + c];
        px = Blend ? BlendOver(Color, px, k) : Color;
      }
    }
  }
  Changed();
}

TSize TVemBitmap32::TextExtent(std::string_view Text, TTextEncoding Encoding) const {
  using namespace kestra::detail;
  TTextLayout layout = LayoutText(FFont, Text, Encoding, TGlyphMode::MetricsOnly);
  return TSize{layout.Width, layout.Ascent + layout.Descent};
}

int TVemBitmap32::TextWidth(std::string_view Text, TTextEncoding Encoding) const {
  return TextExtent(Text, Encoding).cx;
}

int TVemBitmap32::TextHeight(std::string_view Text, TTextEncoding Encoding) const {
  return TextExtent(Text, Encoding).cy;
}

void TVemBitmap32::InstallResampler(std::unique_ptr<TCustomResampler> Resampler) {
  FResampler = std::move(Resampler);
}

void TVemBitmap32::ResetResampler() {
  FResampler = std::make_unique<TNearestResampler>();
}

void TVemBitmap32::SaveToStream(TStream& Stream) const {
  const uint32_t imageSize = uint32_t(FWidth) * uint32_t(FHeight) * 4;  // at most 2^30 (CheckBitmapSize)
  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutLE32(header + 2, 54 + imageSize);
  PutLE32(header + 10, 54);
  PutLE32(header + 14, 40);
  PutLE32(header + 18, uint32_t(FWidth));
  PutLE32(header + 22, uint32_t(FHeight));
  PutLE16(header + 26, 1);
  PutLE16(header + 28, 32);
  PutLE32(header + 30, 0);  // BI_RGB
  PutLE32(header + 34, imageSize);
  Stream.WriteBuffer(header, sizeof header);
  const size_t rowBytes = size_t(FWidth) * 4;
  if constexpr (std::endian::native == std::endian::little) {
    // A pixel in memory already is the bytes B, G, R, A.
    for (int y = FHeight - 1; y >= 0; --y)
      Stream.WriteBuffer(FBits.data() + size_t(y) * size_t(FWidth), int64_t(rowBytes));
    return;
  }
  std::vector<uint8_t> row(rowBytes);
  for (int y = FHeight - 1; y >= 0; --y) {
    const TColor32* src = FBits.data() + size_t(y) * size_t(FWidth);
    for (int x = 0; x < FWidth; ++x) PutLE32(row.data() + 4 * size_t(x), src[x]);
    Stream.WriteBuffer(row.data(), int64_t(row.size()));
  }
}

void TVemBitmap32::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}
