// The bitmap module's Targa codec: colour-mapped, true-colour and gray images, plain or run-length coded.

#include <algorithm>
#include <vector>

#include "GbmCodec.h"

namespace gbm_detail {

namespace {

// The 18-byte file header, kept in the bitmap's private area from tga_rhdr for tga_rpal and
// tga_rdata. The bytes used here are: 0, the length of the field skipped after the header; 1, a
// colour map is present; 2, the type; 3 and 5, the first map entry and the map length; 7, the bits
// of a map entry; 12 and 14, width and height; 16, the bits of a pixel; 17, the descriptor.
struct TTgaPriv {
  uint8_t Header[18];
};

// Types 1, 2 and 3 are stored plainly and 9, 10 and 11 are their run-length forms, so `type < 9`
// separates the two codings throughout.
int Type(const TTgaPriv& P) {
  return P.Header[2];
}

// Bytes of one pixel in the file.
int FileBytes(const TTgaPriv& P) {
  // Rounds bits up to whole bytes: 8 gives 1, 16 gives 2, 24 gives 3, 32 gives 4.
  return (P.Header[16] + 7) / 8;
}

// One file pixel into the picture's row: 8-bit as it is, 16-bit as 5 bits each of blue, green, red from the
// low bits up, 24- and 32-bit as blue, green, red.
void Store(const uint8_t* Pixel, int Bytes, uint8_t* Out) {
  switch (Bytes) {
    case 1:
      Out[0] = Pixel[0];
      break;
    // Each 5-bit field is shifted left by 3, so a full field reads as 248, not 255: 0x7FFF becomes
    // 248, 248, 248.
    case 2: {
      const int v = Pixel[0] | (Pixel[1] << 8);
      Out[0] = uint8_t((v & 0x1F) << 3);
      Out[1] = uint8_t(((v >> 5) & 0x1F) << 3);
      Out[2] = uint8_t(((v >> 10) & 0x1F) << 3);
      break;
    }
    // 24- and 32-bit pixels share this branch; the fourth byte of a 32-bit pixel is dropped.
    default:
      Out[0] = Pixel[0];
      Out[1] = Pixel[1];
      Out[2] = Pixel[2];
      break;
  }
}

}  // namespace

GBM_ERR tga_rhdr(const char*, TStream* File, GBM* Bitmap, const char*) {
  TTgaPriv& p = Priv<TTgaPriv>(Bitmap);
  if (!ReadAll(File, p.Header, 18)) return GBM_ERR_READ;
  const int type = Type(p), bits = p.Header[16];
  switch (type) {
    case 1:
    case 9:
      if (bits != 8) return GBM_ERR_TGA_BAD_BPP;
      // tga_rpal reads three bytes per map entry, so only 24-bit entries are accepted for
      // colour-mapped types.
      if (p.Header[7] != 24) return GBM_ERR_TGA_BAD_PAL;
      break;
    case 2:
    case 10:
      if (bits != 16 && bits != 24 && bits != 32) return GBM_ERR_TGA_BAD_BPP;
      break;
    case 3:
    case 11:
      if (bits != 8) return GBM_ERR_TGA_BAD_BPP;
      break;
    default:
      return GBM_ERR_TGA_BAD_TYPE;
  }
  Bitmap->w = ReadLe16(p.Header + 12);
  Bitmap->h = ReadLe16(p.Header + 14);
  if (Bitmap->w < 1 || Bitmap->h < 1) return GBM_ERR_BAD_SIZE;
  // 16-, 24- and 32-bit true colour all become a 24-bit picture; 8-bit mapped and gray pictures
  // stay 8-bit.
  Bitmap->bpp = bits == 8 ? 8 : 24;
  // The pixels must be in the file before room is made for them: all of them when stored plainly, one in
  // 128 of them per packet byte group when run-length coded.
  const int64_t pixels = int64_t(Bitmap->w) * Bitmap->h;
  const int64_t data = Remaining(File);
  // For example, a run-length 1000 by 1000 picture of 24-bit pixels needs (1000000 + 127) / 128 =
  // 7813 packets of 1 + 3 bytes, or 31252 bytes. Stored plainly, it needs 3000000 bytes. The count
  // includes the field and the map after the header, so it is only a lower bound.
  const int64_t needed = type < 9 ? pixels * FileBytes(p) : (pixels + 127) / 128 * (1 + FileBytes(p));
  if (needed > data) return GBM_ERR_READ;
  return GBM_ERR_OK;
}

GBM_ERR tga_rpal(TStream* File, GBM* Bitmap, GBMRGB* Palette) {
  const TTgaPriv& p = Priv<TTgaPriv>(Bitmap);
  const int type = Type(p);
  // Gray types get a ramp where index i is (i, i, i); true-colour types leave Palette untouched.
  if (type == 3 || type == 11) {
    for (int i = 0; i < 256; ++i) Palette[i] = GBMRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  } else if (type == 1 || type == 9) {
    const int first = ReadLe16(p.Header + 3), length = ReadLe16(p.Header + 5);
    if (Seek(File, 18 + p.Header[0], 0) < 0) return GBM_ERR_READ;
    std::vector<uint8_t> map(size_t(length) * 3);
    if (!ReadAll(File, map.data(), int64_t(map.size()))) return GBM_ERR_READ;
    // Indices the map does not cover stay black.
    for (int i = 0; i < 256; ++i) Palette[i] = GBMRGB{};
    // Entries beyond the 256 of an 8-bit picture are never used.
    for (int i = 0; i < length && first + i < 256; ++i)
      Palette[first + i] = GBMRGB{map[3 * size_t(i) + 2], map[3 * size_t(i) + 1], map[3 * size_t(i)]};
  }
  return GBM_ERR_OK;
}

GBM_ERR tga_rdata(TStream* File, GBM* Bitmap, uint8_t* Data, TProgressReporter& Progress) {
  const TTgaPriv& p = Priv<TTgaPriv>(Bitmap);
  const int type = Type(p);
  int64_t offset = 18 + p.Header[0];
  if (p.Header[1]) {
    // 15-bit entries take two bytes, as 16-bit ones do. For example, 256 entries of 24 bits put
    // the pixels 768 bytes after the header and its field.
    const int entryBits = p.Header[7] == 15 ? 16 : p.Header[7];
    offset += int64_t(ReadLe16(p.Header + 5)) * ((entryBits + 7) / 8);
  }
  if (Seek(File, offset, 0) < 0) return GBM_ERR_READ;
  const int w = Bitmap->w, h = Bitmap->h, bytes = FileBytes(p), outBytes = Bitmap->bpp / 8;
  const int stride = Stride(w, Bitmap->bpp);
  const bool top = (p.Header[17] & 0x20) != 0;
  auto rowOf = [&](int Line) { return Data + size_t(top ? h - 1 - Line : Line) * size_t(stride); };
  Progress(0);
  if (type < 9) {
    // 8- and 24-bit pixels are stored as the picture holds them and are read straight into its rows.
    const bool direct = bytes == outBytes;
    std::vector<uint8_t> line(direct ? 0 : size_t(w) * size_t(bytes));
    for (int y = 0; y < h; ++y) {
      uint8_t* row = rowOf(y);
      if (direct) {
        if (!ReadAll(File, row, int64_t(w) * bytes)) return GBM_ERR_READ;
      } else {
        if (!ReadAll(File, line.data(), int64_t(line.size()))) return GBM_ERR_READ;
        const uint8_t* in = line.data();
        if (bytes == 4) {
          for (int x = 0; x < w; ++x) {
            row[3 * x] = in[4 * x];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x + 2];
          }
        } else {
          for (int x = 0; x < w; ++x) Store(in + size_t(x) * size_t(bytes), bytes, row + x * outBytes);
        }
      }
      Progress(int(int64_t(y) * 100 / h));
    }
  } else {
    TAhead ahead(File);
    uint8_t pixel[4];
    // Reads one file pixel through the read-ahead buffer into `pixel`; it returns false when the
    // file ends partway through.
    auto next = [&]() {
      for (int i = 0; i < bytes; ++i) {
        const int b = ahead.Get();
        if (b < 0) return false;
        pixel[i] = uint8_t(b);
      }
      return true;
    };
    // Packets run on across rows and stop at the end of the picture.
    int x = 0, y = 0;
    while (y < h) {
      const int packet = ahead.Get();
      if (packet < 0) return GBM_ERR_READ;
      // The low seven bits give a count from 1 to 128. With the high bit set, one pixel follows
      // and is repeated; otherwise `count` pixels follow. For example, 0x83 repeats the next pixel
      // four times, while 0x03 is followed by four pixels.
      const int count = (packet & 0x7F) + 1;
      const bool repeat = (packet & 0x80) != 0;
      if (repeat && !next()) return GBM_ERR_READ;
      // Once the last row is full, the rest of a packet is neither read nor stored.
      for (int i = 0; i < count && y < h; ++i) {
        if (!repeat && !next()) return GBM_ERR_READ;
        Store(pixel, bytes, rowOf(y) + x * outBytes);
        if (++x == w) {
          x = 0;
          ++y;
          Progress(int(int64_t(y) * 100 / h));
        }
      }
    }
  }
  Progress(100);
  return GBM_ERR_OK;
}

GBM_ERR tga_w(const char*, TStream* File, const GBM* Bitmap, const GBMRGB* Palette, const uint8_t* Data,
              const char* Options, TProgressReporter& Progress) {
  const bool o16 = FindWord(Options, "16"), o24 = FindWord(Options, "24"), o32 = FindWord(Options, "32");
  const bool up = FindWord(Options, "yup"), down = FindWord(Options, "ydown");
  if (up && down) return GBM_ERR_BAD_OPTION;
  const int bpp = Bitmap->bpp, w = Bitmap->w, h = Bitmap->h;
  // tga_rhdr checks the type against the bits; the writer accepts only these two picture depths.
  if (bpp != 8 && bpp != 24) return GBM_ERR_NOT_SUPP;
  // Width and height go into 16-bit header fields.
  if (w > 0xFFFF || h > 0xFFFF) return GBM_ERR_BAD_SIZE;
  int depth = 8;
  if (bpp == 24) {
    if (int(o16) + int(o24) + int(o32) > 1) return GBM_ERR_BAD_OPTION;
    depth = o16 ? 16 : o32 ? 32 : 24;
  } else if (o16 || o24 || o32) {
    return GBM_ERR_BAD_OPTION;
  }
  uint8_t header[18] = {};
  // An 8-bit picture is written as type 1 with a 256-entry map of 24-bit entries, which tga_rhdr
  // and tga_rpal accept. A 24-bit picture is written as type 2.
  header[1] = bpp == 8 ? 1 : 0;
  header[2] = bpp == 8 ? 1 : 2;
  if (bpp == 8) {
    WriteLe16(header + 5, 256);
    header[7] = 24;
  }
  WriteLe16(header + 12, uint32_t(w));
  WriteLe16(header + 14, uint32_t(h));
  header[16] = uint8_t(depth);
  // "ydown" sets descriptor bit 0x20 and writes Data's last row first, which is the order
  // tga_rdata's rowOf reverses on reading.
  header[17] = down ? 32 : 0;
  if (!WriteAll(File, header, 18)) return GBM_ERR_WRITE;
  if (bpp == 8) {
    // Blue, green, red: the order in which tga_rpal reads entries back.
    uint8_t map[768];
    for (int i = 0; i < 256; ++i) {
      map[3 * i] = Palette[i].b;
      map[3 * i + 1] = Palette[i].g;
      map[3 * i + 2] = Palette[i].r;
    }
    if (!WriteAll(File, map, sizeof map)) return GBM_ERR_WRITE;
  }
  const int stride = Stride(w, bpp), bytes = depth / 8;
  std::vector<uint8_t> line(size_t(w) * size_t(bytes));
  Progress(0);
  for (int i = 0; i < h; ++i) {
    const uint8_t* row = Data + size_t(down ? h - 1 - i : i) * size_t(stride);
    // 8- and 24-bit rows are written as the picture holds them.
    if (depth == 8 || depth == 24) {
      if (!WriteAll(File, row, int64_t(w) * bytes)) return GBM_ERR_WRITE;
      Progress(int(int64_t(i) * 100 / h));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      uint8_t* out = &line[size_t(x) * size_t(bytes)];
      if (depth == 8) {
        out[0] = row[x];
      } else if (depth == 16) {
        const uint8_t* s = row + 3 * x;
        // For example, (255, 128, 0) packs to 31 | 16 << 5 = 543, and Store reads it back as 248,
        // 128, 0: the low three bits of each component are lost.
        WriteLe16(out, uint32_t((s[0] >> 3) | ((s[1] >> 3) << 5) | ((s[2] >> 3) << 10)));
      } else {
        out[0] = row[3 * x];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x + 2];
        // The fourth byte of a 32-bit pixel is written as 0.
        if (depth == 32) out[3] = 0;
      }
    }
    if (!WriteAll(File, line.data(), int64_t(line.size()))) return GBM_ERR_WRITE;
    Progress(int(int64_t(i) * 100 / h));
  }
  Progress(100);
  return GBM_ERR_OK;
}

}  // namespace gbm_detail
