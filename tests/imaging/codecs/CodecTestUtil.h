// Helpers for the codec tests: synthetic frames, a captured message notifier, small stream parsers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CapturedMessages.h"
#include "CodecFrame.h"
#include "DcmjpegCommon.h"
#include "Notify.h"

namespace codec_test {

inline TCodecFrameInfo Frame(int columns, int rows, int samples, int bitsAllocated, int bitsStored,
                             bool isSigned = false, int photometric = -2, int planar = 0) {
  TCodecFrameInfo info;
  info.Columns = columns;
  info.Rows = rows;
  info.SamplesPerPixel = samples;
  info.BitsAllocated = bitsAllocated;
  info.BitsStored = bitsStored;
  info.Signed = isSigned;
  info.PhotometricCode = photometric != -2 ? photometric : (samples == 3 ? 2 : 1);
  info.PlanarConfiguration = planar;
  return info;
}

// A smooth picture with some noise, every sample inside BitsStored (sign-extended when signed), laid out
// as the description says (planar when PlanarConfiguration is 1).
inline std::vector<uint8_t> SyntheticFrame(const TCodecFrameInfo& info, uint32_t seed = 1) {
  std::vector<uint8_t> out(CodecFrameSize(info));
  const int bytes = CodecSampleBytes(info.BitsAllocated);
  const size_t pixels = static_cast<size_t>(info.Columns) * info.Rows;
  const int64_t range = int64_t{1} << info.BitsStored;
  std::mt19937 random(seed);
  for (int y = 0; y < info.Rows; ++y)
    for (int x = 0; x < info.Columns; ++x)
      for (int s = 0; s < info.SamplesPerPixel; ++s) {
        int64_t v =
            (int64_t{x} * 7 + int64_t{y} * 3 + s * 40) * range / (8 * (info.Columns + info.Rows) + 120);
        v += static_cast<int64_t>(random() % 5);
        v = std::min<int64_t>(std::max<int64_t>(v, 0), range - 1);
        if (info.Signed) v -= range / 2;
        const size_t pixel = static_cast<size_t>(y) * info.Columns + x;
        kestra::detail::WriteRawSample(out.data(), kestra::detail::RawSampleIndex(info, pixel, s, pixels),
                                       bytes, static_cast<uint32_t>(v));
      }
  return out;
}

// Largest difference between two raw frames of the same description, samples read as signed when Signed.
inline int64_t MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             const TCodecFrameInfo& info) {
  const int bytes = CodecSampleBytes(info.BitsAllocated);
  const size_t count = std::min(a.size(), b.size()) / bytes;
  int64_t worst = a.size() == b.size() ? 0 : INT64_MAX;
  auto value = [&](const std::vector<uint8_t>& v, size_t k) -> int64_t {
    const uint32_t raw = kestra::detail::ReadRawSample(v.data(), k, bytes);
    if (!info.Signed) return raw;
    const int width = 8 * bytes;
    return width == 32 ? static_cast<int32_t>(raw)
                       : static_cast<int64_t>(raw) - ((raw >> (width - 1)) ? (int64_t{1} << width) : 0);
  };
  for (size_t k = 0; k < count; ++k) worst = std::max<int64_t>(worst, std::llabs(value(a, k) - value(b, k)));
  return worst;
}

using ::CapturedMessages;

}  // namespace codec_test
