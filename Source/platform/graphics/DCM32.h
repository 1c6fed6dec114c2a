#pragma once

// The toolkit's 32-bit raster: `TVemBitmap32`, pixels of 32-bit ARGB (`TColor32`, 0xAARRGGBB in one
// uint32_t, not premultiplied), rows stored one after the other, top row first, no padding.
//
// Conventions of every drawing operation below:
// - Pixel (X, Y) is column X from the left and row Y from the top; pixel (X, Y) covers the square
//   [X, X + 1) x [Y, Y + 1) and its centre is (X + 0.5, Y + 0.5).
// - Rectangles include Left and Top and exclude Right and Bottom: FillRectS(0, 0, 20, 20, C) fills 20 x 20
//   pixels, columns 0 .. 19 and rows 0 .. 19.
// - The "S" operations clip to the bitmap; clipping never moves the pixels that remain visible, and
//   coordinates anywhere in the int range are safe.
// - "Writes" stores the colour as given, alpha included. "Blends" composes the colour over the pixel
//   ("over" with straight alpha): with source alpha a (0..1) and destination alpha d, the result alpha is
//   a + d(1 - a) and each channel (S a + D d (1 - a)) / result alpha, rounded to nearest; over an opaque
//   pixel this is S a + D (1 - a) and stays opaque; a source alpha of 255 writes the colour.
// - Every drawing operation and SetSize report a change (see BeginUpdate); plain pixel writes (GetBits,
//   GetScanLine, SetPixelS) do not, so that loops over pixels stay cheap: their callers call Changed().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "GraphicsTypes.h"

class TCustomResampler;

// Memory for a bitmap's pixels from elsewhere than the bitmap itself (the X11 backend keeps a window's
// surface in memory shared with the display server, so that showing it copies nothing on our side).
class TPixelStore {
 public:
  virtual ~TPixelStore() = default;
  // A block of Bytes bytes aligned for TColor32, or nullptr when the store has none: the bitmap then uses
  // memory of its own.
  virtual void* Allocate(size_t Bytes) = 0;
  // Gives back a block of this store and answers true; false (and nothing done) for any other block.
  virtual bool Free(void* Block, size_t Bytes) noexcept = 0;
};

namespace kestra::detail {

// Storage of a bitmap's pixels. Large blocks are aligned to huge pages and asked for them (LargePages.h).
void* AllocatePixelBlock(size_t Bytes);
void FreePixelBlock(void* Block, size_t Bytes) noexcept;

// Allocator of the pixel vector: elements made without a value are left unset (the bitmap fills them
// itself or leaves that to a caller that writes every pixel); elements made with a value get it. With a
// store, blocks come from the store where it has them. The store goes with the pixels when vectors are
// swapped or moved.
template <class T>
struct PixelAllocator {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  PixelAllocator() = default;
  explicit PixelAllocator(std::shared_ptr<TPixelStore> AStore) noexcept : Store(std::move(AStore)) {}
  template <class U>
  PixelAllocator(const PixelAllocator<U>& Other) noexcept : Store(Other.Store) {}
  T* allocate(size_t Count) {
    void* block = Store ? Store->Allocate(Count * sizeof(T)) : nullptr;
    return static_cast<T*>(block ? block : AllocatePixelBlock(Count * sizeof(T)));
  }
  void deallocate(T* Block, size_t Count) noexcept {
    if (!Store || !Store->Free(Block, Count * sizeof(T))) FreePixelBlock(Block, Count * sizeof(T));
  }
  template <class U>
  void construct(U* Where) noexcept {
    ::new (static_cast<void*>(Where)) U;
  }
  template <class U, class... A>
  void construct(U* Where, A&&... Args) {
    ::new (static_cast<void*>(Where)) U(std::forward<A>(Args)...);
  }
  template <class U>
  bool operator==(const PixelAllocator<U>& Other) const noexcept {
    return Store == Other.Store;
  }
  std::shared_ptr<TPixelStore> Store;
};

}  // namespace kestra::detail

enum TDrawMode { dmOpaque, dmBlend };

class TVemBitmap32 : public TPersistent {
 public:
  TVemBitmap32();
  ~TVemBitmap32() override;
  TVemBitmap32(const TVemBitmap32&) = delete;
  TVemBitmap32& operator=(const TVemBitmap32&) = delete;

  // Copies the size, the pixels, the font and the draw mode of Source (its resampler stays this bitmap's
  // own). Reports one change.
  void Assign(const TVemBitmap32& Source);
  // Takes the size and pixels of a platform bitmap, each pixel opaque. Reports one change.
  void Assign(const TBitmap& Source);
  // Makes Dest a pf24bit bitmap of this size holding these pixels (alpha dropped).
  void AssignTo(TBitmap& Dest) const;

  // ---- Size ----
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  TRect GetBoundsRect() const { return TRect{0, 0, FWidth, FHeight}; }
  // A different size discards the picture: every pixel becomes 0x00000000. The same size changes nothing.
  // A negative size raises EInvalidGraphicOperation; more than 2^28 pixels raise EOutOfMemory.
  void SetSize(int Width, int Height);
  // As SetSize, but the pixels of a new size are left unset: for a caller that writes every pixel before
  // the bitmap is read (a renderer filling the whole picture), which saves clearing memory it overwrites.
  // The same size changes nothing and keeps the picture.
  void SetSizeForOverwrite(int Width, int Height);
  // Where the pixels are kept: by default in memory of the bitmap's own; with a store, in the store's memory
  // wherever it has some (see TPixelStore), now and at every later size. Setting a store keeps the size and
  // the picture (moved into the store's memory) and reports no change; nullptr returns to own memory.
  void SetPixelStore(std::shared_ptr<TPixelStore> Store);
  std::shared_ptr<TPixelStore> GetPixelStore() const { return FBits.get_allocator().Store; }

  // ---- Pixel access ----
  // The first pixel (top-left); rows follow each other with Width pixels each. nullptr when empty.
  TColor32* GetBits() { return FBits.empty() ? nullptr : FBits.data(); }
  const TColor32* GetBits() const { return FBits.empty() ? nullptr : FBits.data(); }
  // First pixel of row Y; raises EInvalidGraphicOperation "Scan line index out of range" outside the bitmap.
  TColor32* GetScanLine(int Y);
  const TColor32* GetScanLine(int Y) const;
  // Reading outside the bitmap gives 0; writing outside it does nothing. Writing reports no change.
  TColor32 GetPixelS(int X, int Y) const;
  void SetPixelS(int X, int Y, TColor32 Value);

  // ---- Change notification ----
  // OnChange(this) is fired by Changed() when no update is open. Inside BeginUpdate .. EndUpdate changes are
  // collected and fired once by the EndUpdate that closes the outermost bracket. Code that writes pixels
  // directly calls Changed() itself. An EndUpdate without BeginUpdate raises EInvalidOperation
  // "Unpaired EndUpdate call".
  TNotifyEvent OnChange;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int GetUpdateCount() const { return FUpdateCount; }
  void Changed();

  // ---- Rectangles ----
  // Writes Value into columns X1 .. X2 - 1 of rows Y1 .. Y2 - 1, clipped; nothing when X2 <= X1 or
  // Y2 <= Y1 (corners are not reordered).
  void FillRectS(int X1, int Y1, int X2, int Y2, TColor32 Value);
  void FillRectS(const TRect& R, TColor32 Value) { FillRectS(R.Left, R.Top, R.Right, R.Bottom, Value); }

  // ---- Lines ----
  // One-pixel line from (X1, Y1) towards (X2, Y2) (Bresenham): one pixel per step along the longer axis;
  // the pixel on the shorter axis is the exact position rounded, a half rounding towards the end point.
  // The start pixel is drawn; the end pixel only when L is true (so joined segments do not draw their
  // joints twice); a line whose ends coincide draws that pixel only when L is true.
  // LineS writes Value; LineTS blends it.
  void LineS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L = false);
  void LineTS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L = false);

  // ---- Text ----
  // The font of the text operations (family, size, colour, style; see TFont).
  TFont& GetFont() { return FFont; }
  const TFont& GetFont() const { return FFont; }
  void SetFont(const TFont& Value) { FFont.Assign(Value); }

  // Text is one line. (X, Y) is the top-left corner of the text cell: the baseline lies at Y + ascent of the
  // font. The cell is TextWidth wide (the sum of the characters' advances, no kerning) and TextHeight high
  // (ascent + descent of the font), so TextExtent of an empty text is (0, TextHeight). The ink of ordinary
  // upright text lies inside the cell; control characters (below 32, and 127) are skipped; characters
  // missing from the font show the font's missing-glyph box. Text in GBK bytes is passed with
  // TTextEncoding::Gbk; invalid bytes show as U+FFFD.
  //
  // Textout draws without antialiasing: every pixel that a glyph covers takes the font colour, written
  // opaque. RenderText draws with antialiasing in Color (its alpha included): the glyph coverage times the
  // alpha of Color is blended over the pixels. AALevel below 0 draws without antialiasing (coverage 0 or
  // full); 0 and above draw with FreeType's 256-level coverage (higher levels give the same picture).
  void Textout(int X, int Y, std::string_view Text, TTextEncoding Encoding = TTextEncoding::Utf8);
  void RenderText(int X, int Y, std::string_view Text, int AALevel, TColor32 Color,
                  TTextEncoding Encoding = TTextEncoding::Utf8);
  TSize TextExtent(std::string_view Text, TTextEncoding Encoding = TTextEncoding::Utf8) const;
  int TextWidth(std::string_view Text, TTextEncoding Encoding = TTextEncoding::Utf8) const;
  int TextHeight(std::string_view Text, TTextEncoding Encoding = TTextEncoding::Utf8) const;

  // ---- Clipping ----
  // The rectangle that every drawing operation (not the canvas, not plain pixel access) is limited to;
  // SetClipRect keeps its part inside the bitmap, SetSize resets it to the whole bitmap.
  const TRect& GetClipRect() const { return FClipRect; }
  void SetClipRect(const TRect& Value) { FClipRect = IntersectRect(Value, GetBoundsRect()); }

  // ---- Frames ----
  // The one-pixel border of (X1, Y1)-(X2, Y2) (Right and Bottom outside), clipped; nothing when X2 <= X1
  // or Y2 <= Y1. FrameRectS writes Value, FrameRectTS blends it; each border pixel is drawn once.
  void FrameRectS(int X1, int Y1, int X2, int Y2, TColor32 Value);
  void FrameRectS(const TRect& R, TColor32 Value) { FrameRectS(R.Left, R.Top, R.Right, R.Bottom, Value); }
  void FrameRectTS(int X1, int Y1, int X2, int Y2, TColor32 Value);

  // ---- Float and stippled lines ----
  // Antialiased line between two points in continuous pixel coordinates (pixel centres at integer + 0.5
  // are at integer coordinates here, as the caller's screen positions are: the point (X, Y) lies on the
  // centre of pixel (X, Y)). One sample per step along the longer axis, its colour split between the two
  // pixels nearest to the exact position and blended; the end point is drawn only when L is true.
  // LineFS blends Value; LineFSP takes the colour of each step from the stipple (GetStippleColor).
  void LineFS(double X1, double Y1, double X2, double Y2, TColor32 Value, bool L = false);
  void LineFSP(double X1, double Y1, double X2, double Y2, bool L = false);
  // The stipple: a cyclic colour pattern walked by a counter that advances StippleStep per step of a
  // stippled line. The colour at counter c is the entry floor(c) mixed with the next entry (cyclically) by
  // the fraction of c. SetStipple restarts the counter at 0; an empty pattern draws nothing.
  void SetStipple(const std::vector<TColor32>& Pattern);
  const std::vector<TColor32>& GetStipple() const { return FStipple; }
  double GetStippleStep() const { return FStippleStep; }
  void SetStippleStep(double Value) { FStippleStep = Value; }
  double GetStippleCounter() const { return FStippleCounter; }
  void SetStippleCounter(double Value) { FStippleCounter = Value; }
  // The colour at the counter, then the counter advanced by the step (and kept inside the pattern).
  TColor32 GetStippleColor();

  // ---- Drawing other bitmaps ----
  // How this bitmap is drawn into another one: dmOpaque copies its pixels, dmBlend blends them over the
  // destination with their alpha times MasterAlpha / 255.
  TDrawMode GetDrawMode() const { return FDrawMode; }
  void SetDrawMode(TDrawMode Value) { FDrawMode = Value; }
  uint8_t GetMasterAlpha() const { return FMasterAlpha; }
  void SetMasterAlpha(uint8_t Value) { FMasterAlpha = Value; }
  // Draws the whole of Src with its top-left at (DstX, DstY), pixel for pixel, clipped; by Src's draw mode.
  void Draw(int DstX, int DstY, const TVemBitmap32& Src);
  // Draws the part SrcRect of Src stretched into DstRect through Src's resampler (same sizes: pixel for
  // pixel), by Src's draw mode. Destination pixel (x, y) takes the sample at the point of SrcRect that its
  // centre maps to. SrcRect is limited to Src; an empty rectangle on either side draws nothing. Src may be
  // this bitmap.
  void Draw(const TRect& DstRect, const TRect& SrcRect, const TVemBitmap32& Src);
  // Copies this bitmap to a canvas with its top-left at canvas (X, Y) (opaque), or only the part SrcRect.
  void DrawTo(TCanvas& Canvas, int X, int Y) const;
  void DrawTo(TCanvas& Canvas, int X, int Y, const TRect& SrcRect) const;

  // A canvas over this bitmap (platform pens, brushes, text). Its drawing writes opaque colours, inversion
  // keeps the alpha, and each of its operations reports one change.
  TCanvas& GetCanvas();

  // ---- Resampling ----
  // The resampler that samples this bitmap when it is the source of a transformation (DCM32_Transforms.h).
  // A new bitmap has a TNearestResampler; ResetResampler restores it. SetResampler takes a resampler (not
  // nullptr) and answers it, for further settings:
  //   Bitmap.SetResampler(std::make_unique<TKernelResampler>()).SetKernel(std::make_unique<TCubicKernel>());
  template <class R>
  R& SetResampler(std::unique_ptr<R> Resampler) {
    if (!Resampler) throw EInvalidArgument("SetResampler: no resampler given");
    R& installed = *Resampler;
    InstallResampler(std::move(Resampler));
    return installed;
  }
  void ResetResampler();
  TCustomResampler& GetResampler() const { return *FResampler; }

  // ---- Files ----
  // Writes a 32-bit Windows bitmap: a 14-byte file header ("BM", file size, offset 54) and a 40-byte
  // BITMAPINFOHEADER (width, positive height = bottom-up rows, 1 plane, 32 bits, BI_RGB, image size
  // 4 x width x height, no resolution, no colour table), then the rows from the bottom up, each pixel as the
  // bytes B, G, R, A. Errors of the stream (EFCreateError, EWriteError) pass to the caller.
  void SaveToStream(TStream& Stream) const;
  // The file is replaced only once it is written whole; a write error names it (ReplacementFile.h).
  void SaveToFile(const std::string& FileName) const;

 private:
  void InstallResampler(std::unique_ptr<TCustomResampler> Resampler);
  void DrawLine(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L, bool Blend);
  void DrawText(int X, int Y, std::string_view Text, TTextEncoding Encoding, bool Mono, TColor32 Color,
                bool Blend);

  int FWidth = 0;
  int FHeight = 0;
  void Resize(int Width, int Height, bool Clear);

  std::vector<TColor32, kestra::detail::PixelAllocator<TColor32>> FBits;
  TRect FClipRect;  // every primitive clips to it; the bitmap's bounds
  int FUpdateCount = 0;
  bool FChangedInUpdate = false;
  TFont FFont;
  std::unique_ptr<TCustomResampler> FResampler;
  std::vector<TColor32> FStipple;
  double FStippleStep = 1.0;
  double FStippleCounter = 0.0;
  TDrawMode FDrawMode = dmOpaque;
  uint8_t FMasterAlpha = 255;
  std::unique_ptr<TCanvas> FCanvas;
  void DrawLineF(double X1, double Y1, double X2, double Y2, TColor32 Value, bool L, bool Stippled);
  void DrawFrom(const TRect& DstRect, const TRect& SrcRect, const TVemBitmap32& Src,
                const TCustomResampler& Resampler);
};

// Composes Color over Dest with the extra coverage Cover (0..255) as described at the top of this file.
TColor32 BlendOver(TColor32 Color, TColor32 Dest, unsigned Cover = 255);
