// Fuzz target: one frame through a pixel codec, behind a small frame description.
//
// Input: 9 bytes of description, then the frame's bytes.
//   byte 0     codec: 0 RLE, 1 JPEG 8-bit build, 2 JPEG 12-bit build, 3 JPEG 16-bit build,
//              4 JPEG 2000 codestream, 5 JPEG 2000 JP2 file (taken modulo 6)
//   bytes 1-2  Columns, bytes 3-4 Rows (little endian)
//   byte 5     Samples per Pixel (low 4 bits)
//   byte 6     Bits Allocated, byte 7 Bits Stored (low 6 bits each)
//   byte 8     bit 0 signed, bit 1 planar configuration 1, high 4 bits photometric code + 1 (-1 to 14)
//
// Properties: a frame is allocated only after the codec's check of its header passed; decoding never crashes,
// hangs or raises anything but ECodecError for a description the codecs accept; it writes only inside the
// frame buffer and writes all of it (the same input decoded into a buffer of zeros and into one of 0xA5 bytes
// gives the same frame); a decoded frame encoded again as RLE decodes to the same bytes.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "CodecFrame.h"
#include "Dcmjpeg12.h"
#include "Dcmjpeg16.h"
#include "Dcmjpeg2000Ex.h"
#include "Dcmjpeg8.h"
#include "DcmjpegCommon.h"
#include "FuzzSupport.h"
#include "Notify.h"
#include "RleCodec.h"

namespace {

using kestra::fuzz::Fail;

// The buffer is the caller's, sized from the description once the codec's own check of the frame's header
// (CheckRleFrame, CheckJpegFrame, CheckJpeg2000Frame) has found that the compressed data can fill it. RLE
// and JPEG data fill at most a bounded multiple of their length, so their frames are taken at any declared
// size. JPEG 2000 codes a plain picture of any size in a few hundred bytes; its frames are bounded by the
// codec's own limit, set here below its 2 GiB default to what the fuzzer's memory limit allows (16 MiB holds
// a dental frame of 2900 x 1400 x 3 bytes).
constexpr uint64_t kJpeg2000FrameLimit = uint64_t{16} << 20;
// The RLE round trip is made up to a smaller size, where it costs no more than the decoding.
constexpr size_t kMaxRoundTripBytes = size_t{1} << 20;

// The check a caller makes before it allocates the frame; raises ECodecError when the data cannot fill it.
void CheckBeforeAllocating(int Codec, std::span<const uint8_t> Src, const TCodecFrameInfo& Info) {
  switch (Codec) {
    case 0:
      CheckRleFrame(Src, Info);
      return;
    case 1:
    case 2:
    case 3:
      CheckJpegFrame(Src, Info);
      return;
    case 4:
      CheckJpeg2000Frame(Src, Info, kJ2kFormatCodestream);
      return;
    default:
      CheckJpeg2000Frame(Src, Info, kJ2kFormatJp2);
      return;
  }
}

size_t Decode(int Codec, std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest) {
  switch (Codec) {
    case 0:
      return DecodeRleFrame(Src, Info, Dest);
    case 1:
      return DecodeJpeg8(Src, Info, Dest);
    case 2:
      return DecodeJpeg12(Src, Info, Dest);
    case 3:
      return DecodeJpeg16(Src, Info, Dest);
    case 4:
      return DecodeJpeg2000(Src, Info, Dest, kJ2kFormatCodestream);
    default:
      return DecodeJpeg2000(Src, Info, Dest, kJ2kFormatJp2);
  }
}

// Decodes into a buffer of exactly the frame's size filled with Fill; false when the codec refuses.
bool DecodeFilled(int Codec, std::span<const uint8_t> Src, const TCodecFrameInfo& Info, size_t FrameSize,
                  uint8_t Fill, std::vector<uint8_t>& Out) {
  Out.assign(FrameSize, Fill);
  try {
    const size_t written = Decode(Codec, Src, Info, Out);
    if (written != FrameSize) {
      Fail("codec " + std::to_string(Codec) + " answered " + std::to_string(written) +
           " bytes for a frame of " + std::to_string(FrameSize));
    }
    return true;
  } catch (const ECodecError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageNotifier([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  kestra::fuzz::TParamReader params({Data, Size});
  const int codec = params.Byte() % 6;
  TCodecFrameInfo info;
  info.Columns = params.Word();
  info.Rows = params.Word();
  info.SamplesPerPixel = params.Byte() & 0x0F;
  info.BitsAllocated = params.Byte() & 0x3F;
  info.BitsStored = params.Byte() & 0x3F;
  const uint8_t flags = params.Byte();
  info.Signed = (flags & 1) != 0;
  info.PlanarConfiguration = (flags >> 1) & 1;
  info.PhotometricCode = (flags >> 4) - 1;
  info.Jpeg2000FrameLimit = kJpeg2000FrameLimit;
  const std::span<const uint8_t> frame = params.Rest();

  size_t frameSize = 0;
  try {
    frameSize = CodecFrameSize(info);
  } catch (const ECodecError&) {
    return 0;
  }
  try {
    CheckBeforeAllocating(codec, frame, info);
  } catch (const ECodecError&) {
    return 0;
  }

  std::vector<uint8_t> zeros;
  std::vector<uint8_t> pattern;
  const bool decoded = DecodeFilled(codec, frame, info, frameSize, 0x00, zeros);
  if (DecodeFilled(codec, frame, info, frameSize, 0xA5, pattern) != decoded) {
    Fail("codec " + std::to_string(codec) + " decided differently on the same input");
  }
  if (!decoded) return 0;
  if (zeros != pattern) {
    size_t at = 0;
    while (zeros[at] == pattern[at]) ++at;
    Fail("codec " + std::to_string(codec) + " left byte " + std::to_string(at) + " of a " +
         std::to_string(frameSize) + "-byte frame unwritten (or decodes differently each time)");
  }

  // The decoded frame survives an RLE round trip wherever RLE can hold it.
  if (frameSize > kMaxRoundTripBytes) return 0;
  std::vector<uint8_t> rle;
  try {
    rle = EncodeRleFrame(zeros, info);
  } catch (const ECodecError&) {
    return 0;  // 17- to 24-bit samples or more than 15 segments: no RLE layout
  }
  std::vector<uint8_t> back;
  if (!DecodeFilled(0, rle, info, frameSize, 0x5A, back))
    Fail("an RLE frame the encoder wrote does not decode");
  if (back != zeros) Fail("an RLE round trip changed the frame");
  return 0;
}
