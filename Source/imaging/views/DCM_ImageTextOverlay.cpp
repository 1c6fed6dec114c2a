#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "DCM_ImageOverlay.h"
#include "DCM32.h"
#include "SysUtils.h"

void CleanOverlayText(std::string_view Text, std::string& Result) {
  Result.clear();
  Result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == 27) {
      i += 2;  // the loop's step drops the third; past the end the loop just stops
      continue;
    }
    if (c == '^') continue;
    Result += c == '=' ? ' ' : c;
  }
}

void TDicomImage::DrawTextOverlay(TVemBitmap32& /*Bitmap*/, bool /*WithWindow*/) {}

void TDicomImage::DrawOverlayTextLine(TVemBitmap32& /*Bitmap*/, int /*Position*/, const std::string& /*Text*/,
                                      int /*Line*/) {}

void TDicomImage::DrawOverlayTextLine(TBitmap& /*Bitmap*/, int /*Position*/, const std::string& /*Text*/,
                                      int /*Line*/) {}

void TDicomImage::DrawBodyPartText(TVemBitmap32& /*Bitmap*/) {}

void TDicomImage::DrawRuler(TVemBitmap32& /*Bitmap*/, bool /*Vertical*/, bool /*Horizontal*/) {}
