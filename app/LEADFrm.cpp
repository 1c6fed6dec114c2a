/*
 * Holds one decoded bitmap and judges it gray from its palette. It rebuilds the image as 8-bit
 * with an identity gray palette, then writes it out as a gray bitmap file.
 */
#include "LEADFrm.h"

#include "Files.h"

void TGrayConverter::Load(const std::string& FileName) {
  FImage = ReadBitmapFile(FileName);
  FLoaded = true;
}

bool TGrayConverter::IsGray() const {
  if (!FLoaded || !FImage.HasPalette()) return false;
  for (const TBitmapRGB& c : FImage.Palette)
    if (c.R != c.G || c.G != c.B) return false;
  return true;
}

void TGrayConverter::ConvertToGray() {
  if (!FLoaded) throw EBitmapFileError("No bitmap loaded to convert to gray");
  TBitmapFileImage gray;
  gray.Width = FImage.Width;
  gray.Height = FImage.Height;
  gray.BitCount = 8;
  gray.Palette.resize(256);
  for (int i = 0; i < 256; ++i) gray.Palette[size_t(i)] = TBitmapRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  gray.Pixels.resize(size_t(gray.Width) * size_t(gray.Height));
  for (int y = 0; y < gray.Height; ++y)
    for (int x = 0; x < gray.Width; ++x) {
      const TBitmapRGB c = FImage.Color(x, y);
      // With the identity palette each pixel index is its own gray level: pure red (255, 0, 0)
      // gives (76245 + 500) / 1000 = 76.
      gray.Pixels[size_t(y) * size_t(gray.Width) + size_t(x)] = GrayLevel(c.R, c.G, c.B);
    }
  FImage = std::move(gray);
}

void TGrayConverter::SaveAsGrayBitmap(const std::string& FileName) {
  if (!FLoaded) throw EBitmapFileError("No bitmap loaded to save");
  // An image that is already 8-bit with an all-gray palette is kept, and its levels are then read
  // through its own palette.
  if (!(FImage.BitCount == 8 && IsGray())) ConvertToGray();
  std::vector<uint8_t> levels(FImage.Pixels.size());
  for (int y = 0; y < FImage.Height; ++y)
    for (int x = 0; x < FImage.Width; ++x)
      levels[size_t(y) * size_t(FImage.Width) + size_t(x)] = FImage.Color(x, y).R;
  WriteFileAtomic(FileName, EncodeGrayBitmapFile(FImage.Width, FImage.Height, levels));
}
