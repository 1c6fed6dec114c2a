// Text overlays of an image: the overlay-text item of TDicomImage::OverlayTexts and the two text helpers of
// the corner texts. The drawing operations are members of TDicomImage (DCM_Image.h) defined in this library
// (DCM_ImageTextOverlay.cpp: modality layouts, corner lines, body-part text, ruler;
// DCM_ImageOverlayTexts.cpp: font size, overlay templates, text list).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"

class TDicomAttributes;
class TDicomImage;

// One application-defined overlay text. Position 1 to 6 draws at corner position Position - 1 of
// TDicomImage::DrawOverlayTextLine; other positions draw nothing. Template holds element placeholders
// "[group,element]" or "[group,element,index]" (decimal numbers, or hexadecimal after "$").
class TDicomOverlayText : public TObject {
 public:
  unsigned Position = 0;
  int Line = 0;
  std::string Template;
};

// Text as a corner line shows it: an ESC and the (up to) two characters after it are dropped, "^" is
// dropped and "=" becomes a blank, so that "DOE^JOHN=ZZ" reads "DOEJOHN ZZ".
void CleanOverlayText(std::string_view Text, std::string& Result);

// Item's template with its placeholders replaced by element texts of List: "[g,e]" the element's values
// joined by "\", "[g,e,i]" its value i; empty texts for absent elements and for placeholders without two
// numbers or with a number that is not a 16-bit group or element. Element texts "ROW" and "COL" become
// the arrows "←→" and "↑↓". S is empty for a nil List or an empty template.
void ExpandOverlayTemplate(const TDicomOverlayText& Item, TDicomAttributes* List, std::string& S);

// One corner text before cleaning: corner Position (0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right)
// and Line as TDicomImage::DrawOverlayTextLine takes them.
struct TOverlayTextLine {
  int Position = 0;
  int Line = 0;
  std::string Text;
  bool operator==(const TOverlayTextLine&) const = default;
};

// The corner texts that TDicomImage::DrawTextOverlay draws when the image has no overlay texts: the
// layout of its modality and the zoom line, in drawing order; empty texts included (they draw nothing).
std::vector<TOverlayTextLine> TextOverlayLines(TDicomImage& Image, bool WithWindow);
// The corner texts that TDicomImage::DrawOverlayTexts draws, in drawing order.
std::vector<TOverlayTextLine> OverlayTextsLines(TDicomImage& Image, bool WithWindow);
