/*
 * Turns the changed records of the attached TVemDBTable into SQL statements and sends them to the
 * server as one batch. InsertRecord, ModifyRecord and DeleteRecord each append one
 * TDicomAttributes to FStatements. That item carries the SQL text and, for inserts and updates, a
 * sequence of typed named parameters built by AddParam. Row conditions come from KeyCondition,
 * which writes the primary key's original values into the text. Commit moves every queued
 * statement into one "EXEC" request and sends it by the table's load mode: a server request with
 * up to three retries, or an HTTP post.
 */
#include "VemDeltaHandler.h"

#include <charconv>
#include <variant>

#include "ClientPrompts.h"
#include "DCM_Dataset.h"
#include "DCM_ValueText.h"
#include "RequestElements.h"
#include "VemDBTable.h"
#include "VemDicomConnection.h"
#include "VemSQLData.h"

namespace {

using kestra::detail::FieldValue;

// The monostate alternative is the null value; an empty string is not null here, so callers that
// must also skip empty text check for it separately.
bool IsNull(const FieldValue& Value) {
  return std::holds_alternative<std::monostate>(Value);
}

// The new attribute list becomes a value owned by the sequence; the index returned by AddValue is
// used to get back a pointer to that stored item.
TDicomAttributes* AppendItem(TDicomAttribute& Sequence) {
  const int index = Sequence.AddValue(TDicomValue(std::make_unique<TDicomAttributes>()));
  return Sequence.GetItem(index);
}

// Gives the unquoted text of a key value. An int64 prints in decimal and a bool prints as 1 or 0.
// A double takes std::to_chars' shortest round-trip form, so 0.1 gives "0.1" and 1e20 gives
// "1e+20". Any other alternative, including a string or null, gives "0".
std::string NumberText(const FieldValue& Value) {
  if (const auto* i = std::get_if<int64_t>(&Value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&Value)) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return std::string(buffer, result.ptr);
  }
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? "1" : "0";
  return "0";
}

}  // namespace

// Worked case: O'Brien becomes 'O''Brien', and an empty text becomes ''.
std::string QuotedText(const std::string& Text) {
  std::string out = "'";
  for (char c : Text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

TVemDeltaHandler::TVemDeltaHandler(TComponent* AOwner) : TQomCustomDeltaHandler(AOwner) {}

TVemDeltaHandler::~TVemDeltaHandler() = default;

// Every other method reaches the table through here, so a handler with no data set, or one whose
// data set is not a TVemDBTable, fails at its first call.
TVemDBTable& TVemDeltaHandler::Table() const {
  auto* table = dynamic_cast<TVemDBTable*>(GetDataSet());
  if (table == nullptr) throw EDatabaseError("Delta handler is not assigned to any memorytables.");
  return *table;
}

std::string TVemDeltaHandler::QualifiedTableName() const {
  const TVemDBTable& table = Table();
  const std::string& link = table.GetDatabaseLink();
  const std::string& name = table.GetTableDBName();
  // The link is only prefixed when the name has no schema part. With link L, PATIENT becomes
  // L.PATIENT, while S.PATIENT stays as it is.
  if (!link.empty() && name.find('.') == std::string::npos) return link + "." + name;
  return name;
}

// Maps a data-set field to the column name in the table definition when the definition knows the
// field; otherwise it uses the field's own name.
std::string TVemDeltaHandler::ColumnName(int Index) const {
  const std::string& name = GetField(Index)->GetFieldName();
  if (TVemTable* definition = Table().GetTableDefinition())
    if (TVemFieldGroup* field = definition->FindField(name)) return field->Name;
  return name;
}

// Key values are written from their typed values: numbers as numbers, everything else as a quoted text
// with its quotes doubled, so no value can change what the statement does.
std::string TVemDeltaHandler::KeyCondition() const {
  // Builds the WHERE text from every primary key field. Keys ID (integer 7) and CODE (string A'B)
  // give "ID=7 and CODE='A''B'", and a null ID gives "ID is null". The key name itself is written,
  // not ColumnName's mapping. A key missing from the data set is looked up again through the
  // definition's ByName. The call throws when the table has no keys, or when a key still has no
  // data field.
  TVemDBTable& table = Table();
  const TStringList& keys = table.GetPrimaryKeyFields();
  if (keys.GetCount() == 0)
    throw EDatabaseError("Table " + QualifiedTableName() + " has no primary key; changes cannot be written");
  std::string condition;
  for (int k = 0; k < keys.GetCount(); ++k) {
    const std::string& name = keys[k];
    TField* field = table.FindField(name);
    if (field == nullptr)
      if (TVemTable* definition = table.GetTableDefinition())
        if (TVemFieldGroup* def = definition->FindField(name); def && !def->ByName.empty())
          field = table.FindField(def->ByName);
    if (field == nullptr || field->GetFieldKind() != fkData)
      throw EDatabaseError("Primary key field " + name + " not found");
    // Original values are used so that an update that changed a key still matches the row as it
    // was loaded.
    const FieldValue& value = GetOrigValue(field->GetIndex());
    if (!condition.empty()) condition += " and ";
    if (IsNull(value)) {
      condition += name + " is null";
      continue;
    }
    // Only these four types are written bare. Others, such as ftWord, ftBCD or dates, go through
    // FieldValueText and are quoted.
    switch (field->GetDataType()) {
      case ftSmallint:
      case ftInteger:
      case ftFloat:
      case ftCurrency:
        condition += name + "=" + NumberText(value);
        break;
      default:
        condition += name + "=" + QuotedText(FieldValueText(field->GetDataType(), value));
        break;
    }
  }
  return condition;
}

// Adds one parameter item holding the name, the value under a type-specific element, and a type
// code. The codes are 0 for string, 1 for integer, 2 for decimal, 3 for date/time and 5 for blob.
// Any other type gets 4 and is sent as text. A value whose variant holds another alternative sends
// 0, 0.0 or an empty blob.
void TVemDeltaHandler::AddParam(TDicomAttribute& Sequence, const std::string& Name, int Index) const {
  TDicomAttributes* item = AppendItem(Sequence);
  const TFieldType type = GetField(Index)->GetDataType();
  const FieldValue& value = GetValue(Index);
  item->SetString(RequestGroup, FieldNameElement, Name);
  int code = 4;
  switch (type) {
    case ftString:
      code = 0;
      item->SetString(RequestGroup, ParamMemoValueElement, FieldValueText(type, value));
      break;
    case ftSmallint:
    case ftInteger:
    case ftWord: {
      code = 1;
      const auto* number = std::get_if<int64_t>(&value);
      item->FindOrAdd(RequestGroup, ParamIntegerValueElement)->AddValue(TDicomValue(number ? *number : 0));
      break;
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      code = 2;
      const auto* number = std::get_if<double>(&value);
      item->FindOrAdd(RequestGroup, ParamDecimalValueElement)->SetAsFloat(0, number ? *number : 0.0);
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      code = 3;
      const auto* moment = std::get_if<double>(&value);
      item->FindOrAdd(RequestGroup, ParamDatetimeValueElement)->SetAsDateTime(0, moment ? *moment : 0.0);
      break;
    }
    case ftBlob: {
      code = 5;
      const auto* bytes = std::get_if<std::string>(&value);
      // The blob bytes are copied into a new stream, so the parameter does not depend on the
      // record buffer after this call.
      auto stream = bytes ? TOBStream::CreateCopy(bytes->data(), static_cast<int64_t>(bytes->size()))
                          : std::make_unique<TOBStream>();
      item->FindOrAdd(RequestGroup, ParamBlobValueElement)->AddValue(TDicomValue(std::move(stream)));
      break;
    }
    default:
      item->SetString(RequestGroup, ParamMemoValueElement, FieldValueText(type, value));
      break;
  }
  item->SetInteger(RequestGroup, ParamDataTypeElement, code);
}

// A statement given without parameters gets a fresh attribute list. FStatements keeps call order,
// which is the order Commit sends them in.
void TVemDeltaHandler::Append(const std::string& Statement, std::unique_ptr<TDicomAttributes> Params) {
  auto statement = Params ? std::move(Params) : std::make_unique<TDicomAttributes>();
  statement->SetString(RequestGroup, SQLStringElement, Statement);
  FStatements.push_back(std::move(statement));
}

// Fields with data type other than fkData, null values and empty strings are left out. Example:
// ID=7, NAME empty and AGE null give "insert into T(ID) values(:ID)" with one parameter. When no
// column is left, nothing is queued and the parameter list is dropped.
void TVemDeltaHandler::InsertRecord() {
  auto statement = std::make_unique<TDicomAttributes>();
  TDicomAttribute* params = statement->FindOrAdd(RequestGroup, ParamSequenceElement);
  std::string columns, values;
  for (int i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetField(i);
    if (field->GetFieldKind() != fkData) continue;
    const FieldValue& value = GetValue(i);
    if (IsNull(value)) continue;
    if (field->GetDataType() == ftString && FieldValueText(ftString, value).empty()) continue;
    const std::string column = ColumnName(i);
    if (!columns.empty()) {
      columns += ",";
      values += ",";
    }
    columns += column;
    values += ":" + column;
    AddParam(*params, column, i);
  }
  if (columns.empty()) return;
  Append("insert into " + QualifiedTableName() + "(" + columns + ") values(" + values + ")",
         std::move(statement));
}

// Only values that differ from the originals are set. A value changed to null becomes "= NULL"
// with no parameter. Example: NAME 'A' to 'B' and AGE 5 to null give "Update T set NAME=
// :NAME,AGE= NULL where ID=7".
void TVemDeltaHandler::ModifyRecord() {
  auto statement = std::make_unique<TDicomAttributes>();
  TDicomAttribute* params = statement->FindOrAdd(RequestGroup, ParamSequenceElement);
  std::string assignments;
  for (int i = 0; i < GetFieldCount(); ++i) {
    if (GetField(i)->GetFieldKind() != fkData) continue;
    const FieldValue& now = GetValue(i);
    const FieldValue& before = GetOrigValue(i);
    if (now == before) continue;
    const std::string column = ColumnName(i);
    if (IsNull(now)) {
      if (IsNull(before)) continue;
      if (!assignments.empty()) assignments += ",";
      assignments += column + "= NULL";
      continue;
    }
    if (!assignments.empty()) assignments += ",";
    assignments += column + "= :" + column;
    AddParam(*params, column, i);
  }
  if (assignments.empty()) return;
  // The key condition is built only when something changed, so an unchanged record never raises
  // the missing-key error.
  const std::string where = KeyCondition();
  Append("Update " + QualifiedTableName() + " set " + assignments + " where " + where, std::move(statement));
}

// A delete needs only the key condition, so it carries no parameter sequence.
void TVemDeltaHandler::DeleteRecord() {
  Append("delete from " + QualifiedTableName() + " where " + KeyCondition(), nullptr);
}

// The statements are moved into the request and the list is emptied before sending, so a refused
// or failed commit does not keep them for a later Commit.
void TVemDeltaHandler::Commit() {
  if (FStatements.empty()) return;
  TVemDBTable& table = Table();
  TDicomAttributes request;
  request.SetString(RequestGroup, FunctionCodeElement, "EXEC");
  request.SetString(RequestGroup, DBLinkNameElement, table.GetDatabase());
  TDicomAttribute* sequence = request.FindOrAdd(RequestGroup, CommitSequenceElement);
  for (auto& statement : FStatements) sequence->AddValue(TDicomValue(std::move(statement)));
  FStatements.clear();

  // Network mode goes to the retry loop below, WADO post mode is sent once over HTTP, and every
  // other mode refuses to write.
  if (table.GetTableLoadMode() != vemLoadFromNetwork) {
    if (table.GetTableLoadMode() != vemLoadFromWadoPost)
      throw EDatabaseError("This dataset is opened as readonly!");
    std::unique_ptr<TDicomDataset> answer = table.HttpPostRequest(request);
    // In post mode the commit fails only when the answer carries a result other than 1 together
    // with a non-empty message; a missing answer counts as done.
    if (answer) {
      TDicomAttributes& list = *answer->GetAttributes();
      const std::string message = list.GetString(RequestGroup, OperationMessageElement);
      if (list.GetInteger(RequestGroup, DBOperationResultElement) != 1 && !message.empty())
        throw EDatabaseError(message);
    }
    return;
  }

  if (table.GetAppSrvClient() == nullptr) table.RaiseNoConnection();
  // Only an answer with the result 1 confirms the commit; a retry sends this same request again.
  for (int attempts = 0;; ++attempts) {
    std::unique_ptr<TDicomAttributes> answer = table.SendRequest(request);
    if (answer && answer->GetInteger(RequestGroup, DBOperationResultElement) == 1) break;
    std::string message = answer ? answer->GetString(RequestGroup, OperationMessageElement) : std::string();
    if (message.empty()) message = "The server did not confirm the changes";
    if (attempts < 3 && PromptAbortRetryIgnore(message + "\r\n. You can try " + std::to_string(3 - attempts) +
                                               " times!") == paRetry)
      continue;
    throw EDatabaseError(message);
  }
  // The client is released only after a confirmed commit; every failure path leaves by an
  // exception before this point.
  if (table.GetAppSrvClient() != nullptr) table.GetAppSrvClient()->EndRequest();
}
