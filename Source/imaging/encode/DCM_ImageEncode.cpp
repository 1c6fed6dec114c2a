// Pixel-data encoding on write (see DCM_ImageEncode.h).
#include "DCM_ImageEncode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "DCM_Image.h"
#include "DCM_UID.h"
#include "DCM_ValueText.h"
#include "Dcmjpeg12.h"
#include "Dcmjpeg2000Ex.h"
#include "Dcmjpeg8.h"
#include "DcmjpegCommon.h"
#include "Hooks.h"
#include "RleCodec.h"
#include "SysUtils.h"

namespace {

constexpr uint16_t kImageGroup = 0x0028;
constexpr uint16_t kSamplesPerPixelElement = 0x0002;
constexpr uint16_t kPhotometricElement = 0x0004;
constexpr uint16_t kPlanarElement = 0x0006;
constexpr uint16_t kBitsAllocatedElement = 0x0100;
constexpr uint16_t kBitsStoredElement = 0x0101;
constexpr uint16_t kHighBitElement = 0x0102;
constexpr uint16_t kPixelRepresentationElement = 0x0103;

// Elements that describe palette indices or the range of the stored samples; they lose their meaning when
// an image is written as RGB instead.
constexpr uint16_t kStaleAfterRgbElements[] = {0x0106, 0x0107, 0x1101, 0x1102, 0x1103, 0x1199,
                                               0x1201, 0x1202, 0x1203, 0x1221, 0x1222, 0x1223};

bool IsNative(int ts) {
  return ts == tsImplicitVRLittleEndian || ts == tsExplicitVRLittleEndian || ts == tsExplicitVRBigEndian;
}
// JPEG syntaxes the encoder writes.
bool IsJpegTarget(int ts) {
  return ts == tsJpegBaseline || ts == tsJpegExtended_2_4 || ts == tsJpegLosslessSV1 ||
         ts == tsJpegLossless_14 || ts == tsJpegLossless_15;
}
bool IsLossyJpeg(int ts) {
  return ts == tsJpegBaseline || ts == tsJpegExtended_2_4;
}
bool IsJpeg2000(int ts) {
  return ts == tsJpeg2000LosslessOnly || ts == tsJpeg2000;
}
bool IsJpegLs(int ts) {
  return ts == tsJpegLsLossless || ts == tsJpegLsNearLossless;
}

int JpegProcess(int ts) {
  if (ts == tsJpegBaseline) return kJpegProcessBaseline;
  if (ts == tsJpegExtended_2_4) return kJpegProcessExtended;
  return kJpegProcessLossless;
}

std::string SyntaxName(int ts) {
  try {
    return DicomUIDTable().FindByCode(ts).Description;
  } catch (const Exception&) {
    return Format("transfer syntax %x", ts);
  }
}

int64_t EvenUp(int64_t n) {
  return n + (n & 1);
}

bool IsMonochrome(const std::string& p) {
  return p.compare(0, 10, "MONOCHROME") == 0;
}
bool Is422(const std::string& p) {
  return p == "YBR_FULL_422" || p == "YBR_PARTIAL_422";
}

// The element of a list, found without sorting it: the list writer walks the list by position while frames
// are written.
const TDicomAttribute* FindUnsorted(const TDicomAttributes* list, uint16_t group, uint16_t element) {
  if (list == nullptr) return nullptr;
  for (int i = 0; i < list->GetCount(); ++i) {
    const TDicomAttribute* a = list->GetItem(i);
    if (a->GetGroup() == group && a->GetElement() == element) return a;
  }
  return nullptr;
}
int IntegerOf(const TDicomAttributes* list, uint16_t group, uint16_t element) {
  const TDicomAttribute* a = FindUnsorted(list, group, element);
  return a == nullptr ? 0 : a->GetAsInteger(0);
}
std::string TextOf(const TDicomAttributes* list, uint16_t group, uint16_t element) {
  const TDicomAttribute* a = FindUnsorted(list, group, element);
  return a == nullptr ? std::string() : Trim33(a->GetAsString(0));
}

// Raises unless frames can be encoded for TransferSyntax at all.
void CheckTarget(int ts) {
  if (IsJpegLs(ts)) throw Exception("it Not Finish JPEGLossless80/81");
  if (!IsNative(ts) && !IsJpegTarget(ts) && ts != tsRleLossless && !IsJpeg2000(ts))
    throw Exception(Format("Pixel data cannot be encoded as %s", SyntaxName(ts)));
}

// How the image description of the element list says the frames are to be written.
struct TImageForm {
  std::string Photometric;
  int Layout = 0;  // 3 samples: 0 in component order by pixel, 1 one plane per component, 2 reversed by pixel
  int Samples = 1;
  int BitsAllocated = 8;
  int SampleBytes = 1;  // bytes of one sample in a raw frame (decoded 1-bit samples take one byte)
  int64_t Pixels = 0;
};

// The layout of colour samples as the image reader takes it from the data set: (0028,0006), except that
// the toolkit's own files and those of one other maker carry B,G,R by pixel.
int DeclaredLayout(const TDicomAttributes& a) {
  const std::string manufacturer = TextOf(&a, 0x0008, 0x0070);
  const bool ownWriter = manufacturer == "VEMSoft" || manufacturer == "VEMoft";
  if (FindUnsorted(&a, kImageGroup, kPlanarElement) != nullptr) {
    if (ownWriter) return 2;
    const int v = IntegerOf(&a, kImageGroup, kPlanarElement);
    return (v == 1 || v == 2) ? v : 0;
  }
  return (ownWriter || manufacturer == "Orbisan") ? 2 : 0;
}

TImageForm DeclaredForm(TDicomImage& image) {
  TImageForm f;
  TDicomAttributes* a = image.Attributes;
  f.Photometric = TextOf(a, kImageGroup, kPhotometricElement);
  if (f.Photometric.empty()) f.Photometric = image.PhotometricInterpretation;
  f.Samples = image.SamplesPerPixel;
  f.BitsAllocated = image.BitsAllocated;
  if (f.Samples < 1 || f.Samples > 15)
    throw Exception(Format("Pixel data with %d samples per pixel cannot be encoded", f.Samples));
  if (f.BitsAllocated < 1 || f.BitsAllocated > 32)
    throw Exception(Format("Pixel data of %d bits allocated cannot be encoded", f.BitsAllocated));
  f.SampleBytes = CodecSampleBytes(f.BitsAllocated);
  if (image.Columns < 1 || image.Rows < 1)
    throw Exception(Format("Pixel data of %d x %d pixels cannot be encoded", image.Columns, image.Rows));
  f.Pixels = static_cast<int64_t>(image.Columns) * image.Rows;
  f.Layout = (f.Samples > 1 && a != nullptr) ? DeclaredLayout(*a) : 0;
  return f;
}

// True when the frame holds RGB colour made for display (palette or YBR conversion, or a colour JPEG or
// JPEG 2000 decoder): 3 bytes per pixel laid out as its ColorLayout says.
bool IsRgbForm(const TDicomImageData& frame, const TImageForm& form) {
  return frame.Decoded && frame.ColorConverted && frame.Size == 3 * form.Pixels &&
         (form.Samples == 3 || form.Photometric == "PALETTE COLOR");
}

// ---- Sample arrangement ----

// Samples of Layout (0 component order by pixel, 1 planes, 2 reversed by pixel) into component order by
// pixel; 1-sample data is copied.
std::vector<uint8_t> ToInterleaved(const uint8_t* src, int64_t pixels, int samples, int sampleBytes,
                                   int layout) {
  const size_t px = static_cast<size_t>(pixels);
  const size_t sb = static_cast<size_t>(sampleBytes);
  const size_t ns = static_cast<size_t>(samples);
  std::vector<uint8_t> out(px * ns * sb);
  if (samples == 1 || layout == 0) {
    std::memcpy(out.data(), src, out.size());
    return out;
  }
  for (size_t p = 0; p < px; ++p) {
    for (size_t s = 0; s < ns; ++s) {
      const size_t from = layout == 1 ? (s * px + p) : (p * ns + (ns - 1 - s));
      std::memcpy(out.data() + (p * ns + s) * sb, src + from * sb, sb);
    }
  }
  return out;
}

// The inverse of ToInterleaved.
std::vector<uint8_t> FromInterleaved(const std::vector<uint8_t>& in, int64_t pixels, int samples,
                                     int sampleBytes, int layout) {
  if (samples == 1 || layout == 0) return in;
  const size_t px = static_cast<size_t>(pixels);
  const size_t sb = static_cast<size_t>(sampleBytes);
  const size_t ns = static_cast<size_t>(samples);
  std::vector<uint8_t> out(in.size());
  for (size_t p = 0; p < px; ++p) {
    for (size_t s = 0; s < ns; ++s) {
      const size_t to = layout == 1 ? (s * px + p) : (p * ns + (ns - 1 - s));
      std::memcpy(out.data() + to * sb, in.data() + (p * ns + s) * sb, sb);
    }
  }
  return out;
}

void SwapSamples(std::vector<uint8_t>& bytes, int width) {
  if (width < 2) return;
  const size_t w = static_cast<size_t>(width);
  for (size_t i = 0; i + w <= bytes.size(); i += w)
    std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                 bytes.begin() + static_cast<std::ptrdiff_t>(i + w));
}

// ---- Colour ----

uint8_t Clamp8(double v) {
  v = std::nearbyint(v);
  if (!(v > 0)) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

// R,G,B by pixel to Y,Cb,Cr by pixel, full or partial range (values before rounding kept in doubles).
struct TYbr {
  double Y, Cb, Cr;
};
TYbr RgbToYbr(int r, int g, int b, bool partial) {
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double cb = -0.1687 * r - 0.3313 * g + 0.5 * b;
  const double cr = 0.5 * r - 0.4187 * g - 0.0813 * b;
  if (partial)
    return {16.0 + y * (219.0 / 255.0), 128.0 + cb * (224.0 / 255.0), 128.0 + cr * (224.0 / 255.0)};
  return {y, cb + 128.0, cr + 128.0};
}

// Full-resolution Y,Cb,Cr by pixel from R,G,B by pixel.
std::vector<uint8_t> InterleavedRgbToYbr(const std::vector<uint8_t>& rgb, int64_t pixels, bool partial) {
  std::vector<uint8_t> out(static_cast<size_t>(3 * pixels));
  for (size_t i = 0; i < static_cast<size_t>(pixels); ++i) {
    const TYbr c = RgbToYbr(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], partial);
    out[3 * i] = Clamp8(c.Y);
    out[3 * i + 1] = Clamp8(c.Cb);
    out[3 * i + 2] = Clamp8(c.Cr);
  }
  return out;
}

// Y,Cb,Cr by pixel to the 4:2:2 form: Y1, Y2, Cb, Cr per pair of pixels with the pair's mean chroma (ties
// to even); a last pixel without partner is paired with itself.
std::vector<uint8_t> Subsample422(const std::vector<uint8_t>& ybr, int64_t pixels) {
  const size_t px = static_cast<size_t>(pixels);
  const size_t pairs = (px + 1) / 2;
  std::vector<uint8_t> out(pairs * 4);
  for (size_t k = 0; k < pairs; ++k) {
    const size_t a = 2 * k;
    const size_t b = std::min(a + 1, px - 1);
    out[4 * k] = ybr[3 * a];
    out[4 * k + 1] = ybr[3 * b];
    out[4 * k + 2] = Clamp8((ybr[3 * a + 1] + ybr[3 * b + 1]) / 2.0);
    out[4 * k + 3] = Clamp8((ybr[3 * a + 2] + ybr[3 * b + 2]) / 2.0);
  }
  return out;
}

// The 4:2:2 form back to Y,Cb,Cr by pixel (each pair's chroma repeated).
std::vector<uint8_t> Upsample422(const std::vector<uint8_t>& pairs, int64_t pixels) {
  const size_t px = static_cast<size_t>(pixels);
  std::vector<uint8_t> out(3 * px);
  for (size_t i = 0; i < px; ++i) {
    const uint8_t* pair = pairs.data() + (i / 2) * 4;
    out[3 * i] = pair[i % 2];
    out[3 * i + 1] = pair[2];
    out[3 * i + 2] = pair[3];
  }
  return out;
}

// How the bytes of a big-endian native frame are turned into little-endian samples (and back): samples
// of 2 or 4 bytes are reversed; byte samples read with VR OW are 16-bit words, swapped in pairs; byte
// samples read with VR OB (as this writer writes them) are left alone.
int BigEndianSwapWidth(const TDicomAttribute* pixelData, int sampleBytes) {
  if (sampleBytes > 1) return sampleBytes;
  const int vr = pixelData != nullptr ? pixelData->GetVR() : vrOB;
  return (vr == vrOW || vr == vrOW_OB) ? 2 : 0;
}

// Big-endian byte samples are written as OB; a frame that now lives in a big-endian target says so.
void MarkBigEndianBytes(TDicomAttribute& pixelData, const TDicomStream& stream) {
  if (stream.KeepStream && stream.TransferSyntax == tsExplicitVRBigEndian) {
    const int bits = IntegerOf(pixelData.GetOwner(), kImageGroup, kBitsAllocatedElement);
    if (bits >= 1 && bits <= 8) pixelData.SetVR(vrOB);
  }
}

// ---- The frame's samples ----

// One frame as samples in component order by pixel, little-endian, one byte per 1-bit sample; or, for a
// stored 4:2:2 frame, its Y1, Y2, Cb, Cr pairs.
struct TFrameSamples {
  std::vector<uint8_t> Bytes;
  bool Rgb = false;         // RGB colour made for display, 3 bytes per pixel
  bool Subsampled = false;  // stored 4:2:2 pairs
};

// True when only a decoder (JPEG, JPEG 2000) can give the frame's samples; native and RLE frames are read
// here.
bool NeedsDecoder(const TDicomImageData& frame) {
  return !frame.Decoded && !IsNative(frame.TransferSyntax) && frame.TransferSyntax != tsRleLossless;
}

// Decodes frame Index of Image; raises with the decoder's error when it cannot.
void DecodeForWriting(TDicomImage& image, int index) {
  if (!image.DecompressFrame(index))
    throw Exception(Format("Frame %d cannot be decoded for writing: %s", index, image.GetDecodeError(index)));
}

std::string FrameSizeText(const TImageForm& f, const TDicomImage& image) {
  return Format("%d x %d, %d samples of %d bits", image.Columns, image.Rows, f.Samples, f.BitsAllocated);
}

// Whether the RGB samples of a frame converted for display are still those its kept YBR samples convert
// to: a geometry operation or an edit through SetData drops the kept samples, and a change made in place
// (a filter) shows here.
bool UnchangedSinceConversion(TDicomImage& image, const TDicomImageData& frame) {
  if (frame.Unconverted == nullptr || frame.Data == nullptr) return false;
  auto copy = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(frame.UnconvertedSize));
  std::memcpy(copy.get(), frame.Unconverted.get(), static_cast<size_t>(frame.UnconvertedSize));
  TDicomImageData again(frame.TransferSyntax, std::move(copy), frame.UnconvertedSize);
  image.ConvertColor(again);
  return again.ColorConverted && again.Size == frame.Size && again.ColorLayout == frame.ColorLayout &&
         std::memcmp(again.Data.get(), frame.Data.get(), static_cast<size_t>(frame.Size)) == 0;
}

TFrameSamples ReadFrameSamples(TDicomImage& image, int index, const TImageForm& form) {
  TDicomImageData* frame = image.GetFrame(index);
  if (frame == nullptr) throw Exception(Format("Frame %d is not in the pixel data", index));
  const int ts = frame->TransferSyntax;
  if (NeedsDecoder(*frame)) DecodeForWriting(image, index);
  TFrameSamples out;
  const int64_t samples = form.Pixels * form.Samples;
  if (frame->Decoded) {
    const uint8_t* data = frame->Data.get();
    if (IsRgbForm(*frame, form) && UnchangedSinceConversion(image, *frame)) {
      // Written with the samples it was converted from: converting back would not give them exactly.
      const uint8_t* stored = frame->Unconverted.get();
      if (Is422(form.Photometric) && frame->UnconvertedSize < 3 * form.Pixels) {
        out.Subsampled = true;
        out.Bytes.assign(stored, stored + (form.Pixels + 1) / 2 * 4);
      } else {
        // Laid out as the conversion read them.
        out.Bytes = ToInterleaved(stored, form.Pixels, 3, 1, image.PlanarConfiguration == 1 ? 1 : 0);
      }
      return out;
    }
    if (IsRgbForm(*frame, form)) {
      out.Rgb = true;
      out.Bytes = ToInterleaved(data, form.Pixels, 3, 1, frame->ColorLayout);
      return out;
    }
    const int64_t need = samples * form.SampleBytes;
    if (data == nullptr || frame->Size < need)
      throw Exception(Format("Decoded frame %d holds %d bytes, fewer than the %d of a frame of %s", index,
                             frame->Size, need, FrameSizeText(form, image)));
    out.Bytes = ToInterleaved(data, form.Pixels, form.Samples, form.SampleBytes, frame->ColorLayout);
    return out;
  }
  const uint8_t* data = frame->GetData();
  const int64_t size = data == nullptr ? 0 : frame->Size;
  if (ts == tsRleLossless) {
    TCodecFrameInfo info = image.GetCodecFrameInfo();
    info.PlanarConfiguration = form.Layout == 1 ? 1 : 0;
    std::vector<uint8_t> raw =
        DecodeRleFrame(std::span<const uint8_t>(data, static_cast<size_t>(size)), info);
    out.Bytes = ToInterleaved(raw.data(), form.Pixels, form.Samples, form.SampleBytes, form.Layout);
    return out;
  }
  // Native stored form.
  if (form.BitsAllocated == 1) {
    const int64_t packed = (samples + 7) / 8;
    if (size < packed)
      throw Exception(Format("Frame %d holds %d bytes, fewer than the %d of a frame of %s", index, size,
                             packed, FrameSizeText(form, image)));
    out.Bytes.resize(static_cast<size_t>(samples));
    for (int64_t i = 0; i < samples; ++i) out.Bytes[static_cast<size_t>(i)] = (data[i / 8] >> (i % 8)) & 1;
    return out;
  }
  if (Is422(form.Photometric) && form.Samples == 3 && form.SampleBytes == 1 && size < 3 * form.Pixels) {
    const int64_t need = (form.Pixels + 1) / 2 * 4;
    if (size < need)
      throw Exception(Format("Frame %d holds %d bytes, fewer than the %d of a 4:2:2 frame of %d x %d", index,
                             size, need, image.Columns, image.Rows));
    out.Subsampled = true;
    out.Bytes.assign(data, data + need);
    return out;
  }
  const int64_t need = samples * form.SampleBytes;
  if (size < need)
    throw Exception(Format("Frame %d holds %d bytes, fewer than the %d of a frame of %s", index, size, need,
                           FrameSizeText(form, image)));
  std::vector<uint8_t> raw(data, data + need);
  if (ts == tsExplicitVRBigEndian) SwapSamples(raw, BigEndianSwapWidth(image.Frames, form.SampleBytes));
  out.Bytes = ToInterleaved(raw.data(), form.Pixels, form.Samples, form.SampleBytes, form.Layout);
  return out;
}

// Whether every sample (little-endian, SampleBytes wide) fits in BitsStored bits, as two's complement when
// Signed. Samples beyond the bits stored are not dropped by the encoders: the frame is coded with the
// full sample width instead.
bool SamplesFit(const std::vector<uint8_t>& bytes, int sampleBytes, int bitsStored, bool isSigned) {
  if (bitsStored >= 8 * sampleBytes || sampleBytes > 2) return true;
  const int64_t count = static_cast<int64_t>(bytes.size()) / sampleBytes;
  const int64_t low = isSigned ? -(int64_t{1} << (bitsStored - 1)) : 0;
  const int64_t high = isSigned ? (int64_t{1} << (bitsStored - 1)) - 1 : (int64_t{1} << bitsStored) - 1;
  for (int64_t i = 0; i < count; ++i) {
    int64_t v;
    if (sampleBytes == 1) {
      v = isSigned ? static_cast<int8_t>(bytes[static_cast<size_t>(i)]) : bytes[static_cast<size_t>(i)];
    } else {
      const uint16_t w = static_cast<uint16_t>(bytes[static_cast<size_t>(2 * i)] |
                                               bytes[static_cast<size_t>(2 * i + 1)] << 8);
      v = isSigned ? static_cast<int16_t>(w) : w;
    }
    if (v < low || v > high) return false;
  }
  return true;
}

// Whether RGB frames made for display may go back to the stored YBR form of Photometric in TransferSyntax
// (StoredSyntax: the transfer syntax the frames were stored in). Lossy JPEG keeps its YCbCr coding; other
// syntaxes keep YBR only when the frames stay in their own syntax and it can hold the form.
bool KeepsYbrForm(const std::string& photometric, int ts, int storedSyntax) {
  if (photometric == "YBR_FULL") return !IsJpeg2000(ts) && (IsLossyJpeg(ts) || ts == storedSyntax);
  if (Is422(photometric)) return IsLossyJpeg(ts) || (IsNative(ts) && ts == storedSyntax);
  return false;
}

// Raises when frames of Form cannot be encoded in TransferSyntax by the codecs.
void CheckEncodable(const TImageForm& form, const TDicomImage& image, int ts) {
  CheckTarget(ts);
  if (IsNative(ts)) return;
  if (form.BitsAllocated == 1)
    throw Exception(
        Format("Pixel data of 1 bit per sample can only be written in a native transfer syntax, not %s",
               SyntaxName(ts)));
  const int bitsStored = image.GetCodecFrameInfo().BitsStored;
  if (ts == tsRleLossless) {
    if (form.SampleBytes * form.Samples > 15) throw Exception("the RLE Segment is not support now");
    return;
  }
  if (form.Samples != 1 && form.Samples != 3)
    throw Exception(Format("%s takes 1 or 3 samples per pixel, not %d", SyntaxName(ts), form.Samples));
  if (IsJpeg2000(ts)) {
    if (bitsStored > 16)
      throw Exception(Format("%s takes at most 16 bits stored, not %d", SyntaxName(ts), bitsStored));
    return;
  }
  if (form.BitsAllocated > 16)
    throw Exception(Format("%s takes at most 16 bits allocated, not %d", SyntaxName(ts), form.BitsAllocated));
  if (IsLossyJpeg(ts) && bitsStored > 12)
    throw Exception(Format("%s takes at most 12 bits stored, not %d", SyntaxName(ts), bitsStored));
  if (form.Samples == 3) {
    const int code = GetPhotometricCode(form.Photometric);
    if (code < 2 || code > 6)
      throw Exception(Format("%s cannot code colour samples of photometric interpretation %s", SyntaxName(ts),
                             form.Photometric));
  }
}

// Decodes every frame into RGB colour and makes the image description say 8-bit RGB by pixel. Raises before
// changing the description when a frame cannot be had in RGB.
void ConvertImageToRgb(TDicomAttributes& a, TDicomImage& image, const std::string& why) {
  const TImageForm before = DeclaredForm(image);
  const int items = image.GetFrameItemCount();
  for (int index = 0; index + image.FrameOffset < items; ++index) {
    if (image.GetFrame(index) == nullptr) continue;
    DecodeForWriting(image, index);
    if (!IsRgbForm(*image.GetFrame(index), before))
      throw Exception(Format("Frame %d of photometric interpretation %s cannot be written as RGB (%s)", index,
                             before.Photometric, why));
  }
  a.SetString(kImageGroup, kPhotometricElement, "RGB");
  a.SetInteger(kImageGroup, kSamplesPerPixelElement, 3);
  a.SetInteger(kImageGroup, kPlanarElement, 0);
  a.SetInteger(kImageGroup, kBitsAllocatedElement, 8);
  a.SetInteger(kImageGroup, kBitsStoredElement, 8);
  a.SetInteger(kImageGroup, kHighBitElement, 7);
  a.SetInteger(kImageGroup, kPixelRepresentationElement, 0);
  for (uint16_t element : kStaleAfterRgbElements) {
    int at = -1;
    a.SortIfDirty();
    if (a.SearchTag(kImageGroup, element, at)) a.Delete(at);
  }
  image.PhotometricInterpretation = "RGB";
  image.SamplesPerPixel = 3;
  image.BitsAllocated = 8;
  image.BitsStored = 8;
  image.IsUnsigned = true;
  image.PlanarConfiguration = DeclaredLayout(a);
  // The frames now exist only as RGB: their old stored form would no longer match the description.
  for (int index = 0; index + image.FrameOffset < items; ++index) {
    if (TDicomImageData* frame = image.GetFrame(index); frame != nullptr) frame->Stream = nullptr;
  }
}

// The number of leading bytes of a decoded frame that a little-endian native stream takes as they are, or 0
// when the frame must go through EncodeFrame. A decoded frame is written from its own memory when its
// samples already are in the declared layout (one sample per pixel, or colour laid out as (0028,0006)
// says), are not RGB made for display and need no packing into bits: EncodeFrame would give the same bytes
// through two frame-sized copies.
int64_t BytesWritableAsIs(const TDicomImageData& frame, const TImageForm& form, int ts) {
  if (ts != tsImplicitVRLittleEndian && ts != tsExplicitVRLittleEndian) return 0;
  if (!frame.Decoded || frame.Data == nullptr || form.BitsAllocated == 1 || IsRgbForm(frame, form)) return 0;
  if (form.Samples > 1 && frame.ColorLayout != form.Layout) return 0;
  const int64_t need = form.Pixels * form.Samples * form.SampleBytes;
  return frame.Size >= need ? need : 0;
}

// Frames encoded by PrepareImageForWrite, waiting for the writer to ask for them (one list per thread:
// preparation and writing run on the thread that writes the list). An entry is used only for the same
// frame buffer, transfer syntax and quality, and only once. An entry with AsIs above 0 holds no bytes: the
// frame's first AsIs bytes are written as they are.
struct TPreparedFrame {
  const TDicomImageData* Frame = nullptr;
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
  int TransferSyntax = 0;
  int Quality = 0;
  int64_t AsIs = 0;
  std::vector<uint8_t> Bytes;
};
std::vector<TPreparedFrame>& PreparedFrames() {
  thread_local std::vector<TPreparedFrame> frames;
  return frames;
}

bool TakePreparedFrame(const TDicomImageData& frame, int ts, int quality, TPreparedFrame& taken) {
  std::vector<TPreparedFrame>& list = PreparedFrames();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->Frame == &frame && it->Data == frame.Data.get() && it->Size == frame.Size &&
        it->TransferSyntax == ts && it->Quality == quality) {
      taken = std::move(*it);
      list.erase(it);
      return true;
    }
  }
  return false;
}

TDicomImage& ImageOf(TDicomAttribute& pixelData) {
  TDicomAttributes* owner = pixelData.GetOwner();
  TDicomImage* image = owner == nullptr ? nullptr : owner->GetImageData();
  if (image == nullptr || image->Frames != &pixelData)
    throw Exception("Pixel data cannot be encoded: it belongs to no image");
  return *image;
}

// Writes Bytes as value with length and pad as the stream writer expects; answers the bytes after the length.
int WriteValueBytes(TDicomStream& stream, const uint8_t* bytes, int64_t count, bool withLength,
                    int64_t& start) {
  if (count > static_cast<int64_t>(UndefinedLength) - 2)
    throw Exception(Format("A pixel frame of %d bytes is too long to be written", count));
  if (withLength) stream.WriteCardinal(static_cast<uint32_t>(EvenUp(count)));
  start = stream.GetPosition();
  stream.Write(bytes, count);
  int64_t written = count;
  if (withLength && (count & 1) != 0) {
    stream.WriteByte(0);
    ++written;
  }
  return static_cast<int>(written);
}

// Writes a frame in its stored form (a native frame in the stream's byte order).
int CopyFrame(TDicomAttribute& attribute, TDicomImageData& frame, TDicomStream& stream, int index,
              bool withLength) {
  const uint8_t* bytes = frame.GetData();
  const int64_t count = bytes == nullptr ? 0 : frame.Size;
  if (bytes == nullptr && frame.Size > 0)
    throw Exception(Format("Frame %d of the pixel data holds no bytes", index));
  std::vector<uint8_t> swapped;
  const int source = frame.TransferSyntax;
  const int target = stream.TransferSyntax;
  if (IsNative(source) && IsNative(target) && count > 1) {
    // Little-endian samples in between: what the source's byte order asks for, then the target's.
    const int bits = IntegerOf(attribute.GetOwner(), kImageGroup, kBitsAllocatedElement);
    const int sampleBytes = bits > 16 ? 4 : bits > 8 ? 2 : 1;
    const int from = source == tsExplicitVRBigEndian ? BigEndianSwapWidth(&attribute, sampleBytes) : 0;
    const int to = target == tsExplicitVRBigEndian && sampleBytes > 1 ? sampleBytes : 0;
    if (from != to) {
      swapped.assign(bytes, bytes + count);
      SwapSamples(swapped, from);
      SwapSamples(swapped, to);
      bytes = swapped.data();
    }
  }
  int64_t start = 0;
  const int written = WriteValueBytes(stream, bytes, count, withLength, start);
  if (stream.KeepStream) {
    frame.Stream = stream.GetSource();
    frame.Position = start;
    frame.Length = count;
    frame.TransferSyntax = target;
    if (!swapped.empty()) {
      // The bytes in memory are in the other byte order: the frame is read again from the target.
      frame.Data.reset();
      frame.Size = count;
      frame.Deferred = true;
    }
    MarkBigEndianBytes(attribute, stream);
  }
  return written;
}

// The frames of native multi-frame 1-bit pixel data follow each other bit after bit: frame 2 starts at bit
// Rows x Columns x Samples of the value, not at the next whole byte. The whole value is therefore written
// when its first frame is asked for, and the later frames answer 0 bytes. Every frame's bits are gathered
// before the first byte is written, so a frame that cannot be had stops the write before the value.
int WriteOneBitFrames(TDicomAttribute& attribute, TDicomStream& stream, int index) {
  const int first = attribute.HasOffsetTable && attribute.GetCount() > 0 ? 1 : 0;
  if (index != first) return 0;
  TDicomImage& image = ImageOf(attribute);
  const TImageForm form = DeclaredForm(image);
  const int ts = stream.TransferSyntax;
  const int64_t bits = form.Pixels * form.Samples;
  const int64_t frames = attribute.GetCount() - first;
  std::vector<uint8_t> value(static_cast<size_t>((bits * frames + 7) / 8), 0);
  for (int i = first; i < attribute.GetCount(); ++i) {
    TDicomImageData* frame = attribute.GetFrame(i);
    if (frame == nullptr) throw Exception(Format("Frame %d is not in the pixel data", i - first));
    std::vector<uint8_t> packed;
    if (FrameNeedsEncoding(*frame, ts)) {
      TPreparedFrame p;
      if (!TakePreparedFrame(*frame, ts, stream.Quality, p))
        p.Bytes = EncodeFrame(image, i - image.FrameOffset, ts, stream.Quality);
      packed = std::move(p.Bytes);
    } else {
      const uint8_t* data = frame->GetData();
      if (data != nullptr) packed.assign(data, data + frame->Size);
      if (frame->TransferSyntax == tsExplicitVRBigEndian)
        SwapSamples(packed, BigEndianSwapWidth(&attribute, 1));
    }
    if (static_cast<int64_t>(packed.size()) * 8 < bits)
      throw Exception(Format("Frame %d holds %d bytes, fewer than the %d of a frame of %s", i - first,
                             static_cast<int64_t>(packed.size()), (bits + 7) / 8,
                             FrameSizeText(form, image)));
    const int64_t at = (i - first) * bits;
    for (int64_t b = 0; b < bits; ++b) {
      if ((packed[static_cast<size_t>(b / 8)] >> (b % 8)) & 1) {
        const int64_t to = at + b;
        value[static_cast<size_t>(to / 8)] |= static_cast<uint8_t>(1u << (to % 8));
      }
    }
  }
  int64_t start = 0;
  const int written = WriteValueBytes(stream, value.data(), static_cast<int64_t>(value.size()), false, start);
  // The frames keep their bytes in memory: past the first, none starts on a byte of the target.
  if (stream.KeepStream) MarkBigEndianBytes(attribute, stream);
  return written;
}

}  // namespace

// ---- Public operations ----

std::vector<uint8_t> EncodeColorForWrite(std::span<const uint8_t> Rgb, int64_t Pixels, int Layout,
                                         std::string_view Photometric) {
  if (Pixels < 0 || static_cast<uint64_t>(Rgb.size()) < 3 * static_cast<uint64_t>(Pixels))
    throw Exception(Format("Colour data of %d bytes is too short for %d pixels",
                           static_cast<int64_t>(Rgb.size()), Pixels));
  const std::vector<uint8_t> rgb = ToInterleaved(Rgb.data(), Pixels, 3, 1, Layout);
  if (Photometric == "YBR_FULL") {
    return FromInterleaved(InterleavedRgbToYbr(rgb, Pixels, false), Pixels, 3, 1, Layout == 1 ? 1 : 0);
  }
  if (Photometric == "YBR_FULL_422" || Photometric == "YBR_PARTIAL_422") {
    if (Pixels == 0) return {};
    return Subsample422(InterleavedRgbToYbr(rgb, Pixels, Photometric == "YBR_PARTIAL_422"), Pixels);
  }
  throw Exception(Format("RGB colour cannot be written back as %s", std::string(Photometric)));
}

bool FrameNeedsEncoding(TDicomImageData& Frame, int TransferSyntax) {
  if (Frame.Decoded) return true;
  const int source = Frame.TransferSyntax;
  if (source == TransferSyntax) return false;
  if (IsNative(source) && IsNative(TransferSyntax)) return false;
  if (source == tsJpegBaseline && TransferSyntax == tsJpegExtended_2_4) return false;
  if (source == tsJpegExtended_2_4 && TransferSyntax == tsJpegBaseline) {
    // Only a stream that is baseline after all (frame marker SOF0, 8 bits) may be labelled baseline.
    const uint8_t* data = Frame.GetData();
    if (data == nullptr) return true;
    const kestra::detail::JpegFrameHeader header =
        kestra::detail::ScanJpegFrameHeader(std::span<const uint8_t>(data, static_cast<size_t>(Frame.Size)));
    return !(header.Marker == 0xC0 && header.Precision == 8);
  }
  return true;
}

std::vector<uint8_t> EncodeFrame(TDicomImage& Image, int Index, int TransferSyntax, int Quality) {
  const int ts = TransferSyntax;
  const TImageForm form = DeclaredForm(Image);
  CheckEncodable(form, Image, ts);
  TFrameSamples s = ReadFrameSamples(Image, Index, form);
  const std::string& pi = form.Photometric;

  // The samples in the colour form the description declares.
  if (s.Rgb && pi != "RGB") {
    if (pi == "YBR_FULL" && !IsJpeg2000(ts)) {
      s.Bytes = InterleavedRgbToYbr(s.Bytes, form.Pixels, false);
    } else if (Is422(pi) && (IsNative(ts) || IsLossyJpeg(ts))) {
      s.Bytes = InterleavedRgbToYbr(s.Bytes, form.Pixels, pi == "YBR_PARTIAL_422");
      if (IsNative(ts)) {
        s.Bytes = Subsample422(s.Bytes, form.Pixels);
        s.Subsampled = true;
      }
    } else {
      throw Exception(Format("Frame %d holds RGB colour made for display; it cannot be written as %s in %s",
                             Index, pi, SyntaxName(ts)));
    }
  } else if (s.Subsampled && !IsNative(ts)) {
    if (!IsLossyJpeg(ts))
      throw Exception(Format("Frame %d of photometric interpretation %s cannot be written in %s", Index, pi,
                             SyntaxName(ts)));
    s.Bytes = Upsample422(s.Bytes, form.Pixels);
    s.Subsampled = false;
  }

  TCodecFrameInfo info = Image.GetCodecFrameInfo();
  info.PhotometricCode = GetPhotometricCode(pi);
  info.PlanarConfiguration = 0;
  info.Signed = !Image.IsUnsigned;
  if ((IsJpegTarget(ts) || IsJpeg2000(ts)) && !s.Rgb &&
      !SamplesFit(s.Bytes, form.SampleBytes, info.BitsStored, info.Signed)) {
    info.BitsStored = 8 * form.SampleBytes;
    if (IsLossyJpeg(ts) && info.BitsStored > 12)
      throw Exception(Format("Frame %d holds samples beyond its %d bits stored; %s cannot code them", Index,
                             Image.BitsStored, SyntaxName(ts)));
  }
  if (IsNative(ts)) {
    std::vector<uint8_t> out =
        s.Subsampled ? std::move(s.Bytes)
                     : FromInterleaved(s.Bytes, form.Pixels, form.Samples, form.SampleBytes, form.Layout);
    if (form.BitsAllocated == 1) return PackOneBitSamples(out);
    if (ts == tsExplicitVRBigEndian) SwapSamples(out, form.SampleBytes);
    return out;
  }
  if (ts == tsRleLossless) {
    info.PlanarConfiguration = form.Layout == 1 ? 1 : 0;
    return EncodeRleFrame(FromInterleaved(s.Bytes, form.Pixels, form.Samples, form.SampleBytes, form.Layout),
                          info);
  }
  // JPEG and JPEG 2000 take samples by pixel; the toolkit's reversed colour order stays reversed.
  const std::vector<uint8_t> data =
      form.Layout == 2 ? FromInterleaved(s.Bytes, form.Pixels, form.Samples, form.SampleBytes, 2)
                       : std::move(s.Bytes);
  if (IsJpeg2000(ts)) return EncodeJpeg2000(data, info, ts == tsJpeg2000LosslessOnly ? 100 : 90);
  const int quality = std::clamp(Quality, 0, 100);
  if (form.BitsAllocated <= 8) return EncodeJpeg8(data, info, JpegProcess(ts), quality);
  return EncodeJpeg12(data, info, JpegProcess(ts), quality);
}

std::vector<uint8_t> PrepareFrameBytes(TDicomImage& Image, int Index) {
  return EncodeFrame(Image, Index, tsExplicitVRLittleEndian, 100);
}

// A turned or flipped image is written as shown, which Rows/Columns describe; a frame that was unloaded
// comes back from its file in the file's orientation. Every frame is brought into the shown geometry first,
// so no frame is copied or encoded in an orientation its description does not match.
static void BringFramesIntoShownGeometry(TDicomAttributes& Attributes) {
  TDicomImage* image = Attributes.GetExistingImage();
  if (image == nullptr) return;
  if (((image->Rotation % 4) + 4) % 4 == 0 && !image->FlipHorizontal && !image->FlipVertical) return;
  for (int index = 0; image->GetFrame(index) != nullptr; ++index) {
    TDicomImageData* frame = image->GetFrame(index);
    if (frame->Decoded || (frame->Data == nullptr && !frame->Deferred)) continue;
    if (!image->DecompressFrameForDisplay(index))
      throw Exception(
          Format("Frame %d cannot be decoded for writing: %s", index, image->GetDecodeError(index)));
  }
}

void PrepareImageForWrite(TDicomAttributes& Attributes, int TransferSyntax, int Quality, int Frame) {
  PreparedFrames().clear();
  TDicomAttribute* pixel = Attributes.Find(PixelDataGroup, PixelDataElement);
  if (pixel == nullptr || pixel->GetValueKind() != vkPixel) return;
  BringFramesIntoShownGeometry(Attributes);
  const int first = pixel->HasOffsetTable && pixel->GetCount() > 0 ? 1 : 0;
  const int count = pixel->GetCount();
  const int lo = Frame >= 0 ? first + Frame : first;
  const int hi = Frame >= 0 ? std::min(lo + 1, count) : count;
  std::vector<int> encoded;
  for (int i = lo; i < hi; ++i) {
    TDicomImageData* f = pixel->GetFrame(i);
    if (f != nullptr && FrameNeedsEncoding(*f, TransferSyntax)) encoded.push_back(i);
  }
  if (encoded.empty()) return;
  CheckTarget(TransferSyntax);
  TDicomImage& image = ImageOf(*pixel);
  // Frames that only a decoder can give (JPEG, JPEG 2000) are decoded now, before anything is written.
  for (int i : encoded) {
    if (NeedsDecoder(*pixel->GetFrame(i))) DecodeForWriting(image, i - image.FrameOffset);
  }
  TImageForm form = DeclaredForm(image);
  const std::string& pi = form.Photometric;
  if (pi != "RGB" && !IsMonochrome(pi)) {
    const TDicomImageData* firstFrame = pixel->GetFrame(first);
    const int storedSyntax = firstFrame != nullptr ? firstFrame->TransferSyntax : TransferSyntax;
    std::string why;
    if (Is422(pi) && !IsNative(TransferSyntax) && !IsLossyJpeg(TransferSyntax)) {
      why = pi + " is not written in " + SyntaxName(TransferSyntax);
    } else {
      for (int i : encoded) {
        if (IsRgbForm(*pixel->GetFrame(i), form) && !KeepsYbrForm(pi, TransferSyntax, storedSyntax)) {
          why = "its frames were converted to RGB colour";
          break;
        }
      }
    }
    if (!why.empty()) {
      ConvertImageToRgb(Attributes, image, why);
      form = DeclaredForm(image);
    }
  }
  CheckEncodable(form, image, TransferSyntax);
  // Every frame to be encoded is encoded now: a codec failure stops the write before it starts.
  std::vector<TPreparedFrame> prepared;
  for (int i = lo; i < hi; ++i) {
    TDicomImageData* f = pixel->GetFrame(i);
    if (f == nullptr || !FrameNeedsEncoding(*f, TransferSyntax)) continue;
    TPreparedFrame p;
    p.AsIs = BytesWritableAsIs(*f, form, TransferSyntax);
    if (p.AsIs == 0) p.Bytes = EncodeFrame(image, i - image.FrameOffset, TransferSyntax, Quality);
    p.Frame = f;
    p.Data = f->Data.get();
    p.Size = f->Size;
    p.TransferSyntax = TransferSyntax;
    p.Quality = Quality;
    prepared.push_back(std::move(p));
  }
  PreparedFrames() = std::move(prepared);
}

int WriteBinaryValueForImage(TDicomAttribute& Attribute, TDicomStream& Stream, int Index, bool WithLength) {
  TDicomImageData* frame = Attribute.GetFrame(Index);
  if (frame == nullptr) return DefaultWriteBinaryValue(Attribute, Stream, Index, WithLength);
  // Without a length, a native stream asks for the frames of a multi-frame value one after another.
  if (!WithLength && IsNative(Stream.TransferSyntax) &&
      IntegerOf(Attribute.GetOwner(), kImageGroup, kBitsAllocatedElement) == 1)
    return WriteOneBitFrames(Attribute, Stream, Index);
  if (!FrameNeedsEncoding(*frame, Stream.TransferSyntax))
    return CopyFrame(Attribute, *frame, Stream, Index, WithLength);
  TPreparedFrame p;
  if (!TakePreparedFrame(*frame, Stream.TransferSyntax, Stream.Quality, p)) {
    // Not prepared (an image inside a sequence item): everything that can fail happens here, before a
    // byte of this value is written.
    CheckTarget(Stream.TransferSyntax);
    TDicomImage& image = ImageOf(Attribute);
    p.AsIs = BytesWritableAsIs(*frame, DeclaredForm(image), Stream.TransferSyntax);
    if (p.AsIs == 0)
      p.Bytes = EncodeFrame(image, Index - image.FrameOffset, Stream.TransferSyntax, Stream.Quality);
  }
  const uint8_t* bytes = p.AsIs > 0 ? frame->Data.get() : p.Bytes.data();
  const int64_t count = p.AsIs > 0 ? p.AsIs : static_cast<int64_t>(p.Bytes.size());
  int64_t start = 0;
  const int written = WriteValueBytes(Stream, bytes, count, WithLength, start);
  if (Stream.KeepStream) {
    frame->Stream = Stream.GetSource();
    frame->Position = start;
    frame->Length = count;
    frame->TransferSyntax = Stream.TransferSyntax;
    if (!frame->Decoded) {
      // Memory still holds the old stored form: the frame is read again from the target when needed.
      frame->Data.reset();
      frame->Size = count;
      frame->Deferred = true;
    }
    MarkBigEndianBytes(Attribute, Stream);
  }
  return written;
}

bool MakeFrameRawForImage(TDicomAttribute& PixelData, int Index) {
  TDicomImageData* frame = PixelData.GetFrame(Index);
  if (frame == nullptr) return false;
  if (!NeedsDecoder(*frame)) return true;
  TDicomImage& image = ImageOf(PixelData);
  return image.DecompressFrame(Index - image.FrameOffset);
}

void RegisterDicomImageEncoding() {
  InstallDefaultHook(SetWriteBinaryValueHandler, TWriteBinaryValueHandler(WriteBinaryValueForImage));
  InstallDefaultHook(SetMakeFrameRawHandler, TMakeFrameRawHandler(MakeFrameRawForImage));
  InstallDefaultHook(SetPrepareWriteHandler, TPrepareWriteHandler(PrepareImageForWrite));
}
