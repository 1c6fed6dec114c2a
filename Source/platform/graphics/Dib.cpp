/*
 * Builds and reads DIB memory blocks for bitmaps and canvases. GetDIB lays the header, colour
 * table and bottom-up rows into blocks sized by GetDIBSizes. StretchDIBits validates a header and
 * expands the chosen source rectangle into opaque 32-bit colours through the colour table or the
 * B, G, R bytes. It then hands them to StretchBlit with the canvas's stretch mode.
 */
#include "Dib.h"

#include <cstring>

#include "LittleEndian.h"
#include "StretchBlit.h"

namespace {

int64_t DibStride(int64_t Width, int64_t Bits) {
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits take 72 bits, rounded up to 96, so
  // 12 bytes.
  return ((Width * Bits + 31) / 32) * 4;
}

}  // namespace

void GetDIBSizes(const TBitmap& Bitmap, int& InfoHeaderSize, int& ImageSize) {
  const int bits = Bitmap.GetBitsPerPixel();
  // For 8 bits: 40 + 4 x 256 = 1064 bytes.
  InfoHeaderSize = 40 + (bits <= 8 ? 4 * (1 << bits) : 0);
  ImageSize = Bitmap.GetStride() * Bitmap.GetHeight();
}

bool GetDIB(const TBitmap& Bitmap, const std::vector<TColor>& Palette, std::span<uint8_t> BitmapInfo,
            std::span<uint8_t> Bits) {
  int infoSize = 0, imageSize = 0;
  GetDIBSizes(Bitmap, infoSize, imageSize);
  if (BitmapInfo.size() < size_t(infoSize) || Bits.size() < size_t(imageSize)) return false;
  const int bits = Bitmap.GetBitsPerPixel();
  uint8_t* h = BitmapInfo.data();
  std::memset(h, 0, size_t(infoSize));
  WriteLe32(h + 0, 40);
  WriteLe32(h + 4, uint32_t(Bitmap.GetWidth()));
  WriteLe32(h + 8, uint32_t(Bitmap.GetHeight()));
  WriteLe16(h + 12, 1);
  WriteLe16(h + 14, uint32_t(bits));
  WriteLe32(h + 16, BI_RGB);
  WriteLe32(h + 20, uint32_t(imageSize));
  if (bits <= 8) {
    const size_t entries = size_t(1) << bits;
    for (size_t i = 0; i < entries && i < Palette.size(); ++i) {
      const uint32_t c = static_cast<uint32_t>(Palette[i]);
      uint8_t* q = h + 40 + 4 * i;
      q[0] = uint8_t(c >> 16);  // blue
      q[1] = uint8_t(c >> 8);   // green
      q[2] = uint8_t(c);        // red
    }
  }
  const int stride = Bitmap.GetStride(), height = Bitmap.GetHeight();
  for (int y = 0; y < height; ++y)
    std::memcpy(Bits.data() + size_t(y) * size_t(stride), Bitmap.GetScanLine(height - 1 - y), size_t(stride));
  return true;
}

int StretchDIBits(TCanvas& Canvas, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX, int SrcY,
                  int SrcWidth, int SrcHeight, std::span<const uint8_t> Bits,
                  std::span<const uint8_t> BitmapInfo, unsigned Usage, uint32_t Rop) {
  if (Usage != DIB_RGB_COLORS || Rop != SRCCOPY) return 0;
  if (BitmapInfo.size() < 40) return 0;
  const uint8_t* h = BitmapInfo.data();
  const uint32_t headerSize = ReadLe32(h);
  const int64_t width = int32_t(ReadLe32(h + 4));
  const int64_t rawHeight = int32_t(ReadLe32(h + 8));
  const uint32_t planes = ReadLe16(h + 12), bits = ReadLe16(h + 14), compression = ReadLe32(h + 16);
  const uint32_t clrUsed = ReadLe32(h + 32);
  if (headerSize < 40 || headerSize > BitmapInfo.size() || planes != 1 || compression != BI_RGB) return 0;
  if (bits != 1 && bits != 8 && bits != 24 && bits != 32) return 0;
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return 0;
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -rawHeight : rawHeight;

  // Colour table.
  std::vector<TColor32> table;
  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    // biClrUsed 0 means a full table of 2^bits entries; entries past biClrUsed stay opaque black.
    const uint32_t entries = clrUsed == 0 ? full : clrUsed;
    // The table begins right after the header, at headerSize, which may exceed 40.
    if (entries > full || headerSize + uint64_t(entries) * 4 > BitmapInfo.size()) return 0;
    table.assign(full, 0xFF000000u);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* q = h + headerSize + 4 * i;
      table[i] = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
    }
  }
  const int64_t stride = DibStride(width, bits);
  // The product is taken in 64 bits so a large width times height cannot wrap before the
  // comparison.
  if (uint64_t(stride) * uint64_t(height) > Bits.size()) return 0;

  // Source rectangle, top-left based; a negative size mirrors.
  int64_t sx = SrcX, sy = SrcY, sw = SrcWidth, sh = SrcHeight;
  int64_t dw = DestWidth, dh = DestHeight;
  // A negative size moves the start back and negates the destination size instead: SrcX 10,
  // SrcWidth -4 reads columns 6 .. 9 and StretchBlit draws them mirrored.
  if (sw < 0) sx += sw, sw = -sw, dw = -dw;
  if (sh < 0) sy += sh, sh = -sh, dh = -dh;
  if (sw == 0 || sh == 0 || sx < 0 || sy < 0 || sx + sw > width || sy + sh > height) return 0;
  // Negating a DestWidth of INT32_MIN gives 2^31, refused here as it cannot be cast back to int.
  if (dw == 0 || dh == 0 || dw < INT32_MIN || dw > INT32_MAX || dh < INT32_MIN || dh > INT32_MAX) return 0;

  std::vector<TColor32> src(size_t(sw) * size_t(sh));
  for (int64_t y = 0; y < sh; ++y) {
    const int64_t imageRow = sy + y;
    // Image rows count from the top; in a bottom-up DIB image row 0 is the last in memory.
    const int64_t memoryRow = topDown ? imageRow : height - 1 - imageRow;
    const uint8_t* row = Bits.data() + size_t(memoryRow) * size_t(stride);
    TColor32* out = src.data() + size_t(y) * size_t(sw);
    for (int64_t k = 0; k < sw; ++k) {
      const int64_t x = sx + k;
      switch (bits) {
        case 1:
          // The highest bit of each byte is the leftmost pixel: x = 10 reads bit 5 of byte 1.
          out[k] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 8:
          out[k] = table[row[x]];
          break;
        default: {
          const uint8_t* p = row + x * (bits / 8);
          // For 24 and 32 bits alike the first three bytes are B, G, R; a fourth byte is ignored
          // and alpha is set opaque.
          out[k] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
      }
    }
  }
  kestra::detail::StretchBlit(Canvas, DestX, DestY, int(dw), int(dh), src, int(sw), int(sh),
                              Canvas.GetStretchBltMode());
  return int(sh);
}
