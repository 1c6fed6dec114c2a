/*
 * Implements the in-memory table and its delta handler. Records live in FRecords in their own
 * order, and FView lists their positions in cursor order after the filter and the sort;
 * RebuildView makes the view from scratch, while PlaceInView fits one record in after a post. With
 * versioning, each record keeps its check-point values in origin, deleted check-point records move
 * to FDeleted, and each transaction pushes a copy of both vectors. Resolve hands copies of the
 * changed records to the handler one at a time. The table and the handler point at each other, and
 * their destructors and Notification clear both pointers.
 */
#include "MemTable.h"

#include <algorithm>
#include <cstring>

#include "FilterExpression.h"
#include "SysUtils.h"

using kestra::detail::FieldValue;
using kestra::detail::RecordBuffer;

namespace {

// Stands in for any value a record buffer does not reach (ValueAt, ViewBefore, Locate); as a
// static it stays valid for the references returned to callers.
const FieldValue kNullValue;

// Empty and blank names are dropped: "Name; ;City;" gives {"Name", "City"}, and "" gives an empty
// list.
std::vector<std::string> SplitFieldList(const std::string& names) {
  std::vector<std::string> result;
  size_t start = 0;
  for (;;) {
    const size_t end = names.find(';', start);
    // With no ';' left, substr(start, npos) takes the rest of the text.
    const std::string name =
        Trim(std::string_view(names).substr(start, end == std::string::npos ? end : end - start));
    if (!name.empty()) result.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

int CompareValues(const FieldValue& a, const FieldValue& b, TQomCompareOptions options) {
  const bool aNull = std::holds_alternative<std::monostate>(a);
  const bool bNull = std::holds_alternative<std::monostate>(b);
  // Nulls sort before everything and equal each other: (null, 5) gives -1, (null, null) gives 0.
  if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
  if (const auto* s = std::get_if<std::string>(&a)) {
    const auto* t = std::get_if<std::string>(&b);
    // A text against a non-text counts as equal.
    if (!t) return 0;
    // Case-insensitive comparison wins over mtcoIgnoreLocale when both are set.
    if (options & mtcoCaseInsensitive) return CompareText(*s, *t);
    if (options & mtcoIgnoreLocale) return CompareStr(*s, *t);
    // Stored texts may hold zero bytes; collation sees them up to the first one, the byte order after.
    const int c = std::strcoll(s->c_str(), t->c_str());
    return c != 0 ? c : CompareStr(*s, *t);
  }
  // Integers, doubles and booleans compare as doubles; any other kind counts as 0.
  const auto number = [](const FieldValue& v) -> double {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* f = std::get_if<bool>(&v)) return *f ? 1 : 0;
    return 0;
  };
  // Two integers are compared exactly, because doubles lose precision beyond 2^53:
  // 9007199254740993 and 9007199254740992 would compare as equal.
  if (const auto* i = std::get_if<int64_t>(&a); i && std::holds_alternative<int64_t>(b)) {
    const int64_t j = std::get<int64_t>(b);
    return *i < j ? -1 : (*i > j ? 1 : 0);
  }
  const double x = number(a), y = number(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

// ---- Delta handler ----

TQomCustomDeltaHandler::TQomCustomDeltaHandler(TComponent* AOwner) : TComponent(AOwner) {}

TQomCustomDeltaHandler::~TQomCustomDeltaHandler() {
  // Lets the table forget this handler, which also clears FDataSet, so the table never keeps a
  // dangling pointer.
  if (FDataSet) FDataSet->SetDeltaHandler(nullptr);
}

void TQomCustomDeltaHandler::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Drops the pointer when its table is freed, so later calls report "not assigned" instead of
  // reaching a freed table.
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

void TQomCustomDeltaHandler::Resolve() {
  if (!FDataSet) throw EDatabaseError("Delta handler is not assigned to any memorytables.");
  FDataSet->Resolve(*this);
}

// Answers 0 without a table, where GetField raises.
int TQomCustomDeltaHandler::GetFieldCount() const {
  return FDataSet ? FDataSet->GetFieldCount() : 0;
}

TField* TQomCustomDeltaHandler::GetField(int index) const {
  if (!FDataSet) throw EDatabaseError("Delta handler is not assigned to any memorytables.");
  return FDataSet->GetFields().GetField(index);
}

const FieldValue& TQomCustomDeltaHandler::ValueAt(const RecordBuffer* record, int index) const {
  // A null pointer, such as the origin of an inserted record or either buffer outside Resolve,
  // reads as null, and so does an index past the buffer.
  if (!record || index < 0 || static_cast<size_t>(index) >= record->size()) return kNullValue;
  return (*record)[static_cast<size_t>(index)];
}

const FieldValue& TQomCustomDeltaHandler::GetOrigValue(int index) const {
  return ValueAt(FOrig, index);
}

const FieldValue& TQomCustomDeltaHandler::GetValue(int index) const {
  return ValueAt(FValues, index);
}

std::string TQomCustomDeltaHandler::GetOrigAsString(int index) const {
  // Through GetField, this raises when no table is assigned.
  return FieldValueText(GetField(index)->GetDataType(), GetOrigValue(index));
}

std::string TQomCustomDeltaHandler::GetAsString(int index) const {
  return FieldValueText(GetField(index)->GetDataType(), GetValue(index));
}

// ---- Memory table ----

TQomCustomMemTable::TQomCustomMemTable(TComponent* AOwner) : TDataSet(AOwner) {}

TQomCustomMemTable::~TQomCustomMemTable() {
  // Unlinks any handler, clearing its FDataSet.
  SetDeltaHandler(nullptr);
}

void TQomCustomMemTable::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDeltaHandler) FDeltaHandler = nullptr;
}

void TQomCustomMemTable::SetDeltaHandler(TQomCustomDeltaHandler* handler) {
  if (handler == FDeltaHandler) return;
  if (FDeltaHandler) {
    FDeltaHandler->FDataSet = nullptr;
    // The old handler loses its table before the new one is linked.
    RemoveFreeNotification(FDeltaHandler);
  }
  FDeltaHandler = handler;
  if (handler) {
    // A handler serves one table at a time.
    if (handler->FDataSet) handler->FDataSet->SetDeltaHandler(nullptr);
    handler->FDataSet = this;
    FreeNotification(handler);
  }
}

void TQomCustomMemTable::InternalOpen() {
  // FView ends up empty along with FRecords. FNextId is not reset, so a bookmark from an earlier
  // opening never names a record of this one.
  FRecords.clear();
  FDeleted.clear();
  FTransactions.clear();
  FView.clear();
  CreateFields();
  // Sort names given while closed are resolved here, once the fields exist.
  FSortFields = FieldIndexes(FSortFieldNames);
  BindFilter();
}

void TQomCustomMemTable::InternalClose() {
  FRecords.clear();
  FDeleted.clear();
  FTransactions.clear();
  FView.clear();
}

const RecordBuffer& TQomCustomMemTable::InternalGetRecord(int index) const {
  if (index < 0 || index >= GetRecordCount()) throw EDatabaseError(Format("Invalid record %d", index));
  // The index is a view position; FView maps it to the record in FRecords.
  return FRecords[static_cast<size_t>(FView[static_cast<size_t>(index)])].values;
}

void TQomCustomMemTable::InternalPost() {
  TBookmark id;
  int position;
  int now;
  if (GetState() == dsInsert) {
    // The new record goes before the record at the insert position of the view, in the records' own order.
    position = GetInsertIndex();
    // Finds the record that sits at the insert position and takes its place in the records' own
    // order; past the end of the view, the record is appended.
    const size_t at = position >= 0 && position < GetRecordCount()
                          ? static_cast<size_t>(FView[static_cast<size_t>(position)])
                          : FRecords.size();
    // Ids start at 1 and only grow, so 0 stays free to mean "no record".
    id = FNextId++;
    Record record{id, GetActiveBuffer(), {}, Tracking()};
    record.values.resize(static_cast<size_t>(GetFieldDefs().GetCount()));
    // Without versioning, origin mirrors values and inserted is false, so the record never shows
    // as changed.
    if (!Tracking()) record.origin = record.values;
    FRecords.insert(FRecords.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
    // Entries at or after the insert point move up one. Example: view [2,0,1], inserting at record
    // 0 gives [3,1,2] before PlaceInView(0).
    for (int& v : FView)
      if (v >= static_cast<int>(at)) ++v;
    now = PlaceInView(static_cast<int>(at));
  } else {
    position = GetCurrentIndex();
    if (position < 0 || position >= GetRecordCount()) throw EDatabaseError("No current record.");
    const int at = FView[static_cast<size_t>(position)];
    Record& record = FRecords[static_cast<size_t>(at)];
    record.values = GetActiveBuffer();
    // Lookup fields follow the stored ones and store nothing.
    record.values.resize(static_cast<size_t>(GetFieldDefs().GetCount()));
    if (!Tracking()) record.origin = record.values;
    id = record.id;
    // The edited record leaves the view and is placed again, so the sort order and the filter
    // still hold after the edit.
    FView.erase(FView.begin() + position);
    now = PlaceInView(at);
  }
  // With no sort, PlaceInView keeps the records' own order, so following the record costs no jump.
  if (now >= 0 && (FAutoReposition || FSortFields.empty())) {
    SetCurrentIndex(now);
  } else {
    // A record that the filter now drops, or a cursor that stays put, keeps its old position,
    // clamped: with 3 records and position 2, a drop leaves 2 records and position 1.
    SetCurrentIndex(GetRecordCount() == 0 ? -1 : std::clamp(position, 0, GetRecordCount() - 1));
  }
}

void TQomCustomMemTable::InternalDelete() {
  const int index = GetCurrentIndex();
  if (index < 0 || index >= GetRecordCount()) throw EDatabaseError("No current record.");
  const auto at = static_cast<size_t>(FView[static_cast<size_t>(index)]);
  // Only a record that existed at the check point joins the delta; one inserted since then
  // vanishes without trace. It is moved out before erase.
  if (Tracking() && !FRecords[at].inserted) FDeleted.push_back(std::move(FRecords[at]));
  FRecords.erase(FRecords.begin() + static_cast<std::ptrdiff_t>(at));
  FView.erase(FView.begin() + index);
  // Positions above the erased record shift down so FView keeps pointing at the same records.
  for (int& v : FView)
    if (v > static_cast<int>(at)) --v;
}

// ---- View ----

std::vector<int> TQomCustomMemTable::FieldIndexes(const std::string& fieldNames) const {
  std::vector<int> indexes;
  for (const std::string& name : SplitFieldList(fieldNames)) {
    const TField* field = FieldByName(name);
    // Byte and lookup fields cannot be sorted on; an empty list gives no sort fields.
    if (IsByteFieldType(field->GetDataType()) || field->GetFieldKind() == fkLookup)
      throw EDatabaseError(Format("Can't index on field %s", name));
    indexes.push_back(field->GetIndex());
  }
  return indexes;
}

void TQomCustomMemTable::BindFilter() {
  // Binding waits until fields exist; InternalOpen calls this again after CreateFields.
  if (FFiltered && FFilter && GetFieldCount() > 0) FFilter->Bind(*this);
}

bool TQomCustomMemTable::ViewBefore(int a, int b) const {
  const RecordBuffer& x = FRecords[static_cast<size_t>(a)].values;
  const RecordBuffer& y = FRecords[static_cast<size_t>(b)].values;
  for (int field : FSortFields) {
    const auto f = static_cast<size_t>(field);
    // Values missing from a shorter buffer compare as null.
    int c =
        CompareValues(f < x.size() ? x[f] : kNullValue, f < y.size() ? y[f] : kNullValue, FSortOrderOptions);
    // Negation is done per field, so nulls go last when descending.
    if (FSortOrderOptions & mtcoDescending) c = -c;
    if (c != 0) return c < 0;
  }
  // Equal keys answer false, which keeps this a strict ordering for stable_sort and lower_bound.
  return false;
}

void TQomCustomMemTable::RebuildView() {
  FView.clear();
  FView.reserve(FRecords.size());
  const bool filtering = FFiltered && FFilter;
  for (size_t i = 0; i < FRecords.size(); ++i)
    if (!filtering || FFilter->Matches(FRecords[i].values)) FView.push_back(static_cast<int>(i));
  if (FSortFields.empty()) return;
  // stable_sort keeps records with equal keys in their own order, since FView was filled in
  // ascending record order.
  std::stable_sort(FView.begin(), FView.end(), [&](int a, int b) { return ViewBefore(a, b); });
}

int TQomCustomMemTable::PlaceInView(int record) {
  // A filtered-out record stays out of the view and leaves it unchanged.
  if (FFiltered && FFilter && !FFilter->Matches(FRecords[static_cast<size_t>(record)].values)) return -1;
  // The view is in sort order and, among records that sort alike, in the records' own order, as
  // RebuildView makes it.
  const auto at = std::lower_bound(FView.begin(), FView.end(), record, [&](int a, int b) {
    if (ViewBefore(a, b)) return true;
    if (ViewBefore(b, a)) return false;
    // Equal keys fall back to record position, the tie order RebuildView produces. Example: view
    // [0,2] with equal keys, placing 1 lands between them at index 1.
    return a < b;
  });
  const auto index = at - FView.begin();
  FView.insert(at, record);
  return static_cast<int>(index);
}

int TQomCustomMemTable::ViewIndexOf(TBookmark id) const {
  // Linear scan over the view only, so a record hidden by the filter gives -1.
  for (size_t i = 0; i < FView.size(); ++i)
    if (FRecords[static_cast<size_t>(FView[i])].id == id) return static_cast<int>(i);
  return -1;
}

void TQomCustomMemTable::Reposition(TBookmark id, int fallback) {
  // Id 0 (no record) skips the search and goes straight to the fallback position.
  const int index = id != 0 ? ViewIndexOf(id) : -1;
  Resync(index >= 0 ? index : fallback);
}

void TQomCustomMemTable::SortOn(const std::string& fieldNames, TQomCompareOptions options) {
  // While closed, only the names are kept; InternalOpen resolves them.
  if (!GetActive()) {
    FSortFieldNames = fieldNames;
    FSortOrderOptions = options;
    return;
  }
  CheckBrowseMode();
  // Fields are resolved before any state changes, so a bad name raises and leaves the old order in
  // place.
  std::vector<int> fields = FieldIndexes(fieldNames);
  const TBookmark current = GetBookmark();
  FSortFieldNames = fieldNames;
  FSortFields = std::move(fields);
  FSortOrderOptions = options;
  RebuildView();
  Reposition(current, 0);
}

void TQomCustomMemTable::SetFilter(const std::string& filter) {
  std::unique_ptr<kestra::detail::FilterExpression> parsed;
  // Parsing first means a malformed text raises before anything changes; a blank text means no
  // filter.
  if (!Trim(filter).empty()) parsed = std::make_unique<kestra::detail::FilterExpression>(filter);
  if (GetActive()) {
    First();
    // Binding before storing leaves FFilter and FFilterText unchanged if an unknown field raises.
    // Since the bookmark is taken after First, the cursor returns to the record that was first.
    if (FFiltered && parsed) parsed->Bind(*this);
  }
  const TBookmark current = GetBookmark();
  FFilterText = filter;
  FFilter = std::move(parsed);
  // An unfiltered table only stores the text; it takes effect when Filtered is set.
  if (GetActive() && FFiltered) {
    RebuildView();
    Reposition(current, 0);
  }
}

void TQomCustomMemTable::SetFiltered(bool filtered) {
  if (filtered == FFiltered) return;
  if (GetActive()) {
    First();
    // Binding happens before FFiltered flips, so a failed Bind leaves the table unfiltered.
    if (filtered && FFilter) FFilter->Bind(*this);
  }
  const TBookmark current = GetBookmark();
  FFiltered = filtered;
  if (GetActive()) {
    RebuildView();
    Reposition(current, 0);
  }
}

// ---- Bookmarks and Locate ----

TBookmark TQomCustomMemTable::GetBookmark() const {
  const int index = GetCurrentIndex();
  // In insert state the new record is not stored yet, so there is no bookmark.
  if (!GetActive() || GetState() == dsInsert || index < 0 || index >= GetRecordCount()) return 0;
  return FRecords[static_cast<size_t>(FView[static_cast<size_t>(index)])].id;
}

bool TQomCustomMemTable::BookmarkValid(TBookmark bookmark) const {
  return bookmark != 0 && GetActive() && ViewIndexOf(bookmark) >= 0;
}

void TQomCustomMemTable::GotoBookmark(TBookmark bookmark) {
  const int index = GetActive() ? ViewIndexOf(bookmark) : -1;
  if (index < 0) throw EDatabaseError(Format("Bookmark %d not found.", bookmark));
  // SetRecNo counts from 1.
  SetRecNo(index + 1);
}

bool TQomCustomMemTable::Locate(const std::string& keyFields, const std::vector<std::string>& keyValues,
                                TLocateOptions options) {
  const std::vector<std::string> names = SplitFieldList(keyFields);
  if (names.empty()) throw EDatabaseError("There must be at least one field");
  // Extra values beyond the named fields are ignored.
  if (names.size() > keyValues.size()) throw EDatabaseError("More fields than values");
  std::vector<const TField*> fields;
  for (const std::string& name : names) {
    fields.push_back(FieldByName(name));
    if (fields.back()->GetFieldKind() == fkLookup)
      throw EDatabaseError(Format("Can't index on field %s", fields.back()->GetFieldName()));
  }
  // Field names are checked before the cursor's state is touched.
  CheckBrowseMode();
  for (int i = 0; i < GetRecordCount(); ++i) {
    const RecordBuffer& record = InternalGetRecord(i);
    bool match = true;
    for (size_t k = 0; k < fields.size() && match; ++k) {
      const auto f = static_cast<size_t>(fields[k]->GetIndex());
      const FieldValue& value = f < record.size() ? record[f] : kNullValue;
      // Texts and nulls are compared where they are stored; other values through their texts.
      std::string converted;
      std::string_view text;
      if (const auto* stored = std::get_if<std::string>(&value)) {
        text = *stored;
      } else if (!std::holds_alternative<std::monostate>(value)) {
        converted = FieldValueText(fields[k]->GetDataType(), value);
        text = converted;
      }
      const std::string& wanted = keyValues[k];
      // With partial keys, only as many leading characters as the key holds are compared: stored
      // "Smithers", key "Smith" matches. A stored text shorter than its key never matches.
      const std::string_view compared = (options & loPartialKey) && text.size() > wanted.size()
                                            ? std::string_view(text).substr(0, wanted.size())
                                            : std::string_view(text);
      match = (options & loCaseInsensitive) ? SameText(compared, wanted) : compared == wanted;
    }
    if (match) {
      SetRecNo(i + 1);
      return true;
    }
  }
  return false;
}

// ---- Versions, transactions, delta ----

void TQomCustomMemTable::EmptyTable() {
  // Cancel drops a pending edit. FTransactions is kept, so Rollback restores the records; FDeleted
  // is cleared, so the removal leaves no delta.
  if (GetActive()) Cancel();
  FRecords.clear();
  FDeleted.clear();
  FView.clear();
  if (GetActive()) Resync(0);
}

void TQomCustomMemTable::Checkpoint() {
  if (GetActive()) CheckBrowseMode();
  for (Record& record : FRecords) {
    // Transactions are not touched; rolling back restores their snapshots' origins and inserted
    // flags.
    record.origin = record.values;
    record.inserted = false;
  }
  FDeleted.clear();
}

TUpdateStatus TQomCustomMemTable::GetUpdateStatus() const {
  const int index = GetCurrentIndex();
  if (!GetActive() || index < 0 || index >= GetRecordCount()) return usUnmodified;
  const Record& record = FRecords[static_cast<size_t>(FView[static_cast<size_t>(index)])];
  if (record.inserted) return usInserted;
  // A record edited back to its check-point values reads as unmodified.
  return record.values == record.origin ? usUnmodified : usModified;
}

void TQomCustomMemTable::StartTransaction() {
  if (!FEnableVersioning || FVersioningMode != mtvmAllSinceCheckPoint)
    throw EDatabaseError("Transactioning requires multiversion versioning.");
  if (GetActive()) CheckBrowseMode();
  // Copies every record and every deleted record, so the cost grows with the table.
  FTransactions.push_back({FRecords, FDeleted});
}

void TQomCustomMemTable::Commit() {
  if (FTransactions.empty()) return;
  if (GetActive()) CheckBrowseMode();
  // Drops only the newest snapshot; an outer transaction can still roll these changes back.
  FTransactions.pop_back();
}

void TQomCustomMemTable::Rollback() {
  if (FTransactions.empty()) return;
  // Cancel comes first, so a pending edit is not kept; the bookmark and position are read after
  // it.
  if (GetActive()) Cancel();
  const TBookmark current = GetBookmark();
  const int position = GetCurrentIndex();
  FRecords = std::move(FTransactions.back().records);
  FDeleted = std::move(FTransactions.back().deleted);
  FTransactions.pop_back();
  if (!GetActive()) return;
  RebuildView();
  // Snapshot records keep their ids, so the cursor returns to its record when it still exists, or
  // else to its old position.
  Reposition(current, position);
}

void TQomCustomMemTable::Resolve(TQomCustomDeltaHandler& handler) {
  if (GetActive()) CheckBrowseMode();
  // The handler may move the cursor or read fields; it works on copies so the records can change meanwhile.
  const auto call = [&](const RecordBuffer* orig, const RecordBuffer* values, TUpdateStatus status) {
    handler.FOrig = orig;
    handler.FValues = values;
    handler.FStatus = status;
    try {
      switch (status) {
        case usInserted:
          handler.InsertRecord();
          break;
        case usModified:
          handler.ModifyRecord();
          break;
        case usDeleted:
          handler.DeleteRecord();
          break;
        case usUnmodified:
          break;
      }
    } catch (...) {
      handler.FOrig = handler.FValues = nullptr;
      throw;
    }
    handler.FOrig = handler.FValues = nullptr;
  };
  // Copies are taken before any call, so changes the handler makes to the table do not affect this
  // pass.
  const std::vector<Record> deleted = FDeleted;
  std::vector<Record> changed;
  for (const Record& record : FRecords)
    if (record.inserted || record.values != record.origin) changed.push_back(record);
  // Deletions go first, in order of deletion, then inserts and modifications in the records' own
  // order. The delta remains afterwards; only Checkpoint clears it.
  for (const Record& record : deleted) call(&record.origin, &record.values, usDeleted);
  for (const Record& record : changed) {
    if (record.inserted) {
      call(nullptr, &record.values, usInserted);
    } else {
      call(&record.origin, &record.values, usModified);
    }
  }
}
