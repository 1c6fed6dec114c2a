#pragma once

// The data-access interface: field definitions, typed fields over the current record, and an abstract
// data set with a cursor, edit states and blob streams. Concrete tables (the in-memory table in
// MemTable.h) supply the records; everything a caller sees is here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Classes.h"
#include "DateUtils.h"
#include "Exception.h"

class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(std::string message) : Exception(std::move(message)) {}
};

// The ordinals are fixed: table definitions and stored tables carry them as numbers.
enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
};

// The enumeration's own value name ("ftBCD"); "" for a value outside the enumeration.
std::string_view FieldTypeName(TFieldType type);

// True for the types whose content is a byte string reached through a blob stream (blobs, memos, bytes).
bool IsByteFieldType(TFieldType type);
// True for the blob and memo types, which get a TBlobField.
bool IsBlobFieldType(TFieldType type);

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TFieldKind { fkData, fkLookup };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TDataSet;
class TDataSource;
class TFieldDefs;

namespace kestra::detail {
// One stored value: null, or the value in the storage class of its field type (integers, floats and date-
// times, booleans, texts and byte strings).
using FieldValue = std::variant<std::monostate, int64_t, double, bool, std::string>;
using RecordBuffer = std::vector<FieldValue>;
class BlobWriteStream;
}  // namespace kestra::detail

// A stored value as the text TField::GetAsString gives for a field of that type ("" for null).
std::string FieldValueText(TFieldType type, const kestra::detail::FieldValue& value);

class TFieldDef {
 public:
  TFieldDef(TFieldDefs* owner, std::string name, TFieldType dataType, int size, bool required);

  const std::string& GetName() const { return FName; }
  void SetName(std::string name);
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType dataType) { FDataType = dataType; }
  int GetSize() const { return FSize; }
  void SetSize(int size) { FSize = size; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  int GetIndex() const;  // position in its list, from 0

 private:
  TFieldDefs* FOwner;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  bool FRequired;
};

class TFieldDefs {
 public:
  TFieldDefs() = default;
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  // Raises EDatabaseError on a name already in the list (names compare without regard to case).
  TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
  void Clear();
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TFieldDef* GetItem(int index) const;  // raises EListError out of range
  TFieldDef* operator[](int index) const { return GetItem(index); }
  int IndexOf(std::string_view name) const;      // -1 when absent
  TFieldDef* Find(std::string_view name) const;  // raises EDatabaseError when absent

 private:
  friend class TFieldDef;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
};

// A field of the current record. Reading a null value gives the type's empty value ("", 0, false);
// conversions that make no sense for the type raise EDatabaseError, malformed texts EConvertError.
class TField : public TObject {
 public:
  TField(TDataSet* dataSet, const TFieldDef& def, int index);
  ~TField() override = default;

  TDataSet* GetDataSet() const { return FDataSet; }
  const std::string& GetFieldName() const { return FFieldName; }
  const std::string& GetFullName() const { return FFieldName; }
  TFieldType GetDataType() const { return FDataType; }
  int GetSize() const { return FSize; }
  int GetIndex() const { return FIndex; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  const std::string& GetDisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(std::string label) { FDisplayLabel = std::move(label); }
  // Presentation for the controls showing the field; the data set itself does not use them.
  const std::string& GetEditMask() const { return FEditMask; }
  void SetEditMask(std::string mask) { FEditMask = std::move(mask); }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  int GetDisplayWidth() const { return FDisplayWidth; }  // in characters; 0 is the type's own width
  void SetDisplayWidth(int width) { FDisplayWidth = width; }
  int GetTag() const { return FTag; }
  void SetTag(int tag) { FTag = tag; }

  // A lookup field shows the ResultField of the LookupDataSet record whose LookupKeyFields hold the texts of
  // this record's KeyFields (";" lists); it stores nothing and cannot be written.
  TFieldKind GetFieldKind() const { return FFieldKind; }
  TDataSet* GetLookupDataSet() const { return FLookupDataSet; }
  const std::string& GetKeyFields() const { return FKeyFields; }
  const std::string& GetLookupKeyFields() const { return FLookupKeyFields; }
  const std::string& GetLookupResultField() const { return FLookupResultField; }

  bool IsNull() const;
  void Clear();  // sets the value to null

  std::string GetAsString() const;
  int GetAsInteger() const;
  int64_t GetAsLargeInt() const;
  double GetAsFloat() const;
  TDateTime GetAsDateTime() const;
  bool GetAsBoolean() const;

  void SetAsString(const std::string& value);
  void SetAsInteger(int value) { SetAsLargeInt(value); }
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsDateTime(TDateTime value);
  void SetAsBoolean(bool value);

 protected:
  const kestra::detail::FieldValue& Value() const;
  void SetValue(kestra::detail::FieldValue value);
  [[noreturn]] void RaiseAccessError(const char* typeName) const;

 private:
  TDataSet* FDataSet;
  std::string FFieldName;
  TFieldType FDataType;
  int FSize;
  int FIndex;
  bool FRequired;
  bool FReadOnly = false;
  std::string FDisplayLabel;
  std::string FEditMask;
  bool FVisible = true;
  int FDisplayWidth = 0;
  int FTag = 0;
  TFieldKind FFieldKind = fkData;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  mutable kestra::detail::FieldValue FLookupValue;

  friend class TDataSet;
};

// Blob and memo fields: the content is a byte string (a memo's text is UTF-8).
class TBlobField : public TField {
 public:
  using TField::TField;

  int64_t GetBlobSize() const;
  void LoadFromStream(TStream* stream);      // the whole stream from its start
  void SaveToStream(TStream* stream) const;  // written at the stream's position
};

class TFields {
 public:
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TField* GetField(int index) const;  // raises EListError out of range
  TField* operator[](int index) const { return GetField(index); }
  TField* FindField(std::string_view name) const;  // none when absent; names compare without regard to case

 private:
  friend class TDataSet;
  std::vector<std::unique_ptr<TField>> FItems;
};

// The data set: field definitions, the fields of the open table, a cursor over its records and the edit
// states. A descendant supplies the records in cursor order through the protected operations.
//
// Cursor rules: after Open and First the first record is current and Bof is true; Next on the last record
// sets Eof and stays there; Prior on the first sets Bof; an empty table is at Bof and Eof at once. Moving
// while editing posts a modified record and cancels an unmodified one.
class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  TFieldDefs& GetFieldDefs() { return FFieldDefs; }
  const TFieldDefs& GetFieldDefs() const { return FFieldDefs; }
  const TFields& GetFields() const { return FFields; }
  int GetFieldCount() const { return FFields.GetCount(); }
  TField* FindField(std::string_view name) const { return FFields.FindField(name); }
  TField* FieldByName(std::string_view name) const;  // raises EDatabaseError when absent

  // Adds a lookup field (see TField), kept over Close and Open after the fields of the definitions. Its
  // type is the result field's when the lookup data set is open, else ftString. Raises EDatabaseError for
  // a name in use. Freeing the lookup data set leaves the field empty.
  TField* AddLookupField(const std::string& name, const std::string& keyFields, TDataSet* lookupDataSet,
                         const std::string& lookupKeyFields, const std::string& resultField);
  // The value of resultField in the first record (in cursor order) whose keyFields hold the texts given;
  // null when there is none or the data set is closed. The cursor does not move.
  kestra::detail::FieldValue Lookup(const std::string& keyFields, const std::vector<std::string>& keyValues,
                                    const std::string& resultField) const;

  void Open();
  void Close();
  bool GetActive() const { return FState != dsInactive; }
  void SetActive(bool active);
  TDataSetState GetState() const { return FState; }
  bool GetModified() const { return FModified; }

  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to |distance| records and answers how many it moved; stopping short at an end sets Eof or Bof.
  int MoveBy(int distance);
  bool GetEof() const { return FEof; }
  bool GetBof() const { return FBof; }
  bool IsEmpty() const { return GetRecordCount() == 0; }
  virtual int GetRecordCount() const = 0;  // records the cursor can reach; 0 when closed
  int GetRecNo() const;                    // 1-based; 0 without a current stored record
  void SetRecNo(int recNo);                // raises EDatabaseError outside 1..RecordCount

  void Append();  // a new record after the last one
  void Insert();  // a new record before the current one
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  virtual bool GetCanModify() const { return true; }

  // A stream over the content of a blob, memo or bytes field. bmRead gives a copy; bmWrite (starts empty)
  // and bmReadWrite need the edit or insert state and store their content into the field when they are
  // freed, or at Post if that comes first. Closing or cancelling drops what was not stored.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

 protected:
  using FieldValue = kestra::detail::FieldValue;
  using RecordBuffer = kestra::detail::RecordBuffer;

  // Opens the storage. A descendant that fills FieldDefs here does so before calling CreateFields.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  // The record at a cursor position, 0 <= index < GetRecordCount(); one value per field.
  virtual const RecordBuffer& InternalGetRecord(int index) const = 0;
  // Stores GetActiveBuffer(): in dsInsert as a new record at GetInsertIndex(), in dsEdit over the current
  // record. Must call SetCurrentIndex with the stored record's position.
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;  // removes the current record
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalInsert() {}

  virtual void DoAfterOpen() {}
  virtual void DoBeforeClose() {}
  virtual void DoBeforeInsert() {}
  virtual void DoAfterInsert() {}
  virtual void DoOnNewRecord() {}
  virtual void DoAfterPost() {}
  virtual void DoAfterCancel() {}
  virtual void DoAfterDelete() {}

  void CreateFields();  // one field per definition, in order
  // Posts a modified record being edited, cancels an unmodified one; raises on a closed data set.
  void CheckBrowseMode();
  // Puts the cursor on a record after the records changed under it (sorting, filtering, a rollback); the
  // index is clamped to the records there are. Only in browse state.
  void Resync(int index);
  // Called after the cursor moved to another record or the records changed under it; the data sources
  // over the data set are told after it.
  virtual void DoAfterScroll() {}
  void Notification(TComponent* AComponent, TOperation Operation) override;
  int GetCurrentIndex() const { return FCurrent; }
  void SetCurrentIndex(int index);
  // Where the record being inserted goes; already set when DoBeforeInsert runs.
  int GetInsertIndex() const { return FInsertIndex; }
  RecordBuffer& GetActiveBuffer() { return FBuffer; }

 private:
  friend class TField;
  friend class TDataSource;
  friend class kestra::detail::BlobWriteStream;

  // Tells DoAfterScroll and the data sources that the data set moved (false) or opened or closed (true).
  void DataEvent(bool activeChanged);

  const FieldValue& GetFieldValue(const TField* field) const;
  void SetFieldValue(const TField* field, FieldValue value);
  void CheckActive() const;
  void CheckEditing() const;
  void BeginNewRecord(int insertIndex);
  void StoreBlobStreams();
  void DetachBlobStreams();

  TFieldDefs FFieldDefs;
  TFields FFields;
  TDataSetState FState = dsInactive;
  int FCurrent = -1;      // cursor position; -1 when the table is empty
  int FInsertIndex = -1;  // where the record being inserted goes
  int FSavedCurrent = -1;
  bool FBof = true;
  bool FEof = true;
  bool FModified = false;
  RecordBuffer FBuffer;  // the record being edited or inserted
  std::vector<kestra::detail::BlobWriteStream*> FBlobStreams;
  std::vector<TDataSource*> FDataSources;
  struct LookupDefinition {
    std::string name, keyFields, lookupKeyFields, resultField;
    TDataSet* dataSet;
  };
  std::vector<LookupDefinition> FLookupDefinitions;
  void CreateLookupField(const LookupDefinition& definition);
  const FieldValue& LookupFieldValue(const TField* field) const;
};

// Something that follows a data set through a data source: told when the data set opens or closes and when
// it moves or its records change.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* GetDataSet() const;  // the source's data set; none without one
  bool GetActive() const;        // there is a data set and it is open

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetScrolled() {}

 private:
  friend class TDataSource;
  TDataSource* FDataSource = nullptr;
};

// Connects data links to a data set. Freeing either side disconnects it.
class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner) : TComponent(AOwner) {}
  ~TDataSource() override;

  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* dataSet);

 private:
  friend class TDataSet;
  friend class TDataLink;
  void NotifyLinks(bool activeChanged);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FLinks;
};

// The link of a detail data set to its master: the master's fields named in a ";" list, and two events,
// fired only while the detail is open: OnMasterChange when the master moves, changes its records or opens
// with those fields, OnMasterDisable when the master closes or goes away.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}

  const std::string& GetFieldNames() const { return FFieldNames; }
  // Raises EDatabaseError when the open master has no such field.
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& GetFields() const {
    return FFields;
  }  // the master's fields; empty while inactive

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void DataSetScrolled() override;

 private:
  TDataSet* FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};

// A named value sent along with a query. The first typed assignment fixes an unknown data type.
class TParam {
 public:
  TParam(std::string name, TFieldType dataType) : FName(std::move(name)), FDataType(dataType) {}

  const std::string& GetName() const { return FName; }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType dataType) { FDataType = dataType; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
  void Clear() { FValue = std::monostate{}; }
  const kestra::detail::FieldValue& GetValue() const { return FValue; }

  void SetAsString(const std::string& value);
  void SetAsInteger(int64_t value);
  void SetAsFloat(double value);
  void SetAsDateTime(TDateTime value);
  void SetAsBoolean(bool value);
  // Conversions as for fields: texts read in the user's formats, EConvertError when they do not fit.
  std::string GetAsString() const;
  int64_t GetAsInteger() const;
  double GetAsFloat() const;
  TDateTime GetAsDateTime() const;

 private:
  std::string FName;
  TFieldType FDataType;
  kestra::detail::FieldValue FValue;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  TParam* CreateParam(TFieldType dataType, const std::string& name);
  void Clear() { FItems.clear(); }
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TParam* GetItem(int index) const;  // raises EListError out of range
  TParam* operator[](int index) const { return GetItem(index); }
  TParam* FindParam(std::string_view name) const;    // none when absent; names compare without regard to case
  TParam* ParamByName(std::string_view name) const;  // raises EDatabaseError when absent

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
};
