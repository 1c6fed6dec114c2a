#pragma once

// The in-memory table: records kept in memory, the fields made from FieldDefs at Open. Closing the table
// drops its records.
//
// Each record keeps its values as of the last check point besides its current ones, so the changes since
// then (the delta) can be handed to a delta handler. A filter and a sort order make the view the cursor
// walks; the records keep their own order underneath, in which an insertion lands before the current
// record. Transactions keep a copy of the records to return to.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"

namespace kestra::detail {
class FilterExpression;
}

class TQomCustomMemTable;

// A record's identity, valid until the record is deleted or the table closed; 0 is no record.
using TBookmark = int64_t;

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

enum TQomCompareOption : unsigned { mtcoDescending = 1, mtcoCaseInsensitive = 2, mtcoIgnoreLocale = 4 };
using TQomCompareOptions = unsigned;

enum TQomVersioningMode { mtvm1SinceCheckPoint, mtvmAllSinceCheckPoint };

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

// Turns the delta of its table into whatever the descendant makes of it: Resolve calls InsertRecord,
// ModifyRecord or DeleteRecord once per record changed since the check point; during the call the record's
// values at the check point and now are read through GetOrigValue and GetValue.
class TQomCustomDeltaHandler : public TComponent {
 public:
  explicit TQomCustomDeltaHandler(TComponent* AOwner);
  ~TQomCustomDeltaHandler() override;

  TQomCustomMemTable* GetDataSet() const { return FDataSet; }

  // Raises EDatabaseError "Delta handler is not assigned to any memorytables." without a table.
  virtual void Resolve();

  int GetFieldCount() const;
  TField* GetField(int index) const;  // the table's field; raises EListError out of range
  // Null for a record inserted since the check point.
  const kestra::detail::FieldValue& GetOrigValue(int index) const;
  // For a deleted record, its values when it was deleted.
  const kestra::detail::FieldValue& GetValue(int index) const;
  std::string GetOrigAsString(int index) const;
  std::string GetAsString(int index) const;
  TUpdateStatus GetRecordStatus() const { return FStatus; }

 protected:
  virtual void InsertRecord() {}
  virtual void ModifyRecord() {}
  virtual void DeleteRecord() {}
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TQomCustomMemTable;
  const kestra::detail::FieldValue& ValueAt(const kestra::detail::RecordBuffer* record, int index) const;

  TQomCustomMemTable* FDataSet = nullptr;
  const kestra::detail::RecordBuffer* FOrig = nullptr;
  const kestra::detail::RecordBuffer* FValues = nullptr;
  TUpdateStatus FStatus = usUnmodified;
};

class TQomCustomMemTable : public TDataSet {
 public:
  explicit TQomCustomMemTable(TComponent* AOwner);
  ~TQomCustomMemTable() override;

  int GetRecordCount() const override { return static_cast<int>(FView.size()); }

  // Bookmarks.
  TBookmark GetBookmark() const;                 // the current record's; 0 without one
  bool BookmarkValid(TBookmark bookmark) const;  // the record exists and the cursor can reach it
  void GotoBookmark(TBookmark bookmark);         // raises EDatabaseError "Bookmark %d not found."

  // Moves to the first record (in view order) whose fields, named in a ";" list, have the texts given;
  // answers false and stays put when there is none.
  bool Locate(const std::string& keyFields, const std::vector<std::string>& keyValues,
              TLocateOptions options);
  bool Locate(const std::string& keyField, const std::string& keyValue, TLocateOptions options = 0) {
    return Locate(keyField, std::vector<std::string>{keyValue}, options);
  }

  // Sorts the view on the fields of a ";" list; an empty list returns to the records' own order. The order
  // is kept while records change. Texts compare byte for byte with mtcoIgnoreLocale, else by the C
  // library's collation; nulls come first (last when descending).
  // The cursor stays on its record.
  void SortOn(const std::string& fieldNames, TQomCompareOptions options);
  void SortOn(const std::string& fieldNames) { SortOn(fieldNames, FSortOptions); }
  // The options of SortOn without options.
  TQomCompareOptions GetSortOptions() const { return FSortOptions; }
  void SetSortOptions(TQomCompareOptions options) { FSortOptions = options; }

  // The filter text (see FilterExpression.h); a wrong text raises EDatabaseError when set, a text naming
  // unknown fields when it takes effect.
  const std::string& GetFilter() const { return FFilterText; }
  void SetFilter(const std::string& filter);
  bool GetFiltered() const { return FFiltered; }
  void SetFiltered(bool filtered);

  // After a post, the cursor follows the record to where the sort order put it; otherwise it stays at
  // the position where the record was.
  bool GetAutoReposition() const { return FAutoReposition; }
  void SetAutoReposition(bool value) { FAutoReposition = value; }

  // Removes every record without recording the removal as a change; an open transaction can bring them
  // back.
  void EmptyTable();

  // Versioning keeps each record's values at the check point. Off (the default), changes leave no delta.
  bool GetEnableVersioning() const { return FEnableVersioning; }
  void SetEnableVersioning(bool value) { FEnableVersioning = value; }
  TQomVersioningMode GetVersioningMode() const { return FVersioningMode; }
  void SetVersioningMode(TQomVersioningMode mode) { FVersioningMode = mode; }
  // Makes the current values the values of the check point: the delta becomes empty.
  void Checkpoint();
  TUpdateStatus GetUpdateStatus() const;  // of the current record

  // Transactions nest. StartTransaction raises EDatabaseError "Transactioning requires multiversion
  // versioning." unless versioning is on and keeps all versions since the check point. Commit and
  // Rollback without a transaction do nothing.
  void StartTransaction();
  void Commit();
  void Rollback();
  int GetTransactionLevel() const { return static_cast<int>(FTransactions.size()); }

  // The key fields (a ";" list) by which a detail table is tied to its master.
  const std::string& GetDetailFields() const { return FDetailFields; }
  void SetDetailFields(const std::string& names) { FDetailFields = names; }

  TQomCustomDeltaHandler* GetDeltaHandler() const { return FDeltaHandler; }
  void SetDeltaHandler(TQomCustomDeltaHandler* handler);

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  const RecordBuffer& InternalGetRecord(int index) const override;
  void InternalPost() override;
  void InternalDelete() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TQomCustomDeltaHandler;

  struct Record {
    TBookmark id;
    RecordBuffer values;
    RecordBuffer origin;  // the values at the check point; unused for an inserted record
    bool inserted;
  };
  struct Snapshot {
    std::vector<Record> records;
    std::vector<Record> deleted;
  };

  void Resolve(TQomCustomDeltaHandler& handler);
  bool Tracking() const { return FEnableVersioning; }
  // Rebuilds the view from the records, the filter and the sort order.
  void RebuildView();
  // Whether record a comes before record b in the sort order (false without one).
  bool ViewBefore(int a, int b) const;
  // Puts a record that is not in the view into it at its place; answers that place, or -1 when the
  // filter leaves it out.
  int PlaceInView(int record);
  int ViewIndexOf(TBookmark id) const;  // -1 when the cursor cannot reach it
  // After the records changed under the cursor: back to the record it was on, or the nearest position.
  void Reposition(TBookmark id, int fallback);
  void BindFilter();
  std::vector<int> FieldIndexes(const std::string& fieldNames) const;

  std::vector<Record> FRecords;  // in their own order
  std::vector<Record> FDeleted;  // records of the check point deleted since, in order of deletion
  std::vector<int> FView;        // positions in FRecords, in cursor order
  std::vector<Snapshot> FTransactions;
  TBookmark FNextId = 1;

  std::string FSortFieldNames;
  std::vector<int> FSortFields;
  TQomCompareOptions FSortOptions = 0;
  TQomCompareOptions FSortOrderOptions = 0;  // the options of the active sort
  std::string FFilterText;
  std::unique_ptr<kestra::detail::FilterExpression> FFilter;
  bool FFiltered = false;
  bool FAutoReposition = false;
  bool FEnableVersioning = false;
  TQomVersioningMode FVersioningMode = mtvm1SinceCheckPoint;
  TQomCustomDeltaHandler* FDeltaHandler = nullptr;
  std::string FDetailFields;
};
