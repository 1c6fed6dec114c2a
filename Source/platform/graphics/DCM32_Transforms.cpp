/*
 * Implements affine coordinate mapping and draws one bitmap into another through any
 * TTransformation. Transform handles empty bitmaps and drawing onto itself. TransformPixels clips
 * SrcRect to the source and finds the destination pixels whose centres may map back into it. It
 * then asks the source's resampler for their colours: as one grid through GetSampleGrid when the
 * mapping is separable, otherwise pixel by pixel through GetSample at each ReverseTransform
 * position.
 */
#include "DCM32_Transforms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "DCM32_Resamplers.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integer pixel range [lo, hi) of the pixels whose centre can lie in [a, b), limited to [0, size).
void CentreRange(double a, double b, int size, int& lo, int& hi) {
  // Pixel i qualifies when its centre i + 0.5 lies in [a, b), that is a - 0.5 <= i < b - 0.5,
  // hence the ceilings: a = 2.6, b = 5.0 gives pixels 3 .. 4, pixel 2's centre 2.5 falling short.
  double l = std::ceil(a - 0.5), h = std::ceil(b - 0.5);
  l = std::clamp(l, 0.0, double(size));
  h = std::clamp(h, 0.0, double(size));
  lo = int(l);
  hi = int(h);
}

}  // namespace

TFloatRect TTransformation::GetTransformedBounds() const {
  const TFloatRect& s = GetSrcRect();
  const TFloatPoint corners[4] = {Transform({s.Left, s.Top}), Transform({s.Right, s.Top}),
                                  Transform({s.Left, s.Bottom}), Transform({s.Right, s.Bottom})};
  TFloatRect r{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
  for (const TFloatPoint& p : corners) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

void TAffineTransformation::Clear() {
  FMatrix = TMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Scaling all three columns of the first two rows, translation included, applies the scale after
// earlier operations: Translate(10, 0) then Scale(2, 1) sends x = 0 to 20.
void TAffineTransformation::Scale(double Sx, double Sy) {
  for (int c = 0; c < 3; ++c) {
    FMatrix[0][c] *= Sx;
    FMatrix[1][c] *= Sy;
  }
}

void TAffineTransformation::Translate(double Dx, double Dy) {
  FMatrix[0][2] += Dx;
  FMatrix[1][2] += Dy;
}

TFloatPoint TAffineTransformation::Transform(TFloatPoint P) const {
  const TMatrix& m = FMatrix;
  return TFloatPoint{m[0][0] * P.X + m[0][1] * P.Y + m[0][2], m[1][0] * P.X + m[1][1] * P.Y + m[1][2]};
}

TFloatPoint TAffineTransformation::ReverseTransform(TFloatPoint P) const {
  const TMatrix& m = FMatrix;
  // Inverts the 2 x 2 linear part by Cramer's rule after removing the translation; a zero or
  // non-finite determinant yields the NaN point that TransformPixels checks for.
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (det == 0 || !std::isfinite(det)) return TFloatPoint{kNaN, kNaN};
  const double x = P.X - m[0][2], y = P.Y - m[1][2];
  return TFloatPoint{(m[1][1] * x - m[0][1] * y) / det, (m[0][0] * y - m[1][0] * x) / det};
}

namespace {

void TransformPixels(TVemBitmap32& Dst, const TVemBitmap32& Src, const TCustomResampler& Resampler,
                     const TTransformation& Transformation) {
  // Source region: SrcRect inside the source, and the pixels it touches.
  const TFloatRect& sr = Transformation.GetSrcRect();
  const double sl = std::max(sr.Left, 0.0), st = std::max(sr.Top, 0.0);
  const double srr = std::min(sr.Right, double(Src.GetWidth())),
               sb = std::min(sr.Bottom, double(Src.GetHeight()));
  // Negated comparisons make NaN edges end here too.
  if (!(sl < srr) || !(st < sb)) return;
  // Area covers every pixel SrcRect touches: a left edge of 0.5 and a right edge of 10.2 give
  // columns 0 .. 10.
  const TRect area{int(std::floor(sl)), int(std::floor(st)), int(std::ceil(srr)), int(std::ceil(sb))};

  // Destination pixels whose centres can map into the region (one pixel of margin against rounding).
  const TFloatRect b = Transformation.GetTransformedBounds();
  if (!std::isfinite(b.Left) || !std::isfinite(b.Top) || !std::isfinite(b.Right) || !std::isfinite(b.Bottom))
    return;
  int x0, x1, y0, y1;
  CentreRange(b.Left - 1, b.Right + 1, Dst.GetWidth(), x0, x1);
  CentreRange(b.Top - 1, b.Bottom + 1, Dst.GetHeight(), y0, y1);
  if (x0 >= x1 || y0 >= y1) return;

  // Source pixels per destination pixel along each source axis, from the reverse mapping's derivatives.
  const double mx = 0.5 * (x0 + x1), my = 0.5 * (y0 + y1);
  const TFloatPoint c = Transformation.ReverseTransform({mx, my});
  const TFloatPoint cx = Transformation.ReverseTransform({mx + 1, my});
  const TFloatPoint cy = Transformation.ReverseTransform({mx, my + 1});
  if (!std::isfinite(c.X) || !std::isfinite(c.Y)) return;
  // Source x moved per destination step in x and in y; Scale(0.5, 0.5) gives hypot(2, 0) = 2,
  // while enlarging gives less than 1 and is raised to 1. Measured once at the middle, which for
  // an affine mapping holds everywhere.
  const double fx = std::max(1.0, std::hypot(cx.X - c.X, cy.X - c.X));
  const double fy = std::max(1.0, std::hypot(cx.Y - c.Y, cy.Y - c.Y));

  TColor32* bits = Dst.GetBits();
  const size_t width = size_t(Dst.GetWidth());
  if (Transformation.IsSeparable()) {
    // Source x of each destination column and source y of each row; the columns and rows that map inside
    // the region are consecutive, as the mapping is linear along each axis.
    std::vector<double> xs, ys;
    int cx0 = -1, cy0 = -1;
    for (int x = x0; x < x1; ++x) {
      // A separable mapping's x ignores the destination y, so the middle row serves all columns.
      const double sx = Transformation.ReverseTransform({x + 0.5, my}).X;
      if (!(sx >= sl && sx < srr)) continue;
      if (cx0 < 0) cx0 = x;
      xs.push_back(sx);
    }
    for (int y = y0; y < y1; ++y) {
      const double sy = Transformation.ReverseTransform({mx, y + 0.5}).Y;
      if (!(sy >= st && sy < sb)) continue;
      if (cy0 < 0) cy0 = y;
      ys.push_back(sy);
    }
    if (xs.empty() || ys.empty()) return;
    // Dest starts at the first column and row mapping inside; the grid is written row-major with
    // the bitmap's width as stride.
    Resampler.GetSampleGrid(Src, area, xs.data(), int(xs.size()), ys.data(), int(ys.size()), fx, fy,
                            bits + size_t(cy0) * width + size_t(cx0), width);
    return;
  }
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const TFloatPoint s = Transformation.ReverseTransform({x + 0.5, y + 0.5});
      if (!(s.X >= sl && s.X < srr && s.Y >= st && s.Y < sb)) continue;
      bits[size_t(y) * width + size_t(x)] = Resampler.GetSample(Src, area, s.X, s.Y, fx, fy);
    }
  }
}

}  // namespace

void Transform(TVemBitmap32& Dst, const TVemBitmap32& Src, const TTransformation& Transformation) {
  if (Src.Empty() || Dst.Empty()) return;
  // Drawing onto itself samples a private copy, so later samples read original pixels, not ones
  // already overwritten.
  if (&Dst == &Src) {
    TVemBitmap32 copy;
    copy.SetSize(Src.GetWidth(), Src.GetHeight());
    std::copy(Src.GetBits(), Src.GetBits() + size_t(Src.GetWidth()) * size_t(Src.GetHeight()),
              copy.GetBits());
    TransformPixels(Dst, copy, Src.GetResampler(), Transformation);
  } else {
    TransformPixels(Dst, Src, Src.GetResampler(), Transformation);
  }
  Dst.Changed();
}
