// Fuzz target: the input as a TIFF file for TTiffGraphic (page count, then up to four pages).
//
// Properties: only Exception escapes; a loaded page is consistent with its header; every loaded page saves
// uncompressed and loads again to the same pixels.
#include <tiffio.h>

#include <cstring>

#include "FormatsFuzz.h"
#include "VemTifGr.h"

namespace {

using namespace kestra::fuzz;

struct TPeek {
  const uint8_t* Data;
  size_t Size;
  size_t Position;
};
tmsize_t PeekRead(thandle_t H, void* B, tmsize_t N) {
  auto* p = static_cast<TPeek*>(H);
  const size_t n = std::min(size_t(N), p->Size - std::min(p->Position, p->Size));
  if (n) std::memcpy(B, p->Data + p->Position, n);
  p->Position += n;
  return tmsize_t(n);
}
tmsize_t PeekWrite(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t PeekSeek(thandle_t H, toff_t O, int W) {
  auto* p = static_cast<TPeek*>(H);
  p->Position = size_t(W == SEEK_SET ? O : W == SEEK_CUR ? p->Position + O : p->Size + O);
  return p->Position;
}
int PeekClose(thandle_t) {
  return 0;
}
toff_t PeekSize(thandle_t H) {
  return static_cast<TPeek*>(H)->Size;
}
int PeekMap(thandle_t, void**, toff_t*) {
  return 0;
}
void PeekUnmap(thandle_t, void*, toff_t) {}
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// True when page Page (1-based) exists and is small enough to be worth reading.
bool SmallPage(const uint8_t* Data, size_t Size, int Page) {
  TPeek peek{Data, Size, 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TIFF* tif = TIFFClientOpenExt("", "rm", &peek, PeekRead, PeekWrite, PeekSeek, PeekClose, PeekSize, PeekMap,
                                PeekUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return true;  // the reader's own refusal is what is tested
  bool small = true;
  if (TIFFSetDirectory(tif, tdir_t(Page - 1))) {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    small = int64_t(w) * int64_t(h) <= kMaxFuzzPixels;
  }
  TIFFClose(tif);
  return small;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const uint8_t kEmpty = 0;
  if (!Data) Data = &kEmpty;
  TInputStream input(Data, Size);
  TTiffGraphic g;
  int pages = 0;
  try {
    pages = g.ReadPageCount(&input);
  } catch (const Exception&) {
    return 0;
  }
  for (int page = 1; page <= std::min(pages, 4); ++page) {
    if (!SmallPage(Data, Size, page)) continue;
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
    back.LoadPage(&saved, 1);
    CheckSamePixels(g, back, "tiff");
  }
  return 0;
}
