// Fuzz target: the input as a bitmap file for the hand-off's bitmap reader (DecodeBitmapFile).
//
// Properties: only EBitmapFileError escapes; a bitmap that is read has the layout TBitmapFileImage in
// app/BitmapFiles.h describes (one index per pixel with a colour table of at most 2^bits entries, R, G, B per
// pixel otherwise); its gray picture is written as an 8-bit gray file that reads again to the same gray
// values.
#include <string>
#include <string_view>
#include <vector>

#include "BitmapFiles.h"
#include "FuzzSupport.h"
#include "LEADFrm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace kestra::fuzz;
  TBitmapFileImage image;
  try {
    image = DecodeBitmapFile(std::string_view(reinterpret_cast<const char*>(Data), Data ? Size : 0));
  } catch (const EBitmapFileError&) {
    return 0;
  }
  const size_t pixels = size_t(image.Width) * size_t(image.Height);
  if (image.Width <= 0 || image.Height <= 0) Fail("handoff: empty bitmap read");
  if (image.Pixels.size() != pixels * (image.HasPalette() ? 1 : 3)) Fail("handoff: pixel buffer size");
  if (image.HasPalette() && image.Palette.size() > (size_t(1) << image.BitCount))
    Fail("handoff: colour table");

  std::vector<uint8_t> gray;
  gray.reserve(pixels);
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      const TBitmapRGB c = image.Color(x, y);
      gray.push_back(GrayLevel(c.R, c.G, c.B));
    }
  const TBitmapFileImage back = DecodeBitmapFile(EncodeGrayBitmapFile(image.Width, image.Height, gray));
  if (back.BitCount != 8 || back.Width != image.Width || back.Height != image.Height)
    Fail("handoff: gray file header");
  if (back.Pixels != gray) Fail("handoff: gray file pixels");
  return 0;
}
