// JPEG binding to the 8-bit build of the IJG library with the lossless extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "CodecFrame.h"
#include "DcmjpegCommon.h"

// Decodes a JPEG frame of sample precision up to 8 bits (baseline, extended, progressive or lossless) into
// Dest, which must hold CodecFrameSize(Info) bytes; answers the bytes written. Samples come interleaved.
// For three samples the output is R,G,B; the stream's colour space follows Info.PhotometricCode: 2 RGB;
// 4, 5, 6, 8, 9 YCbCr (converted to RGB); otherwise, for lossy streams, a JFIF marker means YCbCr, an Adobe
// marker its transform, neither RGB. Lossless streams are never colour-converted unless the code says YCbCr.
// Signed samples are sign-extended from BitsStored. The stream must have exactly Rows x Columns x samples.
// Fatal library errors are shown through NotifyMessage and raise EJpegCodecError(kJpegFatalErrorText);
// the first library warning is shown and decoding goes on. Damaged coded data (a corrupt or missing part of
// a scan) is such a warning: the samples from there on are what the library made of the damage. The forms
// with DataError put into it the first warning of that kind (for example "Corrupt JPEG data: bad Huffman
// code"), or an empty text when the data were whole (a null DataError is allowed).
size_t DecodeJpeg8(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest);
size_t DecodeJpeg8(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest,
                   std::string* DataError);
std::vector<uint8_t> DecodeJpeg8(std::span<const uint8_t> Src, const TCodecFrameInfo& Info);
std::vector<uint8_t> DecodeJpeg8(std::span<const uint8_t> Src, const TCodecFrameInfo& Info,
                                 std::string* DataError);

// Encodes a raw frame of 1-byte samples (BitsAllocated up to 8) with the given process (kJpegProcess...)
// and quality (0..100, lossy processes only). The colour space of the data is kept as the photometric code
// names it; codes 4 and 5 are coded with 2 x 1 chroma sampling when lossy. The result has even length (one
// zero byte appended when needed). Raises EJpegCodecError with the library's message on failure.
std::vector<uint8_t> EncodeJpeg8(std::span<const uint8_t> Data, const TCodecFrameInfo& Info, int Process,
                                 int Quality);
