// Display conversion kernels: one raw frame (see DCM_Image.h for the raw layouts) to display pixels in one
// pass, and the rotation and flip copies of frame buffers.
//
// Every kernel takes (Data, Columns, Rows, Invert, LUTs, Low, High, Target). Each sample v is windowed to a
// display value w of 0..255 with the stored window Low..High (stored sample units):
//   D := High - Low as a single-precision number, F := 255 / D in single precision;
//   w := 0 when v < Low, 255 when v > High, otherwise F x (v - Low) cut toward zero (Trunc) or, where a
//   kernel says so, rounded to the nearest integer with halves to even. v - Low is exact and the product is
//   formed exactly before it is cut or rounded.
//   A window of D = 0 (Low = High) is a threshold: w := 0 when v <= Low, 255 when v > High.
//   Then w := 255 - w when Invert.
// With colour tables (LUTs not null and not empty) each pixel is passed through the last palette of the list
// whose rectangle holds it (FindLUTRegion; X the column, Y the row): the palette's entry for w of the
// channel's table (TDicomImagePalette::Lookup); a pixel that no palette holds stays gray. Without colour
// tables every pixel is gray (R = G = B = w). Every 32-bit pixel is written opaque (alpha 255).
//
// 32-bit target: Columns x Rows pixels of 0xAARRGGBB, row after row (TVemBitmap32::GetBits()).
// 24-bit target: a pf24bit TBitmap of at least Columns x Rows pixels, each pixel the bytes B, G, R; a
// bitmap of another format is left untouched, a smaller one gets the part that fits.
//
// Window tables. A kernel called with a TDisplayTables object takes its tables of display values from it:
// they are built when asked for with a window (and rounding rule) and reused while the window stays the
// same, so that drawing frame after frame with one window builds them once and allocates nothing. Without
// one the kernel builds the tables it needs for the call.
//
// All functions are free of state; they may run on any thread while their inputs are not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DCM_ImagePalette.h"
#include "Graphics.h"
#include "GraphicsTypes.h"

// An image's list of colour tables (TDicomImage::LUTs).
using TDicomPaletteList = std::vector<std::unique_ptr<TDicomImagePalette>>;

// True when Rect holds pixel (X, Y): always when Left = Right or Top = Bottom (the whole image), otherwise
// when Left <= X <= Right and Top <= Y <= Bottom (both bounds included).
bool PointInLUTRect(const TRect& Rect, int X, int Y);
// The last palette of LUTs whose rectangle holds (X, Y); nullptr when none does or LUTs is null or empty.
TDicomImagePalette* FindLUTRegion(int X, int Y, const TDicomPaletteList* LUTs);
// Moves Count 32-bit values from Src to Dest (the ranges may overlap); nothing when Src is Dest.
void MoveLongs(const void* Src, void* Dest, int Count);

// The display value of one sample v under the window (Low, High, Invert), as described at the top. Round
// selects rounding to nearest (halves to even) instead of Trunc. The reference of every kernel.
uint8_t WindowSample(int64_t V, int Low, int High, bool Invert, bool Round);

// Tables of display values for one window, kept between kernel calls (see the top of this file).
class TDisplayTables {
 public:
  TDisplayTables();
  ~TDisplayTables();
  TDisplayTables(const TDisplayTables&) = delete;
  TDisplayTables& operator=(const TDisplayTables&) = delete;

  // Display values of the 256 byte samples.
  const uint8_t* Values8(int Low, int High, bool Invert, bool Round);
  // Display values of the 65536 16-bit samples, indexed by the sample's 16 bits (a signed sample by its
  // two's-complement pattern).
  const uint8_t* Values16(bool Signed, int Low, int High, bool Invert, bool Round);
  // Opaque gray pixels of those values.
  const TColor32* Gray8(int Low, int High, bool Invert, bool Round);
  const TColor32* Gray16(bool Signed, int Low, int High, bool Invert, bool Round);
  // Opaque pixels of the 256 entries of every palette of LUTs (entry w of palette i at i x 256 + w), made
  // anew at each call into storage that is kept.
  const TColor32* PaletteColors(const TDicomPaletteList& LUTs);
  // How many value tables were built so far (a cached table counts once).
  int GetBuildCount() const { return FBuildCount; }

 private:
  struct Slot;
  Slot& Get(int Kind, int Low, int High, bool Invert, bool Round, bool WithGray);
  std::unique_ptr<Slot> FSlots[3];  // bytes, unsigned 16-bit, signed 16-bit
  std::vector<TColor32> FPaletteColors;
  int FBuildCount = 0;
};

// ---- 32-bit family ----

// 1 unsigned byte per pixel. Trunc.
void ConvertGray8ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                            TDisplayTables* Tables = nullptr);
// 1 unsigned / signed 16-bit little-endian sample per pixel. Rounded (halves to even) when there are no
// colour tables, Trunc otherwise.
void ConvertGrayU16ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                              TDisplayTables* Tables = nullptr);
void ConvertGrayS16ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                              TDisplayTables* Tables = nullptr);
// 1 unsigned / signed 32-bit little-endian sample per pixel, compared with Low and High as exact numbers.
// Trunc. (No tables: the samples are windowed one by one.)
void ConvertGrayU32ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target);
void ConvertGrayS32ToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target);
// 3 bytes per pixel: R, G, B by pixel; planes R, G, B of Columns x Rows bytes; B, G, R by pixel. Each channel
// is windowed alone (Trunc); with a palette R comes from its red table at the red value, G from green at
// the green value, B from blue at the blue value.
void ConvertRGBToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                          const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                          TDisplayTables* Tables = nullptr);
void ConvertRGBPlanarToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                                const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                                TDisplayTables* Tables = nullptr);
void ConvertBGRToBitmap32(const uint8_t* Data, int Columns, int Rows, bool Invert,
                          const TDicomPaletteList* LUTs, int Low, int High, TColor32* Target,
                          TDisplayTables* Tables = nullptr);

// Colour frames in any of the three layouts (Layout 0 R,G,B by pixel, 1 planes R, G, B, 2 B,G,R by pixel)
// with unsigned little-endian samples of SampleBytes bytes (1, 2 or 4), each shifted right by Shift bits
// (0 to 31) before the window, so that samples of more than 8 bits are windowed in 8-bit units like colour
// bytes. The three byte kernels above are this with SampleBytes 1 and Shift 0.
void ConvertColorToBitmap32(const uint8_t* Data, int Columns, int Rows, int Layout, int SampleBytes,
                            int Shift, bool Invert, const TDicomPaletteList* LUTs, int Low, int High,
                            TColor32* Target, TDisplayTables* Tables = nullptr);

// ---- 24-bit family (all Trunc) ----

void ConvertGray8ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                          const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                          TDisplayTables* Tables = nullptr);
void ConvertGrayU16ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                            TDisplayTables* Tables = nullptr);
void ConvertGrayS16ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                            TDisplayTables* Tables = nullptr);
void ConvertGrayU32ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target);
void ConvertGrayS32ToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                            const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target);
// Bytes B', G', R' of the windowed channels; with a palette blue[B'], green[G'], red[R'].
void ConvertRGBToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                        const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                        TDisplayTables* Tables = nullptr);
void ConvertRGBPlanarToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                              const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                              TDisplayTables* Tables = nullptr);
void ConvertBGRToBitmap(const uint8_t* Data, int Columns, int Rows, bool Invert,
                        const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                        TDisplayTables* Tables = nullptr);
void ConvertColorToBitmap(const uint8_t* Data, int Columns, int Rows, int Layout, int SampleBytes, int Shift,
                          bool Invert, const TDicomPaletteList* LUTs, int Low, int High, TBitmap& Target,
                          TDisplayTables* Tables = nullptr);

// ---- Rotation and flip copies ----
//
// Src holds Columns x Rows elements row after row; Dest is a separate buffer of the same size. The element
// at column x, row y of Src goes to:
//   CW        row x, column Rows - 1 - y of a Rows-wide buffer (a clockwise quarter turn)
//   CCW       row Columns - 1 - x, column y of a Rows-wide buffer (a counter-clockwise quarter turn)
//   By180     element Columns x Rows - 1 - (y x Columns + x)
//   Vertical  row Rows - 1 - y, same column
//   Horizontal  same row, column Columns - 1 - x
// The number in the name is the element size in bits: 8, 16, 32, or 24 for a 3-byte colour pixel.
enum class TPixelCopy { CW, CCW, By180, Vertical, Horizontal };

// The copy Op for elements of ElementBytes bytes (1 or more); nothing for non-positive sizes.
void CopyPixels(TPixelCopy Op, int ElementBytes, const void* Src, int Columns, int Rows, void* Dest);

void RotatePixels8CW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels16CW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels24CW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels32CW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels8CCW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels16CCW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels24CCW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels32CCW(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels8By180(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels16By180(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels24By180(const void* Src, int Columns, int Rows, void* Dest);
void RotatePixels32By180(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels8Vertical(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels16Vertical(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels24Vertical(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels32Vertical(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels8Horizontal(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels16Horizontal(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels24Horizontal(const void* Src, int Columns, int Rows, void* Dest);
void FlipPixels32Horizontal(const void* Src, int Columns, int Rows, void* Dest);
