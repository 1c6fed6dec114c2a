#include "StreamAppend.h"

#include <unistd.h>

#include <cerrno>

#include "DibGraphic.h"

TStreamAppend::TStreamAppend(TStream* Stream) : FStream(Stream), FOldSize(Stream->GetSize()) {}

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
  for (auto old = FReplaced.rbegin(); old != FReplaced.rend(); ++old) {
    size_t done = 0;
    while (done < old->Bytes.size()) {
      const ssize_t n = ::pwrite(Handle, old->Bytes.data() + done, old->Bytes.size() - done,
                                 static_cast<off_t>(old->Offset + int64_t(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  while (::ftruncate(Handle, static_cast<off_t>(FOldSize)) != 0 && errno == EINTR) {
  }
}
