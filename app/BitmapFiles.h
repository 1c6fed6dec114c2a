#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

class TBitmap;

// Windows bitmap files as the hand-off reads and writes them: any uncompressed (or bit-field) bitmap of 1, 4,
// 8, 16, 24 or 32 bits per pixel is read; 8-bit gray and 24-bit bitmaps are written, always to a temporary
// file in the same folder that is renamed over the target, so that a reader never sees half a file.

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

// Reads a bitmap from the bytes of a file. Raises EBitmapFileError naming what is wrong: not a bitmap, a
// header, bit count, compression or bit-field mask that is not read here, a size beyond 2^28 pixels, or rows
// or colour table that reach past the end of the file.
TBitmapFileImage DecodeBitmapFile(std::string_view Bytes);
TBitmapFileImage ReadBitmapFile(const std::string& FileName);

// The bytes of an 8-bit bitmap file with a 256-entry gray colour table (entry i = i, i, i) holding one gray
// value per pixel, top row first (Gray.size() == Width x Height).
std::string EncodeGrayBitmapFile(int Width, int Height, const std::vector<uint8_t>& Gray);

// A platform bitmap from a bitmap file: a palette image whose colours are all gray becomes pf8bit (gray
// ramp, each pixel its colour's value), any other image pf24bit.
void LoadBitmapFromFile(TBitmap& Bitmap, const std::string& FileName);
// Writes a platform bitmap as a bitmap file of its own format (1, 8 or 24 bits with its colour table).
void SaveBitmapToFile(const TBitmap& Bitmap, const std::string& FileName);
