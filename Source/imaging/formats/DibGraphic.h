#pragma once

// `TDibGraphic`: the picture class that every raster file format builds on. It holds its image as a
// device-independent bitmap in memory (bottom row first, rows padded to 4 bytes, 1- and 4-bit pixels packed
// from the most significant bit, 24-bit pixels as blue, green, red), with a palette for the palettized
// formats, pages of a multi-page file and their animation.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dib.h"
#include "Graphics.h"
#include "Picture.h"
#include "VemMisc.h"

enum TImageFormat : uint8_t {
  ifBlackWhite,
  ifGray16,
  ifGray256,
  ifColor16,
  ifColor256,
  ifTrueColor,
  if16Bit
};

// The format of a DIB of 1, 4, 8 or 24 bits per pixel; false for any other count.
bool ImageFormatOfBitCount(int BitCount, TImageFormat& Format);

// "Black and white" ... "True color"; empty for if16Bit and any other code.
std::string ImageFormatName(TImageFormat Format);
// Bits per pixel of a format; raises EPavlixError "Internal error: Invalid image format" for another code.
int ImageFormatBits(TImageFormat Format);

struct TPaletteEntry {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
};

struct TLogPalette {
  uint16_t palVersion = 0x300;
  uint16_t palNumEntries = 0;
  std::array<TPaletteEntry, 256> palPalEntry{};
};

// The default palette of a palettized format (nullptr for ifTrueColor and if16Bit).
const TLogPalette* DefaultPalette(TImageFormat Format);

// Nearest palette entry of an RGB value, with a cache of 1020 slots.
class TRgbToPaletteConverter : public TObject {
 public:
  explicit TRgbToPaletteConverter(const TLogPalette* Palette);
  // RGB is 0xRRGGBB.
  int NearestIndex(uint32_t RGB);
  int GetHits() const { return FHits; }
  int GetMisses() const { return FMisses; }

 private:
  struct TSlot {
    uint32_t RGB = 0;
    int Index = -1;
  };
  const TLogPalette* FPalette;
  int FHits = 0;
  int FMisses = 0;
  std::array<TSlot, 1020> FCache{};
};

// The timer that animates the pages. The window layer supplies real timers through SetDibTimerFactory;
// without one, the timer only keeps its settings and a caller fires OnTimer itself.
class TDibTimer {
 public:
  virtual ~TDibTimer() = default;
  virtual void SetEnabled(bool Value) { FEnabled = Value; }
  bool GetEnabled() const { return FEnabled; }
  virtual void SetInterval(unsigned Value) { FInterval = Value; }
  unsigned GetInterval() const { return FInterval; }
  std::function<void()> OnTimer;

 private:
  bool FEnabled = false;
  unsigned FInterval = 1000;
};

// Both setters answer the hook they replaced.
using TDibTimerFactory = std::function<std::unique_ptr<TDibTimer>()>;
TDibTimerFactory SetDibTimerFactory(TDibTimerFactory Factory);
// Lets the application process its pending messages while a page is shown (the window layer sets it).
std::function<void()> SetDibProcessMessages(std::function<void()> Handler);

// For writers over a stream that may be a file stream. FlushWrittenBytes makes what was written so far
// reach the file (its write error raises here), for an append before the file's old bytes are changed to
// point to the new ones. RaiseRefusedWrite raises the write error of a file stream that refused a write
// (EWriteError naming the file and the reason), for a writer before it reports a failure of its own that
// would hide the reason.
void FlushWrittenBytes(TStream* Stream);
void RaiseRefusedWrite(TStream* Stream);

// Logical pixels per inch of the screen.
constexpr int ScreenPixelsPerInch = 96;

class TDibGraphic : public TGraphic {
 public:
  TDibGraphic();
  ~TDibGraphic() override;

  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TDibGraphic>(); }

  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FBitsSize == 0; }
  int GetWidth() const override { return FInfo.Header.biWidth; }
  int GetHeight() const override { return FInfo.Header.biHeight; }
  // Both raise "Dimensions must be change with the NewImage method".
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void LoadFromClipboardFormat(uint16_t Format, const TBitmap* Data, const void* Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, std::unique_ptr<TBitmap>& Data) override;

  // Signature test; leaves the stream position unchanged.
  virtual bool CanLoadFromStream(TStream* Stream);
  virtual int ReadPageCount(TStream* Stream);
  // Reads page PageIndex (1-based) from the stream's position.
  virtual void LoadPage(TStream* Stream, int PageIndex);
  // Adds the image as a further page of the file in Stream.
  virtual void AppendToStream(TStream* Stream);
  // Creates a new image; the pixels are zero. Palette null takes the format's default palette; a dpi of 0
  // takes the screen's.
  virtual void NewImage(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette, int XDpi,
                        int YDpi);

  void ReleaseImage();
  TImageFormat GetImageFormat() const { return FImageFormat; }
  // Row Row counted from the top; raises EPavlixError for a row outside the image.
  uint8_t* ScanLine(int Row);
  const uint8_t* ScanLine(int Row) const;
  int GetStride() const { return FStride; }
  // Bits of the whole image, bottom row first (height x stride bytes).
  uint8_t* GetBits() { return FBits.get(); }
  const uint8_t* GetBits() const { return FBits.get(); }
  size_t GetImageSize() const { return FBitsSize; }

  // RGB as 0xRRGGBB; palettized formats answer the palette colour of the pixel's index.
  uint32_t GetPixel(int X, int Y) const;
  // Palettized formats store the nearest palette index.
  void SetPixel(int X, int Y, uint32_t RGB);
  // True colour raises "The image does not have a palette".
  int GetPixelIndex(int X, int Y) const;
  void SetPixelIndex(int X, int Y, int Index);

  int GetXDpi() const;
  int GetYDpi() const;
  void SetXDpi(int Value);
  void SetYDpi(int Value);

  // The palette of the image (no entries for true colour).
  const TLogPalette& GetLogPalette() const { return FLogPalette; }
  // No palette device exists here: the image's colours are drawn as RGB, so there is no palette handle.
  const TLogPalette* GetPaletteHandle() const { return nullptr; }
  const TBitmapInfoHeader& GetInfoHeader() const { return FInfo.Header; }
  // Canvas on the image; raises EPavlixError when there is no image.
  TCanvas& GetCanvas();

  int PageCount() const { return int(FPages.size()); }
  TDibGraphic* GetPage(int Index) const { return FPages.at(size_t(Index - 1)).get(); }
  void ShowPage(int Index);
  bool GetLoadAllPages() const { return FLoadAllPages; }
  void SetLoadAllPages(bool Value) { FLoadAllPages = Value; }
  bool GetAnimate() const { return FAnimate; }
  void SetAnimate(bool Value);
  int GetAnimationDelay() const { return FAnimationDelay; }
  void SetAnimationDelay(int Value) { FAnimationDelay = Value; }
  int GetPageIndex() const { return FPageIndex; }
  void SetPageIndex(int Value) { FPageIndex = Value; }
  int GetCurrentPage() const { return FCurrentPage; }
  TDibTimer& GetAnimationTimer() { return *FTimer; }

  TNotifyEvent OnAfterDraw;
  TProgressEvent OnProgress;

  // The largest picture, in pixels, that this graphic makes; a reader refuses a larger file from its header,
  // before it decodes or buffers anything. The bitmap layer's own bound (2^28 pixels) by default; a program
  // that must stay within less memory (a fuzzer) sets it lower. Values above the default change nothing.
  static constexpr int64_t DefaultPixelLimit = int64_t(1) << 28;
  int64_t PixelLimit = DefaultPixelLimit;
  // Raises the bitmap layer's "Bitmap size W x H is too large" (EOutOfMemory) for a picture above PixelLimit.
  void CheckPictureSize(int64_t Width, int64_t Height) const;

 protected:
  // Reports progress (see ReportProgress) and keeps the last value.
  void Progress(int Current, int Low, int High);
  void ResetProgress() { FLastProgress = -1; }
  // The copy of a DIB of 1, 4, 8 or 24 bits: header, colour table, bits bottom row first.
  void CopyFromDib(const TBitmapInfoHeader& Header, const TRGBQuad* Colors, int ColorCount,
                   const uint8_t* Bits, size_t BitsSize);
  // NewImage for readers that write every pixel byte of every row themselves: only the bytes past each
  // row's pixels (up to the stride) are cleared, so a large picture is not written twice. Does not call
  // the virtual NewImage.
  void NewImageForOverwrite(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette,
                            int XDpi, int YDpi);

 private:
  class TDibCanvas;
  struct TBitmapInfo {
    TBitmapInfoHeader Header;
    std::array<TRGBQuad, 256> Colors{};
  };
  void CheckPixel(int X, int Y) const;
  void CreateImage(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette, int XDpi,
                   int YDpi, bool Clear);
  void AnimationTick();
  // The image as a DIB that the platform's stretch copy can draw (1, 8 or 24 bits).
  void DrawableDib(std::vector<uint8_t>& Info, std::vector<uint8_t>& Bits) const;

  // Not a vector: a vector clears what it allocates, which readers that overwrite it do not need.
  std::unique_ptr<uint8_t[]> FBits;
  size_t FBitsSize = 0;
  TImageFormat FImageFormat = ifTrueColor;
  TBitmapInfo FInfo;
  TLogPalette FLogPalette;
  int FStride = 0;
  std::unique_ptr<TDibCanvas> FCanvas;
  int FPageIndex = 1;
  bool FLoadAllPages = false;
  std::vector<std::unique_ptr<TDibGraphic>> FPages;
  int FAnimationDelay = 200;
  bool FAnimate = false;
  std::unique_ptr<TDibTimer> FTimer;
  int FCurrentPage = -1;
  std::unique_ptr<TRgbToPaletteConverter> FConverter;
  int FLastProgress = -1;
};
