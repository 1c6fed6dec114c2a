// JPEG 2000 binding to OpenJPEG 2.5, working on whole frames in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CodecFrame.h"

// Input formats of DecodeJpeg2000. The JPT (JPIP) stream is not read by OpenJPEG 2.5: it is refused as an
// unknown format, like every other value.
inline constexpr int kJ2kFormatCodestream = 0;
inline constexpr int kJ2kFormatJp2 = 1;

// Decodes a JPEG 2000 frame into Dest, which must hold CodecFrameSize(Info) bytes; answers the bytes
// written. A codestream-format frame that starts with the JP2 signature box is read as a JP2 file. The image
// must be Columns x Rows with SamplesPerPixel components, none subsampled, each of a precision that fits the
// raw sample width; samples come interleaved, as the codestream's values (signed components as two's
// complement). Raises EJpeg2000Error: "ERROR -> j2k_to_image : Unknown input image format" for a format other
// than 0 or 1, "ERROR -> j2k_to_image: failed to decode image!" when the codec fails, or a text naming the
// mismatch. Codec errors and warnings are shown through NotifyMessage.
size_t DecodeJpeg2000(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest,
                      int Format = kJ2kFormatCodestream);
std::vector<uint8_t> DecodeJpeg2000(std::span<const uint8_t> Src, const TCodecFrameInfo& Info,
                                    int Format = kJ2kFormatCodestream);

// Threads OpenJPEG may use to decode one frame. 0 (the default) means one per processor; the environment
// variable KESTRA_J2K_THREADS, read once at the first decode, sets the starting value. The decoded samples do
// not depend on it.
void SetJpeg2000DecodeThreads(int Count);
int GetJpeg2000DecodeThreads();

// Checks a JPEG 2000 frame against its description from the image header (SIZ) of its codestream, directly
// or in the JP2 file's codestream box, before any output is allocated: Columns x Rows and SamplesPerPixel
// components. Raises EJpeg2000Error: the unknown-format text for a format other than 0 or 1, the decode
// text when no image header is found (the reason shown through NotifyMessage), or a text naming the
// mismatch. The picture's own size is not bounded by the length of the codestream (JPEG 2000 codes a plain
// picture of any size in a few hundred bytes), so a frame larger than Info.Jpeg2000FrameLimit bytes is
// refused too. The decoders check that limit as well.
void CheckJpeg2000Frame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info,
                        int Format = kJ2kFormatCodestream);

// Encodes a raw frame (1 or 3 samples per pixel, up to 16 bits stored, interleaved or planar) as a raw
// JPEG 2000 codestream: reversible 5/3 wavelet, one layer, every coding pass kept (lossless whatever the
// quality), up to 6 resolutions (fewer for frames under 32 pixels a side), components of BitsStored
// precision, signed when Info.Signed, and the comment "Created by OpenJPEG version 0.9". The codestream is
// not padded. Raises EJpeg2000Error("failed to encode image") when the codec fails, before anything is
// returned.
std::vector<uint8_t> EncodeJpeg2000(std::span<const uint8_t> Data, const TCodecFrameInfo& Info, int Quality);

// Message callbacks installed on every codec object. `client` is the binding's record of the call: errors
// and warnings are kept there and shown through NotifyMessage once the codec call has returned (nothing
// may throw inside the codec); information is dropped. With no record they are dropped as well.
void J2kErrorCallback(const char* Text, void* client);
void J2kWarningCallback(const char* Text, void* client);
void J2kInfoCallback(const char* Text, void* client);
