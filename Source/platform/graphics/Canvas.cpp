// TCanvas: pens, brushes, figures and text over the surface interface of its owner.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FontEngine.h"
#include "Graphics.h"
#include "StretchBlit.h"

namespace {

using int128 = __int128;

// Horizontal extent of the ellipse of a W x H box (left edge X1, top edge Y1) in row y: the columns whose
// centres lie inside or on it. The test for column x is u^2 H^2 + v^2 W^2 <= W^2 H^2 with
// u = 2x + 1 - (2 X1 + W) and v = 2y + 1 - (2 Y1 + H) (twice the offsets from the centre).
struct TEllipse {
  // Box edges and size in surface coordinates; W and H are positive when used by Ellipse.
  int64_t X1, Y1, W, H;

  // Finds the largest umax with umax^2 H^2 <= W^2 H^2 - v^2 W^2 and turns it into columns.
  // Example: a 4 x 4 box at (0, 0) and row 0 give v = -3 and rhs = 112. Then umax = 2, since 64 <=
  // 112 < 144, and the result is columns 1 to 2.
  bool RowSpan(int64_t y, int64_t& left, int64_t& right) const {
    if (y < Y1 || y >= Y1 + H) return false;
    const int64_t v = 2 * y + 1 - (2 * Y1 + H);
    int64_t umax;
    // Up to 2^30 per side, W^2 H^2 stays below 2^120 and fits in 128 bits, so the result is exact;
    // larger boxes use a long-double approximation.
    if (W <= (int64_t(1) << 30) && H <= (int64_t(1) << 30)) {
      const int128 rhs = int128(W) * W * H * H - int128(v) * v * W * W;
      if (rhs < 0) return false;
      const int128 h2 = int128(H) * H;
      // The double square root may be off by one after rounding; the two loops below correct it to
      // the exact floor.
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
    // Integer ceil and floor that stay right for negative values: lo = -3 gives -1, and hi = -3
    // gives -2.
    left = lo >= 0 ? (lo + 1) / 2 : -((-lo) / 2);        // ceil(lo / 2)
    right = hi >= 0 ? hi / 2 : -((-hi + 1) / 2);         // floor(hi / 2)
    return left <= right;
  }
};

// Floor division: a = -7, b = 2 truncates to -3 and is corrected to -4.
int64_t FloorDiv(int128 a, int128 b) {  // b > 0, result in range
  int128 q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return int64_t(q);
}

// Flips the colour channels and keeps the alpha byte.
TColor32 Invert(TColor32 C) {
  return C ^ 0x00FFFFFFu;
}

// Opaque result of Color over an opaque pixel with coverage Cover (0..255).
TColor32 Mix(TColor32 Color, TColor32 Dest, unsigned Cover) {
  // The result is always opaque. Example: a channel of 255 over 0 with Cover 128 gives (32640 +
  // 127) / 255 = 128.
  TColor32 out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned s = (Color >> shift) & 0xFF, d = (Dest >> shift) & 0xFF;
    out |= ((s * Cover + d * (255 - Cover) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

// The pixels of one drawing operation, in surface coordinates and already clipped. In pmCopy every span is
// written at once; in pmNot the spans are collected and each covered pixel is inverted once by Finish.
class TCanvas::TFigure {
 public:
  // Spans are kept per clip row only when inverting; in copy mode they go straight to the surface.
  TFigure(TCanvas& Canvas, bool Invert) : FCanvas(Canvas), FClip(Canvas.GetClipRect()), FInvert(Invert) {
    if (FInvert && !FClip.IsEmpty()) FRows.resize(size_t(FClip.Height()));
  }

  const TRect& Clip() const { return FClip; }

  // Columns X1 .. X2 - 1 of row Y (surface coordinates, any range).
  void Span(int64_t X1, int64_t X2, int64_t Y, TColor32 Color) {
    // Coordinates are 64-bit so that pen offsets and far end points are clamped without overflow
    // before they are narrowed to int.
    if (Y < FClip.Top || Y >= FClip.Bottom) return;
    X1 = std::max<int64_t>(X1, FClip.Left);
    X2 = std::min<int64_t>(X2, FClip.Right);
    if (X1 >= X2) return;
    FTouched = true;
    if (FInvert) {
      // In invert mode the colour is ignored; only the columns are recorded.
      FRows[size_t(Y - FClip.Top)].emplace_back(int(X1), int(X2));
    } else {
      FCanvas.FillSpan(int(X1), int(X2), int(Y), Color);
    }
  }

  void Box(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, TColor32 Color) {
    // Only the rows inside the clip are walked, so a huge box costs its visible rows only.
    Y1 = std::max<int64_t>(Y1, FClip.Top);
    Y2 = std::min<int64_t>(Y2, FClip.Bottom);
    for (int64_t y = Y1; y < Y2; ++y) Span(X1, X2, y, Color);
  }

  void Finish() {
    // SurfaceChanged is reported only when some span was inside the clip.
    if (!FTouched) return;
    if (FInvert) {
      std::vector<TColor32> row;
      for (size_t i = 0; i < FRows.size(); ++i) {
        auto& spans = FRows[i];
        if (spans.empty()) continue;
        // After sorting, overlapping or touching spans are merged. Example: [0, 3) and [3, 5)
        // become [0, 5). The merge matters because inverting a pixel twice would restore it.
        std::sort(spans.begin(), spans.end());
        const int y = FClip.Top + int(i);
        size_t k = 0;
        while (k < spans.size()) {
          int a = spans[k].first, b = spans[k].second;
          while (++k < spans.size() && spans[k].first <= b) b = std::max(b, spans[k].second);
          row.resize(size_t(b - a));
          FCanvas.ReadRow(a, y, row.data(), b - a);
          for (TColor32& c : row) c = Invert(c);
          FCanvas.WriteRow(a, y, row.data(), b - a);
        }
      }
    }
    FCanvas.SurfaceChanged();
  }

 private:
  TCanvas& FCanvas;
  TRect FClip;
  bool FInvert;
  bool FTouched = false;
  std::vector<std::vector<std::pair<int, int>>> FRows;
};

void TCanvas::SetClipRect(const TRect& SurfaceRect) {
  FClip = SurfaceRect;
  FHasClip = true;
}

TRect TCanvas::GetClipRect() const {
  const TRect surface{0, 0, SurfaceWidth(), SurfaceHeight()};
  // Without a clip rectangle the whole surface is the clip.
  return FHasClip ? IntersectRect(FClip, surface) : IntersectRect(surface, surface);
}

TStretchBltMode TCanvas::SetStretchBltMode(TStretchBltMode Mode) {
  TStretchBltMode old = FStretchBltMode;
  FStretchBltMode = Mode;
  return old;
}

// One-pixel segments between consecutive points (surface coordinates), each without its end pixel, widened
// to the pen's square. The walk along the longer axis is limited to the clip rectangle, so far-away end
// points cost nothing.
void TCanvas::Stroke(TFigure& Figure, const TPoint* Points, int Count) {
  const TRect clip = Figure.Clip();
  if (clip.IsEmpty() || Count < 2) return;
  const int64_t w = FPen.GetWidth();
  // Pen square around each point: width 1 gives [p, p], width 2 gives [p, p + 1], width 3 gives [p
  // - 1, p + 1].
  const int64_t before = (w - 1) / 2, after = w / 2;  // square [p - before, p + after]
  const TColor32 color = Color32(FPen.GetColor());
  for (int s = 0; s + 1 < Count; ++s) {
    const int64_t x1 = int64_t(Points[s].X) + FOrigin.X, y1 = int64_t(Points[s].Y) + FOrigin.Y;
    const int64_t x2 = int64_t(Points[s + 1].X) + FOrigin.X, y2 = int64_t(Points[s + 1].Y) + FOrigin.Y;
    const int64_t dx = x2 - x1, dy = y2 - y1;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
    // Repeated points draw nothing.
    if (n == 0) continue;
    const int64_t sMaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t dMin = xMajor ? dy : dx;
    const int64_t maj0 = xMajor ? x1 : y1, min0 = xMajor ? y1 : x1;
    // The visible range along the major axis is widened by the pen's extent, so a square whose
    // centre is just outside the clip still paints its visible part.
    const int64_t lo = (xMajor ? clip.Left : clip.Top) - after,
                  hi = (xMajor ? clip.Right : clip.Bottom) + before;
    // Steps i in [0, n) with maj0 + sMaj * i inside [lo, hi).
    int64_t first = 0, last = n - 1;
    // Which bound comes from which clip edge depends on the walking direction.
    if (sMaj > 0) {
      first = std::max(first, lo - maj0);
      last = std::min(last, hi - 1 - maj0);
    } else {
      first = std::max(first, maj0 - (hi - 1));
      last = std::min(last, maj0 - lo);
    }
    for (int64_t i = first; i <= last; ++i) {
      const int64_t maj = maj0 + sMaj * i;
      // The exact minor position rounded, halves towards the end point.
      const int64_t mnr = min0 + (dMin >= 0 ? FloorDiv(2 * int128(i) * dMin + n, 2 * int128(n))
                                            : -FloorDiv(2 * int128(i) * -dMin + n, 2 * int128(n)));
      const int64_t x = xMajor ? maj : mnr, y = xMajor ? mnr : maj;
      Figure.Box(x - before, y - before, x + after + 1, y + after + 1, color);
    }
  }
}

void TCanvas::LineTo(int X, int Y) {
  const TPoint points[2] = {FPenPos, TPoint{X, Y}};
  // The pen position moves even when the pen is clear and nothing is drawn.
  FPenPos = TPoint{X, Y};
  if (FPen.GetStyle() == psClear) return;
  TFigure figure(*this, FPen.GetMode() == pmNot);
  Stroke(figure, points, 2);
  figure.Finish();
}

void TCanvas::Polyline(const TPoint* Points, int Count) {
  if (FPen.GetStyle() == psClear || Points == nullptr || Count < 2) return;
  TFigure figure(*this, FPen.GetMode() == pmNot);
  Stroke(figure, Points, Count);
  figure.Finish();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  // Sorted corners in 64 bits, so adding the origin cannot overflow.
  int64_t l = std::min(X1, X2), r = std::max(X1, X2), t = std::min(Y1, Y2), b = std::max(Y1, Y2);
  if (l == r || t == b) return;
  l += FOrigin.X, r += FOrigin.X, t += FOrigin.Y, b += FOrigin.Y;
  const bool outline = FPen.GetStyle() != psClear, fill = FBrush.GetStyle() != bsClear;
  if (!outline && !fill) return;
  TFigure figure(*this, FPen.GetMode() == pmNot);
  // The outline width is capped by the rectangle's smaller side. Example: width 3 on a 10 x 4
  // rectangle stays 3, so the fill inset is empty.
  const int64_t w = outline ? std::min<int64_t>(FPen.GetWidth(), std::min(r - l, b - t)) : 0;
  // In pmNot the figure inverts and ignores colours, so the fill area is inverted as well.
  if (fill) figure.Box(l + w, t + w, r - w, b - w, Color32(FBrush.GetColor()));
  if (outline) {
    const TColor32 pen = Color32(FPen.GetColor());
    // The top and bottom bands span the full width and the side bands lie between them;
    // overlapping bands merge in pmNot.
    figure.Box(l, t, r, t + w, pen);
    figure.Box(l, b - w, r, b, pen);
    figure.Box(l, t + w, l + w, b - w, pen);
    figure.Box(r - w, t + w, r, b - w, pen);
  }
  figure.Finish();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  const bool fill = FBrush.GetStyle() != bsClear;
  const bool outline = FPen.GetStyle() != psClear;
  if (X2 == X1 || Y2 == Y1 || (!fill && !outline)) return;
  TFigure figure(*this, FPen.GetMode() == pmNot);
  const TRect clip = figure.Clip();
  const TEllipse e{int64_t(X1) + FOrigin.X, int64_t(Y1) + FOrigin.Y, int64_t(X2) - X1, int64_t(Y2) - Y1};
  const TColor32 brush = Color32(FBrush.GetColor());
  // When the pen is clear the rows continue after the fill below, so this colour is never drawn.
  const TColor32 pen = outline ? Color32(FPen.GetColor()) : brush;

  const int64_t yFirst = std::max<int64_t>(e.Y1, clip.Top);
  // Only rows inside both the box and the clip are computed.
  const int64_t yLast = std::min<int64_t>(e.Y1 + e.H - 1, int64_t(clip.Bottom) - 1);
  for (int64_t y = yFirst; y <= yLast; ++y) {
    int64_t l, r;
    if (!e.RowSpan(y, l, r)) continue;
    if (fill) figure.Span(l, r + 1, y, brush);
    if (fill && !outline) continue;
    // Outline: both ends, and what the rows above and below do not cover. In pmNot the spans of the fill
    // and of the outline overlap and are merged, so each pixel is inverted once.
    figure.Span(l, l + 1, y, pen);
    figure.Span(r, r + 1, y, pen);
    // A row's outline is its pixels that the rows above and below do not cover. Example: span [2,
    // 8] under a neighbour span [3, 7] adds columns 2 and 8. A missing neighbour (the top or
    // bottom row) makes the whole row outline.
    for (int64_t ny : {y - 1, y + 1}) {
      int64_t nl, nr;
      if (!e.RowSpan(ny, nl, nr)) {
        figure.Span(l, r + 1, y, pen);
        continue;
      }
      if (nl > l) figure.Span(l, std::min(nl - 1, r) + 1, y, pen);
      if (nr < r) figure.Span(std::max(nr + 1, l), r + 1, y, pen);
    }
  }
  figure.Finish();
}

void TCanvas::FillRect(const TRect& R) {
  if (FBrush.GetStyle() == bsClear || R.IsEmpty()) return;
  TFigure figure(*this, false);
  figure.Box(int64_t(R.Left) + FOrigin.X, int64_t(R.Top) + FOrigin.Y, int64_t(R.Right) + FOrigin.X,
             int64_t(R.Bottom) + FOrigin.Y, Color32(FBrush.GetColor()));
  figure.Finish();
}

void TCanvas::FrameRect(const TRect& R) {
  if (FBrush.GetStyle() == bsClear || R.IsEmpty()) return;
  TFigure figure(*this, false);
  const int64_t l = int64_t(R.Left) + FOrigin.X, t = int64_t(R.Top) + FOrigin.Y;
  const int64_t r = int64_t(R.Right) + FOrigin.X, b = int64_t(R.Bottom) + FOrigin.Y;
  const TColor32 c = Color32(FBrush.GetColor());
  figure.Box(l, t, r, t + 1, c);
  figure.Box(l, b - 1, r, b, c);
  figure.Box(l, t + 1, l + 1, b - 1, c);
  figure.Box(r - 1, t + 1, r, b - 1, c);
  figure.Finish();
}

void TCanvas::DrawFocusRect(const TRect& R) {
  if (R.IsEmpty()) return;
  TFigure figure(*this, true);
  const int64_t l = int64_t(R.Left) + FOrigin.X, t = int64_t(R.Top) + FOrigin.Y;
  const int64_t r = int64_t(R.Right) + FOrigin.X, b = int64_t(R.Bottom) + FOrigin.Y;
  const TRect clip = figure.Clip();
  // Pixel (x, y) of the border is drawn when x + y has the parity of the top-left corner; walking only the
  // visible part keeps a huge rectangle cheap.
  const auto dot = [&](int64_t x, int64_t y) {
    // The colour 0 is ignored because this figure inverts.
    if (((x + y - l - t) & 1) == 0) figure.Span(x, x + 1, y, 0);
  };
  for (int64_t y : {t, b - 1}) {
    if (y < clip.Top || y >= clip.Bottom) continue;
    for (int64_t x = std::max<int64_t>(l, clip.Left); x < std::min<int64_t>(r, clip.Right); ++x) dot(x, y);
    // A one-row rectangle has the same top and bottom row, so it is walked once.
    if (b - 1 == t) break;
  }
  for (int64_t x : {l, r - 1}) {
    if (x < clip.Left || x >= clip.Right) continue;
    for (int64_t y = std::max<int64_t>(t + 1, clip.Top); y < std::min<int64_t>(b - 1, clip.Bottom); ++y)
      dot(x, y);
    if (r - 1 == l) break;
  }
  figure.Finish();
}

TColor TCanvas::GetPixel(int X, int Y) const {
  const int64_t x = int64_t(X) + FOrigin.X, y = int64_t(Y) + FOrigin.Y;
  const TRect clip = GetClipRect();
  // Pixels outside the clip rectangle read as black.
  if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom) return clBlack;
  TColor32 c;
  ReadRow(int(x), int(y), &c, 1);
  return WinColor(c);
}

void TCanvas::SetPixel(int X, int Y, TColor Value) {
  TFigure figure(*this, false);
  const int64_t x = int64_t(X) + FOrigin.X;
  // The figure clips the single pixel and reports the change.
  figure.Span(x, x + 1, int64_t(Y) + FOrigin.Y, Color32(Value));
  figure.Finish();
}

void TCanvas::DrawText(const TRect* Clip, int X, int Y, const std::string& Text) {
  using namespace kestra::detail;
  const TTextLayout layout = LayoutText(FFont, Text, TTextEncoding::Utf8, TGlyphMode::Gray);
  const int64_t x0 = int64_t(X) + FOrigin.X, y0 = int64_t(Y) + FOrigin.Y;
  TRect clip = GetClipRect();
  if (Clip != nullptr) {
    const int64_t l = int64_t(Clip->Left) + FOrigin.X, t = int64_t(Clip->Top) + FOrigin.Y;
    const int64_t r = int64_t(Clip->Right) + FOrigin.X, b = int64_t(Clip->Bottom) + FOrigin.Y;
    clip = TRect{int(std::max<int64_t>(l, clip.Left)), int(std::max<int64_t>(t, clip.Top)),
                 int(std::min<int64_t>(r, clip.Right)), int(std::min<int64_t>(b, clip.Bottom))};
  }
  // The pen advances by the text width in canvas coordinates, clamped to the int range, even when
  // nothing is visible.
  FPenPos = TPoint{int(std::clamp<int64_t>(int64_t(X) + layout.Width, INT32_MIN, INT32_MAX)), Y};
  if (clip.IsEmpty()) return;
  const TRect saved = FClip;
  const bool hadClip = FHasClip;
  // The clip rectangle is swapped for the text's own clip, so both the background figure and the
  // glyph loop use it; it is restored at the end.
  FClip = clip;
  FHasClip = true;
  if (FBrush.GetStyle() != bsClear) {
    TFigure background(*this, false);
    if (Clip != nullptr) {
      // With a clip rectangle the brush fills all of it; without one it fills only the text's box.
      background.Box(clip.Left, clip.Top, clip.Right, clip.Bottom, Color32(FBrush.GetColor()));
    } else {
      background.Box(x0, y0, x0 + layout.Width, y0 + layout.Ascent + layout.Descent,
                     Color32(FBrush.GetColor()));
    }
    background.Finish();
  }
  const TColor32 color = Color32(FFont.GetColor());
  const int64_t baseline = y0 + layout.Ascent;
  std::vector<TColor32> row;
  bool touched = false;
  for (const TPlacedGlyph& g : layout.Glyphs) {
    const TGlyphImage& img = *g.Image;
    const int64_t left = x0 + g.PenX + img.Left;
    const int64_t top = baseline - img.Top;
    const int64_t c0 = std::max<int64_t>(0, clip.Left - left);
    const int64_t c1 = std::min<int64_t>(img.Width, clip.Right - left);
    const int64_t r0 = std::max<int64_t>(0, clip.Top - top);
    const int64_t r1 = std::min<int64_t>(img.Rows, clip.Bottom - top);
    if (c0 >= c1) continue;
    row.resize(size_t(c1 - c0));
    for (int64_t r = r0; r < r1; ++r) {
      const uint8_t* cov = img.Coverage.data() + size_t(r) * size_t(img.Width);
      // Each visible glyph row is read from the surface, mixed by coverage and written back; zero
      // coverage leaves a pixel as it was.
      ReadRow(int(left + c0), int(top + r), row.data(), int(c1 - c0));
      for (int64_t c = c0; c < c1; ++c) {
        if (cov[c] != 0) row[size_t(c - c0)] = Mix(color, row[size_t(c - c0)], cov[c]);
      }
      WriteRow(int(left + c0), int(top + r), row.data(), int(c1 - c0));
      touched = true;
    }
  }
  FClip = saved;
  FHasClip = hadClip;
  if (touched) SurfaceChanged();
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  DrawText(nullptr, X, Y, Text);
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text) {
  DrawText(&R, X, Y, Text);
}

TSize TCanvas::TextExtent(const std::string& Text) const {
  using namespace kestra::detail;
  const TTextLayout layout = LayoutText(FFont, Text, TTextEncoding::Utf8, TGlyphMode::MetricsOnly);
  return TSize{layout.Width, layout.Ascent + layout.Descent};
}

void TCanvas::DrawPixels(int X, int Y, const TColor32* Colors, int Width, int Height, size_t Stride) {
  if (Colors == nullptr || Width <= 0 || Height <= 0) return;
  const TRect clip = GetClipRect();
  const int64_t x0 = int64_t(X) + FOrigin.X, y0 = int64_t(Y) + FOrigin.Y;
  const int64_t l = std::max<int64_t>(x0, clip.Left), r = std::min<int64_t>(x0 + Width, clip.Right);
  const int64_t t = std::max<int64_t>(y0, clip.Top), b = std::min<int64_t>(y0 + Height, clip.Bottom);
  if (l >= r || t >= b) return;
  std::vector<TColor32> row(size_t(r - l));
  for (int64_t y = t; y < b; ++y) {
    const TColor32* src = Colors + size_t(y - y0) * Stride + size_t(l - x0);
    // Alpha is forced to opaque; Stride counts pixels, not bytes.
    for (size_t i = 0; i < row.size(); ++i) row[i] = src[i] | 0xFF000000u;
    WriteRow(int(l), int(y), row.data(), int(r - l));
  }
  SurfaceChanged();
}

void TCanvas::StretchDraw(const TRect& Rect, const TBitmap& Bitmap) {
  if (Bitmap.Empty()) return;
  const int64_t dw = int64_t(Rect.Right) - Rect.Left, dh = int64_t(Rect.Bottom) - Rect.Top;
  // A zero size draws nothing; sizes beyond the int range are rejected.
  if (dw == 0 || dh == 0 || dw < INT32_MIN || dw > INT32_MAX || dh < INT32_MIN || dh > INT32_MAX) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  // The bitmap is first turned into 32-bit colours, one row after another, for StretchBlit.
  std::vector<TColor32> src(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[size_t(y) * size_t(w) + size_t(x)] = Bitmap.GetPixelColor32(x, y);
  kestra::detail::StretchBlit(*this, Rect.Left, Rect.Top, int(dw), int(dh), src, w, h, FStretchBltMode);
}
