#pragma once

#include <string>

#include "BitmapFiles.h"

// The gray converter of the hand-off: it loads a bitmap file, tells whether the image is gray, converts it to
// 8-bit gray and saves it as an 8-bit gray bitmap. One converter serves one conversion.
class TGrayConverter {
 public:
  // Raises EBitmapFileError when the file is not a bitmap read here (see BitmapFiles.h).
  void Load(const std::string& FileName);
  // Gray only for a palette image whose colours all have R = G = B; an image of 16 or more bits is never
  // gray, whatever its pixels.
  bool IsGray() const;
  // Every pixel becomes Y = (299 R + 587 G + 114 B + 500) div 1000 in an 8-bit gray image, so a gray pixel
  // keeps its value.
  void ConvertToGray();
  // Writes the loaded image (converted first when it is not yet gray 8-bit) as an 8-bit gray bitmap,
  // through a temporary file renamed over FileName.
  void SaveAsGrayBitmap(const std::string& FileName);

  const TBitmapFileImage& Image() const { return FImage; }

 private:
  TBitmapFileImage FImage;
  bool FLoaded = false;
};

// The gray value of a colour.
inline uint8_t GrayLevel(uint8_t R, uint8_t G, uint8_t B) {
  return uint8_t((299u * R + 587u * G + 114u * B + 500u) / 1000u);
}
