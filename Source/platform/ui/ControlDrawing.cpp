/*
 * Paints bevelled frames, solid fills, aligned captions and small arrows onto a TCanvas for the
 * standard controls. Each helper sets the brush it needs and puts the saved brush back before
 * returning; captions also restore the font colour, so callers keep their canvas settings. The
 * edge helpers stack two one-pixel Frame3D rings and answer the rectangle left inside, which
 * callers then fill or draw into.
 */
#include "ControlDrawing.h"

#include <algorithm>

namespace ControlDrawing {

TRect Frame3D(TCanvas& Canvas, TRect R, TColor TopLeft, TColor BottomRight, int Width) {
  TBrush saved = Canvas.GetBrush();
  Canvas.GetBrush().SetStyle(bsSolid);
  // Each pass draws one ring and moves R one pixel in on every side. The loop stops early once R
  // is empty, so a frame wider than half of R is cut short. Bottom and right are drawn last, so
  // the top-right and bottom-left corner pixels take BottomRight.
  for (int i = 0; i < Width && !R.IsEmpty(); ++i) {
    Canvas.GetBrush().SetColor(TopLeft);
    Canvas.FillRect(TRect{R.Left, R.Top, R.Right, R.Top + 1});
    Canvas.FillRect(TRect{R.Left, R.Top, R.Left + 1, R.Bottom});
    Canvas.GetBrush().SetColor(BottomRight);
    Canvas.FillRect(TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom});
    Canvas.FillRect(TRect{R.Right - 1, R.Top, R.Right, R.Bottom});
    R = TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  }
  Canvas.GetBrush() = saved;
  return R;
}

TRect RaisedEdge(TCanvas& Canvas, const TRect& R) {
  // The outer ring is white on top/left and black on bottom/right, and the inner ring face and
  // grey. The inside is R shrunk by 2: R(0,0,20,10) answers (2,2,18,8).
  TRect r = Frame3D(Canvas, R, kHighlight, kDarkShadow);
  return Frame3D(Canvas, r, kFace, kShadow);
}

TRect SunkenEdge(TCanvas& Canvas, const TRect& R) {
  // Sunken reverses the light, with grey then black on top/left.
  TRect r = Frame3D(Canvas, R, kShadow, kHighlight);
  return Frame3D(Canvas, r, kDarkShadow, kFace);
}

void Fill(TCanvas& Canvas, const TRect& R, TColor Color) {
  TBrush saved = Canvas.GetBrush();
  Canvas.GetBrush().SetStyle(bsSolid);
  Canvas.GetBrush().SetColor(Color);
  Canvas.FillRect(R);
  Canvas.GetBrush() = saved;
}

void Caption(TCanvas& Canvas, const TRect& R, const std::string& Text, TAlignment Alignment,
             TTextLayout Layout, bool Enabled) {
  if (Text.empty() || R.IsEmpty()) return;
  // Centred text starts half the spare width in: in R 100 wide, text 40 wide starts 30 pixels from
  // R.Left. Text wider than R starts left of it and is clipped by CaptionAt.
  const int width = Canvas.TextWidth(Text);
  int x = R.Left;
  if (Alignment == taCenter) x = R.Left + (R.Width() - width) / 2;
  if (Alignment == taRightJustify) x = R.Right - width;
  CaptionAt(Canvas, R, x, Text, Layout, Enabled);
}

void CaptionAt(TCanvas& Canvas, const TRect& R, int X, const std::string& Text, TTextLayout Layout,
               bool Enabled) {
  if (Text.empty() || R.IsEmpty()) return;
  const int height = Canvas.TextHeight(Text);
  int y = R.Top;
  // With tlCenter, text 14 high in R 20 high starts 3 pixels down.
  if (Layout == tlCenter) y = R.Top + (R.Height() - height) / 2;
  if (Layout == tlBottom) y = R.Bottom - height;
  TBrush saved = Canvas.GetBrush();
  const TColor color = Canvas.GetFont().GetColor();
  // A clear brush leaves the background under the text as it was painted.
  Canvas.GetBrush().SetStyle(bsClear);
  if (!Enabled) Canvas.GetFont().SetColor(kDisabledText);
  Canvas.TextRect(R, X, y, Text);
  // The font colour is put back, since a disabled caption replaced it with grey.
  Canvas.GetFont().SetColor(color);
  Canvas.GetBrush() = saved;
}

void Arrow(TCanvas& Canvas, const TRect& R, bool Down, TColor Color) {
  // The triangle has a third of R's shorter side in rows, each row two pixels wider than the last.
  // R 12 by 12 gives size 4 and rows 7, 5, 3 and 1 wide for Down, centred on column Left+6 and
  // starting at row Top+4.
  const int size = std::max(1, std::min(R.Width(), R.Height()) / 3);
  const int cx = R.Left + R.Width() / 2, cy = R.Top + (R.Height() - size) / 2;
  TBrush saved = Canvas.GetBrush();
  Canvas.GetBrush().SetStyle(bsSolid);
  Canvas.GetBrush().SetColor(Color);
  for (int i = 0; i < size; ++i) {
    const int half = Down ? size - 1 - i : i;
    Canvas.FillRect(TRect{cx - half, cy + i, cx + half + 1, cy + i + 1});
  }
  Canvas.GetBrush() = saved;
}

}  // namespace ControlDrawing
