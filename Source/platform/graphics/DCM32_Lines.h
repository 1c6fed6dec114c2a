#pragma once

// The thick-line object of the raster layer: a polyline drawn with a pen of any width, filled with one
// colour or with a colour pattern that repeats along its length, without an outline.

#include <vector>

#include "DCM32.h"
#include "GraphicsTypes.h"

class TLine32 : public TPersistent {
 public:
  void SetPoints(const std::vector<TFloatPoint>& Points) { FPoints = Points; }
  const std::vector<TFloatPoint>& GetPoints() const { return FPoints; }
  void Clear() { FPoints.clear(); }

  // Points are in the coordinates of LineFS: the point (X, Y) lies on the centre of pixel (X, Y).
  //
  // A pen wider than 1 covers every pixel whose centre lies within PenWidth / 2 of a segment (round ends and
  // joins). A pen of width 1 or less draws each segment one pixel wide (the pixels of LineS, end points
  // included, the coordinates rounded). Each pixel is coloured once per call, so joints and overlaps are
  // not blended twice. Colours are blended over the bitmap; clipped to its clip rectangle. Fewer than one
  // point, a NaN or infinite coordinate, or a NaN width draws nothing.
  void Draw(TVemBitmap32& Bitmap, double PenWidth, TColor32 Color) const;
  // As above, colouring a pixel with Pattern[floor(d / PatternStep) mod size], d being the length along the
  // polyline (from its first point) of the pixel's nearest point on it. An empty pattern or a step that is
  // not above 0 draws nothing.
  void Draw(TVemBitmap32& Bitmap, double PenWidth, const std::vector<TColor32>& Pattern,
            double PatternStep = 1.0) const;

 private:
  std::vector<TFloatPoint> FPoints;
};
