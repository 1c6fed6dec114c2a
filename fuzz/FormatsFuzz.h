// Properties shared by the raster-format fuzz targets: a loaded picture is consistent with its header, and
// what was loaded saves and loads again to the same pixels.
#pragma once

#include <string>

#include "DibGraphic.h"
#include "FuzzSupport.h"

namespace kestra::fuzz {

// The targets lower each graphic's own picture limit (TDibGraphic::PixelLimit, 2^28 pixels by default) to
// what libFuzzer's memory limit allows several times over (a true-colour picture of 2^24 pixels, its copy
// read back and a reader's full-colour buffer stay below 256 MiB); larger files run into the reader's own
// refusal instead of being passed over.
constexpr int64_t kFuzzPixelLimit = int64_t(1) << 24;

inline void CheckPicture(const TDibGraphic& G, const char* Where) {
  if (G.GetEmpty()) Fail(std::string(Where) + ": a load that did not raise left no picture");
  const TBitmapInfoHeader& h = G.GetInfoHeader();
  const int64_t stride = (int64_t(G.GetWidth()) * h.biBitCount + 31) / 32 * 4;
  if (G.GetStride() != stride || G.GetImageSize() != size_t(stride) * size_t(G.GetHeight()))
    Fail(std::string(Where) + ": picture size does not match its header");
}

inline void CheckSamePixels(const TDibGraphic& A, const TDibGraphic& B, const char* Where) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight())
    Fail(std::string(Where) + ": round trip changed the size");
  for (int y = 0; y < A.GetHeight(); ++y)
    for (int x = 0; x < A.GetWidth(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y))
        Fail(std::string(Where) + ": round trip changed pixel " + std::to_string(x) + "," +
             std::to_string(y));
}

}  // namespace kestra::fuzz
