// JPEG binding to the 16-bit build of the IJG library with the lossless extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "CodecFrame.h"
#include "DcmjpegCommon.h"

// Decodes a lossless JPEG frame of any precision up to 16 bits into Dest, which must hold
// CodecFrameSize(Info) bytes; answers the bytes written. Rules as for DecodeJpeg12.
size_t DecodeJpeg16(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest);
size_t DecodeJpeg16(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest,
                    std::string* DataError);
std::vector<uint8_t> DecodeJpeg16(std::span<const uint8_t> Src, const TCodecFrameInfo& Info);
std::vector<uint8_t> DecodeJpeg16(std::span<const uint8_t> Src, const TCodecFrameInfo& Info,
                                  std::string* DataError);

// Encodes a raw frame of 2-byte samples losslessly as a 16-bit stream (selection value 1, point transform
// 0). Only the lossless process is accepted. Otherwise as EncodeJpeg8.
std::vector<uint8_t> EncodeJpeg16(std::span<const uint8_t> Data, const TCodecFrameInfo& Info, int Process,
                                  int Quality);
