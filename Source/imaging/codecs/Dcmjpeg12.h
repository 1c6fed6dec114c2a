// JPEG binding to the 12-bit build of the IJG library with the lossless extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "CodecFrame.h"
#include "DcmjpegCommon.h"

// Decodes a JPEG frame of sample precision 9 to 12 bits (or a lossless one of lower precision) into Dest,
// which must hold CodecFrameSize(Info) bytes; answers the bytes written. Samples come interleaved. Lossy
// three-sample streams are converted to RGB as the library decides; lossless ones are never converted.
// Other rules as for DecodeJpeg8.
size_t DecodeJpeg12(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest);
size_t DecodeJpeg12(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest,
                    std::string* DataError);
std::vector<uint8_t> DecodeJpeg12(std::span<const uint8_t> Src, const TCodecFrameInfo& Info);
std::vector<uint8_t> DecodeJpeg12(std::span<const uint8_t> Src, const TCodecFrameInfo& Info,
                                  std::string* DataError);

// Encodes a raw frame of 2-byte samples (BitsAllocated 9 to 16). Processes 0 and 1 write an extended-process
// stream of 12 bits (BitsStored above 12 is refused); the lossless process writes 12 bits, or hands data of
// 13 to 16 bits stored to EncodeJpeg16. Otherwise as EncodeJpeg8.
std::vector<uint8_t> EncodeJpeg12(std::span<const uint8_t> Data, const TCodecFrameInfo& Info, int Process,
                                  int Quality);
