/*
 * Loads and saves DCX files: a 4-byte magic number, then a table of 1024 little-endian 32-bit page
 * offsets ending at the first zero, then the PCX pages they point to. Reading checks the magic and
 * walks the table, and each page is handed to the PCX code as a stream of its own. Appending
 * writes the new page at the end through TStreamAppend and rewrites the table's first zero entry
 * only after the page is in the file.
 */
#include "VemDcxGr.h"

#include "GbmCodec.h"
#include "StreamAppend.h"

namespace {

constexpr const char* kInvalid = "The DCX file header is not valid";
// The magic is not counted among the entries; kFirstPage is where a new file's first page starts,
// 4 + 1024 × 4 = 4100.
constexpr int kTableEntries = 1024;
constexpr uint32_t kFirstPage = 4100;

// A short read raises the header error, so a table cut off by the end of the stream is refused.
uint32_t ReadEntry(TStream* Stream) {
  uint8_t b[4];
  if (Stream->Read(b, 4) != 4) throw EDcxError(kInvalid);
  return ReadLe32(b);
}

void WriteEntry(TStream* Stream, uint32_t Value) {
  uint8_t b[4];
  WriteLe32(b, Value);
  Stream->WriteBuffer(b, 4);
}

void CheckMagic(TStream* Stream) {
  if (ReadEntry(Stream) != DcxMagic) throw EDcxError(kInvalid);
}

}  // namespace

// Seeking back by the count actually read leaves the position unchanged, even after a short read.
bool TDcxGraphic::CanLoadFromStream(TStream* Stream) {
  uint8_t b[4] = {};
  const int64_t n = Stream->Read(b, 4);
  Stream->Seek(-n, soCurrent);
  return n == 4 && ReadLe32(b) == DcxMagic;
}

// Counts the nonzero entries after the magic, stopping at the first zero or after 1024.
int TDcxGraphic::ReadPageCount(TStream* Stream) {
  CheckMagic(Stream);
  int count = 0;
  while (count < kTableEntries && ReadEntry(Stream) != 0) ++count;
  return count;
}

// Offsets are taken from the stream's position at the call; a page ends where the next entry
// points, or at the stream's end when that entry is zero or the page is the 1024th.
void TDcxGraphic::LoadPage(TStream* Stream, int PageIndex) {
  const int64_t base = Stream->GetPosition();
  const int64_t size = Stream->GetSize();
  CheckMagic(Stream);
  if (PageIndex < 1 || PageIndex > kTableEntries) throw EDcxError(kInvalid);
  uint32_t offset = 0;
  for (int i = 0; i < PageIndex; ++i) {
    offset = ReadEntry(Stream);
    if (offset == 0) throw EDcxError(kInvalid);
  }
  const uint32_t next = PageIndex < kTableEntries ? ReadEntry(Stream) : 0;
  const int64_t end = next == 0 ? size - base : int64_t(next);
  // An offset below 8 would point into the magic or the first entry.
  if (int64_t(offset) < 8 || end <= int64_t(offset) || base + end > size) throw EDcxError(kInvalid);
  TMemoryStream page;
  Stream->SetPosition(base + offset);
  if (page.CopyFrom(Stream, end - offset) != end - offset) throw EDcxError(kInvalid);
  page.SetPosition(0);
  TPcxGraphic::LoadPage(&page, 1);
}

// A new file has one page: the first entry points to 4100 and the 1023 entries after it are zero.
void TDcxGraphic::SaveToStream(TStream* Stream) {
  WriteEntry(Stream, DcxMagic);
  WriteEntry(Stream, kFirstPage);
  for (int i = 0; i < kTableEntries - 2; ++i) WriteEntry(Stream, 0);
  WriteEntry(Stream, 0);
  TPcxGraphic::SaveToStream(Stream);
}

// Unlike LoadPage, offsets here are taken from the stream's start; they are 32-bit, so a larger
// stream is refused.
void TDcxGraphic::AppendToStream(TStream* Stream) {
  const int64_t size = Stream->GetSize();
  if (size == 0) {
    SaveToStream(Stream);
    return;
  }
  if (size > int64_t(UINT32_MAX)) throw EDcxError(kInvalid);
  Stream->SetPosition(0);
  CheckMagic(Stream);
  const uint32_t tableEnd = ReadEntry(Stream);
  if (tableEnd < 8 || tableEnd > size) throw EDcxError(kInvalid);
  // Entries up to the first zero one; that one must end before the table does.
  int64_t next = 8;
  for (uint32_t entry = tableEnd; entry != 0; next += 4) {
    if (next + 4 > tableEnd) throw EDcxError("The DCX file header is full");
    entry = ReadEntry(Stream);
  }
  const int64_t zeroAt = next - 4;
  // The new entry needs a zero after it inside the table: for a one-page file with a 4100-byte
  // table, zeroAt is 8 and 12 < 4100 passes.
  if (zeroAt + 4 >= tableEnd) throw EDcxError("The DCX file header is full");
  // The page goes in first and the table points to it only once it is in the file; an append that fails
  // leaves the file as it was.
  TStreamAppend append(Stream);
  try {
    Stream->SetPosition(size);
    TPcxGraphic::SaveToStream(Stream);
    uint8_t entries[8];
    // The new entry points to the old end of the stream, where the page was written, and is
    // followed by the new zero entry.
    WriteLe32(entries, uint32_t(size));
    WriteLe32(entries + 4, 0);
    append.Hold(zeroAt, entries, sizeof entries);
    append.Finish();
  } catch (...) {
    append.Undo();
    throw;
  }
}
