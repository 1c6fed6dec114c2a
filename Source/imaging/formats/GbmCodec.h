#pragma once

// Pieces shared by the codecs of the bitmap module; not part of its interface.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Gbm.h"
#include "LittleEndian.h"

namespace gbm_detail {

// The largest picture a codec accepts, in pixels (the limit of every bitmap of the toolkit).
constexpr int64_t kMaxPixels = int64_t(1) << 28;

inline int Stride(int Width, int Bpp) {
  return int((int64_t(Width) * Bpp + 31) / 32 * 4);
}

// The codec's state in the bitmap's private area.
template <class T>
T& Priv(GBM* Bitmap) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(GBM::priv));
  return *reinterpret_cast<T*>(Bitmap->priv);
}

// True when Options holds Word as a whole word (blanks, tabs and commas separate words; case ignored).
bool FindWord(const char* Options, const char* Word);

int64_t Seek(TStream* File, int64_t Position, int Origin);
bool ReadAll(TStream* File, void* Buffer, int64_t Count);
bool WriteAll(TStream* File, const void* Buffer, int64_t Count);
// Bytes from the position to the end of the file.
int64_t Remaining(TStream* File);

// Reports a percentage only when it changes.
class TProgressReporter {
 public:
  explicit TProgressReporter(const GbmProgress& Progress) : FProgress(Progress) {}
  void operator()(int Percent) {
    if (FProgress && Percent != FLast) FProgress(Percent);
    FLast = Percent;
  }

 private:
  const GbmProgress& FProgress;
  int FLast = -1;
};

// Read-ahead for the run-length decoders: a 16384-byte buffer refilled from the file; the end reads as -1.
class TAhead {
 public:
  explicit TAhead(TStream* File) : FFile(File) {}
  int Get() {
    if (FIndex == FCount) {
      const int64_t n = gbm_io().read(FFile, FBuffer, sizeof FBuffer);
      if (n <= 0) return -1;
      FCount = size_t(n);
      FIndex = 0;
    }
    return FBuffer[FIndex++];
  }
  // The bytes read ahead and not yet taken (refilling first when none are left; none at the end of the
  // file), for decoders that scan them in place; Take(n) then consumes n of them.
  const uint8_t* Ahead(size_t& Count) {
    if (FIndex == FCount) {
      const int64_t n = gbm_io().read(FFile, FBuffer, sizeof FBuffer);
      FIndex = 0;
      FCount = n > 0 ? size_t(n) : 0;
    }
    Count = FCount - FIndex;
    return FBuffer + FIndex;
  }
  void Take(size_t Count) { FIndex += Count; }

 private:
  TStream* FFile;
  uint8_t FBuffer[16384];
  size_t FIndex = 0;
  size_t FCount = 0;
};

// Codec entry points.
GBM_ERR bmp_rhdr(const char* FileName, TStream* File, GBM* Bitmap, const char* Options);
GBM_ERR bmp_rpal(TStream* File, GBM* Bitmap, GBMRGB* Palette);
GBM_ERR bmp_rdata(TStream* File, GBM* Bitmap, uint8_t* Data, TProgressReporter& Progress);
GBM_ERR bmp_w(const char* FileName, TStream* File, const GBM* Bitmap, const GBMRGB* Palette,
              const uint8_t* Data, const char* Options, TProgressReporter& Progress);
GBM_ERR pcx_rhdr(const char* FileName, TStream* File, GBM* Bitmap, const char* Options);
GBM_ERR pcx_rpal(TStream* File, GBM* Bitmap, GBMRGB* Palette);
GBM_ERR pcx_rdata(TStream* File, GBM* Bitmap, uint8_t* Data, TProgressReporter& Progress);
GBM_ERR pcx_w(const char* FileName, TStream* File, const GBM* Bitmap, const GBMRGB* Palette,
              const uint8_t* Data, const char* Options, TProgressReporter& Progress);
GBM_ERR tga_rhdr(const char* FileName, TStream* File, GBM* Bitmap, const char* Options);
GBM_ERR tga_rpal(TStream* File, GBM* Bitmap, GBMRGB* Palette);
GBM_ERR tga_rdata(TStream* File, GBM* Bitmap, uint8_t* Data, TProgressReporter& Progress);
GBM_ERR tga_w(const char* FileName, TStream* File, const GBM* Bitmap, const GBMRGB* Palette,
              const uint8_t* Data, const char* Options, TProgressReporter& Progress);

}  // namespace gbm_detail
