// The bitmap module's BMP codec: OS/2 1.x, OS/2 2.0 and Windows 3.0 bitmaps, RLE4 and RLE8 on reading.

#include <algorithm>
#include <vector>

#include "BitmapFileHeaders.h"
#include "GbmCodec.h"

namespace gbm_detail {

namespace {

// Compression values in a Windows header: 1 is RLE8, 2 is RLE4, and 0 means uncompressed.
constexpr uint32_t kRle8 = 1, kRle4 = 2;

// Header fields that bmp_rhdr keeps in GBM::priv for bmp_rpal and bmp_rdata. Base is the file
// position of the "BM" signature; Windows marks a header longer than 12 bytes (4-byte palette
// entries, compression honoured); Inv and InvB come from the reading options.
struct TBmpPriv {
  int64_t Base;
  uint32_t OffBits;
  bool Windows;
  uint32_t CbFix;
  uint32_t Compression;
  uint32_t ColorsUsed;
  bool TopDown;
  bool Inv;
  bool InvB;
};

bool ReadWord(TStream* File, uint32_t& Value) {
  uint8_t b[2];
  if (!ReadAll(File, b, 2)) return false;
  Value = ReadLe16(b);
  return true;
}

// Two little-endian words, low word first.
bool ReadDword(TStream* File, uint32_t& Value) {
  uint32_t lo, hi;
  if (!ReadWord(File, lo) || !ReadWord(File, hi)) return false;
  Value = lo | (hi << 16);
  return true;
}

// An even X fills the high nibble and an odd X the low one, keeping the other half; e.g. X 3 sets
// the low nibble of byte 1.
void SetNibble(uint8_t* Row, int X, int Value) {
  if (X & 1)
    Row[X >> 1] = uint8_t((Row[X >> 1] & 0xF0) | (Value & 0x0F));
  else
    Row[X >> 1] = uint8_t((Row[X >> 1] & 0x0F) | ((Value & 0x0F) << 4));
}

// RLE8 and RLE4, clipped to the picture: runs, deltas and literals never write outside their row, and
// decoding stops at the end of the bitmap or when every line is done. Lines go from the bottom row up.
GBM_ERR DecodeRle(TStream* File, const GBM* Bitmap, uint8_t* Data, bool Four) {
  TAhead ahead(File);
  const int stride = Stride(Bitmap->w, Bitmap->bpp);
  const int w = Bitmap->w, h = Bitmap->h;
  int x = 0, y = 0;
  // Pixels right of the width or above the height are dropped, but x still advances, so the
  // following pixels keep their place in the stream.
  auto put = [&](int Value) {
    if (x < w && y < h) {
      uint8_t* row = Data + size_t(y) * size_t(stride);
      if (Four)
        SetNibble(row, x, Value);
      else
        row[x] = uint8_t(Value);
    }
    ++x;
  };
  while (y < h) {
    const int count = ahead.Get();
    const int value = ahead.Get();
    // A negative answer from the look-ahead reader means the data ended or could not be read.
    if (count < 0 || value < 0) return GBM_ERR_READ;
    if (count > 0) {
      // An encoded run: count copies of value; for RLE4 the byte's two nibbles alternate, high
      // first, e.g. count 5 with 0x12 gives 1 2 1 2 1. The run stops at the row's end.
      for (int i = 0; i < count && x < w; ++i) put(Four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line; the rest of it stays 0
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return GBM_ERR_OK;
      // A delta moves dx pixels right and dy rows up, since rows are counted from the bottom.
      case 2: {
        const int dx = ahead.Get(), dy = ahead.Get();
        if (dx < 0 || dy < 0) return GBM_ERR_READ;
        x += dx;
        y += dy;
        break;
      }
      // Absolute mode (value 3 to 255): value pixels follow in value bytes for RLE8 or (value + 1)
      // / 2 bytes for RLE4, padded to an even count; e.g. RLE4 value 5 uses 3 bytes and one pad
      // byte.
      default: {
        const int bytes = Four ? (value + 1) / 2 : value;
        int pixel = 0;
        for (int i = 0; i < bytes; ++i) {
          const int b = ahead.Get();
          if (b < 0) return GBM_ERR_READ;
          if (Four) {
            if (pixel++ < value) put(b >> 4);
            if (pixel++ < value) put(b & 0x0F);
          } else {
            put(b);
          }
        }
        if (bytes & 1 && ahead.Get() < 0) return GBM_ERR_READ;
        break;
      }
    }
  }
  return GBM_ERR_OK;
}

}  // namespace

// Reads the signature, an optional bitmap array prefix, the 14-byte file header and an info header
// of CbFix bytes, checks size, planes and depth, and stores the fields bmp_rpal and bmp_rdata
// need.
GBM_ERR bmp_rhdr(const char*, TStream* File, GBM* Bitmap, const char* Options) {
  TBmpPriv& p = Priv<TBmpPriv>(Bitmap);
  p.Inv = FindWord(Options, "inv");
  p.InvB = FindWord(Options, "invb");
  uint32_t word;
  if (!ReadWord(File, word)) return GBM_ERR_READ;
  if (word == 0x4142) {  // "BA": a bitmap array; its first bitmap is taken
    // Skips the rest of the 14-byte array header and reads the signature of the first bitmap.
    if (Seek(File, 12, 1) < 0 || !ReadWord(File, word)) return GBM_ERR_READ;
  }
  if (word != 0x4D42) return GBM_ERR_BAD_MAGIC;
  // The signature's two bytes were just read, so this is the position of its first byte.
  p.Base = Seek(File, 0, 1) - 2;
  uint32_t fileSize, reserved1, reserved2;
  if (!ReadDword(File, fileSize) || !ReadWord(File, reserved1) || !ReadWord(File, reserved2) ||
      !ReadDword(File, p.OffBits) || !ReadDword(File, p.CbFix))
    return GBM_ERR_READ;
  uint32_t planes = 1, bits = 0;
  int64_t width = 0, height = 0;
  p.TopDown = false;
  // A 12-byte OS/2 1.x header: 16-bit width and height, no compression, and a full table of 2 to
  // the bits colours.
  if (p.CbFix == 12) {
    uint32_t w, h;
    if (!ReadWord(File, w) || !ReadWord(File, h) || !ReadWord(File, planes) || !ReadWord(File, bits))
      return GBM_ERR_READ;
    p.Windows = false;
    width = w;
    height = h;
    p.Compression = 0;
    // Capping the shift at 8 keeps it defined for an odd bit count, which is refused further down.
    p.ColorsUsed = bits < 24 ? 1u << std::min<uint32_t>(bits, 8) : 0;
  } else {
    // 16 .. 64 bytes: the Windows sizes (multiples of 4) and the OS/2 2.0 ones; 44 ends inside no field set
    // that a writer produces and is refused.
    if (p.CbFix == 108) return GBM_ERR_BMP_CBFIX_V4;
    if (p.CbFix == 124) return GBM_ERR_BMP_CBFIX_V5;
    if (p.CbFix < 16 || p.CbFix > 64 || p.CbFix == 44 || (p.CbFix % 4 != 0 && p.CbFix != 42 && p.CbFix != 46))
      return GBM_ERR_BMP_CBFIX;
    // The size goes into the first four bytes so the parser sees a whole header; bytes past CbFix
    // stay zero.
    uint8_t h[64] = {};
    WriteLe32(h, p.CbFix);
    if (!ReadAll(File, h + 4, int64_t(p.CbFix) - 4)) return GBM_ERR_READ;
    const TBitmapInfoFields info = ReadBitmapInfoHeader(h, p.CbFix);
    width = info.Width;
    height = info.Height;
    planes = info.Planes;
    bits = info.BitCount;
    p.Windows = true;
    p.Compression = info.Compression;
    p.ColorsUsed = info.HasColorsUsed ? info.ColorsUsed : (bits < 24 ? 1u << std::min<uint32_t>(bits, 8) : 0);
    if (height < 0) {  // rows stored from the top
      p.TopDown = true;
      height = -height;
    }
  }
  // The product is taken in 64 bits, so a large width times height cannot overflow.
  if (width <= 0 || height <= 0 || width * height > kMaxPixels) return GBM_ERR_BAD_SIZE;
  if (planes != 1) return GBM_ERR_BMP_PLANES;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return GBM_ERR_BMP_BITCOUNT;
  if (bits < 24) {
    const uint32_t full = 1u << bits;
    // A colour count of 0 or above 2 to the bits becomes the full table, e.g. 300 for 8 bits
    // becomes 256.
    if (p.ColorsUsed == 0 || p.ColorsUsed > full) p.ColorsUsed = full;
  }
  Bitmap->w = int(width);
  Bitmap->h = int(height);
  Bitmap->bpp = int(bits);
  // Uncompressed rows must all be in the file before anyone makes room for them.
  if (p.Compression == 0) {
    const int64_t end = Seek(File, 0, 2);
    // The stream is left at the end here; the palette and data calls seek to absolute positions.
    // E.g. 100 x 10 pixels at 8 bits with OffBits 1078 need at least 2078 bytes.
    if (int64_t(p.OffBits) + int64_t(Stride(Bitmap->w, Bitmap->bpp)) * Bitmap->h > end) return GBM_ERR_READ;
  }
  return GBM_ERR_OK;
}

GBM_ERR bmp_rpal(TStream* File, GBM* Bitmap, GBMRGB* Palette) {
  const TBmpPriv& p = Priv<TBmpPriv>(Bitmap);
  if (Bitmap->bpp >= 24) return GBM_ERR_OK;
  const int entrySize = p.Windows ? 4 : 3;
  // Palette must hold this many entries: ColorsUsed for Windows (at most 2 to the bpp after
  // bmp_rhdr), or 2 to the bpp for OS/2.
  const int count = p.Windows ? int(p.ColorsUsed) : 1 << Bitmap->bpp;
  // The colour table follows the 14-byte file header and the info header: Base + 14 + CbFix, or
  // Base + 26 for the 12-byte OS/2 header.
  if (Seek(File, p.Base + (p.Windows ? int64_t(p.CbFix) + 14 : 26), 0) < 0) return GBM_ERR_READ;
  std::vector<uint8_t> table(size_t(count) * size_t(entrySize));
  if (!ReadAll(File, table.data(), int64_t(table.size()))) return GBM_ERR_READ;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = &table[size_t(i) * size_t(entrySize)];
    Palette[i] = GBMRGB{e[2], e[1], e[0]};
  }
  // Two-colour palettes are read with their entries swapped unless the "inv" option was given.
  if (Bitmap->bpp == 1 && !p.Inv) std::swap(Palette[0], Palette[1]);
  return GBM_ERR_OK;
}

GBM_ERR bmp_rdata(TStream* File, GBM* Bitmap, uint8_t* Data, TProgressReporter& Progress) {
  const TBmpPriv& p = Priv<TBmpPriv>(Bitmap);
  Progress(0);
  const int stride = Stride(Bitmap->w, Bitmap->bpp);
  const size_t size = size_t(stride) * size_t(Bitmap->h);
  if (Seek(File, p.OffBits, 0) < 0) return GBM_ERR_READ;
  // OS/2 headers never carry compression, so they and uncompressed Windows data are read as they
  // lie; bmp_rhdr already checked that these bytes are in the file.
  if (p.Compression == 0 || !p.Windows) {
    if (!ReadAll(File, Data, int64_t(size))) return GBM_ERR_READ;
  } else if (p.Compression == kRle8 && Bitmap->bpp == 8) {
    // Cleared first because RLE leaves skipped pixels untouched, and they must read as index 0.
    std::memset(Data, 0, size);
    if (const GBM_ERR rc = DecodeRle(File, Bitmap, Data, false)) return rc;
  } else if (p.Compression == kRle4 && Bitmap->bpp == 4) {
    std::memset(Data, 0, size);
    if (const GBM_ERR rc = DecodeRle(File, Bitmap, Data, true)) return rc;
  } else {
    // RLE whose depth does not match it, and any other compression, are refused.
    return GBM_ERR_BMP_COMP;
  }
  // Rows stored from the top are swapped in place so that Data ends bottom row first; the middle
  // row of an odd height stays put.
  if (p.TopDown) {
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    for (int top = 0, bottom = Bitmap->h - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = Data + size_t(top) * size_t(stride);
      uint8_t* b = Data + size_t(bottom) * size_t(stride);
      std::memcpy(row.data(), a, size_t(stride));
      std::memcpy(a, b, size_t(stride));
      std::memcpy(b, row.data(), size_t(stride));
    }
  }
  if (p.InvB)
    for (size_t i = 0; i < size; ++i) Data[i] = uint8_t(~Data[i]);
  Progress(100);
  return GBM_ERR_OK;
}

GBM_ERR bmp_w(const char*, TStream* File, const GBM* Bitmap, const GBMRGB* Palette, const uint8_t* Data,
              const char* Options, TProgressReporter& Progress) {
  // "1.1" writes the 12-byte OS/2 header; "win" or "2.0", or neither, writes the Windows one; both
  // together are a bad option.
  const bool os2 = FindWord(Options, "1.1");
  const bool windows = FindWord(Options, "win") || FindWord(Options, "2.0");
  if (os2 && windows) return GBM_ERR_BAD_OPTION;
  const bool inv = FindWord(Options, "inv");
  bool invb = FindWord(Options, "invb");
  const int bpp = Bitmap->bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return GBM_ERR_NOT_SUPP;
  const int paletteSize = bpp == 24 ? 0 : 1 << bpp;
  std::vector<GBMRGB> palette(Palette ? Palette : nullptr, Palette ? Palette + paletteSize : nullptr);
  // Two-colour images are always written with a black-and-white table (white first with "inv").
  // "darkfg" when entry 0 is the darker one, or "lightfg" when it is not, inverts the bits. E.g.
  // white then black with "lightfg" inverts them.
  if (bpp == 1) {
    auto luminance = [](const GBMRGB& c) { return 30 * c.r + 60 * c.g + 10 * c.b; };
    const bool darkFirst = luminance(Palette[0]) < luminance(Palette[1]);
    if ((FindWord(Options, "darkfg") && darkFirst) || (FindWord(Options, "lightfg") && !darkFirst))
      invb = !invb;
    const GBMRGB black{0, 0, 0}, white{255, 255, 255};
    palette = inv ? std::vector<GBMRGB>{white, black} : std::vector<GBMRGB>{black, white};
  }
  const int stride = Stride(Bitmap->w, bpp);
  const uint32_t image = uint32_t(stride) * uint32_t(Bitmap->h);
  uint8_t header[54] = {};
  int headerSize;
  header[0] = 'B';
  header[1] = 'M';
  if (os2) {
    // 26 bytes of file and core header, then 3 bytes per palette entry; e.g. 8 bits gives 26 + 768
    // = 794.
    const uint32_t offBits = 26 + 3 * uint32_t(paletteSize);
    WriteLe32(header + 2, offBits + image);
    WriteLe32(header + 10, offBits);
    WriteLe32(header + 14, 12);
    WriteLe16(header + 18, uint32_t(Bitmap->w));
    WriteLe16(header + 20, uint32_t(Bitmap->h));
    WriteLe16(header + 22, 1);
    WriteLe16(header + 24, uint32_t(bpp));
    headerSize = 26;
  } else {
    const auto windows = BitmapFileHeaders(Bitmap->w, Bitmap->h, bpp, uint32_t(paletteSize), 0);
    std::copy(windows.begin(), windows.end(), header);
    headerSize = int(windows.size());
  }
  // OS/2 stores width and height in 16 bits; this check comes before anything is written.
  if (os2 && (Bitmap->w > 0xFFFF || Bitmap->h > 0xFFFF)) return GBM_ERR_BAD_SIZE;
  if (!WriteAll(File, header, headerSize)) return GBM_ERR_WRITE;
  Progress(5);
  std::vector<uint8_t> table;
  for (int i = 0; i < paletteSize; ++i) {
    // Entries are written blue, green, red, plus a zero fourth byte in the Windows layout.
    table.insert(table.end(), {palette[size_t(i)].b, palette[size_t(i)].g, palette[size_t(i)].r});
    if (!os2) table.push_back(0);
  }
  if (!table.empty() && !WriteAll(File, table.data(), int64_t(table.size()))) return GBM_ERR_WRITE;
  Progress(10);
  if (!invb) {
    if (!WriteAll(File, Data, image)) return GBM_ERR_WRITE;
  } else {
    // Inverted bytes go out through a 1024-byte block, so the caller's Data is never changed.
    uint8_t block[1024];
    for (uint32_t done = 0; done < image;) {
      const uint32_t n = std::min<uint32_t>(sizeof block, image - done);
      for (uint32_t i = 0; i < n; ++i) block[i] = uint8_t(~Data[done + i]);
      if (!WriteAll(File, block, n)) return GBM_ERR_WRITE;
      done += n;
    }
  }
  Progress(100);
  return GBM_ERR_OK;
}

}  // namespace gbm_detail
