#include "StreamAppend.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DibGraphic.h"
#include "FileAt.h"

TStreamAppend::TStreamAppend(TStream* Stream) : FStream(Stream) {
  FlushWrittenBytes(Stream);
  FOldSize = Stream->GetSize();
}

namespace {

// Reads of a file stream's old bytes are served from one block of at least this size, read at the first of
// them: the two reads at a TIFF directory (its count, then its link after the entries) fall in one.
constexpr int64_t kReadBlock = 4096;

int64_t ReadAt(const TFileStream& File, int64_t Offset, void* Bytes, int64_t Count) {
  const int64_t done = ReadFileAt(File.GetHandle(), Offset, Bytes, Count);
  if (done < 0) throw EReadError("Cannot read file \"" + File.GetFileName() + "\": " + std::strerror(errno));
  return done;
}

}  // namespace

// The file holds every old byte as the stream sees it: the stream had nothing left to write when the append
// began, and the append writes through it only past the old bytes.
int64_t TStreamAppend::ReadOld(int64_t Offset, void* Bytes, int64_t Count) {
  const int64_t count = std::clamp<int64_t>(FOldSize - Offset, 0, Count);
  if (count == 0) return 0;
  auto* file = dynamic_cast<TFileStream*>(FStream);
  if (!file) {
    const int64_t position = FStream->GetPosition();
    FStream->SetPosition(Offset);
    const int64_t got = FStream->Read(Bytes, count);
    FStream->SetPosition(position);
    return got;
  }
  const int64_t blockEnd = FBlockOffset + int64_t(FBlock.size());
  if (Offset < FBlockOffset || Offset + count > blockEnd) {
    FBlock.resize(size_t(std::min(std::max(kReadBlock, count), FOldSize - Offset)));
    FBlock.resize(size_t(ReadAt(*file, Offset, FBlock.data(), int64_t(FBlock.size()))));
    FBlockOffset = Offset;
  }
  const int64_t got = std::min(count, FBlockOffset + int64_t(FBlock.size()) - Offset);
  std::memcpy(Bytes, FBlock.data() + (Offset - FBlockOffset), size_t(got));
  return got;
}

void TStreamAppend::Hold(int64_t Offset, const void* Bytes, int64_t Count) {
  if (Offset < 0 || Count < 0 || Count > FOldSize - Offset)
    throw EStreamError("An append changes only the bytes the stream held");
  const auto* b = static_cast<const uint8_t*>(Bytes);
  FHeld.push_back(TBytes{Offset, std::vector<uint8_t>(b, b + Count)});
}

void TStreamAppend::Finish() {
  FlushWrittenBytes(FStream);
  for (const TBytes& held : FHeld) {
    const int64_t count = int64_t(held.Bytes.size());
    TBytes old{held.Offset, std::vector<uint8_t>(held.Bytes.size())};
    FStream->SetPosition(held.Offset);
    FStream->ReadBuffer(old.Bytes.data(), count);
    FReplaced.push_back(std::move(old));
    FStream->SetPosition(held.Offset);
    FStream->WriteBuffer(held.Bytes.data(), count);
  }
  FHeld.clear();
  FlushWrittenBytes(FStream);
  FStream->Seek(0, soEnd);
}

void TStreamAppend::Undo() noexcept {
  auto* file = dynamic_cast<TFileStream*>(FStream);
  if (!file || file->GetLastWriteError() == 0) {
    try {
      UndoThroughStream();
      return;
    } catch (...) {
      // A file stream that fails here has failed for writing: its descriptor is left.
    }
  }
  if (file && file->GetLastWriteError() != 0) UndoThroughHandle(file->GetHandle());
}

void TStreamAppend::UndoThroughStream() {
  for (auto old = FReplaced.rbegin(); old != FReplaced.rend(); ++old) {
    FStream->SetPosition(old->Offset);
    FStream->WriteBuffer(old->Bytes.data(), int64_t(old->Bytes.size()));
  }
  if (FStream->GetSize() != FOldSize) FStream->SetSize(FOldSize);
  FlushWrittenBytes(FStream);
  FStream->SetPosition(FOldSize);
}

// The stream holds no bytes to write any more (a failed file stream empties its buffer), so nothing it
// still does can undo what is written here.
void TStreamAppend::UndoThroughHandle(int Handle) const {
  for (auto old = FReplaced.rbegin(); old != FReplaced.rend(); ++old)
    WriteFileAt(Handle, old->Offset, old->Bytes.data(), int64_t(old->Bytes.size()));
  while (::ftruncate(Handle, static_cast<off_t>(FOldSize)) != 0 && errno == EINTR) {
  }
}
