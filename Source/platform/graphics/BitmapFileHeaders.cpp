#include "BitmapFileHeaders.h"

namespace {

void Put16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
void Put32(uint8_t* P, uint32_t V) {
  Put16(P, V & 0xFFFF);
  Put16(P + 2, V >> 16);
}
uint32_t Get16(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8;
}
uint32_t Get32(const uint8_t* P) {
  return Get16(P) | Get16(P + 2) << 16;
}

}  // namespace

std::array<uint8_t, BitmapHeadersSize> BitmapFileHeaders(int Width, int Height, int BitCount,
                                                         uint32_t TableEntries, uint32_t ColorsUsed) {
  const int64_t rows = Height < 0 ? -int64_t(Height) : Height;
  const uint32_t image = uint32_t(BitmapRowStride(Width, BitCount) * rows);
  const uint32_t offBits = uint32_t(BitmapHeadersSize + 4 * TableEntries);
  std::array<uint8_t, BitmapHeadersSize> h{};
  h[0] = 'B';
  h[1] = 'M';
  Put32(&h[2], offBits + image);
  Put32(&h[10], offBits);
  uint8_t* info = &h[BitmapFileHeaderSize];
  Put32(info, BitmapInfoHeaderSize);
  Put32(info + 4, uint32_t(Width));
  Put32(info + 8, uint32_t(Height));
  Put16(info + 12, 1);
  Put16(info + 14, uint32_t(BitCount));
  Put32(info + 20, image);
  Put32(info + 32, ColorsUsed);
  return h;
}

bool ReadBitmapFileHeader(const uint8_t* Bytes, TBitmapFileHeader& Header) {
  if (Bytes[0] != 'B' || Bytes[1] != 'M') return false;
  Header.FileSize = Get32(Bytes + 2);
  Header.OffBits = Get32(Bytes + 10);
  Header.InfoSize = Get32(Bytes + 14);
  return true;
}

TBitmapInfoFields ReadBitmapInfoHeader(const uint8_t* Header, uint32_t Size) {
  TBitmapInfoFields f;
  f.Width = int32_t(Get32(Header + 4));
  f.Height = int32_t(Get32(Header + 8));
  f.Planes = Get16(Header + 12);
  f.BitCount = Get16(Header + 14);
  if (Size > 16) f.Compression = Get32(Header + 16);
  if (Size > 20) f.ImageSize = Get32(Header + 20);
  if (Size > 32) {
    f.HasColorsUsed = true;
    f.ColorsUsed = Get32(Header + 32);
  }
  return f;
}
