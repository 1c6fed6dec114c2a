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

// Mitchell and Netravali's cubic with B = C = 1/3:
//   |x| < 1:       (7|x|^3 - 12|x|^2 + 16/3) / 6
//   1 <= |x| < 2:  (-7/3 |x|^3 + 12|x|^2 - 20|x| + 32/3) / 6
//   otherwise:     0
// It does not interpolate (it is 8/9 at 0), so it smooths as it samples.
class TMitchellKernel : public TCustomKernel {
 public:
  double Filter(double Value) const override;
  double GetWidth() const override { return 2.0; }
};

// The tent 1 - |x| for |x| < 1: linear interpolation.
class TLinearKernel : public TCustomKernel {
 public:
  double Filter(double Value) const override;
  double GetWidth() const override { return 1.0; }
};

// How positions beyond the edges of the sampled Area are read: pamSafe repeats the edge pixels, pamWrap
// continues the Area periodically (as if it were tiled).
enum TPixelAccessMode { pamSafe, pamWrap };

class TCustomResampler : public TPersistent {
 public:
  TPixelAccessMode GetPixelAccessMode() const { return FPixelAccessMode; }
  void SetPixelAccessMode(TPixelAccessMode Value) { FPixelAccessMode = Value; }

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

 private:
  TPixelAccessMode FPixelAccessMode = pamSafe;
};

// The pixel of the Area that holds (X, Y) (the nearest pixel centre; positions outside take the edge pixel).
class TNearestResampler : public TCustomResampler {
 public:
  TColor32 GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y, double FootprintX,
                     double FootprintY) const override;
  // Maps every column and row once, then copies pixels.
  void GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                     const double* Ys, int CountY, double FootprintX, double FootprintY, TColor32* Dest,
                     size_t DestStride) const override;
};

// How a kernel resampler evaluates its kernel: kmDynamic calls it for every tap; the table modes sample it
// once at TableSize points per unit and take the nearest table entry (kmTableNearest) or interpolate
// linearly between the two around the position (kmTableLinear).
enum TKernelMode { kmDynamic, kmTableNearest, kmTableLinear };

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
    BuildTable();
    return installed;
  }
  const TCustomKernel& GetKernel() const { return *FKernel; }

  // The table is built from the kernel as it is when the mode or the size is set or a kernel is given, so
  // a kernel's settings are made before. TableSize is kept within 2 .. 1000.
  TKernelMode GetKernelMode() const { return FKernelMode; }
  void SetKernelMode(TKernelMode Value);
  int GetTableSize() const { return FTableSize; }
  void SetTableSize(int Value);

  TColor32 GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y, double FootprintX,
                     double FootprintY) const override;
  void GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                     const double* Ys, int CountY, double FootprintX, double FootprintY, TColor32* Dest,
                     size_t DestStride) const override;

 private:
  class TTableKernel;
  void BuildTable();
  const TCustomKernel& Filter() const;

  std::unique_ptr<TCustomKernel> FKernel;
  TKernelMode FKernelMode = kmDynamic;
  int FTableSize = 32;
  std::unique_ptr<TCustomKernel> FTable;
};

// Bilinear sampling: a kernel resampler with the TLinearKernel that cannot be replaced.
class TLinearResampler : public TCustomResampler {
 public:
  TLinearResampler();
  ~TLinearResampler() override;
  TColor32 GetSample(const TVemBitmap32& Src, const TRect& Area, double X, double Y, double FootprintX,
                     double FootprintY) const override;
  void GetSampleGrid(const TVemBitmap32& Src, const TRect& Area, const double* Xs, int CountX,
                     const double* Ys, int CountY, double FootprintX, double FootprintY, TColor32* Dest,
                     size_t DestStride) const override;

 private:
  std::unique_ptr<TKernelResampler> FInner;
  void Sync() const;
};
