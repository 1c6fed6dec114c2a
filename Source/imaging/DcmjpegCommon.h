// Pieces shared by the three JPEG builds (Dcmjpeg8, Dcmjpeg12, Dcmjpeg16) that need no library types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "CodecFrame.h"

// JPEG process codes taken by the encoders.
inline constexpr int kJpegProcessBaseline = 0;  // sequential DCT, 8-bit tables forced in the 8-bit build
inline constexpr int kJpegProcessExtended = 1;  // sequential DCT
inline constexpr int kJpegProcessLossless = 2;  // lossless, selection value 1, point transform 0

namespace kestra::detail {

// The first frame marker of a JPEG stream: its code (0xC0..0xCF or 0xF7 for JPEG-LS) and sample
// precision; Marker 0 when the stream holds none before its scan data or its end.
struct JpegFrameHeader {
  int Marker = 0;
  int Precision = 0;
};
JpegFrameHeader ScanJpegFrameHeader(std::span<const uint8_t> data);

// Reads sample `index` (a raw frame's little-endian sample of `bytes` bytes).
inline uint32_t ReadRawSample(const uint8_t* data, size_t index, int bytes) {
  const uint8_t* p = data + index * static_cast<size_t>(bytes);
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    default:
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
}

inline void WriteRawSample(uint8_t* data, size_t index, int bytes, uint32_t value) {
  uint8_t* p = data + index * static_cast<size_t>(bytes);
  p[0] = static_cast<uint8_t>(value);
  if (bytes >= 2) p[1] = static_cast<uint8_t>(value >> 8);
  if (bytes == 4) {
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
  }
}

// Index of sample `sample` of pixel `pixel` in a raw frame, interleaved or planar.
inline size_t RawSampleIndex(const TCodecFrameInfo& info, size_t pixel, int sample, size_t pixels) {
  if (info.PlanarConfiguration == 1 && info.SamplesPerPixel > 1)
    return static_cast<size_t>(sample) * pixels + pixel;
  return pixel * static_cast<size_t>(info.SamplesPerPixel) + static_cast<size_t>(sample);
}

// Sign-extends every sample of a raw frame from `bitsStored` bits to its full width.
void SignExtendSamples(std::span<uint8_t> raw, int sampleBytes, int bitsStored);

}  // namespace kestra::detail
