// How the bytes of a decoded frame are laid out, for the rendering, geometry and region code. Internal to
// the imaging library.
#pragma once

#include <cstdint>

#include "DCM_Image.h"

namespace kestra::detail {

struct TFrameLayout {
  bool Valid = false;    // the frame holds a decoded picture that these routines understand
  bool Color = false;    // three samples per pixel
  int Layout = 0;        // colour: 0 R,G,B by pixel, 1 planes R, G, B, 2 B,G,R by pixel
  int SampleBytes = 1;   // 1, 2 or 4
  int Planes = 1;        // planes that a geometry copy treats one by one (3 for planar colour)
  int ElementBytes = 1;  // bytes of one element of a plane (a whole pixel unless planar)
  int64_t Bytes = 0;     // bytes of the picture (Planes x Columns x Rows x ElementBytes)
};

// The layout of a decoded frame with data of the image's Columns x Rows; Valid is false for a frame that is
// not decoded, has no data, holds fewer bytes than the picture needs, or has a sample format without kernel.
TFrameLayout DescribeFrame(const TDicomImage& Image, const TDicomImageData& Frame);
// The same for a frame of Columns x Rows pixels.
TFrameLayout DescribeFrame(const TDicomImage& Image, const TDicomImageData& Frame, int Columns, int Rows);

// The sample index of the colour sample Channel (0 red, 1 green, 2 blue) of pixel Index.
int64_t ColorSampleIndex(const TFrameLayout& Layout, int64_t Pixels, int64_t Index, int Channel);

// A value in the int range: Trunc toward zero, NaN 0, beyond the range its limit.
int TruncToIntRange(double Value);
int ClampToInt(int64_t Value);

}  // namespace kestra::detail
