#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Exception.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// ---- Streams ----

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  virtual int64_t Read(void* buffer, int64_t count) = 0;         // bytes read (may be fewer)
  virtual int64_t Write(const void* buffer, int64_t count) = 0;  // bytes written
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;  // the new position

  int64_t GetPosition();
  void SetPosition(int64_t pos);
  virtual int64_t GetSize();
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, int64_t count);  // raises EReadError "Stream read error" when short
  // Raises EWriteError when short: "Stream write error", or the stream's own text (RaiseWriteError).
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the source's position; count 0 copies the whole source from its start.
  // Answers the number of bytes copied.
  int64_t CopyFrom(TStream* source, int64_t count);

 protected:
  // Raises the error of a write that stopped short: EWriteError "Stream write error" here; a stream that
  // knows the reason names it.
  [[noreturn]] virtual void RaiseWriteError() const;
};

// A stream over one block of memory that it does not grow.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  int64_t GetSize() const { return FSize; }
  int64_t GetPosition() const { return FPosition; }
  using TStream::GetPosition;
  void* GetMemory() const { return FMemory; }
  void SaveToStream(TStream* stream);
  // Replaces the file only once it is written whole (ReplacementFile.h).
  void SaveToFile(const std::string& fileName);

 protected:
  void SetPointer(void* ptr, int64_t size);
  void* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable memory stream. Its memory is one std::malloc block that it owns and frees; `Realloc` answers
// the block for a new capacity (nullptr for 0) and may be overridden to change the growth policy.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Write(const void* buffer, int64_t count) override;  // grows when written past its end
  void SetSize(int64_t size) override;
  int64_t GetCapacity() const { return FCapacity; }
  void SetCapacity(int64_t capacity);
  void Clear();  // size, position and capacity 0
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const std::string& fileName);

 protected:
  // Rounds NewCapacity up to a multiple of 8 KiB when it is above 0 and differs from the size; raises
  // EOutOfMemory "Out of memory while expanding memory stream" when the memory cannot be obtained.
  virtual void* Realloc(int64_t& NewCapacity);
  int64_t FCapacity = 0;
};

// File modes (low nibble: access; next: sharing).
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;     // create or truncate, read and write (a pipe or device: write only)
constexpr uint16_t fmExclusive = 0x0004;  // with fmCreate: only a new file, fail when the name exists

// Reads and writes of less than a buffer (64 KiB) go through a buffer, larger ones straight between the
// caller's memory and the file. Written bytes reach the file when the buffer is full, before a read, a
// seek outside them, a change of size, on Flush and on destruction. Other than a regular file (a device, a
// pipe), a file is read and written without the buffer.
//
// A write the file refuses (a full disk, a size limit) fails the stream for writing: from then on it
// writes nothing more, Write answers 0, and Flush, SetSize and every call that would have written raise
// EWriteError "Cannot write file \"<name>\": <the system's reason>". A buffered write may fail long after
// the Write that took its bytes; the first call that notices it raises. Reads and seeks that need not
// write go on working.
class TFileStream : public TStream {
 public:
  // Raises EFOpenError "Cannot open file \"%s\". %s" / EFCreateError "Cannot create file \"%s\". %s" (the
  // second %s is the system's error text). Sharing flags are accepted; the file is not locked.
  TFileStream(const std::string& FileName, uint16_t Mode);
  // The same for the entry Name of the folder Folder (a descriptor, or AT_FDCWD), named FileName in messages.
  TFileStream(int Folder, const std::string& Name, const std::string& FileName, uint16_t Mode);
  // A stream on Handle, a descriptor open on FileName for reading and writing, which the stream now owns.
  static std::unique_ptr<TFileStream> FromHandle(int Handle, const std::string& FileName);
  // Writes what the buffer still holds; a failure there cannot be reported, so a writer calls Flush first.
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Answers fewer bytes than asked when the file refused them, or bytes kept in the buffer before (the
  // stream has then failed, see above).
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  // Raises EStreamError for a position before the start; the write error when moving outside the
  // buffered bytes had to write them and could not (the position is then not changed).
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Raises EStreamError when the file cannot be resized; the write error when the stream has failed.
  void SetSize(int64_t size) override;
  // Writes the buffered bytes to the file; raises the write error when they cannot all be written or the
  // stream failed before. A writer calls it before it takes the file as complete (before a rename that
  // puts it in place, before closing it).
  void Flush();
  const std::string& GetFileName() const { return FFileName; }
  // The file descriptor, for locks and the like: reads and writes through it bypass the buffer, and its
  // position need not be the stream's.
  int GetHandle() const { return FHandle; }
  // The system's error code of the write that failed the stream (0 while none did), for callers that
  // name the reason of a failed save.
  int GetLastWriteError() const { return FLastWriteError; }

 protected:
  [[noreturn]] void RaiseWriteError() const override;

 private:
  static constexpr int64_t kBufferSize = 64 * 1024;
  TFileStream(int Handle, const std::string& FileName);
  int64_t ReadFile(void* buffer, int64_t count);         // at FFilePosition, until count or the end
  int64_t WriteFile(const void* buffer, int64_t count);  // at FFilePosition; fails the stream when short
  bool SeekFile(int64_t position);    // the descriptor to position; false (errno set) when it cannot go there
  void MoveFileTo(int64_t position);  // raises EStreamError when it cannot
  bool WriteBufferedBytes();  // false when they could not all be written (the buffer is emptied anyway)
  void WriteBufferedBytesOrRaise();

  std::string FFileName;
  int FHandle = -1;
  int FLastWriteError = 0;  // not 0: the stream has failed for writing
  bool FBuffered = false;
  bool FWritable = false;
  bool FWriting = false;      // the buffer holds bytes to write, else bytes read from the file
  std::vector<char> FBuffer;  // made on first use
  int64_t FBufferStart = 0;   // file offset of FBuffer[0]
  int64_t FBufferLength = 0;  // bytes of FBuffer in use
  int64_t FPosition = 0;      // the stream's position
  int64_t FFilePosition = 0;  // the descriptor's position
};

// ---- Components ----

class TPersistent : public TObject {};

enum TOperation { opInsert, opRemove };

// A component belongs to its owner, which deletes it. Create components with `new`; delete an owned
// component directly (it leaves its owner) or let the owner delete it.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;  // notifies free-notification peers, deletes owned components, leaves the owner
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* GetOwner() const { return FOwner; }
  std::string Name;
  int GetComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* GetComponent(int index) const;  // raises EListError "List index out of bounds (%d)"
  int GetComponentIndex() const;              // index in the owner's list, -1 without owner
  TComponent* FindComponent(std::string_view name) const;  // owned component by name (case-insensitive)

  void InsertComponent(TComponent* AComponent);  // takes it from its current owner
  void RemoveComponent(TComponent* AComponent);  // releases it without deleting it
  void DestroyComponents();

  // Asks for Notification(this, opRemove) on AComponent when this component is destroyed (and the other
  // way round).
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  // Called with opInsert/opRemove when a component joins or leaves this owner, and with opRemove when a
  // free-notification peer is destroyed. The default passes the call on to the owned components.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // True once destruction has begun: for owned components from the moment their owner starts freeing them,
  // for a component deleted directly from TComponent's destructor on. A derived destructor that needs the
  // state in its own body calls Destroying() first.
  bool IsDestroying() const { return FDestroying; }

 protected:
  void Destroying();  // marks this component and the ones it owns as being destroyed

 private:
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  bool FDestroying = false;
};

// ---- String list ----

enum TDuplicates { dupIgnore, dupAccept, dupError };

// A list of texts with an optional non-owned object each. Comparisons are ASCII case-insensitive unless
// CaseSensitive is set. Names/values use "name=value" lines.
class TStringList : public TObject {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines);

  int Add(std::string s);  // index of the new line (its sorted place when Sorted)
  int AddObject(std::string s, TObject* obj);
  void Append(std::string s) { Add(std::move(s)); }
  void AddStrings(const TStringList& other);
  void Insert(int index, std::string s);  // raises EListError "List index out of bounds (%d)"
  void InsertObject(int index, std::string s, TObject* obj);
  void Delete(int index);
  void Clear();
  void Exchange(int a, int b);
  void Move(int from, int to);
  int GetCount() const { return static_cast<int>(FItems.size()); }

  std::string& operator[](int index);
  const std::string& operator[](int index) const;
  const std::string& Get(int index) const;
  void Put(int index, std::string s);
  TObject* Objects(int index) const;
  void PutObject(int index, TObject* obj);

  int IndexOf(std::string_view s) const;
  int IndexOfObject(const TObject* obj) const;
  int IndexOfName(std::string_view name) const;
  std::string Names(int index) const;           // text before the first separator; "" without one
  std::string ValueFromIndex(int index) const;  // text after the first separator
  std::string GetValue(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);  // an empty value deletes the line
  char NameValueSeparator = '=';

  std::string GetText() const;          // every line followed by CRLF
  void SetText(std::string_view text);  // splits at CRLF, LF or CR
  std::string GetCommaText() const;
  void SetCommaText(std::string_view text);
  std::string GetDelimitedText() const;  // Delimiter-separated, QuoteChar-quoted where needed
  void SetDelimitedText(std::string_view text);
  char Delimiter = ',';
  char QuoteChar = '"';

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;  // CRLF line ends; as TCustomMemoryStream::SaveToFile
  void LoadFromStream(TStream* stream);                // reads from the position to the end
  void SaveToStream(TStream* stream) const;

  bool GetSorted() const { return FSorted; }
  void SetSorted(bool sorted);
  bool GetCaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool caseSensitive);
  TDuplicates Duplicates = dupIgnore;
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
  // Binary search in a sorted list: true when found; index = where it is or would be inserted.
  bool Find(std::string_view s, int& index) const;

 private:
  struct Item {
    std::string s;
    TObject* obj = nullptr;
  };
  int Compare(std::string_view a, std::string_view b) const;
  void CheckIndex(int index) const;
  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
};
