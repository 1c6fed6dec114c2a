/*
 * Reads and writes whole bitmaps through the bitmap module's calls, with the file type chosen from
 * the file name by gbm_guess_filetype. GbmRead reads the header, then the palette for fewer than
 * 24 bits per pixel, makes the picture and reads the pixels straight into its bits. GbmWrite maps
 * the picture's format to a bit count and writes its palette and bits.
 */
#include "VemGbm.h"

#include "Gbm.h"

namespace {

// The callback holds references to Graphic and OnProgress, so it must not outlive either; with no
// handler the module gets no callback.
GbmProgress Relay(TDibGraphic& Graphic, const TProgressEvent& OnProgress) {
  if (!OnProgress) return nullptr;
  return [&Graphic, &OnProgress](int Percent) { OnProgress(&Graphic, Percent); };
}

}  // namespace

void GbmRead(TStream* Stream, TDibGraphic& Graphic, const std::string& FileName,
             const TProgressEvent& OnProgress, const std::string& Options) {
  int fileType = 0;
  if (gbm_guess_filetype(FileName.c_str(), &fileType) != GBM_ERR_OK)
    throw EGbmError("gbm_guess_filetype failed.");
  GBM gbm;
  if (gbm_read_header(FileName.c_str(), Stream, fileType, &gbm, Options.c_str()) != GBM_ERR_OK)
    throw EGbmError("gbm_read_header failed.");
  TImageFormat format;
  if (!ImageFormatOfBitCount(gbm.bpp, format)) throw EGbmError("Internal error: Invalid image format");
  TLogPalette palette;
  if (gbm.bpp < 24) {
    GBMRGB entries[256] = {};
    if (gbm_read_palette(Stream, fileType, &gbm, entries) != GBM_ERR_OK)
      throw EGbmError("gbm_read_header failed.");
    // One entry per possible pixel value: 4 bits per pixel gives 1 << 4 = 16 entries.
    palette.palNumEntries = uint16_t(1 << gbm.bpp);
    for (int i = 0; i < palette.palNumEntries; ++i)
      palette.palPalEntry[size_t(i)] = TPaletteEntry{entries[i].r, entries[i].g, entries[i].b, 0};
  }
  // The palette is passed only for indexed formats; a true-colour picture gets none.
  Graphic.NewImage(gbm.w, gbm.h, format, gbm.bpp < 24 ? &palette : nullptr, 0, 0);
  if (OnProgress) OnProgress(&Graphic, 0);
  if (gbm_read_data(Stream, fileType, &gbm, Graphic.GetBits(), Relay(Graphic, OnProgress)) != GBM_ERR_OK)
    throw EGbmError("gbm_read_data failed.");
  if (OnProgress) OnProgress(&Graphic, 100);
}

void GbmWrite(TStream* Stream, TDibGraphic& Graphic, const std::string& FileName,
              const TProgressEvent& OnProgress) {
  int fileType = 0;
  if (gbm_guess_filetype(FileName.c_str(), &fileType) != GBM_ERR_OK)
    throw EGbmError("gbm_guess_filetype failed.");
  GBM gbm;
  gbm.w = Graphic.GetWidth();
  gbm.h = Graphic.GetHeight();
  switch (Graphic.GetImageFormat()) {
    case ifBlackWhite:
      gbm.bpp = 1;
      break;
    case ifGray16:
    case ifColor16:
      gbm.bpp = 4;
      break;
    case ifGray256:
    case ifColor256:
      gbm.bpp = 8;
      break;
    case ifTrueColor:
      gbm.bpp = 24;
      break;
    default:
      throw EGbmError("Internal error: Invalid image format");
  }
  // Checked after the format mapping, so an unsupported format raises its own error even for an
  // empty picture.
  if (Graphic.GetEmpty()) throw EGbmError("gbm_write failed.");
  GBMRGB palette[256] = {};
  const TLogPalette& logical = Graphic.GetLogPalette();
  // Entries past the picture's palette stay zero, and at most 256 are copied.
  for (int i = 0; i < logical.palNumEntries && i < 256; ++i)
    palette[i] = GBMRGB{logical.palPalEntry[size_t(i)].peRed, logical.palPalEntry[size_t(i)].peGreen,
                        logical.palPalEntry[size_t(i)].peBlue};
  if (gbm_write(FileName.c_str(), Stream, fileType, &gbm, gbm.bpp < 24 ? palette : nullptr, Graphic.GetBits(),
                "", Relay(Graphic, OnProgress)) != GBM_ERR_OK) {
    // RaiseRefusedWrite runs first; the generic write error is raised only if it returns.
    RaiseRefusedWrite(Stream);
    throw EGbmError("gbm_write failed.");
  }
}

// CopyFrom reads from Stream's own position, so when a copy is made Stream is left at its end; a
// source already at 0 is answered itself with no copy.
TStream* StreamFromPosition(TStream* Stream, TMemoryStream& Copy) {
  TStream* source = Stream;
  if (Stream->GetPosition() != 0) {
    const int64_t rest = Stream->GetSize() - Stream->GetPosition();
    if (rest > 0) Copy.CopyFrom(Stream, rest);
    source = &Copy;
  }
  source->SetPosition(0);
  return source;
}
