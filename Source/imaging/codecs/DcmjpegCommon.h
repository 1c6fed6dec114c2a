// Pieces shared by the three JPEG builds (Dcmjpeg8, Dcmjpeg12, Dcmjpeg16) that need no library types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "CodecFrame.h"
#include "LittleEndian.h"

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

// What the frame header (SOF) of a JPEG stream declares, read the way the IJG library reads markers: bytes
// between markers are skipped, and a marker segment whose length runs past the data ends the search.
// Found is false when no complete frame header comes before the first scan, the end of image or the end of
// the data.
struct JpegFrameGeometry {
  bool Found = false;
  int Marker = 0;
  int Precision = 0;
  int Width = 0;
  int Height = 0;
  int Components = 0;
  uint64_t CodingUnits = 0;  // 8x8 blocks (DCT processes) or samples (lossless) over all components
};
JpegFrameGeometry ReadJpegFrameGeometry(std::span<const uint8_t> data);

// "C x R with S samples" (or "1 sample"): a picture's size as the codecs' messages give it.
std::string Dimensions(int64_t columns, int64_t rows, int samples);

// Reads sample `index` (a raw frame's little-endian sample of `bytes` bytes).
inline uint32_t ReadRawSample(const uint8_t* data, size_t index, int bytes) {
  const uint8_t* p = data + index * static_cast<size_t>(bytes);
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return ReadLe16(p);
    default:
      return ReadLe32(p);
  }
}

inline void WriteRawSample(uint8_t* data, size_t index, int bytes, uint32_t value) {
  uint8_t* p = data + index * static_cast<size_t>(bytes);
  if (bytes == 4) {
    WriteLe32(p, value);
  } else if (bytes >= 2) {
    WriteLe16(p, value);
  } else {
    p[0] = static_cast<uint8_t>(value);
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

// Checks a JPEG frame against its description from the frame's own bytes, before any output is allocated.
// The frame header must come before the first scan and give Columns x Rows and SamplesPerPixel components (a
// three-component stream read as one sample, its luminance, is let through), and the frame must be long
// enough to code that picture: every entropy-coded stream spends at least one bit per 8x8 block (DCT
// processes) or per sample (lossless). Raises EJpegCodecError: kJpegFatalErrorText when there is no frame
// header (the reason in LibraryMessage), "JPEG-LS frames cannot be decoded", or a text naming the mismatch
// (a DCT process with a sample precision other than 8 or 12 bits included).
void CheckJpegFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info);
