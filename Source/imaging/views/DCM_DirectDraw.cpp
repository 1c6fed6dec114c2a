/*
 * Fits a frame bitmap into a canvas and draws it there, and fills that bitmap with a chosen frame
 * of an image. Layout writes the picture's place and scale into Mapper. Draw runs Layout again
 * only when the canvas or bitmap size differs from the sizes Layout last saved, then paints the
 * black bands and stretches the bitmap. ShowFrame renders a frame into FrameBitmap for the next
 * Draw.
 */
#include "DCM_DirectDraw.h"

#include <cmath>

#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "SysUtils.h"

TDicomDirectDraw::TDicomDirectDraw() : Mapper(std::make_unique<TCoodZoom>()) {}

TDicomDirectDraw::~TDicomDirectDraw() = default;

void TDicomDirectDraw::Layout(int Width, int Height) {
  const int bw = FrameBitmap.GetWidth();
  const int bh = FrameBitmap.GetHeight();
  // An empty bitmap leaves Mapper and the saved sizes as they were.
  if (bw <= 0 || bh <= 0) return;
  LastCanvasWidth = Width;
  LastCanvasHeight = Height;
  LastBitmapWidth = bw;
  LastBitmapHeight = bh;

  int pw = bw;
  int ph = bh;
  if (KeepAspect) {
    const double e = static_cast<double>(bh) / bw;
    const double f = Width != 0 ? static_cast<double>(Height) / Width : 0.0;
    // Example: a 400x300 bitmap in an 800x400 canvas gives e = 0.75 above f = 0.5, so the height
    // decides: 533 x 400, placed at left 133. A canvas of width 0 takes this branch and gets a
    // picture of size 0.
    if (Width == 0 || e < f) {
      pw = Width;
      ph = static_cast<int>(std::nearbyint(e * Width));
    } else if (e > f) {
      pw = static_cast<int>(std::nearbyint(Height / e));
      ph = Height;
    } else {
      pw = Width;
      ph = Height;
    }
  }
  TCoodZoom& m = *Mapper;
  m.Scale = static_cast<double>(pw) / bw;
  m.InvScale = pw != 0 ? static_cast<double>(bw) / pw : 0.0;
  const int left = Centered ? (Width - pw) / 2 : 0;
  const int top = Centered ? (Height - ph) / 2 : 0;
  // Right and Bottom hold the width and height here, not the far edges; GetPictureRect turns them
  // into edges.
  m.ViewRect = TRect{left, top, pw, ph};
  m.SourceRect = TRect{0, 0, bw, bh};
}

TRect TDicomDirectDraw::GetPictureRect() const {
  const TRect& v = Mapper->ViewRect;
  return TRect{v.Left, v.Top, v.Left + v.Right, v.Top + v.Bottom};
}

void TDicomDirectDraw::Draw(TCanvas& Canvas, int Width, int Height) {
  if (FrameBitmap.Empty()) return;
  Canvas.Lock();
  try {
    if (FrameBitmap.GetWidth() != LastBitmapWidth || FrameBitmap.GetHeight() != LastBitmapHeight ||
        Width != LastCanvasWidth || Height != LastCanvasHeight)
      Layout(Width, Height);
    const TRect picture = GetPictureRect();
    TBrush& brush = Canvas.GetBrush();
    const TColor oldColor = brush.GetColor();
    const TBrushStyle oldStyle = brush.GetStyle();
    brush.SetColor(clBlack);
    brush.SetStyle(bsSolid);
    // A picture narrower than the canvas gets a left and a right band, a lower one a top and a
    // bottom band; both pairs are filled when both gaps exist.
    if (picture.Left > 0) {
      Canvas.FillRect(TRect{0, 0, picture.Left, Height});
      Canvas.FillRect(TRect{picture.Right, 0, Width, Height});
    }
    if (picture.Top > 0) {
      Canvas.FillRect(TRect{0, 0, Width, picture.Top});
      Canvas.FillRect(TRect{0, picture.Bottom, Width, Height});
    }
    // The brush is restored before the stretch, so the caller's canvas keeps its own brush.
    brush.SetColor(oldColor);
    brush.SetStyle(oldStyle);
    // The whole rectangle: leaving its first row and column out would show what was drawn there before.
    Canvas.StretchDraw(picture, FrameBitmap);
  } catch (...) {
    Canvas.Unlock();
    throw;
  }
  Canvas.Unlock();
}

void TDicomDirectDrawCine::ShowFrame(int Index) {
  if (Attributes == nullptr || Index < 0) return;
  TDicomImage* image = Attributes->GetImageData();
  if (image == nullptr) return;
  if (Index < image->GetFrameListCount()) {
    image->SetCurrentFrame(Index);
    image->RenderToBitmap(FrameBitmap);
  } else {
    image->ReadVideoFrame(Index, FrameBitmap);
  }
  TCanvas& canvas = FrameBitmap.GetCanvas();
  canvas.GetBrush().SetStyle(bsClear);
  TFont& font = canvas.GetFont();
  font.SetColor(clBlue);
  font.SetSize(16);
  canvas.TextOut(0, 0, Attributes->GetString(0x0020, 0x0013));
  font.SetSize(24);
  canvas.TextOut(0, 20, IntToStr(Index + 1));
  if (OnFrame) OnFrame(this, Index);
}
