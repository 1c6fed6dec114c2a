/*
 * Builds and draws the text of an image's overlay: corner lines taken from its element list, the
 * body-part lines and a scale ruler. TextOverlayLines picks one layout by frame count, modality
 * and manufacturer; each layout reads elements and pushes (corner, line, text) triples through
 * TLayout, and the zoom line is added last. DrawTextOverlay sets OverlayFontSize from the bitmap
 * size before drawing. It then either hands over to DrawOverlayTexts when OverlayTexts is filled,
 * or draws each triple with DrawOverlayTextLine, which cleans the text, measures it and places it
 * with CornerOrigin. Corners are 0 top left, 1 bottom left, 2 top right and 3 bottom right.
 */
#include <algorithm>

#include "DCM32.h"
#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "DCM_ImageOverlay.h"
#include "DCM_ValueText.h"
#include "SysUtils.h"

namespace {

// Compared with OverlayTextColor to choose black text with a white shadow.
constexpr TColor32 kOpaqueBlack = 0xFF000000u;
constexpr TColor32 kOpaqueWhite = 0xFFFFFFFFu;
// Up to this font size the corner texts are drawn antialiased; above it with the plain text output.
constexpr int kLargestAntialiasedSize = 7;

// The phase-encoding direction as arrows: rows left and right, columns up and down.
std::string WithDirectionArrows(const std::string& Text) {
  // Every "ROW" is replaced first, then every "COL": "ROW" becomes a left arrow followed by a
  // right arrow.
  return StringReplaceAll(StringReplaceAll(Text, "ROW", "\u2190\u2192"), "COL", "\u2191\u2193");
}

// The element texts that the layouts read, and the corner texts they collect.
class TLayout {
 public:
  // Holds references only, so the list and the line vector must outlive the layout.
  TLayout(TDicomAttributes& List, std::vector<TOverlayTextLine>& Lines) : a(List), out(Lines) {}

  std::string S(uint16_t Group, uint16_t Element) { return a.GetString(Group, Element); }
  int I(uint16_t Group, uint16_t Element) { return a.GetInteger(Group, Element); }
  bool Has(uint16_t Group, uint16_t Element) { return a.Find(Group, Element) != nullptr; }
  void Put(int Position, int Line, std::string Text) { out.push_back({Position, Line, std::move(Text)}); }
  // Name, sex and age are joined by single blanks; empty values leave their blanks in place.
  std::string NameSexAge() {
    return Format("%s %s %s", S(0x0010, 0x0010), S(0x0010, 0x0040), S(0x0010, 0x1010));
  }
  std::string Window(const TDicomImage& Image) {
    return "W:" + IntToStr(Image.WindowWidth) + " L:" + IntToStr(Image.WindowCenter);
  }
  // Value Index of an element as an integer; 0 when the element or the value is absent.
  int Value(uint16_t Group, uint16_t Element, int Index) {
    const TDicomAttribute* e = a.Find(Group, Element);
    return e != nullptr ? e->GetAsInteger(Index) : 0;
  }

  TDicomAttributes& a;
  std::vector<TOverlayTextLine>& out;
};

// Presence, not content, decides the dates: a (0008,0023) that is there but empty still wins over
// (0008,0020) and (0008,0030).
void GenericLayout(TDicomImage& Image, TLayout& L, bool WithWindow) {
  L.Put(0, 1, L.NameSexAge());
  L.Put(0, 2, L.S(0x0010, 0x0020));
  L.Put(0, 3, L.S(0x0020, 0x0010));
  if (L.Has(0x0008, 0x0023)) {
    L.Put(2, 5, L.S(0x0008, 0x0023));
    L.Put(2, 6, L.S(0x0008, 0x0033));
  } else {
    L.Put(2, 5, L.S(0x0008, 0x0020));
    L.Put(2, 6, L.S(0x0008, 0x0030));
  }
  // Only multi-frame images show the frame line.
  if (Image.GetFrameCount() > 1) L.Put(0, 7, "FRAME " + IntToStr(Image.GetCurrentFrame()));
  L.Put(2, 2, L.S(0x0008, 0x0080));
  // The same private flag that places the rendering marker also adds these two lines.
  if (L.I(0x2811, 0x020D) == 1) {
    L.Put(2, 3, L.S(0x0018, 0x0015));
    L.Put(2, 4, L.S(0x0008, 0x103E));
  }
  if (WithWindow) L.Put(3, 1, L.Window(Image));
}

void CTLayout(TDicomImage& Image, TLayout& L, bool WithWindow) {
  // Shows only the name when the age is empty; otherwise the name, sex and age.
  L.Put(0, 1, L.S(0x0010, 0x1010).empty() ? L.S(0x0010, 0x0010) : L.NameSexAge());
  L.Put(0, 2, L.S(0x0010, 0x0020));
  L.Put(0, 3, L.S(0x0010, 0x0030));
  // Falls back to (0008,0023) or (0008,0033) only when the first element is absent.
  L.Put(0, 4, L.Has(0x0008, 0x0022) ? L.S(0x0008, 0x0022) : L.S(0x0008, 0x0023));
  L.Put(0, 5, L.Has(0x0008, 0x0032) ? L.S(0x0008, 0x0032) : L.S(0x0008, 0x0033));
  L.Put(0, 6, "TP " + L.S(0x0020, 0x1041));
  L.Put(0, 7, "IMA " + (L.Has(0x0020, 0x0013) ? L.S(0x0020, 0x0013) : L.S(0x0020, 0x0012)));
  L.Put(0, 8, "SEQ " + L.S(0x0020, 0x0011));
  L.Put(0, 9, L.S(0x0008, 0x103E));
  L.Put(2, 2, L.S(0x0008, 0x0080));
  L.Put(2, 3, L.S(0x0008, 0x1090));
  L.Put(2, 4, L.S(0x0018, 0x1020));
  L.Put(1, 8, Format("kV %s", L.S(0x0018, 0x0060)));
  L.Put(1, 7, Format("mA %s", L.S(0x0018, 0x1151)));
  // Ti shows the thickness, GT the tilt, and SL the thickness again; GT and SL appear only when
  // both values parse.
  if (const std::string thickness = L.S(0x0018, 0x0050); !thickness.empty()) {
    // A value that is not a number ends these three lines where it is met.
    double value = 0.0;
    if (TryDicomStrToFloat(thickness, value)) {
      L.Put(1, 6, Format("Ti %6.1f", value));
      double tilt = 0.0;
      if (TryDicomStrToFloat(L.S(0x0018, 0x1120), tilt)) {
        L.Put(1, 5, Format("GT %6.1f", tilt));
        L.Put(1, 4, Format("SL %6.1f", value));
      }
    }
  }
  // Both elements must be present; a missing value index reads as 0 through Value.
  if (L.Has(0x0021, 0x1011) && L.Has(0x0021, 0x1120))
    L.Put(1, 3,
          Format("%d  %d/%d", L.Value(0x0021, 0x1120, 0), L.Value(0x0021, 0x1011, 0),
                 L.Value(0x0021, 0x1011, 1)));
  L.Put(1, 2, L.S(0x0018, 0x1210));
  L.Put(1, 1, "001 940");
  if (WithWindow) L.Put(3, 1, L.Window(Image));
}

// MR of the manufacturer whose name begins with "GE".
void FirstMRLayout(TDicomImage& Image, TLayout& L, bool WithWindow) {
  L.Put(0, 1, Format("%s %sT %s", L.S(0x0008, 0x1090), L.S(0x0018, 0x0087), L.S(0x0008, 0x1010)));
  L.Put(0, 2, "Ex: " + L.S(0x0020, 0x0010));
  L.Put(0, 3, "Se: " + L.S(0x0020, 0x0011));
  L.Put(0, 4, "Im: " + L.S(0x0020, 0x0013));
  L.Put(0, 5, L.S(0x0008, 0x103E));
  L.Put(0, 10, "ET: " + L.S(0x0018, 0x0091));
  L.Put(2, 2, L.S(0x0008, 0x0080));
  L.Put(2, 3, L.S(0x0010, 0x0010));
  L.Put(2, 4, Format("%s %s %s", L.S(0x0010, 0x0040), L.S(0x0010, 0x1010), L.S(0x0010, 0x0020)));
  L.Put(2, 6, L.S(0x0008, 0x0021));
  L.Put(2, 7, L.S(0x0008, 0x0031));
  L.Put(2, 8, "Mag=" + L.S(0x0018, 0x0021));
  L.Put(1, 11, L.S(0x0019, 0x109C));
  L.Put(1, 10, Format("TR:%d", L.I(0x0018, 0x0080)));
  L.Put(1, 9, Format("TE:%s/Ef", L.S(0x0018, 0x0081)));
  L.Put(1, 8, Format("EC:%d/1 %dkHz", L.I(0x0018, 0x0086), 11));
  L.Put(1, 6, L.S(0x0018, 0x1250));
  L.Put(1, 5,
        Format("FOV:%dx%d", Trunc(Image.PixelSpacingX * Image.Columns),
               Trunc(Image.PixelSpacingY * Image.Rows)));
  L.Put(1, 4, Format("%d.0 thk/ %d.0sp", L.I(0x0018, 0x0050), 1));
  L.Put(1, 3, Format("15/4:%d", L.I(0x0018, 0x0095)));
  // A non-zero first value picks values 0 and 3, otherwise values 1 and 2 are used; an element
  // with no values writes no line.
  if (const TDicomAttribute* matrix = L.a.Find(0x0018, 0x1310); matrix != nullptr && matrix->GetCount() > 0) {
    if (matrix->GetAsInteger(0) != 0)
      L.Put(1, 2, Format("%d*%d/4 NEX", matrix->GetAsInteger(0), matrix->GetAsInteger(3)));
    else
      L.Put(1, 2, Format("%d*%d/4 NEX", matrix->GetAsInteger(1), matrix->GetAsInteger(2)));
  }
  // Width and centre are right-aligned in five characters, unlike in the other layouts.
  if (WithWindow) L.Put(3, 1, Format("W = %5d  L = %5d", Image.WindowWidth, Image.WindowCenter));
}

void SecondMRLayout(TDicomImage& Image, TLayout& L, bool WithWindow) {
  L.Put(0, 1, L.NameSexAge());
  L.Put(0, 2, L.S(0x0010, 0x0020));
  L.Put(0, 3, L.S(0x0010, 0x0030));
  L.Put(0, 4, L.S(0x0008, 0x0023));
  L.Put(0, 5, L.S(0x0008, 0x0033));
  L.Put(0, 6, "IMAGE " + L.S(0x0020, 0x0013));
  L.Put(0, 7, "SPI " + L.S(0x0020, 0x0011));
  const std::string coil = L.S(0x0018, 0x1250);
  // Uses the coil element when it has text, else the series description (0008,103E).
  L.Put(0, 8, !coil.empty() ? coil : L.S(0x0008, 0x103E));
  L.Put(2, 2, L.S(0x0008, 0x0080));
  L.Put(2, 3, L.S(0x0008, 0x1090));
  L.Put(2, 4, L.S(0x0018, 0x1020));
  L.Put(1, 8, L.S(0x0018, 0x0024));
  L.Put(1, 7, "  *");
  L.Put(1, 6, L.S(0x0018, 0x0020));
  L.Put(1, 5, Format("TR %8d", L.I(0x0018, 0x0080)));
  L.Put(1, 4, Format("TE %6d/1", L.I(0x0018, 0x0081)));
  L.Put(1, 3, Format("FA: %s TI: %s", L.S(0x0018, 0x1314), L.S(0x0018, 0x0082)));
  L.Put(1, 2, Format("PE:%s", WithDirectionArrows(L.S(0x0018, 0x1312))));
  // Twenty-two blanks push this text to the right within its line.
  L.Put(1, 1, std::string(22, ' ') + L.S(0x0020, 0x4000));
  // A position or thickness that is not a number leaves its line out rather than the whole overlay.
  double value = 0.0;
  // The variable value is shared; each line is written only after its own parse succeeds.
  if (const std::string location = L.S(0x0020, 0x1041);
      !location.empty() && TryDicomStrToFloat(location, value))
    L.Put(3, 7, Format("SP%15.2f", value));
  if (const std::string thickness = L.S(0x0018, 0x0050);
      !thickness.empty() && TryDicomStrToFloat(thickness, value))
    L.Put(3, 6, Format("SL%15.2f", value));
  // Example: spacing 0.5 over 512 columns gives 0.5 x 512 x 10 = 2560.
  L.Put(3, 5,
        Format("FoV%5d*%5d", Trunc(Image.PixelSpacingX * Image.Columns * 10),
               Trunc(Image.PixelSpacingY * Image.Rows * 10)));
  L.Put(3, 3, "Tra>Cor    -10");
  if (WithWindow) L.Put(3, 1, L.Window(Image));
}

// The corner of a text w x h in a Width x Height bitmap; (0, 0) for an unknown corner.
TPoint CornerOrigin(int Position, int Line, int Width, int Height, int w, int h) {
  switch (Position) {
    case 0:
      return {6, h * (Line - 1)};
    case 1:
      return {6, Height - h * (Line + 1)};
    case 2:
      return {Width - w - 6, h * (Line - 1)};
    case 3:
      return {Width - w - 6, Height - h * (Line + 1)};
    default:
      return {0, 0};
  }
}

}  // namespace

// Drops each ESC together with the two characters after it, drops every '^' and turns '=' into a
// blank: "DOE^JOHN" gives "DOEJOHN" and "W=400" gives "W 400".
void CleanOverlayText(std::string_view Text, std::string& Result) {
  Result.clear();
  Result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == 27) {
      i += 2;  // with the loop's step, the ESC and the two characters after it; the end stops the loop
      continue;
    }
    if (c == '^') continue;
    Result += c == '=' ? ' ' : c;
  }
}

std::vector<TOverlayTextLine> TextOverlayLines(TDicomImage& Image, bool WithWindow) {
  std::vector<TOverlayTextLine> lines;
  TDicomAttributes empty;
  // Without an element list, the layouts read an empty local list, which lives until the lines are
  // returned.
  TLayout L(Image.Attributes != nullptr ? *Image.Attributes : empty, lines);
  const std::string modality = L.S(0x0008, 0x0060);
  // Any multi-frame image takes the generic layout whatever its modality; MR splits on whether
  // (0008,0070) starts with "GE".
  if (Image.GetFrameCount() > 1)
    GenericLayout(Image, L, WithWindow);
  else if (modality == "MR" && L.S(0x0008, 0x0070).starts_with("GE"))
    FirstMRLayout(Image, L, WithWindow);
  else if (modality == "MR")
    SecondMRLayout(Image, L, WithWindow);
  else if (modality == "CT")
    CTLayout(Image, L, WithWindow);
  else
    GenericLayout(Image, L, WithWindow);
  L.Put(3, 2, "Z: " + FloatToStrF(Image.Zoom * 100, ffFixed, 15, 0) + "%");
  return lines;
}

// The font size is set first because both drawing paths read OverlayFontSize; filled OverlayTexts
// replace the element layouts entirely.
void TDicomImage::DrawTextOverlay(TVemBitmap32& Bitmap, bool WithWindow) {
  OverlayFontSize = GetOverlayFontSize(Bitmap.GetWidth(), Bitmap.GetHeight());
  if (!OverlayTexts.empty()) {
    DrawOverlayTexts(Bitmap, WithWindow);
    return;
  }
  for (const TOverlayTextLine& line : TextOverlayLines(*this, WithWindow))
    DrawOverlayTextLine(Bitmap, line.Position, line.Text, line.Line);
}

// Only an empty input is skipped; text that cleans to nothing still goes through drawing. The font
// is a copy of DrawObjectFont, so only the bitmap's font changes.
void TDicomImage::DrawOverlayTextLine(TVemBitmap32& Bitmap, int Position, const std::string& Text, int Line) {
  if (Text.empty()) return;
  std::string text;
  CleanOverlayText(Text, text);
  TFont font = DrawObjectFont;
  font.SetSize(OverlayFontSize);
  Bitmap.SetFont(font);
  const TSize extent = Bitmap.TextExtent(text);
  const TPoint at = CornerOrigin(Position, Line, Bitmap.GetWidth(), Bitmap.GetHeight(), extent.cx, extent.cy);
  const bool antialiased = OverlayFontSize <= kLargestAntialiasedSize;
  if (OverlayTextColor == kOpaqueBlack) {
    // Black with a white shadow, readable on dark and bright parts of the picture alike.
    if (antialiased) {
      // The white shadow is drawn second, one pixel right and down, so it lies over the black
      // where the two meet.
      Bitmap.RenderText(at.X, at.Y, text, 0, kOpaqueBlack);
      Bitmap.RenderText(at.X + 1, at.Y + 1, text, 0, kOpaqueWhite);
    } else {
      Bitmap.GetFont().SetColor(clBlack);
      Bitmap.Textout(at.X, at.Y, text);
      Bitmap.GetFont().SetColor(clWhite);
      Bitmap.Textout(at.X + 1, at.Y + 1, text);
    }
  } else if (antialiased) {
    Bitmap.RenderText(at.X, at.Y, text, 0, OverlayTextColor);
  } else {
    Bitmap.GetFont().SetColor(WinColor(OverlayTextColor));
    Bitmap.Textout(at.X, at.Y, text);
  }
}

// Uses the same placement and colours as the 32-bit version, but always plain TextOut, never
// antialiased.
void TDicomImage::DrawOverlayTextLine(TBitmap& Bitmap, int Position, const std::string& Text, int Line) {
  if (Text.empty()) return;
  std::string text;
  CleanOverlayText(Text, text);
  TCanvas& canvas = Bitmap.GetCanvas();
  TFont font = DrawObjectFont;
  font.SetSize(OverlayFontSize);
  canvas.SetFont(font);
  // The texts lie over the picture; no cell background.
  canvas.GetBrush().SetStyle(bsClear);
  const TSize extent = canvas.TextExtent(text);
  const TPoint at = CornerOrigin(Position, Line, Bitmap.GetWidth(), Bitmap.GetHeight(), extent.cx, extent.cy);
  if (OverlayTextColor == kOpaqueBlack) {
    canvas.GetFont().SetColor(clBlack);
    canvas.TextOut(at.X, at.Y, text);
    canvas.GetFont().SetColor(clWhite);
    canvas.TextOut(at.X + 1, at.Y + 1, text);
  } else {
    canvas.GetFont().SetColor(WinColor(OverlayTextColor));
    canvas.TextOut(at.X, at.Y, text);
  }
}

// Uses the same flag and the same two top-right lines, 3 and 4, as GenericLayout.
void TDicomImage::DrawBodyPartText(TVemBitmap32& Bitmap) {
  if (Attributes == nullptr || Attributes->GetInteger(0x2811, 0x020D) != 1) return;
  OverlayFontSize = GetOverlayFontSize(Bitmap.GetWidth(), Bitmap.GetHeight());
  DrawOverlayTextLine(Bitmap, 2, Attributes->GetString(0x0018, 0x0015), 3);
  DrawOverlayTextLine(Bitmap, 2, Attributes->GetString(0x0008, 0x103E), 4);
}

void TDicomImage::DrawRuler(TVemBitmap32& Bitmap, bool Vertical, bool Horizontal) {
  const int width = Bitmap.GetWidth();
  const int height = Bitmap.GetHeight();
  // Without a picture or an image size there is no scale to show.
  if (width <= 0 || height <= 0 || Rows <= 0 || Columns <= 0) return;
  // Both spacings fall back to 0.05 together, decided by the row spacing alone.
  double sy = 0.05;
  double sx = 0.05;
  if (PixelSpacingY != 0) {
    sy = PixelSpacingY;
    sx = PixelSpacingX;
  }
  // Tick spacing in bitmap pixels is the picture's fit scale times Zoom over the spacing. Example:
  // a 512-pixel bitmap, 256 rows, Zoom 1, spacing 0.5 and DrawObjectUnitMM off give fit 2 and dy
  // 4; with it on, the unit of 10 gives dy 0.4.
  const double fit = std::min(static_cast<double>(height) / Rows, static_cast<double>(width) / Columns);
  const double unit = DrawObjectUnitMM ? 10.0 : 1.0;
  const double dy = fit * Zoom / (sy * unit);
  const double dx = fit * Zoom / (sx * unit);
  // A tiny or NaN spacing stops here, before the horizontal ruler too, which keeps the number of
  // ticks bounded.
  if (!(dy > 0.001)) return;
  const int x0 = static_cast<int>(Trunc(0.95 * width));
  const int y0 = static_cast<int>(Trunc(0.95 * height));
  if (Vertical) {
    Bitmap.LineS(x0, static_cast<int>(Round(0.3 * height)), x0, static_cast<int>(Round(0.7 * height)),
                 kOpaqueWhite);
    // Ticks run from 30% to 70% of the height and reach left from the line, every fifth 10 pixels
    // long and the others 5. With height 512 and dy 4, k = 0 to 51 are drawn, since 153.6 + 52 x 4
    // = 361.6 passes 358.4.
    for (int k = 0;; ++k) {
      const double y = 0.3 * height + k * dy;
      if (!(y <= 0.7 * height)) break;
      const int length = k % 5 == 0 ? 10 : 5;
      Bitmap.LineS(x0 - length, static_cast<int>(Round(y)), x0, static_cast<int>(Round(y)), kOpaqueWhite);
    }
  }
  // The horizontal ruler checks its own spacing, which differs from dy when the two pixel spacings
  // differ.
  if (dx > 0.001 && Horizontal) {
    Bitmap.LineS(static_cast<int>(Round(0.3 * width)), y0, static_cast<int>(Round(0.7 * width)), y0,
                 kOpaqueWhite);
    for (int k = 0;; ++k) {
      const double x = 0.3 * width + k * dx;
      if (!(x <= 0.7 * width)) break;
      const int length = k % 5 == 0 ? 10 : 5;
      Bitmap.LineS(static_cast<int>(Round(x)), y0 - length, static_cast<int>(Round(x)), y0, kOpaqueWhite);
    }
  }
}
