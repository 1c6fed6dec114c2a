#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BitmapFileImage.h"

// Windows bitmap files as the hand-off reads and writes them: any bitmap DecodeBitmapFile reads is read (up
// to 2^28 pixels); 8-bit gray and 24-bit bitmaps are written, always to a temporary file in the same folder
// that is renamed over the target, so that a reader never sees half a file.

TBitmapFileImage ReadBitmapFile(const std::string& FileName);

// The bytes of an 8-bit bitmap file with a 256-entry gray colour table (entry i = i, i, i) holding one gray
// value per pixel, top row first (Gray.size() == Width x Height).
std::string EncodeGrayBitmapFile(int Width, int Height, const std::vector<uint8_t>& Gray);

// A platform bitmap from a bitmap file: a palette image whose colours are all gray becomes pf8bit (gray
// ramp, each pixel its colour's value), any other image pf24bit.
void LoadBitmapFromFile(TBitmap& Bitmap, const std::string& FileName);
// Writes a platform bitmap as a bitmap file of its own format (1, 8 or 24 bits with its colour table).
void SaveBitmapToFile(const TBitmap& Bitmap, const std::string& FileName);
