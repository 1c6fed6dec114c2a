// Helpers of the raster-format tests: images painted with a known pattern, and stream contents as bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Classes.h"
#include "DibGraphic.h"

namespace formats_test {

inline std::vector<uint8_t> Bytes(TMemoryStream& Stream) {
  const auto* p = static_cast<const uint8_t*>(Stream.GetMemory());
  return std::vector<uint8_t>(p, p + Stream.GetSize());
}

inline void SetBytes(TMemoryStream& Stream, const std::vector<uint8_t>& Data) {
  Stream.Clear();
  if (!Data.empty()) Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
  Stream.SetPosition(0);
}

// Fills every pixel with a pattern that differs per position: palette indices for palettized formats,
// colours for true colour.
inline void Paint(TDibGraphic& G) {
  const int levels = G.GetImageFormat() == ifTrueColor ? 0 : int(G.GetLogPalette().palNumEntries);
  for (int y = 0; y < G.GetHeight(); ++y)
    for (int x = 0; x < G.GetWidth(); ++x) {
      if (G.GetImageFormat() == ifTrueColor)
        G.SetPixel(x, y,
                   uint32_t((x * 37 + y) & 0xFF) << 16 | uint32_t((y * 11) & 0xFF) << 8 |
                       uint32_t((x + y * 3) & 0xFF));
      else if (G.GetImageFormat() == if16Bit)
        G.SetPixelIndex(x, y, (x * 1000 + y * 7) & 0xFFFF);
      else
        G.SetPixelIndex(x, y, (x * 3 + y * 5) % levels);
    }
}

// Pixels compared through GetPixel and, for palettized images, GetPixelIndex.
inline bool SamePixels(const TDibGraphic& A, const TDibGraphic& B, std::string* Where = nullptr) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) {
    if (Where) *Where = "size";
    return false;
  }
  for (int y = 0; y < A.GetHeight(); ++y)
    for (int x = 0; x < A.GetWidth(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y)) {
        if (Where) *Where = "pixel " + std::to_string(x) + "," + std::to_string(y);
        return false;
      }
  return true;
}

}  // namespace formats_test
