/*
 * Holds DICOM elements and their values. TDicomAttribute keeps a tag, its dictionary entry, a VR,
 * a value kind derived from that VR, and a list of variant cells. Its typed getters and setters
 * convert between the caller's type and the kind of each cell, growing the list with empty cells
 * where needed. TDicomAttributes owns its elements and keeps them sorted by tag lazily: an
 * out-of-order append sets a flag, and each Find sorts before a binary search. Image and waveform
 * objects are made on demand through a process-wide factory hook, and are freed through the
 * factory that made them when the list is cleared or destroyed, or when the pixel or waveform
 * element is deleted. TDicomImageData holds one frame, either in memory or deferred as an offset
 * and length into a stream that is read on first access.
 */
#include "DCM_Attributes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <utility>

#include "DateUtils.h"
#include "Exception.h"
#include "Hooks.h"
#include "SysUtils.h"

namespace {

// Exception texts of the setters. SetAsInteger appends the tag in hex to the integer text, and
// CheckGrow uses the string text whatever setter called it.
constexpr const char* kStringCannotAssign = "AnsiString can not assign to the tag";
constexpr const char* kIntegerCannotAssign = "Integer can not assign to the tag==>";
constexpr const char* kFloatCannotAssign = "Float can not assign to the tag";
constexpr const char* kDateTimeCannotAssign = "Datetime can not assign to the tag";

// Tag of the waveform sequence. Delete frees the waveform when any element of this group is
// deleted, not only this one.
constexpr uint16_t kWaveformGroup = 0x5400;
constexpr uint16_t kWaveformSequenceElement = 0x0100;

// 64-bit bounds for clamping doubles before they are narrowed. The unsigned maximum lets UL and AT
// values up to 4294967295 through.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUInt32Max = std::numeric_limits<uint32_t>::max();

[[noreturn]] void RaiseIndexError(int Index) {
  throw EListError(Format("List index out of bounds (%d)", Index));
}

// The empty value of a kind, as the growing step appends it.
TDicomValue EmptyCell(TValueKind Kind) {
  switch (Kind) {
    case vkString:
      return std::string();
    case vkInteger:
      return int64_t{0};
    case vkSingle:
      return 0.0f;
    case vkDouble:
      return 0.0;
    case vkShort:
      return int16_t{0};
    case vkDate:
      return TDicomDateValue{};
    case vkTime:
      return TDicomTimeValue{};
    default:
      return std::monostate{};
  }
}

// Rounds to single precision; values beyond its range become infinities (no undefined conversion).
float ToSingle(double V) {
  // Example: 1e39 is above FLT_MAX (about 3.4e38) and gives +infinity, while NaN and infinities
  // pass through the cast unchanged.
  if (std::isfinite(V) && std::fabs(V) > static_cast<double>(FLT_MAX)) {
    return V > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(V);
}

// Truncates toward zero into [Low, High]; NaN gives 0.
int64_t TruncClamped(double V, int64_t Low, int64_t High) {
  // Example: -2.7 gives -2, and 3e9 with High set to kInt32Max gives 2147483647.
  return std::clamp<int64_t>(Trunc(V), Low, High);
}

// An integer cell for an element whose VR is unsigned 32-bit (UL, AT): kept as 0 .. 2^32-1.
int64_t AsUnsigned32(int64_t V) {
  // Wraps modulo 2^32. Example: -1 becomes 4294967295, and 4294967296 becomes 0.
  return static_cast<int64_t>(static_cast<uint32_t>(V));
}

std::string FloatDisplay(double V) {
  return Trim33(FormatFloat("###,###.00", V));
}

// Function-local slot of the registered factory. It stays empty until SetDicomImageFactory stores
// one.
std::shared_ptr<const TDicomImageFactory>& CurrentFactory() {
  static std::shared_ptr<const TDicomImageFactory> f;
  return f;
}
// Returns a shared_ptr copy, so a factory in use stays alive even if another one is registered
// meanwhile.
std::shared_ptr<const TDicomImageFactory> GetFactory() {
  return CurrentHook(CurrentFactory());
}

}  // namespace

// Maps a VR to the cell kind its values are stored as. Only the pixel data tag with an OB/OW-like
// or unknown VR becomes vkPixel; other such tags become vkBinary, and any VR not listed is kept as
// text.
TValueKind ValueKindOfVR(uint16_t Group, uint16_t Element, int VR) {
  switch (VR) {
    case vrUNKNOWN:
    case vrOB:
    case vrOW_OB:
    case vrOW:
      return (Group == PixelDataGroup && Element == PixelDataElement) ? vkPixel : vkBinary;
    case vrUL:
    case vrUS:
    case vrAT:
    case vrIS:
    case vrSL:
    case vrUS_SS:
      return vkInteger;
    case vrSQ:
      return vkSequence;
    case vrDA:
    case vrDT:
      return vkDate;
    case vrTM:
      return vkTime;
    case vrDS:
    case vrFD:
      return vkDouble;
    case vrSS:
      return vkShort;
    case vrFL:
      return vkSingle;
    default:
      return vkString;
  }
}

// Stores a copy of Factory and returns the previous factory by value, or an empty factory when
// none was set. Images and waveforms already made keep the factory that made them through
// FImageMaker and FWaveMaker.
TDicomImageFactory SetDicomImageFactory(TDicomImageFactory Factory) {
  const std::shared_ptr<const TDicomImageFactory> previous =
      ExchangeHook(CurrentFactory(), std::make_shared<const TDicomImageFactory>(std::move(Factory)));
  return previous ? *previous : TDicomImageFactory{};
}

// ---- TDicomImageData ----

TDicomImageData::TDicomImageData(int ATransferSyntax, std::unique_ptr<uint8_t[]> AData, int64_t ASize)
    : Data(std::move(AData)), Size(ASize), TransferSyntax(ATransferSyntax) {}

// Records the stream position and length instead of reading the bytes, then skips the stream past
// them so that reading can continue behind the frame. With a null stream nothing is recorded, and
// GetData later returns nullptr.
std::unique_ptr<TDicomImageData> TDicomImageData::CreateDeferred(int ATransferSyntax, TStream* AStream,
                                                                 int64_t ASize) {
  std::unique_ptr<TDicomImageData> frame(new TDicomImageData());
  frame->TransferSyntax = ATransferSyntax;
  frame->Stream = AStream;
  frame->Size = ASize;
  // Length is the byte count on the stream. Size counts the bytes in memory and is set back to
  // Length by Unload.
  frame->Length = ASize;
  frame->Deferred = true;
  if (AStream != nullptr) {
    frame->Position = AStream->GetPosition();
    AStream->Seek(ASize, soCurrent);
  }
  return frame;
}

TDicomImageData::~TDicomImageData() = default;

// On the first call for a deferred frame, checks the range, reads Length bytes into a new buffer
// and turns the frame into an in-memory one. Later calls return that buffer directly.
uint8_t* TDicomImageData::GetData() {
  if (Deferred) {
    if (Stream == nullptr) return nullptr;
    const int64_t streamSize = Stream->GetSize();
    // Written as a subtraction so that Position + Length cannot overflow. Example: a stream of
    // 1000 bytes with Position 900 and Length 200 throws.
    if (Position < 0 || Length < 0 || Position > streamSize || streamSize - Position < Length) {
      throw EReadError(Format("Frame of %d bytes at offset %d lies beyond the end of its stream (%d bytes)",
                              Length, Position, streamSize));
    }
    auto buffer =
        std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(Length, 1)));
    // The stream's position is restored afterwards, on a failed read as well, so reading a frame
    // leaves the stream where the caller had it.
    const int64_t saved = Stream->GetPosition();
    Stream->Seek(Position, soBeginning);
    try {
      Stream->ReadBuffer(buffer.get(), Length);
    } catch (...) {
      Stream->Seek(saved, soBeginning);
      throw;
    }
    Stream->Seek(saved, soBeginning);
    Data = std::move(buffer);
    Size = Length;
    Deferred = false;
  }
  return Data.get();
}

// Drops the bytes only of a loaded frame that has a stream to read them from again, and makes it
// deferred again. Decoded is cleared because the bytes must be read anew.
void TDicomImageData::Unload() {
  if (Stream == nullptr || !Data) return;
  Data.reset();
  Unconverted.reset();
  UnconvertedSize = 0;
  Size = Length;
  Deferred = true;
  Decoded = false;
}

// The frame stops being deferred, so GetData no longer reads the stream, and any kept unconverted
// copy is dropped.
void TDicomImageData::SetData(std::unique_ptr<uint8_t[]> NewData, int64_t NewSize) {
  Data = std::move(NewData);
  Size = NewSize;
  Deferred = false;
  Unconverted.reset();
  UnconvertedSize = 0;
}

// ---- TDicomAttribute ----

void TDicomAttribute::SetTag(uint16_t Group, uint16_t Element) {
  FGroup = Group;
  FElement = Element;
  FDictEntry = DicomDictionary().Find(Group, Element);
}

TDicomAttribute::TDicomAttribute(TDicomAttributes* Owner, uint16_t Group, uint16_t Element)
    : FOwner(Owner), FGroup(Group), FElement(Element) {
  FDictEntry = DicomDictionary().Find(Group, Element);
  // Element 0 of any group takes VR UL; any other tag takes the VR of its dictionary entry, and
  // the value kind follows from that VR.
  FVR = Element == 0 ? vrUL : FDictEntry->VR;
  FValueKind = ValueKindOfVR(Group, Element, FVR);
}

TDicomAttribute::TDicomAttribute(TDicomAttributes* Owner) : FOwner(Owner) {}

TDicomAttribute::~TDicomAttribute() = default;

// Appends without checking that Value matches the element's kind, and returns the new index.
int TDicomAttribute::AddValue(TDicomValue Value) {
  FValues.push_back(std::move(Value));
  return static_cast<int>(FValues.size()) - 1;
}

// Throws EListError for an index outside 0 .. count-1, unlike the GetAs readers, which answer
// empty or zero.
TDicomValue& TDicomAttribute::GetValue(int Index) {
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  return FValues[static_cast<size_t>(Index)];
}

const TDicomValue& TDicomAttribute::GetValue(int Index) const {
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  return FValues[static_cast<size_t>(Index)];
}

void TDicomAttribute::DeleteValue(int Index) {
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  FValues.erase(FValues.begin() + Index);
}

void TDicomAttribute::ClearValues() {
  FValues.clear();
}

// Returns nullptr for an index out of range or for a cell that holds no sequence item. The item
// stays owned by its cell.
TDicomAttributes* TDicomAttribute::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  auto* item = std::get_if<std::unique_ptr<TDicomAttributes>>(&FValues[static_cast<size_t>(Index)]);
  return item != nullptr ? item->get() : nullptr;
}

// Returns nullptr for an index out of range or for a cell that holds no stream. The stream stays
// owned by its cell.
TOBStream* TDicomAttribute::GetStream(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  auto* stream = std::get_if<std::unique_ptr<TOBStream>>(&FValues[static_cast<size_t>(Index)]);
  return stream != nullptr ? stream->get() : nullptr;
}

// Returns nullptr for an index out of range or for a cell that holds no frame. The frame stays
// owned by its cell.
TDicomImageData* TDicomAttribute::GetFrame(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  auto* frame = std::get_if<std::unique_ptr<TDicomImageData>>(&FValues[static_cast<size_t>(Index)]);
  return frame != nullptr ? frame->get() : nullptr;
}

// Checks the element kind before the null check, so a non-binary element throws even for a null
// stream. The copy is owned by the new cell and rewound to 0, and the caller keeps its own stream.
void TDicomAttribute::AddStreamValue(TStream* Stream) {
  if (FValueKind != vkBinary) throw Exception("Element is not OB type");
  if (Stream == nullptr) return;
  auto copy = std::make_unique<TOBStream>();
  copy->CopyFrom(Stream, 0);
  copy->SetPosition(0);
  FValues.emplace_back(std::move(copy));
}

// A path that is not a regular file, or whose check fails, adds nothing and raises no error. The
// error_code overload keeps is_regular_file from throwing.
void TDicomAttribute::AddFileValue(const std::string& FileName) {
  if (FValueKind != vkBinary) throw Exception("Element is not ob type");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return;
  auto stream = std::make_unique<TOBStream>();
  stream->LoadFromFile(FileName);
  stream->SetPosition(0);
  FValues.emplace_back(std::move(stream));
}

// Branches on CellKind of the cell, not on the element's kind. Example: a stream of 1024 bytes
// shows as "OB/OW Data 1024Byte", with no space before Byte.
std::string TDicomAttribute::GetAsString(int Index) const {
  if (Index < 0 || Index >= GetCount()) return std::string();
  const TDicomValue& cell = FValues[static_cast<size_t>(Index)];
  switch (CellKind(cell)) {
    case vkPixel: {
      const auto& frame = std::get<std::unique_ptr<TDicomImageData>>(cell);
      return frame ? "Pixel Data " + IntToStr(frame->Size) + "Byte" : std::string();
    }
    case vkBinary: {
      const auto& stream = std::get<std::unique_ptr<TOBStream>>(cell);
      return stream ? "OB/OW Data " + IntToStr(stream->GetSize()) + "Byte" : std::string();
    }
    case vkSequence:
      return std::get<std::unique_ptr<TDicomAttributes>>(cell) ? "Sequence Data" : std::string();
    case vkString: {
      const std::string& text = std::get<std::string>(cell);
      if (FVR == vrDS) {
        // A DS text is shown as a number; a text that is no number is shown as it is.
        double v = 0;
        if (TryDicomStrToFloat(text, v)) return FloatDisplay(v);
      }
      return text;
    }
    case vkInteger:
      return IntToStr(std::get<int64_t>(cell));
    case vkShort:
      return IntToStr(std::get<int16_t>(cell));
    case vkSingle:
      return FloatDisplay(std::get<float>(cell));
    case vkDouble:
      return FloatDisplay(std::get<double>(cell));
    case vkDate:
      return DateToStr(std::get<TDicomDateValue>(cell).Value);
    case vkTime:
      return TimeToStr(std::get<TDicomTimeValue>(cell).Value);
    default:
      return std::string();
  }
}

// Converts from the cell's kind. Text that is not an integer, an index out of range and
// non-numeric kinds all give 0.
int TDicomAttribute::GetAsInteger(int Index) const {
  if (Index < 0 || Index >= GetCount()) return 0;
  const TDicomValue& cell = FValues[static_cast<size_t>(Index)];
  switch (CellKind(cell)) {
    case vkString: {
      int v = 0;
      return TryStrToInt(Trim33(std::get<std::string>(cell)), v) ? v : 0;
    }
    case vkInteger:
      // A UL value of 2^31 and above answers its 32-bit pattern.
      return static_cast<int>(static_cast<uint32_t>(std::get<int64_t>(cell)));
    case vkShort:
      return std::get<int16_t>(cell);
    case vkSingle:
      // Fractions are cut toward zero and values out of range are clamped. Example: 3.9 gives 3,
      // and -1e10 gives -2147483648.
      return static_cast<int>(TruncClamped(std::get<float>(cell), kInt32Min, kInt32Max));
    case vkDouble:
      return static_cast<int>(TruncClamped(std::get<double>(cell), kInt32Min, kInt32Max));
    default:
      return 0;
  }
}

// Unlike GetAsInteger, the text is not passed through Trim33 first. Unparsable text, an index out
// of range and non-numeric kinds give 0.
double TDicomAttribute::GetAsFloat(int Index) const {
  if (Index < 0 || Index >= GetCount()) return 0;
  const TDicomValue& cell = FValues[static_cast<size_t>(Index)];
  switch (CellKind(cell)) {
    case vkString: {
      double v = 0;
      return TryDicomStrToFloat(std::get<std::string>(cell), v) ? v : 0;
    }
    case vkInteger:
      return static_cast<double>(std::get<int64_t>(cell));
    case vkShort:
      return std::get<int16_t>(cell);
    case vkSingle:
      return std::get<float>(cell);
    case vkDouble:
      return std::get<double>(cell);
    default:
      return 0;
  }
}

// Only date and time cells answer; numbers and text are not converted and give 0.
TDateTime TDicomAttribute::GetAsDateTime(int Index) const {
  if (Index < 0 || Index >= GetCount()) return 0;
  const TDicomValue& cell = FValues[static_cast<size_t>(Index)];
  if (const auto* date = std::get_if<TDicomDateValue>(&cell)) return date->Value;
  if (const auto* time = std::get_if<TDicomTimeValue>(&cell)) return time->Value;
  return 0;
}

// Negative indexes throw EListError. Writing at or beyond the count is refused for kinds ordered
// after vkTime, while overwriting an existing cell passes.
void TDicomAttribute::CheckGrow(int Index) const {
  if (Index < 0) RaiseIndexError(Index);
  if (Index >= GetCount() && FValueKind > vkTime) throw Exception(kStringCannotAssign);
}

// Example: with count 1 and Index 3, empty cells are appended at 1, 2 and 3.
void TDicomAttribute::Grow(int Index) {
  while (GetCount() <= Index) FValues.push_back(EmptyCell(FValueKind));
}

// Callers run CheckGrow first; Store itself grows without checking the kind.
void TDicomAttribute::Store(int Index, TDicomValue Cell) {
  Grow(Index);
  FValues[static_cast<size_t>(Index)] = std::move(Cell);
}

// For a text element an empty S deletes the value, and later values move down by one.
void TDicomAttribute::SetAsString(int Index, const std::string& S) {
  CheckGrow(Index);
  if (FValueKind == vkString) {
    if (S.empty()) {
      // Removes value Index; there is nothing to remove (and nothing to grow) beyond the count.
      if (Index < GetCount()) FValues.erase(FValues.begin() + Index);
    } else {
      Store(Index, S);
    }
    return;
  }
  if (FValueKind > vkTime) throw Exception(kStringCannotAssign);
  // Kinds 1 to 6: an empty text changes nothing. The text is converted before anything is stored, so a
  // text that does not convert leaves the element as it was.
  if (S.empty()) return;
  switch (FValueKind) {
    case vkInteger:
      if (IsUnsignedVR()) {
        int64_t v = 0;
        // Both spellings of a 32-bit pattern are accepted. Example: "-1" and "4294967295" both
        // store 4294967295.
        if (!TryStrToInt64(S, v) || v < kInt32Min || v > kUInt32Max) {
          throw EConvertError(Format("'%s' is not a valid integer value", S));
        }
        Store(Index, AsUnsigned32(v));
      } else {
        Store(Index, int64_t{StrToInt(S)});
      }
      break;
    case vkShort:
      // The int is cut to 16 bits. Example: "70000" stores 4464.
      Store(Index, static_cast<int16_t>(StrToInt(S)));
      break;
    case vkSingle:
      Store(Index, ToSingle(DicomStrToFloat(S)));
      break;
    case vkDouble:
      Store(Index, DicomStrToFloat(S));
      break;
    case vkDate:
      Store(Index, TDicomDateValue{StrToDateTime(S)});
      break;
    case vkTime:
      Store(Index, TDicomTimeValue{StrToTime(S)});
      break;
    default:
      break;
  }
}

// Date, time and non-scalar kinds throw with the tag in hex, for example "Integer can not assign
// to the tag==>0028:0010".
void TDicomAttribute::SetAsInteger(int Index, int Value) {
  CheckGrow(Index);
  switch (FValueKind) {
    case vkString:
      Store(Index, IntToStr(Value));
      break;
    case vkInteger:
      Store(Index, IsUnsignedVR() ? AsUnsigned32(Value) : int64_t{Value});
      break;
    case vkSingle:
      // Large ints lose precision as float. Example: 16777217 stores 16777216.
      Store(Index, static_cast<float>(Value));
      break;
    case vkDouble:
      Store(Index, static_cast<double>(Value));
      break;
    case vkShort:
      Store(Index, static_cast<int16_t>(Value));
      break;
    default:
      throw Exception(kIntegerCannotAssign + IntToHex(FGroup, 4) + ":" + IntToHex(FElement, 4));
  }
}

// Integer kinds truncate and clamp first, so no double outside the target range is cast.
void TDicomAttribute::SetAsFloat(int Index, double Value) {
  CheckGrow(Index);
  switch (FValueKind) {
    case vkString:
      Store(Index, DicomFloatToStr(Value));
      break;
    case vkInteger:
      // Example for UL or AT: -1.5 truncates to -1 and is stored as 4294967295.
      Store(Index, IsUnsignedVR() ? AsUnsigned32(TruncClamped(Value, kInt32Min, kUInt32Max))
                                  : TruncClamped(Value, kInt32Min, kInt32Max));
      break;
    case vkShort:
      // Clamps to the 32-bit range, then the cast cuts to 16 bits. Example: 70000.9 stores 4464.
      Store(Index, static_cast<int16_t>(TruncClamped(Value, kInt32Min, kInt32Max)));
      break;
    case vkSingle:
      Store(Index, ToSingle(Value));
      break;
    case vkDouble:
      Store(Index, Value);
      break;
    default:
      throw Exception(kFloatCannotAssign);
  }
}

// Only date and time elements accept a TDateTime. Text elements do not format it; they throw.
void TDicomAttribute::SetAsDateTime(int Index, TDateTime Value) {
  CheckGrow(Index);
  switch (FValueKind) {
    case vkDate:
      Store(Index, TDicomDateValue{Value});
      break;
    case vkTime:
      Store(Index, TDicomTimeValue{Value});
      break;
    default:
      throw Exception(kDateTimeCannotAssign);
  }
}

// ---- TDicomAttributes ----

TDicomAttributes::TDicomAttributes() = default;

// Frees the image and waveform before dropping the elements, in the same order as Clear.
TDicomAttributes::~TDicomAttributes() {
  FreeImageAndWaveForm();
  FItems.clear();
}

// Each pointer is nulled before the maker's free function runs, so the member is already empty if
// that function throws. Without a maker or free function the object is only forgotten. The makers
// are dropped either way.
void TDicomAttributes::FreeImageAndWaveForm() {
  if (FImage != nullptr) {
    TDicomImage* image = std::exchange(FImage, nullptr);
    if (FImageMaker && FImageMaker->FreeImage) FImageMaker->FreeImage(image);
  }
  FImageMaker.reset();
  if (FWaveForm != nullptr) {
    TDicomWaveForm* waveForm = std::exchange(FWaveForm, nullptr);
    if (FWaveMaker && FWaveMaker->FreeWaveForm) FWaveMaker->FreeWaveForm(waveForm);
  }
  FWaveMaker.reset();
}

void TDicomAttributes::Clear() {
  // The image and waveform refer to the elements' values: they go with them.
  FreeImageAndWaveForm();
  FItems.clear();
  FNeedsSorting = false;
}

// Takes ownership and sets this list as the owner. A null pointer adds nothing and returns
// nullptr, and a tag already present is not checked for.
TDicomAttribute* TDicomAttributes::Add(std::unique_ptr<TDicomAttribute> Attribute) {
  if (!Attribute) return nullptr;
  TDicomAttribute* result = Attribute.get();
  result->SetOwner(this);
  // An append behind the largest tag keeps the order (the reader appends in tag order).
  if (!FItems.empty() && result->GetTag() < FItems.back()->GetTag()) FNeedsSorting = true;
  FItems.push_back(std::move(Attribute));
  return result;
}

TDicomAttribute* TDicomAttributes::FindOrAdd(uint16_t Group, uint16_t Element) {
  if (TDicomAttribute* found = Find(Group, Element)) return found;
  return Add(std::make_unique<TDicomAttribute>(this, Group, Element));
}

// Throws for a bad index. The image or waveform is freed before the element that feeds it is
// destroyed.
void TDicomAttributes::Delete(int Index) {
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  const TDicomAttribute* item = FItems[static_cast<size_t>(Index)].get();
  // The image holds the pixel element's frames, the waveform points into group 5400.
  if (item->GetGroup() == PixelDataGroup && item->GetElement() == PixelDataElement && FImage != nullptr) {
    TDicomImage* image = std::exchange(FImage, nullptr);
    if (FImageMaker && FImageMaker->FreeImage) FImageMaker->FreeImage(image);
    FImageMaker.reset();
  }
  if (item->GetGroup() == kWaveformGroup && FWaveForm != nullptr) {
    TDicomWaveForm* waveForm = std::exchange(FWaveForm, nullptr);
    if (FWaveMaker && FWaveMaker->FreeWaveForm) FWaveMaker->FreeWaveForm(waveForm);
    FWaveMaker.reset();
  }
  FItems.erase(FItems.begin() + Index);
}

// The stable sort keeps equal tags in insertion order. SearchTag depends on this order.
void TDicomAttributes::SortIfDirty() {
  if (!FNeedsSorting) return;
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const std::unique_ptr<TDicomAttribute>& a, const std::unique_ptr<TDicomAttribute>& b) {
                     return a->GetTag() < b->GetTag();
                   });
  FNeedsSorting = false;
}

// Binary search on the key Group << 16 | Element; for example, (0028,0010) gives 0x00280010. Items
// must be sorted, which Find ensures first. With duplicate tags any one of them may be found, and
// Index is -1 when the tag is absent.
bool TDicomAttributes::SearchTag(uint16_t Group, uint16_t Element, int& Index) const {
  const uint32_t key = (static_cast<uint32_t>(Group) << 16) | Element;
  Index = -1;
  int low = 0;
  int high = GetCount() - 1;
  while (high >= low) {
    // low + (high - low) / 2 avoids the int overflow that low + high could cause.
    const int middle = low + (high - low) / 2;
    const uint32_t tag = FItems[static_cast<size_t>(middle)]->GetTag();
    if (key < tag) {
      high = middle - 1;
    } else if (key > tag) {
      low = middle + 1;
    } else {
      Index = middle;
      return true;
    }
  }
  return false;
}

// Non-const because it may sort the list first. Returns nullptr when the tag is absent.
TDicomAttribute* TDicomAttributes::Find(uint16_t Group, uint16_t Element) {
  SortIfDirty();
  int index = -1;
  return SearchTag(Group, Element, index) ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

namespace {
// The dictionary entry of a dictionary index; nullptr when the dictionary has no such index.
const TDDictEntry* EntryOfIndex(int DictIndex) {
  const TDDictEntry* entry = DicomDictionary().FindByIndex(DictIndex);
  // For an unknown index FindByIndex answers the shared unknown entry; that entry is recognised by
  // its address and turned into nullptr.
  return entry == &UnknownDictEntry() ? nullptr : entry;
}
// The setters use this and throw EInvalidArgument, while the getters answer empty or 0 for an
// unknown index.
const TDDictEntry& RequireEntryOfIndex(int DictIndex) {
  const TDDictEntry* entry = EntryOfIndex(DictIndex);
  if (entry == nullptr) throw EInvalidArgument(Format("No dictionary entry has the index %d", DictIndex));
  return *entry;
}
}  // namespace

TDicomAttribute* TDicomAttributes::FindByIndex(int DictIndex) {
  const TDDictEntry* entry = EntryOfIndex(DictIndex);
  return entry != nullptr ? Find(entry->GetGroup(), entry->GetElement()) : nullptr;
}

TDicomAttribute* TDicomAttributes::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  return FItems[static_cast<size_t>(Index)].get();
}

// Joins all values with backslashes and trims trailing blanks, and a missing element gives empty
// text. Example: values "A" and "B " give "A\B".
std::string TDicomAttributes::GetString(uint16_t Group, uint16_t Element) {
  const TDicomAttribute* attribute = Find(Group, Element);
  if (attribute == nullptr) return std::string();
  std::string result;
  for (int i = 0; i < attribute->GetCount(); ++i) {
    if (i > 0) result += '\\';
    result += attribute->GetAsString(i);
  }
  return TrimRight(result);
}

std::string TDicomAttributes::GetStringByIndex(int DictIndex) {
  const TDDictEntry* entry = EntryOfIndex(DictIndex);
  return entry != nullptr ? GetString(entry->GetGroup(), entry->GetElement()) : std::string();
}

// Reads only the first value; a missing element gives 0.
int TDicomAttributes::GetInteger(uint16_t Group, uint16_t Element) {
  const TDicomAttribute* attribute = Find(Group, Element);
  return attribute != nullptr ? attribute->GetAsInteger(0) : 0;
}

int TDicomAttributes::GetIntegerByIndex(int DictIndex) {
  const TDDictEntry* entry = EntryOfIndex(DictIndex);
  return entry != nullptr ? GetInteger(entry->GetGroup(), entry->GetElement()) : 0;
}

namespace {
// Runs Set on the element of the tag, made when absent; a made element is removed again when Set raises.
template <class F>
void SetOnElement(TDicomAttributes& List, uint16_t Group, uint16_t Element, F Set) {
  TDicomAttribute* attribute = List.Find(Group, Element);
  const bool made = attribute == nullptr;
  if (made) attribute = List.Add(std::make_unique<TDicomAttribute>(&List, Group, Element));
  try {
    Set(*attribute);
  } catch (...) {
    if (made) {
      // The made element is found by its address, because its index is not kept.
      for (int i = List.GetCount() - 1; i >= 0; --i) {
        if (List.GetItem(i) == attribute) {
          List.Delete(i);
          break;
        }
      }
    }
    throw;
  }
}
}  // namespace

// Sets value 0. An empty S on a text element deletes that value but leaves the element, even a
// newly made one, in the list.
void TDicomAttributes::SetString(uint16_t Group, uint16_t Element, const std::string& S) {
  SetOnElement(*this, Group, Element, [&](TDicomAttribute& a) { a.SetAsString(0, S); });
}

// Throws EInvalidArgument for an unknown dictionary index.
void TDicomAttributes::SetStringByIndex(int DictIndex, const std::string& S) {
  const TDDictEntry& entry = RequireEntryOfIndex(DictIndex);
  SetString(entry.GetGroup(), entry.GetElement(), S);
}

void TDicomAttributes::SetInteger(uint16_t Group, uint16_t Element, int Value) {
  SetOnElement(*this, Group, Element, [&](TDicomAttribute& a) { a.SetAsInteger(0, Value); });
}

void TDicomAttributes::SetIntegerByIndex(int DictIndex, int Value) {
  const TDDictEntry& entry = RequireEntryOfIndex(DictIndex);
  SetInteger(entry.GetGroup(), entry.GetElement(), Value);
}

// Creates the image once, on first request, and keeps it until it is freed. Without pixel data
// this gives nullptr; with pixel data but no factory it throws. The factory is kept as FImageMaker
// only when it made an image, so later frees use that same factory.
TDicomImage* TDicomAttributes::GetImageData() {
  if (FImage != nullptr) return FImage;
  if (Find(PixelDataGroup, PixelDataElement) == nullptr) return nullptr;
  std::shared_ptr<const TDicomImageFactory> factory = GetFactory();
  if (!factory || !factory->CreateImage) {
    throw Exception("Pixel data (7FE0,0010) is present, but no image factory is registered");
  }
  FImage = factory->CreateImage(this);
  if (FImage != nullptr) FImageMaker = std::move(factory);
  return FImage;
}

// Like GetImageData, but answers nullptr instead of throwing when no factory can create images.
TDicomImage* TDicomAttributes::MakeImageIfRegistered() {
  if (FImage != nullptr || Find(PixelDataGroup, PixelDataElement) == nullptr) return FImage;
  std::shared_ptr<const TDicomImageFactory> factory = GetFactory();
  return factory && factory->CreateImage ? GetImageData() : nullptr;
}

// Like GetWaveForm, but answers nullptr instead of throwing when no factory can create waveforms.
TDicomWaveForm* TDicomAttributes::MakeWaveFormIfRegistered() {
  if (FWaveForm != nullptr || Find(kWaveformGroup, kWaveformSequenceElement) == nullptr) return FWaveForm;
  std::shared_ptr<const TDicomImageFactory> factory = GetFactory();
  return factory && factory->CreateWaveForm ? GetWaveForm() : nullptr;
}

// Creates the waveform once and keeps its factory in FWaveMaker, as GetImageData does for the
// image.
TDicomWaveForm* TDicomAttributes::GetWaveForm() {
  if (FWaveForm != nullptr) return FWaveForm;
  if (Find(kWaveformGroup, kWaveformSequenceElement) == nullptr) return nullptr;
  std::shared_ptr<const TDicomImageFactory> factory = GetFactory();
  if (!factory || !factory->CreateWaveForm) {
    throw Exception("Waveform sequence (5400,0100) is present, but no waveform factory is registered");
  }
  FWaveForm = factory->CreateWaveForm(this);
  if (FWaveForm != nullptr) FWaveMaker = std::move(factory);
  return FWaveForm;
}

// Absent flag elements read as false. Returns flag 3 and does not fire OnChange.
bool TDicomAttributes::LoadSelectionFlags() {
  FImageIsSelected0 = GetInteger(SelectionFlagGroup, ImageIsSelected0Element) != 0;
  FImageIsSelected1 = GetInteger(SelectionFlagGroup, ImageIsSelected1Element) != 0;
  FImageIsSelected2 = GetInteger(SelectionFlagGroup, ImageIsSelected2Element) != 0;
  FImageIsSelected3 = GetInteger(SelectionFlagGroup, ImageIsSelected3Element) != 0;
  return FImageIsSelected3;
}

// Writes all four flag elements, making any that are absent, from Source, or as 0 when Source is
// null, then reads the member flags again.
void TDicomAttributes::CopySelectionFlags(TDicomAttributes* Source) {
  for (uint16_t element :
       {ImageIsSelected0Element, ImageIsSelected1Element, ImageIsSelected2Element, ImageIsSelected3Element}) {
    const int value = Source != nullptr ? Source->GetInteger(SelectionFlagGroup, element) : 0;
    SetInteger(SelectionFlagGroup, element, value);
  }
  LoadSelectionFlags();
}

// Does nothing until an image exists and does not create one.
void TDicomAttributes::UnloadImageFrames() {
  if (FImage != nullptr && FImageMaker && FImageMaker->UnloadFrames) FImageMaker->UnloadFrames(FImage);
}

// May create the image, and throws when there is pixel data but no factory. True when flag 1 is
// set or the maker counts more than one frame.
bool TDicomAttributes::GetImageIsSelected1() {
  TDicomImage* image = GetImageData();
  if (image == nullptr) return false;
  if (FImageIsSelected1) return true;
  return FImageMaker && FImageMaker->GetFrameCount && FImageMaker->GetFrameCount(image) > 1;
}

// Sets only the member, not the element. OnChange receives 1, 2 or 4 for flags 0, 1 and 3.
void TDicomAttributes::SetImageIsSelected0(bool Value) {
  FImageIsSelected0 = Value;
  if (OnChange) OnChange(this, 1);
}

void TDicomAttributes::SetImageIsSelected1(bool Value) {
  FImageIsSelected1 = Value;
  if (OnChange) OnChange(this, 2);
}

void TDicomAttributes::SetImageIsSelected3(bool Value) {
  FImageIsSelected3 = Value;
  if (OnChange) OnChange(this, 4);
}

// True when window center (0028,1050) or width (0028,1051) is missing, or when no image or maker
// function can answer. Otherwise compares the first stored values, as integers, with the image's
// window. Example: stored 40/400 against the image's 40/350 gives false.
bool TDicomAttributes::WindowIsStored() {
  const TDicomAttribute* center = Find(0x0028, 0x1050);
  const TDicomAttribute* width = Find(0x0028, 0x1051);
  if (center == nullptr || width == nullptr) return true;
  TDicomImage* image = GetImageData();
  if (image == nullptr || !FImageMaker || !FImageMaker->GetWindowCenter || !FImageMaker->GetWindowWidth) {
    return true;
  }
  return width->GetAsInteger(0) == FImageMaker->GetWindowWidth(image) &&
         center->GetAsInteger(0) == FImageMaker->GetWindowCenter(image);
}
