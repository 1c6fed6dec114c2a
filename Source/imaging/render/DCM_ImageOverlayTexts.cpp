/*
 * Turns an image's overlay-text items into corner lines and draws them, and sizes the overlay
 * font. ExpandOverlayTemplate scans a template character by character, collecting the
 * comma-separated fields of each bracketed placeholder; PlaceholderNumber parses each field and
 * PlaceholderText looks the element up in the attribute list. OverlayTextsLines expands every
 * item, appends the fixed lines, and both DrawOverlayTexts overloads draw that list in order.
 */
#include <algorithm>
#include <optional>

#include "DCM32.h"
#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "DCM_ImageOverlay.h"
#include "DCM_ValueText.h"
#include "SysUtils.h"

namespace {

// A placeholder number: decimal, or hexadecimal after "$"; none for any other text.
std::optional<int> PlaceholderNumber(const std::string& Text) {
  int value = 0;
  // A field that does not parse gives no number, which later empties the whole placeholder.
  if (!TryStrToInt(Trim33(Text), value)) return std::nullopt;
  return value;
}

// The text of one placeholder; empty unless it names a group and an element that fit in 16 bits.
std::string PlaceholderText(const std::vector<std::optional<int>>& Numbers, TDicomAttributes& List) {
  // Only two or three numbers form a placeholder, so "[16,32,1,2]" yields empty text.
  if (Numbers.size() != 2 && Numbers.size() != 3) return {};
  if (std::any_of(Numbers.begin(), Numbers.end(), [](const std::optional<int>& n) { return !n; })) return {};
  const int group = *Numbers[0];
  const int element = *Numbers[1];
  if (group < 0 || group > 0xFFFF || element < 0 || element > 0xFFFF) return {};
  const auto g = static_cast<uint16_t>(group);
  const auto e = static_cast<uint16_t>(element);
  std::string text;
  if (Numbers.size() == 2) {
    text = List.GetString(g, e);
  } else if (const TDicomAttribute* attribute = List.Find(g, e); attribute != nullptr) {
    text = attribute->GetAsString(*Numbers[2]);
  }
  // The arrow substitution applies to the text of any element, not just one.
  if (text == "ROW") return "\u2190\u2192";
  if (text == "COL") return "\u2191\u2193";
  return text;
}

}  // namespace

// Modes outside 0 to 3 leave base at 0, so the size is 0. For example, mode 2 with 512 x 400 at 5
// percent gives 25.6, which rounds to 26.
int TDicomImage::GetOverlayFontSize(int Width, int Height) const {
  int base = 0;
  switch (OverlaySizeMode) {
    case 0:
      base = Width;
      break;
    case 1:
      base = Height;
      break;
    case 2:
      base = std::max(Width, Height);
      break;
    case 3:
      base = std::min(Width, Height);
      break;
    default:
      break;
  }
  return static_cast<int>(Round(base * OverlayPercentage / 100.0));
}

void ExpandOverlayTemplate(const TDicomOverlayText& Item, TDicomAttributes* List, std::string& S) {
  S.clear();
  if (List == nullptr || Item.Template.empty()) return;
  bool inside = false;
  std::string collected;
  std::vector<std::optional<int>> numbers;
  for (const char c : Item.Template) {
    // A second '[' inside a placeholder restarts it and drops what was collected. A ']' outside
    // one is copied as plain text, and a '[' that is never closed drops the rest of the template.
    // For "[16,32]", the ',' pushes 16 and the ']' pushes 32.
    if (c == '[') {
      inside = true;
      collected.clear();
      numbers.clear();
    } else if (!inside) {
      S += c;
    } else if (c == ',') {
      numbers.push_back(PlaceholderNumber(collected));
      collected.clear();
    } else if (c == ']') {
      inside = false;
      // A lone number ("[16]") is no placeholder: nothing is appended.
      if (!numbers.empty()) {
        numbers.push_back(PlaceholderNumber(collected));
        S += PlaceholderText(numbers, *List);
      }
    } else {
      collected += c;
    }
  }
}

std::vector<TOverlayTextLine> OverlayTextsLines(TDicomImage& Image, bool WithWindow) {
  std::vector<TOverlayTextLine> lines;
  std::string text;
  for (const std::unique_ptr<TObject>& object : Image.OverlayTexts) {
    const auto* item = dynamic_cast<const TDicomOverlayText*>(object.get());
    if (item == nullptr) continue;
    ExpandOverlayTemplate(*item, Image.Attributes, text);
    // Items outside positions 1 to 6 are still expanded but are skipped; Position 3 maps to corner
    // 2.
    if (item->Position >= 1 && item->Position <= 6)
      lines.push_back({static_cast<int>(item->Position) - 1, item->Line, text});
  }
  // This line is always appended after the items, and it is empty without attributes.
  lines.push_back({2, 2, Image.Attributes != nullptr ? Image.Attributes->GetString(0x0008, 0x0080) : ""});
  if (WithWindow) lines.push_back({3, 1, Format("W = %5d  L = %5d", Image.WindowWidth, Image.WindowCenter)});
  return lines;
}

void TDicomImage::DrawOverlayTexts(TVemBitmap32& Bitmap, bool WithWindow) {
  for (const TOverlayTextLine& line : OverlayTextsLines(*this, WithWindow))
    DrawOverlayTextLine(Bitmap, line.Position, line.Text, line.Line);
}

void TDicomImage::DrawOverlayTexts(TBitmap& Bitmap, bool WithWindow) {
  for (const TOverlayTextLine& line : OverlayTextsLines(*this, WithWindow))
    DrawOverlayTextLine(Bitmap, line.Position, line.Text, line.Line);
}

// Row i sits at Top plus i times the height of "1". Each caption ends at CentreX and its value
// starts one pixel to the right.
void TDicomImage::DrawTextList(TVemBitmap32& Bitmap, double Top, double CentreX) {
  const int c = Bitmap.TextHeight("1");
  Bitmap.GetFont().SetColor(clBlue);
  for (int i = 0; i < TextList.GetCount(); ++i) {
    const std::string name = TextList.Names(i);
    const std::string caption = name + ":";
    const int y = static_cast<int>(Trunc(Top + static_cast<double>(c) * i));
    Bitmap.Textout(static_cast<int>(Trunc(CentreX - Bitmap.TextWidth(caption))), y, caption);
    Bitmap.Textout(static_cast<int>(Trunc(CentreX + 1)), y, TextList.GetValue(name));
  }
}
