#include "RasterFormats.h"

#include <mutex>

#include "DibGraphic.h"
#include "VemDcxGr.h"
#include "VemJpgGr.h"
#include "VemPcxGr.h"
#include "VemPpmGr.h"
#include "VemTgaGr.h"
#include "VemTifGr.h"

namespace {

template <class T>
TGraphicFactory Factory() {
  return [] { return std::unique_ptr<TGraphic>(std::make_unique<T>()); };
}

}  // namespace

void RegisterRasterFormat(const std::string& Extension, const std::string& Description,
                          const std::string& ClassName, TGraphicFactory Create) {
  TPicture::RegisterFileFormat(Extension, Description, ClassName, std::move(Create));
}

void RegisterRasterFormats() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterRasterFormat("TIF", "TIFF file", "TTiffGraphic", Factory<TTiffGraphic>());
    RegisterRasterFormat("TIFF", "TIFF file", "TTiffGraphic", Factory<TTiffGraphic>());
    RegisterRasterFormat("JPG", "JPEG", "TJpegGraphic", Factory<TJpegGraphic>());
    RegisterRasterFormat("JPEG", "JPEG", "TJpegGraphic", Factory<TJpegGraphic>());
    RegisterRasterFormat("TGA", "Truevision Targa", "TTgaGraphic", Factory<TTgaGraphic>());
    RegisterRasterFormat("VST", "Truevision Vista", "TTgaGraphic", Factory<TTgaGraphic>());
    RegisterRasterFormat("AFI", "Truevision Targa", "TTgaGraphic", Factory<TTgaGraphic>());
    RegisterRasterFormat("PCX", "ZSoft PC Paintbrush", "TPcxGraphic", Factory<TPcxGraphic>());
    RegisterRasterFormat("PCC", "ZSoft PC Paintbrush", "TPcxGraphic", Factory<TPcxGraphic>());
    RegisterRasterFormat("DCX", "DCX file", "TDcxGraphic", Factory<TDcxGraphic>());
    RegisterRasterFormat("PPM", "Portable Pixelmap", "TPpmGraphic", Factory<TPpmGraphic>());
    RegisterRasterFormat("PGM", "Portable Greymap", "TPpmGraphic", Factory<TPpmGraphic>());
    RegisterRasterFormat("PBM", "Portable Bitmap", "TPpmGraphic", Factory<TPpmGraphic>());
    TPicture::RegisterClipboardFormat(CF_BITMAP, "TDibGraphic", Factory<TDibGraphic>());
  });
}
