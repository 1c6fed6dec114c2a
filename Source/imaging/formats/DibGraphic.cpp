/*
 * Holds a picture as a bottom-up device-independent bitmap: the rows of FBits run from the bottom
 * up, each padded to 4 bytes, and FInfo carries the header and the colour table. CreateImage sets
 * the buffer, header, palette copy, nearest-colour converter and canvas together, and ReleaseImage
 * clears them together, so pixel access and drawing need an image created by NewImage first.
 * Palette pixels are read and written by index, or by RGB through TRgbToPaletteConverter. With
 * FLoadAllPages set, a stream's pages are loaded into separate instances. ShowPage copies a page
 * into this object, and a timer steps through the pages when animation is on.
 */
#include "DibGraphic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Hooks.h"
#include "SysUtils.h"

namespace {

// Converts between DPI and the header's pixels per metre in both directions: 96 dpi gives
// nearbyint(3779.53) = 3780, and 3780 / 39.37 rounds back to 96.
constexpr double kInchesPerMetre = 39.370078740157480317;

// The five built-in palettes, built once by BuildDefaultPalettes and shared for the life of the
// program.
struct TDefaultPalettes {
  TLogPalette BlackWhite, Gray16, Gray256, Color16, Color256;
};

void SetEntry(TLogPalette& P, int I, int R, int G, int B) {
  P.palPalEntry[size_t(I)] = TPaletteEntry{uint8_t(R), uint8_t(G), uint8_t(B), 0};
}

// A colour of the hue circle: hue step 0 .. 23 (15 degrees each), saturation and value 0 .. 1.
void SetHue(TLogPalette& P, int I, int Step, double S, double V) {
  // Converts HSV to RGB; four steps make one 60-degree sector. Step 6 gives h = 1.5, sector 1, f =
  // 0.5, so at S = V = 1 the colour is (0.5, 1, 0), stored as (128, 255, 0), because nearbyint
  // rounds 127.5 to even.
  const double h = Step / 4.0;  // sector 0 .. 6
  // Keeps the sector in 0..5; steps 0..23 give h below 6 in any case.
  const int sector = int(h) % 6;
  const double f = h - std::floor(h);
  const double p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
  double r = V, g = t, b = p;
  switch (sector) {
    case 0:
      r = V, g = t, b = p;
      break;
    case 1:
      r = q, g = V, b = p;
      break;
    case 2:
      r = p, g = V, b = t;
      break;
    case 3:
      r = p, g = q, b = V;
      break;
    case 4:
      r = t, g = p, b = V;
      break;
    default:
      r = V, g = p, b = q;
      break;
  }
  // Components are scaled to 0..255 with nearbyint, which rounds ties to even under the default
  // rounding mode.
  SetEntry(P, I, int(std::nearbyint(r * 255)), int(std::nearbyint(g * 255)), int(std::nearbyint(b * 255)));
}

TDefaultPalettes BuildDefaultPalettes() {
  static constexpr uint8_t kColor16[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                              {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                              {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                              {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  TDefaultPalettes d;
  d.BlackWhite.palNumEntries = 2;
  SetEntry(d.BlackWhite, 0, 0, 0, 0);
  SetEntry(d.BlackWhite, 1, 255, 255, 255);
  d.Gray16.palNumEntries = 16;
  // A step of 17 spreads 16 levels evenly over 0..255 (15 x 17 = 255).
  for (int i = 0; i < 16; ++i) SetEntry(d.Gray16, i, i * 17, i * 17, i * 17);
  d.Gray256.palNumEntries = 256;
  for (int i = 0; i < 256; ++i) SetEntry(d.Gray256, i, i, i, i);
  d.Color16.palNumEntries = 16;
  d.Color256.palNumEntries = 256;
  for (int i = 0; i < 16; ++i) {
    SetEntry(d.Color16, i, kColor16[i][0], kColor16[i][1], kColor16[i][2]);
    SetEntry(d.Color256, i, kColor16[i][0], kColor16[i][1], kColor16[i][2]);
  }
  // Entries 16..31 of the 256-colour palette repeat the 16 grays.
  for (int i = 0; i < 16; ++i) SetEntry(d.Color256, 16 + i, i * 17, i * 17, i * 17);
  // Hue circles of 24 colours: three intensities, each at three saturations.
  static constexpr double kValues[3] = {1.0, 113.0 / 255, 65.0 / 255};
  // 3 values x 3 saturations x 24 hues make 216 entries, filling 32..247.
  static constexpr double kSaturations[3] = {1.0, 0.5, 0.28};
  int index = 32;
  for (double v : kValues)
    for (double s : kSaturations)
      for (int step = 0; step < 24; ++step) SetHue(d.Color256, index++, step, s, v);
  // The remaining entries 248..255 are black.
  for (; index < 256; ++index) SetEntry(d.Color256, index, 0, 0, 0);
  return d;
}

// Built on first use; the language makes the initialisation of a function-local static run once,
// even across threads.
const TDefaultPalettes& DefaultPalettes() {
  static const TDefaultPalettes palettes = BuildDefaultPalettes();
  return palettes;
}

TDibTimerFactory& TimerFactory() {
  static TDibTimerFactory factory;
  return factory;
}
std::function<void()>& ProcessMessages() {
  static std::function<void()> handler;
  return handler;
}

// The factory may be unset or may return null. In both cases a plain TDibTimer is made, so FTimer
// is never null.
std::unique_ptr<TDibTimer> NewTimer() {
  const TDibTimerFactory factory = CurrentHook(TimerFactory());
  std::unique_ptr<TDibTimer> timer = factory ? factory() : nullptr;
  return timer ? std::move(timer) : std::make_unique<TDibTimer>();
}

// Rows are padded to a multiple of 32 bits. For example, width 10 at 4 bits gives (40 + 31) / 32 x
// 4 = 8 bytes, and width 10 at 24 bits gives 32 bytes, of which 30 are used.
int64_t StrideOf(int64_t Width, int Bits) {
  return (Width * Bits + 31) / 32 * 4;
}

}  // namespace

// Answers an empty string for if16Bit and any other value without a name.
std::string ImageFormatName(TImageFormat Format) {
  switch (Format) {
    case ifBlackWhite:
      return "Black and white";
    case ifGray16:
      return "16 shades of gray";
    case ifGray256:
      return "256 shades of gray";
    case ifColor16:
      return "16 color";
    case ifColor256:
      return "256 color";
    case ifTrueColor:
      return "True color";
    default:
      return "";
  }
}

// if16Bit has a bit depth but no name. A value outside the enumeration reaches the throw.
int ImageFormatBits(TImageFormat Format) {
  switch (Format) {
    case ifBlackWhite:
      return 1;
    case ifGray16:
    case ifColor16:
      return 4;
    case ifGray256:
    case ifColor256:
      return 8;
    case ifTrueColor:
      return 24;
    case if16Bit:
      return 16;
  }
  throw EPavlixError("Internal error: Invalid image format");
}

// Answers null for true colour and 16-bit. The pointers refer to the shared static, so they stay
// valid.
const TLogPalette* DefaultPalette(TImageFormat Format) {
  const auto& d = DefaultPalettes();
  switch (Format) {
    case ifBlackWhite:
      return &d.BlackWhite;
    case ifGray16:
      return &d.Gray16;
    case ifGray256:
      return &d.Gray256;
    case ifColor16:
      return &d.Color16;
    case ifColor256:
      return &d.Color256;
    default:
      return nullptr;
  }
}

// Swaps in the new factory through ExchangeHook and answers what it returns. Only timers made
// later (in the constructor) use the new factory.
TDibTimerFactory SetDibTimerFactory(TDibTimerFactory Factory) {
  return ExchangeHook(TimerFactory(), std::move(Factory));
}

// The handler is called by ShowPage after each page is shown.
std::function<void()> SetDibProcessMessages(std::function<void()> Handler) {
  return ExchangeHook(ProcessMessages(), std::move(Handler));
}

// ---- TRgbToPaletteConverter ----

TRgbToPaletteConverter::TRgbToPaletteConverter(const TLogPalette* Palette) : FPalette(Palette) {}

// Caches lookups in a direct-mapped table keyed by RGB modulo the cache size; a collision
// overwrites the slot. A miss searches the palette by squared RGB distance. Ties keep the lowest
// index, and an exact match stops the search. For example, 0x808080 in Gray16 picks entry 8 (136,
// distance 192) over entry 7 (119, distance 243). A null or empty palette answers 0.
int TRgbToPaletteConverter::NearestIndex(uint32_t RGB) {
  // Drops the top byte, so colours that differ only in alpha share one cache slot.
  RGB &= 0xFFFFFF;
  TSlot& slot = FCache[RGB % FCache.size()];
  // A negative Index marks a slot that has never been filled.
  if (slot.Index >= 0 && slot.RGB == RGB) {
    ++FHits;
    return slot.Index;
  }
  ++FMisses;
  const int r = int(RGB >> 16), g = int((RGB >> 8) & 0xFF), b = int(RGB & 0xFF);
  int best = 0;
  int bestDistance = INT32_MAX;
  // Never reads beyond 256 entries, whatever palNumEntries says.
  const int count = FPalette ? std::min<int>(FPalette->palNumEntries, 256) : 0;
  for (int i = 0; i < count; ++i) {
    const TPaletteEntry& e = FPalette->palPalEntry[size_t(i)];
    const int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
      if (distance == 0) break;
    }
  }
  slot.RGB = RGB;
  slot.Index = best;
  return best;
}

// ---- TDibGraphic ----

class TDibGraphic::TDibCanvas : public TCanvas {
 public:
  // Lets generic drawing code paint onto the owner pixel by pixel through SetPixel and GetPixel.
  // Palette images therefore get the nearest entry, the alpha byte is dropped on write, and reads
  // come back opaque.
  explicit TDibCanvas(TDibGraphic& Owner) : FOwner(Owner) {}
  int SurfaceWidth() const override { return FOwner.GetWidth(); }
  int SurfaceHeight() const override { return FOwner.GetHeight(); }
  // X2 is exclusive; pixels outside the image make SetPixel throw.
  void FillSpan(int X1, int X2, int Y, TColor32 Color) override {
    for (int x = X1; x < X2; ++x) FOwner.SetPixel(x, Y, Color & 0xFFFFFF);
  }
  void WriteRow(int X, int Y, const TColor32* Colors, int Count) override {
    for (int i = 0; i < Count; ++i) FOwner.SetPixel(X + i, Y, Colors[i] & 0xFFFFFF);
  }
  void ReadRow(int X, int Y, TColor32* Colors, int Count) const override {
    for (int i = 0; i < Count; ++i) Colors[i] = 0xFF000000u | (FOwner.GetPixel(X + i, Y) & 0xFFFFFF);
  }

 private:
  TDibGraphic& FOwner;
};

// The timer starts disabled. Its callback captures this, which is why the destructor clears it.
TDibGraphic::TDibGraphic() : FTimer(NewTimer()) {
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this] { AnimationTick(); };
}

// Stops the timer and drops the callback that refers to this object before the object goes away.
TDibGraphic::~TDibGraphic() {
  FTimer->SetEnabled(false);
  FTimer->OnTimer = nullptr;
}

// Size changes go only through NewImage or NewImageForOverwrite, which rebuild the buffer and
// header together.
void TDibGraphic::SetWidth(int) {
  throw EPavlixError("Dimensions must be change with the NewImage method");
}

void TDibGraphic::SetHeight(int) {
  throw EPavlixError("Dimensions must be change with the NewImage method");
}

// Returns the object to the empty state: no buffer, converter or canvas, a zeroed header and an
// empty palette.
void TDibGraphic::ReleaseImage() {
  FCanvas.reset();
  FConverter.reset();
  FBits.reset();
  FBitsSize = 0;
  FInfo = TBitmapInfo{};
  FInfo.Header.biBitCount = 0;
  FLogPalette = TLogPalette{};
  FStride = 0;
}

// The product is checked only when both sides are positive.
void TDibGraphic::CheckPictureSize(int64_t Width, int64_t Height) const {
  if (Width > 0 && Height > 0 && Width * Height > PixelLimit)
    throw EOutOfMemory("Bitmap size " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " is too large");
}

// Zeroes every byte. NewImageForOverwrite clears only the row padding, for callers that fill every
// row themselves.
void TDibGraphic::NewImage(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette,
                           int XDpi, int YDpi) {
  CreateImage(Width, Height, ImageFormat, Palette, XDpi, YDpi, true);
}

void TDibGraphic::NewImageForOverwrite(int Width, int Height, TImageFormat ImageFormat,
                                       const TLogPalette* Palette, int XDpi, int YDpi) {
  CreateImage(Width, Height, ImageFormat, Palette, XDpi, YDpi, false);
}

void TDibGraphic::CreateImage(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette,
                              int XDpi, int YDpi, bool Clear) {
  // A picture of the same byte size (pages of one file, a reader loading again) takes the memory again.
  std::unique_ptr<uint8_t[]> kept = std::move(FBits);
  // Read before ReleaseImage, which sets FBitsSize to 0.
  const size_t keptSize = FBitsSize;
  ReleaseImage();
  try {
    // An invalid format throws here, before any state is set.
    const int bits = ImageFormatBits(ImageFormat);
    kestra::detail::CheckBitmapSize(Width, Height);
    CheckPictureSize(Width, Height);
    FImageFormat = ImageFormat;
    // Palette formats without a given palette take the built-in one; 16-bit images take none.
    if (!Palette && ImageFormat != ifTrueColor && ImageFormat != if16Bit)
      Palette = DefaultPalette(ImageFormat);
    const int64_t stride = StrideOf(Width, bits);
    TBitmapInfoHeader& h = FInfo.Header;
    h = TBitmapInfoHeader{};
    h.biWidth = Width;
    h.biHeight = Height;
    h.biBitCount = uint16_t(bits);
    // For example, 10 x 3 pixels at 24 bits gives 32 x 3 = 96 bytes.
    h.biSizeImage = uint32_t(stride * Height);
    int entries = 0;
    // A palette given for a 16-bit image is copied too. At most 256 entries are taken.
    if (Palette && ImageFormat != ifTrueColor) {
      entries = std::min<int>(Palette->palNumEntries, 256);
      for (int i = 0; i < entries; ++i) {
        const TPaletteEntry& e = Palette->palPalEntry[size_t(i)];
        // The colour table stores blue, green, red, whereas the palette entries store red first.
        FInfo.Colors[size_t(i)] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
      }
      h.biClrUsed = uint32_t(entries);
    }
    // A DPI of zero or less falls back to ScreenPixelsPerInch.
    h.biXPelsPerMeter = int32_t(std::nearbyint((XDpi > 0 ? XDpi : ScreenPixelsPerInch) * kInchesPerMetre));
    h.biYPelsPerMeter = int32_t(std::nearbyint((YDpi > 0 ? YDpi : ScreenPixelsPerInch) * kInchesPerMetre));
    FStride = int(stride);
    const size_t size = size_t(stride) * size_t(Height);
    // The old buffer is reused only on an exact size match. Otherwise, or on an earlier throw, it
    // is freed.
    FBits = kept && keptSize == size ? std::move(kept) : std::make_unique_for_overwrite<uint8_t[]>(size);
    FBitsSize = size;
    if (Clear) {
      // Zeroed: a reader that stops early must not leave earlier memory in the picture.
      std::memset(FBits.get(), 0, size);
    } else {
      // Only the padding after each row's used bytes is zeroed. For example, width 10 at 4 bits
      // uses 5 of 8 bytes, so 3 are cleared.
      const size_t used = (size_t(Width) * size_t(bits) + 7) / 8;
      for (int y = 0; y < Height; ++y)
        std::memset(FBits.get() + size_t(y) * size_t(stride) + used, 0, size_t(stride) - used);
    }
    // 16-bit images also get a converter, over their possibly empty palette; with no entries,
    // NearestIndex answers 0.
    if (ImageFormat != ifTrueColor) {
      FLogPalette = TLogPalette{};
      FLogPalette.palNumEntries = uint16_t(entries);
      for (int i = 0; i < entries; ++i) FLogPalette.palPalEntry[size_t(i)] = Palette->palPalEntry[size_t(i)];
      // The converter points at FLogPalette, so it is valid only as long as that member keeps this
      // palette.
      FConverter = std::make_unique<TRgbToPaletteConverter>(&FLogPalette);
    }
    FCanvas = std::make_unique<TDibCanvas>(*this);
  } catch (...) {
    ReleaseImage();
    throw;
  }
}

// Row 0 is the top row, kept last in memory. With height 4, row 0 starts at 3 x stride.
uint8_t* TDibGraphic::ScanLine(int Row) {
  if (Row < 0 || Row >= GetHeight() || !FBits) throw EPavlixError("Scan line index out of range");
  return FBits.get() + size_t(GetHeight() - Row - 1) * size_t(FStride);
}

const uint8_t* TDibGraphic::ScanLine(int Row) const {
  return const_cast<TDibGraphic*>(this)->ScanLine(Row);
}

void TDibGraphic::CheckPixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= GetWidth() || Y >= GetHeight() || !FBits)
    throw EPavlixError(Format("Pixel (%d, %d) is outside the image", X, Y));
}

// Reads 1-bit pixels from the most significant bit first and 4-bit pixels from the high nibble
// first. The default case reads a 16-bit little-endian value.
int TDibGraphic::GetPixelIndex(int X, int Y) const {
  if (FImageFormat == ifTrueColor) throw EPavlixError("The image does not have a palette");
  CheckPixel(X, Y);
  const uint8_t* row = ScanLine(Y);
  switch (FInfo.Header.biBitCount) {
    case 1:
      return (row[X >> 3] >> (7 - (X & 7))) & 1;
    case 4:
      return (X & 1) ? row[X >> 1] & 0x0F : row[X >> 1] >> 4;
    case 8:
      return row[X];
    default:
      return row[2 * X] | (row[2 * X + 1] << 8);
  }
}

// The index is cut to the pixel's width: 1 bit, 4 bits, 8 bits, or the low 16 bits.
void TDibGraphic::SetPixelIndex(int X, int Y, int Index) {
  if (FImageFormat == ifTrueColor) throw EPavlixError("The image does not have a palette");
  CheckPixel(X, Y);
  uint8_t* row = ScanLine(Y);
  switch (FInfo.Header.biBitCount) {
    case 1: {
      const uint8_t mask = uint8_t(0x80 >> (X & 7));
      row[X >> 3] = (Index & 1) ? uint8_t(row[X >> 3] | mask) : uint8_t(row[X >> 3] & ~mask);
      break;
    }
    case 4:
      if (X & 1)
        row[X >> 1] = uint8_t((row[X >> 1] & 0xF0) | (Index & 0x0F));
      else
        row[X >> 1] = uint8_t((row[X >> 1] & 0x0F) | ((Index & 0x0F) << 4));
      break;
    case 8:
      row[X] = uint8_t(Index);
      break;
    default:
      row[2 * X] = uint8_t(Index);
      row[2 * X + 1] = uint8_t(Index >> 8);
      break;
  }
}

// Answers 0x00RRGGBB. True-colour bytes are stored B, G, R.
uint32_t TDibGraphic::GetPixel(int X, int Y) const {
  CheckPixel(X, Y);
  if (FImageFormat == ifTrueColor) {
    const uint8_t* p = ScanLine(Y) + 3 * X;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  int index = GetPixelIndex(X, Y);
  // A 16-bit pixel uses only its high byte as the palette index.
  if (FImageFormat == if16Bit) index >>= 8;
  // An index past the palette gives black, or for 16-bit images a gray of that byte. For example,
  // high byte 200 with no palette gives 0xC8C8C8.
  if (index >= FLogPalette.palNumEntries) {
    if (FImageFormat != if16Bit) return 0;
    return (uint32_t(index) << 16) | (uint32_t(index) << 8) | uint32_t(index);
  }
  const TPaletteEntry& e = FLogPalette.palPalEntry[size_t(index)];
  return (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
}

void TDibGraphic::SetPixel(int X, int Y, uint32_t RGB) {
  CheckPixel(X, Y);
  if (FImageFormat == ifTrueColor) {
    uint8_t* p = ScanLine(Y) + 3 * X;
    p[0] = uint8_t(RGB);
    p[1] = uint8_t(RGB >> 8);
    p[2] = uint8_t(RGB >> 16);
    return;
  }
  // The nearest palette entry is stored. For 16-bit images it goes into the high byte, and the low
  // byte is left 0.
  int index = FConverter->NearestIndex(RGB);
  if (FImageFormat == if16Bit) index <<= 8;
  SetPixelIndex(X, Y, index);
}

// Pixels per metre are converted back to whole DPI, so values that are not whole DPI do not
// round-trip exactly.
int TDibGraphic::GetXDpi() const {
  return int(std::nearbyint(FInfo.Header.biXPelsPerMeter / kInchesPerMetre));
}
int TDibGraphic::GetYDpi() const {
  return int(std::nearbyint(FInfo.Header.biYPelsPerMeter / kInchesPerMetre));
}
void TDibGraphic::SetXDpi(int Value) {
  FInfo.Header.biXPelsPerMeter = int32_t(std::nearbyint(Value * kInchesPerMetre));
}
void TDibGraphic::SetYDpi(int Value) {
  FInfo.Header.biYPelsPerMeter = int32_t(std::nearbyint(Value * kInchesPerMetre));
}

// Throws while the image is empty, before NewImage and after ReleaseImage.
TCanvas& TDibGraphic::GetCanvas() {
  if (!FCanvas) throw EPavlixError("The image is empty");
  return *FCanvas;
}

// Passes back the last value ReportProgress answered and keeps the new one for the next call.
void TDibGraphic::Progress(int Current, int Low, int High) {
  FLastProgress = ReportProgress(this, Current, Low, OnProgress, High, FLastProgress);
}

// Builds a copy that StretchDIBits can draw: a 40-byte header followed by the colour table in
// Info, and the rows in Bits. 4-bit and 16-bit pixels are widened to 8 bits, and a 16-bit pixel
// keeps its high byte.
void TDibGraphic::DrawableDib(std::vector<uint8_t>& Info, std::vector<uint8_t>& Bits) const {
  const int width = GetWidth(), height = GetHeight();
  TBitmapInfoHeader h = FInfo.Header;
  std::array<TRGBQuad, 256> colors = FInfo.Colors;
  const int bits = h.biBitCount;
  if (bits == 4 || bits == 16) {
    // The platform's copy draws 1, 8 and 24 bits: widen to one byte per pixel.
    const int64_t stride = StrideOf(width, 8);
    Bits.assign(size_t(stride) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = FBits.get() + size_t(y) * size_t(FStride);
      uint8_t* dst = Bits.data() + size_t(y) * size_t(stride);
      for (int x = 0; x < width; ++x)
        dst[x] = bits == 4 ? ((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4) : src[2 * x + 1];
    }
    // A 16-bit image without a palette is given a 256-level gray ramp.
    if (bits == 16 && FLogPalette.palNumEntries == 0)
      for (int i = 0; i < 256; ++i) colors[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    h.biBitCount = 8;
    h.biSizeImage = uint32_t(stride * height);
    h.biClrUsed = bits == 16 && FLogPalette.palNumEntries == 0 ? 256 : h.biClrUsed;
  } else {
    Bits.assign(FBits.get(), FBits.get() + FBitsSize);
  }
  // The table length is biClrUsed, or else 2^bits when bits are 8 or fewer; 24-bit images have no
  // table. For example, 1 bit with biClrUsed 2 gives 48 bytes of Info.
  const int entries = h.biBitCount <= 8 ? (h.biClrUsed ? int(h.biClrUsed) : 1 << h.biBitCount) : 0;
  Info.resize(40 + size_t(entries) * 4);
  std::memcpy(Info.data(), &h, 40);
  if (entries) std::memcpy(Info.data() + 40, colors.data(), size_t(entries) * 4);
}

// An empty image draws nothing, but OnAfterDraw is still called.
void TDibGraphic::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (!GetEmpty()) {
    std::vector<uint8_t> info, bits;
    DrawableDib(info, bits);
    Canvas.SetStretchBltMode(COLORONCOLOR);
    StretchDIBits(Canvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), 0, 0, GetWidth(), GetHeight(),
                  bits, info, DIB_RGB_COLORS, SRCCOPY);
  }
  if (OnAfterDraw) OnAfterDraw(this);
}

// Animation is stopped while loading. The TRestore destructor restores it even when loading
// throws.
void TDibGraphic::LoadFromStream(TStream* Stream) {
  const bool animate = FAnimate;
  SetAnimate(false);
  struct TRestore {
    TDibGraphic* Self;
    bool Animate;
    ~TRestore() { Self->SetAnimate(Animate); }
  } restore{this, animate};
  const int64_t position = Stream->GetPosition();
  int count = 1;
  // A stream with one page clears FLoadAllPages for this and later loads, and rewinds for the
  // single-page path.
  if (FLoadAllPages) {
    count = ReadPageCount(Stream);
    if (count == 1) {
      FLoadAllPages = false;
      Stream->SetPosition(position);
    }
  }
  if (FLoadAllPages) {
    // A new file replaces the pages of the previous one.
    FPages.clear();
    // Set to -1 so that ShowPage(1) below is not skipped as already shown.
    FCurrentPage = -1;
    for (int i = 1; i <= count; ++i) {
      std::unique_ptr<TGraphic> created = NewInstance();
      // Assumes NewInstance makes an object of a TDibGraphic class.
      std::unique_ptr<TDibGraphic> page(static_cast<TDibGraphic*>(created.release()));
      // Each page reads from the same starting position; the page number is 1-based.
      Stream->SetPosition(position);
      page->LoadPage(Stream, i);
      FPages.push_back(std::move(page));
    }
    ShowPage(1);
  } else {
    LoadPage(Stream, FPageIndex);
  }
}

// The base class saves nothing, recognises no stream, reports one page and loads no page.
void TDibGraphic::SaveToStream(TStream*) {}

bool TDibGraphic::CanLoadFromStream(TStream*) {
  return false;
}

int TDibGraphic::ReadPageCount(TStream*) {
  return 1;
}

void TDibGraphic::LoadPage(TStream*, int) {}

// Only file streams are flushed; other streams are left as they are.
void FlushWrittenBytes(TStream* Stream) {
  if (auto* file = dynamic_cast<TFileStream*>(Stream)) file->Flush();
}

void RaiseRefusedWrite(TStream* Stream) {
  auto* file = dynamic_cast<TFileStream*>(Stream);
  if (file && file->GetLastWriteError() != 0) file->Flush();  // raises: the stream has failed
}

// Always throws, naming the class of this object.
void TDibGraphic::AppendToStream(TStream*) {
  throw EPavlixError(Format("The %s format does not support multiple images", ClassNameOf(this)));
}

// Showing the current page again does nothing. Valid pages are 1..PageCount.
void TDibGraphic::ShowPage(int Index) {
  if (Index == FCurrentPage) return;
  if (Index < 1 || Index > PageCount()) throw EPavlixError(Format("Frame %d does not exist", Index));
  Assign(FPages[size_t(Index - 1)].get());
  Changed();
  const std::function<void()> process = CurrentHook(ProcessMessages());
  // Lets the hooked handler run, for example to process pending messages, after each page change.
  if (process) process();
  // Set last, so a failed Assign leaves the previous page number.
  FCurrentPage = Index;
}

// A negative delay is used as 0. The timer runs only when there are pages.
void TDibGraphic::SetAnimate(bool Value) {
  FAnimate = Value;
  if (Value && !FPages.empty()) {
    FTimer->SetInterval(unsigned(std::max(FAnimationDelay, 0)));
    FTimer->SetEnabled(true);
  } else {
    FTimer->SetEnabled(false);
  }
}

// The timer is stopped while the page changes and restarted only if animation is still on. After
// the last page, or from an invalid page, it wraps to page 1; with 3 pages, page 3 goes to 1.
void TDibGraphic::AnimationTick() {
  if (FPages.empty()) return;
  FTimer->SetEnabled(false);
  const int next = FCurrentPage >= PageCount() || FCurrentPage < 1 ? 1 : FCurrentPage + 1;
  ShowPage(next);
  FTimer->SetInterval(unsigned(std::max(FAnimationDelay, 0)));
  FTimer->SetEnabled(FAnimate);
}

// Maps 4 and 8 bits to the colour formats, never to the gray ones. Only 1, 4, 8 and 24 are
// accepted.
bool ImageFormatOfBitCount(int BitCount, TImageFormat& Format) {
  switch (BitCount) {
    case 1:
      Format = ifBlackWhite;
      return true;
    case 4:
      Format = ifColor16;
      return true;
    case 8:
      Format = ifColor256;
      return true;
    case 24:
      Format = ifTrueColor;
      return true;
    default:
      return false;
  }
}

// Accepts only BI_RGB data. A negative biHeight marks top-down rows, which are copied one at a
// time through ScanLine so that they land bottom-up. Resolutions of 0 or less, or above 65535
// pixels per metre, become 0, and NewImage then uses the screen DPI.
void TDibGraphic::CopyFromDib(const TBitmapInfoHeader& Header, const TRGBQuad* Colors, int ColorCount,
                              const uint8_t* Bits, size_t BitsSize) {
  TImageFormat format;
  if (!ImageFormatOfBitCount(Header.biBitCount, format)) throw EPavlixError("Unsupported bit count");
  if (Header.biCompression != BI_RGB) throw EPavlixError("Unsupported compression");
  TLogPalette palette;
  const TLogPalette* pal = nullptr;
  if (ColorCount >= 1 && ColorCount <= 256 && format != ifTrueColor) {
    palette.palNumEntries = uint16_t(ColorCount);
    for (int i = 0; i < ColorCount; ++i)
      palette.palPalEntry[size_t(i)] =
          TPaletteEntry{Colors[i].rgbRed, Colors[i].rgbGreen, Colors[i].rgbBlue, 0};
    pal = &palette;
  }
  auto dpi = [](int32_t ppm) {
    return ppm <= 0 || ppm > 65535 ? 0 : int(std::nearbyint(ppm / kInchesPerMetre));
  };
  const int height = Header.biHeight < 0 ? -Header.biHeight : Header.biHeight;
  NewImage(Header.biWidth, height, format, pal, dpi(Header.biXPelsPerMeter), dpi(Header.biYPelsPerMeter));
  // Checked after NewImage, against the padded size the new image needs.
  if (BitsSize < FBitsSize) throw EPavlixError("GetDIB failed");
  if (Header.biHeight >= 0) {
    std::memcpy(FBits.get(), Bits, FBitsSize);
  } else {
    for (int y = 0; y < height; ++y)
      std::memcpy(ScanLine(y), Bits + size_t(y) * size_t(FStride), size_t(FStride));
  }
}

// A null Source empties the image. Another TDibGraphic is copied byte for byte with its palette,
// resolution and animation delay. Clipboard and bitmap sources go through CF_BITMAP, and any other
// graphic is drawn into a true-colour image.
void TDibGraphic::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source || dynamic_cast<TDibGraphic*>(Source)) {
    auto* source = static_cast<TDibGraphic*>(Source);
    ReleaseImage();
    if (source && source->GetWidth() > 0 && source->GetHeight() > 0) {
      NewImage(source->GetWidth(), source->GetHeight(), source->FImageFormat,
               source->FImageFormat == ifTrueColor ? nullptr : &source->FLogPalette, source->GetXDpi(),
               source->GetYDpi());
      // The raw pixels per metre are copied because the DPI round trip loses precision: 3000 would
      // come back as 76 dpi, that is 2992.
      FInfo.Header.biXPelsPerMeter = source->FInfo.Header.biXPelsPerMeter;
      FInfo.Header.biYPelsPerMeter = source->FInfo.Header.biYPelsPerMeter;
      FAnimationDelay = source->FAnimationDelay;
      std::memcpy(FBits.get(), source->FBits.get(), FBitsSize);
    }
    Changed();
    return;
  }
  if (auto* clipboard = dynamic_cast<TClipboard*>(Source)) {
    clipboard->Open();
    try {
      LoadFromClipboardFormat(CF_BITMAP, clipboard->GetBitmap(), nullptr);
    } catch (...) {
      // The clipboard is closed on both the failing and the normal path.
      clipboard->Close();
      throw;
    }
    clipboard->Close();
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
    LoadFromClipboardFormat(CF_BITMAP, bitmap, nullptr);
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    NewImage(graphic->GetWidth(), graphic->GetHeight(), ifTrueColor, nullptr, 0, 0);
    graphic->Draw(GetCanvas(), Rect(0, 0, GetWidth(), GetHeight()));
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

// DIB targets copy through Assign, and bitmaps get a 24-bit drawing. Any other target throws.
void TDibGraphic::AssignTo(TPersistent* Dest) {
  if (auto* dib = dynamic_cast<TDibGraphic*>(Dest)) {
    dib->Assign(this);
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(GetWidth(), GetHeight());
    Draw(bitmap->GetCanvas(), Rect(0, 0, GetWidth(), GetHeight()));
    return;
  }
  throw EPavlixError(Format("Cannot assign a %s to a %s", ClassNameOf(this), ClassNameOf(Dest)));
}

// Only CF_BITMAP with a bitmap is taken. The colour count comes from the info size: 1064 bytes
// gives (1064 - 40) / 4 = 256 entries.
void TDibGraphic::LoadFromClipboardFormat(uint16_t Format, const TBitmap* Data, const void*) {
  if (Format != CF_BITMAP || !Data)
    throw EInvalidGraphic(::Format("Unknown clipboard format, %d", int(Format)));
  int infoSize = 0, imageSize = 0;
  GetDIBSizes(*Data, infoSize, imageSize);
  std::vector<uint8_t> info(static_cast<size_t>(infoSize)), bits(static_cast<size_t>(imageSize));
  if (!GetDIB(*Data, Data->GetPalette(), info, bits)) throw EPavlixError("GetDIB failed");
  TBitmapInfoHeader header;
  std::memcpy(&header, info.data(), 40);
  const int colors = header.biBitCount <= 8 ? (infoSize - 40) / 4 : 0;
  std::vector<TRGBQuad> table(static_cast<size_t>(colors));
  if (colors) std::memcpy(table.data(), info.data() + 40, size_t(colors) * 4);
  CopyFromDib(header, table.data(), colors, bits.data(), bits.size());
  Changed();
}

// Black-and-white images stay 1-bit; every other format is drawn into a 24-bit bitmap.
void TDibGraphic::SaveToClipboardFormat(uint16_t& Format, std::unique_ptr<TBitmap>& Data) {
  Format = CF_BITMAP;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(FImageFormat == ifBlackWhite ? pf1bit : pf24bit);
  bitmap->SetSize(GetWidth(), GetHeight());
  Draw(bitmap->GetCanvas(), Rect(0, 0, GetWidth(), GetHeight()));
  Data = std::move(bitmap);
}
