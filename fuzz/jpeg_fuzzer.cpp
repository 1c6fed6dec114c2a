// Fuzz target: the input as a JPEG file for TJpegGraphic, at any declared size (the graphic's picture limit
// refuses what is too large from the file's header).
//
// Properties: only Exception escapes; a loaded picture is gray or true colour and consistent with its
// header; it saves and loads again with the same size and format.
#include "FormatsFuzz.h"
#include "VemJpgGr.h"

using namespace kestra::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const uint8_t kEmpty = 0;
  if (!Data) Data = &kEmpty;
  TInputStream input(Data, Size);
  TJpegGraphic g;
  g.PixelLimit = kFuzzPixelLimit;
  try {
    g.CanLoadFromStream(&input);
    g.LoadPage(&input, 1);
  } catch (const Exception&) {
    return 0;
  }
  CheckPicture(g, "jpeg");
  if (g.GetImageFormat() != ifGray256 && g.GetImageFormat() != ifTrueColor)
    Fail("jpeg: format neither gray nor colour");
  TMemoryStream saved;
  g.SaveToStream(&saved);
  saved.SetPosition(0);
  TJpegGraphic back;
  back.PixelLimit = kFuzzPixelLimit;
  back.LoadPage(&saved, 1);
  if (back.GetWidth() != g.GetWidth() || back.GetHeight() != g.GetHeight() ||
      back.GetImageFormat() != g.GetImageFormat())
    Fail("jpeg: round trip changed size or format");
  return 0;
}
