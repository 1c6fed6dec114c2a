// What the plug-in filter pipeline makes of a 16-bit image, composed here from the kernels in the order the
// pipeline runs them, so that a test can compare the pipeline's result (in a view, or handed over by the
// whole program) with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "PX_FilterPipeline.h"
#include "PX_ImageKernels.h"
#include "PX_ImageLibrary.h"

namespace filtercomposition {

using Samples = std::vector<uint16_t>;

inline TPixelFrame Frame16(Samples& s, int W, int H) {
  return MakeFrame16({reinterpret_cast<uint8_t*>(s.data()), s.size() * 2}, W, H);
}

// The soft-tissue stand-in's effect (see tools/standins/softtissue).
inline void StandInSoftTissue(Samples& s, uint16_t Max, bool Mono1) {
  auto invert = [&] {
    for (uint16_t& v : s) v = static_cast<uint16_t>(v > Max ? 0 : Max - v);
  };
  if (!Mono1) invert();
  for (uint16_t& v : s) v = static_cast<uint16_t>(std::min(int{v} + 150, 65535));
  if (!Mono1) invert();
}

inline void Median(Samples& s, int W, int H) {
  TPixelFrame f = Frame16(s, W, H);
  if (MedianPixels(f)) CommitWorkBuffer(f);
}

inline void Reshape(Samples& s, int W, int H) {
  TPixelFrame f = Frame16(s, W, H);
  if (ReshapePixels(f)) CommitWorkBuffer(f);
}

// What the pipeline makes of samples S with the settings of a plug-in file; BitsStored 0 for an image
// without (0028,0101). Corner saturation draws from the kernels' random generator: seed it as for the run.
inline Samples Composed(Samples S, int W, int H, int BitsStored, bool Mono1, const FilterFileSettings& F) {
  const uint16_t max = MaxForBitsStored(BitsStored);
  if (F.SoftTissueOnBegin) StandInSoftTissue(S, max, Mono1);
  Samples a = S, b = S;
  if (F.RescaleBefore) {
    auto fa = Frame16(a, W, H), fb = Frame16(b, W, H);
    RescaleGrayLevels16(fa, BitsStored);
    RescaleGrayLevels16(fb, BitsStored);
  }
  if (!Mono1) {
    auto fa = Frame16(a, W, H), fb = Frame16(b, W, H);
    InvertPixels(fa, BitsStored);
    InvertPixels(fb, BitsStored);
  }
  if (F.RemoveCornerSaturation) {
    auto fa = Frame16(a, W, H);
    RemoveCornerSaturation(fa, BitsStored == 0 ? 8 : BitsStored, Mono1);
    b = a;
  }
  Median(a, W, H);
  Median(b, W, H);
  if (F.Reshape) {
    Reshape(a, W, H);
    Reshape(b, W, H);
  }
  auto fb = Frame16(b, W, H);
  BackgroundBlur16(fb, max, F.Level, nullptr);
  THistogram16 histogram;
  const uint16_t peak4 = AnalyzeHistogram(Frame16(a, W, H), 4, max, histogram).Peak;
  const uint16_t peak3 = AnalyzeHistogram(Frame16(b, W, H), 4, max, histogram).Peak;
  auto fa = Frame16(a, W, H);
  CombineWithBlur16(fa, fa, fb, ChooseCoefficient(F, peak4, peak3), max);
  if (!Mono1) InvertPixels(fa, BitsStored);
  for (int i = 0; i < 3; ++i) Median(a, W, H);
  if (F.RescaleAfter) RescaleGrayLevels16(fa, BitsStored);
  if (F.GammaCounter > 0) {
    BuildGammaTable16(F.GammaLevel, max);
    for (int i = 0; i < F.GammaCounter; ++i) ApplyGammaTable16(fa, max, Mono1);
  }
  return a;
}

// The window (centre, width) that the central region (an eighth left out on each side) of the result
// gives.
inline std::pair<int, int> CentralWindow(const Samples& s, int W, int H) {
  const TFilterRegion r = CentralRegion(W, H, 8);
  int lo = 65535, hi = 0;
  for (int y = std::max(r.Top - 1, 0); y <= std::min(r.Bottom - 1, H - 1); ++y)
    for (int x = std::max(r.Left, 0); x <= std::min(r.Right, W - 1); ++x) {
      lo = std::min<int>(lo, s[static_cast<size_t>(y) * W + x]);
      hi = std::max<int>(hi, s[static_cast<size_t>(y) * W + x]);
    }
  return {lo + (hi - lo) / 2, hi - lo};
}

}  // namespace filtercomposition
