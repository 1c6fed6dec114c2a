// Rendering of TDicomImage into TVemBitmap32 and TBitmap, the stretched DIB draw and the thumbnails.
#include "DCM_ImageRender.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "DCM32_Resamplers.h"
#include "DCM32_Transforms.h"
#include "DCM_Datasets.h"
#include "DCM_DisplayKernels.h"
#include "Dib.h"
#include "Hooks.h"
#include "ImageFrameLayout.h"
#include "SysUtils.h"

namespace kestra::detail {

// Saturates a 64-bit value into the int range, so sums and differences of ints worked out in 64
// bits give the nearest int instead of wrapping: INT_MAX + 1 gives INT_MAX.
int ClampToInt(int64_t Value) {
  return static_cast<int>(
      std::clamp<int64_t>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// NaN gives 0; otherwise the value is truncated toward zero and saturated at the int limits,
// infinities included: -2.7 gives -2, 3e10 gives INT_MAX.
int TruncToIntRange(double Value) {
  if (std::isnan(Value)) return 0;
  const double t = std::trunc(Value);
  if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(t);
}

// Reports how the frame's bytes can be read at Columns x Rows: colour or gray, bytes per sample,
// planes and the bytes needed. The returns before the last line leave Valid as the layout was
// made; the callers here read no sample unless Valid is set.
TFrameLayout DescribeFrame(const TDicomImage& Image, const TDicomImageData& Frame, int Columns, int Rows) {
  TFrameLayout l;
  if (!Frame.Decoded || Frame.Data == nullptr || Columns <= 0 || Rows <= 0) return l;
  const int64_t pixels = static_cast<int64_t>(Columns) * Rows;
  const int bits = Image.BitsAllocated;
  // BitsAllocated 1 to 8 gives 1 byte, up to 16 gives 2, up to 32 gives 4, and above 32 gives 0,
  // which leaves only the converted-colour branch open.
  const int sampleBytes = bits >= 1 && bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 0;
  // The size must be exactly three bytes per pixel; a converted frame of any other size is judged
  // by the branches below.
  if (Frame.ColorConverted && Frame.Size == 3 * pixels) {
    // Converted palette and YBR frames: colour bytes whatever the stored sample format was.
    l.Color = true;
    l.SampleBytes = 1;
  } else if (Image.SamplesPerPixel == 3 && sampleBytes != 0) {
    l.Color = true;
    l.SampleBytes = sampleBytes;
  } else if (Image.SamplesPerPixel == 1 && sampleBytes != 0) {
    l.SampleBytes = sampleBytes;
  } else {
    return l;
  }
  if (l.Color) {
    // Only colour layouts 0, 1 and 2 are read, in the orders ColorSampleIndex uses; any other
    // value returns before Valid is set.
    if (Frame.ColorLayout < 0 || Frame.ColorLayout > 2) return l;
    l.Layout = Frame.ColorLayout;
    l.Planes = l.Layout == 1 ? 3 : 1;
    // Planar frames are three planes of one sample per pixel, interleaved ones a single plane of
    // three samples per pixel; 16-bit RGB at 512 x 512 needs 1572864 bytes either way.
    l.ElementBytes = l.Layout == 1 ? l.SampleBytes : 3 * l.SampleBytes;
  } else {
    l.ElementBytes = l.SampleBytes;
  }
  l.Bytes = static_cast<int64_t>(l.Planes) * pixels * l.ElementBytes;
  // Extra bytes at the end of the frame are allowed; fewer than Bytes makes the layout invalid.
  l.Valid = Frame.Size >= l.Bytes;
  return l;
}

TFrameLayout DescribeFrame(const TDicomImage& Image, const TDicomImageData& Frame) {
  return DescribeFrame(Image, Frame, Image.Columns, Image.Rows);
}

// Gives a sample index, not a byte offset. Layout 1 keeps each channel in its own plane of Pixels
// samples, layout 2 stores B,G,R so channel 0 is the third sample, and every other layout reads
// R,G,B. Green of pixel 5 is sample 16 in layouts 0 and 2, and Pixels + 5 in layout 1.
int64_t ColorSampleIndex(const TFrameLayout& Layout, int64_t Pixels, int64_t Index, int Channel) {
  switch (Layout.Layout) {
    case 1:
      return Channel * Pixels + Index;
    case 2:
      return 3 * Index + (2 - Channel);
    default:
      return 3 * Index + Channel;
  }
}

}  // namespace kestra::detail

using kestra::detail::ClampToInt;
using kestra::detail::DescribeFrame;
using kestra::detail::TFrameLayout;
using kestra::detail::TruncToIntRange;

namespace {

// Keeps a bitmap's change reports together and reports one change at the end, also on an exception.
class UpdateBracket {
 public:
  // The destructor reports the change and ends the update, so an early return or an exception
  // still closes the BeginUpdate; copying is deleted so each bracket ends exactly one update.
  explicit UpdateBracket(TVemBitmap32& Bitmap) : FBitmap(Bitmap) { FBitmap.BeginUpdate(); }
  ~UpdateBracket() {
    FBitmap.Changed();
    FBitmap.EndUpdate();
  }
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;

 private:
  TVemBitmap32& FBitmap;
};

// The bracket opens first, so resizing, clearing and the text count as one change; the text starts
// at the left edge at half the height.
void DrawNoImage(TVemBitmap32& Bitmap, const char* Text) {
  UpdateBracket update(Bitmap);
  Bitmap.SetSize(512, 512);
  Bitmap.FillRectS(0, 0, 512, 512, 0x00000000u);
  Bitmap.GetFont().SetSize(40);
  Bitmap.GetFont().SetColor(clRed);
  Bitmap.Textout(0, Bitmap.GetHeight() / 2, Text);
}

// Applies the default window when the image has none (width 0).
void ApplyDefaultWindow(TDicomImage& Image, const TDicomImageData& Frame) {
  // Example: MinValue -1024 and MaxValue 3071 give width 4095 and centre -1024 + 2047 = 1023; the
  // difference is taken in 64 bits so extreme sample ranges saturate rather than wrap.
  if (Image.WindowWidth != 0) return;
  const int64_t width = static_cast<int64_t>(Frame.MaxValue) - Frame.MinValue;
  Image.WindowWidth = ClampToInt(width);
  Image.WindowCenter = ClampToInt(int64_t{Frame.MinValue} + Image.WindowWidth / 2);
}

// Bits below the top 8 of a colour sample of more than 8 bits, dropped before the window.
int ColorShift(const TDicomImage& Image, const TFrameLayout& Layout) {
  // Gives the number of low bits to drop: BitsStored 12 in 2-byte samples gives 4, while a
  // BitsStored of 0 or above the sample size counts as the full 16 or 32 bits, giving 8 or 24.
  if (Layout.SampleBytes == 1) return 0;
  const int bits = Image.BitsStored >= 1 && Image.BitsStored <= 8 * Layout.SampleBytes
                       ? Image.BitsStored
                       : 8 * Layout.SampleBytes;
  return std::max(0, bits - 8);
}

// Pixels that are not square need a resampled picture; a ratio that is not a positive finite number counts
// as square.
bool SquarePixels(const TDicomImage& Image) {
  // NaN fails the > 0 test and infinities fail isfinite, so both render unscaled, like a ratio of
  // 1.
  return Image.PixelAspect == 1.0 || !(Image.PixelAspect > 0) || !std::isfinite(Image.PixelAspect);
}

// The size of the aspect-corrected picture.
TSize AspectSize(const TDicomImage& Image) {
  // Sizes are truncated; NaN or anything below 1 becomes 1, and anything past the int range
  // becomes INT_MAX. Example: 512 columns at PixelAspect 0.5, not by height, give a width of 1024;
  // by height, 400 rows at 1.25 give 500 rows.
  auto limit = [](double v) {
    if (!(v >= 1)) return 1;
    return v >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v);
  };
  if (Image.AspectByHeight) return TSize{Image.Columns, limit(std::trunc(Image.Rows * Image.PixelAspect))};
  return TSize{limit(std::trunc(Image.Columns / Image.PixelAspect)), Image.Rows};
}

// X and Y are written whenever the flag is 1, but the answer is true only when both are non-zero.
bool MarkerPosition(TDicomImage& Image, int& X, int& Y) {
  TDicomAttributes* a = Image.Attributes;
  if (a == nullptr || a->GetInteger(kMarkerGroup, kMarkerFlagElement) != 1) return false;
  X = a->GetInteger(kMarkerGroup, kMarkerXElement);
  Y = a->GetInteger(kMarkerGroup, kMarkerYElement);
  return X != 0 && Y != 0;
}

// A 40-pixel square around (X, Y), worked in 64 bits and clamped so coordinates near the int
// limits saturate.
TRect MarkerRect(int X, int Y) {
  return TRect{ClampToInt(int64_t{X} - 20), ClampToInt(int64_t{Y} - 20), ClampToInt(int64_t{X} + 20),
               ClampToInt(int64_t{Y} + 20)};
}

// Overlay words of the file's picture, looked up for the pixels of the rendered bitmap.
void DrawOverlayPlanes(const TDicomImage& Image, TVemBitmap32& Bitmap) {
  // Each bitmap pixel takes the picture pixel nearest its centre, and the quarter turns are undone
  // to find its word in the file's picture; the flips change where the result is written rather
  // than what is read.
  if (Image.OverlayPlane.empty() || Image.OverlayCount <= 0) return;
  const int width = Bitmap.GetWidth();
  const int height = Bitmap.GetHeight();
  const int columns = Image.Columns;
  const int rows = Image.Rows;
  if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0) return;
  // Normalises negative turns too: -1 becomes 3.
  const int rotation = ((Image.Rotation % 4) + 4) % 4;
  // The file's picture, before the quarter turns.
  const int64_t fileColumns = rotation % 2 == 1 ? rows : columns;
  const int64_t fileRows = rotation % 2 == 1 ? columns : rows;
  // OverlayCount 3 gives 0b111; 16 and more use all 16 bits, which keeps the shift in range.
  const uint16_t mask =
      static_cast<uint16_t>(Image.OverlayCount >= 16 ? 0xFFFF : (1u << Image.OverlayCount) - 1);
  const int64_t words = static_cast<int64_t>(Image.OverlayPlane.size());
  // Column b of the turned picture that bitmap column j shows, the same for every row.
  std::vector<int64_t> pictureColumn(static_cast<size_t>(width));
  // Centre sampling: with 1024 bitmap columns over 512 picture columns, j = 0 and 1 give column 0
  // and j = 2 gives 2560 / 2048 = 1; the min keeps the last column in range.
  for (int j = 0; j < width; ++j)
    pictureColumn[static_cast<size_t>(j)] =
        std::min<int64_t>(columns - 1, (2 * int64_t{j} + 1) * columns / (2 * int64_t{width}));
  TColor32* bits = Bitmap.GetBits();
  for (int i = 0; i < height; ++i) {
    // Row a of the turned picture that bitmap row i shows (the bitmap may be stretched by the aspect).
    const int64_t a = std::min<int64_t>(rows - 1, (2 * int64_t{i} + 1) * rows / (2 * int64_t{height}));
    const int outRow = Image.FlipVertical ? height - 1 - i : i;
    TColor32* line = bits + static_cast<size_t>(outRow) * static_cast<size_t>(width);
    for (int j = 0; j < width; ++j) {
      const int64_t b = pictureColumn[static_cast<size_t>(j)];
      int64_t x, y;  // pixel of the file's picture
      // Each case inverts its number of quarter turns, mapping row a and column b of the turned
      // picture back to the file column x and row y; case 0 reads them as they are.
      switch (rotation) {
        case 1:
          x = fileColumns - 1 - a;
          y = b;
          break;
        case 2:
          x = fileColumns - 1 - b;
          y = fileRows - 1 - a;
          break;
        case 3:
          x = a;
          y = fileRows - 1 - b;
          break;
        default:
          x = b;
          y = a;
          break;
      }
      const int64_t word = y * fileColumns + x;
      // A plane shorter than the file's picture leaves the pixels past its end untouched.
      if (word < 0 || word >= words) continue;
      if ((Image.OverlayPlane[static_cast<size_t>(word)] & mask) == 0) continue;
      line[Image.FlipHorizontal ? width - 1 - j : j] = kOverlayColor;
    }
  }
}

}  // namespace

// ---- Window ----

void TDicomImage::GetStoredWindow(int& Low, int& High) const {
  // Turns the displayed window back into stored sample values: centre (WindowCenter - intercept) /
  // slope and half width |WindowWidth / slope / 2|. Example: centre 40, width 400, slope 1 and
  // intercept -1024 give Low 864 and High 1264. A slope of 0 counts as 1, and the absolute value
  // keeps Low <= High for a negative slope.
  const double slope = RescaleSlope != 0.0 ? RescaleSlope : 1.0;
  const int64_t c = TruncToIntRange((WindowCenter - RescaleIntercept) / slope);
  const int64_t h = std::abs(static_cast<int64_t>(TruncToIntRange(WindowWidth / slope / 2)));
  Low = ClampToInt(c - h);
  High = ClampToInt(c + h);
}

// Either MONOCHROME1 or Invert inverts the display; both together cancel.
bool TDicomImage::GetDisplayInvert() const {
  return (PhotometricInterpretation == "MONOCHROME1") != Invert;
}

// ---- 32-bit rendering ----

bool TDicomImage::RenderToBitmap32(TVemBitmap32& Bitmap) {
  // The steps run in this order because each reads what the one before it set: decode, then
  // describe the decoded bytes, then derive the window.
  TDicomImageData* frame = GetFrame(CurrentFrame);
  if (frame == nullptr) {
    DrawNoImage(Bitmap, kNoImageDataText);
    return false;
  }
  // A frame that is neither deferred nor holding data has nothing to decode.
  if (!frame->Deferred && frame->Data == nullptr) {
    DrawNoImage(Bitmap, kDecompressFailText);
    return false;
  }
  if (!DecompressFrameForDisplay(CurrentFrame)) {
    DrawNoImage(Bitmap, kDecompressFailText);
    return false;
  }
  const TFrameLayout layout = DescribeFrame(*this, *frame);
  if (!layout.Valid) {
    DrawNoImage(Bitmap, kDecompressFailText);
    return false;
  }

  // Must come before GetStoredWindow, which reads WindowWidth.
  ApplyDefaultWindow(*this, *frame);
  int low = 0, high = 0;
  GetStoredWindow(low, high);
  const bool invert = GetDisplayInvert();
  // The tables are made once and kept with the image for later renders.
  if (DisplayTables == nullptr) DisplayTables = std::make_shared<TDisplayTables>();

  // Opened before any size change of Bitmap, so everything below is reported as one change when
  // the function returns.
  UpdateBracket update(Bitmap);
  const bool square = SquarePixels(*this);
  std::unique_ptr<TVemBitmap32> own;
  TVemBitmap32* work = &Bitmap;
  // Non-square pixels render at frame size into a temporary bitmap, which is transformed into
  // Bitmap below.
  if (!square) {
    own = std::make_unique<TVemBitmap32>();
    work = own.get();
  }
  // A valid layout means data for every pixel: the kernel below writes the whole bitmap.
  if (work->GetWidth() != Columns || work->GetHeight() != Rows) work->SetSizeForOverwrite(Columns, Rows);

  const uint8_t* data = frame->Data.get();
  TColor32* target = work->GetBits();
  TDisplayTables* tables = DisplayTables.get();
  // The 32-bit gray kernels take no display tables; the others get the shared tables.
  if (layout.Color) {
    ConvertColorToBitmap32(data, Columns, Rows, layout.Layout, layout.SampleBytes, ColorShift(*this, layout),
                           invert, &LUTs, low, high, target, tables);
  } else if (layout.SampleBytes == 1) {
    ConvertGray8ToBitmap32(data, Columns, Rows, invert, &LUTs, low, high, target, tables);
  } else if (layout.SampleBytes == 2) {
    if (IsUnsigned) {
      ConvertGrayU16ToBitmap32(data, Columns, Rows, invert, &LUTs, low, high, target, tables);
    } else {
      ConvertGrayS16ToBitmap32(data, Columns, Rows, invert, &LUTs, low, high, target, tables);
    }
  } else if (IsUnsigned) {
    ConvertGrayU32ToBitmap32(data, Columns, Rows, invert, &LUTs, low, high, target);
  } else {
    ConvertGrayS32ToBitmap32(data, Columns, Rows, invert, &LUTs, low, high, target);
  }

  // The scale on one axis matches AspectSize: y by PixelAspect when AspectByHeight, else x by 1 /
  // PixelAspect.
  if (!square) {
    const TSize size = AspectSize(*this);
    Bitmap.SetSize(size.cx, size.cy);
    TAffineTransformation transformation;
    transformation.SetSrcRect(FloatRect(0, 0, work->GetWidth(), work->GetHeight()));
    if (AspectByHeight) {
      transformation.Scale(1, PixelAspect);
    } else {
      transformation.Scale(1 / PixelAspect, 1);
    }
    // The cubic kernel is set on the source bitmap, which is the one Transform samples.
    work->SetResampler(std::make_unique<TKernelResampler>()).SetKernel(std::make_unique<TCubicKernel>());
    Transform(Bitmap, *work, transformation);
  }

  // Marker and overlays are drawn after the aspect step, in the coordinates of the final Bitmap;
  // the overlays come last, so they lie over the marker.
  int x = 0, y = 0;
  if (MarkerPosition(*this, x, y)) Bitmap.FillRectS(MarkerRect(x, y), kMarkerColor);
  DrawOverlayPlanes(*this, Bitmap);
  return true;
}

// ---- 24-bit rendering ----

bool TDicomImage::RenderToBitmap(TBitmap& Bitmap) {
  // Unlike RenderToBitmap32, it draws no placeholder: every failure returns false and leaves
  // Bitmap as it was.
  TDicomImageData* frame = GetFrame(CurrentFrame);
  if (frame == nullptr) return false;
  if (!DecompressFrameForDisplay(CurrentFrame)) return false;
  const TFrameLayout layout = DescribeFrame(*this, *frame);
  if (!layout.Valid) return false;

  const bool square = SquarePixels(*this);
  std::unique_ptr<TBitmap> own;
  TBitmap* work = &Bitmap;
  if (!square) {
    own = std::make_unique<TBitmap>();
    work = own.get();
  }
  ApplyDefaultWindow(*this, *frame);
  int low = 0, high = 0;
  GetStoredWindow(low, high);
  const bool invert = GetDisplayInvert();
  if (DisplayTables == nullptr) DisplayTables = std::make_shared<TDisplayTables>();

  if (work->GetPixelFormat() != pf24bit) work->SetPixelFormat(pf24bit);
  if (work->GetWidth() != Columns || work->GetHeight() != Rows) work->SetSize(Columns, Rows);

  const uint8_t* data = frame->Data.get();
  TDisplayTables* tables = DisplayTables.get();
  if (layout.Color) {
    ConvertColorToBitmap(data, Columns, Rows, layout.Layout, layout.SampleBytes, ColorShift(*this, layout),
                         invert, &LUTs, low, high, *work, tables);
  } else if (layout.SampleBytes == 1) {
    ConvertGray8ToBitmap(data, Columns, Rows, invert, &LUTs, low, high, *work, tables);
  } else if (layout.SampleBytes == 2) {
    if (IsUnsigned) {
      ConvertGrayU16ToBitmap(data, Columns, Rows, invert, &LUTs, low, high, *work, tables);
    } else {
      ConvertGrayS16ToBitmap(data, Columns, Rows, invert, &LUTs, low, high, *work, tables);
    }
  } else if (IsUnsigned) {
    ConvertGrayU32ToBitmap(data, Columns, Rows, invert, &LUTs, low, high, *work);
  } else {
    ConvertGrayS32ToBitmap(data, Columns, Rows, invert, &LUTs, low, high, *work);
  }

  int x = 0, y = 0;
  // Here the marker goes into the frame-sized picture before stretching, so it is stretched with
  // the picture, unlike in the 32-bit rendering.
  if (MarkerPosition(*this, x, y)) {
    work->GetCanvas().GetBrush().SetColor(clRed);
    work->GetCanvas().Ellipse(MarkerRect(x, y));
  }

  if (!square) {
    const TSize size = AspectSize(*this);
    if (Bitmap.GetPixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
    Bitmap.SetSize(size.cx, size.cy);
    TCanvas& canvas = Bitmap.GetCanvas();
    // Both canvases stay locked for the whole stretched draw.
    canvas.Lock();
    work->GetCanvas().Lock();
    canvas.StretchDraw(TRect{0, 0, size.cx, size.cy}, *work);
    work->GetCanvas().Unlock();
    canvas.Unlock();
  }
  return true;
}

// ---- Free helpers ----

void StretchDrawDIB(TCanvas& Canvas, const TRect& Rect, const TBitmap& Bitmap) {
  // Negative sizes from GetDIBSizes become empty buffers, and when GetDIB fails nothing is drawn.
  int infoSize = 0, imageSize = 0;
  GetDIBSizes(Bitmap, infoSize, imageSize);
  std::vector<uint8_t> info(static_cast<size_t>(std::max(infoSize, 0)));
  std::vector<uint8_t> bits(static_cast<size_t>(std::max(imageSize, 0)));
  if (!GetDIB(Bitmap, Bitmap.GetPalette(), info, bits)) return;
  if (!Bitmap.GetMonochrome()) Canvas.SetStretchBltMode(COLORONCOLOR);
  StretchDIBits(Canvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), 0, 0, Bitmap.GetWidth(),
                Bitmap.GetHeight(), bits, info, DIB_RGB_COLORS, SRCCOPY);
}

void DrawDicomThumbnail(TCanvas& Canvas, const TRect& Rect, TDicomAttributes* List) {
  if (List == nullptr || List->Find(0x7FE0, 0x0010) == nullptr) return;
  TDicomImage* image = List->GetImageData();
  if (image == nullptr) return;
  TBitmap picture;
  if (!image->RenderToBitmap(picture) || picture.Empty()) return;

  const TBitmap* source = &picture;
  TBitmap scaled;
  int64_t width = picture.GetWidth();
  int64_t height = picture.GetHeight();
  // Example: 2048 x 1536 becomes 1024 x 768, and 1536 x 4096 becomes 384 x 1024; the max keeps a
  // very thin picture at least one pixel across.
  if (width > 1024 || height > 1024) {
    // The larger side becomes 1024.
    if (width >= height) {
      height = std::max<int64_t>(1, 1024 * height / width);
      width = 1024;
    } else {
      width = std::max<int64_t>(1, 1024 * width / height);
      height = 1024;
    }
    scaled.SetSize(static_cast<int>(width), static_cast<int>(height));
    scaled.GetCanvas().SetStretchBltMode(COLORONCOLOR);
    scaled.GetCanvas().StretchDraw(TRect{0, 0, static_cast<int>(width), static_cast<int>(height)}, picture);
    source = &scaled;
  }

  const TRect box{Rect.Left, Rect.Top, Rect.Right - 2, Rect.Bottom - 2};
  const int64_t boxWidth = box.Width();
  const int64_t boxHeight = box.Height();
  if (boxWidth <= 0 || boxHeight <= 0) return;
  TRect dest = box;
  // Compares the aspect ratios by cross-multiplying in 64 bits. Example: a 1024 x 768 picture in a
  // 200 x 200 box is wider, so h = 150 and the top moves down by 25; equal ratios fill the whole
  // box.
  if (width * boxHeight > height * boxWidth) {
    const int64_t h = boxWidth * height / width;
    dest.Top = static_cast<int>(box.Top + (boxHeight - h) / 2);
    dest.Bottom = static_cast<int>(dest.Top + h);
  } else if (width * boxHeight < height * boxWidth) {
    const int64_t w = boxHeight * width / height;
    dest.Left = static_cast<int>(box.Left + (boxWidth - w) / 2);
    dest.Right = static_cast<int>(dest.Left + w);
  }
  StretchDrawDIB(Canvas, dest, *source);
}

// Each number has two decimals and is at least four characters wide; the three parts are joined by
// CR LF.
std::string FormatRegionStatistics(double Mean, double StdDev, double Area) {
  return Format("AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f", Mean, StdDev, Area);
}

// The lambda wraps DrawDicomThumbnail; the member pointer names DrawThumbnail as the hook this
// call installs.
void RegisterDicomRendering() {
  TDicomDatasetsHooks hooks;
  hooks.DrawThumbnail = [](TCanvas& Canvas, const TRect& Rect, TDicomAttributes* List) {
    DrawDicomThumbnail(Canvas, Rect, List);
  };
  InstallDefaultHookMembers(SetDicomDatasetsHooks, std::move(hooks), &TDicomDatasetsHooks::DrawThumbnail);
}
