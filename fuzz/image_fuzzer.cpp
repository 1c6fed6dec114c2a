// Fuzz target: the pixel-data model of one image (TDicomImage), built from a small description and frame
// bytes: frame decompression in every transfer syntax, palette colour tables (plain and segmented), colour
// conversion, geometry and rendering of the decoded frames.
//
// Input (words little endian):
//   u8 n, n bytes     transfer syntax UID of the frames
//   u8 n, n bytes     Photometric Interpretation
//   u16 Rows, u16 Columns
//   u8 Samples per Pixel, Bits Allocated, Bits Stored, High Bit, Pixel Representation, Planar Configuration
//   u8 frames         number of frames, 1 + (value mod 4); the frame bytes are cut into that many parts
//   u8 options        bit 0 palette tables, bit 1 segmented palette tables, bit 2 window, bit 3 rescale,
//                     bit 4 pixel aspect ratio, bit 5 render, bit 6 turn and flip, bit 7 Number of Frames
//                     written as one less than the frames held
//   window            (bit 2) i16 centre, u16 width
//   rescale           (bit 3) i8 slope (0 means 1), i16 intercept
//   aspect            (bit 4) u8 vertical, u8 horizontal
//   palette           (bit 0 or 1) u16 entries, u16 first mapped, u8 bits, u16 n, n bytes of table data
//                     (the same data for red, green and blue)
//   the rest          the frames' bytes
//
// Properties: nothing crashes, leaks, hangs or raises anything but the toolkit's Exception; a decoded frame
// holds exactly the bytes its layout says (see DCM_Image.h), and it is read and written only inside them.
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "DCM32.h"
#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_UID.h"
#include "FuzzSupport.h"
#include "Graphics.h"
#include "Notify.h"

namespace {

using kestra::fuzz::Fail;

// Decompression takes a frame's memory only after the stream's own header agrees with the image elements
// and its data can fill the frame: native frames by their length, RLE and JPEG by the most their data can
// expand to. JPEG 2000 codes a plain picture of any size in a few hundred bytes; its frames are bounded by
// the image's own limit, set here below its 2 GiB default to what the fuzzer's memory limit allows (64 MiB
// holds four dental frames of 2900 x 1400 x 3 bytes).
constexpr uint64_t kJpeg2000FrameLimit = uint64_t{64} << 20;
// Rendering and geometry are skipped above this many pixels: their cost is that of the picture, not of the
// input.
constexpr int64_t kMaxRenderPixels = int64_t{1} << 20;

std::string Text(kestra::fuzz::TParamReader& Params) {
  const int n = Params.Byte();
  std::string s;
  for (int i = 0; i < n && !Params.Rest().empty(); ++i) s += static_cast<char>(Params.Byte());
  return s;
}

void SetBytes(TDicomAttributes& List, uint16_t Group, uint16_t Element, std::span<const uint8_t> Bytes) {
  TDicomAttribute* a = List.FindOrAdd(Group, Element);
  a->ClearValues();
  a->SetValueKind(vkBinary);
  a->AddValue(TOBStream::CreateCopy(Bytes.data(), static_cast<int64_t>(Bytes.size())));
}

// Whether a decoded frame holds the bytes its layout says (DCM_Image.h): the raw samples (1-bit samples
// unpacked to bytes), or 3 bytes per pixel after a colour conversion.
bool HasLayoutSize(const TDicomImage& Image, const TDicomImageData& Frame, int64_t& Raw) {
  const int64_t pixels = static_cast<int64_t>(Image.Columns) * Image.Rows;
  const int bytes = Image.BitsAllocated <= 8 ? 1 : Image.BitsAllocated <= 16 ? 2 : 4;
  Raw = pixels * Image.SamplesPerPixel * bytes;
  return Frame.Size == Raw || (Frame.ColorConverted && Frame.Size == 3 * pixels);
}

void Exercise(TDicomImage& Image, bool Render, bool Turn) {
  for (int i = 0; i < Image.GetFrameCount(); ++i) {
    TDicomImageData* frame = Image.GetFrame(i);
    try {
      if (!Image.DecompressFrame(i)) continue;
    } catch (const Exception&) {
      continue;
    }
    int64_t raw = 0;
    if (frame != nullptr && frame->Decoded && !HasLayoutSize(Image, *frame, raw)) {
      Fail("frame " + std::to_string(i) + " decoded to " + std::to_string(frame->Size) +
           " bytes, its layout says " + std::to_string(raw) +
           (frame->ColorConverted ? " or 3 per pixel" : ""));
    }
  }
  const int64_t pixels = static_cast<int64_t>(Image.Columns) * Image.Rows;
  if (!Render || pixels > kMaxRenderPixels) return;
  try {
    TVemBitmap32 bitmap;
    Image.RenderToBitmap32(bitmap);
    TBitmap bitmap24;
    Image.RenderToBitmap(bitmap24);
    double mean = 0;
    double deviation = 0;
    double area = 0;
    Image.GetRegionStatistics(-3, -3, Image.Columns + 3, Image.Rows + 3, mean, deviation, area);
    Image.AutoWindow(0, 0, Image.Columns / 2 + 1, Image.Rows / 2 + 1);
    std::string text;
    Image.GetPixelValueText(Image.Columns - 1, Image.Rows - 1, text);
    if (Turn) {
      Image.Rotate(1);
      Image.SetFlipHorizontal(true);
      Image.SetFlipVertical(true);
      Image.RenderToBitmap32(bitmap);
      Image.SetColumns(std::max(1, Image.Columns - 1));
      Image.SetRows(Image.Rows + 1);
      Image.RenderToBitmap32(bitmap);
    }
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageNotifier([](const std::string&) {});
  RegisterDicomImaging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  kestra::fuzz::TParamReader params({Data, Size});
  const std::string uid = Text(params);
  const std::string photometric = Text(params);
  int syntax = 0;
  try {
    const TUIDEntry& entry = DicomUIDTable().FindByUID(uid);
    if (entry.Kind != uidTransferSyntax) return 0;
    syntax = entry.Code;
  } catch (const Exception&) {
    return 0;
  }

  auto list = std::make_unique<TDicomAttributes>();
  TDicomAttributes& a = *list;
  a.SetString(0x0028, 0x0004, photometric);
  a.SetInteger(0x0028, 0x0010, params.Word());
  a.SetInteger(0x0028, 0x0011, params.Word());
  a.SetInteger(0x0028, 0x0002, params.Byte());
  a.SetInteger(0x0028, 0x0100, params.Byte());
  a.SetInteger(0x0028, 0x0101, params.Byte());
  a.SetInteger(0x0028, 0x0102, params.Byte());
  a.SetInteger(0x0028, 0x0103, params.Byte());
  a.SetInteger(0x0028, 0x0006, params.Byte());
  const int frames = 1 + params.Byte() % 4;
  const uint8_t options = params.Byte();
  a.SetInteger(0x0028, 0x0008, (options & 0x80) != 0 ? frames - 1 : frames);
  if ((options & 0x04) != 0) {
    a.SetInteger(0x0028, 0x1050, static_cast<int16_t>(params.Word()));
    a.SetInteger(0x0028, 0x1051, params.Word());
  }
  if ((options & 0x08) != 0) {
    const int slope = static_cast<int8_t>(params.Byte());
    a.SetString(0x0028, 0x1053, std::to_string(slope == 0 ? 1 : slope));
    a.SetString(0x0028, 0x1052, std::to_string(static_cast<int16_t>(params.Word())));
  }
  if ((options & 0x10) != 0) {
    TDicomAttribute* aspect = a.FindOrAdd(0x0028, 0x0034);
    aspect->SetAsInteger(0, params.Byte());
    aspect->SetAsInteger(1, params.Byte());
  }
  if ((options & 0x03) != 0) {
    const int entries = params.Word();
    const int first = params.Word();
    const int bits = params.Byte();
    const int n = params.Word();
    const std::span<const uint8_t> table = params.Take(static_cast<size_t>(n));
    for (uint16_t c = 0; c < 3; ++c) {
      TDicomAttribute* descriptor = a.FindOrAdd(0x0028, static_cast<uint16_t>(0x1101 + c));
      descriptor->SetAsInteger(0, entries);
      descriptor->SetAsInteger(1, first);
      descriptor->SetAsInteger(2, bits);
      SetBytes(a, 0x0028, static_cast<uint16_t>(((options & 0x02) != 0 ? 0x1221 : 0x1201) + c), table);
    }
  }

  // The frames: equal parts of the rest (the last one takes what is left over).
  const std::span<const uint8_t> bytes = params.Rest();
  TDicomAttribute* pixel = a.FindOrAdd(0x7FE0, 0x0010);
  pixel->ClearValues();
  pixel->SetValueKind(vkPixel);
  const size_t part = bytes.size() / static_cast<size_t>(frames);
  for (int i = 0; i < frames; ++i) {
    const size_t from = part * static_cast<size_t>(i);
    const size_t size = i + 1 == frames ? bytes.size() - from : part;
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(size, 1));
    std::copy_n(bytes.data() + from, size, buffer.get());
    pixel->AddValue(std::make_unique<TDicomImageData>(syntax, std::move(buffer), static_cast<int64_t>(size)));
  }

  TDicomImage* image = nullptr;
  try {
    image = a.GetImageData();
  } catch (const Exception&) {
    return 0;
  }
  if (image == nullptr) Fail("an element list with pixel data made no image");
  image->Jpeg2000FrameLimit = kJpeg2000FrameLimit;
  Exercise(*image, (options & 0x20) != 0, (options & 0x40) != 0);
  return 0;
}
