#pragma once

// Resamplers: how a TVemBitmap32 is sampled between its pixel centres when it is the source of a
// transformation (DCM32_Transforms.h). A bitmap owns one resampler (TVemBitmap32::SetResampler).
//
// Sampling works in continuous coordinates: pixel (i, j) covers [i, i + 1) x [j, j + 1) and its value sits at
// its centre (i + 0.5, j + 0.5). A sample is built from the pixels of an Area of the source only; positions
// beyond the Area's edges repeat its edge pixels, so a picture does not fade at its borders. The four
// channels, alpha included, are interpolated separately (straight alpha, no premultiplication) and rounded to
// nearest, ties to even, then limited to 0 .. 255.

#include <memory>

#include "DCM32.h"

// A one-dimensional filter kernel, symmetric around 0.
class TCustomKernel : public TPersistent {
 public:
  virtual double Filter(double Value) const = 0;
  // The kernel is 0 for |Value| >= GetWidth().
  virtual double GetWidth() const = 0;
};

// Keys' cubic convolution kernel with coefficient a (default -0.5):
//   |x| <= 1:      (a + 2)|x|^3 - (a + 3)|x|^2 + 1
//   1 < |x| < 2:   a|x|^3 - 5a|x|^2 + 8a|x| - 4a
//   otherwise:     0
// It is 1 at 0 and 0 at every other integer, so sampling at pixel centres reproduces the pixels.
class TCubicKernel : public TCustomKernel {
 public:
  double Filter(double Value) const override;
  double GetWidth() const override { return 2.0; }
  double GetCoeff() const { return FCoeff; }
  void SetCoeff(double Value) { FCoeff = Value; }

 private:
  double FCoeff = -0.5;
};

class TCustomResampler : public TPersistent {
 public:
  // Colour of Src at (X, Y) from the pixels of Area (a non-empty rectangle inside Src). FootprintX and
  // FootprintY (>= 1) are the number of source pixels that one destination pixel spans along each axis;
  // resamplers that filter widen their filter by them when a picture is shrunk.
  virtual TColor32 GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y,
                             double FootprintX, double FootprintY) const = 0;
  // The samples of a grid: row r, column c of Dest (rows DestStride pixels apart) takes the sample at
  // (Xs[c], Ys[r]). Gives the same colours as GetSample; resamplers may override it to share work.
  virtual void GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                             const double* Ys, int CountY, double FootprintX, double FootprintY,
                             TColor32* Dest, size_t DestStride) const;
};

// The pixel of the Area that holds (X, Y) (the nearest pixel centre; positions outside take the edge pixel).
class TNearestResampler : public TCustomResampler {
 public:
  TColor32 GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y, double FootprintX,
                     double FootprintY) const override;
};

// Separable filtering with a kernel: the weight of the pixel whose centre is at (cx, cy) is
// K((cx - X) / fx) x K((cy - Y) / fy), with fx, fy the footprints, and the weights are normalised to sum 1.
// A new kernel resampler filters with a TCubicKernel until SetKernel gives it another kernel.
class TKernelResampler : public TCustomResampler {
 public:
  TKernelResampler();
  ~TKernelResampler() override;

  // Takes a kernel (not nullptr) and answers it.
  template <class K>
  K& SetKernel(std::unique_ptr<K> Kernel) {
    if (!Kernel) throw EInvalidArgument("SetKernel: no kernel given");
    K& installed = *Kernel;
    FKernel = std::move(Kernel);
    return installed;
  }
  const TCustomKernel& GetKernel() const { return *FKernel; }

  TColor32 GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y, double FootprintX,
                     double FootprintY) const override;
  void GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                     const double* Ys, int CountY, double FootprintX, double FootprintY, TColor32* Dest,
                     size_t DestStride) const override;

 private:
  std::unique_ptr<TCustomKernel> FKernel;
};
