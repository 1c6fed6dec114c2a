/*
 * Streams over memory and over files. TStream derives position and size from the class's own Seek,
 * and ReadBuffer/WriteBuffer throw when a transfer stops short. TMemoryStream owns a malloc'd
 * block that grows in 8 KiB steps. TFileStream wraps a descriptor and, for a regular file only,
 * keeps one buffer holding either bytes last read or bytes written but not yet sent (FWriting).
 * FPosition is the stream's position, and FFilePosition is where the descriptor was last left, so
 * lseek is skipped when they agree. A failed write is kept in FLastWriteError, and Flush or
 * SetSize raises it later.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Classes.h"
#include "ReplacementFile.h"

// ---- TStream ----

int64_t TStream::GetPosition() {
  // Seek(0, soCurrent) answers the position without moving it.
  return Seek(0, soCurrent);
}

void TStream::SetPosition(int64_t pos) {
  Seek(pos, soBeginning);
}

// Goes to the end to learn the size and returns to the saved position. On a TFileStream, the soEnd
// seek first writes out any buffered bytes, so the size includes them.
int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// The base stream cannot be resized; a stream that can be resized supplies its own SetSize.
void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

// A count of 0 never calls Read. A negative count or a short read throws: asking for 10 bytes when
// 4 are left raises EReadError.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

// A short write is reported through RaiseWriteError, which TFileStream also defines, there with
// the system's reason.
void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count != 0 && Write(buffer, count) != count)) RaiseWriteError();
}

void TStream::RaiseWriteError() const {
  throw EWriteError("Stream write error");
}

// A count of 0 means the whole source from its start: its position is reset and its size taken.
// Any other count copies from the source's current position. 150000 bytes go as 65536, 65536 and
// 18928, and each chunk must be read in full or ReadBuffer throws.
int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  if (source == nullptr) throw EInvalidArgument("CopyFrom: no source stream");
  if (count == 0) {
    source->SetPosition(0);
    count = source->GetSize();
  }
  if (count < 0) throw EReadError("Stream read error");
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer is no larger than the copy, so a 10-byte copy allocates 10 bytes.
  std::vector<char> buf(static_cast<size_t>(std::min(count, kChunk)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min(left, kChunk);
    source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

// ---- TCustomMemoryStream ----

void TCustomMemoryStream::SetPointer(void* ptr, int64_t size) {
  // Sets the block and its size but leaves the position as it was; a position past the new size
  // makes Read answer 0.
  FMemory = ptr;
  FSize = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // At or past the end, nothing is read. Otherwise only what is left is read: with FSize 10,
  // FPosition 7 and count 5, 3 bytes are copied.
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, static_cast<const char*>(FMemory) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = FPosition;
      break;
    case soEnd:
      base = FSize;
      break;
  }
  // A position before the start is not a position; one past the end is (a write there grows the stream).
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) {
    throw EStreamError("Invalid stream position");
  }
  FPosition = base + offset;
  return FPosition;
}

// Writes the whole block whatever the position is; an empty stream writes nothing.
void TCustomMemoryStream::SaveToStream(TStream* stream) {
  if (FSize != 0) stream->WriteBuffer(FMemory, FSize);
}

// The bytes go into the TFileStream that SaveReplacingFile hands to the callback; how the target
// is replaced is up to SaveReplacingFile.
void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  SaveReplacingFile(fileName, [&](TFileStream& File) { SaveToStream(&File); });
}

// ---- TMemoryStream ----

TMemoryStream::~TMemoryStream() {
  // free(nullptr) does nothing, so a stream that never grew is freed without a check.
  std::free(FMemory);
}

// NewCapacity is in and out: a positive request other than FSize is rounded up to a multiple of
// 0x2000 (10000 becomes 16384; 8192 stays), and the caller stores the rounded value. An unchanged
// capacity keeps the block, and 0 frees it and answers null.
void* TMemoryStream::Realloc(int64_t& NewCapacity) {
  constexpr int64_t kDelta = 0x2000;
  if (NewCapacity > 0 && NewCapacity != FSize) {
    // Rounding up would overflow int64 past this point.
    if (NewCapacity > std::numeric_limits<int64_t>::max() - (kDelta - 1)) {
      throw EOutOfMemory("Out of memory while expanding memory stream");
    }
    // The mask rounds correctly only because kDelta is a power of two.
    NewCapacity = (NewCapacity + (kDelta - 1)) & ~(kDelta - 1);
  }
  if (NewCapacity == FCapacity) return FMemory;
  if (NewCapacity == 0) {
    std::free(FMemory);
    return nullptr;
  }
  // No single block above 1 TiB is ever requested; such a size is a damaged length.
  void* p =
      NewCapacity > (int64_t{1} << 40) ? nullptr : std::realloc(FMemory, static_cast<size_t>(NewCapacity));
  // A failed realloc leaves the old block in place, so FMemory is still valid when this throws.
  if (p == nullptr) throw EOutOfMemory("Out of memory while expanding memory stream");
  return p;
}

// Shrinking below the size cuts the size to match; the position is not touched.
void TMemoryStream::SetCapacity(int64_t capacity) {
  if (capacity < 0) throw EStreamError("Invalid stream capacity");
  void* p = Realloc(capacity);
  FMemory = p;
  FCapacity = capacity;
  if (FSize > FCapacity) FSize = FCapacity;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

// The capacity is raised only when it is too small, so shrinking the size keeps the block.
void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  const int64_t oldPosition = FPosition;
  if (size > FCapacity) SetCapacity(size);
  FSize = size;
  // A position beyond the new end is brought back to it.
  if (oldPosition > size) Seek(0, soEnd);
}

// A count that would carry the end past int64 answers 0, which WriteBuffer turns into an error.
// Writing past the end grows the stream: with FSize 4, FPosition 10 and count 2, bytes 4 to 9 are
// zeroed and FSize becomes 12.
int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  if (count > std::numeric_limits<int64_t>::max() - FPosition) return 0;
  const int64_t end = FPosition + count;
  if (end > FSize) {
    if (end > FCapacity) SetCapacity(end);
    // Bytes between the old end and a position beyond it read as zeros.
    if (FPosition > FSize)
      std::memset(static_cast<char*>(FMemory) + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(static_cast<char*>(FMemory) + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// Sizes the block first so the whole source, read from its start, fits; then the own position goes
// back to 0.
void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const int64_t count = stream->GetSize();
  SetSize(count);
  if (count != 0) stream->ReadBuffer(FMemory, count);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode)
    : TFileStream(AT_FDCWD, FileName, FileName, Mode) {}

// Folder and Name locate the file for openat; FileName appears only in messages. With fmCreate the
// file is created or truncated (fmExclusive: created only if absent), mode 0666 less the umask.
// Otherwise the low four bits of Mode choose the access.
TFileStream::TFileStream(int Folder, const std::string& Name, const std::string& FileName, uint16_t Mode)
    : FFileName(FileName) {
  struct stat st {};
  if ((Mode & fmCreate) == fmCreate) {  // sharing flags may be added to fmCreate
    const bool exclusive = (Mode & fmExclusive) != 0;
    // A pipe or device is opened write-only, as every writer opens it: a pipe then waits for a reader
    // rather than taking bytes that no reader will get (opened for reading too, it is its own reader).
    const bool device = !exclusive && ::fstatat(Folder, Name.c_str(), &st, 0) == 0 &&
                        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    // With O_EXCL the open fails on any existing name, a symbolic link included.
    FHandle =
        ::openat(Folder, Name.c_str(),
                 (device ? O_WRONLY : O_RDWR) | O_CREAT | (exclusive ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0666);
    if (FHandle < 0) {
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(errno));
    }
    FWritable = true;
    // If fstat fails, st_mode stays 0, and the stream is left unbuffered.
    if (::fstat(FHandle, &st) != 0) st.st_mode = 0;
  } else {
    int flags = O_RDONLY;
    // Any value of the low four bits other than the write and read-write modes opens read-only.
    switch (Mode & 0x0F) {
      case fmOpenWrite:
        flags = O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags = O_RDWR;
        break;
      default:
        flags = O_RDONLY;
        break;
    }
    FHandle = ::openat(Folder, Name.c_str(), flags | O_CLOEXEC);
    if (FHandle >= 0) {
      // A directory can be opened read-only, so it is closed afterwards and reported as EISDIR
      // through the same EFOpenError.
      if (::fstat(FHandle, &st) != 0) {
        st.st_mode = 0;
      } else if (S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        errno = EISDIR;
      }
    }
    if (FHandle < 0) throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
    FWritable = flags != O_RDONLY;
  }
  // Only a regular file is buffered: a device may answer seeks in its own way (/dev/null goes nowhere),
  // which its callers see only when every seek reaches it.
  FBuffered = S_ISREG(st.st_mode);
}

// Takes over Handle, which the destructor closes. It is taken as writable without asking the
// system, and it is buffered only if it is a regular file.
TFileStream::TFileStream(int Handle, const std::string& FileName)
    : FFileName(FileName), FHandle(Handle), FWritable(true) {
  struct stat st {};
  FBuffered = ::fstat(FHandle, &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<TFileStream> TFileStream::FromHandle(int Handle, const std::string& FileName) {
  return std::unique_ptr<TFileStream>(new TFileStream(Handle, FileName));
}

// Pending buffered bytes are written out, but a failure at this point is not reported.
TFileStream::~TFileStream() {
  if (FHandle < 0) return;
  if (FWriting) WriteBufferedBytes();
  ::close(FHandle);
}

// Retries after EINTR and stops at the end of the file or at an error, answering what was read so
// far. FFilePosition follows the descriptor.
int64_t TFileStream::ReadFile(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  FFilePosition += done;
  return done;
}

// A write that takes nothing is recorded as EIO, so a later RaiseWriteError still has a reason to
// give.
int64_t TFileStream::WriteFile(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(FHandle, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FLastWriteError = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  FFilePosition += done;
  return done;
}

// Consecutive buffered writes need no lseek: each flush leaves the descriptor at FBufferStart +
// count, which is where the next buffer starts.
bool TFileStream::SeekFile(int64_t position) {
  if (position == FFilePosition) return true;
  const off_t r = ::lseek(FHandle, static_cast<off_t>(position), SEEK_SET);
  if (r < 0) return false;
  FFilePosition = r;
  return true;
}

void TFileStream::MoveFileTo(int64_t position) {
  if (!SeekFile(position)) throw EStreamError("Invalid stream position");
}

// The buffer is emptied before the write, so bytes that fail to go out are dropped; only
// FLastWriteError remains. Answers true when nothing was pending.
bool TFileStream::WriteBufferedBytes() {
  const int64_t count = FBufferLength;
  FWriting = false;
  FBufferLength = 0;
  if (count == 0) return true;
  if (!SeekFile(FBufferStart)) {
    FLastWriteError = errno;
    return false;
  }
  return WriteFile(FBuffer.data(), count) == count;
}

void TFileStream::WriteBufferedBytesOrRaise() {
  if (!WriteBufferedBytes()) RaiseWriteError();
}

// With no recorded system error, this falls back to the generic stream message.
void TFileStream::RaiseWriteError() const {
  if (FLastWriteError == 0) TStream::RaiseWriteError();
  throw EWriteError("Cannot write file \"" + FFileName + "\": " + std::strerror(FLastWriteError));
}

// Also raises an error recorded by an earlier write that answered short.
void TFileStream::Flush() {
  if (FWriting) WriteBufferedBytes();
  if (FLastWriteError != 0) RaiseWriteError();
}

// On a buffered stream, pending writes go out first, so the buffer then holds bytes read from the
// file. Each pass takes bytes from the buffer when the position lies inside it, reads a large
// remainder straight into the caller's memory, or otherwise refills the buffer at the position.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (!FBuffered) return ReadFile(buffer, count);
  if (count <= 0) return 0;
  if (FWriting) WriteBufferedBytesOrRaise();
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (FPosition >= FBufferStart && FPosition < FBufferStart + FBufferLength) {
      const int64_t n = std::min(count - done, FBufferStart + FBufferLength - FPosition);
      std::memcpy(out + done, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(n));
      done += n;
      FPosition += n;
    } else if (count - done >= kBufferSize) {
      MoveFileTo(FPosition);
      const int64_t got = ReadFile(out + done, count - done);
      done += got;
      FPosition += got;
      break;  // all that was asked, or the end of the file
    } else {
      if (FBuffer.empty()) FBuffer.resize(static_cast<size_t>(kBufferSize));
      MoveFileTo(FPosition);
      FBufferStart = FPosition;
      // A short fill is kept; only an empty one means the end of the file.
      FBufferLength = ReadFile(FBuffer.data(), kBufferSize);
      if (FBufferLength == 0) break;
    }
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  // While an error is recorded, every write answers 0, so WriteBuffer raises it.
  if (count <= 0 || FLastWriteError != 0) return 0;
  if (!FBuffered) return WriteFile(buffer, count);
  if (!FWritable) {
    // Refused by the system with its reason, as a write that stopped short.
    MoveFileTo(FPosition);
    const int64_t done = WriteFile(buffer, count);
    // The position advances by what the system took, which for a read-only descriptor is nothing.
    FPosition += done;
    return done;
  }
  // Starting a write buffer drops whatever bytes were cached from reading.
  if (!FWriting) {
    FWriting = true;
    FBufferStart = FPosition;
    FBufferLength = 0;
  }
  // The position lies in the buffered bytes or at their end: a length patched after the bytes it counts is
  // patched in the buffer.
  if (FPosition - FBufferStart + count > kBufferSize) {
    // Bytes written before, which the caller was told were written, were lost: this write stops short.
    if (!WriteBufferedBytes()) return 0;
    // A write at least as large as the buffer goes straight to the file.
    if (count >= kBufferSize) {
      MoveFileTo(FPosition);
      const int64_t done = WriteFile(buffer, count);
      FPosition += done;
      return done;
    }
    // WriteBufferedBytes cleared FWriting, so the new buffer must set it again.
    FWriting = true;
    FBufferStart = FPosition;
  }
  if (FBuffer.empty()) FBuffer.resize(static_cast<size_t>(kBufferSize));
  std::memcpy(FBuffer.data() + (FPosition - FBufferStart), buffer, static_cast<size_t>(count));
  FPosition += count;
  // The length is the furthest byte written, so a patch inside the buffer never shortens it.
  FBufferLength = std::max(FBufferLength, FPosition - FBufferStart);
  return count;
}

// Without a buffer, or from the end (whose offset only the system knows), the pending bytes are
// flushed and lseek decides; both positions then take its answer. Otherwise the position is only
// computed, and the write buffer is flushed when the target leaves the range from its start to its
// end.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!FBuffered || origin == soEnd) {
    if (FWriting) WriteBufferedBytesOrRaise();
    const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
    const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (r < 0) throw EStreamError("Invalid stream position");
    FPosition = FFilePosition = r;
    return r;
  }
  const int64_t base = origin == soBeginning ? 0 : FPosition;
  // The limit is off_t's, since the position will reach lseek.
  if ((offset > 0 && base > std::numeric_limits<off_t>::max() - offset) || base + offset < 0) {
    throw EStreamError("Invalid stream position");
  }
  const int64_t target = base + offset;
  if (FWriting && (target < FBufferStart || target > FBufferStart + FBufferLength))
    WriteBufferedBytesOrRaise();
  FPosition = target;
  return target;
}

// The pending bytes and any recorded error come first. The read cache is dropped, the file is cut
// or extended, and a position past the new end is moved to it.
void TFileStream::SetSize(int64_t size) {
  if (FWriting) WriteBufferedBytesOrRaise();
  if (FLastWriteError != 0) RaiseWriteError();
  FBufferLength = 0;  // what was read may have been cut off
  const int64_t pos = GetPosition();
  if (size < 0 || ::ftruncate(FHandle, static_cast<off_t>(size)) != 0) {
    throw EStreamError("Cannot resize file \"" + FFileName + "\". " + std::strerror(errno));
  }
  if (pos > size) Seek(0, soEnd);
}
