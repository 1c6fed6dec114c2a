#pragma once

// `TStreamAppend`: a page added to the end of a multi-page file in a stream, where the file's old bytes
// change only in the few places that point to the new page (a TIFF directory's link, a DCX table entry).
//
// The writer writes the new bytes at the end of the stream and hands the changes inside the old bytes to
// Hold instead of writing them. Finish then makes the new bytes reach the file and only after them writes
// the held changes, keeping the bytes they replace: a file cut off in between still holds its old pages,
// unchanged. An append that fails calls Undo, which cuts the stream back to its old size and puts back
// what Finish replaced, so that the file is left exactly as it was.

#include <cstdint>
#include <vector>

#include "Classes.h"

class TStreamAppend {
 public:
  // Makes what was written to the stream before reach the file, and takes its size as the end of the old
  // bytes.
  explicit TStreamAppend(TStream* Stream);
  TStreamAppend(const TStreamAppend&) = delete;
  TStreamAppend& operator=(const TStreamAppend&) = delete;

  int64_t GetOldSize() const { return FOldSize; }
  // Reads Count bytes of the old ones from Offset and answers how many it read; the stream's position is
  // left where it was. A file stream's bytes are read straight from its file, a small read with the bytes
  // after it up to a few KiB: an append finds its way through the file by small reads at places far apart (a
  // TIFF file's chain of directories, two reads a page), and through the stream each would read a whole
  // buffer of 64 KiB.
  int64_t ReadOld(int64_t Offset, void* Bytes, int64_t Count);
  // Keeps Count bytes meant for Offset (inside the old bytes) to be written by Finish; later ones win.
  void Hold(int64_t Offset, const void* Bytes, int64_t Count);
  // Makes what was written reach the file (a file stream's write error raises here), writes the held
  // bytes in place and makes them reach the file too; leaves the position at the end of the stream.
  void Finish();
  // Cuts the stream back to its old size and puts back the bytes Finish replaced. Never raises: it runs
  // while the append's error is on its way to the caller. A file stream that failed for writing writes
  // nothing more; its file is put back through its descriptor.
  void Undo() noexcept;

 private:
  struct TBytes {
    int64_t Offset;
    std::vector<uint8_t> Bytes;
  };
  void UndoThroughStream();
  void UndoThroughHandle(int Handle) const;

  TStream* FStream;
  int64_t FOldSize = 0;
  std::vector<TBytes> FHeld;
  std::vector<TBytes> FReplaced;  // the old bytes, in the order Finish replaced them
  int64_t FBlockOffset = 0;       // ReadOld's last block of a file stream's old bytes
  std::vector<uint8_t> FBlock;
};
