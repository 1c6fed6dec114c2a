/*
 * Converts between the bytes of a "BM" bitmap file and an in-memory image. DecodeBitmapFile checks
 * the file header, the information header (the 12-byte core form or a 40- to 124-byte form), the
 * bit count and the compression, in that order. It then reads the colour table or the bit-field
 * masks and unpacks the rows into TBitmapFileImage, top row first. BitmapFileStart writes the
 * headers and colour table that begin a file, and EncodeBitmapFile appends a platform bitmap's
 * rows to them from the bottom up. Every rejected input raises EBitmapFileError before any pixel
 * is read.
 */
#include "BitmapFileImage.h"

#include <bit>

#include "BitmapFileHeaders.h"
#include "Graphics.h"
#include "LittleEndian.h"
#include "SysUtils.h"

namespace {

constexpr uint32_t kBiRgb = 0, kBiBitFields = 3;
constexpr size_t kFileHeaderSize = 14, kInfoHeaderSize = 40;

// Pointer to byte at of the file; callers check the bounds first.
const uint8_t* At(std::string_view b, size_t at) {
  return reinterpret_cast<const uint8_t*>(b.data()) + at;
}

// One colour channel of a bit-field pixel scaled to 0 .. 255.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;

  // Checks a mask against the pixel width and splits it into a shift and a top value. A zero mask
  // gives a channel that is always 0. Example: mask 0x7C00 gives Shift 10 and Max 31. Mask 0x5
  // gives Max 5, and 5 & 6 != 0, so it throws because its bits are not contiguous.
  TChannel(uint32_t mask, int bitCount) : Mask(mask) {
    if (mask == 0) return;
    // At 16 bits per pixel a mask such as 0x10000 has bits above bit 15 and is rejected. At 32
    // bits every mask fits, and the shift by 32 would be undefined, so that case skips the test.
    if (bitCount < 32 && (mask >> bitCount) != 0)
      throw EBitmapFileError(Format("Bitmap bit-field mask %s reaches beyond %d bits per pixel",
                                    IntToHex(mask, 8).c_str(), bitCount));
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
    if ((Max & (Max + 1)) != 0)
      throw EBitmapFileError(
          Format("Bitmap bit-field mask %s is not one run of bits", IntToHex(mask, 8).c_str()));
  }
  uint8_t Value(uint32_t pixel) const {
    if (Mask == 0) return 0;
    const uint64_t v = (pixel & Mask) >> Shift;
    // Rounds to the nearest 0..255 value, computed in 64 bits because Max can reach 2^32 - 1.
    // Example with Max 31: a field of 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
    return uint8_t((v * 255 + Max / 2) / Max);
  }
};

}  // namespace

std::string BitmapFileStart(int Width, int Height, int BitCount, const std::vector<TBitmapRGB>& Palette) {
  const auto headers =
      BitmapFileHeaders(Width, Height, BitCount, uint32_t(Palette.size()), uint32_t(Palette.size()));
  // The headers are copied first, and the palette and the caller's rows are appended after them;
  // the reserve makes room for both.
  std::string b(headers.begin(), headers.end());
  b.reserve(b.size() + 4 * Palette.size() + size_t(BitmapRowStride(Width, BitCount) * Height));
  // Each colour-table entry is four bytes: blue, green, red and a zero.
  for (const TBitmapRGB& c : Palette) {
    b.push_back(char(c.B));
    b.push_back(char(c.G));
    b.push_back(char(c.R));
    b.push_back(0);
  }
  return b;
}

TBitmapRGB TBitmapFileImage::Color(int X, int Y) const {
  // Row-major index; palette images hold one byte per pixel and others three bytes (R, G, B).
  const size_t at = size_t(Y) * size_t(Width) + size_t(X);
  if (!HasPalette()) return TBitmapRGB{Pixels[3 * at], Pixels[3 * at + 1], Pixels[3 * at + 2]};
  const uint8_t index = Pixels[at];
  // Files may declare fewer colours than the bit count allows, so larger indexes fall back to
  // black.
  return index < Palette.size() ? Palette[index] : TBitmapRGB{};
}

TBitmapFileImage DecodeBitmapFile(std::string_view Bytes, int MaxPixelsLog2) {
  const size_t size = Bytes.size();
  // Eighteen bytes cover the file header and the information header's size field, which are read
  // next.
  if (size < kFileHeaderSize + 4 || Bytes[0] != 'B' || Bytes[1] != 'M')
    throw EBitmapFileError("Not a bitmap file: it does not start with a \"BM\" file header");
  TBitmapFileHeader file;
  ReadBitmapFileHeader(reinterpret_cast<const uint8_t*>(Bytes.data()), file);
  const uint32_t offBits = file.OffBits;
  const uint32_t headerSize = file.InfoSize;
  const bool core = headerSize == 12;
  if (!core && (headerSize < kInfoHeaderSize || headerSize > 124))
    throw EBitmapFileError(Format("Bitmap header of %u bytes is not read here", headerSize));
  // The whole information header must be inside the file before any of its fields are read.
  if (kFileHeaderSize + headerSize > size) throw EBitmapFileError("Bitmap file ends inside its header");

  int64_t width, height;
  uint32_t planes, bitCount, compression = kBiRgb, colorsUsed = 0;
  if (core) {
    width = ReadLe16(At(Bytes, 18));
    height = ReadLe16(At(Bytes, 20));
    planes = ReadLe16(At(Bytes, 22));
    bitCount = ReadLe16(At(Bytes, 24));
  } else {
    const TBitmapInfoFields info =
        ReadBitmapInfoHeader(reinterpret_cast<const uint8_t*>(Bytes.data()) + kFileHeaderSize, headerSize);
    width = info.Width;
    height = info.Height;
    planes = info.Planes;
    bitCount = info.BitCount;
    compression = info.Compression;
    colorsUsed = info.ColorsUsed;
  }
  // A negative height marks rows stored top first. Such rows keep their order, and bottom-up rows
  // are reversed below.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0)
    throw EBitmapFileError(Format("Bitmap size %d x %d is not valid", int(width), int(height)));
  // Both sides are 64-bit and width and height come from 32-bit fields, so the product cannot
  // overflow. With the default of 28 the limit is 268435456 pixels.
  if (width * height > (int64_t(1) << MaxPixelsLog2))
    throw EBitmapFileError(Format("Bitmap of %d x %d pixels is larger than 2^%d pixels", int(width),
                                  int(height), MaxPixelsLog2));
  if (planes != 1) throw EBitmapFileError(Format("Bitmap with %u planes is not read here", planes));
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    throw EBitmapFileError(Format("Bitmap of %u bits per pixel is not read here", bitCount));
  // Bit-field masks are honoured only for 16 and 32 bits per pixel; any other compression is
  // rejected.
  const bool bitFields = compression == kBiBitFields && (bitCount == 16 || bitCount == 32);
  if (compression != kBiRgb && !bitFields)
    throw EBitmapFileError(
        Format("Bitmap compression %u with %u bits per pixel is not read here", compression, bitCount));

  TBitmapFileImage image;
  image.Width = int(width);
  image.Height = int(height);
  image.BitCount = int(bitCount);

  if (image.HasPalette()) {
    const uint32_t full = 1u << bitCount;
    // A colour count of zero, or one above what the bit count can index, means the full table.
    // Example: an 8-bit file declaring 16 colours gets 16 entries.
    const uint32_t count = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    // Core-header colour tables use 3-byte entries, the others 4-byte entries; both are stored
    // blue first.
    const size_t entrySize = core ? 3 : 4;
    const size_t at = kFileHeaderSize + headerSize;
    if (at + count * entrySize > size)
      throw EBitmapFileError("Bitmap colour table reaches past the end of the file");
    image.Palette.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = at + i * entrySize;
      image.Palette[i] = TBitmapRGB{uint8_t(Bytes[e + 2]), uint8_t(Bytes[e + 1]), uint8_t(Bytes[e])};
    }
  }

  // Default masks when the file has none: 8 bits per channel at 32 bits, and 5 bits per channel at
  // 16 bits.
  uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (bitCount == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  if (bitFields) {
    // The masks follow a 40-byte header, or are its next fields in the longer ones.
    if (kFileHeaderSize + kInfoHeaderSize + 12 > size)
      throw EBitmapFileError("Bitmap file ends inside its bit-field masks");
    for (int i = 0; i < 3; ++i)
      masks[i] = ReadLe32(At(Bytes, kFileHeaderSize + kInfoHeaderSize + 4 * size_t(i)));
  }

  const int64_t stride = BitmapRowStride(width, int(bitCount));
  // The row data from OffBits must fit in the file before any row is read, so the row loops below
  // need no further bounds checks.
  if (int64_t(offBits) + stride * height > int64_t(size))
    throw EBitmapFileError("Bitmap rows reach past the end of the file");

  const size_t w = size_t(width);
  // One index byte per pixel for palette images, three bytes otherwise.
  image.Pixels.resize(w * size_t(height) * (image.HasPalette() ? 1 : 3));
  if (image.HasPalette()) {
    const uint32_t perByte = 8 / bitCount;
    const uint32_t valueMask = (1u << bitCount) - 1;
    for (int64_t r = 0; r < height; ++r) {
      const uint8_t* row = reinterpret_cast<const uint8_t*>(Bytes.data()) + offBits + r * stride;
      uint8_t* out = &image.Pixels[size_t(topDown ? r : height - 1 - r) * w];
      for (size_t x = 0; x < w; ++x) {
        // Pixels are packed from the high bits. At 4 bits x = 0 uses shift 4 and x = 1 uses shift
        // 0; at 1 bit x = 0 uses shift 7.
        const uint32_t shift = 8 - bitCount * (uint32_t(x % perByte) + 1);
        out[x] = uint8_t((row[x / perByte] >> shift) & valueMask);
      }
    }
    return image;
  }

  // The channels check their masks before any pixel is read; at 24 bits the default masks pass and
  // are then unused.
  const TChannel red(masks[0], int(bitCount)), green(masks[1], int(bitCount)), blue(masks[2], int(bitCount));
  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(Bytes.data()) + offBits + r * stride;
    uint8_t* out = &image.Pixels[size_t(topDown ? r : height - 1 - r) * w * 3];
    for (size_t x = 0; x < w; ++x, out += 3) {
      if (bitCount == 24) {
        // 24-bit pixels are stored blue, green, red and are copied without scaling.
        out[0] = row[3 * x + 2];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x];
        continue;
      }
      uint32_t pixel;
      if (bitCount == 16) {
        // 16- and 32-bit pixels are little-endian words, assembled byte by byte.
        pixel = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
      } else {
        pixel = uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 | uint32_t(row[4 * x + 2]) << 16 |
                uint32_t(row[4 * x + 3]) << 24;
      }
      out[0] = red.Value(pixel);
      out[1] = green.Value(pixel);
      out[2] = blue.Value(pixel);
    }
  }
  return image;
}

std::string EncodeBitmapFile(const TBitmap& Bitmap) {
  std::vector<TBitmapRGB> palette;
  for (TColor c : Bitmap.GetPalette()) {
    const uint32_t v = uint32_t(c);
    // TColor keeps red in the low byte, then green, then blue.
    palette.push_back(TBitmapRGB{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  }
  std::string b = BitmapFileStart(Bitmap.GetWidth(), Bitmap.GetHeight(), Bitmap.GetBitsPerPixel(), palette);
  const size_t stride = size_t(BitmapRowStride(Bitmap.GetWidth(), Bitmap.GetBitsPerPixel()));
  // Bytes of pixel data per row, rounded up to whole bytes. Example: 10 pixels at 1 bit give 2
  // bytes, and the rest of the stride is zero padding.
  const size_t used = (size_t(Bitmap.GetWidth()) * size_t(Bitmap.GetBitsPerPixel()) + 7) / 8;
  // File rows are written from the bottom row up.
  for (int y = Bitmap.GetHeight() - 1; y >= 0; --y) {
    // The platform bitmap's padding holds whatever its pixels were made with; the file gets zeros.
    b.append(reinterpret_cast<const char*>(Bitmap.GetScanLine(y)), used);
    b.append(stride - used, '\0');
  }
  return b;
}
