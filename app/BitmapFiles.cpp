/*
 * Reads bitmap files into decoded images, and writes platform bitmaps and gray pixel arrays as
 * bitmap files. Writing gray pixels is bounded by the same pixel limit. Read errors carry the file
 * name as a prefix, and both writers go through WriteFileAtomic.
 */
#include "BitmapFiles.h"

#include "BitmapFileHeaders.h"
#include "Files.h"
#include "Graphics.h"
#include "SysUtils.h"

namespace {

// A bitmap of 2^28 pixels of 32 bits with its headers; a larger file cannot hold a bitmap read here.
constexpr size_t kMaxFileBytes = (size_t(1) << 30) + 4096;
// kMaxPixels bounds what EncodeGrayBitmapFile accepts; kMaxFileBytes bounds how many bytes
// ReadBitmapFile reads.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

}  // namespace

TBitmapFileImage ReadBitmapFile(const std::string& FileName) {
  try {
    return DecodeBitmapFile(ReadFileBytes(FileName, kMaxFileBytes));
  } catch (Exception& e) {
    // The same exception is raised again with the name in front, so the caller sees which file
    // failed.
    e.AddPrefix(FileName + ": ");
    throw;
  }
}

std::string EncodeGrayBitmapFile(int Width, int Height, const std::vector<uint8_t>& Gray) {
  if (Width <= 0 || Height <= 0 || int64_t(Width) * Height > kMaxPixels ||
      Gray.size() != size_t(Width) * size_t(Height))
    throw EBitmapFileError(Format("Gray bitmap of %d x %d pixels cannot be written", Width, Height));
  std::vector<TBitmapRGB> palette(256);
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = TBitmapRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  std::string b = BitmapFileStart(Width, Height, 8, palette);
  const size_t stride = size_t(BitmapRowStride(Width, 8));
  // Bitmap rows are stored bottom row first, so the top row of Gray is written last. Each row is
  // padded with zero bytes up to the row stride of an 8-bit row.
  for (int y = Height - 1; y >= 0; --y) {
    b.append(reinterpret_cast<const char*>(&Gray[size_t(y) * size_t(Width)]), size_t(Width));
    b.append(stride - size_t(Width), '\0');
  }
  return b;
}

void LoadBitmapFromFile(TBitmap& Bitmap, const std::string& FileName) {
  const TBitmapFileImage image = ReadBitmapFile(FileName);
  bool gray = image.HasPalette();
  // Gray only when a palette exists and every entry has R = G = B; an image without a palette
  // always becomes pf24bit.
  for (const TBitmapRGB& c : image.Palette) gray = gray && c.R == c.G && c.G == c.B;
  Bitmap.SetPixelFormat(gray ? pf8bit : pf24bit);
  Bitmap.SetSize(image.Width, image.Height);
  for (int y = 0; y < image.Height; ++y) {
    uint8_t* line = Bitmap.GetScanLine(y);
    for (int x = 0; x < image.Width; ++x) {
      const TBitmapRGB c = image.Color(x, y);
      if (gray) {
        line[x] = c.R;
      } else {
        // A 24-bit scan line holds blue, green and red, in that order, for each pixel.
        line[3 * x] = c.B;
        line[3 * x + 1] = c.G;
        line[3 * x + 2] = c.R;
      }
    }
  }
}

void SaveBitmapToFile(const TBitmap& Bitmap, const std::string& FileName) {
  if (Bitmap.Empty()) throw EBitmapFileError("An empty bitmap cannot be saved: " + FileName);
  WriteFileAtomic(FileName, EncodeBitmapFile(Bitmap));
}
