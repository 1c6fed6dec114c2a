/*
 * Rasterises a polyline into pixel visits and blends colours into a bitmap at those pixels.
 * Rasterise finds every covered pixel inside the clip box and reports each one exactly once,
 * together with its length along the polyline. It covers the pixels with an integer line when the
 * pen is 1 or narrower, and with a distance test otherwise. The two Draw overloads differ only in
 * the colour they blend at each visit, and each calls Bitmap.Changed only if some pixel was
 * written.
 */
#include "DCM32_Lines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kLimit = 1e9;  // coordinates and widths beyond this cannot reach any bitmap

bool Finite(const std::vector<TFloatPoint>& Points) {
  return std::all_of(Points.begin(), Points.end(),
                     [](const TFloatPoint& p) { return std::fabs(p.X) < kLimit && std::fabs(p.Y) < kLimit; });
}

// Distance from P to segment AB and the length along AB of the nearest point.
double SegmentDistance(TFloatPoint P, TFloatPoint A, TFloatPoint B, double& Along) {
  const double dx = B.X - A.X, dy = B.Y - A.Y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  if (len2 > 0) t = std::clamp(((P.X - A.X) * dx + (P.Y - A.Y) * dy) / len2, 0.0, 1.0);
  Along = t * std::sqrt(len2);
  return std::hypot(P.X - (A.X + t * dx), P.Y - (A.Y + t * dy));
}

// Visits the pixels of the polyline once each with the length along it; Visit(x, y, length).
template <class F>
void Rasterise(const TVemBitmap32& Bitmap, const std::vector<TFloatPoint>& Points, double PenWidth, F Visit) {
  const TRect clip = Bitmap.GetClipRect();
  // A NaN width fails the comparison and returns here; a negative or sub-unit width takes the
  // one-pixel path through radius 0.
  if (clip.IsEmpty() || Points.empty() || !Finite(Points) || !(PenWidth < kLimit)) return;
  const double radius = PenWidth > 1 ? PenWidth / 2 : 0.0;
  // Bounding box of the figure, clipped.
  double l = Points[0].X, t = Points[0].Y, r = l, b = t;
  for (const TFloatPoint& p : Points) {
    l = std::min(l, p.X), r = std::max(r, p.X), t = std::min(t, p.Y), b = std::max(b, p.Y);
  }
  // The box is the points' extent grown by the radius plus a pixel of margin; x1 and y1 are
  // exclusive bounds, as mark checks.
  const int64_t x0 = std::max<int64_t>(clip.Left, int64_t(std::floor(l - radius - 1)));
  const int64_t x1 = std::min<int64_t>(clip.Right, int64_t(std::ceil(r + radius + 2)));
  const int64_t y0 = std::max<int64_t>(clip.Top, int64_t(std::floor(t - radius - 1)));
  const int64_t y1 = std::min<int64_t>(clip.Bottom, int64_t(std::ceil(b + radius + 2)));
  if (x0 >= x1 || y0 >= y1) return;
  const size_t w = size_t(x1 - x0);
  // One flag per box pixel: the first segment to reach a pixel claims it and supplies its length,
  // so joints are blended once.
  std::vector<uint8_t> done(w * size_t(y1 - y0), 0);
  auto mark = [&](int64_t x, int64_t y, double along) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return;
    uint8_t& d = done[size_t(y - y0) * w + size_t(x - x0)];
    if (d) return;
    d = 1;
    Visit(int(x), int(y), along);
  };

  double start = 0;  // length of the polyline before the current segment
  for (size_t s = 0; s < Points.size(); ++s) {
    // A single point pairs with itself as a zero-length segment and is still drawn; with two or
    // more points the last index only ends the loop.
    const TFloatPoint a = Points[s], e = s + 1 < Points.size() ? Points[s + 1] : Points[s];
    const double segLen = std::hypot(e.X - a.X, e.Y - a.Y);
    if (s + 1 == Points.size() && Points.size() > 1) break;
    if (radius == 0) {
      // One pixel wide: the integer line between the rounded ends, both included.
      const int64_t ax = int64_t(std::nearbyint(a.X)), ay = int64_t(std::nearbyint(a.Y));
      const int64_t ex = int64_t(std::nearbyint(e.X)), ey = int64_t(std::nearbyint(e.Y));
      const int64_t n = std::max(std::llabs(ex - ax), std::llabs(ey - ay));
      // Only the steps that can land inside the box: along each axis the steps whose position lies within
      // one pixel of the box.
      double iLo = 0, iHi = double(n);
      // Narrows the step range [iLo, iHi] to steps near the box, with one extra step each side for
      // rounding. For example, ax = 0, ex = 100, n = 100 and a box of x 50 .. 60 gives u = 49, v =
      // 60, so steps 48 .. 61. A constant axis outside the box sets iHi = -1, which empties the
      // loop.
      auto limit = [&](int64_t from, int64_t to, int64_t lo, int64_t hi) {
        if (to == from) {
          if (from < lo - 1 || from > hi) iHi = -1;
          return;
        }
        double u = double(lo - 1 - from) * double(n) / double(to - from);
        double v = double(hi - from) * double(n) / double(to - from);
        if (u > v) std::swap(u, v);
        iLo = std::max(iLo, std::floor(u) - 1);
        iHi = std::min(iHi, std::ceil(v) + 1);
      };
      limit(ax, ex, x0, x1);
      limit(ay, ey, y0, y1);
      for (int64_t i = int64_t(iLo); double(i) <= iHi; ++i) {
        const double f = n > 0 ? double(i) / double(n) : 0;
        // Rounding the fraction lands step n exactly on the end pixel, so both ends are included.
        const int64_t x = ax + int64_t(std::nearbyint(double(ex - ax) * f));
        const int64_t y = ay + int64_t(std::nearbyint(double(ey - ay) * f));
        mark(x, y, start + segLen * f);
      }
    } else {
      const int64_t sx0 = std::max(x0, int64_t(std::floor(std::min(a.X, e.X) - radius)));
      const int64_t sx1 = std::min(x1, int64_t(std::ceil(std::max(a.X, e.X) + radius)) + 1);
      const int64_t sy0 = std::max(y0, int64_t(std::floor(std::min(a.Y, e.Y) - radius)));
      const int64_t sy1 = std::min(y1, int64_t(std::ceil(std::max(a.Y, e.Y) + radius)) + 1);
      for (int64_t y = sy0; y < sy1; ++y)
        for (int64_t x = sx0; x < sx1; ++x) {
          double along;
          // Pixel (x, y) is sampled at its centre, the integer point; the length is the segment's
          // start plus the nearest point's offset along it.
          if (SegmentDistance({double(x), double(y)}, a, e, along) <= radius) mark(x, y, start + along);
        }
    }
    start += segLen;
  }
}

}  // namespace

void TLine32::Draw(TVemBitmap32& Bitmap, double PenWidth, TColor32 Color) const {
  bool drawn = false;
  Rasterise(Bitmap, FPoints, PenWidth, [&](int x, int y, double) {
    // The row stride is the bitmap width.
    TColor32& px = Bitmap.GetBits()[size_t(y) * size_t(Bitmap.GetWidth()) + size_t(x)];
    px = BlendOver(Color, px);
    drawn = true;
  });
  if (drawn) Bitmap.Changed();
}

void TLine32::Draw(TVemBitmap32& Bitmap, double PenWidth, const std::vector<TColor32>& Pattern,
                   double PatternStep) const {
  if (Pattern.empty() || !(PatternStep > 0)) return;
  bool drawn = false;
  Rasterise(Bitmap, FPoints, PenWidth, [&](int x, int y, double along) {
    const double k = std::floor(along / PatternStep);
    // For example, along = 7.5, step 2 and 3 colours give k = 3 and colour 0. A k at 1e15 or more
    // takes colour 0, which keeps the size_t conversion in range.
    const size_t i = k < 1e15 ? size_t(std::fmod(k, double(Pattern.size()))) : 0;
    TColor32& px = Bitmap.GetBits()[size_t(y) * size_t(Bitmap.GetWidth()) + size_t(x)];
    px = BlendOver(Pattern[i], px);
    drawn = true;
  });
  if (drawn) Bitmap.Changed();
}
