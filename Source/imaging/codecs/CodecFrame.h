// The narrow interface every pixel codec works through: a frame's bytes plus this small description in,
// the caller's buffer (or a new byte vector) out. Codecs know nothing of data sets or elements.
//
// Raw frame layout shared by every decoder and encoder: samples of CodecSampleBytes(BitsAllocated) bytes
// each (1 for up to 8 bits, 2 for 9 to 16, 4 for 17 to 32), little-endian, pixels left to right and rows
// top to bottom without padding; colour samples interleaved by pixel (R,G,B,R,G,B...) unless the codec says
// it honours PlanarConfiguration 1 (then one plane per sample, each Columns x Rows samples).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Exception.h"

// Largest decoded JPEG 2000 frame, in bytes, that a decoder takes memory for unless told otherwise.
inline constexpr uint64_t kDefaultJpeg2000FrameLimit = uint64_t{2} << 30;

struct TCodecFrameInfo {
  int Columns = 0;
  int Rows = 0;
  int SamplesPerPixel = 1;
  int BitsAllocated = 8;
  int BitsStored = 8;
  bool Signed = false;          // Pixel Representation 1: samples are two's complement in BitsStored bits
  int PhotometricCode = 1;      // 0 MONOCHROME1, 1 MONOCHROME2, 2 RGB, 3 ARGB, 4 YBR_FULL_422,
                                // 5 YBR_PARTIAL_422, 6 YBR_FULL, 7 CMYK; -1 (baseline RGB), 8 and 9 (YCbCr)
  int PlanarConfiguration = 0;  // 1: colour planes one after another
  // Largest raw frame, in bytes, a JPEG 2000 decoder takes memory for: a codestream of a few hundred bytes
  // declares a picture of any size, so the data do not bound it. A program that decodes larger pictures
  // raises it.
  uint64_t Jpeg2000FrameLimit = kDefaultJpeg2000FrameLimit;
};

// Bytes one sample takes in a raw frame: 1, 2 or 4. Raises ECodecError for BitsAllocated outside 1..32.
int CodecSampleBytes(int BitsAllocated);

// Checks the description (sizes 1..65535, samples 1..15, bits allocated 1..32, bits stored 1..allocated)
// and answers the raw frame's byte count, Columns x Rows x SamplesPerPixel x sample bytes.
size_t CodecFrameSize(const TCodecFrameInfo& Info);

class ECodecError : public Exception {
 public:
  using Exception::Exception;
};

// JPEG library failure. Message is the system's text; LibraryMessage the library's own formatted message.
class EJpegCodecError : public ECodecError {
 public:
  using ECodecError::ECodecError;
  EJpegCodecError(std::string message, std::string libraryMessage)
      : ECodecError(std::move(message)), LibraryMessage(std::move(libraryMessage)) {}
  std::string LibraryMessage;
};

// JPEG 2000 failure. CodecMessages holds the error texts the codec reported, one per line.
class EJpeg2000Error : public ECodecError {
 public:
  using ECodecError::ECodecError;
  EJpeg2000Error(std::string message, std::string codecMessages)
      : ECodecError(std::move(message)), CodecMessages(std::move(codecMessages)) {}
  std::string CodecMessages;
};

class ERleError : public ECodecError {
 public:
  using ECodecError::ECodecError;
};

// A buffer of Size bytes for a decoded frame. Raises ECodecError naming What and the size instead of
// letting std::bad_alloc escape when the memory cannot be had.
inline std::vector<uint8_t> AllocateFrameBuffer(size_t Size, const char* What) {
  try {
    return std::vector<uint8_t>(Size);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  throw ECodecError("Not enough memory for " + std::string(What) + " of " + std::to_string(Size) + " bytes");
}

// Text of every fatal JPEG library error raised by the decoders.
inline constexpr const char* kJpegFatalErrorText =
    "C RTL exit called(May be a jpeg decompress/compress error)";
