#pragma once

// The platform's drawing types: colours, fonts, pens and brushes, the canvas, and the device-independent
// bitmap `TBitmap` (1, 8 or 24 bits per pixel) with its canvas. No window code lives here: a canvas draws
// into memory through the small surface interface at the bottom of `TCanvas`, which the bitmap implements
// and which window-backed canvases of the UI layer can implement too.
//
// Conventions of every canvas operation:
// - Pixel (X, Y) is column X from the left, row Y from the top.
// - Rectangles include Left and Top and exclude Right and Bottom (see GraphicsTypes.h).
// - Everything is clipped to the surface; clipping never moves the pixels that remain visible.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes.h"
#include "Exception.h"
#include "GraphicsTypes.h"

class EInvalidGraphicOperation : public Exception {
 public:
  explicit EInvalidGraphicOperation(std::string message) : Exception(std::move(message)) {}
};

// ---- Colours ----

// A colour of the platform: 0x00BBGGRR (red in the low byte), no alpha. A distinct type, so that it cannot be
// mixed up with the raster layer's 0xAARRGGBB `TColor32` without a conversion (`Color32`, `WinColor`).
enum class TColor : uint32_t {};

inline constexpr TColor clBlack{0x000000};
inline constexpr TColor clMaroon{0x000080};
inline constexpr TColor clGreen{0x008000};
inline constexpr TColor clOlive{0x008080};
inline constexpr TColor clNavy{0x800000};
inline constexpr TColor clPurple{0x800080};
inline constexpr TColor clTeal{0x808000};
inline constexpr TColor clGray{0x808080};
inline constexpr TColor clSilver{0xC0C0C0};
inline constexpr TColor clRed{0x0000FF};
inline constexpr TColor clLime{0x00FF00};
inline constexpr TColor clYellow{0x00FFFF};
inline constexpr TColor clBlue{0xFF0000};
inline constexpr TColor clFuchsia{0xFF00FF};
inline constexpr TColor clAqua{0xFFFF00};
inline constexpr TColor clWhite{0xFFFFFF};

// 32-bit ARGB colour of the raster layer: 0xAARRGGBB, not premultiplied.
using TColor32 = uint32_t;

// Opaque 32-bit colour of a platform colour (its top byte is ignored).
constexpr TColor32 Color32(TColor C) {
  uint32_t v = static_cast<uint32_t>(C);
  return 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}
// Platform colour of a 32-bit colour; the alpha is dropped.
constexpr TColor WinColor(TColor32 C) {
  return TColor{((C >> 16) & 0xFF) | (C & 0xFF00) | ((C & 0xFF) << 16)};
}
constexpr TColor RGB(uint8_t R, uint8_t G, uint8_t B) {
  return TColor{R | (uint32_t(G) << 8) | (uint32_t(B) << 16)};
}

// ---- Fonts ----

// Font styles as bit flags of a set.
enum TFontStyle : unsigned { fsBold = 1u << 0, fsItalic = 1u << 1 };
using TFontStyles = unsigned;

// How the bytes of a text handed to a text operation are to be read. Text is UTF-8 inside the system; text
// that a caller holds in the GBK code page (Windows code page 936) is passed as such and converted here.
enum class TTextEncoding { Utf8, Gbk };

// A font description. Text is drawn with FreeType from the DejaVu fonts of the system:
// - Name is a family: "DejaVu Sans", "DejaVu Sans Mono" or "DejaVu Serif" (case and surrounding blanks
//   ignored). Any other family, and any style whose font file is not installed, falls back to the nearest
//   installed face: the same family without italic, then without bold, then "DejaVu Sans".
// - Size is in points at 96 pixels per inch, so the em is Size x 4 / 3 pixels; sizes below 1 count as 1 and
//   sizes above 1536 as 1536.
// - Height, when set (not 0), replaces Size as the platform's font height in pixels: a negative Height is the
//   em (-Height pixels), a positive one the line height (ascent + descent, within rounding). Setting Size
//   clears it; GetHeight answers -(Size x 4 / 3) rounded while it is not set. Heights are limited like sizes.
// - Color is the platform colour of the text (drawn opaque).
class TFont : public TPersistent {
 public:
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  int GetSize() const { return FSize; }
  void SetSize(int Value) {
    FSize = Value;
    FHeight = 0;
  }
  int GetHeight() const { return FHeight != 0 ? FHeight : -int((int64_t(FSize) * 4 + 1) / 3); }
  void SetHeight(int Value) { FHeight = Value; }
  // The height as set (0: the size rules).
  int GetSetHeight() const { return FHeight; }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles Value) { FStyle = Value; }
  void Assign(const TFont& Source) { *this = Source; }

 private:
  std::string FName = "DejaVu Sans";
  int FSize = 8;
  int FHeight = 0;
  TColor FColor = clBlack;
  TFontStyles FStyle = 0;
};

// ---- Pens and brushes ----

enum TPenStyle { psSolid, psClear };
enum TBrushStyle { bsSolid, bsClear };
// pmCopy draws in the pen colour; pmNot inverts the pixels the figure covers (each pixel once per call, its
// alpha kept), so drawing the same figure twice in pmNot restores the surface exactly.
enum TPenMode { pmCopy, pmNot };

// Outline of figures and lines. A width below 1 counts as 1; a wider pen covers a Width x Width square
// around every pixel of the one-pixel figure.
class TPen : public TPersistent {
 public:
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TPenStyle GetStyle() const { return FStyle; }
  void SetStyle(TPenStyle Value) { FStyle = Value; }
  TPenMode GetMode() const { return FMode; }
  void SetMode(TPenMode Value) { FMode = Value; }
  int GetWidth() const { return FWidth; }
  void SetWidth(int Value) { FWidth = Value < 1 ? 1 : Value; }

 private:
  TColor FColor = clBlack;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
  int FWidth = 1;
};

// Fill of figures.
class TBrush : public TPersistent {
 public:
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TBrushStyle GetStyle() const { return FStyle; }
  void SetStyle(TBrushStyle Value) { FStyle = Value; }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

// ---- Canvas ----

// How a stretched copy treats source pixels that a shrink drops (values of the platform).
// BLACKONWHITE (the default of a new canvas) combines all source pixels of a destination pixel with a
// bitwise AND, so that thin black lines survive a shrink; COLORONCOLOR takes one source pixel and drops the
// rest. Both take the nearest source pixel when enlarging.
enum TStretchBltMode { BLACKONWHITE = 1, COLORONCOLOR = 3 };

class TBitmap;

class TCanvas : public TPersistent {
 public:
  TCanvas() = default;
  ~TCanvas() override = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush& GetBrush() { return FBrush; }
  TPen& GetPen() { return FPen; }
  TFont& GetFont() { return FFont; }
  void SetFont(const TFont& Value) { FFont.Assign(Value); }

  // ---- Coordinates and clipping ----
  // Canvas coordinates are surface coordinates moved by the origin: canvas point (0, 0) is surface point
  // Origin. The clip rectangle is in surface coordinates; drawing reaches only pixels inside it and inside
  // the surface. A new canvas has origin (0, 0) and no clip rectangle (the whole surface).
  TPoint GetOrigin() const { return FOrigin; }
  void SetOrigin(TPoint Value) { FOrigin = Value; }
  void SetClipRect(const TRect& SurfaceRect);
  void ResetClipRect() { FHasClip = false; }
  // The clip rectangle in surface coordinates, already limited to the surface.
  TRect GetClipRect() const;

  // ---- Lines ----
  // The current position, moved by MoveTo and LineTo. LineTo draws from the current position towards (X, Y)
  // with the pen and excludes the end pixel, then makes (X, Y) the current position. Polyline joins the
  // points in order, also without the last pixel, and leaves the current position alone; in pmNot every
  // pixel of the polyline is inverted once, joints included.
  TPoint GetPenPos() const { return FPenPos; }
  void MoveTo(int X, int Y) { FPenPos = TPoint{X, Y}; }
  void LineTo(int X, int Y);
  void Polyline(const TPoint* Points, int Count);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), int(Points.size())); }

  // ---- Figures ----
  // Rectangle: the outline of (X1, Y1)-(X2, Y2) (right and bottom outside, corners in either order) with the
  // pen, Width pixels wide inwards, and the inside with the brush. In pmNot both are inverted once. psClear
  // and bsClear leave their part out. A rectangle without width or height draws nothing.
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }

  // The ellipse inscribed in the box (X1, Y1)-(X2, Y2) (corners in either order; the right and bottom edges
  // are outside, as for every rectangle). A pixel belongs to the ellipse when its centre lies inside or on
  // the ellipse whose axes span the box; pixels of the ellipse with a 4-neighbour outside it are the outline
  // (pen colour), the others the fill (brush colour). psClear draws those outline pixels with the brush;
  // bsClear leaves the fill untouched. In pmNot every pixel drawn is inverted instead. A box without width or
  // height draws nothing.
  void Ellipse(int X1, int Y1, int X2, int Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }

  // FillRect fills R with the brush colour, FrameRect draws its one-pixel border in the brush colour; both
  // ignore the pen (mode included) and do nothing with bsClear or an empty rectangle.
  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  // The dotted focus frame of R: every other pixel of its border, starting at the top-left corner, inverted.
  // Drawing it twice restores the surface.
  void DrawFocusRect(const TRect& R);

  // ---- Pixels ----
  // Colour of a canvas pixel (clBlack outside the clip rectangle); setting one outside it does nothing.
  TColor GetPixel(int X, int Y) const;
  void SetPixel(int X, int Y, TColor Value);

  // ---- Text ----
  // One line of UTF-8 text in the font, the top-left of its cell at (X, Y) (see TVemBitmap32::Textout for
  // the cell). With a solid brush the cell is first filled with the brush colour. Glyphs are antialiased and
  // blended in the font colour; control characters are skipped. The pen position moves to the end of the
  // text.
  void TextOut(int X, int Y, const std::string& Text);
  // As TextOut, drawing only inside R (canvas coordinates); a solid brush fills R first.
  void TextRect(const TRect& R, int X, int Y, const std::string& Text);
  TSize TextExtent(const std::string& Text) const;
  int TextWidth(const std::string& Text) const { return TextExtent(Text).cx; }
  int TextHeight(const std::string& Text) const { return TextExtent(Text).cy; }

  // ---- Pictures ----
  // Copies Width x Height colours (rows Stride colours apart) with their top-left at canvas (X, Y),
  // clipped; the colours are written opaque.
  void DrawPixels(int X, int Y, const TColor32* Colors, int Width, int Height, size_t Stride);

  // Copies the whole of Bitmap into Rect, stretched with the canvas's stretch mode (nearest source pixel;
  // see TStretchBltMode). Right < Left or Bottom < Top mirrors the picture; an empty source or a
  // rectangle without width or height draws nothing.
  void StretchDraw(const TRect& Rect, const TBitmap& Bitmap);

  TStretchBltMode GetStretchBltMode() const { return FStretchBltMode; }
  // Sets the mode; answers the previous one.
  TStretchBltMode SetStretchBltMode(TStretchBltMode Mode);

  // Serialises drawing from several threads (recursive).
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

  // ---- Drawing surface (implemented by the owner of the pixels) ----
  virtual int SurfaceWidth() const = 0;
  virtual int SurfaceHeight() const = 0;
  // Sets pixels X1 .. X2 - 1 of row Y (0 <= X1 < X2 <= width, 0 <= Y < height) to a colour.
  virtual void FillSpan(int X1, int X2, int Y, TColor32 Color) = 0;
  // Sets Count pixels of row Y from column X (all inside the surface) to colours. The canvas passes
  // opaque colours, except that inversion passes back the alpha it read.
  virtual void WriteRow(int X, int Y, const TColor32* Colors, int Count) = 0;
  // Reads Count pixels of row Y from column X (all inside the surface).
  virtual void ReadRow(int X, int Y, TColor32* Colors, int Count) const = 0;
  // Called once after each drawing operation that reached the surface.
  virtual void SurfaceChanged() {}

 private:
  class TFigure;
  void Stroke(TFigure& Figure, const TPoint* Points, int Count);
  void Finish(TFigure& Figure);
  void DrawText(const TRect* Clip, int X, int Y, const std::string& Text);

  TBrush FBrush;
  TPen FPen;
  TFont FFont;
  TPoint FPenPos;
  TPoint FOrigin;
  TRect FClip;
  bool FHasClip = false;
  TStretchBltMode FStretchBltMode = BLACKONWHITE;
  std::recursive_mutex FLock;
};

// ---- Bitmap ----

enum TPixelFormat { pf1bit, pf8bit, pf24bit };

namespace kestra::detail {
// The size limits of every bitmap (TBitmap, TVemBitmap32): a negative size raises EInvalidGraphicOperation,
// more than 2^28 pixels raise EOutOfMemory.
void CheckBitmapSize(int Width, int Height);
}  // namespace kestra::detail

// A device-independent bitmap held in memory, top row first. Each scan line is padded to a multiple of 4
// bytes. Pixels of pf24bit are 3 bytes B, G, R; pf8bit pixels are palette indices (default palette: the gray
// ramp 0 .. 255); pf1bit pixels are bits, the leftmost pixel in the high bit (default palette: black, white).
// A new bitmap is empty (0 x 0) and pf24bit.
class TBitmap : public TPersistent {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // Changing the size keeps the pixels that stay inside it; new pixels are white. A negative size raises
  // EInvalidGraphicOperation; more than 2^28 pixels raise EOutOfMemory.
  void SetWidth(int Value) { SetSize(Value, FHeight); }
  void SetHeight(int Value) { SetSize(FWidth, Value); }
  void SetSize(int Width, int Height);

  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  // A different format starts a new white picture of the same size with that format's default palette.
  void SetPixelFormat(TPixelFormat Value);
  int GetBitsPerPixel() const;
  // Bytes of one scan line (padded to a multiple of 4).
  int GetStride() const { return FStride; }

  // True for 1 bit per pixel.
  bool GetMonochrome() const { return FPixelFormat == pf1bit; }
  // Palette of pf1bit and pf8bit bitmaps (2 and 256 entries); empty for pf24bit.
  const std::vector<TColor>& GetPalette() const { return FPalette; }

  // First byte of row Row (0 = top). Raises EInvalidGraphicOperation "Scan line index out of range" for a
  // row outside 0 .. height - 1.
  uint8_t* GetScanLine(int Row);
  const uint8_t* GetScanLine(int Row) const;

  TCanvas& GetCanvas() { return *FCanvas; }

  // Opaque colour of a pixel through the palette; used by the canvas and the stretch copies.
  TColor32 GetPixelColor32(int X, int Y) const;

 private:
  class TBitmapCanvas;
  void Allocate(int Width, int Height, bool Keep);
  void SetPixelColor32(int X, int Y, TColor32 Color);
  uint8_t NearestIndex(TColor32 Color) const;

  int FWidth = 0;
  int FHeight = 0;
  int FStride = 0;
  TPixelFormat FPixelFormat = pf24bit;
  std::vector<TColor> FPalette;
  std::vector<uint8_t> FBits;
  std::unique_ptr<TCanvas> FCanvas;
};
