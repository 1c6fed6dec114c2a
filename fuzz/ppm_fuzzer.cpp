// Fuzz target: the input as a PPM, PGM or PBM file for TPpmGraphic.
//
// Properties: only Exception escapes; a loaded picture is consistent with its header; it saves in its own
// variant and in the other one (plain or raw) and both load again to the same pixels.
#include "FormatsFuzz.h"
#include "VemPpmGr.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace kestra::fuzz;
  static const uint8_t kEmpty = 0;
  TInputStream input(Data ? Data : &kEmpty, Size);
  TPpmGraphic g;
  try {
    g.CanLoadFromStream(&input);
    g.LoadPage(&input, 1);
  } catch (const Exception&) {
    return 0;
  }
  CheckPicture(g, "ppm");
  for (bool raw : {g.Raw, !g.Raw}) {
    g.Raw = raw;
    TMemoryStream saved;
    g.SaveToStream(&saved);
    saved.SetPosition(0);
    TPpmGraphic back;
    back.LoadPage(&saved, 1);
    CheckSamePixels(g, back, raw ? "ppm raw" : "ppm plain");
  }
  return 0;
}
