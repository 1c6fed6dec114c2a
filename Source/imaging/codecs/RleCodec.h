// DICOM RLE Lossless: a 64-byte header of sixteen little-endian 32-bit values (number of segments, then
// the offsets of segments 1 to 15 from the start of the header), then the segments, each a PackBits byte
// stream. Every sample is split into byte planes, most significant byte first: segment k of a frame holds
// byte (k mod B) of sample (k div B), B being the sample's byte count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CodecFrame.h"

// Checks an RLE frame's header against the description before any output is allocated: the segment count
// and offsets, and whether the segments could fill the frame at PackBits' greatest expansion (128 bytes
// from 2). Raises ERleError (or ECodecError for a description no codec takes) when they cannot.
void CheckRleFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info);

// Decodes one RLE frame into Dest, which must hold at least CodecFrameSize(Info) bytes. Samples are
// interleaved, or in planes when PlanarConfiguration is 1 and there is more than one sample per pixel.
// A segment that ends early leaves the rest of its bytes 0. Answers the bytes written (the frame size).
// Raises ERleError on a header that does not fit the frame or the description, or on segments too short
// to fill the frame whatever they hold (CheckRleFrame).
size_t DecodeRleFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest);
std::vector<uint8_t> DecodeRleFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info);

// Encodes one raw frame (layout as DecodeRleFrame writes it) as an RLE frame; each segment is padded to an
// even length with a zero byte. Raises before producing anything when Data is shorter than the frame.
std::vector<uint8_t> EncodeRleFrame(std::span<const uint8_t> Data, const TCodecFrameInfo& Info);

// Appends the PackBits encoding of Count bytes taken Stride bytes apart from the start of Data to Out.
void EncodeRleSegment(std::span<const uint8_t> Data, int Count, int Stride, std::vector<uint8_t>& Out);
