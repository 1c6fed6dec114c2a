// Data set and DICOM file reading and writing.
#include "DCM_Dataset.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "DCM_Dict.h"
#include "DCM_Stream.h"
#include "DCM_UID.h"
#include "DCM_ValueText.h"
#include "ReplacementFile.h"
#include "SysUtils.h"

std::string DicomImplementationClassUID = "1.2.826.0.1.3680043.8.71.0.1";
std::string DicomImplementationVersionName = "KESTRA_DCM_1";
bool WindowDragCoarse = true;

namespace {

constexpr uint16_t kMetaGroup = 0x0002;
constexpr uint16_t kTransferSyntaxElement = 0x0010;
constexpr uint16_t kSourceAETitleElement = 0x0016;
constexpr uint16_t kVersionElement = 0x0001;
constexpr uint16_t kImageGroup = 0x0028;
constexpr uint16_t kNumberOfFramesElement = 0x0008;
constexpr int kPreambleSize = 128;

// Calls F for every element of List and of the items of its sequences.
template <class F>
void ForEachElement(TDicomAttributes& List, F&& Visit) {
  for (int i = 0; i < List.GetCount(); ++i) {
    TDicomAttribute* a = List.GetItem(i);
    Visit(*a);
    if (a->GetValueKind() == vkSequence) {
      for (int j = 0; j < a->GetCount(); ++j) {
        if (TDicomAttributes* item = a->GetItem(j)) ForEachElement(*item, Visit);
      }
    }
  }
}

// Loads every frame that reads from Stream and cuts its tie to it, so the stream can go. A frame that
// cannot be loaded any more loses its bytes rather than keep a pointer to a closed stream.
void DetachFramesFrom(TDicomAttributes* List, TStream* Stream) noexcept {
  if (List == nullptr || Stream == nullptr) return;
  ForEachElement(*List, [&](TDicomAttribute& a) {
    if (a.GetValueKind() != vkPixel) return;
    for (int i = 0; i < a.GetCount(); ++i) {
      TDicomImageData* frame = a.GetFrame(i);
      if (frame == nullptr || frame->Stream != Stream) continue;
      try {
        frame->GetData();
      } catch (...) {
        frame->Data.reset();
        frame->Size = 0;
        frame->Deferred = false;
      }
      frame->Stream = nullptr;
    }
  });
}

bool SameFile(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(A, B, ec)) return true;
  return std::filesystem::weakly_canonical(A, ec) == std::filesystem::weakly_canonical(B, ec) && !ec;
}

// A copy of a cell of the kinds a text or number element holds.
std::optional<TDicomValue> CopyCell(const TDicomValue& Cell) {
  switch (CellKind(Cell)) {
    case -1:
      return TDicomValue{};
    case vkString:
      return TDicomValue{std::get<std::string>(Cell)};
    case vkInteger:
      return TDicomValue{std::get<int64_t>(Cell)};
    case vkSingle:
      return TDicomValue{std::get<float>(Cell)};
    case vkDouble:
      return TDicomValue{std::get<double>(Cell)};
    case vkShort:
      return TDicomValue{std::get<int16_t>(Cell)};
    case vkDate:
      return TDicomValue{std::get<TDicomDateValue>(Cell)};
    case vkTime:
      return TDicomValue{std::get<TDicomTimeValue>(Cell)};
    default:
      return std::nullopt;
  }
}

// Sets Number of Frames (0028,0008) to 1 for a one-frame write and puts the element back as it was
// afterwards (removing it when it was not there).
class TNumberOfFramesScope {
 public:
  TNumberOfFramesScope(TDicomAttributes& List, bool Active) : FList(List) {
    if (!Active) return;
    if (TDicomAttribute* a = List.Find(kImageGroup, kNumberOfFramesElement)) {
      for (int i = 0; i < a->GetCount(); ++i) {
        std::optional<TDicomValue> copy = CopyCell(a->GetValue(i));
        if (!copy) return;  // not a number element: left alone
        FValues.push_back(std::move(*copy));
      }
      FExisted = true;
      FVR = a->GetVR();
      FKind = a->GetValueKind();
    }
    FActive = true;
    List.SetInteger(kImageGroup, kNumberOfFramesElement, 1);
  }
  ~TNumberOfFramesScope() {
    if (!FActive) return;
    int index = -1;
    FList.SortIfDirty();
    if (!FList.SearchTag(kImageGroup, kNumberOfFramesElement, index)) return;
    if (!FExisted) {
      FList.Delete(index);
      return;
    }
    TDicomAttribute* a = FList.GetItem(index);
    a->ClearValues();
    for (TDicomValue& v : FValues) a->AddValue(std::move(v));
    a->SetVR(FVR);
    a->SetValueKind(FKind);
  }
  TNumberOfFramesScope(const TNumberOfFramesScope&) = delete;
  TNumberOfFramesScope& operator=(const TNumberOfFramesScope&) = delete;

 private:
  TDicomAttributes& FList;
  bool FActive = false;
  bool FExisted = false;
  int FVR = vrIS;
  TValueKind FKind = vkInteger;
  std::vector<TDicomValue> FValues;
};

void MergePixelFragments(TDicomAttributes& List) {
  TDicomAttribute* pixel = List.Find(PixelDataGroup, PixelDataElement);
  if (pixel != nullptr && pixel->GetCount() > 1 &&
      List.GetInteger(kImageGroup, kNumberOfFramesElement) <= 1) {
    MergeFragments(pixel);
  }
}

// Reads an open file for the parser: reads of less than a buffer are served from a buffer, larger ones (pixel
// data) go straight from the file into the caller's memory; position and size are kept here. The parser reads
// a few bytes at a time and asks for its position often, which on the file itself is a system call each.
class TBufferedFileReader : public TStream {
 public:
  explicit TBufferedFileReader(TFileStream& File)
      : FFile(File),
        FSize(File.Seek(0, soEnd)),
        FBuffer(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)) {}

  int64_t Read(void* Buffer, int64_t Count) override {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count && FPosition < FSize) {
      if (FPosition >= FStart && FPosition < FStart + FLength) {
        const int64_t n = std::min(Count - done, FStart + FLength - FPosition);
        std::memcpy(out + done, FBuffer.get() + (FPosition - FStart), static_cast<size_t>(n));
        done += n;
        FPosition += n;
      } else if (Count - done >= kBufferSize) {
        const int64_t got = ReadFile(out + done, Count - done);
        if (got <= 0) break;
        done += got;
        FPosition += got;
      } else {
        FStart = FPosition;
        FLength = std::max<int64_t>(ReadFile(FBuffer.get(), kBufferSize), 0);
        if (FLength == 0) break;
      }
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : (Origin == soCurrent ? FPosition : FSize);
    if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0) {
      throw EStreamError("Invalid stream position");
    }
    FPosition = base + Offset;
    return FPosition;
  }
  int64_t GetSize() override { return FSize; }

 private:
  static constexpr int64_t kBufferSize = 64 * 1024;
  // Reads at FPosition, moving the file there first when it is elsewhere.
  int64_t ReadFile(uint8_t* Out, int64_t Count) {
    if (FFilePosition != FPosition) FFilePosition = FFile.Seek(FPosition, soBeginning);
    const int64_t got = FFile.Read(Out, Count);
    FFilePosition += std::max<int64_t>(got, 0);
    return got;
  }

  TFileStream& FFile;
  int64_t FSize;
  std::unique_ptr<uint8_t[]> FBuffer;  // not cleared: only bytes read from the file are used
  int64_t FStart = 0;                  // file offset of FBuffer[0]
  int64_t FLength = 0;                 // bytes of FBuffer that hold file data
  int64_t FPosition = 0;
  int64_t FFilePosition = -1;
};

}  // namespace

std::string GenerateDicomUID() {
  static std::mutex m;
  static std::mt19937_64 random{std::random_device{}()};
  uint64_t r = 0;
  {
    std::lock_guard<std::mutex> lock(m);
    r = random();
  }
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Each component without leading zeros; the total stays within 64 characters.
  return Format("%s.1.%d.%d.%d", DicomUIDRoot, static_cast<int64_t>(micros),
                static_cast<int64_t>(getpid() % 100000), static_cast<int64_t>(1 + r % 999999999999ULL));
}

void MergeFragments(TDicomAttribute* PixelData) {
  if (PixelData == nullptr || PixelData->GetValueKind() != vkPixel) return;
  if (PixelData->HasOffsetTable && PixelData->GetCount() > 0) {
    PixelData->DeleteValue(0);
    PixelData->HasOffsetTable = false;
  }
  if (PixelData->GetCount() < 2) return;
  int64_t total = 0;
  for (int i = 0; i < PixelData->GetCount(); ++i) {
    TDicomImageData* frame = PixelData->GetFrame(i);
    if (frame == nullptr) continue;
    if (frame->GetData() == nullptr && frame->Size > 0) {
      throw Exception(Format("Fragment %d of the pixel data holds no bytes", i));
    }
    total += frame->Size;
  }
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(total, 1)));
  int64_t at = 0;
  int transferSyntax = 0;
  bool first = true;
  for (int i = 0; i < PixelData->GetCount(); ++i) {
    TDicomImageData* frame = PixelData->GetFrame(i);
    if (frame == nullptr) continue;
    if (std::exchange(first, false)) transferSyntax = frame->TransferSyntax;
    if (frame->Size > 0) std::memcpy(buffer.get() + at, frame->Data.get(), static_cast<size_t>(frame->Size));
    at += frame->Size;
  }
  PixelData->ClearValues();
  PixelData->AddValue(std::make_unique<TDicomImageData>(transferSyntax, std::move(buffer), total));
}

int64_t ReadFileMeta(TDicomAttributes& List, TStream* Stream) {
  TDicomStream stream(Stream);
  stream.TransferSyntax = tsExplicitVRLittleEndian;
  stream.Seek(0);
  char magic[4] = {};
  if (stream.GetSize() < kPreambleSize + 4) throw Exception("Not a valid Dicom-file");
  stream.Skip(kPreambleSize);
  stream.Read(magic, 4);
  if (std::memcmp(magic, "DICM", 4) != 0) throw Exception("Not a valid Dicom-file");
  // Group 0002 runs until the first element of another group (its group length is not trusted:
  // some writers leave it out or get it wrong).
  while (stream.GetRemaining() >= 8) {
    const int64_t at = stream.GetPosition();
    const uint16_t group = stream.ReadWord();
    stream.Seek(at);
    if (group != kMetaGroup) break;
    auto attribute = std::make_unique<TDicomAttribute>(&List);
    uint32_t length = 0;
    ReadHeader(*attribute, stream, length);
    ReadValue(*attribute, stream, length);
    if (List.OnReadAttribute) List.OnReadAttribute(&List, attribute.get(), stream.GetPosition());
    if (List.Find(attribute->GetGroup(), attribute->GetElement()) == nullptr) List.Add(std::move(attribute));
  }
  return stream.GetPosition();
}

// ---- TDicomDataset ----

TDicomDataset::TDicomDataset()
    : FAttributes(std::make_unique<TDicomAttributes>()), FMeta(std::make_unique<TDicomAttributes>()) {
  WireEvents();
}

TDicomDataset::TDicomDataset(std::unique_ptr<TDicomAttributes> Attributes)
    : FAttributes(Attributes ? std::move(Attributes) : std::make_unique<TDicomAttributes>()),
      FMeta(std::make_unique<TDicomAttributes>()) {}

TDicomDataset::~TDicomDataset() {
  FAttributes->Clear();
  FMeta->Clear();
  if (FStream) {
    FStream.reset();
    if (!FFileName.empty() && FDeleteOnFree) std::remove(FFileName.c_str());
  }
}

void TDicomDataset::WireEvents() {
  const auto forwardRead = [this](TObject* Sender, TDicomAttribute* Attribute, int64_t Position) {
    if (OnReadAttribute) OnReadAttribute(Sender, Attribute, Position);
  };
  FAttributes->OnReadAttribute = forwardRead;
  FMeta->OnReadAttribute = forwardRead;
  FAttributes->OnLoadFrame = [this](TObject* Sender) {
    if (OnLoadFrame) OnLoadFrame(Sender);
  };
  FAttributes->OnLoadFrameFinish = [this](TObject* Sender) {
    if (OnLoadFrameFinish) OnLoadFrameFinish(Sender);
  };
}

std::unique_ptr<TDicomAttributes> TDicomDataset::CreateAttributes() {
  std::unique_ptr<TDicomAttributes> previous = std::move(FAttributes);
  FAttributes = std::make_unique<TDicomAttributes>();
  WireEvents();
  return previous;
}

void TDicomDataset::SetStream(std::unique_ptr<TStream> Stream, const std::string& FileName,
                              bool DeleteOnFree) {
  if (FStream && FStream == Stream) {
    // The kept stream itself: it is owned already, and assigning it over itself would free it.
    (void)Stream.release();
  } else {
    if (FStream) {
      DetachFrames(FStream.get());
      FStream.reset();
    }
    FStream = std::move(Stream);
  }
  FFileName = FileName;
  if (!FileName.empty()) FDeleteOnFree = DeleteOnFree;
}

void TDicomDataset::DetachFrames(TStream* Stream) {
  DetachFramesFrom(FAttributes.get(), Stream);
  DetachFramesFrom(FMeta.get(), Stream);
}

bool TDicomDataset::HasDicmPrefix(TStream* Stream) {
  Stream->Seek(0, soBeginning);
  uint8_t head[kPreambleSize + 4];
  if (Stream->Read(head, sizeof(head)) != static_cast<int64_t>(sizeof(head))) return false;
  return std::memcmp(head + kPreambleSize, "DICM", 4) == 0;
}

bool TDicomDataset::LoadFromFile(const std::string& FileName, bool KeepStream, bool LoadInThread) {
  if (LoadInThread) KeepStream = true;
  auto file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
  if (!KeepStream) {
    // Nothing stays in the file: it is parsed through a buffer, and the frames are read straight into their
    // own memory.
    TBufferedFileReader reader(*file);
    return LoadFromStream(&reader);
  }
  if (FStream) {
    // The new file takes the old one's place; nothing may read from the old one any more.
    FAttributes->Clear();
    FMeta->Clear();
    FStream.reset();
  }
  try {
    LoadFromStream(file.get(), KeepStream, LoadInThread);
  } catch (...) {
    DetachFrames(file.get());  // the file is closed below, whatever was kept of it
    throw;
  }
  FStream = std::move(file);
  FFileName = FileName;
  // A deletion mark belonged to the stream just replaced: the caller's file is never deleted with
  // the data set.
  FDeleteOnFree = false;
  return true;
}

bool TDicomDataset::LoadFromStream(TStream* Stream, bool KeepStream, bool LoadInThread) {
  FAttributes->Clear();
  FMeta->Clear();
  if (HasDicmPrefix(Stream)) {
    const int64_t position = ReadFileMeta(*FMeta, Stream);
    TDicomAttribute* syntax = FMeta->Find(kMetaGroup, kTransferSyntaxElement);
    if (syntax == nullptr) throw Exception("no SOP constant");
    // Trailing blanks and zero bytes are padding, not part of the UID.
    const std::string uid = Trim33(syntax->GetAsString(0));
    const TUIDEntry& entry = DicomUIDTable().FindByUID(uid);
    if (entry.Kind != uidTransferSyntax) throw Exception(Format("'%s' is not a transfer syntax UID", uid));
    try {
      ReadData(*FAttributes, position, Stream, entry.Code, KeepStream, LoadInThread);
      MergePixelFragments(*FAttributes);
    } catch (...) {
      FAttributes->Clear();
      RaiseWithPrefix("DicomDataset LoadFromStream :");
    }
  } else {
    try {
      ReadData(*FAttributes, 0, Stream, tsImplicitVRLittleEndian, KeepStream, LoadInThread);
      MergePixelFragments(*FAttributes);
    } catch (...) {
      RaiseWithPrefix("DicomDataset LoadFromStream :");
    }
  }
  return true;
}

void TDicomDataset::SaveToFile(const std::string& FileName, bool WithPreamble, int TransferSyntax,
                               int Quality, bool KeepStream, bool DeleteOnFree) {
  // Frames still in the kept file are read now when that file is let go or about to be replaced.
  if (FStream && (KeepStream || SameFile(FileName, FFileName))) DetachFrames(FStream.get());
  TReplacementFile target(FileName);
  auto file = target.Create();
  try {
    SaveToStream(file.get(), WithPreamble, TransferSyntax, Quality, KeepStream, -1);
    target.Commit(*file);
  } catch (...) {
    DetachFrames(file.get());
    target.Abandon(std::move(file));
  }
  if (KeepStream) {
    FStream = std::move(file);
    FFileName = FileName;
    FDeleteOnFree = DeleteOnFree;
  }
}

void TDicomDataset::SaveToStream(TStream* Stream, bool WithPreamble, int TransferSyntax, int Quality,
                                 bool KeepStream, int Frame) {
  // The image is made before a one-frame write sets Number of Frames to 1 for the file: made during the
  // write (by the pixel encoder), it would take that 1 as its own frame count and keep it afterwards.
  if (Frame >= 0) FAttributes->MakeImageIfRegistered();
  TNumberOfFramesScope frames(*FAttributes, Frame >= 0);
  RemoveMetaGroup();
  FAttributes->SortIfDirty();
  if (TransferSyntax != tsImplicitVRLittleEndian || WithPreamble) BuildMetaHeader(TransferSyntax);
  if (WithPreamble) {
    const std::vector<uint8_t> preamble(kPreambleSize, 0);
    Stream->WriteBuffer(preamble.data(), kPreambleSize);
    Stream->WriteBuffer("DICM", 4);
    WriteData(*FMeta, Stream, tsExplicitVRLittleEndian, Quality, false, -1);
  }
  // The photometric interpretation is written as stored: the stored frames are written as they are
  // (re-encoding, and with it any colour change, is the pixel encoder's business).
  if (TransferSyntax != tsImplicitVRLittleEndian) {
    UpdateGroupLengths(*FAttributes, TransferSyntax);
    FAttributes->SortIfDirty();
  }
  WriteData(*FAttributes, Stream, TransferSyntax, Quality, KeepStream, Frame);
}

int TDicomDataset::BuildMetaHeader(int TransferSyntax) {
  int code = tsPrivate;
  try {
    if (DicomUIDTable().FindByCode(TransferSyntax).Kind == uidTransferSyntax) code = TransferSyntax;
  } catch (Exception&) {
    code = tsPrivate;
  }
  FMeta->Clear();
  TDicomAttribute* version = FMeta->FindOrAdd(kMetaGroup, kVersionElement);
  version->ClearValues();
  const uint8_t versionBytes[2] = {0x00, 0x01};
  version->AddValue(std::unique_ptr<TOBStream>(TOBStream::CreateCopy(versionBytes, 2)));
  const std::string sopClass = FAttributes->GetStringByIndex(ddiSOPClassUID);
  FMeta->SetStringByIndex(ddiMediaStorageSOPClassUID,
                          sopClass.empty() ? DefaultMediaStorageSOPClassUID : sopClass);
  const std::string sopInstance = FAttributes->GetStringByIndex(ddiSOPInstanceUID);
  FMeta->SetStringByIndex(ddiMediaStorageSOPInstanceUID,
                          sopInstance.empty() ? GenerateDicomUID() : sopInstance);
  FMeta->SetStringByIndex(ddiTransferSyntaxUID, DicomUIDTable().FindByCode(code).UID);
  FMeta->SetStringByIndex(ddiImplementationClassUID, DicomImplementationClassUID);
  FMeta->SetStringByIndex(ddiImplementationVersionName, DicomImplementationVersionName);
  FMeta->SetString(kMetaGroup, kSourceAETitleElement, DicomImplementationVersionName);
  // The meta information is always explicit VR little endian.
  UpdateGroupLengths(*FMeta, tsExplicitVRLittleEndian);
  FMeta->SortIfDirty();
  return code;
}

void TDicomDataset::RemoveMetaGroup() {
  for (int i = FAttributes->GetCount() - 1; i >= 0; --i) {
    if (FAttributes->GetItem(i)->GetGroup() == kMetaGroup) FAttributes->Delete(i);
  }
}
