#pragma once

// The in-memory table: records kept in memory in insertion order, the fields made from FieldDefs at Open.
// Closing the table drops its records.

#include <vector>

#include "DB.h"

class TQomCustomMemTable : public TDataSet {
 public:
  explicit TQomCustomMemTable(TComponent* AOwner);
  ~TQomCustomMemTable() override;

  int GetRecordCount() const override { return static_cast<int>(FRecords.size()); }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  const RecordBuffer& InternalGetRecord(int index) const override;
  void InternalPost() override;
  void InternalDelete() override;

 private:
  std::vector<RecordBuffer> FRecords;
};
