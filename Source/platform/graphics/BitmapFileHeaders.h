// The headers of a bitmap in its "BM" file form, written and read in one place for every bitmap file the
// toolkit makes or takes: a 14-byte file header ("BM", file size, two reserved words, offset of the rows)
// and an information header whose size is its first field. What is written is the 40-byte Windows header
// (rows from the bottom up, no compression, no resolution); what is read are the fields every information
// header from 16 to 124 bytes holds at the same places.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t BitmapFileHeaderSize = 14;
constexpr size_t BitmapInfoHeaderSize = 40;
constexpr size_t BitmapHeadersSize = BitmapFileHeaderSize + BitmapInfoHeaderSize;

// Bytes of one row of Width pixels of BitCount bits, padded to a multiple of 4.
constexpr int64_t BitmapRowStride(int64_t Width, int BitCount) {
  return (Width * BitCount + 31) / 32 * 4;
}

// The file header and 40-byte information header of a bitmap of Width x Height pixels of BitCount bits whose
// colour table of TableEntries entries (4 bytes each) follows them: file size, row offset and image size
// from those; ColorsUsed is written as the header's colours-used field (0: all the depth allows).
std::array<uint8_t, BitmapHeadersSize> BitmapFileHeaders(int Width, int Height, int BitCount,
                                                         uint32_t TableEntries, uint32_t ColorsUsed);

// The fields of the file header.
struct TBitmapFileHeader {
  uint32_t FileSize = 0;
  uint32_t OffBits = 0;   // where the rows start, from the start of the file header
  uint32_t InfoSize = 0;  // the information header's size, its first field
};
// Reads the 14 bytes at Bytes (plus the 4 of the information header's size); false when they do not start
// with "BM".
bool ReadBitmapFileHeader(const uint8_t* Bytes, TBitmapFileHeader& Header);

// The fields a Windows or OS/2 2.0 information header holds where its size reaches them; the others keep
// these defaults.
struct TBitmapInfoFields {
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows from the top down
  uint32_t Planes = 0;
  uint32_t BitCount = 0;
  uint32_t Compression = 0;  // from 20 bytes on
  uint32_t ImageSize = 0;    // from 24 bytes on
  bool HasColorsUsed = false;
  uint32_t ColorsUsed = 0;  // from 36 bytes on
};
// Reads the information header at Header (Size bytes, its size field included; at least 16).
TBitmapInfoFields ReadBitmapInfoHeader(const uint8_t* Header, uint32_t Size);
