#pragma once

// Geometric transformations of a TVemBitmap32 into another one.
//
// A transformation maps source coordinates to destination coordinates, both continuous (pixel (i, j) covers
// [i, i + 1) x [j, j + 1), its centre is (i + 0.5, j + 0.5)). Its SrcRect is the part of the source that is
// transformed, given by its edges: (0, 0, W, H) is the whole of a W x H source.

#include <array>

#include "DCM32.h"
#include "GraphicsTypes.h"

class TTransformation : public TPersistent {
 public:
  const TFloatRect& GetSrcRect() const { return FSrcRect; }
  void SetSrcRect(const TFloatRect& Value) { FSrcRect = Value; }

  // Source point to destination point.
  virtual TFloatPoint Transform(TFloatPoint P) const = 0;
  // Destination point to source point; both coordinates NaN when the transformation cannot be reversed.
  virtual TFloatPoint ReverseTransform(TFloatPoint P) const = 0;
  // Smallest rectangle holding the transformed corners of SrcRect.
  virtual TFloatRect GetTransformedBounds() const;
  // True when the reverse mapping's x depends only on the destination x and its y only on the destination y
  // (no rotation or skew); transforms then sample the source on a grid.
  virtual bool IsSeparable() const { return false; }

 private:
  TFloatRect FSrcRect;
};

// An affine transformation held as a 3 x 3 matrix (the last row 0, 0, 1) applied to column vectors
// (x, y, 1). A new or cleared transformation is the identity. Each operation is applied after the ones
// before it.
class TAffineTransformation : public TTransformation {
 public:
  using TMatrix = std::array<std::array<double, 3>, 3>;

  void Clear();
  // Multiplies x by Sx and y by Sy (about the origin).
  void Scale(double Sx, double Sy);
  // Moves by (Dx, Dy).
  void Translate(double Dx, double Dy);
  const TMatrix& GetMatrix() const { return FMatrix; }

  TFloatPoint Transform(TFloatPoint P) const override;
  TFloatPoint ReverseTransform(TFloatPoint P) const override;
  bool IsSeparable() const override { return FMatrix[0][1] == 0 && FMatrix[1][0] == 0; }

 private:
  TMatrix FMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

// Draws Src into Dst through Transformation, sampling Src with Src's resampler. A destination pixel is
// written when its centre, mapped back into the source, lies inside SrcRect and inside Src (left and top
// edges included, right and bottom excluded); the sample is built only from the source pixels that
// SrcRect touches. Written pixels take the sample as it is (no blending); all other pixels of Dst stay as
// they were. When the picture is shrunk, filtering resamplers widen their footprint accordingly. Dst may be
// Src. Dst reports one change.
void Transform(TVemBitmap32& Dst, const TVemBitmap32& Src, const TTransformation& Transformation);
inline void TransformBitmap(TVemBitmap32& Dst, const TVemBitmap32& Src,
                            const TTransformation& Transformation) {
  Transform(Dst, Src, Transformation);
}
