// Operations of TDicomImage that look at a region or a pixel of the current frame: the automatic window,
// the statistics of a region of interest and the value text of one pixel.
//
// Rectangles are given in the picture before its flips (the flips are undone here) and limited to the
// frame; rows of AutoWindow and GetRegionStatistics are counted from 1, columns from 0.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "DCM_Image.h"
#include "ImageFrameLayout.h"
#include "SysUtils.h"

using kestra::detail::ColorSampleIndex;
using kestra::detail::DescribeFrame;
using kestra::detail::TFrameLayout;
using kestra::detail::TruncToIntRange;

namespace {

bool IsMonochrome(const TDicomImage& Image) {
  return Image.PhotometricInterpretation.compare(0, 4, "MONO") == 0;
}

// Sample Index of a gray frame (or of a colour frame's samples), as a number.
int64_t SampleAt(const TDicomImage& Image, const TDicomImageData& Frame, const TFrameLayout& Layout,
                 int64_t Index) {
  const uint8_t* p = Frame.Data.get() + Index * Layout.SampleBytes;
  switch (Layout.SampleBytes) {
    case 1:
      return p[0];
    case 2: {
      const uint16_t w = static_cast<uint16_t>(p[0] | (p[1] << 8));
      return Image.IsUnsigned || Layout.Color ? int64_t{w} : int64_t{static_cast<int16_t>(w)};
    }
    default: {
      uint32_t w;
      std::memcpy(&w, p, 4);
      return Image.IsUnsigned || Layout.Color ? int64_t{w} : int64_t{static_cast<int32_t>(w)};
    }
  }
}

// The rescaled value of a sample: Trunc(v x slope + intercept); samples of more than 8 bits at or above a
// padding value P other than 0 give Trunc((P - v) x slope + intercept).
int64_t RescaledValue(const TDicomImage& Image, const TFrameLayout& Layout, int64_t V) {
  const int64_t p = Image.PixelPaddingValue;
  if (Layout.SampleBytes > 1 && p != 0 && V >= p)
    return Trunc(static_cast<double>(p - V) * Image.RescaleSlope + Image.RescaleIntercept);
  return Trunc(static_cast<double>(V) * Image.RescaleSlope + Image.RescaleIntercept);
}

// A rectangle of frame pixels (0-based, both ends included).
struct Region {
  int64_t Left = 0, Top = 0, Right = -1, Bottom = -1;
  bool Empty() const { return Left > Right || Top > Bottom; }
  int64_t Count() const { return Empty() ? 0 : (Right - Left + 1) * (Bottom - Top + 1); }
};

// Rows Row0 .. Row1 (0-based) and columns Col0 .. Col1 in either order, flips undone, limited to the frame.
Region FrameRegion(const TDicomImage& Image, int64_t Col0, int64_t Row0, int64_t Col1, int64_t Row1) {
  Region r{std::min(Col0, Col1), std::min(Row0, Row1), std::max(Col0, Col1), std::max(Row0, Row1)};
  if (Image.FlipVertical) r = Region{r.Left, Image.Rows - 1 - r.Bottom, r.Right, Image.Rows - 1 - r.Top};
  if (Image.FlipHorizontal)
    r = Region{Image.Columns - 1 - r.Right, r.Top, Image.Columns - 1 - r.Left, r.Bottom};
  r.Left = std::max<int64_t>(r.Left, 0);
  r.Top = std::max<int64_t>(r.Top, 0);
  r.Right = std::min<int64_t>(r.Right, int64_t{Image.Columns} - 1);
  r.Bottom = std::min<int64_t>(r.Bottom, int64_t{Image.Rows} - 1);
  return r;
}

}  // namespace

void TDicomImage::AutoWindow(int Left, int Top, int Right, int Bottom) {
  if (Frames == nullptr) return;
  TDicomImageData* frame = GetFrame(CurrentFrame);
  if (frame == nullptr) return;
  if (!IsMonochrome(*this)) {
    WindowWidth = 255;
    WindowCenter = 128;
    RenderDirty = true;
    return;
  }
  const TFrameLayout layout = DescribeFrame(*this, *frame);
  if (!layout.Valid || layout.Color) return;
  const Region r = FrameRegion(*this, Left, int64_t{Top} - 1, Right, int64_t{Bottom} - 1);
  if (r.Empty()) return;

  float m = 0, M = 0;
  bool first = true;
  for (int64_t y = r.Top; y <= r.Bottom; ++y) {
    for (int64_t x = r.Left; x <= r.Right; ++x) {
      const float v = static_cast<float>(SampleAt(*this, *frame, layout, y * Columns + x));
      if (first || v < m) m = v;
      if (first || v > M) M = v;
      first = false;
    }
  }
  float lo = static_cast<float>(static_cast<double>(m) * RescaleSlope + RescaleIntercept);
  float hi = static_cast<float>(static_cast<double>(M) * RescaleSlope + RescaleIntercept);
  if (lo > hi) std::swap(lo, hi);  // a negative slope
  WindowWidth = TruncToIntRange(static_cast<double>(hi) - static_cast<double>(lo));
  const uint32_t half = static_cast<uint32_t>(WindowWidth) >> 1;
  WindowCenter = TruncToIntRange(static_cast<double>(lo) + half);
  RenderDirty = true;
}

void TDicomImage::GetRegionStatistics(int X0, int Y0, int X1, int Y1, double& Mean, double& StdDev,
                                      double& Area) {
  Mean = 0;
  StdDev = 0;
  Area = 0;
  if (Frames == nullptr) return;
  TDicomImageData* frame = GetFrame(CurrentFrame);
  if (frame == nullptr || !IsMonochrome(*this)) return;
  const TFrameLayout layout = DescribeFrame(*this, *frame);
  if (!layout.Valid || layout.Color) return;
  const Region r = FrameRegion(*this, X0, int64_t{Y0} - 1, X1, int64_t{Y1} - 1);
  const int64_t count = r.Count();
  if (count == 0) return;

  // Exact sums: fewer than 2^62 values of at most 2^63 cannot overflow the 128-bit sum; squares of values
  // rescaled to the limits of 64 bits can, and what no longer fits goes on in double precision.
  __int128 sum = 0;
  unsigned __int128 squares = 0;
  double moreSquares = 0;
  for (int64_t y = r.Top; y <= r.Bottom; ++y) {
    for (int64_t x = r.Left; x <= r.Right; ++x) {
      const int64_t u = RescaledValue(*this, layout, SampleAt(*this, *frame, layout, y * Columns + x));
      sum += u;
      const auto square = static_cast<unsigned __int128>(static_cast<__int128>(u) * u);
      if (__builtin_add_overflow(squares, square, &squares)) {
        squares -= square;
        moreSquares += static_cast<double>(square);
      }
    }
  }
  const double n = static_cast<double>(count);
  Mean = static_cast<double>(sum) / n;
  StdDev = std::sqrt(std::abs(n * Mean * Mean - (static_cast<double>(squares) + moreSquares)) / n);
  Area = n * PixelSpacingX * PixelSpacingY;
}

void TDicomImage::GetPixelValueText(int X, int Y, std::string& Text) {
  Text.clear();
  TDicomImageData* frame = GetFrame(CurrentFrame);
  if (frame == nullptr || X < 0 || Y < 0 || X >= Columns || Y >= Rows) return;
  const TFrameLayout layout = DescribeFrame(*this, *frame);
  if (!layout.Valid) return;
  const int64_t pixels = static_cast<int64_t>(Columns) * Rows;
  const int64_t index = static_cast<int64_t>(Y) * Columns + X;
  if (layout.Color) {
    const int64_t r = SampleAt(*this, *frame, layout, ColorSampleIndex(layout, pixels, index, 0));
    const int64_t g = SampleAt(*this, *frame, layout, ColorSampleIndex(layout, pixels, index, 1));
    const int64_t b = SampleAt(*this, *frame, layout, ColorSampleIndex(layout, pixels, index, 2));
    Text = Format("R=%d,G=%d,B=%d", r, g, b);
    return;
  }
  Text = std::to_string(RescaledValue(*this, layout, SampleAt(*this, *frame, layout, index)));
}
