// Fuzz target: the input as a TIFF file for TTiffGraphic (page count, then up to four pages, at any declared
// size: the graphic's picture limit refuses what is too large).
//
// Properties: only Exception escapes; a loaded page is consistent with its header; every loaded page saves
// uncompressed and loads again to the same pixels.
#include <algorithm>

#include "FormatsFuzz.h"
#include "VemTifGr.h"

using namespace kestra::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const uint8_t kEmpty = 0;
  if (!Data) Data = &kEmpty;
  TInputStream input(Data, Size);
  TTiffGraphic g;
  g.PixelLimit = kFuzzPixelLimit;
  int pages = 0;
  try {
    pages = g.ReadPageCount(&input);
  } catch (const Exception&) {
    return 0;
  }
  for (int page = 1; page <= std::min(pages, 4); ++page) {
    input.SetPosition(0);
    try {
      g.LoadPage(&input, page);
    } catch (const Exception&) {
      continue;
    }
    CheckPicture(g, "tiff");
    g.SetCompression(tcNone);
    TMemoryStream saved;
    g.SaveToStream(&saved);
    saved.SetPosition(0);
    TTiffGraphic back;
    back.PixelLimit = kFuzzPixelLimit;
    back.LoadPage(&saved, 1);
    CheckSamePixels(g, back, "tiff");
  }
  return 0;
}
