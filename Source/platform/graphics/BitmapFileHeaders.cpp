/*
 * Writes and reads the headers of a "BM" bitmap file as little-endian fields at fixed offsets.
 * BitmapFileHeaders derives the size fields from the dimensions and the colour-table length; the
 * readers pick fields out of a header that the caller has already loaded.
 */
#include "BitmapFileHeaders.h"

#include "LittleEndian.h"

std::array<uint8_t, BitmapHeadersSize> BitmapFileHeaders(int Width, int Height, int BitCount,
                                                         uint32_t TableEntries, uint32_t ColorsUsed) {
  // A negative Height (top-down rows) still counts its rows; int64 avoids overflow when negating.
  const int64_t rows = Height < 0 ? -int64_t(Height) : Height;
  // Example: Width 3 at 24 bits gives a stride of (72+31)/32*4 = 12 bytes; 2 rows give 24 bytes,
  // and with no table offBits is 54, so the file is 78 bytes.
  const uint32_t image = uint32_t(BitmapRowStride(Width, BitCount) * rows);
  const uint32_t offBits = uint32_t(BitmapHeadersSize + 4 * TableEntries);
  std::array<uint8_t, BitmapHeadersSize> h{};
  h[0] = 'B';
  h[1] = 'M';
  WriteLe32(&h[2], offBits + image);
  WriteLe32(&h[10], offBits);
  uint8_t* info = &h[BitmapFileHeaderSize];
  WriteLe32(info, BitmapInfoHeaderSize);
  WriteLe32(info + 4, uint32_t(Width));
  // Height is written with its sign, which keeps the row order.
  WriteLe32(info + 8, uint32_t(Height));
  WriteLe16(info + 12, 1);
  WriteLe16(info + 14, uint32_t(BitCount));
  WriteLe32(info + 20, image);
  WriteLe32(info + 32, ColorsUsed);
  return h;
}

bool ReadBitmapFileHeader(const uint8_t* Bytes, TBitmapFileHeader& Header) {
  if (Bytes[0] != 'B' || Bytes[1] != 'M') return false;
  Header.FileSize = ReadLe32(Bytes + 2);
  Header.OffBits = ReadLe32(Bytes + 10);
  // Reads 4 bytes past the 14-byte file header.
  Header.InfoSize = ReadLe32(Bytes + 14);
  return true;
}

TBitmapInfoFields ReadBitmapInfoHeader(const uint8_t* Header, uint32_t Size) {
  TBitmapInfoFields f;
  f.Width = int32_t(ReadLe32(Header + 4));
  f.Height = int32_t(ReadLe32(Header + 8));
  f.Planes = ReadLe16(Header + 12);
  f.BitCount = ReadLe16(Header + 14);
  // Size > 16 means bytes 16 to 19 lie inside the header.
  if (Size > 16) f.Compression = ReadLe32(Header + 16);
  if (Size > 20) f.ImageSize = ReadLe32(Header + 20);
  if (Size > 32) {
    f.HasColorsUsed = true;
    f.ColorsUsed = ReadLe32(Header + 32);
  }
  return f;
}
