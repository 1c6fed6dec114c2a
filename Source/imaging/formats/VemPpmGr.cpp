#include "VemPpmGr.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RgbRows.h"
#include "SysUtils.h"

namespace {

constexpr size_t kBufferSize = 4096;
constexpr const char* kInvalid = "Not a valid PPM file";
constexpr const char* kWebAddress = "https://pavlix.example/";

class TPpmReader {
 public:
  explicit TPpmReader(TStream* Stream) : FStream(Stream) {
    const int64_t size = Stream->GetSize(), position = Stream->GetPosition();
    FRemaining = size > position ? size - position : 0;
  }

  // Bytes the file still holds beyond what has been taken.
  int64_t Available() const { return FRemaining + int64_t(FCount - FIndex); }

  uint8_t Byte() {
    if (FIndex == FCount) Fill();
    return FBuffer[FIndex++];
  }

  // Count bytes into Dest, as Count calls of Byte() would give them: what the buffer holds is copied, and a
  // long rest is read from the stream straight into Dest.
  void Bytes(uint8_t* Dest, size_t Count) {
    while (Count > 0) {
      if (FIndex == FCount) {
        if (!FEnded && Count >= kBufferSize && FRemaining >= int64_t(Count)) {
          const int64_t got = FStream->Read(Dest, int64_t(Count));
          if (got > 0) {
            FRemaining -= got;
            Dest += got;
            Count -= size_t(got);
            continue;
          }
          FRemaining = 0;
        }
        Fill();
      }
      const size_t take = std::min(Count, FCount - FIndex);
      std::memcpy(Dest, FBuffer + FIndex, take);
      FIndex += take;
      Dest += take;
      Count -= take;
    }
  }

  // A byte of the header: a comment counts as one blank, and so do carriage return and line feed.
  uint8_t HeaderChar() {
    uint8_t c = Byte();
    if (c == '#') {
      do c = Byte();
      while (c != '\r' && c != '\n');
      return ' ';
    }
    return c == '\r' || c == '\n' ? ' ' : c;
  }

  uint8_t Digit() {
    uint8_t c;
    do c = HeaderChar();
    while (c < '0' || c > '9');
    return uint8_t(c - '0');
  }

  // Digits up to the first non-digit, which is consumed. Very long numbers stop growing.
  uint64_t Number() {
    uint64_t value = Digit();
    for (uint8_t c = Byte(); c >= '0' && c <= '9'; c = Byte())
      value = std::min<uint64_t>(value * 10 + (c - '0'), 1ull << 40);
    return value;
  }

 private:
  void Fill() {
    if (FEnded) throw EPavlixError(kInvalid);
    int64_t n = 0;
    if (FRemaining > 0) n = FStream->Read(FBuffer, int64_t(std::min<int64_t>(kBufferSize, FRemaining)));
    if (n <= 0) {
      // The end of the data reads once as a line feed, which ends a last number.
      FBuffer[0] = '\n';
      n = 1;
      FEnded = true;
      FRemaining = 0;
    } else {
      FRemaining -= n;
    }
    FIndex = 0;
    FCount = size_t(n);
  }

  TStream* FStream;
  int64_t FRemaining = 0;
  uint8_t FBuffer[kBufferSize];
  size_t FIndex = 0;
  size_t FCount = 0;
  bool FEnded = false;
};

class TPpmWriter {
 public:
  explicit TPpmWriter(TStream* Stream) : FStream(Stream) { FBuffer.reserve(kBufferSize); }
  void Put(uint8_t Byte) {
    FBuffer.push_back(Byte);
    if (FBuffer.size() == kBufferSize) Flush();
  }
  void Put(const std::string& Text) { Put(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()); }
  void Put(const uint8_t* Bytes, size_t Count) {
    if (FBuffer.size() + Count <= kBufferSize) {
      FBuffer.insert(FBuffer.end(), Bytes, Bytes + Count);
      if (FBuffer.size() == kBufferSize) Flush();
      return;
    }
    Flush();
    FStream->WriteBuffer(Bytes, int64_t(Count));
  }
  void Flush() {
    if (!FBuffer.empty()) FStream->WriteBuffer(FBuffer.data(), int64_t(FBuffer.size()));
    FBuffer.clear();
  }

 private:
  TStream* FStream;
  std::vector<uint8_t> FBuffer;
};

}  // namespace

bool TPpmGraphic::CanLoadFromStream(TStream* Stream) {
  uint8_t b[2] = {};
  const int64_t n = Stream->Read(b, 2);
  Stream->Seek(-n, soCurrent);
  return n == 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

void TPpmGraphic::LoadPage(TStream* Stream, int) {
  ResetProgress();
  Progress(0, 0, 100);
  TPpmReader in(Stream);
  if (in.HeaderChar() != 'P') throw EPavlixError(kInvalid);
  const uint8_t kind = in.HeaderChar();
  if (kind < '1' || kind > '6') throw EPavlixError(kInvalid);
  const int magic = kind - '0';
  const uint64_t width = in.Number(), height = in.Number();
  uint64_t maxValue = 255;
  if (magic != 1 && magic != 4) maxValue = in.Number();
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || maxValue > 65535)
    throw EPavlixError(kInvalid);
  // The raster must be there before the image is made: raw samples take their bytes, plain numbers at least
  // a digit and a separator each (P1 digits may stand without one); the end reads as one more separator.
  const uint64_t pixels = width * height;
  const uint64_t sampleBytes = maxValue > 255 ? 2 : 1;
  uint64_t needed = 0;
  switch (magic) {
    case 1:
      needed = pixels;
      break;
    case 2:
      needed = 2 * pixels - 1;
      break;
    case 3:
      needed = 6 * pixels - 1;
      break;
    case 4:
      needed = (width + 7) / 8 * height;
      break;
    case 5:
      needed = pixels * sampleBytes;
      break;
    default:
      needed = 3 * pixels * sampleBytes;
      break;
  }
  if (pixels > (uint64_t(1) << 28) || needed > uint64_t(in.Available()) + 1) throw EPavlixError(kInvalid);
  const TImageFormat format = magic == 1 || magic == 4   ? ifBlackWhite
                              : magic == 2 || magic == 5 ? ifGray256
                                                         : ifTrueColor;
  // Raw gray and colour rows are written whole below (or cleared if the stream fails on the way).
  const bool rawRows = magic == 5 || magic == 6;
  if (rawRows)
    NewImageForOverwrite(int(width), int(height), format, nullptr, 0, 0);
  else
    NewImage(int(width), int(height), format, nullptr, 0, 0);
  // Samples of a maximum above 255 are scaled to 8 bits; smaller maxima keep the values as they stand.
  auto sample = [&](uint64_t Value) -> uint8_t {
    if (maxValue <= 255) return uint8_t(Value);
    return uint8_t(std::min<uint64_t>((std::min(Value, maxValue) * 255 + maxValue / 2) / maxValue, 255));
  };
  // Raw rows are read whole; two-byte samples (big-endian) are scaled from the row read.
  std::vector<uint8_t> wideRow(sampleBytes == 2 ? size_t(width) * (magic == 6 ? 3 : 1) * 2 : 0);
  auto rawRow = [&](uint8_t* Row, size_t Samples) {
    if (sampleBytes == 1) {
      in.Bytes(Row, Samples);
      return;
    }
    in.Bytes(wideRow.data(), 2 * Samples);
    for (size_t i = 0; i < Samples; ++i)
      Row[i] = sample((uint64_t(wideRow[2 * i]) << 8) | wideRow[2 * i + 1]);
  };
  const int w = int(width), h = int(height);
  // Colour rows are read into a row of the file's order, small enough to stay in the cache, and turned
  // from there into the picture's row: one pass over the picture's memory instead of a read and a swap.
  std::vector<uint8_t> fileRow(magic == 6 ? 3 * size_t(w) : 0);
  int y = 0;
  try {
    for (; y < h; ++y) {
      uint8_t* row = ScanLine(y);
      switch (magic) {
        case 1:
          for (int x = 0; x < w; ++x) SetPixelIndex(x, y, (in.Digit() ^ 1) & 1);
          break;
        case 2:
          for (int x = 0; x < w; ++x) row[x] = sample(in.Number());
          break;
        case 3:
          for (int x = 0; x < w; ++x) {
            row[3 * x + 2] = sample(in.Number());
            row[3 * x + 1] = sample(in.Number());
            row[3 * x] = sample(in.Number());
          }
          break;
        case 4:
          for (int x = 0; x < w; x += 8) row[x / 8] = uint8_t(~in.Byte());
          if (w % 8) row[(w - 1) / 8] &= uint8_t(0xFF00 >> (w % 8));
          break;
        case 5:
          rawRow(row, size_t(w));
          break;
        default:
          // The file holds R, G, B; the picture's rows B, G, R.
          rawRow(fileRow.data(), 3 * size_t(w));
          CopySwappingRedBlue(fileRow.data(), row, size_t(w));
          break;
      }
      Progress(y, 0, h - 1);
    }
  } catch (...) {
    if (rawRows)
      for (; y < h; ++y) std::memset(ScanLine(y), 0, size_t(GetStride()));
    throw;
  }
  Raw = magic >= 4;
  Progress(100, 0, 100);
}

void TPpmGraphic::SaveToStream(TStream* Stream) {
  ResetProgress();
  Progress(0, 0, 100);
  if (GetEmpty()) throw EPavlixError("The image is empty");
  const TImageFormat format = GetImageFormat();
  const bool bitmap = format == ifBlackWhite;
  const bool gray = format == ifGray16 || format == ifGray256 || format == if16Bit;
  const bool wide = format == if16Bit;
  const int magic = (bitmap ? 1 : gray ? 2 : 3) + (Raw ? 3 : 0);
  TPpmWriter out(Stream);
  out.Put(Format("P%d\n", magic));
  out.Put(std::string("# Created By ") + kWebAddress + "\n");
  out.Put(Format("%d %d\n", GetWidth(), GetHeight()));
  if (!bitmap) out.Put(wide ? "65535\n" : "255\n");
  const int w = GetWidth(), h = GetHeight();
  std::string line;
  auto number = [&](int Value) {
    const std::string piece = " " + std::to_string(Value);
    if (line.size() + piece.size() > 69) {
      out.Put('\n');
      line.clear();
    }
    line += piece;
    out.Put(piece);
  };
  // Raw rows of 8-bit indexes, 16-bit indexes and 24-bit colour are written a row at a time.
  const int bitCount = GetInfoHeader().biBitCount;
  const bool rawRows = Raw && ((gray && !wide && bitCount == 8) || (wide && bitCount == 16) ||
                               (format == ifTrueColor && bitCount == 24));
  std::vector<uint8_t> rowBytes(rawRows ? size_t(w) * (format == ifTrueColor ? 3 : wide ? 2 : 1) : 0);
  for (int y = 0; y < h; ++y) {
    if (rawRows) {
      const uint8_t* row = ScanLine(y);
      if (format == ifTrueColor) {
        CopySwappingRedBlue(row, rowBytes.data(), size_t(w));
      } else if (wide) {
        for (int x = 0; x < w; ++x) {
          rowBytes[2 * size_t(x)] = row[2 * x + 1];
          rowBytes[2 * size_t(x) + 1] = row[2 * x];
        }
      } else {
        std::memcpy(rowBytes.data(), row, size_t(w));
      }
      out.Put(rowBytes.data(), rowBytes.size());
    } else if (Raw && bitmap) {
      const uint8_t* row = ScanLine(y);
      for (int x = 0; x < (w + 7) / 8; ++x)
        out.Put(uint8_t(~row[x] & (8 * x + 8 <= w ? 0xFF : 0xFF00 >> (w % 8))));
    } else {
      for (int x = 0; x < w; ++x) {
        if (bitmap) {
          number(GetPixelIndex(x, y) ^ 1);
        } else if (gray) {
          const int v = GetPixelIndex(x, y);
          if (!Raw) {
            number(v);
          } else {
            if (wide) out.Put(uint8_t(v >> 8));
            out.Put(uint8_t(v));
          }
        } else {
          const uint32_t rgb = GetPixel(x, y);
          if (!Raw) {
            number(int(rgb >> 16));
            number(int((rgb >> 8) & 0xFF));
            number(int(rgb & 0xFF));
          } else {
            out.Put(uint8_t(rgb >> 16));
            out.Put(uint8_t(rgb >> 8));
            out.Put(uint8_t(rgb));
          }
        }
      }
    }
    Progress(y, 0, h - 1);
  }
  if (!Raw) out.Put('\n');
  out.Flush();
  Progress(100, 0, 100);
}
