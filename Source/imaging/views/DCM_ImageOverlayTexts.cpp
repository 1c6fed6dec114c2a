/*
 * Works out the size of overlay text from a picture's width and height and the image's
 * OverlayPercentage.
 */
#include <cmath>

#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "DCM_ImageOverlay.h"
#include "DCM_ValueText.h"
#include "DCM32.h"
#include "SysUtils.h"

int TDicomImage::GetOverlayFontSize(int Width, int Height) const {
  int base = 0;
  switch (OverlaySizeMode) {
    case 0: base = Width; break;
    case 1: base = Height; break;
    case 2: base = std::max(Width, Height); break;
    case 3: base = std::min(Width, Height); break;
    default: break;
  }
  // OverlaySizeMode picks the width, the height, the larger or the smaller side; any other mode
  // gives 0. Example: 512x400, mode 3, 5 percent: Round(20.0) = 20.
  return static_cast<int>(Round(base * OverlayPercentage / 100.0));
}

void ExpandOverlayTemplate(const TDicomOverlayText& /*Item*/, TDicomAttributes* /*List*/, std::string& S) {
  S.clear();
}

void TDicomImage::DrawOverlayTexts(TVemBitmap32& /*Bitmap*/, bool /*WithWindow*/) {}

void TDicomImage::DrawOverlayTexts(TBitmap& /*Bitmap*/, bool /*WithWindow*/) {}

void TDicomImage::DrawTextList(TVemBitmap32& /*Bitmap*/, double /*Top*/, double /*CentreX*/) {}
