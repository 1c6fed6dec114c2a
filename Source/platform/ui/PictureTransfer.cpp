#include "PictureTransfer.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "BitmapFileHeaders.h"
#include "BitmapFileImage.h"
#include "Graphics.h"
#include "LittleEndian.h"

namespace {

// The rows of Picture as 3-byte B, G, R pixels; a pf24bit bitmap is its own, others are converted into
// Holder.
const TBitmap& As24Bit(const TBitmap& Picture, std::unique_ptr<TBitmap>& Holder) {
  if (Picture.GetPixelFormat() == pf24bit) return Picture;
  Holder = std::make_unique<TBitmap>();
  Holder->SetSize(Picture.GetWidth(), Picture.GetHeight());
  for (int y = 0; y < Picture.GetHeight(); ++y) {
    uint8_t* out = Holder->GetScanLine(y);
    for (int x = 0; x < Picture.GetWidth(); ++x) {
      const TColor32 c = Picture.GetPixelColor32(x, y);
      out[3 * x] = uint8_t(c);
      out[3 * x + 1] = uint8_t(c >> 8);
      out[3 * x + 2] = uint8_t(c >> 16);
    }
  }
  return *Holder;
}

bool FitsTransfer(int64_t Width, int64_t Height) {
  return Width > 0 && Height > 0 && Width * Height <= kMaxTransferPixels;
}

}  // namespace

std::vector<uint8_t> EncodePng(const TBitmap& Picture) {
  if (Picture.Empty()) return {};
  std::unique_ptr<TBitmap> holder;
  const TBitmap& rgb = As24Bit(Picture, holder);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(rgb.GetWidth());
  image.height = png_uint_32(rgb.GetHeight());
  image.format = PNG_FORMAT_BGR;
  image.flags = PNG_IMAGE_FLAG_FAST;
  std::vector<uint8_t> out(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = out.size();
  // Rows lie one after the other, each padded to the bitmap's stride (a whole number of bytes).
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.GetScanLine(0), rgb.GetStride(),
                                 nullptr)) {
    png_image_free(&image);
    return {};
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeBmpFile(const TBitmap& Picture) {
  if (Picture.Empty()) return {};
  std::unique_ptr<TBitmap> holder;
  const std::string file = EncodeBitmapFile(As24Bit(Picture, holder));
  return std::vector<uint8_t>(file.begin(), file.end());
}

std::unique_ptr<TBitmap> DecodePng(const uint8_t* Bytes, size_t Size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (Bytes == nullptr || !png_image_begin_read_from_memory(&image, Bytes, Size)) return nullptr;
  if (!FitsTransfer(image.width, image.height)) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGR;
  auto picture = std::make_unique<TBitmap>();
  picture->SetSize(int(image.width), int(image.height));
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, picture->GetScanLine(0), picture->GetStride(), nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  return picture;
}

std::unique_ptr<TBitmap> DecodeBmpFile(const uint8_t* Bytes, size_t Size) {
  // What other programs' pictures are taken in, before the file is decoded: the header, bit counts, colour
  // tables and bit fields that image programs write.
  TBitmapFileHeader file;
  if (Bytes == nullptr || Size < BitmapFileHeaderSize + 16 || !ReadBitmapFileHeader(Bytes, file))
    return nullptr;
  if (file.InfoSize < 16 || file.InfoSize > Size - BitmapFileHeaderSize) return nullptr;
  const TBitmapInfoFields info = ReadBitmapInfoHeader(Bytes + BitmapFileHeaderSize, file.InfoSize);
  const int bits = int(info.BitCount);
  constexpr uint32_t kUncompressed = 0, kBitFields = 3;
  const bool palette = bits == 1 || bits == 4 || bits == 8;
  if (!palette && bits != 24 && bits != 32) return nullptr;
  if (info.Compression == kBitFields && bits == 32) {
    // Masks of red, green and blue: in the information header from 52 bytes on, else right after it. Only
    // the bytes B, G, R of each pixel are read.
    const uint64_t at =
        file.InfoSize >= 52 ? BitmapFileHeaderSize + 40 : BitmapFileHeaderSize + uint64_t(file.InfoSize);
    if (at + 12 > Size || ReadLe32(Bytes + at) != 0xFF0000u || ReadLe32(Bytes + at + 4) != 0xFF00u ||
        ReadLe32(Bytes + at + 8) != 0xFFu)
      return nullptr;
  } else if (info.Compression != kUncompressed) {
    return nullptr;
  }
  // The colour table of a palette picture lies between the information header and the rows, and has no
  // more entries than the depth allows.
  if (palette) {
    const uint32_t used = info.HasColorsUsed && info.ColorsUsed != 0 ? info.ColorsUsed : 1u << bits;
    if (used > 1u << bits || BitmapFileHeaderSize + file.InfoSize + 4 * uint64_t(used) > file.OffBits)
      return nullptr;
  }
  TBitmapFileImage image;
  try {
    image = DecodeBitmapFile(std::string_view(reinterpret_cast<const char*>(Bytes), Size),
                             kMaxTransferPixelsLog2);
  } catch (const EBitmapFileError&) {
    return nullptr;
  }
  auto picture = std::make_unique<TBitmap>();
  picture->SetSize(image.Width, image.Height);
  for (int y = 0; y < image.Height; ++y) {
    uint8_t* out = picture->GetScanLine(y);
    for (int x = 0; x < image.Width; ++x) {
      const TBitmapRGB c = image.Color(x, y);
      out[3 * x] = c.B;
      out[3 * x + 1] = c.G;
      out[3 * x + 2] = c.R;
    }
  }
  return picture;
}
