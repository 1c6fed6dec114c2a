// Frame decompression and colour conversion of TDicomImage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcmjpeg12.h"
#include "Dcmjpeg16.h"
#include "Dcmjpeg2000Ex.h"
#include "Dcmjpeg8.h"
#include "DcmjpegCommon.h"
#include "LargePages.h"
#include "Notify.h"
#include "RleCodec.h"
#include "SysUtils.h"
#include "VemMsg.h"

namespace {

bool IsNativeSyntax(int ts) {
  return ts == tsImplicitVRLittleEndian || ts == tsExplicitVRLittleEndian || ts == tsExplicitVRBigEndian;
}
bool IsJpegSyntax(int ts) {
  return ts == tsJpegBaseline || ts == tsJpegLosslessSV1 || ts == tsJpegExtended_2_4 ||
         ts == tsJpegLossless_14 || ts == tsJpegLossless_15;
}
bool IsJpegLsSyntax(int ts) {
  return ts == tsJpegLsLossless || ts == tsJpegLsNearLossless;
}
bool IsJpeg2000Syntax(int ts) {
  return ts == tsJpeg2000LosslessOnly || ts == tsJpeg2000;
}

bool IsStartOfFrame(int m) {
  return (m >= 0xFFC0 && m <= 0xFFC3) || (m >= 0xFFC5 && m <= 0xFFC7) || (m >= 0xFFC9 && m <= 0xFFCB) ||
         (m >= 0xFFCD && m <= 0xFFCF);
}

// A frame buffer of `size` bytes; memory that cannot be had raises Exception naming what it was for. The
// decoder's first writes into a large one would otherwise fault it in page by page.
std::unique_ptr<uint8_t[]> NewBuffer(size_t size, const char* what) {
  try {
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(size, 1));
    AdviseHugePages(buffer.get(), size);
    return buffer;
  } catch (const std::bad_alloc&) {
    throw Exception("Not enough memory for " + std::string(what) + " of " + std::to_string(size) + " bytes");
  }
}

uint8_t Clamp8(double v) {
  v = std::nearbyint(v);
  if (!(v > 0)) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

// YCbCr to RGB, PS3.3 C.7.6.3.1.2: full range (JPEG/JFIF) or partial range (BT.601, luma 16-235 and chroma
// 16-240), chroma about 128, rounded and clamped to 0-255.
struct Rgb {
  uint8_t R, G, B;
};
Rgb YbrToRgb(int y, int cb, int cr, bool partial) {
  const double u = cb - 128.0;
  const double v = cr - 128.0;
  if (partial) {
    const double l = (255.0 / 219.0) * (y - 16.0);
    const double k = 255.0 / 224.0;
    return {Clamp8(l + k * 1.402 * v), Clamp8(l - k * 0.344136286201022 * u - k * 0.714136286201022 * v),
            Clamp8(l + k * 1.772 * u)};
  }
  return {Clamp8(y + 1.402 * v), Clamp8(y - 0.344136286201022 * u - 0.714136286201022 * v),
          Clamp8(y + 1.772 * u)};
}

int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

int64_t Pixels(int columns, int rows) {
  return static_cast<int64_t>(columns) * rows;
}

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---- Free functions ----

bool CanDecodeTransferSyntax(int TransferSyntax) {
  return IsNativeSyntax(TransferSyntax) || IsJpegSyntax(TransferSyntax) || TransferSyntax == tsRleLossless ||
         IsJpeg2000Syntax(TransferSyntax);
}

int GetJpegPrecision(std::span<const uint8_t> Data) {
  const size_t size = Data.size();
  size_t i = 0;
  while (i + 4 < size) {
    const int m = Data[i] << 8 | Data[i + 1];
    if (IsStartOfFrame(m)) return Data[i + 4];
    if (m == 0xFFC4 || m == 0xFFC8 || m == 0xFFCC || m == 0xFFDA || m == 0xFFDB || m == 0xFFDC ||
        (m >= 0xFFDD && m <= 0xFFFE)) {
      i += 2 + static_cast<size_t>(Data[i + 2] << 8 | Data[i + 3]);
    } else if (m == 0xFF01 || (m >= 0xFFD0 && m <= 0xFFD9)) {
      i += 2;
    } else if (Data[i] == 0xFF && Data[i + 1] >= 3 && Data[i + 1] <= 0xBF) {
      i += 2;
    } else {
      break;
    }
  }
  return 0;
}

// ---- Decompression ----

bool TDicomImage::DecompressFrame(int Index) {
  TDicomImageData* frame = GetFrame(Index);
  if (frame == nullptr || frame->Decoded) return true;
  const int item = Index + FrameOffset;
  if (FDecodeErrors.count(item) != 0) return false;  // failed before: no second attempt, no second message

  // A frame in stored form carries no colour decision yet.
  frame->ColorConverted = false;
  frame->Unconverted.reset();
  frame->UnconvertedSize = 0;
  frame->ColorLayout = (PlanarConfiguration == 1 || PlanarConfiguration == 2) ? PlanarConfiguration : 0;
  GetRawFrameSize();  // raises on a description no decoder can fill
  if (frame->GetData() == nullptr) {
    FDecodeErrors[item] = "The frame has no pixel data";
    return false;
  }

  // Whatever else decoding needs (tables, overlay plane) is bounded by the frame; running out of memory
  // still ends in this toolkit's Exception.
  try {
    const int ts = frame->TransferSyntax;
    bool decoded = true;
    if (ts == tsImplicitVRLittleEndian || ts == tsExplicitVRLittleEndian) {
      CheckNativeFrame(*frame);
    } else if (ts == tsExplicitVRBigEndian) {
      CheckNativeFrame(*frame);
      SwapFrameBytes(Index);
    } else if (IsJpegSyntax(ts)) {
      decoded = DecompressJpeg(*frame, item);
    } else if (ts == tsRleLossless) {
      DecompressRle(*frame);
    } else if (IsJpegLsSyntax(ts)) {
      FDecodeErrors[item] = "JPEG-LS pixel data cannot be decoded";
      decoded = false;
    } else if (IsJpeg2000Syntax(ts)) {
      decoded = DecompressJpeg2000(*frame, item);
    } else {
      std::string name;
      try {
        name = DicomUIDTable().FindByCode(ts).Description;
      } catch (const Exception&) {
      }
      throw Exception(msgNotSuportImagesFormat + name);
    }
    if (!decoded) return false;

    frame->Decoded = true;
    LoadPaletteLUT();
    if (!frame->ColorConverted) {
      ConvertColor(*frame);
      ClearLUTs();
    }
    BuildOverlayPlane();
    if (IsUnsigned) {
      GetMinMaxUnsigned(*frame);
    } else {
      GetMinMaxSigned(*frame);
    }
    return true;
  } catch (const std::bad_alloc&) {
    throw Exception(Format("Not enough memory to decode frame %d of %d x %d, %d samples of %d bits",
                           Index + 1, Columns, Rows, SamplesPerPixel, BitsAllocated));
  }
}

std::string TDicomImage::GetDecodeError(int Index) const {
  auto it = FDecodeErrors.find(Index + FrameOffset);
  return it == FDecodeErrors.end() ? std::string() : it->second;
}

std::string TDicomImage::GetDataError(int Index) const {
  auto it = FDataErrors.find(Index + FrameOffset);
  return it == FDataErrors.end() ? std::string() : it->second;
}

void TDicomImage::CheckNativeFrame(TDicomImageData& Frame) {
  const int64_t pixels = Pixels(Columns, Rows);
  const int64_t samples = pixels * SamplesPerPixel;
  auto tooShort = [&](int64_t expected) {
    return Exception(
        Format("Pixel data of %d bytes is too short for a frame of %d x %d, %d samples of %d bits "
               "(%d bytes)",
               Frame.Size, Columns, Rows, SamplesPerPixel, BitsAllocated, expected));
  };
  if (BitsAllocated == 1) {
    // Bits, least significant first: one byte per sample from here on.
    const int64_t packed = (samples + 7) / 8;
    if (Frame.Size < packed) throw tooShort(packed);
    auto unpacked = NewBuffer(static_cast<size_t>(samples), "an unpacked 1-bit frame");
    const uint8_t* src = Frame.Data.get();
    for (int64_t i = 0; i < samples; ++i) unpacked[static_cast<size_t>(i)] = (src[i / 8] >> (i % 8)) & 1;
    Frame.Data = std::move(unpacked);
    Frame.Size = samples;
    return;
  }
  const bool subsampled =
      (PhotometricInterpretation == "YBR_FULL_422" || PhotometricInterpretation == "YBR_PARTIAL_422") &&
      SamplesPerPixel == 3 && BitsAllocated <= 8 && Frame.Size < 3 * pixels;
  if (subsampled) {
    // Two luma samples share one pair of chroma samples: 4 bytes per 2 pixels.
    const int64_t expected = (pixels + 1) / 2 * 4;
    if (Frame.Size < expected) throw tooShort(expected);
    return;
  }
  const int64_t expected = GetRawFrameSize();
  if (Frame.Size < expected) throw tooShort(expected);
  Frame.Size = expected;  // a trailing pad byte is not part of the frame
}

bool TDicomImage::DecompressJpeg(TDicomImageData& Frame, int Item) {
  const std::span<const uint8_t> src(Frame.Data.get(), static_cast<size_t>(Frame.Size));
  if (src.size() < 2 || src[0] != 0xFF || src[1] != 0xD8) throw Exception("Decompress error for jpeg");
  int precision = GetJpegPrecision(src);
  if (precision == 0) precision = BitsStored;
  TCodecFrameInfo info = GetCodecFrameInfo();
  info.PlanarConfiguration = 0;  // the decoders give interleaved samples
  const size_t size = CodecFrameSize(info);
  std::unique_ptr<uint8_t[]> out;
  size_t written = 0;
  std::string dataError;
  try {
    // The stream's own header must agree with the description before its memory is taken.
    CheckJpegFrame(src, info);
    out = NewBuffer(size, "a decoded JPEG frame");
    const std::span<uint8_t> dest(out.get(), size);
    if (precision > 12) {
      written = DecodeJpeg16(src, info, dest, &dataError);
    } else if (precision > 8) {
      written = DecodeJpeg12(src, info, dest, &dataError);
    } else {
      if (Frame.TransferSyntax == tsJpegBaseline && info.PhotometricCode == 2) info.PhotometricCode = -1;
      written = DecodeJpeg8(src, info, dest, &dataError);
    }
  } catch (const Exception& e) {
    NotifyMessage(e.Message);
    FDecodeErrors[Item] = e.Message;
    return false;
  }
  // What the codec made of damaged data is kept (as the library and the peers do), marked as such.
  if (!dataError.empty()) FDataErrors[Item] = dataError;
  // Palette indices are not colours yet: the palette is applied to them as for native frames.
  if (precision <= 8 && PhotometricInterpretation != "PALETTE COLOR") {
    if (PlanarConfiguration == 1) PlanarConfiguration = 0;
    Frame.ColorConverted = true;
  }
  Frame.Data = std::move(out);
  Frame.Size = static_cast<int64_t>(written);
  Frame.ColorLayout = PlanarConfiguration == 2 ? 2 : 0;
  return true;
}

void TDicomImage::DecompressRle(TDicomImageData& Frame) {
  const TCodecFrameInfo info = GetCodecFrameInfo();
  const size_t size = CodecFrameSize(info);
  const std::span<const uint8_t> src(Frame.Data.get(), static_cast<size_t>(Frame.Size));
  CheckRleFrame(src, info);  // segments that cannot fill the frame take no memory
  auto out = NewBuffer(size, "a decoded RLE frame");
  const size_t written = ::DecodeRleFrame(src, info, std::span<uint8_t>(out.get(), size));
  Frame.Data = std::move(out);
  Frame.Size = static_cast<int64_t>(written);
}

bool TDicomImage::DecompressJpeg2000(TDicomImageData& Frame, int Item) {
  // A frame wrapped in JP2 boxes is recognised by the codec from its signature box.
  const std::span<const uint8_t> src(Frame.Data.get(), static_cast<size_t>(Frame.Size));
  TCodecFrameInfo info = GetCodecFrameInfo();
  info.PlanarConfiguration = 0;
  const size_t size = CodecFrameSize(info);
  std::unique_ptr<uint8_t[]> out;
  size_t written = 0;
  try {
    CheckJpeg2000Frame(src, info);
    out = NewBuffer(size, "a decoded JPEG 2000 frame");
    written = DecodeJpeg2000(src, info, std::span<uint8_t>(out.get(), size));
  } catch (const Exception& e) {
    FDecodeErrors[Item] = e.Message;
    return false;
  }
  if (PlanarConfiguration == 1) PlanarConfiguration = 0;
  Frame.ColorConverted = PhotometricInterpretation != "PALETTE COLOR";
  Frame.Data = std::move(out);
  Frame.Size = static_cast<int64_t>(written);
  Frame.ColorLayout = PlanarConfiguration == 2 ? 2 : 0;
  return true;
}

void TDicomImage::SwapFrameBytes(int Index) {
  TDicomImageData* frame = GetFrame(Index);
  if (frame == nullptr || frame->Data == nullptr || frame->ColorConverted || BitsAllocated <= 8) return;
  uint8_t* p = frame->Data.get();
  if (BitsAllocated <= 16) {
    for (int64_t i = 0; i + 1 < frame->Size; i += 2) std::swap(p[i], p[i + 1]);
  } else {
    for (int64_t i = 0; i + 3 < frame->Size; i += 4) {
      std::swap(p[i], p[i + 3]);
      std::swap(p[i + 1], p[i + 2]);
    }
  }
}

// ---- Colour conversion ----

namespace {

// The YBR samples a conversion for display replaces stay with the frame, for writing it unchanged.
void KeepUnconverted(TDicomImageData& Frame) {
  Frame.Unconverted = std::move(Frame.Data);
  Frame.UnconvertedSize = Frame.Size;
}

}  // namespace

void TDicomImage::ConvertColor(TDicomImageData& Frame) {
  if (Frame.Data == nullptr) return;
  const std::string& pi = PhotometricInterpretation;
  if (pi == "PALETTE COLOR") {
    ConvertPalette(Frame);
    return;
  }
  if (SamplesPerPixel != 3 || BitsAllocated > 8) return;
  const bool full422 = pi == "YBR_FULL_422";
  const bool partial422 = pi == "YBR_PARTIAL_422";
  if (full422 || partial422) {
    if (Frame.Size < 3 * Pixels(Columns, Rows)) {
      ConvertYbr422(Frame, partial422);
    } else {
      ConvertYbr(Frame, partial422);  // stored without subsampling after all
    }
  } else if (pi == "YBR_FULL" || pi == "YBR_ICT" || pi == "YBR_RCT") {
    ConvertYbr(Frame, false);
  }
}

void TDicomImage::ConvertYbr(TDicomImageData& Frame, bool Partial) {
  const int64_t pixels = Pixels(Columns, Rows);
  if (Frame.Size < 3 * pixels) return;
  const uint8_t* in = Frame.Data.get();
  auto out = NewBuffer(static_cast<size_t>(3 * pixels), "an RGB frame");
  uint8_t* o = out.get();
  if (PlanarConfiguration == 1) {
    for (int64_t i = 0; i < pixels; ++i) {
      const Rgb c = YbrToRgb(in[i], in[pixels + i], in[2 * pixels + i], Partial);
      o[i] = c.R;
      o[pixels + i] = c.G;
      o[2 * pixels + i] = c.B;
    }
    Frame.ColorLayout = 1;
  } else {
    for (int64_t i = 0; i < pixels; ++i) {
      const Rgb c = YbrToRgb(in[3 * i], in[3 * i + 1], in[3 * i + 2], Partial);
      o[3 * i] = c.B;
      o[3 * i + 1] = c.G;
      o[3 * i + 2] = c.R;
    }
    Frame.ColorLayout = 2;
  }
  KeepUnconverted(Frame);
  Frame.Data = std::move(out);
  Frame.Size = 3 * pixels;
  Frame.ColorConverted = true;
}

void TDicomImage::ConvertYbr422(TDicomImageData& Frame, bool Partial) {
  const int64_t pixels = Pixels(Columns, Rows);
  if (Frame.Size < (pixels + 1) / 2 * 4) return;
  const uint8_t* in = Frame.Data.get();
  auto out = NewBuffer(static_cast<size_t>(3 * pixels), "an RGB frame");
  uint8_t* o = out.get();
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t* pair = in + (i / 2) * 4;
    const Rgb c = YbrToRgb(pair[i % 2], pair[2], pair[3], Partial);
    o[3 * i] = c.B;
    o[3 * i + 1] = c.G;
    o[3 * i + 2] = c.R;
  }
  KeepUnconverted(Frame);
  Frame.Data = std::move(out);
  Frame.Size = 3 * pixels;
  Frame.ColorLayout = 2;
  Frame.ColorConverted = true;
}

void TDicomImage::ConvertPalette(TDicomImageData& Frame) {
  if (SamplesPerPixel != 1 || BitsAllocated > 16) return;
  const int64_t pixels = Pixels(Columns, Rows);
  const int sampleBytes = BitsAllocated <= 8 ? 1 : 2;
  if (Frame.Size < pixels * sampleBytes) return;
  const uint8_t* in = Frame.Data.get();
  auto out = NewBuffer(static_cast<size_t>(3 * pixels), "an RGB frame");
  uint8_t* o = out.get();
  // One whole-image table (the usual case) needs no search per pixel.
  const bool single = LUTs.size() == 1 && LUTs.front()->Contains(-1, -1);
  for (int64_t i = 0; i < pixels; ++i) {
    int v;
    if (sampleBytes == 1) {
      v = in[i];
    } else {
      const uint16_t w = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
      v = IsUnsigned ? w : static_cast<int16_t>(w);
    }
    const TDicomImagePalette* palette =
        single ? LUTs.front().get() : FindLUTAt(static_cast<int>(i % Columns), static_cast<int>(i / Columns));
    uint8_t r, g, b;
    if (palette != nullptr) {
      palette->Lookup(v, r, g, b);
    } else {
      r = g = b = static_cast<uint8_t>(v);
    }
    o[3 * i] = b;
    o[3 * i + 1] = g;
    o[3 * i + 2] = r;
  }
  Frame.Data = std::move(out);
  Frame.Size = 3 * pixels;
  Frame.ColorLayout = 2;
  Frame.ColorConverted = true;
}

// ---- Overlays ----

void TDicomImage::BuildOverlayPlane() {
  if (!OverlayPlane.empty() || Attributes == nullptr || Attributes->Find(0x6000, 0x0010) == nullptr) return;
  const int64_t words = Pixels(Columns, Rows);
  if (words <= 0) return;
  OverlayPlane.assign(static_cast<size_t>(words), 0);
  OverlayCount = 0;
  const TDicomImageData* first = GetFrame(0);
  const bool bigEndian = first != nullptr && first->TransferSyntax == tsExplicitVRBigEndian;
  // Sixteen overlay groups at most: one bit of the plane's words each.
  for (uint16_t g = 0x6000; g <= 0x601E && Attributes->Find(g, 0x0010) != nullptr;
       g = static_cast<uint16_t>(g + 2)) {
    if (Trim33(Attributes->GetString(g, 0x0040)) != "G") continue;
    const uint16_t bit = static_cast<uint16_t>(1u << OverlayCount);
    TDicomAttribute* data = Attributes->Find(g, 0x3000);
    TOBStream* stream = data != nullptr && data->GetCount() > 0 ? data->GetStream(0) : nullptr;
    if (stream != nullptr && stream->GetMemory() != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(stream->GetMemory());
      const int64_t size = stream->GetSize();
      const bool swapWords = bigEndian && data->GetVR() == vrOW;
      const int64_t overlayBits = std::max<int64_t>(0, Attributes->GetInteger(g, 0x0010)) *
                                  std::max<int64_t>(0, Attributes->GetInteger(g, 0x0011));
      // Only the bits that the data really holds, and only over the plane.
      const int64_t bits = std::min({overlayBits, size * 8, words});
      for (int64_t k = 0; k < bits; ++k) {
        int64_t byte = k / 8;
        if (swapWords) byte ^= 1;
        if (byte >= size) continue;
        if ((bytes[byte] >> (k % 8)) & 1) OverlayPlane[static_cast<size_t>(k)] |= bit;
      }
    }
    ++OverlayCount;
  }
}

// ---- Sample range ----

namespace {

// The least and the greatest of `count` samples. Minimum and maximum by value (std::min and std::max
// return references), so that the loop vectorises.
template <typename T>
inline __attribute__((always_inline)) void ScanRange(const uint8_t* data, int64_t count, int64_t& lo,
                                                     int64_t& hi) {
  T first;
  std::memcpy(&first, data, sizeof(T));
  T mn = first, mx = first;
  for (int64_t i = 1; i < count; ++i) {
    T v;
    std::memcpy(&v, data + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    mn = v < mn ? v : mn;
    mx = v > mx ? v : mx;
  }
  lo = mn;
  hi = mx;
}

// The 16-bit scans, which every decoded radiograph goes through, built for AVX2 and AVX-512 as well, chosen
// at run time (the base instruction set has no unsigned 16-bit minimum); all give the same range.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void ScanRange16(
    const uint8_t* data, int64_t count, bool isSigned, int64_t& lo, int64_t& hi) {
  if (isSigned)
    ScanRange<int16_t>(data, count, lo, hi);
  else
    ScanRange<uint16_t>(data, count, lo, hi);
}

}  // namespace

void TDicomImage::GetMinMaxSigned(TDicomImageData& Frame) {
  ScanFrameRange(Frame, true);
}

void TDicomImage::GetMinMaxUnsigned(TDicomImageData& Frame) {
  ScanFrameRange(Frame, false);
}

void TDicomImage::ScanFrameRange(TDicomImageData& Frame, bool Signed) {
  Frame.MinValue = 0;
  Frame.MaxValue = 0;
  if (Frame.Data == nullptr) return;
  if (!StartsWith(PhotometricInterpretation, "MONO")) {
    Frame.MaxValue = 256;
    return;
  }
  const int sampleBytes = BitsAllocated <= 8 ? 1 : BitsAllocated <= 16 ? 2 : 4;
  const int64_t count = std::min<int64_t>(Pixels(Columns, Rows), Frame.Size / sampleBytes);
  if (count <= 0) return;
  int64_t lo = 0, hi = 0;
  const bool isSigned = Signed;
  if (sampleBytes == 1) {
    ScanRange<uint8_t>(Frame.Data.get(), count, lo, hi);
  } else if (sampleBytes == 2) {
    ScanRange16(Frame.Data.get(), count, isSigned, lo, hi);
  } else {
    if (isSigned)
      ScanRange<int32_t>(Frame.Data.get(), count, lo, hi);
    else
      ScanRange<uint32_t>(Frame.Data.get(), count, lo, hi);
  }
  // In rescaled units, like the window that is made from them.
  const double a = static_cast<double>(lo) * RescaleSlope + RescaleIntercept;
  const double b = static_cast<double>(hi) * RescaleSlope + RescaleIntercept;
  Frame.MinValue = TruncToInt(std::min(a, b));
  Frame.MaxValue = TruncToInt(std::max(a, b));
}
