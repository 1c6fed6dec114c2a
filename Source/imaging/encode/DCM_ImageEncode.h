// Pixel-data encoding on write: the imaging layer's side of TDicomAttribute::WriteBinaryValue.
//
// When an element list is written, each frame of its Pixel Data is either copied in its stored form (the
// stored transfer syntax is the stream's, both are native, or a baseline JPEG goes to an extended-process
// stream) or encoded for the stream's transfer syntax: native little or big endian, RLE Lossless, JPEG
// (baseline, extended, lossless) or JPEG 2000. Frames that were decoded for display (Decoded) are always
// encoded from their raw form, since they may have been turned or re-cut.
//
// What is written always matches the image description written before it. Frames are encoded in the form
// (0028,0004) and (0028,0006) declare. Colour frames that were converted to RGB for display are converted
// back to YBR_FULL, and to YBR_FULL_422 / YBR_PARTIAL_422 for native and lossy JPEG streams, when the
// stream keeps the stored transfer syntax or is a lossy JPEG one; in every other case (a palette colour
// image, another transfer syntax, a form the target cannot hold) the image becomes RGB: every frame is
// decoded, and (0028,0002), (0028,0004), (0028,0006) and the bit depths are set to describe 8-bit RGB by
// pixel before anything is written (PrepareImageForWrite).
//
// Everything that can fail (frames that cannot be decoded, layouts a codec cannot take, JPEG-LS and unknown
// target syntaxes, the codecs themselves) runs in PrepareImageForWrite, before the first element is
// written: the frames are encoded there and handed to the writer. Frames of images inside sequence items
// are encoded when they are written, and a failure there raises before that frame's value is written: no
// empty fragment and no half-written value is ever reported as a success.
//
// A decoded frame whose bytes already are what a little-endian native stream takes (samples in the declared
// layout, no colour to convert back, no bits to pack) is written from its own memory, without a copy. A
// big-endian stream gets a swapped copy of each frame; the frame in memory stays as it is. With the
// stream's KeepStream, each frame written is re-pointed to its bytes in the target stream and takes the
// stream's transfer syntax.
//
// Native multi-frame 1-bit pixel data is written as one run of bits: frame 2 starts at bit
// Rows x Columns x Samples of the value, not at the next whole byte. Those frames keep their bytes in
// memory under KeepStream, since past the first none starts on a byte of the target.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_Stream.h"

class TDicomImage;

// Installs WriteBinaryValueForImage, MakeFrameRawForImage and PrepareImageForWrite as the data layer's
// write hooks. RegisterDicomImaging() calls it; calling it again does no harm.
void RegisterDicomImageEncoding();

// The write hooks.
// Writes value Index of Attribute: a pixel frame copied or encoded for Stream (see above); any other binary
// value through DefaultWriteBinaryValue. Answers the bytes written after the length, pad byte included.
int WriteBinaryValueForImage(TDicomAttribute& Attribute, TDicomStream& Stream, int Index, bool WithLength);
// For a native multi-frame write: true when value Index of PixelData can be written as raw samples
// (decoding the frame when it is stored compressed).
bool MakeFrameRawForImage(TDicomAttribute& PixelData, int Index);
// Checks that every frame to be written (all, or only Frame when it is 0 or above) can be written in
// TransferSyntax, decodes those that must be decoded, makes the image description match what will be
// written (see above) and encodes the frames that need it (Quality for lossy JPEG), keeping them for
// WriteBinaryValueForImage on this thread. Raises before anything is written when a frame cannot be had or
// encoded; the description is changed only when every frame could be decoded.
void PrepareImageForWrite(TDicomAttributes& Attributes, int TransferSyntax, int Quality, int Frame);

// True when Frame must be encoded for TransferSyntax rather than copied in its stored form: it was decoded,
// or its stored transfer syntax differs from TransferSyntax (native to native only changes the byte
// order; a baseline JPEG is copied to an extended-process stream, and an extended-process one whose frame
// marker is baseline to a baseline stream).
bool FrameNeedsEncoding(TDicomImageData& Frame, int TransferSyntax);

// Frame Index of Image (counted from the image's FrameOffset) encoded for TransferSyntax: raw samples in
// the stream's byte order for the native syntaxes, a complete RLE frame, or a JPEG / JPEG 2000 stream (JPEG
// data of even length). Quality (0 to 100) drives lossy JPEG. Raises Exception when the frame cannot be had
// or encoded; nothing is changed then.
std::vector<uint8_t> EncodeFrame(TDicomImage& Image, int Index, int TransferSyntax, int Quality);

// The raw bytes of frame Index in the form the image's header declares, ready for a native stream in
// little-endian order: colour converted for display goes back to YBR (EncodeColorForWrite) when the
// photometric interpretation names it, samples are laid out as (0028,0006) says, decoded 1-bit samples
// are packed into bits.
std::vector<uint8_t> PrepareFrameBytes(TDicomImage& Image, int Index);

// RGB colour bytes back to the YBR form of Photometric ("YBR_FULL", "YBR_FULL_422" or
// "YBR_PARTIAL_422"): Rgb holds Pixels pixels of 3 bytes, R,G,B by pixel (Layout 0), planes R, G, B
// (Layout 1) or B,G,R by pixel (Layout 2). "YBR_FULL" gives planes Y, Cb, Cr for planar input and Y,Cb,Cr
// by pixel otherwise; the 4:2:2 forms give two pixels in four bytes Y1, Y2, Cb, Cr with
// the pair's mean chroma (a last unpaired pixel is paired with itself). Full range: Y = 0.299 R + 0.587 G +
// 0.114 B, Cb = -0.1687 R - 0.3313 G + 0.5 B + 128, Cr = 0.5 R - 0.4187 G - 0.0813 B + 128; partial range
// maps Y to 16..235 and Cb, Cr to 16..240. Each value is rounded (ties to even) and limited to 0..255.
std::vector<uint8_t> EncodeColorForWrite(std::span<const uint8_t> Rgb, int64_t Pixels, int Layout,
                                         std::string_view Photometric);
