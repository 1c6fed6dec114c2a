/*
 * Shared helpers of the JPEG bindings: two scanners of the marker segments at the start of a JPEG
 * stream, sign extension of raw samples, and text for frame sizes. Before decoding, CheckJpegFrame
 * uses ReadJpegFrameGeometry to refuse a frame with no frame header, a JPEG-LS frame, a DCT frame
 * of another precision, and a size or sample-count mismatch. It also refuses data too short for
 * the coding units the header declares.
 */
#include "DcmjpegCommon.h"

#include <algorithm>
#include <string>

#include "Notify.h"

namespace kestra::detail {

// A strict scan: every segment must start right at a marker, or the answer is empty. A
// frame-header marker answers the marker and the byte after its two length bytes, which is the
// sample precision. Standalone markers take two bytes and other segments 2 plus their length. End
// of image, start of scan, or a truncated length end the scan with an empty answer.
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
    // Frame headers are C0 to CF except C4, C8 and CC, plus F7.
    const bool frame =
        (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
        marker == 0xF7;
    if (frame) return {marker, i + 4 < size ? data[i + 4] : 0};
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA || i + 3 >= size) return {};
    const size_t length = static_cast<size_t>(data[i + 2]) << 8 | data[i + 3];
    if (length < 2) return {};
    i += 2 + length;
  }
  return {};
}

// Unlike ScanJpegFrameHeader, this skips stray bytes between segments and requires the whole frame
// header to lie within the data.
JpegFrameGeometry ReadJpegFrameGeometry(std::span<const uint8_t> data) {
  const size_t size = data.size();
  JpegFrameGeometry g;
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return g;
  size_t i = 2;
  while (true) {
    while (i < size && data[i] != 0xFF) ++i;  // stray bytes before a marker
    while (i < size && data[i] == 0xFF) ++i;  // fill bytes
    if (i >= size) return g;
    const int marker = data[i++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no segment
    if (marker == 0xD9 || marker == 0xDA) return g;  // end of image or a scan before any frame header
    if (i + 2 > size) return g;
    const size_t length = static_cast<size_t>(data[i]) << 8 | data[i + 1];
    if (length < 2 || i + length > size) return g;
    const bool frame =
        (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
        marker == 0xF7;
    if (!frame) {
      i += length;
      continue;
    }
    const uint8_t* p = data.data() + i;
    if (length < 8) return g;
    const int components = p[7];
    if (length < 8 + 3 * static_cast<size_t>(components)) return g;
    g.Marker = marker;
    g.Precision = p[2];
    g.Height = p[3] << 8 | p[4];
    g.Width = p[5] << 8 | p[6];
    g.Components = components;
    // Sampling factors outside 1..4 are the library's to refuse; here they count as 1.
    auto factor = [](int f) { return f >= 1 && f <= 4 ? f : 1; };
    // The sampling maxima across components set each component's size: ceil(Width x h / hMax) by
    // ceil(Height x v / vMax).
    int hMax = 1, vMax = 1;
    for (int k = 0; k < components; ++k) {
      hMax = std::max(hMax, factor(p[9 + 3 * k] >> 4));
      vMax = std::max(vMax, factor(p[9 + 3 * k] & 0x0F));
    }
    const bool lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
    for (int k = 0; k < components; ++k) {
      const uint64_t w = (static_cast<uint64_t>(g.Width) * factor(p[9 + 3 * k] >> 4) + hMax - 1) / hMax;
      const uint64_t h = (static_cast<uint64_t>(g.Height) * factor(p[9 + 3 * k] & 0x0F) + vMax - 1) / vMax;
      // Coding units are samples for lossless frames and 8 x 8 blocks otherwise. E.g. a 16 x 16
      // frame with Y at 2 x 2 and two chroma components at 1 x 1: Y is 16 x 16 (4 blocks) and each
      // chroma component is 8 x 8 (1 block), 6 in all.
      g.CodingUnits += lossless ? w * h : ((w + 7) / 8) * ((h + 7) / 8);
    }
    g.Found = true;
    return g;
  }
}

// Does nothing when bitsStored fills the sample or is below 1, and leaves alone any trailing bytes
// short of a whole sample. E.g. with 12 bits stored, 0x0800 becomes 0xFFFFF800 before it is
// written back.
void SignExtendSamples(std::span<uint8_t> raw, int sampleBytes, int bitsStored) {
  const int width = sampleBytes * 8;
  if (bitsStored < 1 || bitsStored >= width) return;
  const uint32_t mask = (uint32_t{1} << bitsStored) - 1;
  const uint32_t sign = uint32_t{1} << (bitsStored - 1);
  const size_t count = raw.size() / static_cast<size_t>(sampleBytes);
  for (size_t k = 0; k < count; ++k) {
    uint32_t v = ReadRawSample(raw.data(), k, sampleBytes) & mask;
    if (v & sign) v |= ~mask;
    WriteRawSample(raw.data(), k, sampleBytes, v);
  }
}

std::string Dimensions(int64_t columns, int64_t rows, int samples) {
  return std::to_string(columns) + " x " + std::to_string(rows) + " with " + std::to_string(samples) +
         (samples == 1 ? " sample" : " samples");
}

}  // namespace kestra::detail

using kestra::detail::Dimensions;

void CheckJpegFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info) {
  const kestra::detail::JpegFrameGeometry g = kestra::detail::ReadJpegFrameGeometry(Src);
  if (!g.Found) {
    const std::string reason = "JPEG frame of " + std::to_string(Src.size()) +
                               " bytes has no frame header (SOF) before its scan data";
    NotifyMessage(reason);
    throw EJpegCodecError(kJpegFatalErrorText, reason);
  }
  if (g.Marker == 0xF7) throw EJpegCodecError("JPEG-LS frames cannot be decoded");
  // The DCT processes are defined for 8 and 12 bits only; a library build for other precisions decodes
  // such a stream to values that have nothing to do with the picture.
  const bool lossless = g.Marker == 0xC3 || g.Marker == 0xC7 || g.Marker == 0xCB || g.Marker == 0xCF;
  if (!lossless && g.Precision != 8 && g.Precision != 12)
    throw EJpegCodecError("JPEG frame of a DCT process has a sample precision of " + std::to_string(g.Precision) +
                     " bits; only 8 and 12 bits are defined");
  const std::string expected = Dimensions(Info.Columns, Info.Rows, Info.SamplesPerPixel);
  if (g.Width != Info.Columns || g.Height != Info.Rows)
    throw EJpegCodecError("JPEG frame is " + Dimensions(g.Width, g.Height, g.Components) + ", expected " +
                     expected);
  // A three-component stream is also accepted for one sample per pixel.
  if (g.Components != Info.SamplesPerPixel && !(g.Components == 3 && Info.SamplesPerPixel == 1))
    throw EJpegCodecError("JPEG frame decodes to " + Dimensions(g.Width, g.Height, g.Components) + ", expected " +
                     expected);
  // Requires at least one bit per coding unit; e.g. a 512 x 512 single-component lossy frame has
  // 4096 blocks and needs at least 512 bytes.
  if (static_cast<uint64_t>(Src.size()) * 8 < g.CodingUnits)
    throw EJpegCodecError("JPEG frame of " + std::to_string(Src.size()) + " bytes is too short to code " +
                     Dimensions(g.Width, g.Height, g.Components));
}
