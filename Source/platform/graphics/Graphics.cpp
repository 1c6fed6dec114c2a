#include "Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "StretchBlit.h"

namespace {

using int128 = __int128;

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

// Horizontal extent of the ellipse of a W x H box (left edge X1, top edge Y1) in row y: the columns whose
// centres lie inside or on it. The test for column x is u^2 H^2 + v^2 W^2 <= W^2 H^2 with
// u = 2x + 1 - (2 X1 + W) and v = 2y + 1 - (2 Y1 + H) (twice the offsets from the centre).
struct TEllipse {
  int64_t X1, Y1, W, H;

  bool RowSpan(int64_t y, int64_t& left, int64_t& right) const {
    if (y < Y1 || y >= Y1 + H) return false;
    const int64_t v = 2 * y + 1 - (2 * Y1 + H);
    int64_t umax;
    if (W <= (int64_t(1) << 30) && H <= (int64_t(1) << 30)) {
      const int128 rhs = int128(W) * W * H * H - int128(v) * v * W * W;
      if (rhs < 0) return false;
      const int128 h2 = int128(H) * H;
      umax = int64_t(std::sqrt(double(rhs) / double(h2)));
      while (umax > 0 && int128(umax) * umax * h2 > rhs) --umax;
      while (int128(umax + 1) * (umax + 1) * h2 <= rhs) ++umax;
    } else {
      const long double t = 1.0L - (long double)v * v / ((long double)H * H);
      if (t < 0) return false;
      umax = int64_t(std::floor((long double)W * std::sqrt(t)));
    }
    // 2x + 1 - S in [-umax, umax], S = 2 X1 + W.
    const int64_t s = 2 * X1 + W;
    const int64_t lo = s - umax - 1, hi = s + umax - 1;  // 2x in [lo, hi]
    left = lo >= 0 ? (lo + 1) / 2 : -((-lo) / 2);        // ceil(lo / 2)
    right = hi >= 0 ? hi / 2 : -((-hi + 1) / 2);         // floor(hi / 2)
    return left <= right;
  }
};

}  // namespace

// ---- Canvas ----

TStretchBltMode TCanvas::SetStretchBltMode(TStretchBltMode Mode) {
  TStretchBltMode old = FStretchBltMode;
  FStretchBltMode = Mode;
  return old;
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  const bool fill = FBrush.GetStyle() != bsClear;
  const bool outline = FPen.GetStyle() != psClear;
  if (X2 == X1 || Y2 == Y1 || (!fill && !outline)) return;
  const int width = SurfaceWidth(), height = SurfaceHeight();
  const TEllipse e{X1, Y1, int64_t(X2) - X1, int64_t(Y2) - Y1};
  const TColor32 brush = Color32(FBrush.GetColor());
  const TColor32 pen = outline ? Color32(FPen.GetColor()) : brush;

  const int64_t yFirst = std::max<int64_t>(Y1, 0), yLast = std::min<int64_t>(int64_t(Y2) - 1, height - 1);
  for (int64_t y = yFirst; y <= yLast; ++y) {
    int64_t l, r;
    if (!e.RowSpan(y, l, r)) continue;
    // Paints columns from .. to (inclusive) of row y, clipped.
    auto paint = [&](int64_t from, int64_t to, TColor32 color) {
      from = std::max<int64_t>(from, 0);
      to = std::min<int64_t>(to, int64_t(width) - 1);
      if (from <= to) FillSpan(int(from), int(to) + 1, int(y), color);
    };
    if (fill) paint(l, r, brush);
    if (fill && !outline) continue;
    // Outline: both ends, and what the rows above and below do not cover.
    paint(l, l, pen);
    paint(r, r, pen);
    for (int64_t ny : {y - 1, y + 1}) {
      int64_t nl, nr;
      if (!e.RowSpan(ny, nl, nr)) {
        paint(l, r, pen);
        continue;
      }
      if (nl > l) paint(l, std::min(nl - 1, r), pen);
      if (nr < r) paint(std::max(nr + 1, l), r, pen);
    }
  }
}

void TCanvas::StretchDraw(const TRect& Rect, const TBitmap& Bitmap) {
  if (Bitmap.Empty()) return;
  const int64_t dw = int64_t(Rect.Right) - Rect.Left, dh = int64_t(Rect.Bottom) - Rect.Top;
  if (dw == 0 || dh == 0 || dw < INT32_MIN || dw > INT32_MAX || dh < INT32_MIN || dh > INT32_MAX) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  std::vector<TColor32> src(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[size_t(y) * size_t(w) + size_t(x)] = Bitmap.GetPixelColor32(x, y);
  kestra::detail::StretchBlit(*this, Rect.Left, Rect.Top, int(dw), int(dh), src, w, h, FStretchBltMode);
}

namespace kestra::detail {

void StretchBlit(TCanvas& Canvas, int DestX, int DestY, int DestWidth, int DestHeight,
                 const std::vector<TColor32>& Src, int SrcWidth, int SrcHeight, TStretchBltMode Mode) {
  if (DestWidth == 0 || DestHeight == 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  int64_t left = DestX, top = DestY, dw = DestWidth, dh = DestHeight;
  const bool mirrorX = dw < 0, mirrorY = dh < 0;
  if (mirrorX) left += dw, dw = -dw;
  if (mirrorY) top += dh, dh = -dh;
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + dw, Canvas.SurfaceWidth());
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + dh, Canvas.SurfaceHeight());
  if (x0 >= x1 || y0 >= y1) return;
  const bool andScans = Mode == BLACKONWHITE;

  // Source range [first, last) of destination pixel j along an axis of D destination and S source pixels.
  auto range = [andScans](int64_t j, int64_t D, int64_t S, int64_t& first, int64_t& last) {
    if (andScans) {
      first = j * S / D;
      last = (j + 1) * S / D;
      if (last > first) return;
    }
    first = (2 * j + 1) * S / (2 * D);
    last = first + 1;
  };
  const size_t visible = size_t(x1 - x0);
  std::vector<int> colFirst(visible), colLast(visible);
  for (size_t k = 0; k < visible; ++k) {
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
      TColor32 c = 0xFFFFFFFF;
      for (int64_t sy = rf; sy < rl; ++sy) {
        const TColor32* srow = Src.data() + size_t(sy) * size_t(SrcWidth);
        for (int sx = colFirst[k]; sx < colLast[k]; ++sx) c &= srow[sx];
      }
      row[k] = c | 0xFF000000u;
    }
    Canvas.WriteRow(int(x0), int(y), row.data(), int(visible));
  }
}

}  // namespace kestra::detail

// ---- Bitmap ----

namespace kestra::detail {

void CheckBitmapSize(int Width, int Height) {
  constexpr int64_t kMaxPixels = int64_t(1) << 28;
  if (Width < 0 || Height < 0)
    throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(Width) + " x " +
                                   std::to_string(Height));
  if (int64_t(Width) * int64_t(Height) > kMaxPixels)
    throw EOutOfMemory("Bitmap size " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " is too large");
}

}  // namespace kestra::detail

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
  if (Width == FWidth && Height == FHeight) return;
  Allocate(Width, Height, true);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  FPalette = DefaultPalette(Value);
  Allocate(FWidth, FHeight, false);
}

void TBitmap::Allocate(int Width, int Height, bool Keep) {
  const int bits = BitsPerPixel(FPixelFormat);
  const int stride = StrideOf(Width, bits);
  std::vector<uint8_t> data(size_t(stride) * size_t(Height), 0xFF);  // white in every default palette
  if (Keep) {
    const int rows = std::min(Height, FHeight), cols = std::min(Width, FWidth);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* src = FBits.data() + size_t(y) * size_t(FStride);
      uint8_t* dst = data.data() + size_t(y) * size_t(stride);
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
      row[X >> 3] = NearestIndex(Color) ? (row[X >> 3] | mask) : (row[X >> 3] & ~mask);
      return;
    }
  }
}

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
