// The bitmap module's PCX codec.

#include <algorithm>
#include <cstring>
#include <vector>

#include "GbmCodec.h"

namespace gbm_detail {

namespace {

struct TPcxPriv {
  int BitsPerPlane;
  int Planes;
  int BytesPerLine;
  bool Trunc;
};

// Decodes one plane line after the other from the run-length data. A run that reaches past a line goes on
// in the next one (unless "trunc" drops its rest), and stops at the end of the picture.
class TPcxDecoder {
 public:
  TPcxDecoder(TStream* File, bool Trunc) : FAhead(File), FTrunc(Trunc) {}
  bool Line(uint8_t* Out, int Count) {
    int i = 0;
    while (i < Count) {
      if (FRun > 0) {
        const int n = std::min(FRun, Count - i);
        std::fill(Out + i, Out + i + n, FValue);
        i += n;
        FRun -= n;
        continue;
      }
      // Codes whose bytes are all in what is read ahead are decoded from there in one loop; a run that
      // reaches past the line is left in FRun.
      size_t avail = 0;
      const uint8_t* const ahead = FAhead.Ahead(avail);
      const uint8_t* p = ahead;
      const uint8_t* const last = ahead + avail;  // a run code needs its value byte before `last`
      while (i < Count && p < last) {
        const uint8_t b = *p;
        if (b < 0xC0) {
          Out[i++] = b;
          ++p;
          continue;
        }
        if (p + 1 == last) break;
        const int run = b & 0x3F;
        const uint8_t value = p[1];
        p += 2;
        const int n = std::min(run, Count - i);
        std::memset(Out + i, value, size_t(n));
        i += n;
        if (run > n) {
          FRun = run - n;
          FValue = value;
        }
      }
      FAhead.Take(size_t(p - ahead));
      if (i == Count || FRun > 0) continue;
      // The end of what was read ahead: one code byte by byte, refilling between them.
      const int b = FAhead.Get();
      if (b < 0) return false;
      if ((b & 0xC0) == 0xC0) {
        const int v = FAhead.Get();
        if (v < 0) return false;
        FRun = b & 0x3F;
        FValue = uint8_t(v);
      } else {
        Out[i++] = uint8_t(b);
      }
    }
    if (FTrunc) FRun = 0;
    return true;
  }

 private:
  TAhead FAhead;
  bool FTrunc;
  int FRun = 0;
  uint8_t FValue = 0;
};

// Appends the run-length form of Count bytes to Out (at most two bytes for each one).
void EncodeLine(std::vector<uint8_t>& Out, const uint8_t* Line, int Count) {
  const size_t start = Out.size();
  Out.resize(start + 2 * size_t(std::max(Count, 0)));
  uint8_t* o = Out.data() + start;
  int i = 0;
  while (i < Count) {
    const uint8_t value = Line[i];
    if (i + 1 == Count || Line[i + 1] != value) {
      // A single byte: as it is, or as a run of one when it looks like a run code.
      if (value >= 0xC0) *o++ = 0xC1;
      *o++ = value;
      ++i;
      continue;
    }
    int run = 2;
    while (i + run < Count && run < 63 && Line[i + run] == value) ++run;
    *o++ = uint8_t(0xC0 | run);
    *o++ = value;
    i += run;
  }
  Out.resize(size_t(o - Out.data()));
}

}  // namespace

GBM_ERR pcx_rhdr(const char*, TStream* File, GBM* Bitmap, const char* Options) {
  TPcxPriv& p = Priv<TPcxPriv>(Bitmap);
  uint8_t h[70];
  if (!ReadAll(File, h, sizeof h)) return GBM_ERR_READ;
  if (h[0] != 10) return GBM_ERR_BAD_MAGIC;
  // Versions up to 5 (3.0 and later) are read, except 4 (for Windows), which this reader has never read.
  if (h[1] == 4 || h[1] > 5) return GBM_ERR_PCX_BAD_VERSION;
  if (h[2] != 1) return GBM_ERR_PCX_BAD_ENCMODE;
  p.BitsPerPlane = h[3];
  p.Planes = h[65];
  const int combined = p.BitsPerPlane * p.Planes;
  const bool known = (p.BitsPerPlane == 1 && (p.Planes == 1 || p.Planes == 4)) ||
                     (p.BitsPerPlane == 4 && p.Planes == 1) ||
                     (p.BitsPerPlane == 8 && (p.Planes == 1 || p.Planes == 3));
  if (!known) return GBM_ERR_PCX_BAD_BITS;
  const int width = int(ReadLe16(h + 8)) - int(ReadLe16(h + 4)) + 1;
  const int height = int(ReadLe16(h + 10)) - int(ReadLe16(h + 6)) + 1;
  if (width <= 0 || height <= 0) return GBM_ERR_BAD_SIZE;
  p.BytesPerLine = ReadLe16(h + 66);
  if (p.BytesPerLine == 0) return GBM_ERR_BAD_SIZE;
  p.Trunc = FindWord(Options, "trunc");
  Bitmap->w = width;
  Bitmap->h = height;
  Bitmap->bpp = combined;
  // Two bytes give at most 63: a file too short for its picture is refused before room is made for it.
  const int64_t data = Remaining(File) - 58;
  const int64_t decoded = int64_t(p.BytesPerLine) * p.Planes * height;
  if (data < 0 || decoded > data * 63 / 2 + 63) return GBM_ERR_READ;
  return GBM_ERR_OK;
}

GBM_ERR pcx_rpal(TStream* File, GBM* Bitmap, GBMRGB* Palette) {
  const int bpp = Bitmap->bpp;
  if (bpp == 1) {
    Palette[0] = GBMRGB{0, 0, 0};
    Palette[1] = GBMRGB{255, 255, 255};
  } else if (bpp == 4) {
    uint8_t table[48];
    if (Seek(File, 16, 0) < 0 || !ReadAll(File, table, 48)) return GBM_ERR_READ;
    for (int i = 0; i < 16; ++i) Palette[i] = GBMRGB{table[3 * i], table[3 * i + 1], table[3 * i + 2]};
  } else if (bpp == 8) {
    uint8_t table[769];
    if (Seek(File, -769, 2) < 0 || !ReadAll(File, table, 769)) return GBM_ERR_READ;
    if (table[0] != 12) return GBM_ERR_PCX_BAD_TRAILER;
    for (int i = 0; i < 256; ++i) Palette[i] = GBMRGB{table[1 + 3 * i], table[2 + 3 * i], table[3 + 3 * i]};
  }
  return GBM_ERR_OK;
}

GBM_ERR pcx_rdata(TStream* File, GBM* Bitmap, uint8_t* Data, TProgressReporter& Progress) {
  const TPcxPriv& p = Priv<TPcxPriv>(Bitmap);
  if (Seek(File, 128, 0) < 0) return GBM_ERR_READ;
  const int stride = Stride(Bitmap->w, Bitmap->bpp);
  const int w = Bitmap->w, h = Bitmap->h;
  TPcxDecoder decoder(File, p.Trunc);
  std::vector<uint8_t> planes(size_t(p.BytesPerLine) * size_t(p.Planes));
  Progress(0);
  for (int y = h - 1; y >= 0; --y) {  // the file's first line is the top row
    uint8_t* row = Data + size_t(y) * size_t(stride);
    for (int plane = 0; plane < p.Planes; ++plane)
      if (!decoder.Line(&planes[size_t(plane) * size_t(p.BytesPerLine)], p.BytesPerLine)) return GBM_ERR_READ;
    std::memset(row, 0, size_t(stride));
    if (p.Planes == 1) {
      // A line longer than the row stops at the row.
      std::memcpy(row, planes.data(), size_t(std::min(p.BytesPerLine, (w * Bitmap->bpp + 7) / 8)));
    } else if (p.Planes == 4) {
      for (int x = 0; x < w && x / 8 < p.BytesPerLine; ++x) {
        int pixel = 0;
        for (int plane = 0; plane < 4; ++plane)
          if (planes[size_t(plane) * size_t(p.BytesPerLine) + size_t(x / 8)] & (0x80 >> (x & 7)))
            pixel |= 1 << plane;
        row[x / 2] |= uint8_t((x & 1) ? pixel : pixel << 4);
      }
    } else {
      for (int x = 0; x < w && x < p.BytesPerLine; ++x) {
        row[3 * x + 2] = planes[size_t(x)];
        row[3 * x + 1] = planes[size_t(p.BytesPerLine) + size_t(x)];
        row[3 * x] = planes[2 * size_t(p.BytesPerLine) + size_t(x)];
      }
    }
    Progress(int(int64_t(h - 1 - y) * 100 / h));
  }
  Progress(100);
  return GBM_ERR_OK;
}

GBM_ERR pcx_w(const char*, TStream* File, const GBM* Bitmap, const GBMRGB* Palette, const uint8_t* Data,
              const char*, TProgressReporter& Progress) {
  const int bpp = Bitmap->bpp, w = Bitmap->w, h = Bitmap->h;
  if (w > 0x10000 || h > 0x10000) return GBM_ERR_BAD_SIZE;
  const int planes = bpp == 24 ? 3 : 1;
  const int planeBits = bpp == 24 ? 8 : bpp;
  const int lineBytes = (w * planeBits + 7) / 8;
  const int bytesPerLine = (lineBytes + 1) & ~1;
  if (bytesPerLine > 0xFFFF) return GBM_ERR_BAD_SIZE;
  uint8_t header[128] = {};
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = uint8_t(planeBits);
  WriteLe16(header + 8, uint32_t(w - 1));
  WriteLe16(header + 10, uint32_t(h - 1));
  if (bpp == 4)
    for (int i = 0; i < 16; ++i) {
      header[16 + 3 * i] = Palette[i].r;
      header[17 + 3 * i] = Palette[i].g;
      header[18 + 3 * i] = Palette[i].b;
    }
  header[65] = uint8_t(planes);
  WriteLe16(header + 66, uint32_t(bytesPerLine));
  WriteLe16(header + 68, 1);
  if (!WriteAll(File, header, sizeof header)) return GBM_ERR_WRITE;
  bool complement = false;
  if (bpp == 1) {
    auto luminance = [](const GBMRGB& c) { return 30 * c.r + 60 * c.g + 10 * c.b; };
    complement = luminance(Palette[1]) < luminance(Palette[0]);
  }
  const int stride = Stride(w, bpp);
  std::vector<uint8_t> line(size_t(bytesPerLine) * size_t(planes)), out;
  Progress(0);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = Data + size_t(y) * size_t(stride);
    std::fill(line.begin(), line.end(), 0);
    if (planes == 3) {
      for (int x = 0; x < w; ++x) {
        line[size_t(x)] = row[3 * x + 2];
        line[size_t(bytesPerLine) + size_t(x)] = row[3 * x + 1];
        line[2 * size_t(bytesPerLine) + size_t(x)] = row[3 * x];
      }
    } else {
      std::memcpy(line.data(), row, size_t(lineBytes));
      if (complement)
        for (int i = 0; i < lineBytes; ++i) line[size_t(i)] = uint8_t(~line[size_t(i)]);
    }
    out.clear();
    for (int plane = 0; plane < planes; ++plane)
      EncodeLine(out, &line[size_t(plane) * size_t(bytesPerLine)], bytesPerLine);
    if (!WriteAll(File, out.data(), int64_t(out.size()))) return GBM_ERR_WRITE;
    Progress(int(int64_t(h - 1 - y) * 100 / h));
  }
  if (bpp == 8) {
    uint8_t trailer[769];
    trailer[0] = 12;
    for (int i = 0; i < 256; ++i) {
      trailer[1 + 3 * i] = Palette[i].r;
      trailer[2 + 3 * i] = Palette[i].g;
      trailer[3 + 3 * i] = Palette[i].b;
    }
    if (!WriteAll(File, trailer, sizeof trailer)) return GBM_ERR_WRITE;
  }
  Progress(100);
  return GBM_ERR_OK;
}

}  // namespace gbm_detail
