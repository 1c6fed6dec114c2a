/*
 * Finds the first frame marker and its precision in a JPEG stream by walking its marker segments,
 * and sign-extends raw little-endian samples in place.
 */
#include "DcmjpegCommon.h"

namespace kestra::detail {

JpegFrameHeader ScanJpegFrameHeader(std::span<const uint8_t> data) {
  const size_t size = data.size();
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return {};
  size_t i = 2;
  while (i + 1 < size) {
    if (data[i] != 0xFF) return {};
    const int marker = data[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    const bool frame =
        (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
        marker == 0xF7;
    // The precision byte follows the marker and its two-byte length; a stream cut short before it
    // reports precision 0.
    if (frame) return {marker, i + 4 < size ? data[i + 4] : 0};
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA || i + 3 >= size) return {};
    const size_t length = static_cast<size_t>(data[i + 2]) << 8 | data[i + 3];
    if (length < 2) return {};
    // The length counts its own two bytes but not the marker's, so this lands on the next marker.
    i += 2 + length;
  }
  return {};
}

void SignExtendSamples(std::span<uint8_t> raw, int sampleBytes, int bitsStored) {
  const int width = sampleBytes * 8;
  if (bitsStored < 1 || bitsStored >= width) return;
  // For 12 bits in 2 bytes, mask is 0x0FFF and sign 0x0800; a raw 0x0FFF gains the high bits and
  // is written back as 0xFFFF.
  const uint32_t mask = (uint32_t{1} << bitsStored) - 1;
  const uint32_t sign = uint32_t{1} << (bitsStored - 1);
  const size_t count = raw.size() / static_cast<size_t>(sampleBytes);
  for (size_t k = 0; k < count; ++k) {
    uint32_t v = ReadRawSample(raw.data(), k, sampleBytes) & mask;
    if (v & sign) v |= ~mask;
    WriteRawSample(raw.data(), k, sampleBytes, v);
  }
}

}  // namespace kestra::detail
