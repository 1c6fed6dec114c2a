/*
 * Registers the toolkit's raster graphic classes with TPicture. Each extension is mapped to a
 * description, a class name and a factory that makes a new instance of the class.
 * RegisterRasterFormats checks FindFileFormat before each extension and SupportsClipboardFormat
 * before claiming CF_BITMAP, so an earlier registration is kept.
 */
#include "RasterFormats.h"

#include <utility>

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
  // Each call of the returned factory builds a new T and hands it to the caller as a unique_ptr to
  // TGraphic.
  return [] { return std::unique_ptr<TGraphic>(std::make_unique<T>()); };
}

}  // namespace

void RegisterRasterFormat(const std::string& Extension, const std::string& Description,
                          const std::string& ClassName, TGraphicFactory Create) {
  TPicture::RegisterFileFormat(Extension, Description, ClassName, std::move(Create));
}

void RegisterRasterFormats() {
  // An extension or clipboard format that has a class already keeps it: it may be the program's own.
  auto file = [](const char* Extension, const char* Description, const char* ClassName,
                 TGraphicFactory Create) {
    if (TPicture::FindFileFormat(Extension) == nullptr)
      RegisterRasterFormat(Extension, Description, ClassName, std::move(Create));
  };
  // Aliases share a class (TIF and TIFF, JPG and JPEG, TGA, VST and AFI, PCX and PCC, and PPM, PGM
  // and PBM). Each extension is checked on its own, so one alias may keep another class while the
  // others are registered.
  file("TIF", "TIFF file", "TTiffGraphic", Factory<TTiffGraphic>());
  file("TIFF", "TIFF file", "TTiffGraphic", Factory<TTiffGraphic>());
  file("JPG", "JPEG", "TJpegGraphic", Factory<TJpegGraphic>());
  file("JPEG", "JPEG", "TJpegGraphic", Factory<TJpegGraphic>());
  file("TGA", "Truevision Targa", "TTgaGraphic", Factory<TTgaGraphic>());
  file("VST", "Truevision Vista", "TTgaGraphic", Factory<TTgaGraphic>());
  file("AFI", "Truevision Targa", "TTgaGraphic", Factory<TTgaGraphic>());
  file("PCX", "ZSoft PC Paintbrush", "TPcxGraphic", Factory<TPcxGraphic>());
  file("PCC", "ZSoft PC Paintbrush", "TPcxGraphic", Factory<TPcxGraphic>());
  file("DCX", "DCX file", "TDcxGraphic", Factory<TDcxGraphic>());
  file("PPM", "Portable Pixelmap", "TPpmGraphic", Factory<TPpmGraphic>());
  file("PGM", "Portable Greymap", "TPpmGraphic", Factory<TPpmGraphic>());
  file("PBM", "Portable Bitmap", "TPpmGraphic", Factory<TPpmGraphic>());
  if (!TPicture::SupportsClipboardFormat(CF_BITMAP))
    TPicture::RegisterClipboardFormat(CF_BITMAP, "TDibGraphic", Factory<TDibGraphic>());
}
