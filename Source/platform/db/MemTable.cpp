#include "MemTable.h"

#include "SysUtils.h"

TQomCustomMemTable::TQomCustomMemTable(TComponent* AOwner) : TDataSet(AOwner) {}

TQomCustomMemTable::~TQomCustomMemTable() = default;

void TQomCustomMemTable::InternalOpen() {
  FRecords.clear();
  CreateFields();
}

void TQomCustomMemTable::InternalClose() {
  FRecords.clear();
}

const TDataSet::RecordBuffer& TQomCustomMemTable::InternalGetRecord(int index) const {
  if (index < 0 || index >= GetRecordCount()) throw EDatabaseError(Format("Invalid record %d", index));
  return FRecords[static_cast<size_t>(index)];
}

void TQomCustomMemTable::InternalPost() {
  if (GetState() == dsInsert) {
    int index = GetInsertIndex();
    if (index < 0 || index > GetRecordCount()) index = GetRecordCount();
    FRecords.insert(FRecords.begin() + index, GetActiveBuffer());
    SetCurrentIndex(index);
  } else {
    const int index = GetCurrentIndex();
    if (index < 0 || index >= GetRecordCount()) throw EDatabaseError("No current record.");
    FRecords[static_cast<size_t>(index)] = GetActiveBuffer();
  }
}

void TQomCustomMemTable::InternalDelete() {
  const int index = GetCurrentIndex();
  if (index < 0 || index >= GetRecordCount()) throw EDatabaseError("No current record.");
  FRecords.erase(FRecords.begin() + index);
}
