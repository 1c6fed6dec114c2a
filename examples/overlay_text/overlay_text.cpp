// overlay_text IN.dcm OUT.bmp
// Loads a DICOM file, renders its first frame and draws the corner texts of its modality and the rulers
// over it, as the image views do, but with no window code. Prints the overlay font size and the size of
// the bitmap; exit status 1 when the file cannot be shown.
#include <cstdio>
#include <exception>

#include "DCM32.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: overlay_text IN.dcm OUT.bmp\n", stderr);
    return 2;
  }
  RegisterDicomImaging();
  try {
    TDicomDataset dataset;
    dataset.LoadFromFile(argv[1]);
    TDicomImage* image = dataset.GetAttributes()->GetImageData();
    if (image == nullptr) {
      std::fprintf(stderr, "overlay_text: %s holds no image\n", argv[1]);
      return 1;
    }
    image->SetCurrentFrame(0);
    TVemBitmap32 bitmap;
    if (!image->RenderToBitmap32(bitmap)) {
      std::fprintf(stderr, "overlay_text: frame 0 not decoded: %s\n", image->GetDecodeError(0).c_str());
      return 1;
    }
    const int fontSize = image->GetOverlayFontSize(bitmap.GetWidth(), bitmap.GetHeight());
    image->DrawTextOverlay(bitmap, true);
    image->DrawRuler(bitmap, true, true);
    bitmap.SaveToFile(argv[2]);
    std::printf("font %d, %dx%d\n", fontSize, bitmap.GetWidth(), bitmap.GetHeight());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "overlay_text: %s\n", e.what());
    return 1;
  }
  return 0;
}
