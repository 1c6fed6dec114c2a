#include "PictureTransfer.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "BitmapFileHeaders.h"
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
  const TBitmap& rgb = As24Bit(Picture, holder);
  const int width = rgb.GetWidth(), height = rgb.GetHeight();
  const size_t stride = size_t(BitmapRowStride(width, 24));
  const auto headers = BitmapFileHeaders(width, height, 24, 0, 0);
  std::vector<uint8_t> out(headers.size() + stride * size_t(height), 0);
  std::copy(headers.begin(), headers.end(), out.begin());
  for (int y = 0; y < height; ++y)
    std::memcpy(out.data() + headers.size() + size_t(height - 1 - y) * stride, rgb.GetScanLine(y),
                size_t(width) * 3);
  return out;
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
  TBitmapFileHeader file;
  if (Bytes == nullptr || Size < BitmapFileHeaderSize + 16 || !ReadBitmapFileHeader(Bytes, file))
    return nullptr;
  if (file.InfoSize < 16 || file.InfoSize > Size - BitmapFileHeaderSize) return nullptr;
  const uint8_t* header = Bytes + BitmapFileHeaderSize;
  const TBitmapInfoFields info = ReadBitmapInfoHeader(header, file.InfoSize);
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
  const int64_t width = info.Width;
  const int64_t height = info.Height < 0 ? -int64_t(info.Height) : int64_t(info.Height);
  if (!FitsTransfer(width, height)) return nullptr;
  const uint64_t stride = uint64_t(BitmapRowStride(width, bits));
  if (file.OffBits > Size || stride * uint64_t(height) > Size - file.OffBits) return nullptr;

  // The colour table of a palette picture follows the information header; entries are B, G, R, unused.
  std::vector<TColor32> table;
  if (palette) {
    const uint32_t entries = 1u << bits;
    const uint32_t used = info.HasColorsUsed && info.ColorsUsed != 0 ? info.ColorsUsed : entries;
    const uint64_t at = uint64_t(BitmapFileHeaderSize) + file.InfoSize;
    if (used > entries || at + 4 * uint64_t(used) > file.OffBits) return nullptr;
    table.assign(entries, 0xFF000000u);
    for (uint32_t i = 0; i < used; ++i) table[i] = 0xFF000000u | (ReadLe32(Bytes + at + 4 * i) & 0xFFFFFFu);
  }
  auto picture = std::make_unique<TBitmap>();
  picture->SetSize(int(width), int(height));
  const bool bottomUp = info.Height > 0;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* in = Bytes + file.OffBits + uint64_t(bottomUp ? height - 1 - y : y) * stride;
    uint8_t* out = picture->GetScanLine(int(y));
    for (int64_t x = 0; x < width; ++x) {
      if (palette) {
        // Indices from the high bits of each byte on.
        const int64_t bit = x * bits;
        const unsigned index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const TColor32 c = table[index];
        out[3 * x] = uint8_t(c);
        out[3 * x + 1] = uint8_t(c >> 8);
        out[3 * x + 2] = uint8_t(c >> 16);
      } else {
        std::memcpy(out + 3 * x, in + x * (bits / 8), 3);
      }
    }
  }
  return picture;
}
