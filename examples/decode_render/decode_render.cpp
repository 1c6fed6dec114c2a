// decode_render IN.dcm OUT.bmp
// Loads a DICOM file, decodes its first frame and renders it with the file's window into a 32-bit
// bitmap, written as a BMP file. Prints the bitmap's size; exit status 1 when the file cannot be shown.
#include <cstdio>
#include <exception>

#include "DCM32.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: decode_render IN.dcm OUT.bmp\n", stderr);
    return 2;
  }
  // Once per program: element lists then make their images through the pixel pipeline.
  RegisterDicomImaging();
  try {
    TDicomDataset dataset;
    dataset.LoadFromFile(argv[1]);
    TDicomImage* image = dataset.GetAttributes()->GetImageData();
    if (image == nullptr) {
      std::fprintf(stderr, "decode_render: %s holds no image\n", argv[1]);
      return 1;
    }
    image->SetCurrentFrame(0);
    TVemBitmap32 bitmap;
    if (!image->RenderToBitmap32(bitmap)) {
      std::fprintf(stderr, "decode_render: frame 0 not decoded: %s\n", image->GetDecodeError(0).c_str());
      return 1;
    }
    bitmap.SaveToFile(argv[2]);
    std::printf("%dx%d\n", bitmap.GetWidth(), bitmap.GetHeight());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "decode_render: %s\n", e.what());
    return 1;
  }
  return 0;
}
