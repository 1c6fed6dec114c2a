/*
 * Implements the field, data set, data source and parameter classes that keep values as a
 * FieldValue variant. TField keeps no value of its own: each typed getter and setter checks the
 * field's storage class, then goes through TDataSet::GetFieldValue and SetFieldValue. In browse
 * state those read the current record from InternalGetRecord; in edit or insert state they read
 * and write the buffer FBuffer. Edit, Append and Insert fill FBuffer, Post stores pending blob
 * streams and hands the buffer to InternalPost, and Cancel drops it. Every cursor or open-state
 * change reaches the data sources, and through them their links, via DataEvent.
 */
#include "DB.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "SysUtils.h"

using kestra::detail::FieldValue;

namespace {

// How a field type keeps its value, and which conversions it allows.
enum class Storage { Unsupported, Integer, Float, DateTime, Boolean, Text, Binary };

// Each typed accessor and setter switches on this storage class. ftUnknown, ftCursor and any value
// not listed give Unsupported, and CreateFields rejects that.
Storage StorageOf(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
      return Storage::Text;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return Storage::Integer;
    case ftBoolean:
      return Storage::Boolean;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return Storage::Float;
    case ftDate:
    case ftTime:
    case ftDateTime:
      return Storage::DateTime;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return Storage::Binary;
    case ftUnknown:
    case ftCursor:
      break;
  }
  return Storage::Unsupported;
}

// Indexed by the enum's numeric value, so the order must follow TFieldType's declaration. The size
// ftLargeint + 1 covers ftUnknown through ftLargeint.
constexpr std::array<std::string_view, ftLargeint + 1> kFieldTypeNames = {
    "ftUnknown",     "ftString", "ftSmallint",  "ftInteger",    "ftWord",     "ftBoolean",    "ftFloat",
    "ftCurrency",    "ftBCD",    "ftDate",      "ftTime",       "ftDateTime", "ftBytes",      "ftVarBytes",
    "ftAutoInc",     "ftBlob",   "ftMemo",      "ftGraphic",    "ftFmtMemo",  "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint"};

// A shared null (monostate) returned by reference wherever a record or buffer has no slot for a
// field, so callers get a reference that stays valid.
const FieldValue kNullValue;

// The range an integer field can hold.
void IntegerRange(TFieldType type, int64_t& low, int64_t& high) {
  // ftInteger, ftAutoInc and any other type fall to the 32-bit default. For example, ftWord allows
  // 0..65535 and ftSmallint allows -32768..32767.
  switch (type) {
    case ftSmallint:
      low = std::numeric_limits<int16_t>::min();
      high = std::numeric_limits<int16_t>::max();
      return;
    case ftWord:
      low = 0;
      high = std::numeric_limits<uint16_t>::max();
      return;
    case ftLargeint:
      low = std::numeric_limits<int64_t>::min();
      high = std::numeric_limits<int64_t>::max();
      return;
    default:
      low = std::numeric_limits<int32_t>::min();
      high = std::numeric_limits<int32_t>::max();
      return;
  }
}

// Whether the value, rounded, is an int64 (2^63 as a double is the first value that no longer fits).
bool RoundsToInt64(double value) {
  // NaN and infinities fail. nearbyint uses the current rounding mode, so 1e19 fails and 9.2e18
  // passes.
  return std::isfinite(value) && std::fabs(std::nearbyint(value)) < 9223372036854775808.0;
}

// Case-insensitive prefix test. "t", "TR" and "true" match "True"; the empty text and "truest" do
// not.
bool IsPrefixOf(const std::string& text, std::string_view word) {
  return !text.empty() && text.size() <= word.size() && SameText(text, word.substr(0, text.size()));
}

}  // namespace

// Out-of-range values give an empty view instead of throwing, so error messages can still be
// formatted.
std::string_view FieldTypeName(TFieldType type) {
  const auto index = static_cast<int>(type);
  if (index < 0 || index >= static_cast<int>(kFieldTypeNames.size())) return {};
  return kFieldTypeNames[index];
}

// Memo types keep Text storage but still count as byte fields, so CreateBlobStream accepts them
// along with every Binary type.
bool IsByteFieldType(TFieldType type) {
  const Storage s = StorageOf(type);
  return s == Storage::Binary || type == ftMemo || type == ftFmtMemo;
}

// CreateFields uses this to choose TBlobField: byte fields other than the fixed and variable byte
// arrays.
bool IsBlobFieldType(TFieldType type) {
  return IsByteFieldType(type) && type != ftBytes && type != ftVarBytes;
}

// ---- Field definitions ----

TFieldDef::TFieldDef(TFieldDefs* owner, std::string name, TFieldType dataType, int size, bool required)
    : FOwner(owner), FName(std::move(name)), FDataType(dataType), FSize(size), FRequired(required) {}

// IndexOf compares case-insensitively, so renaming to another definition's name throws. Renaming
// to this definition's own name, in any case, passes.
void TFieldDef::SetName(std::string name) {
  const int other = FOwner->IndexOf(name);
  if (other >= 0 && FOwner->FItems[other].get() != this)
    throw EDatabaseError(Format("Duplicate field name '%s'", name));
  FName = std::move(name);
}

// Linear identity search through the owner's list; -1 when this definition is not in it.
int TFieldDef::GetIndex() const {
  for (int i = 0; i < FOwner->GetCount(); ++i)
    if (FOwner->FItems[i].get() == this) return i;
  return -1;
}

// Duplicates are rejected case-insensitively. Items are held by unique_ptr, so the returned
// pointer survives later Adds and lasts until Clear.
TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
  if (IndexOf(name) >= 0) throw EDatabaseError(Format("Duplicate field name '%s'", name));
  FItems.push_back(std::make_unique<TFieldDef>(this, name, dataType, size, required));
  return FItems.back().get();
}

void TFieldDefs::Clear() {
  FItems.clear();
}

TFieldDef* TFieldDefs::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", index));
  return FItems[index].get();
}

// Case-insensitive through SameText; the first match wins.
int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(FItems[i]->GetName(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  if (index < 0) throw EDatabaseError(Format("Field '%s' not found", std::string(name)));
  return FItems[index].get();
}

// ---- Fields ----

TField::TField(TDataSet* dataSet, const TFieldDef& def, int index)
    : FDataSet(dataSet),
      FFieldName(def.GetName()),
      FDataType(def.GetDataType()),
      FSize(def.GetSize()),
      FIndex(index),
      FRequired(def.GetRequired()) {}

// The result depends on the data set's state and current record, because the value is always
// fetched through the data set.
const FieldValue& TField::Value() const {
  return FDataSet->GetFieldValue(this);
}

void TField::SetValue(FieldValue value) {
  FDataSet->SetFieldValue(this, std::move(value));
}

void TField::RaiseAccessError(const char* typeName) const {
  throw EDatabaseError(Format("Cannot access field '%s' of type %s as %s", FFieldName,
                              std::string(FieldTypeName(FDataType)), std::string(typeName)));
}

// A browse data set with no current record, or a lookup with no match, reads as null here.
bool TField::IsNull() const {
  return std::holds_alternative<std::monostate>(Value());
}

void TField::Clear() {
  SetValue(std::monostate{});
}

std::string TField::GetAsString() const {
  return FieldValueText(FDataType, Value());
}

// Only a double consults the field type: a value held by an ftDate field prints as a date, the
// same value in an ftFloat field as a number. Monostate gives the empty text.
std::string FieldValueText(TFieldType type, const FieldValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return IntToStr(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<double>(&v)) {
    switch (type) {
      case ftDate:
        return DateToStr(*d);
      case ftTime:
        return TimeToStr(*d);
      case ftDateTime:
        return DateTimeToStr(*d);
      default:
        return FloatToStr(*d);
    }
  }
  return {};
}

// Narrows GetAsLargeInt. For example, a Largeint field holding 3000000000 throws EConvertError.
int TField::GetAsInteger() const {
  const int64_t v = GetAsLargeInt();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw EConvertError(
        Format("Value %s of field '%s' is out of the integer range", IntToStr(v), FFieldName));
  return static_cast<int>(v);
}

int64_t TField::GetAsLargeInt() const {
  // Unsupported, DateTime and Binary storage raise an access error. RaiseAccessError always
  // throws, so the reads below never run for them.
  switch (StorageOf(FDataType)) {
    case Storage::Integer:
    case Storage::Boolean:
    case Storage::Float:
    case Storage::Text:
      break;
    default:
      RaiseAccessError("Integer");
  }
  const FieldValue& v = Value();
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  // Doubles are range-checked before rounding, so NaN or 1e20 throws EConvertError instead of
  // overflowing.
  if (const auto* d = std::get_if<double>(&v)) {
    if (!RoundsToInt64(*d))
      throw EConvertError(
          Format("Value %s of field '%s' is out of the integer range", FloatToStr(*d), FFieldName));
    return Round(*d);
  }
  // Text is parsed with StrToInt64; null falls through to 0.
  if (const auto* s = std::get_if<std::string>(&v)) return StrToInt64(*s);
  return 0;
}

double TField::GetAsFloat() const {
  // Boolean and Binary storage are rejected, so a Boolean field reads as an integer but not as a
  // float.
  switch (StorageOf(FDataType)) {
    case Storage::Integer:
    case Storage::Float:
    case Storage::DateTime:
    case Storage::Text:
      break;
    default:
      RaiseAccessError("Float");
  }
  const FieldValue& v = Value();
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return StrToFloat(*s);
  return 0;
}

TDateTime TField::GetAsDateTime() const {
  // Integer storage is rejected here, while Float storage passes its double through unchanged.
  switch (StorageOf(FDataType)) {
    case Storage::DateTime:
    case Storage::Float:
    case Storage::Text:
      break;
    default:
      RaiseAccessError("DateTime");
  }
  const FieldValue& v = Value();
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return StrToDateTime(*s);
  return 0;
}

bool TField::GetAsBoolean() const {
  // Float and DateTime storage are rejected.
  switch (StorageOf(FDataType)) {
    case Storage::Boolean:
    case Storage::Integer:
    case Storage::Text:
      break;
    default:
      RaiseAccessError("Boolean");
  }
  const FieldValue& v = Value();
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<int64_t>(&v)) return *i != 0;
  // Only the first character counts: "yes" and "True" give true, while "1" and "on" give false.
  if (const auto* s = std::get_if<std::string>(&v))
    return !s->empty() && ((*s)[0] == 'T' || (*s)[0] == 't' || (*s)[0] == 'Y' || (*s)[0] == 'y');
  return false;
}

void TField::SetAsString(const std::string& value) {
  const Storage storage = StorageOf(FDataType);
  // Text and Binary storage keep the text byte for byte, with no parsing.
  if (storage == Storage::Text || storage == Storage::Binary) {
    SetValue(value);
    return;
  }
  // A field without a text form of its own takes the empty text as null.
  if (value.empty()) {
    Clear();
    return;
  }
  // Integer goes through SetAsLargeInt for its range check, and DateTime through SetAsDateTime to
  // trim the day or time part. A parse failure throws before the value changes.
  switch (storage) {
    case Storage::Integer:
      SetAsLargeInt(StrToInt64(value));
      return;
    case Storage::Float:
      SetValue(StrToFloat(value));
      return;
    case Storage::DateTime:
      SetAsDateTime(FDataType == ftDate   ? StrToDate(value)
                    : FDataType == ftTime ? StrToTime(value)
                                          : StrToDateTime(value));
      return;
    case Storage::Boolean:
      // Accepts any case-insensitive prefix, so "t" gives true and "f" gives false.
      if (IsPrefixOf(value, "True")) {
        SetValue(true);
      } else if (IsPrefixOf(value, "False")) {
        SetValue(false);
      } else {
        throw EConvertError(Format("'%s' is not a valid boolean value", value));
      }
      return;
    default:
      RaiseAccessError("String");
  }
}

// Integer storage gets a range check. For example, 40000 into an ftSmallint throws an error naming
// -32768 to 32767. DateTime and Binary storage are rejected.
void TField::SetAsLargeInt(int64_t value) {
  switch (StorageOf(FDataType)) {
    case Storage::Integer: {
      int64_t low, high;
      IntegerRange(FDataType, low, high);
      if (value < low || value > high)
        throw EDatabaseError(Format("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                                    IntToStr(value), FFieldName, IntToStr(low), IntToStr(high)));
      SetValue(value);
      return;
    }
    case Storage::Float:
      SetValue(static_cast<double>(value));
      return;
    case Storage::Boolean:
      SetValue(value != 0);
      return;
    case Storage::Text:
      SetValue(IntToStr(value));
      return;
    default:
      RaiseAccessError("Integer");
  }
}

void TField::SetAsFloat(double value) {
  switch (StorageOf(FDataType)) {
    case Storage::Float:
      SetValue(value);
      return;
    case Storage::Integer:
      // Rounds, then goes through SetAsLargeInt for the range check. 2.6 into an ftWord stores 3,
      // while 70000.0 fails there.
      if (!RoundsToInt64(value))
        throw EDatabaseError(Format("%s is not a valid value for field '%s'", FloatToStr(value), FFieldName));
      SetAsLargeInt(Round(value));
      return;
    case Storage::DateTime:
      SetAsDateTime(value);
      return;
    case Storage::Text:
      SetValue(FloatToStr(value));
      return;
    default:
      RaiseAccessError("Float");
  }
}

void TField::SetAsDateTime(TDateTime value) {
  switch (StorageOf(FDataType)) {
    case Storage::DateTime: {
      // NaN and infinities are refused before the parts are split.
      if (!std::isfinite(value))
        throw EDatabaseError(Format("%s is not a valid value for field '%s'", FloatToStr(value), FFieldName));
      // A date field keeps the day only, a time field the time of day only.
      const double day = std::trunc(value);
      if (FDataType == ftDate) {
        SetValue(day);
      } else if (FDataType == ftTime) {
        SetValue(std::fabs(value - day));
      } else {
        SetValue(value);
      }
      return;
    }
    case Storage::Float:
      SetValue(value);
      return;
    case Storage::Text:
      SetValue(DateTimeToStr(value));
      return;
    default:
      RaiseAccessError("DateTime");
  }
}

// Integer fields get 1 or 0 and text fields get "True" or "False", words that GetAsBoolean and
// SetAsString accept back.
void TField::SetAsBoolean(bool value) {
  switch (StorageOf(FDataType)) {
    case Storage::Boolean:
      SetValue(value);
      return;
    case Storage::Integer:
      SetValue(int64_t{value ? 1 : 0});
      return;
    case Storage::Text:
      SetValue(std::string(value ? "True" : "False"));
      return;
    default:
      RaiseAccessError("Boolean");
  }
}

// Byte count of the string alternative; null gives 0.
int64_t TBlobField::GetBlobSize() const {
  const auto* s = std::get_if<std::string>(&Value());
  return s ? static_cast<int64_t>(s->size()) : 0;
}

// Rewinds first, so the whole stream is read whatever its position. An empty stream stores an
// empty string, not null.
void TBlobField::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const int64_t size = stream->GetSize();
  std::string bytes;
  bytes.resize(static_cast<size_t>(size));
  if (size > 0) stream->ReadBuffer(bytes.data(), size);
  SetValue(std::move(bytes));
}

// Writes at the stream's current position; null or empty content writes nothing.
void TBlobField::SaveToStream(TStream* stream) const {
  const auto* s = std::get_if<std::string>(&Value());
  if (s && !s->empty()) stream->WriteBuffer(s->data(), static_cast<int64_t>(s->size()));
}

TField* TFields::GetField(int index) const {
  if (index < 0 || index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", index));
  return FItems[index].get();
}

// Returns nullptr when the field is missing; TDataSet::FieldByName is the throwing form.
TField* TFields::FindField(std::string_view name) const {
  for (const auto& field : FItems)
    if (SameText(field->GetFieldName(), name)) return field.get();
  return nullptr;
}

// ---- Blob streams ----

namespace kestra::detail {

// A write stream over a field of the record being edited; its content goes into the field when it is
// stored (at its end or at Post). The data set detaches it when the record it belongs to goes away.
class BlobWriteStream : public TMemoryStream {
 public:
  // With keepContent (bmReadWrite), the current content is preloaded, the position set to 0 and
  // the stream marked clean. Otherwise it starts empty and dirty, so even an untouched write
  // stream clears the field when stored.
  BlobWriteStream(TDataSet* dataSet, TField* field, bool keepContent)
      : FDataSet(dataSet), FField(field), FDirty(!keepContent) {
    if (keepContent) {
      if (const auto* s = std::get_if<std::string>(&dataSet->GetFieldValue(field)); s && !s->empty()) {
        TMemoryStream::Write(s->data(), static_cast<int64_t>(s->size()));
        SetPosition(0);
      }
    }
    FDataSet->FBlobStreams.push_back(this);
  }

  // A stream already detached (by Post, Cancel, Delete, Close or the data set's destructor) does
  // nothing here.
  ~BlobWriteStream() override {
    if (!FDataSet) return;
    try {
      Store();
    } catch (...) {
      // A destructor cannot report; the record keeps its earlier content.
    }
    Detach();
  }

  // Marks the stream dirty so Store copies the whole buffer.
  int64_t Write(const void* buffer, int64_t count) override {
    FDirty = true;
    return TMemoryStream::Write(buffer, count);
  }

  void SetSize(int64_t size) override {
    FDirty = true;
    TMemoryStream::SetSize(size);
  }

  // Goes through SetFieldValue, so it throws outside edit or insert state and on a read-only
  // field. FDirty is cleared only after that succeeds.
  void Store() {
    if (!FDataSet || !FDirty) return;
    FDataSet->SetFieldValue(
        FField, std::string(static_cast<const char*>(GetMemory()), static_cast<size_t>(GetSize())));
    FDirty = false;
  }

  // Removes itself from the data set's list and nulls both pointers, so later Store calls and the
  // destructor do nothing.
  void Detach() {
    if (!FDataSet) return;
    auto& list = FDataSet->FBlobStreams;
    std::erase(list, this);
    FDataSet = nullptr;
    FField = nullptr;
  }

 private:
  TDataSet* FDataSet;
  TField* FField;
  bool FDirty;
};

}  // namespace kestra::detail

// ---- Data set ----

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet() {
  // Streams that outlive the data set are detached first, so they never touch it again.
  DetachBlobStreams();
  // The sources outlive their data set only as empty sources.
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
}

void TDataSet::DataEvent(bool activeChanged) {
  // A scroll fires AfterScroll before any link hears of it.
  if (!activeChanged) DoAfterScroll();
  // A link may open, close or move data sets, this one included; walk copies and skip what went away.
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) {
    if (std::find(FDataSources.begin(), FDataSources.end(), source) == FDataSources.end()) continue;
    source->NotifyLinks(activeChanged);
  }
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (!field) throw EDatabaseError(Format("Field '%s' not found", std::string(name)));
  return field;
}

// Does nothing when already open.
void TDataSet::Open() {
  if (GetActive()) return;
  try {
    InternalOpen();
  } catch (...) {
    // On failure InternalClose is tried with its errors swallowed and the fields dropped. The
    // original exception then propagates and the state stays inactive.
    try {
      InternalClose();
    } catch (...) {
    }
    FFields.FItems.clear();
    throw;
  }
  FState = dsBrowse;
  FModified = false;
  // The cursor starts on the first record, or at -1 with EOF set when there are no records.
  FCurrent = GetRecordCount() > 0 ? 0 : -1;
  FBof = true;
  FEof = FCurrent < 0;
  DoAfterOpen();
  DataEvent(true);
}

void TDataSet::Close() {
  // State and buffers are reset before InternalClose, so a throwing InternalClose still leaves the
  // data set inactive. Links are told only after it succeeds.
  if (!GetActive()) return;
  DoBeforeClose();
  DetachBlobStreams();
  FBuffer.clear();
  FModified = false;
  FState = dsInactive;
  FCurrent = -1;
  FBof = FEof = true;
  try {
    InternalClose();
  } catch (...) {
    FFields.FItems.clear();
    throw;
  }
  FFields.FItems.clear();
  DataEvent(true);
}

void TDataSet::SetActive(bool active) {
  if (active) {
    Open();
  } else {
    Close();
  }
}

void TDataSet::CheckActive() const {
  if (!GetActive()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckEditing() const {
  if (FState != dsEdit && FState != dsInsert) throw EDatabaseError("Dataset is not in edit mode.");
}

// Every navigation call goes through here: an edit with any field written is posted, and one
// without is cancelled.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) {
    if (FModified) {
      Post();
    } else {
      Cancel();
    }
  }
}

void TDataSet::First() {
  CheckBrowseMode();
  // With no records, FCurrent is -1 and both BOF and EOF are set.
  FCurrent = GetRecordCount() > 0 ? 0 : -1;
  FBof = true;
  FEof = FCurrent < 0;
  DataEvent(false);
}

void TDataSet::Last() {
  CheckBrowseMode();
  // With no records, this gives -1 with both flags set.
  FCurrent = GetRecordCount() - 1;
  FEof = true;
  FBof = FCurrent < 0;
  DataEvent(false);
}

// Returns the distance actually moved. With 5 records and the cursor at 3, MoveBy(4) has room 1,
// sets EOF and returns 1. From index 2, MoveBy(-10) sets BOF and returns -2.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  const int count = GetRecordCount();
  if (count == 0) {
    FCurrent = -1;
    FBof = FEof = true;
    return 0;
  }
  // A descendant may have changed the records under the cursor: start from a record that exists.
  if (FCurrent < 0) FCurrent = 0;
  if (FCurrent >= count) FCurrent = count - 1;
  // Zero distance returns after the clamping without changing BOF or EOF and without notifying.
  if (distance == 0) return 0;
  // int64 keeps negating INT_MIN and the room arithmetic from overflowing.
  int64_t moved;
  if (distance > 0) {
    FBof = false;
    const int64_t room = count - 1 - FCurrent;
    FEof = distance > room;
    moved = FEof ? room : distance;
  } else {
    FEof = false;
    const int64_t room = FCurrent;
    FBof = -static_cast<int64_t>(distance) > room;
    moved = FBof ? -room : distance;
  }
  FCurrent += static_cast<int>(moved);
  if (moved != 0) DataEvent(false);
  return static_cast<int>(moved);
}

// One-based. Insert and inactive states give 0, as does browse with no record (FCurrent -1).
int TDataSet::GetRecNo() const {
  if (FState == dsBrowse || FState == dsEdit) return FCurrent + 1;
  return 0;
}

void TDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  // For example, SetRecNo(1) on 3 records puts the cursor at index 0 and clears both flags.
  if (recNo < 1 || recNo > GetRecordCount())
    throw EDatabaseError(Format("Record number %d is out of range", recNo));
  FCurrent = recNo - 1;
  FBof = FEof = false;
  DataEvent(false);
}

// DoBeforeInsert can throw before any state changes. FSavedCurrent lets Cancel restore the cursor.
// Defaults written in OnNewRecord set FModified, so CheckBrowseMode posts such a record instead of
// cancelling it.
void TDataSet::BeginNewRecord(int insertIndex) {
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  FInsertIndex = insertIndex;
  DoBeforeInsert();
  FSavedCurrent = FCurrent;
  FBuffer.assign(FFields.FItems.size(), FieldValue{});
  FModified = false;
  FState = dsInsert;
  InternalInsert();
  DoOnNewRecord();
  DoAfterInsert();
}

void TDataSet::Append() {
  CheckBrowseMode();
  // The insert index equals the record count, which places the new record after the last one.
  BeginNewRecord(GetRecordCount());
}

void TDataSet::Insert() {
  CheckBrowseMode();
  // Inserts at the cursor, or at 0 when there is no current record.
  BeginNewRecord(FCurrent < 0 ? 0 : FCurrent);
}

void TDataSet::Edit() {
  CheckActive();
  // Calling Edit while already editing or inserting is a no-op.
  if (FState == dsEdit || FState == dsInsert) return;
  if (FCurrent < 0) throw EDatabaseError("No current record.");
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  FBuffer = InternalGetRecord(FCurrent);
  // Padding gives every field index a slot in the buffer, even when the stored record is shorter.
  FBuffer.resize(FFields.FItems.size());
  InternalEdit();
  FModified = false;
  FState = dsEdit;
}

void TDataSet::Post() {
  CheckActive();
  CheckEditing();
  // Blob content reaches FBuffer before InternalPost sees it. If InternalPost throws, the state
  // and buffer stay as they were.
  StoreBlobStreams();
  InternalPost();
  FState = dsBrowse;
  FBuffer.clear();
  FModified = false;
  // Post leaves FCurrent as it is; only the BOF and EOF flags are recomputed.
  FBof = FEof = GetRecordCount() == 0;
  DoAfterPost();
  DataEvent(false);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DetachBlobStreams();
  InternalCancel();
  // Only an insert moves the cursor back; an edit never moved it.
  if (FState == dsInsert) FCurrent = FSavedCurrent;
  FState = dsBrowse;
  FBuffer.clear();
  FModified = false;
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted new record just cancels it.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FCurrent < 0) throw EDatabaseError("No current record.");
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
  // Pending edits are dropped without InternalCancel before the stored record is removed.
  if (FState == dsEdit) {
    DetachBlobStreams();
    FState = dsBrowse;
    FBuffer.clear();
    FModified = false;
  }
  InternalDelete();
  const int count = GetRecordCount();
  if (count == 0) {
    FCurrent = -1;
    FBof = FEof = true;
  } else if (FCurrent >= count) {
    // The last record went: the cursor rests on the new last one, at the end.
    FCurrent = count - 1;
    FBof = false;
    FEof = true;
  } else {
    FBof = FEof = false;
  }
  DoAfterDelete();
  DataEvent(false);
}

// Field indices follow the definitions, and lookup fields come after them. An unsupported type
// throws and leaves only the fields made before it.
void TDataSet::CreateFields() {
  FFields.FItems.clear();
  for (int i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TFieldDef& def = *FFieldDefs[i];
    if (StorageOf(def.GetDataType()) == Storage::Unsupported)
      throw EDatabaseError(Format("Datatype %d not supported.", static_cast<int>(def.GetDataType())));
    if (IsBlobFieldType(def.GetDataType())) {
      FFields.FItems.push_back(std::make_unique<TBlobField>(this, def, i));
    } else {
      FFields.FItems.push_back(std::make_unique<TField>(this, def, i));
    }
  }
  for (const LookupDefinition& definition : FLookupDefinitions) CreateLookupField(definition);
}

TField* TDataSet::AddLookupField(const std::string& name, const std::string& keyFields,
                                 TDataSet* lookupDataSet, const std::string& lookupKeyFields,
                                 const std::string& resultField) {
  // The name is checked against definitions, live fields and stored lookup definitions.
  if (FFieldDefs.IndexOf(name) >= 0 || FindField(name))
    throw EDatabaseError(Format("Duplicate field name '%s'", name));
  for (const LookupDefinition& definition : FLookupDefinitions)
    if (SameText(definition.name, name)) throw EDatabaseError(Format("Duplicate field name '%s'", name));
  if (!lookupDataSet || lookupDataSet == this)
    throw EDatabaseError(Format("Field '%s' has no lookup data set", name));
  FLookupDefinitions.push_back({name, keyFields, lookupKeyFields, resultField, lookupDataSet});
  // FreeNotification lets Notification clear the pointer when the lookup data set is removed. When
  // inactive, this returns nullptr and CreateFields makes the field later.
  FreeNotification(lookupDataSet);
  if (!GetActive()) return nullptr;
  CreateLookupField(FLookupDefinitions.back());
  return FFields.FItems.back().get();
}

void TDataSet::CreateLookupField(const LookupDefinition& definition) {
  // Type and size come from the result field only when the lookup data set is open and has that
  // field. Otherwise they stay ftString with size 0.
  TFieldType type = ftString;
  int size = 0;
  if (definition.dataSet && definition.dataSet->GetActive()) {
    if (const TField* result = definition.dataSet->FindField(definition.resultField)) {
      type = result->GetDataType();
      size = result->GetSize();
    }
  }
  // A temporary definition with no owner that only feeds the TField constructor.
  const TFieldDef def(nullptr, definition.name, type, size, false);
  auto field = std::make_unique<TField>(this, def, static_cast<int>(FFields.FItems.size()));
  field->FFieldKind = fkLookup;
  field->FReadOnly = true;
  field->FLookupDataSet = definition.dataSet;
  field->FKeyFields = definition.keyFields;
  field->FLookupKeyFields = definition.lookupKeyFields;
  field->FLookupResultField = definition.resultField;
  FFields.FItems.push_back(std::move(field));
}

namespace {

// Splits on ';', trims each part and drops empty parts. "A; B;;C " gives A, B, C.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> result;
  size_t start = 0;
  for (;;) {
    const size_t end = names.find(';', start);
    std::string name =
        Trim(std::string_view(names).substr(start, end == std::string::npos ? end : end - start));
    if (!name.empty()) result.push_back(std::move(name));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

}  // namespace

// Recomputed on every read into the field's mutable FLookupValue, so the reference handed out is
// overwritten by the next read of the same field. A missing or lookup key field gives null.
const FieldValue& TDataSet::LookupFieldValue(const TField* field) const {
  field->FLookupValue = FieldValue{};
  if (!field->FLookupDataSet) return field->FLookupValue;
  std::vector<std::string> keys;
  for (const std::string& name : SplitNames(field->FKeyFields)) {
    const TField* key = FindField(name);
    if (!key || key->GetFieldKind() == fkLookup) return field->FLookupValue;
    keys.push_back(key->GetAsString());
  }
  field->FLookupValue =
      field->FLookupDataSet->Lookup(field->FLookupKeyFields, keys, field->FLookupResultField);
  return field->FLookupValue;
}

// Scans stored records in order, ignoring the cursor and any edit buffer. The first record whose
// key texts equal keyValues position by position wins, and extra keyValues are ignored.
// FieldByName throws for unknown names.
FieldValue TDataSet::Lookup(const std::string& keyFields, const std::vector<std::string>& keyValues,
                            const std::string& resultField) const {
  if (!GetActive()) return {};
  std::vector<const TField*> keys;
  for (const std::string& name : SplitNames(keyFields)) keys.push_back(FieldByName(name));
  if (keys.empty() || keys.size() > keyValues.size()) return {};
  const TField* result = FieldByName(resultField);
  for (const TField* field : keys)
    if (field->GetFieldKind() == fkLookup) return {};
  if (result->GetFieldKind() == fkLookup) return {};
  for (int i = 0; i < GetRecordCount(); ++i) {
    const RecordBuffer& record = InternalGetRecord(i);
    const auto valueOf = [&](const TField* field) -> const FieldValue& {
      const auto at = static_cast<size_t>(field->GetIndex());
      return at < record.size() ? record[at] : kNullValue;
    };
    bool match = true;
    for (size_t k = 0; k < keys.size() && match; ++k)
      match = FieldValueText(keys[k]->GetDataType(), valueOf(keys[k])) == keyValues[k];
    if (match) return valueOf(result);
  }
  return {};
}

// Both the stored definitions and the live fields forget the removed component, so their lookups
// then read null.
void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  for (LookupDefinition& definition : FLookupDefinitions)
    if (definition.dataSet == AComponent) definition.dataSet = nullptr;
  for (auto& field : FFields.FItems)
    if (field->FLookupDataSet == AComponent) field->FLookupDataSet = nullptr;
}

// Sets the cursor raw, with no checks, flag changes or notification.
void TDataSet::SetCurrentIndex(int index) {
  FCurrent = index;
}

void TDataSet::Resync(int index) {
  const int count = GetRecordCount();
  // For example, index 7 with 3 records clamps to 2, and with no records the cursor becomes -1.
  FCurrent = count == 0 ? -1 : std::clamp(index, 0, count - 1);
  FBof = FEof = count == 0;
  DataEvent(false);
}

const FieldValue& TDataSet::GetFieldValue(const TField* field) const {
  if (field->GetFieldKind() == fkLookup) return LookupFieldValue(field);
  const auto index = static_cast<size_t>(field->GetIndex());
  // Edit and insert read the buffer, never the stored record.
  if (FState == dsEdit || FState == dsInsert) return index < FBuffer.size() ? FBuffer[index] : kNullValue;
  if (FState != dsBrowse || FCurrent < 0) return kNullValue;
  const RecordBuffer& record = InternalGetRecord(FCurrent);
  return index < record.size() ? record[index] : kNullValue;
}

// Throws outside edit or insert state. Any write, even of the same value, marks the record
// modified.
void TDataSet::SetFieldValue(const TField* field, FieldValue value) {
  CheckEditing();
  if (field->GetReadOnly() || field->GetFieldKind() == fkLookup)
    throw EDatabaseError(Format("Field %s is read only", field->GetFieldName()));
  const auto index = static_cast<size_t>(field->GetIndex());
  if (index >= FBuffer.size()) FBuffer.resize(index + 1);
  FBuffer[index] = std::move(value);
  FModified = true;
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  CheckActive();
  if (!field || field->GetDataSet() != this) throw EDatabaseError("Field does not belong to this dataset");
  if (!IsByteFieldType(field->GetDataType()))
    throw EDatabaseError(Format("Field '%s' is not a blob field", field->GetFieldName()));
  // Read mode copies a snapshot and needs only an active data set, so later writes to the field
  // don't show in it.
  if (mode == bmRead) {
    auto stream = std::make_unique<TMemoryStream>();
    if (const auto* s = std::get_if<std::string>(&GetFieldValue(field)); s && !s->empty()) {
      stream->WriteBuffer(s->data(), static_cast<int64_t>(s->size()));
      stream->SetPosition(0);
    }
    return stream;
  }
  // Write modes need edit or insert state. bmWrite starts empty and bmReadWrite starts with the
  // field's content.
  CheckEditing();
  if (field->GetReadOnly()) throw EDatabaseError(Format("Field %s is read only", field->GetFieldName()));
  return std::make_unique<kestra::detail::BlobWriteStream>(this, field, mode == bmReadWrite);
}

void TDataSet::StoreBlobStreams() {
  // Storing can fail only like any field write; the streams stay attached until all are stored.
  for (auto* stream : FBlobStreams) stream->Store();
  DetachBlobStreams();
}

void TDataSet::DetachBlobStreams() {
  while (!FBlobStreams.empty()) FBlobStreams.back()->Detach();
}

// ---- Data sources and links ----

TDataLink::~TDataLink() {
  // Unregistering keeps NotifyLinks from reaching a destroyed link.
  if (FDataSource) std::erase(FDataSource->FLinks, this);
}

// ActiveChanged runs on every real change, including detaching to null.
void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource) std::erase(FDataSource->FLinks, this);
  FDataSource = source;
  if (source) source->FLinks.push_back(this);
  ActiveChanged();
}

TDataSet* TDataLink::GetDataSet() const {
  return FDataSource ? FDataSource->GetDataSet() : nullptr;
}

bool TDataLink::GetActive() const {
  const TDataSet* dataSet = GetDataSet();
  return dataSet && dataSet->GetActive();
}

TDataSource::~TDataSource() {
  // Leaves the data set first, then unhooks links from the back, since each SetDataSource call
  // erases that link.
  SetDataSet(nullptr);
  while (!FLinks.empty()) FLinks.back()->SetDataSource(nullptr);
}

// Any change of data set, including to null, tells every link that activity changed.
void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (FDataSet) std::erase(FDataSet->FDataSources, this);
  FDataSet = dataSet;
  if (dataSet) dataSet->FDataSources.push_back(this);
  NotifyLinks(true);
}

void TDataSource::NotifyLinks(bool activeChanged) {
  // Walks a copy because a handler may add or remove links. Links removed during the walk are
  // skipped, and added ones are not called this round.
  const std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) continue;
    if (activeChanged) {
      link->ActiveChanged();
    } else {
      link->DataSetScrolled();
    }
  }
}

// Unchanged names cause no rebuild and no notification.
void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == FFieldNames) return;
  FFieldNames = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Names split like SplitNames, and FieldByName throws when the master lacks one. The detail
  // hears nothing when it is inactive or being destroyed; no master fields or an inactive master
  // gives OnMasterDisable.
  FFields.clear();
  if (GetActive()) {
    TDataSet* master = GetDataSet();
    size_t start = 0;
    for (;;) {
      const size_t end = FFieldNames.find(';', start);
      const std::string name =
          Trim(std::string_view(FFieldNames).substr(start, end == std::string::npos ? end : end - start));
      if (!name.empty()) FFields.push_back(master->FieldByName(name));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (!FDetail || !FDetail->GetActive() || FDetail->IsDestroying()) return;
  if (GetActive() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::DataSetScrolled() {
  // A scroll reaches the detail only when both sides are active and master fields were resolved.
  if (FDetail && FDetail->GetActive() && !FFields.empty() && GetActive() && OnMasterChange) OnMasterChange();
}

// ---- Parameters ----

void TParam::SetAsString(const std::string& value) {
  // The first typed setter fixes an unknown type, and later setters keep it. SetAsInteger then
  // SetAsString("x") leaves ftInteger holding text.
  if (FDataType == ftUnknown) FDataType = ftString;
  FValue = value;
}

void TParam::SetAsInteger(int64_t value) {
  if (FDataType == ftUnknown) FDataType = ftInteger;
  FValue = value;
}

void TParam::SetAsFloat(double value) {
  if (FDataType == ftUnknown) FDataType = ftFloat;
  FValue = value;
}

void TParam::SetAsDateTime(TDateTime value) {
  if (FDataType == ftUnknown) FDataType = ftDateTime;
  FValue = value;
}

void TParam::SetAsBoolean(bool value) {
  if (FDataType == ftUnknown) FDataType = ftBoolean;
  FValue = value;
}

std::string TParam::GetAsString() const {
  return FieldValueText(FDataType, FValue);
}

int64_t TParam::GetAsInteger() const {
  // Doubles round with nearbyint after the range check. Text is trimmed and parsed, so " 42 "
  // gives 42 and "4.2" throws EConvertError.
  if (const auto* i = std::get_if<int64_t>(&FValue)) return *i;
  if (const auto* b = std::get_if<bool>(&FValue)) return *b ? 1 : 0;
  if (const auto* d = std::get_if<double>(&FValue)) {
    if (!RoundsToInt64(*d)) throw EConvertError(Format("'%s' is not a valid integer value", GetAsString()));
    return static_cast<int64_t>(std::nearbyint(*d));
  }
  if (const auto* s = std::get_if<std::string>(&FValue)) {
    int64_t v = 0;
    if (!TryStrToInt64(Trim(*s), v)) throw EConvertError(Format("'%s' is not a valid integer value", *s));
    return v;
  }
  return 0;
}

double TParam::GetAsFloat() const {
  if (const auto* d = std::get_if<double>(&FValue)) return *d;
  if (const auto* i = std::get_if<int64_t>(&FValue)) return static_cast<double>(*i);
  if (const auto* b = std::get_if<bool>(&FValue)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&FValue)) return StrToFloat(Trim(*s));
  return 0;
}

TDateTime TParam::GetAsDateTime() const {
  // Text is parsed as a date-time, and any other value is read through GetAsFloat, so null gives
  // 0.
  if (const auto* s = std::get_if<std::string>(&FValue)) return StrToDateTime(Trim(*s));
  return GetAsFloat();
}

TParam* TParams::CreateParam(TFieldType dataType, const std::string& name) {
  // There is no duplicate check, and FindParam returns the first parameter with a matching name.
  FItems.push_back(std::make_unique<TParam>(name, dataType));
  return FItems.back().get();
}

TParam* TParams::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", index));
  return FItems[static_cast<size_t>(index)].get();
}

TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& item : FItems)
    if (SameText(item->GetName(), name)) return item.get();
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  if (!param) throw EDatabaseError(Format("Parameter '%s' not found", std::string(name)));
  return param;
}
