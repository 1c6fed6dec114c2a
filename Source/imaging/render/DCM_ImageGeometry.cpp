// Frame geometry of TDicomImage: flips, quarter turns, re-cutting to a new width or height, and the patient
// orientation letters.
//
// Invariant: every decoded frame holds the file's picture turned by Rotation counter-clockwise quarter turns
// and then flipped by FlipHorizontal and FlipVertical, at the image's Columns x Rows. Frames that are not
// decoded are in the file's orientation; DecompressFrameForDisplay decodes them in the file's layout and
// brings them into the current geometry. The overlay plane stays in the file's orientation.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "DCM32.h"
#include "DCM_DisplayKernels.h"
#include "DCM_ImageRender.h"
#include "DCM_ValueText.h"
#include "ImageFrameLayout.h"

using kestra::detail::DescribeFrame;
using kestra::detail::TFrameLayout;

namespace {

int NormalQuarter(int Quarter) {
  return ((Quarter % 4) + 4) % 4;
}

// Replaces the frame's picture by its copy Op (plane by plane); the bytes after the picture are kept.
void CopyFrame(TDicomImageData& Frame, const TFrameLayout& Layout, TPixelCopy Op, int Columns, int Rows) {
  auto out = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(Frame.Size, 1)));
  const int64_t plane = Layout.Bytes / Layout.Planes;
  for (int p = 0; p < Layout.Planes; ++p)
    CopyPixels(Op, Layout.ElementBytes, Frame.Data.get() + p * plane, Columns, Rows, out.get() + p * plane);
  if (Frame.Size > Layout.Bytes)
    std::memcpy(out.get() + Layout.Bytes, Frame.Data.get() + Layout.Bytes,
                static_cast<size_t>(Frame.Size - Layout.Bytes));
  Frame.SetData(std::move(out), Frame.Size);
}

TPixelCopy TurnCopy(int Quarters) {
  return Quarters == 1 ? TPixelCopy::CCW : Quarters == 2 ? TPixelCopy::By180 : TPixelCopy::CW;
}

// Decodes every frame into the current geometry. Frames that cannot be decoded are left; exceptions of the
// decoders pass, with the frames decoded so far in the current geometry.
void DecodeAllFrames(TDicomImage& Image) {
  for (int i = 0; Image.GetFrame(i) != nullptr; ++i) Image.DecompressFrameForDisplay(i);
}

// True when some frame holds stored or deferred bytes that are still not decoded.
bool HasUndecodedFrame(TDicomImage& Image) {
  for (int i = 0;; ++i) {
    const TDicomImageData* frame = Image.GetFrame(i);
    if (frame == nullptr) return false;
    if (!frame->Decoded && (frame->Deferred || (frame->Data != nullptr && frame->Size > 0))) return true;
  }
}

// Calls F(frame, layout) for every decoded frame that these operations understand.
template <class F>
void ForEachDecodedFrame(TDicomImage& Image, F&& Do) {
  for (int i = 0;; ++i) {
    TDicomImageData* frame = Image.GetFrame(i);
    if (frame == nullptr) break;
    const TFrameLayout layout = DescribeFrame(Image, *frame);
    if (layout.Valid) Do(*frame, layout);
  }
}

void StoreDimension(TDicomImage& Image, uint16_t Element, int Value) {
  if (Image.Attributes != nullptr) Image.Attributes->SetInteger(0x0028, Element, Value);
}

// Bytes of the padding value of an element: 4095 in every sample of more than 8 bits, 255 in every byte.
void FillPadding(uint8_t* Dest, int64_t Elements, const TFrameLayout& Layout) {
  if (Layout.SampleBytes == 1) {
    std::memset(Dest, 0xFF, static_cast<size_t>(Elements * Layout.ElementBytes));
    return;
  }
  const int64_t samples = Elements * Layout.ElementBytes / Layout.SampleBytes;
  for (int64_t s = 0; s < samples; ++s) {
    uint8_t* p = Dest + s * Layout.SampleBytes;
    std::memset(p, 0, static_cast<size_t>(Layout.SampleBytes));
    p[0] = 0xFF;
    p[1] = 0x0F;
  }
}

}  // namespace

// ---- Decoding into the current geometry ----

bool TDicomImage::DecompressFrameForDisplay(int Index) {
  TDicomImageData* frame = GetFrame(Index);
  const int rotation = NormalQuarter(Rotation);
  if (frame == nullptr || frame->Decoded || (rotation == 0 && !FlipHorizontal && !FlipVertical))
    return DecompressFrame(Index);

  // Decode with the file's layout.
  const bool turned = rotation % 2 == 1;
  const int columns = Columns;
  const int rows = Rows;
  if (turned) std::swap(Columns, Rows);
  bool ok = false;
  try {
    ok = DecompressFrame(Index);
  } catch (...) {
    Columns = columns;
    Rows = rows;
    throw;
  }
  const int fileColumns = Columns;
  const int fileRows = Rows;
  Columns = columns;
  Rows = rows;
  if (!ok) return false;

  if (rotation != 0) {
    const TFrameLayout layout = DescribeFrame(*this, *frame, fileColumns, fileRows);
    if (!layout.Valid) return true;
    CopyFrame(*frame, layout, TurnCopy(rotation), fileColumns, fileRows);
  }
  const TFrameLayout layout = DescribeFrame(*this, *frame);
  if (!layout.Valid) return true;
  if (FlipHorizontal) CopyFrame(*frame, layout, TPixelCopy::Horizontal, Columns, Rows);
  if (FlipVertical) CopyFrame(*frame, layout, TPixelCopy::Vertical, Columns, Rows);
  return true;
}

// ---- Flips and quarter turns ----

void TDicomImage::SetFlipHorizontal(bool Value) {
  if (Value == FlipHorizontal) return;
  DecodeAllFrames(*this);
  RenderDirty = true;
  ForEachDecodedFrame(*this, [&](TDicomImageData& f, const TFrameLayout& l) {
    CopyFrame(f, l, TPixelCopy::Horizontal, Columns, Rows);
  });
  FlipHorizontal = Value;
}

void TDicomImage::SetFlipVertical(bool Value) {
  if (Value == FlipVertical) return;
  DecodeAllFrames(*this);
  RenderDirty = true;
  ForEachDecodedFrame(*this, [&](TDicomImageData& f, const TFrameLayout& l) {
    CopyFrame(f, l, TPixelCopy::Vertical, Columns, Rows);
  });
  FlipVertical = Value;
}

void TDicomImage::Rotate(int Quarter) {
  const int q = NormalQuarter(Quarter);
  const int current = NormalQuarter(Rotation);
  if (q == current) {
    Rotation = q;
    return;
  }
  DecodeAllFrames(*this);
  // A frame that holds data but cannot be decoded (JPEG-LS, a damaged stream) cannot be turned with the
  // others: turning the rest would leave it, and Rows/Columns, out of step for a later save.
  if (HasUndecodedFrame(*this)) return;
  RenderDirty = true;
  const int d = (q - current + 4) % 4;
  ForEachDecodedFrame(
      *this, [&](TDicomImageData& f, const TFrameLayout& l) { CopyFrame(f, l, TurnCopy(d), Columns, Rows); });
  Rotation = q;
  if (d % 2 == 1) {
    // The picture was flipped after its earlier turns; turning it a quarter more exchanges the two flips.
    std::swap(FlipHorizontal, FlipVertical);
    std::swap(Columns, Rows);
    StoreDimension(*this, 0x0011, Columns);
    StoreDimension(*this, 0x0010, Rows);
  }
}

// ---- Re-cutting ----

void TDicomImage::SetColumns(int Count) {
  if (Count == Columns || Count < 1) return;
  DecodeAllFrames(*this);
  const int64_t rows = std::max(Rows, 0);
  const int64_t keep = std::min(Count, std::max(Columns, 0));
  ForEachDecodedFrame(*this, [&](TDicomImageData& f, const TFrameLayout& l) {
    const int64_t e = l.ElementBytes;
    const int64_t oldPlane = l.Bytes / l.Planes;
    const int64_t newPlane = int64_t{Count} * rows * e;
    const int64_t size = newPlane * l.Planes;
    auto out = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(size, 1)));
    for (int p = 0; p < l.Planes; ++p) {
      for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* from = f.Data.get() + p * oldPlane + y * Columns * e;
        uint8_t* to = out.get() + p * newPlane + y * Count * e;
        std::memcpy(to, from, static_cast<size_t>(keep * e));
        if (Count > keep) FillPadding(to + keep * e, Count - keep, l);
      }
    }
    f.SetData(std::move(out), size);
  });
  Columns = Count;
  StoreDimension(*this, 0x0011, Count);
}

void TDicomImage::SetRows(int Count) {
  if (Count == Rows || Count < 1) return;
  DecodeAllFrames(*this);
  const int64_t columns = std::max(Columns, 0);
  const int64_t keep = std::min(Count, std::max(Rows, 0));
  ForEachDecodedFrame(*this, [&](TDicomImageData& f, const TFrameLayout& l) {
    const int64_t line = columns * l.ElementBytes;
    const int64_t oldPlane = l.Bytes / l.Planes;
    const int64_t newPlane = int64_t{Count} * line;
    const int64_t size = newPlane * l.Planes;
    auto out = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(size, 1)));
    for (int p = 0; p < l.Planes; ++p) {
      uint8_t* to = out.get() + p * newPlane;
      std::memcpy(to, f.Data.get() + p * oldPlane, static_cast<size_t>(keep * line));
      if (Count > keep) std::memset(to + keep * line, 0xFF, static_cast<size_t>((Count - keep) * line));
    }
    f.SetData(std::move(out), size);
  });
  Rows = Count;
  StoreDimension(*this, 0x0010, Count);
}

// ---- Orientation letters ----

void GetOrientationLetters(const std::array<double, 3>& Direction, bool Opposite, std::string& Text) {
  std::array<double, 3> v = Direction;
  if (Opposite)
    for (double& c : v) c = -c;
  const char letters[3] = {v[0] >= 0 ? 'L' : 'R', v[1] >= 0 ? 'P' : 'A', v[2] >= 0 ? 'S' : 'I'};
  std::string s;
  for (int k = 0; k < 3; ++k) {
    size_t best = 0;
    for (size_t i = 1; i < 3; ++i)
      if (std::abs(v[i]) > std::abs(v[best])) best = i;
    if (!(std::abs(v[best]) > 0.2)) break;
    s += letters[best];
    s += ' ';
    v[best] = 0;
  }
  Text = Trim33(s);
}

void TDicomImage::DrawOrientationLetters(TVemBitmap32& Bitmap) {
  const TImagePlane plane = GetImagePlane();
  std::string left, right, top, bottom;
  GetOrientationLetters(plane.RowDirection, true, left);
  GetOrientationLetters(plane.RowDirection, false, right);
  GetOrientationLetters(plane.ColumnDirection, true, top);
  GetOrientationLetters(plane.ColumnDirection, false, bottom);
  // The picture is turned first and flipped afterwards.
  switch (NormalQuarter(Rotation)) {
    case 1: {
      std::string t = std::move(top);
      top = std::move(right);
      right = std::move(bottom);
      bottom = std::move(left);
      left = std::move(t);
      break;
    }
    case 2:
      std::swap(top, bottom);
      std::swap(left, right);
      break;
    case 3: {
      std::string t = std::move(top);
      top = std::move(left);
      left = std::move(bottom);
      bottom = std::move(right);
      right = std::move(t);
      break;
    }
    default:
      break;
  }
  if (FlipHorizontal) std::swap(left, right);
  if (FlipVertical) std::swap(top, bottom);
  const int w = Bitmap.GetWidth();
  const int h = Bitmap.GetHeight();
  constexpr TColor32 white = 0xFFFFFFFFu;
  if (!left.empty()) Bitmap.RenderText(2, h / 2, left, 0, white);
  if (!top.empty()) Bitmap.RenderText(w / 2, 2, top, 0, white);
  if (!right.empty()) Bitmap.RenderText(w - 20, h / 2, right, 0, white);
  if (!bottom.empty()) Bitmap.RenderText(w / 2, h - 20, bottom, 0, white);
}

// ---- Reset ----

namespace {

// ResetDisplay turns the picture back to the file's orientation through this handler. It matters only
// once a geometry operation of this file has run, and then this file is part of the program.
[[maybe_unused]] const bool kResetGeometryInstalled = [] {
  SetResetGeometryHandler([](TDicomImage& Image) {
    Image.SetFlipHorizontal(false);
    Image.SetFlipVertical(false);
    Image.Rotate(0);
  });
  return true;
}();

}  // namespace
