/*
 * Implements the transform base and the negative transform. The base's in-place Apply runs
 * ApplyOnDest into a temporary image and assigns the result back. The negative goes the other way:
 * its ApplyOnDest copies Source into Dest, then complements Dest in place. Progress passes
 * FLastProgress to ReportProgress and keeps what it returns, and the negative resets it to -1
 * before each run.
 */
#include "ImageTransform.h"

#include <cstring>
#include <vector>

#include "SysUtils.h"

void TImageTransform::Progress(int Current, int Low, int High) {
  FLastProgress = ReportProgress(this, Current, Low, OnProgress, High, FLastProgress);
}

void TImageTransform::Apply(TDibGraphic& Graphic) {
  TDibGraphic temporary;
  ApplyOnDest(Graphic, temporary);
  Graphic.Assign(&temporary);
}

void TImageTransform::ApplyOnDest(TDibGraphic&, TDibGraphic&) {
  throw EPavlixError(Format("Method %s not implemented for %s class", "\"ApplyOnDest\"", ClassNameOf(this)));
}

void TNegativeTransform::Apply(TDibGraphic& Graphic) {
  FLastProgress = -1;
  Progress(0, 0, 100);
  const int width = Graphic.GetWidth(), height = Graphic.GetHeight();
  switch (Graphic.GetImageFormat()) {
    case ifBlackWhite:
    case ifGray16:
    case ifGray256:
      for (int y = 0; y < height; ++y) {
        uint8_t* row = Graphic.ScanLine(y);
        // Gray and black-and-white rows are complemented across the whole stride, including any
        // padding bytes.
        for (int i = 0; i < Graphic.GetStride(); ++i) row[i] = uint8_t(~row[i]);
        Progress(y, 0, height - 1);
      }
      break;
    case ifTrueColor:
      for (int y = 0; y < height; ++y) {
        uint8_t* row = Graphic.ScanLine(y);
        // Only the pixel bytes are complemented, three per pixel, not the rest of the stride.
        for (int i = 0; i < width * 3; ++i) row[i] = uint8_t(~row[i]);
        Progress(y, 0, height - 1);
      }
      break;
    case ifColor16:
    case ifColor256: {
      TLogPalette palette = Graphic.GetLogPalette();
      for (int i = 0; i < palette.palNumEntries; ++i) {
        TPaletteEntry& e = palette.palPalEntry[size_t(i)];
        e.peRed = uint8_t(~e.peRed);
        e.peGreen = uint8_t(~e.peGreen);
        e.peBlue = uint8_t(~e.peBlue);
      }
      // The pixel indices are copied out before NewImage and back after it, so they keep their
      // values under the complemented palette whatever NewImage does to the bits.
      std::vector<uint8_t> bits(Graphic.GetBits(), Graphic.GetBits() + Graphic.GetImageSize());
      Graphic.NewImage(width, height, Graphic.GetImageFormat(), &palette, Graphic.GetXDpi(),
                       Graphic.GetYDpi());
      if (!bits.empty()) std::memcpy(Graphic.GetBits(), bits.data(), bits.size());
      break;
    }
    default:
      break;
  }
  Progress(100, 0, 100);
}

void TNegativeTransform::ApplyOnDest(TDibGraphic& Source, TDibGraphic& Dest) {
  Dest.Assign(&Source);
  Apply(Dest);
}
