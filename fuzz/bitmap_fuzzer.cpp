// Fuzz target: the bitmap module's readers. The first input byte chooses the reader, the rest is the file:
//   0 BMP through the module's interface (options from bit 7 of the byte: "inv invb"), 1 PCX (TPcxGraphic),
//   2 TGA (TTgaGraphic), 3 DCX (TDcxGraphic, page count and up to four pages).
//
// Properties: only Exception escapes (the module's interface answers a code); the module writes only inside
// the picture it was given; a loaded PCX or TGA picture saves and loads again to the same pixels.
#include <vector>

#include "FormatsFuzz.h"
#include "Gbm.h"
#include "VemDcxGr.h"
#include "VemPcxGr.h"
#include "VemTgaGr.h"

namespace {

using namespace kestra::fuzz;

void ReadBmp(TStream* File, bool Options) {
  const char* options = Options ? "inv invb" : "";
  int type = 0;
  gbm_guess_filetype("x.bmp", &type);
  GBM gbm;
  if (gbm_read_header("x.bmp", File, type, &gbm, options) != GBM_ERR_OK) return;
  // Any size the module's own bound (2^28 pixels) lets through; uncompressed rows must be in the file.
  GBMRGB palette[256];
  if (gbm_read_palette(File, type, &gbm, palette) != GBM_ERR_OK) return;
  // A guard band after the picture shows any write past its end.
  const size_t size = size_t((int64_t(gbm.w) * gbm.bpp + 31) / 32 * 4) * size_t(gbm.h);
  std::vector<uint8_t> data(size + 64, 0xA5);
  if (gbm_read_data(File, type, &gbm, data.data(), nullptr) != GBM_ERR_OK) return;
  for (size_t i = size; i < data.size(); ++i)
    if (data[i] != 0xA5) Fail("bmp: data written past the picture");
}

template <class T>
void RoundTrip(T& G, const char* Where) {
  CheckPicture(G, Where);
  TMemoryStream saved;
  G.SaveToStream(&saved);
  saved.SetPosition(0);
  T back;
  back.PixelLimit = kFuzzPixelLimit;
  back.LoadPage(&saved, 1);
  CheckSamePixels(G, back, Where);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t selector = Data[0];
  TInputStream input(Data + 1, Size - 1);
  switch (selector & 3) {
    case 0:
      ReadBmp(&input, (selector & 0x80) != 0);
      break;
    case 1: {
      TPcxGraphic g;
      g.PixelLimit = kFuzzPixelLimit;
      try {
        g.CanLoadFromStream(&input);
        g.LoadPage(&input, 1);
      } catch (const Exception&) {
        return 0;
      }
      RoundTrip(g, "pcx");
      break;
    }
    case 2: {
      TTgaGraphic g;
      g.PixelLimit = kFuzzPixelLimit;
      try {
        g.CanLoadFromStream(&input);
        g.LoadFromStream(&input);
      } catch (const Exception&) {
        return 0;
      }
      if (g.GetImageFormat() == ifTrueColor || g.GetImageFormat() == ifColor256) RoundTrip(g, "tga");
      break;
    }
    default: {
      TDcxGraphic g;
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
          // The page's PCX header is checked for its size through the whole load.
          g.LoadPage(&input, page);
        } catch (const Exception&) {
          continue;
        }
        CheckPicture(g, "dcx");
      }
      break;
    }
  }
  return 0;
}
