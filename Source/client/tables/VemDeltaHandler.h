// The update statements of a database table (TVemDeltaHandler): the resolve step of the memory table
// calls InsertRecord, ModifyRecord or DeleteRecord once per changed record; each appends one SQL
// statement with named parameters, and Commit sends them all as one "EXEC" request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DCM_Attributes.h"
#include "MemTable.h"

class TVemDBTable;

// Text as an SQL string literal: in quotes, with every quote inside doubled, so that no value can end the
// literal.
std::string QuotedText(const std::string& Text);

class TVemDeltaHandler : public TQomCustomDeltaHandler {
 public:
  explicit TVemDeltaHandler(TComponent* AOwner);
  ~TVemDeltaHandler() override;

  // Sends the statements as one request and empties the list; nothing when there are none. Raises the
  // server's message when the commit is refused (after up to three retries offered in network mode).
  void Commit();

  // The statements appended since the last Commit: SQLString (2809,0003) and, for inserts and updates,
  // ParamSequence (2809,002A).
  const std::vector<std::unique_ptr<TDicomAttributes>>& GetStatements() const { return FStatements; }
  void ClearStatements() { FStatements.clear(); }
  // The table name used in the statements.
  std::string QualifiedTableName() const;

 protected:
  void InsertRecord() override;
  void ModifyRecord() override;
  void DeleteRecord() override;

 private:
  TVemDBTable& Table() const;
  std::string ColumnName(int Index) const;
  std::string KeyCondition() const;
  void AddParam(TDicomAttribute& Sequence, const std::string& Name, int Index) const;
  void Append(const std::string& Statement, std::unique_ptr<TDicomAttributes> Params);

  std::vector<std::unique_ptr<TDicomAttributes>> FStatements;
};
