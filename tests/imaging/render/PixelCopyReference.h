// Where each pixel goes under a quarter turn, a half turn or a flip, told independently of the kernels:
// tests hold the library's pixel copies (and the frame geometry built on them) to it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "DCM_DisplayKernels.h"

namespace pixelcopyref {

// Destination element of source element (x, y) of a Columns x Rows frame.
inline size_t ReferenceIndex(TPixelCopy Op, size_t x, size_t y, size_t Columns, size_t Rows) {
  switch (Op) {
    case TPixelCopy::CW:
      return x * Rows + (Rows - 1 - y);
    case TPixelCopy::CCW:
      return (Columns - 1 - x) * Rows + y;
    case TPixelCopy::By180:
      return Columns * Rows - 1 - (y * Columns + x);
    case TPixelCopy::Vertical:
      return (Rows - 1 - y) * Columns + x;
    case TPixelCopy::Horizontal:
      return y * Columns + (Columns - 1 - x);
  }
  return 0;
}

// Src (Columns x Rows elements of ElementBytes bytes) copied as Op copies it.
inline std::vector<uint8_t> Copied(TPixelCopy Op, size_t ElementBytes, const std::vector<uint8_t>& Src,
                                   int Columns, int Rows) {
  std::vector<uint8_t> out(Src.size(), 0xEE);
  for (size_t y = 0; y < static_cast<size_t>(Rows); ++y)
    for (size_t x = 0; x < static_cast<size_t>(Columns); ++x) {
      const size_t to = ReferenceIndex(Op, x, y, static_cast<size_t>(Columns), static_cast<size_t>(Rows));
      std::memcpy(out.data() + to * ElementBytes,
                  Src.data() + (y * static_cast<size_t>(Columns) + x) * ElementBytes, ElementBytes);
    }
  return out;
}

}  // namespace pixelcopyref
