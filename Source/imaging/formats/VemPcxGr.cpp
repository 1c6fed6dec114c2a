/*
 * Reads and writes PCX files through the Gbm codec, then takes the resolution from, or writes it
 * into, the little-endian 16-bit words at header bytes 12 and 14.
 */
#include "VemPcxGr.h"

#include "GbmCodec.h"
#include "VemGbm.h"

bool TPcxGraphic::CanLoadFromStream(TStream* Stream) {
  uint8_t h[128] = {};
  const int64_t n = Stream->Read(h, sizeof h);
  // Seeking back by the count actually read leaves the position as it was, even when the stream
  // holds fewer than 128 bytes, which are refused.
  Stream->Seek(-n, soCurrent);
  return n == int64_t(sizeof h) && h[0] == 10 && (h[1] == 0 || (h[1] >= 2 && h[1] <= 5)) && h[2] == 1 &&
         (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8);
}

void TPcxGraphic::LoadPage(TStream* Stream, int) {
  TMemoryStream memory;
  TStream* source = StreamFromPosition(Stream, memory);
  uint8_t h[16] = {};
  source->Read(h, sizeof h);
  // Rewinding to the start of the copy lets GbmRead see the whole file.
  source->SetPosition(0);
  GbmRead(source, *this, "File.pcx", OnProgress, "");
  SetXDpi(ReadLe16(h + 12));
  SetYDpi(ReadLe16(h + 14));
}

void TPcxGraphic::SaveToStream(TStream* Stream) {
  const int64_t start = Stream->GetPosition();
  GbmWrite(Stream, *this, "File.pcx", OnProgress);
  const int64_t end = Stream->GetPosition();
  uint8_t dpi[4];
  WriteLe16(dpi, uint32_t(GetXDpi()));
  WriteLe16(dpi + 2, uint32_t(GetYDpi()));
  // The patch lands at start + 12 because GbmWrite began its header at start.
  Stream->SetPosition(start + 12);
  Stream->WriteBuffer(dpi, sizeof dpi);
  // Left at the end of the file, so that what follows is written after it.
  Stream->SetPosition(end);
}
