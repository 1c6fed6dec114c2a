#pragma once

// Device-independent bitmap copies in memory, standing in for the platform's DIB calls: the size of a
// bitmap's DIB, a copy of its bits into caller-owned blocks, and a stretched draw of such bits onto a canvas.
//
// A DIB here is what the platform uses: a BITMAPINFOHEADER (40 bytes, little-endian) followed by a colour
// table of RGBQUAD entries (B, G, R, 0) for 1 and 8 bits per pixel, and the pixel rows, each padded to a
// multiple of 4 bytes, from the bottom row up when the header's height is positive (top row first when it is
// negative). Pixels of 24 bits are B, G, R; of 32 bits B, G, R, x.

#include <cstdint>
#include <span>
#include <vector>

#include "Graphics.h"

struct TBitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

constexpr uint32_t BI_RGB = 0;
constexpr unsigned DIB_RGB_COLORS = 0;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// Sizes of the DIB of Bitmap in its own format: the header with its colour table (40 + 4 x 2^bits for 1 and
// 8 bits, 40 for 24 bits) and the pixel rows.
void GetDIBSizes(const TBitmap& Bitmap, int& InfoHeaderSize, int& ImageSize);

// Writes the DIB of Bitmap: the header (biHeight positive, bottom-up, BI_RGB, biSizeImage, biClrUsed 0) and
// the colour table from Palette (entries beyond it are zero) into BitmapInfo, the rows into Bits. Answers
// false, writing nothing, when a block is smaller than GetDIBSizes says.
bool GetDIB(const TBitmap& Bitmap, const std::vector<TColor>& Palette, std::span<uint8_t> BitmapInfo,
            std::span<uint8_t> Bits);

// Draws the source rectangle (SrcX, SrcY, SrcWidth, SrcHeight) of a DIB, counted from its top-left
// corner, stretched into the destination rectangle (DestX, DestY, DestWidth, DestHeight) of Canvas with
// the canvas's stretch mode. A negative width or height mirrors along that axis. Only DIB_RGB_COLORS and
// SRCCOPY, BI_RGB pixels of 1, 8, 24 or 32 bits are drawn; colour indices beyond the colour table are black.
// Answers the number of rows of the source rectangle, or 0 (drawing nothing) when the usage or the
// operation is another, the header is not one of these, the colour table or the rows do not fit in their
// blocks, or the source rectangle is empty or reaches outside the DIB.
int StretchDIBits(TCanvas& Canvas, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX, int SrcY,
                  int SrcWidth, int SrcHeight, std::span<const uint8_t> Bits,
                  std::span<const uint8_t> BitmapInfo, unsigned Usage, uint32_t Rop);
