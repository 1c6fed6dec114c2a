// Drawing of the annotation objects into the view's bitmap: label, figure by kind, handles, and the list's
// pass over the objects of one frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "DCM32.h"
#include "DCM32_Lines.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DrawGeometry.h"
#include "SysUtils.h"

namespace {

// Each colour has full alpha in its top byte.
constexpr TColor32 kOpaqueRed = 0xFFFF0000;
constexpr TColor32 kOpaqueWhite = 0xFFFFFFFF;
constexpr TColor32 kOpaqueBlack = 0xFF000000;

// A point already converted to screen pixels and limited by Held.
struct TScreenPoint {
  int X = 0;
  int Y = 0;
};

// Screen positions are held far outside any bitmap but well inside the int range, so that the offsets added
// to them below cannot overflow at an absurd zoom. No visible figure is changed by this.
int Held(int V) {
  // kFar is 2^28 (268,435,456), so the small pixel offsets added later stay far from the int
  // limit.
  constexpr int kFar = 1 << 28;
  return std::clamp(V, -kFar, kFar);
}

// Lines of a figure: the raster layer's line object with the pen of the overlay font size.
class TFigurePen {
 public:
  // The line width is the font size divided by 12 in integer arithmetic; for example, font size 24
  // gives 2 px.
  TFigurePen(TVemBitmap32& ABitmap, int FontSize, TColor32 AColor)
      : Bitmap(ABitmap), Width(FontSize / 12), Color(AColor) {}
  void Line(double X0, double Y0, double X1, double Y1) const { Line(X0, Y0, X1, Y1, Color); }
  void Line(double X0, double Y0, double X1, double Y1, TColor32 AColor) const {
    TLine32 line;
    line.SetPoints({{X0, Y0}, {X1, Y1}});
    line.Draw(Bitmap, Width, AColor);
  }
  // An empty path draws nothing. A closed path repeats its first point at the end, which joins the
  // last segment back to the start.
  void Polyline(const std::vector<TScreenPoint>& Points, bool Closed) const {
    if (Points.empty()) return;
    std::vector<TFloatPoint> path;
    for (const TScreenPoint& p : Points) path.push_back({double(p.X), double(p.Y)});
    if (Closed) path.push_back(path.front());
    TLine32 line;
    line.SetPoints(path);
    line.Draw(Bitmap, Width, Color);
  }
  // Two opposite corners are enough: the outline goes A, (B.X, A.Y), B, (A.X, B.Y) and closes back
  // to A.
  void Rectangle(const TScreenPoint& A, const TScreenPoint& B) const {
    Polyline({A, {B.X, A.Y}, B, {A.X, B.Y}}, true);
  }

  TVemBitmap32& Bitmap;
  double Width;
  TColor32 Color;
};

// A ruler from P0 to P1 with a tick 9 pixels to each side, perpendicular to it, at both ends.
void DrawRuler(const TFigurePen& Pen, const TScreenPoint& P0, const TScreenPoint& P1) {
  // phi is the direction perpendicular to the ruler, and each tick runs 9 px to either side of an
  // end. Example: from (0,0) to (10,0), ArcCos(-1) is pi, the points do not rise together, and phi
  // is 3pi/2. The ticks then run from (x,-9) to (x,9). A vertical ruler gets phi 0 or pi, which
  // gives horizontal ticks.
  Pen.Line(P0.X, P0.Y, P1.X, P1.Y);
  const double pi = std::numbers::pi;
  const double dx = double(P1.X) - P0.X;
  const double dy = double(P1.Y) - P0.Y;
  double phi0 = 0;
  if (P0.X == P1.X)
    phi0 = P0.Y < P1.Y ? -pi / 2 : pi / 2;
  else
    phi0 = ArcCos(-std::fabs(dx) / std::hypot(dx, dy));
  // Points that rise together in both X and Y mirror the angle, because ArcCos alone cannot tell
  // the two slopes apart.
  const bool together = (P0.X < P1.X && P0.Y < P1.Y) || (P1.X < P0.X && P1.Y < P0.Y);
  const double phi = together ? 2 * pi - phi0 + pi / 2 : phi0 + pi / 2;
  for (const TScreenPoint& p : {P0, P1})
    Pen.Line(p.X + double(Trunc(9 * std::cos(phi))), p.Y + double(Trunc(9 * std::sin(phi))),
             p.X + double(Trunc(9 * std::cos(phi + pi))), p.Y + double(Trunc(9 * std::sin(phi + pi))));
}

// Drawn 10 to 20 px right of the rightmost end: a bar at each end's Y, a vertical line at +15
// joining them, and an 8x8 slash across each end.
void DrawVerticalDimension(const TFigurePen& Pen, const TScreenPoint& P0, const TScreenPoint& P1) {
  const double x = std::max(P0.X, P1.X);
  const double y0 = P0.Y, y1 = P1.Y;
  Pen.Line(x + 10, y0, x + 20, y0);
  Pen.Line(x + 10, y1, x + 20, y1);
  Pen.Line(x + 15, y0, x + 15, y1);
  Pen.Line(x + 11, y0 - 4, x + 19, y0 + 4);
  Pen.Line(x + 11, y1 - 4, x + 19, y1 + 4);
}

// The same dimension mark, laid out 10 to 20 px below the lower end.
void DrawHorizontalDimension(const TFigurePen& Pen, const TScreenPoint& P0, const TScreenPoint& P1) {
  const double y = std::max(P0.Y, P1.Y);
  const double x0 = P0.X, x1 = P1.X;
  Pen.Line(x0, y + 10, x0, y + 20);
  Pen.Line(x1, y + 10, x1, y + 20);
  Pen.Line(x0, y + 15, x1, y + 15);
  Pen.Line(x0 - 4, y + 11, x0 + 4, y + 19);
  Pen.Line(x1 - 4, y + 11, x1 + 4, y + 19);
}

// Text in the bitmap's font colour.
void WriteText(TVemBitmap32& Bitmap, int X, int Y, const std::string& Text, TColor Color) {
  // Saving and restoring the font colour leaves the bitmap's font unchanged for the text that
  // follows.
  const TColor saved = Bitmap.GetFont().GetColor();
  Bitmap.GetFont().SetColor(Color);
  Bitmap.Textout(X, Y, Text);
  Bitmap.GetFont().SetColor(saved);
}

// A white or black object gets a shadow of the other colour under its label so that it reads on any image.
void WriteShadow(TVemBitmap32& Bitmap, int X, int Y, const std::string& Text, TColor32 ObjectColor,
                 bool Smooth) {
  // The shadow sits one pixel right and down. Objects of any colour other than opaque white or
  // black get no shadow. The smooth path uses RenderText; the other converts to a window colour
  // for Textout.
  TColor32 shadow = 0;
  if (ObjectColor == kOpaqueWhite)
    shadow = kOpaqueBlack;
  else if (ObjectColor == kOpaqueBlack)
    shadow = kOpaqueWhite;
  else
    return;
  if (Smooth)
    Bitmap.RenderText(X + 1, Y + 1, Text, 0, shadow);
  else
    WriteText(Bitmap, X + 1, Y + 1, Text, WinColor(shadow));
}

// Splits on CRLF only. Empty text gives one empty line, and a trailing CRLF gives a final empty
// line. Example: "a\r\nb" gives "a" and "b".
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = Text.find("\r\n", start);
    lines.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

}  // namespace

// The label is drawn first, so the figure lies over it.
void TDicomDrawObject::Draw(TVemBitmap32& Bitmap, int FontSize) {
  if (!MeasurementText.empty()) DrawLabel(Bitmap, FontSize);
  DrawFigure(Bitmap, FontSize);
}

// The label sits 5 px right and below point 0 on screen. Label mode 1 moves it to the last point.
// Mode 4 uses the stored label position and draws a dashed leader to a reference point: the
// midpoint of the two points for kinds 12, 13 and 24, the vertex for kind 9, and point 0
// otherwise.
void TDicomDrawObject::DrawLabel(TVemBitmap32& Bitmap, int FontSize) {
  Bitmap.SetFont(Font);
  const int last = PointCount() - 1;
  int x = Held(PointScreenX(0)) + 5;
  int y = Held(PointScreenY(0)) + 5;
  if (LabelMode == 1) {
    x = Held(PointScreenX(last)) + 5;
    y = Held(PointScreenY(last)) + 5;
  } else if (LabelMode == 4) {
    x = Held(LabelScreenX());
    y = Held(LabelScreenY());
    double rx = PointScreenX(0);
    double ry = PointScreenY(0);
    if (Kind == 12 || Kind == 13 || Kind == 24) {
      rx = (double(PointScreenX(0)) + PointScreenX(1)) / 2;
      ry = (double(PointScreenY(0)) + PointScreenY(1)) / 2;
    } else if (Kind == 9) {
      rx = PointScreenX(1);
      ry = PointScreenY(1);
    }
    Bitmap.SetStipple({Color, Color, 0, 0, Color, Color});
    Bitmap.SetStippleStep(1);
    Bitmap.LineFSP(x, y, rx, ry);
  }
  // The image's overlay font size for this bitmap takes precedence; FontSize is used only when
  // there is no image.
  TDicomImage* image = Owner != nullptr ? Owner->GetImage() : nullptr;
  Bitmap.GetFont().SetSize(image != nullptr ? image->GetOverlayFontSize(Bitmap.GetWidth(), Bitmap.GetHeight())
                                            : FontSize);
  const std::vector<std::string> lines = SplitLines(MeasurementText);
  // A numbered label shows only its number at the object, plus one legend line joining the
  // non-empty text lines. A negative number counts down from the top; a positive one counts up
  // from the bottom. Example: text height plus 2 of 14 and bitmap height 500 give 14 for number -1
  // and 500 - 3*14 = 458 for number 1.
  if (LabelNumber != 0) {
    const std::string number = std::to_string(std::abs(int64_t(LabelNumber)));
    Bitmap.RenderText(x, y, number, 0, Color32(Bitmap.GetFont().GetColor()));
    WriteShadow(Bitmap, x, y, number, Color, true);
    // The legend line of this number, listed at the side of the view.
    std::string legend;
    for (const std::string& line : lines)
      if (!line.empty()) legend += " " + line;
    const int a = Bitmap.TextHeight("A") + 2;
    const int64_t n = std::abs(int64_t(LabelNumber));
    const int64_t ly = LabelNumber < 0 ? n * a : Bitmap.GetHeight() - (n + 2) * a;
    // Clamping to half the int range keeps the one-pixel shadow offset from overflowing.
    const int legendY = int(std::clamp<int64_t>(ly, INT32_MIN / 2, INT32_MAX / 2));
    const std::string text = std::to_string(n) + ":" + legend;
    Bitmap.RenderText(Bitmap.GetWidth() / 3, legendY, text, 0, kOpaqueBlack);
    Bitmap.RenderText(Bitmap.GetWidth() / 3 + 1, legendY + 1, text, 0, kOpaqueWhite);
    return;
  }
  // Every line is stepped by the first line's height plus 3. SplitLines always returns at least
  // one line, so front() exists. Empty lines keep their space, and drawing stops at the first line
  // whose top is below the bitmap.
  const int h = Bitmap.TextHeight(lines.front());
  for (size_t i = 0; i < lines.size(); ++i) {
    const int64_t top = y + int64_t(h + 3) * int64_t(i);
    if (top > Bitmap.GetHeight()) break;
    if (lines[i].empty()) continue;
    const int ly = int(top);
    Bitmap.Textout(x, ly, lines[i]);
    WriteShadow(Bitmap, x, ly, lines[i], Color, false);
  }
}

// Points are converted to screen positions and held once, up front. objectFont sets the object's
// font at the overlay size, and only the kinds that write text call it.
void TDicomDrawObject::DrawFigure(TVemBitmap32& Bitmap, int FontSize) {
  const int n = PointCount();
  if (n == 0) return;
  std::vector<TScreenPoint> pts;
  pts.reserve(size_t(n));
  for (int i = 0; i < n; ++i) pts.push_back({Held(PointScreenX(i)), Held(PointScreenY(i))});
  const TFigurePen pen(Bitmap, FontSize, Color);
  auto objectFont = [&]() {
    Bitmap.SetFont(Font);
    TDicomImage* image = Owner != nullptr ? Owner->GetImage() : nullptr;
    Bitmap.GetFont().SetSize(
        image != nullptr ? image->GetOverlayFontSize(Bitmap.GetWidth(), Bitmap.GetHeight()) : FontSize);
  };
  switch (Kind) {
    // Kinds 1 to 5 are rulers: 3 adds a vertical dimension, 4 a horizontal one and 5 both. Kind 1
    // writes "=" and its text one text height below point 0.
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      if (n < 2) break;
      DrawRuler(pen, pts[0], pts[1]);
      if (Kind == 3 || Kind == 5) DrawVerticalDimension(pen, pts[0], pts[1]);
      if (Kind == 4 || Kind == 5) DrawHorizontalDimension(pen, pts[0], pts[1]);
      if (Kind == 1) {
        objectFont();
        Bitmap.Textout(pts[0].X, pts[0].Y + Bitmap.TextHeight("A"), "=" + Text);
      }
      break;
    case 6:
      pen.Polyline(pts, false);
      break;
    // Closed shapes mark their first point A and their last point B.
    case 7:
    case 8:
      pen.Polyline(pts, true);
      objectFont();
      Bitmap.Textout(pts.front().X, pts.front().Y, "A");
      Bitmap.Textout(pts.back().X, pts.back().Y, "B");
      break;
    // With two points only a thin red line is shown. With three, the two arms meet at point 1, and
    // a chord joins the points 10% along each arm from the vertex. Example: vertex (100,100) and
    // point 0 at (200,100) put one end of the chord at (110,100).
    case 9:
      if (n == 2) {
        Bitmap.LineS(pts[0].X, pts[0].Y, pts[1].X, pts[1].Y, kOpaqueRed);
      } else if (n >= 3) {
        pen.Line(pts[0].X, pts[0].Y, pts[1].X, pts[1].Y);
        pen.Line(pts[1].X, pts[1].Y, pts[2].X, pts[2].Y);
        const TScreenPoint v = pts[1];
        pen.Line(double(Trunc(v.X - (double(v.X) - pts[0].X) * 0.1)),
                 double(Trunc(v.Y - (double(v.Y) - pts[0].Y) * 0.1)),
                 double(Trunc(v.X - (double(v.X) - pts[2].X) * 0.1)),
                 double(Trunc(v.Y - (double(v.Y) - pts[2].Y) * 0.1)));
      }
      break;
    // L1 is drawn from two points; L2 appears only once points 2 and 3 exist.
    case 10:
      if (n < 2) break;
      objectFont();
      DrawRuler(pen, pts[0], pts[1]);
      Bitmap.Textout(pts[1].X, pts[1].Y, "L1");
      if (n >= 4) {
        DrawRuler(pen, pts[2], pts[3]);
        Bitmap.Textout(pts[2].X, pts[2].Y, "L2");
      }
      break;
    // Tail is point 0 and tip point 1. The two barbs of fixed length leave the tip at plus and
    // minus atan(1/6) around the direction back to the tail. The text is written at the tail in
    // black, then in white one pixel lower right.
    case 11: {
      if (n < 2) break;
      const TScreenPoint tail = pts[0], tip = pts[1];
      pen.Line(tail.X, tail.Y, tip.X, tip.Y);
      const double theta = ArcTan2(double(tail.Y) - tip.Y, double(tail.X) - tip.X);
      const double spread = std::atan(1.0 / 6.0);
      constexpr double kHeadLength = 33.455193916640205;
      for (const double a : {theta + spread, theta - spread})
        pen.Line(tip.X, tip.Y, tip.X + double(Trunc(kHeadLength * std::cos(a))),
                 tip.Y + double(Trunc(kHeadLength * std::sin(a))));
      pen.Line(tail.X - 4, tail.Y, tail.X + 4, tail.Y);
      pen.Line(tail.X, tail.Y - 4, tail.X, tail.Y + 4);
      if (!Text.empty()) {
        objectFont();
        WriteText(Bitmap, tail.X, tail.Y, Text, clBlack);
        WriteText(Bitmap, tail.X + 1, tail.Y + 1, Text, clWhite);
      }
      break;
    }
    // The centre is the integer midpoint, and the radius is half the larger side. Example: (0,0)
    // and (40,20) give centre (20,10) and radius 20. The circle is drawn as 0.2-radian chords, and
    // the loop runs a little past a full turn so the last chord meets the first.
    case 12: {
      if (n < 2) break;
      const double cx = (pts[0].X + int64_t(pts[1].X)) / 2;
      const double cy = (pts[0].Y + int64_t(pts[1].Y)) / 2;
      const double r = double(
          std::max(std::abs(int64_t(pts[1].X) - pts[0].X) / 2, std::abs(int64_t(pts[1].Y) - pts[0].Y) / 2));
      for (double a = -std::numbers::pi; a < 3.3415926535; a += 0.2)
        Bitmap.LineFS(cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(a + 0.2),
                      cy + r * std::sin(a + 0.2), Color);
      break;
    }
    case 13:
      if (n >= 2) pen.Rectangle(pts[0], pts[1]);
      break;
    // The font height is set to the box height minus a 4 px margin, the text is written from the
    // top-left corner, and the height is then restored from the object's font.
    case 14: {
      if (n < 2) break;
      const int height = std::abs(pts[0].Y - pts[1].Y) - 4;
      // A box lower than its margin has no room for text.
      if (height <= 0) break;
      objectFont();
      Bitmap.GetFont().SetHeight(height);
      const int x = std::min(pts[0].X, pts[1].X);
      const int y = std::min(pts[0].Y, pts[1].Y);
      Bitmap.Textout(x, y, Text);
      WriteText(Bitmap, x + 1, y + 1, Text, clWhite);
      Bitmap.GetFont().SetHeight(Font.GetSetHeight());
      break;
    }
    // Width and height are taken in image pixels and then scaled by the pixel spacing, so without
    // an image both show as 0. The ratio uses the unscaled sizes. Example: w 100, h 50 and spacing
    // 0.5 give "W 50.000000,H 25.000000,W/H2.00".
    case 15:
    case 19: {
      if (n < 2) break;
      pen.Rectangle(pts[0], pts[1]);
      TDicomImage* image = Owner != nullptr ? Owner->GetImage() : nullptr;
      const double w = std::fabs(double(GetPointX(0)) - GetPointX(1));
      const double h = std::fabs(double(GetPointY(0)) - GetPointY(1));
      const double sx = image != nullptr ? image->PixelSpacingX : 0.0;
      const double sy = image != nullptr ? image->PixelSpacingY : 0.0;
      // A box of no height has no aspect ratio; its sizes are still shown.
      const std::string size =
          h != 0 ? Format("W %f,H %f,W/H%4.2f", w * sx, h * sy, w / h) : Format("W %f,H %f", w * sx, h * sy);
      objectFont();
      Bitmap.Textout(std::min(pts[0].X, pts[1].X), std::min(pts[0].Y, pts[1].Y), size);
      break;
    }
    // Uses only point 0, which exists after the empty check above: a two-pixel horizontal line
    // across the bitmap, a vertical line down it, and a square frame about the point.
    case 17: {
      const int x = pts[0].X, y = pts[0].Y;
      const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
      Bitmap.LineS(0, y - 1, w, y - 1, kOpaqueRed);
      Bitmap.LineS(0, y, w, y, kOpaqueRed);
      Bitmap.LineS(x, 0, x, h, kOpaqueRed);
      Bitmap.FrameRectS(x - 20, y - 20, x + 21, y + 21, kOpaqueRed);
      break;
    }
    // The text, read as a number (0 when it is not one), picks the label end: an odd number uses
    // point 0, any other number point 1. Where the X rise is at least the Y rise the text goes 10
    // px above; otherwise 10 px to the left. This label uses FontSize, not the overlay size.
    case 18: {
      if (n < 2) break;
      TLine32 line;
      line.SetPoints({{double(pts[0].X), double(pts[0].Y)}, {double(pts[1].X), double(pts[1].Y)}});
      line.Draw(Bitmap, pen.Width, {Color, Color, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack});
      const int number = StrToIntDef(Trim(Text), 0);
      const TScreenPoint at = number % 2 != 0 ? pts[0] : pts[1];
      const bool flat = int64_t(pts[1].X) - pts[0].X >= int64_t(pts[1].Y) - pts[0].Y;
      Bitmap.SetFont(Font);
      Bitmap.GetFont().SetSize(FontSize);
      if (flat)
        Bitmap.RenderText(at.X, at.Y - 10, Text, 0, kOpaqueRed);
      else
        Bitmap.RenderText(at.X - 10, at.Y, Text, 0, kOpaqueRed);
      break;
    }
    // A negative SplitIndex draws one open line. Otherwise the index is capped at the last point;
    // points up to it form the first line and the rest the second. Only when the first line has at
    // least 2 points and the second at least 3 does each point get a red line to the nearest point
    // on the other line's segments, in both directions.
    case 25: {
      const int split = SplitIndex < 0 ? -1 : std::min(SplitIndex, n - 1);
      if (split < 0) {
        pen.Polyline(pts, false);
        break;
      }
      const std::vector<TScreenPoint> first(pts.begin(), pts.begin() + split + 1);
      const std::vector<TScreenPoint> second(pts.begin() + split + 1, pts.end());
      pen.Polyline(first, false);
      pen.Polyline(second, false);
      if (second.size() < 3 || first.size() < 2) break;
      auto join = [&](const std::vector<TScreenPoint>& From, const std::vector<TScreenPoint>& To) {
        for (const TScreenPoint& p : From) {
          double best = 0;
          TDoubleVector bestPoint;
          bool found = false;
          for (size_t i = 0; i + 1 < To.size(); ++i) {
            TDoubleVector nearest;
            double t = 0;
            const double d =
                PointSegmentDistance({double(p.X), double(p.Y)}, {double(To[i].X), double(To[i].Y)},
                                     {double(To[i + 1].X), double(To[i + 1].Y)}, nearest, t);
            if (!found || d < best) {
              found = true;
              best = d;
              bestPoint = nearest;
            }
          }
          if (found) pen.Line(p.X, p.Y, bestPoint.X, bestPoint.Y, kOpaqueRed);
        }
      };
      join(first, second);
      join(second, first);
      break;
    }
    default:
      break;
  }
}

// Handles are 9-pixel squares (from -4 to +5) at each point, clamped so the offsets cannot
// overflow. Box kinds also get handles at their two unstored corners, which match the corner
// grabs. A text box also gets its outline, with a pen of width 0.
void TDicomDrawObject::DrawHandles(TVemBitmap32& Bitmap) {
  if (Kind == 12 || Kind == 13 || Kind == 17 || Kind == 24 || PointCount() < 2) return;
  auto handle = [&](int X, int Y) {
    Bitmap.FrameRectS(int(std::clamp<int64_t>(int64_t(X) - 4, INT32_MIN, INT32_MAX)),
                      int(std::clamp<int64_t>(int64_t(Y) - 4, INT32_MIN, INT32_MAX)),
                      int(std::clamp<int64_t>(int64_t(X) + 5, INT32_MIN, INT32_MAX)),
                      int(std::clamp<int64_t>(int64_t(Y) + 5, INT32_MIN, INT32_MAX)), Color);
  };
  for (int i = 0; i < PointCount(); ++i) handle(PointScreenX(i), PointScreenY(i));
  if ((Kind >= 14 && Kind <= 16) || Kind == 18 || Kind == 19) {
    const int x0 = Held(PointScreenX(0)), y0 = Held(PointScreenY(0));
    const int x1 = Held(PointScreenX(1)), y1 = Held(PointScreenY(1));
    handle(x0, y1);
    handle(x1, y0);
    if (Kind == 14) TFigurePen(Bitmap, 0, Color).Rectangle({x0, y0}, {x1, y1});
  }
}

// Frame -1 draws every object. Numbers follow the position in the whole list, so objects of other
// frames still use up numbers. Handles come last, so they lie on top.
void TDicomDrawObjects::Draw(TVemBitmap32& Bitmap, int FontSize, int Frame) {
  for (int i = 0; i < GetCount(); ++i) {
    TDicomDrawObject* object = GetItem(i);
    if (Frame != -1 && object->Frame != Frame) continue;
    object->LabelNumber = FLabelMode == 2 ? i + 1 : FLabelMode == 3 ? -(i + 1) : 0;
    object->Draw(Bitmap, FontSize);
  }
  if (FCurrent != nullptr && (Frame == -1 || FCurrent->Frame == Frame)) FCurrent->DrawHandles(Bitmap);
}
