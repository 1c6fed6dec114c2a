#pragma once

// Plain geometry records shared by the raster layer, the canvas and the layers above them.
//
// Integer rectangles follow one rule everywhere in this layer: Left and Top belong to the rectangle, Right
// and Bottom do not (a rectangle (0, 0, 20, 20) covers 20 x 20 pixels). Pixel (X, Y) is column X counted
// from the left and row Y counted from the top.

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TFloatPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

// A rectangle in continuous coordinates, where pixel (X, Y) covers [X, X + 1) x [Y, Y + 1) and its centre
// is (X + 0.5, Y + 0.5); (0, 0, W, H) is the whole of a W x H bitmap.
struct TFloatRect {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};

inline TPoint Point(int X, int Y) {
  return TPoint{X, Y};
}
inline TRect Rect(int Left, int Top, int Right, int Bottom) {
  return TRect{Left, Top, Right, Bottom};
}
inline TFloatRect FloatRect(double Left, double Top, double Right, double Bottom) {
  return TFloatRect{Left, Top, Right, Bottom};
}
inline TFloatRect FloatRect(const TRect& R) {
  return TFloatRect{double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)};
}

// The overlap of two rectangles; empty (all zero) when they do not overlap.
inline TRect IntersectRect(const TRect& A, const TRect& B) {
  TRect R{A.Left > B.Left ? A.Left : B.Left, A.Top > B.Top ? A.Top : B.Top,
          A.Right < B.Right ? A.Right : B.Right, A.Bottom < B.Bottom ? A.Bottom : B.Bottom};
  if (R.IsEmpty()) return TRect{};
  return R;
}
