#pragma once

// The forms in which a picture goes to other programs and comes from them through the desktop's clipboard:
// PNG (image/png) and the BMP file (image/bmp). Pictures go out opaque, 8 bits per channel; what comes in is
// bounded in size and checked against the bytes that hold it, and anything else comes back as nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TBitmap;

// The most pixels a picture taken from another program may have.
inline constexpr int kMaxTransferPixelsLog2 = 26;
inline constexpr int64_t kMaxTransferPixels = int64_t(1) << kMaxTransferPixelsLog2;

// Picture as a PNG file of 8-bit RGB; empty when it cannot be made.
std::vector<uint8_t> EncodePng(const TBitmap& Picture);
// Picture as a BMP file of 24 bits per pixel, rows from the bottom up.
std::vector<uint8_t> EncodeBmpFile(const TBitmap& Picture);

// A PNG file as a 24-bit bitmap, transparent parts laid over white; nullptr for bytes that are no PNG the
// decoder reads whole, or a picture of more than kMaxTransferPixels.
std::unique_ptr<TBitmap> DecodePng(const uint8_t* Bytes, size_t Size);
// A BMP file (a Windows information header) as a 24-bit bitmap: uncompressed, of 1, 4 or 8 bits per pixel
// with a colour table, or of 24 or 32 (the fourth byte is not read; bit fields only in the usual places B, G,
// R); nullptr for any other file, one whose rows are not all in Bytes, or a picture of more than
// kMaxTransferPixels.
std::unique_ptr<TBitmap> DecodeBmpFile(const uint8_t* Bytes, size_t Size);
