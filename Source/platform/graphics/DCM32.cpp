/*
 * Holds the 32-bit bitmap: pixel storage, change notification, clipped drawing of rectangles,
 * lines and text, and copying to and from other bitmaps and canvases. Pixels live in FBits,
 * row-major with FWidth per row. Every clipped operation tests against FClipRect, which Resize
 * resets to the whole bitmap. Drawing operations that change pixels call Changed, which fires
 * OnChange at once or, between BeginUpdate and EndUpdate, once at the outermost EndUpdate. The
 * private canvas class routes TCanvas drawing to the same pixels and notifications.
 */
#include "DCM32.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>

#include "BitmapFileHeaders.h"
#include "DCM32_Resamplers.h"
#include "FontEngine.h"
#include "LargePages.h"
#include "LittleEndian.h"
#include "ReplacementFile.h"

namespace {

// Blocks of a huge page or more are aligned to huge pages and rounded up to whole ones, so that every page
// of the block can be a huge one.
size_t LargeBlockSize(size_t Bytes) {
  // Rounds up to whole huge pages. Example: kHugePageSize + 1 bytes become 2 * kHugePageSize.
  return (Bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

}  // namespace

namespace kestra::detail {

void* AllocatePixelBlock(size_t Bytes) {
  // Small blocks use plain operator new. FreePixelBlock must get the same Bytes so that it picks
  // the matching delete.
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
  // Ceiling as the negated floor of the negation, saturated to 64 bits. Example: 7 / 2 gives
  // -floor(-3.5) = 4.
  int128 q = -FloorDiv(-a, b);
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return int64_t(q);
}

}  // namespace

TColor32 BlendOver(TColor32 Color, TColor32 Dest, unsigned Cover) {
  // The coverage scales the source alpha; zero coverage leaves Dest, and full opacity replaces it.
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
    // Each channel is the alpha-weighted mean, rounded. Example: opaque source at coverage 128
    // over an opaque pixel gives sa = 128, ws = 32640 and wd = 32385. The result alpha is then
    // 255, and the channels are mixed about half and half.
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
  // The same size returns at once: the pixels are kept, nothing is cleared, and no change is
  // reported.
  if (Width == FWidth && Height == FHeight) return;
  const size_t count = size_t(Width) * size_t(Height);
  // The new vector keeps the current allocator, so the pixel store is kept. The swap frees the old
  // pixels when the local goes out of scope.
  decltype(FBits) bits(FBits.get_allocator());
  if (Clear) {
    bits.assign(count, 0);
  } else {
    bits.resize(count);
  }
  FBits.swap(bits);
  FWidth = Width;
  FHeight = Height;
  // A new size drops any narrower clip rectangle.
  FClipRect = TRect{0, 0, Width, Height};
  Changed();
}

void TVemBitmap32::SetPixelStore(std::shared_ptr<TPixelStore> Store) {
  if (Store == GetPixelStore()) return;
  // The pixels are copied into storage from the new store; the same store does nothing.
  decltype(FBits) bits{kestra::detail::PixelAllocator<TColor32>(std::move(Store))};
  if (!FBits.empty()) {
    bits.resize(FBits.size());
    std::copy(FBits.begin(), FBits.end(), bits.begin());
  }
  FBits.swap(bits);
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
  // Reads outside the bitmap give 0 and writes outside the clip rectangle are ignored; neither
  // function reports a change.
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  return FBits[size_t(Y) * size_t(FWidth) + size_t(X)];
}

void TVemBitmap32::SetPixelS(int X, int Y, TColor32 Value) {
  if (X < FClipRect.Left || Y < FClipRect.Top || X >= FClipRect.Right || Y >= FClipRect.Bottom) return;
  FBits[size_t(Y) * size_t(FWidth) + size_t(X)] = Value;
}

void TVemBitmap32::EndUpdate() {
  if (FUpdateCount <= 0) throw EInvalidOperation("Unpaired EndUpdate call");
  // Only the outermost EndUpdate fires OnChange, and only if Changed was called during the update.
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
  // Drawing is limited to the clip rectangle; nothing is reported when nothing is filled.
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
  // The clip rectangle lies inside the bitmap, so every pixel inside it can be indexed without
  // further checks.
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

  // L includes the end point; without it a zero-length line draws nothing.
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
  // q never goes below 0, so a clip lying wholly behind the start on the minor axis cannot be
  // reached.
  if (b < 0) return;  // q(i) >= 0
  if (n > 0 && d > 0) {
    // q(i) >= a  <=>  i >= ceil((2a - 1) n / (2d));  q(i) <= b  <=>  i <= ceil((2b + 1) n / (2d)) - 1.
    if (a > 0) first = std::max(first, CeilDiv((2 * int128(a) - 1) * n, 2 * int128(d)));
    // Example: n = 4, d = 1 gives q = 0, 0, 1, 1, 1. With a = 1 the first step is ceil(4 / 2) = 2,
    // and with b = 0 the last step is ceil(4 / 2) - 1 = 1.
    last = std::min(last, CeilDiv((2 * int128(b) + 1) * n, 2 * int128(d)) - 1);
  } else if (a > 0) {
    return;  // q(i) is always 0
  }
  if (last < first) return;

  // Walk from step `first` with the remainder form of q.
  int64_t q = 0, r = 0;
  // twoN stays nonzero for a single-point line, where q stays 0.
  const int64_t twoN = 2 * (n > 0 ? n : 1);
  if (n > 0) {
    // q(first) and its remainder; each step then adds 2d to the remainder and carries whole
    // multiples of 2n into q.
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
  // A negative AALevel selects one-bit glyphs; the other AALevel values all use grey coverage, and
  // RenderText always blends.
  DrawText(X, Y, Text, Encoding, AALevel < 0, Color, true);
}

void TVemBitmap32::DrawText(int X, int Y, std::string_view Text, TTextEncoding Encoding, bool Mono,
                            TColor32 Color, bool Blend) {
  using namespace kestra::detail;
  // Layout happens before the clip test, and Changed is called even if no glyph pixel was inside
  // the clip.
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
        // Without blending, any nonzero coverage writes Color at full strength.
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
  // At most 2^30 bytes of rows (CheckBitmapSize).
  const auto header = BitmapFileHeaders(FWidth, FHeight, 32, 0, 0);
  Stream.WriteBuffer(header.data(), int64_t(header.size()));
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
    // On big-endian hosts each pixel is written as little-endian bytes.
    for (int x = 0; x < FWidth; ++x) WriteLe32(row.data() + 4 * size_t(x), src[x]);
    Stream.WriteBuffer(row.data(), int64_t(row.size()));
  }
}

void TVemBitmap32::SaveToFile(const std::string& FileName) const {
  SaveReplacingFile(FileName, [&](TFileStream& File) { SaveToStream(File); });
}

// ---- Assignment ----

void TVemBitmap32::Assign(const TVemBitmap32& Source) {
  // Assigning a bitmap to itself does nothing; otherwise the update bracket folds the resize and
  // the copy into one OnChange.
  if (&Source == this) return;
  BeginUpdate();
  // SetSizeForOverwrite is used because every pixel is overwritten next. The resampler, stipple
  // and clip rectangle are not taken from Source; a resize resets the clip.
  SetSizeForOverwrite(Source.FWidth, Source.FHeight);
  std::copy(Source.FBits.begin(), Source.FBits.end(), FBits.begin());
  FFont.Assign(Source.FFont);
  FDrawMode = Source.FDrawMode;
  FMasterAlpha = Source.FMasterAlpha;
  Changed();
  EndUpdate();
}

void TVemBitmap32::Assign(const TBitmap& Source) {
  BeginUpdate();
  SetSizeForOverwrite(Source.GetWidth(), Source.GetHeight());
  for (int y = 0; y < FHeight; ++y) {
    TColor32* row = FBits.data() + size_t(y) * size_t(FWidth);
    for (int x = 0; x < FWidth; ++x) row[x] = Source.GetPixelColor32(x, y);
  }
  Changed();
  EndUpdate();
}

void TVemBitmap32::AssignTo(TBitmap& Dest) const {
  Dest.SetPixelFormat(pf24bit);
  Dest.SetSize(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y) {
    uint8_t* out = Dest.GetScanLine(y);
    const TColor32* row = FBits.data() + size_t(y) * size_t(FWidth);
    for (int x = 0; x < FWidth; ++x) {
      // TColor32 keeps blue in the low byte, so the 24-bit row gets blue, green, red; alpha is
      // dropped.
      out[3 * x] = uint8_t(row[x]);
      out[3 * x + 1] = uint8_t(row[x] >> 8);
      out[3 * x + 2] = uint8_t(row[x] >> 16);
    }
  }
}

// ---- Frames ----

void TVemBitmap32::FrameRectS(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  if (X2 <= X1 || Y2 <= Y1) return;
  // The four fills report one change together.
  BeginUpdate();
  FillRectS(X1, Y1, X2, Y1 + 1, Value);
  // These tests keep the sides from repeating rows or columns: height 2 gives top and bottom only,
  // and width 1 gives one side.
  if (Y2 - 1 > Y1) FillRectS(X1, Y2 - 1, X2, Y2, Value);
  if (Y2 - Y1 > 2) {
    FillRectS(X1, Y1 + 1, X1 + 1, Y2 - 1, Value);
    if (X2 - 1 > X1) FillRectS(X2 - 1, Y1 + 1, X2, Y2 - 1, Value);
  }
  EndUpdate();
}

void TVemBitmap32::FrameRectTS(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  if (X2 <= X1 || Y2 <= Y1) return;
  const int64_t l = X1, t = Y1, r = X2, b = Y2;
  // Clips and blends a box. The same edge tests as FrameRectS keep each pixel from being blended
  // twice.
  auto blendBox = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    x1 = std::max<int64_t>(x1, FClipRect.Left);
    y1 = std::max<int64_t>(y1, FClipRect.Top);
    x2 = std::min<int64_t>(x2, FClipRect.Right);
    y2 = std::min<int64_t>(y2, FClipRect.Bottom);
    for (int64_t y = y1; y < y2; ++y)
      for (int64_t x = x1; x < x2; ++x) {
        TColor32& px = FBits[size_t(y) * size_t(FWidth) + size_t(x)];
        px = BlendOver(Value, px);
      }
  };
  blendBox(l, t, r, t + 1);
  if (b - 1 > t) blendBox(l, b - 1, r, b);
  if (b - t > 2) {
    blendBox(l, t + 1, l + 1, b - 1);
    if (r - 1 > l) blendBox(r - 1, t + 1, r, b - 1);
  }
  Changed();
}

// ---- Float and stippled lines ----

void TVemBitmap32::SetStipple(const std::vector<TColor32>& Pattern) {
  FStipple = Pattern;
  // A new pattern starts at its first entry.
  FStippleCounter = 0;
}

TColor32 TVemBitmap32::GetStippleColor() {
  if (FStipple.empty()) return 0;
  const double n = double(FStipple.size());
  double c = std::fmod(FStippleCounter, n);
  // Negative counters wrap to the top of the range, and NaN restarts at 0.
  if (!(c >= 0)) c = c < 0 ? c + n : 0;  // negative or NaN
  if (c >= n) c = 0;
  const size_t i = size_t(c);
  const double f = c - double(i);
  // Interpolates each channel, alpha included, between entry i and the next, wrapping at the end.
  // Example: with two entries, counter 0.5 gives their mean.
  const TColor32 a = FStipple[i], b = FStipple[(i + 1) % FStipple.size()];
  TColor32 out = 0;
  for (int shift = 0; shift <= 24; shift += 8) {
    const double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
    out |= TColor32(std::nearbyint(ca + (cb - ca) * f)) << shift;
  }
  FStippleCounter = c + FStippleStep;
  // The counter stays in [0, n) between calls.
  if (FStippleCounter >= n) FStippleCounter = std::fmod(FStippleCounter, n);
  return out;
}

void TVemBitmap32::LineFS(double X1, double Y1, double X2, double Y2, TColor32 Value, bool L) {
  DrawLineF(X1, Y1, X2, Y2, Value, L, false);
}

void TVemBitmap32::LineFSP(double X1, double Y1, double X2, double Y2, bool L) {
  if (FStipple.empty()) return;
  DrawLineF(X1, Y1, X2, Y2, 0, L, true);
}

// Steps i = 0 .. n along the longer axis, n the rounded length along it; step i samples the exact point
// Start + i / n x (End - Start) and splits its colour between the two pixels across the shorter axis by
// the fraction of that position. Steps outside the clip rectangle on the longer axis are skipped in one go
// (a stipple counter still advances over them), so far end points cost nothing.
void TVemBitmap32::DrawLineF(double X1, double Y1, double X2, double Y2, TColor32 Value, bool L,
                             bool Stippled) {
  constexpr double kLimit = 1e9;
  // Coordinates of 1e9 or more, infinities and NaN draw nothing.
  if (!(std::fabs(X1) < kLimit && std::fabs(Y1) < kLimit && std::fabs(X2) < kLimit && std::fabs(Y2) < kLimit))
    return;  // NaN, infinity or beyond any bitmap
  const double dx = X2 - X1, dy = Y2 - Y1;
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  // The step count is the rounded length on the major axis, so each step moves about one pixel
  // along it.
  const int64_t n = int64_t(std::nearbyint(xMajor ? std::fabs(dx) : std::fabs(dy)));
  const int64_t last = L ? n : n - 1;
  if (last < 0) return;
  const double stepMaj = n > 0 ? (xMajor ? dx : dy) / double(n) : 0;
  const double stepMin = n > 0 ? (xMajor ? dy : dx) / double(n) : 0;
  const double maj0 = xMajor ? X1 : Y1, min0 = xMajor ? Y1 : X1;
  const int64_t majLo = xMajor ? FClipRect.Left : FClipRect.Top;
  const int64_t majHi = xMajor ? FClipRect.Right : FClipRect.Bottom;
  int64_t first = 0, stop = last;
  if (stepMaj != 0) {
    // Steps whose major position rounds into [majLo, majHi).
    double a = (double(majLo) - 0.5 - maj0) / stepMaj, b = (double(majHi) - 0.5 - maj0) / stepMaj;
    if (a > b) std::swap(a, b);
    // The range of steps is widened by one at each end; each pixel is then tested exactly below.
    first = std::max<int64_t>(0, int64_t(std::floor(a)) - 1);
    stop = std::min<int64_t>(last, int64_t(std::ceil(b)) + 1);
  }
  // Skipped steps still advance the stipple, so a clipped line keeps the pattern of the unclipped
  // one.
  if (Stippled && first > 0) FStippleCounter += FStippleStep * double(first);
  if (FClipRect.IsEmpty()) return;
  bool drawn = false;
  for (int64_t i = first; i <= stop; ++i) {
    const TColor32 color = Stippled ? GetStippleColor() : Value;
    const int64_t maj = int64_t(std::nearbyint(maj0 + stepMaj * double(i)));
    const double m = min0 + stepMin * double(i);
    const double base = std::floor(m);
    // The colour is split between the two pixels across the minor axis. Example: m = 3.25 gives
    // upper = 64, so pixel 3 gets coverage 191 and pixel 4 gets 64.
    const unsigned upper = unsigned(std::nearbyint((m - base) * 255.0));
    for (int k = 0; k < 2; ++k) {
      const unsigned cover = k == 0 ? 255 - upper : upper;
      if (cover == 0) continue;
      const int64_t mn = int64_t(base) + k;
      const int64_t x = xMajor ? maj : mn, y = xMajor ? mn : maj;
      if (x < FClipRect.Left || x >= FClipRect.Right || y < FClipRect.Top || y >= FClipRect.Bottom) continue;
      TColor32& px = FBits[size_t(y) * size_t(FWidth) + size_t(x)];
      px = BlendOver(color, px, cover);
      drawn = true;
    }
  }
  if (Stippled && stop < last) FStippleCounter += FStippleStep * double(last - stop);
  if (Stippled && !FStipple.empty()) FStippleCounter = std::fmod(FStippleCounter, double(FStipple.size()));
  if (drawn) Changed();
}

// ---- Drawing other bitmaps ----

namespace {

// Writes or blends Count source colours into Dest by the draw mode of the source.
void PutRow(TColor32* Dest, const TColor32* Src, size_t Count, TDrawMode Mode, uint8_t MasterAlpha) {
  if (Mode == dmOpaque) {
    // Opaque mode copies source alpha as well; other modes blend with MasterAlpha as the coverage.
    std::copy(Src, Src + Count, Dest);
    return;
  }
  for (size_t i = 0; i < Count; ++i) Dest[i] = BlendOver(Src[i], Dest[i], MasterAlpha);
}

}  // namespace

void TVemBitmap32::Draw(int DstX, int DstY, const TVemBitmap32& Src) {
  // The far corner is clamped to the int range so a huge source cannot overflow.
  Draw(TRect{DstX, DstY, int(std::clamp<int64_t>(int64_t(DstX) + Src.FWidth, INT32_MIN, INT32_MAX)),
             int(std::clamp<int64_t>(int64_t(DstY) + Src.FHeight, INT32_MIN, INT32_MAX))},
       Src.GetBoundsRect(), Src);
}

void TVemBitmap32::Draw(const TRect& DstRect, const TRect& SrcRect, const TVemBitmap32& Src) {
  // The source rectangle is cut to the source bitmap before any size is compared.
  const TRect sr = IntersectRect(SrcRect, Src.GetBoundsRect());
  if (sr.IsEmpty() || DstRect.IsEmpty() || FClipRect.IsEmpty()) return;
  if (&Src == this) {
    // Drawing a bitmap into itself reads the picture as it was before the call.
    TVemBitmap32 copy;
    copy.Assign(Src);
    DrawFrom(DstRect, sr, copy, Src.GetResampler());
    return;
  }
  DrawFrom(DstRect, sr, Src, Src.GetResampler());
}

void TVemBitmap32::DrawFrom(const TRect& DstRect, const TRect& SrcRect, const TVemBitmap32& Src,
                            const TCustomResampler& Resampler) {
  const int64_t dl = DstRect.Left, dt = DstRect.Top;
  const int64_t dw = int64_t(DstRect.Right) - dl, dh = int64_t(DstRect.Bottom) - dt;
  const int64_t sw = SrcRect.Width(), sh = SrcRect.Height();
  const int64_t x0 = std::max<int64_t>(dl, FClipRect.Left), x1 = std::min<int64_t>(dl + dw, FClipRect.Right);
  const int64_t y0 = std::max<int64_t>(dt, FClipRect.Top), y1 = std::min<int64_t>(dt + dh, FClipRect.Bottom);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t count = size_t(x1 - x0);
  // Equal sizes copy rows directly, with the source shifted by how far the clip cut into the
  // destination.
  if (dw == sw && dh == sh) {
    for (int64_t y = y0; y < y1; ++y) {
      const TColor32* src = Src.FBits.data() + size_t(SrcRect.Top + (y - dt)) * size_t(Src.FWidth) +
                            size_t(SrcRect.Left + (x0 - dl));
      PutRow(FBits.data() + size_t(y) * size_t(FWidth) + size_t(x0), src, count, Src.FDrawMode,
             Src.FMasterAlpha);
    }
    Changed();
    return;
  }
  const double scaleX = double(sw) / double(dw), scaleY = double(sh) / double(dh);
  std::vector<double> xs(count), ys(size_t(y1 - y0));
  // The centre of each destination pixel is mapped into the source. Example: 2 source columns over
  // 4 give positions 0.25, 0.75, 1.25 and 1.75.
  for (size_t k = 0; k < xs.size(); ++k) xs[k] = SrcRect.Left + (double(x0 - dl) + double(k) + 0.5) * scaleX;
  for (size_t k = 0; k < ys.size(); ++k) ys[k] = SrcRect.Top + (double(y0 - dt) + double(k) + 0.5) * scaleY;
  if (Src.FDrawMode == dmOpaque) {
    // Opaque samples replace the pixels: written in place, with no buffer between.
    Resampler.GetSampleGrid(Src, SrcRect, xs.data(), int(count), ys.data(), int(ys.size()),
                            std::max(1.0, scaleX), std::max(1.0, scaleY),
                            FBits.data() + size_t(y0) * size_t(FWidth) + size_t(x0), size_t(FWidth));
    Changed();
    return;
  }
  // A band of rows at a time keeps the buffer small for a large destination.
  constexpr size_t kBand = 64;
  // The buffer holds at most kBand rows, and each band is blended before the next is sampled.
  std::vector<TColor32> samples(count * std::min(kBand, ys.size()));
  for (size_t r = 0; r < ys.size(); r += kBand) {
    const size_t rows = std::min(kBand, ys.size() - r);
    Resampler.GetSampleGrid(Src, SrcRect, xs.data(), int(count), ys.data() + r, int(rows),
                            std::max(1.0, scaleX), std::max(1.0, scaleY), samples.data(), count);
    for (size_t k = 0; k < rows; ++k)
      PutRow(FBits.data() + size_t(y0 + int64_t(r + k)) * size_t(FWidth) + size_t(x0),
             samples.data() + k * count, count, Src.FDrawMode, Src.FMasterAlpha);
  }
  Changed();
}

void TVemBitmap32::DrawTo(TCanvas& Canvas, int X, int Y) const {
  Canvas.DrawPixels(X, Y, GetBits(), FWidth, FHeight, size_t(FWidth));
}

void TVemBitmap32::DrawTo(TCanvas& Canvas, int X, int Y, const TRect& SrcRect) const {
  const TRect r = IntersectRect(SrcRect, GetBoundsRect());
  if (r.IsEmpty()) return;
  // The destination shifts by how much of SrcRect lay outside the bitmap. Example: SrcRect.Left =
  // -5 draws the visible part at X + 5.
  Canvas.DrawPixels(X + (r.Left - SrcRect.Left), Y + (r.Top - SrcRect.Top),
                    FBits.data() + size_t(r.Top) * size_t(FWidth) + size_t(r.Left), r.Width(), r.Height(),
                    size_t(FWidth));
}

// ---- Canvas ----

namespace {

// TCanvas surface over the owner's pixels. These methods do not check bounds; the callers in
// Canvas pass only spans and rows inside the clip, which lies inside the surface.
class TVemBitmap32Canvas : public TCanvas {
 public:
  explicit TVemBitmap32Canvas(TVemBitmap32& Owner) : FOwner(Owner) {}
  int SurfaceWidth() const override { return FOwner.GetWidth(); }
  int SurfaceHeight() const override { return FOwner.GetHeight(); }
  void FillSpan(int X1, int X2, int Y, TColor32 Color) override {
    TColor32* row = FOwner.GetBits() + size_t(Y) * size_t(FOwner.GetWidth());
    std::fill(row + X1, row + X2, Color);
  }
  void WriteRow(int X, int Y, const TColor32* Colors, int Count) override {
    std::copy(Colors, Colors + Count, FOwner.GetBits() + size_t(Y) * size_t(FOwner.GetWidth()) + size_t(X));
  }
  void ReadRow(int X, int Y, TColor32* Colors, int Count) const override {
    const TColor32* row = FOwner.GetBits() + size_t(Y) * size_t(FOwner.GetWidth()) + size_t(X);
    std::copy(row, row + Count, Colors);
  }
  // Canvas drawing goes through Changed, so it also waits for the outermost EndUpdate.
  void SurfaceChanged() override { FOwner.Changed(); }

 private:
  TVemBitmap32& FOwner;
};

}  // namespace

TCanvas& TVemBitmap32::GetCanvas() {
  // The canvas is made on first use and kept for later calls.
  if (!FCanvas) FCanvas = std::make_unique<TVemBitmap32Canvas>(*this);
  return *FCanvas;
}
