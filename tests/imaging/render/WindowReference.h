// The display value of a sample under a window, formed as the window was first written: the
// single-precision factor 255 / (High - Low) times v - Low in long double (exact at these sizes), then cut
// toward zero or rounded to nearest with halves to even. Tests hold the kernels to it.
#pragma once

#include <cmath>
#include <cstdint>

namespace windowref {

inline uint8_t LongDoubleWindow(int64_t V, int Low, int High, bool Invert, bool Round) {
  const float d = static_cast<float>(static_cast<int64_t>(High) - Low);
  int w;
  if (V < Low) {
    w = 0;
  } else if (V > High) {
    w = 255;
  } else if (d == 0.0f) {
    w = 0;
  } else {
    const long double p = static_cast<long double>(255.0f / d) * static_cast<long double>(V - Low);
    const long double r = Round ? std::nearbyintl(p) : std::truncl(p);
    w = r <= 0 ? 0 : r >= 255 ? 255 : static_cast<int>(r);
  }
  return static_cast<uint8_t>(Invert ? 255 - w : w);
}

}  // namespace windowref
