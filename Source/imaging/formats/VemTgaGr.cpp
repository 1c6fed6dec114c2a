/*
 * Reads and writes Targa files through the Gbm codec, refusing to save any other image format.
 */
#include "VemTgaGr.h"

#include "GbmCodec.h"
#include "VemGbm.h"

bool TTgaGraphic::CanLoadFromStream(TStream* Stream) {
  uint8_t h[18] = {};
  const int64_t n = Stream->Read(h, sizeof h);
  Stream->Seek(-n, soCurrent);
  // A header shorter than 18 bytes is refused, with the position already restored.
  if (n != int64_t(sizeof h)) return false;
  switch (h[2]) {
    case 1:
    case 9:
      return h[16] == 8 && h[7] == 24;
    case 2:
    case 10:
      return h[16] == 16 || h[16] == 24 || h[16] == 32;
    case 3:
    case 11:
      return h[16] == 8;
    default:
      return false;
  }
}

void TTgaGraphic::LoadFromStream(TStream* Stream) {
  // Any stream load goes through page 1.
  LoadPage(Stream, 1);
}

void TTgaGraphic::LoadPage(TStream* Stream, int) {
  TMemoryStream memory;
  TStream* source = StreamFromPosition(Stream, memory);
  GbmRead(source, *this, "File.tga", OnProgress, "");
}

void TTgaGraphic::SaveToStream(TStream* Stream) {
  const TImageFormat f = GetImageFormat();
  // The format check runs before GbmWrite, so nothing reaches the stream when the format is
  // refused.
  if (f != ifGray256 && f != ifColor256 && f != ifTrueColor)
    throw ETgaError("TARGA image must be true color or 8 bit with palette");
  GbmWrite(Stream, *this, "File.tga", OnProgress);
}
