/*
 * Validates a frame description and derives its size in bytes, raising ECodecError for any value
 * out of range.
 */
#include "CodecFrame.h"

#include <string>

int CodecSampleBytes(int BitsAllocated) {
  if (BitsAllocated < 1 || BitsAllocated > 32)
    throw ECodecError("Bits Allocated " + std::to_string(BitsAllocated) + " is not supported by the codecs");
  // A sample takes 1, 2 or 4 bytes: 12 bits allocated gives 2, and 24 gives 4.
  if (BitsAllocated <= 8) return 1;
  if (BitsAllocated <= 16) return 2;
  return 4;
}

size_t CodecFrameSize(const TCodecFrameInfo& Info) {
  auto bad = [](const std::string& what, int value) {
    return ECodecError("Invalid frame description: " + what + " " + std::to_string(value));
  };
  if (Info.Columns < 1 || Info.Columns > 65535) throw bad("Columns", Info.Columns);
  if (Info.Rows < 1 || Info.Rows > 65535) throw bad("Rows", Info.Rows);
  if (Info.SamplesPerPixel < 1 || Info.SamplesPerPixel > 15)
    throw bad("Samples per Pixel", Info.SamplesPerPixel);
  // Called before the Bits Stored check, so a bad Bits Allocated is the error that gets reported.
  const int sampleBytes = CodecSampleBytes(Info.BitsAllocated);
  if (Info.BitsStored < 1 || Info.BitsStored > Info.BitsAllocated) throw bad("Bits Stored", Info.BitsStored);
  // Example: 512 × 512 pixels, one sample, 16 bits gives 524,288 bytes. At the limits, the product
  // still fits a 64-bit size_t.
  return static_cast<size_t>(Info.Columns) * static_cast<size_t>(Info.Rows) *
         static_cast<size_t>(Info.SamplesPerPixel) * static_cast<size_t>(sampleBytes);
}
