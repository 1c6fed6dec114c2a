#pragma once

// Bitmaps in their "BM" file form, decoded from and encoded to the bytes of a file, for every bitmap file
// the toolkit takes or makes (a hand-off, a picture from another program's clipboard).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

class TBitmap;

class EBitmapFileError : public Exception {
 public:
  explicit EBitmapFileError(std::string message) : Exception(std::move(message)) {}
};

struct TBitmapRGB {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  friend bool operator==(const TBitmapRGB&, const TBitmapRGB&) = default;
};

// A bitmap file in memory, top row first. A palette image (1, 4 or 8 bits) keeps one index per pixel and its
// colour table as the file holds it; any other keeps R, G, B per pixel.
struct TBitmapFileImage {
  int Width = 0;
  int Height = 0;
  int BitCount = 0;  // as stored in the file
  std::vector<TBitmapRGB> Palette;
  std::vector<uint8_t> Pixels;

  bool HasPalette() const { return BitCount <= 8; }
  // The colour of pixel (X, Y); an index beyond the colour table is black.
  TBitmapRGB Color(int X, int Y) const;
};

// Reads a bitmap from the bytes of a file: any uncompressed (or bit-field) bitmap of 1, 4, 8, 16, 24 or 32
// bits per pixel. Raises EBitmapFileError naming what is wrong: not a bitmap, a header, bit count,
// compression or bit-field mask that is not read here, a size beyond 2^MaxPixelsLog2 pixels, or rows or
// colour table that reach past the end of the file.
TBitmapFileImage DecodeBitmapFile(std::string_view Bytes, int MaxPixelsLog2 = 28);

// The file header, information header and colour table that start the file of a bitmap of Width x Height
// pixels of BitCount bits; its rows follow, from the bottom up.
std::string BitmapFileStart(int Width, int Height, int BitCount, const std::vector<TBitmapRGB>& Palette);
// The file of a platform bitmap in its own format (1, 8, 24 or 32 bits, with its colour table).
std::string EncodeBitmapFile(const TBitmap& Bitmap);
