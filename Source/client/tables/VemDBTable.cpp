/*
 * A data-set table fills an in-memory table from one of several sources: a data file, a deep copy
 * of SourceData, a WADO GET, or a request to the application server, sent over the DICOM
 * connection or by HTTP POST. Opening runs LoadResponse, ReadAnswerHeader and
 * AddFieldDefsFromResponse, then the base open, and DoAfterOpen copies the rows. DoAfterOpen then
 * turns on versioning from a checkpoint inside a transaction, so later edits are tracked as
 * changes. ApplyUpdates sends those changes through the owned delta handler, or writes the data
 * file, and starts the transaction anew. FResponse holds the answer that these steps share.
 */
#include "VemDBTable.h"

#include <charconv>
#include <filesystem>

#include "ClientPrompts.h"
#include "Clock.h"
#include "DCM_Dataset.h"
#include "DCM_Stream.h"
#include "DCM_TableRecords.h"
#include "DCM_UID.h"
#include "DCM_ValueText.h"
#include "Files.h"
#include "RequestElements.h"
#include "SysUtils.h"
#include "TableWindowHooks.h"
#include "VemDeltaHandler.h"
#include "VemDicomConnection.h"
#include "VemSQLParser.h"

namespace {

// Adds an empty nested element list as a new value of Sequence and answers that item, which stays
// held by the sequence.
TDicomAttributes* AppendItem(TDicomAttribute& Sequence) {
  const int index = Sequence.AddValue(TDicomValue(std::make_unique<TDicomAttributes>()));
  return Sequence.GetItem(index);
}

// Every request scalar lives in RequestGroup; these helpers only fix the group.
void SetRequestString(TDicomAttributes& List, uint16_t Element, const std::string& Value) {
  List.SetString(RequestGroup, Element, Value);
}

void SetRequestInteger(TDicomAttributes& List, uint16_t Element, int Value) {
  List.SetInteger(RequestGroup, Element, Value);
}

// Callers treat a result of 1 as success; the message goes with a failing result.
int OperationResult(TDicomAttributes& Answer) {
  return Answer.GetInteger(RequestGroup, DBOperationResultElement);
}

std::string OperationMessage(TDicomAttributes& Answer) {
  return Answer.GetString(RequestGroup, OperationMessageElement);
}

// Accepts the whole text, as Trim33 leaves it, as one decimal integer with an optional leading
// '+', which from_chars alone rejects: " +42 " gives 42 and true, while "", "+" and "42x" give
// false. On "42x", Value still receives the leading 42 because from_chars matched it.
bool ParseInt64(const std::string& Text, int64_t& Value) {
  const std::string trimmed = Trim33(Text);
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, Value);
  return error == std::errc() && end == last;
}

// Field types by the type codes of stored and served tables.
TFieldType FieldTypeOfCode(int64_t Code) {
  // Any code not listed, 0 and 1 included, maps to ftString.
  switch (Code) {
    case 2:
      return ftInteger;
    case 3:
      return ftBoolean;
    case 4:
      return ftFloat;
    case 5:
      return ftDate;
    case 6:
      return ftTime;
    case 7:
      return ftDateTime;
    case 8:
      return ftBlob;
    case 9:
      return ftMemo;
    default:
      return ftString;
  }
}

// The code written for a field of a definition; 0 for types that get none. The same codes as
// TableFieldTypeCode (the field definitions of a table's records), but not that table: a definition's field
// types are only those the definition language declares (ftString, ftSmallint, ftInteger, ftBoolean, ftFloat,
// ftCurrency, ftDate, ftTime, ftDateTime, ftBytes, ftAutoInc, ftBlob, ftMemo), so ftFixedChar,
// ftWideString, ftLargeint, ftBCD and ftFmtMemo never reach this switch. The one type that differs is
// ftBytes: a BYTES field of a definition request goes without a type element, as that request has always
// been written, where a record's field of such a type is announced as a blob (8).
int CodeOfDefinitionType(int32_t Type) {
  switch (static_cast<TFieldType>(Type)) {
    case ftString:
      return 1;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return 2;
    case ftBoolean:
      return 3;
    case ftFloat:
    case ftCurrency:
      return 4;
    case ftDate:
      return 5;
    case ftTime:
      return 6;
    case ftDateTime:
      return 7;
    case ftBlob:
      return 8;
    case ftMemo:
      return 9;
    default:
      return 0;
  }
}

// Walks the field group tree depth first, skipping null children. A group that is not a field adds
// nothing itself, and each field adds one item in tree order. The item holds the name and size, a
// required flag only when the field is not nullable, and a type element only when the code is
// nonzero.
void AddDefinitionFieldItems(TVemFieldGroup& Group, TDicomAttribute& Sequence) {
  if (!Group.IsField) {
    for (int i = 0; i < Group.Count(); ++i)
      if (TVemFieldGroup* child = Group.GetField(i)) AddDefinitionFieldItems(*child, Sequence);
    return;
  }
  TDicomAttributes* item = AppendItem(Sequence);
  item->SetString(TableGroup, DatasetFieldNameElement, Group.Name);
  item->SetString(TableGroup, DatasetFieldDataSizeElement, Group.Size);
  if (!Group.Nullable) item->SetInteger(TableGroup, DatasetFieldReqireElement, 1);
  if (const int code = CodeOfDefinitionType(Group.FieldType); code != 0)
    item->SetInteger(TableGroup, DatasetFieldDataTypeElement, code);
}

// The first table of a definition text, parsed into Model; raises the parser's text on errors.
TVemTable* ParseFirstTable(const std::string& Text, TVemSQLData& Model) {
  TVemSQLParser parser;
  parser.SetSQLData(&Model);
  parser.SetSource(Text);
  parser.Parse();
  if (parser.ErrorCount > 0) throw EDatabaseError(parser.OutputStream);
  // A parse without errors can still yield no table; the parser's output, when there is any,
  // becomes the message.
  if (!Model.TableGroup || Model.TableGroup->Count() == 0 || Model.TableGroup->GetTable(0) == nullptr)
    throw EDatabaseError(parser.OutputStream.empty() ? std::string("No table in the definition")
                                                     : parser.OutputStream);
  return Model.TableGroup->GetTable(0);
}

// A deep copy of an element list, made by writing it and reading it back.
std::unique_ptr<TDicomAttributes> CopyAttributes(TDicomAttributes& Source) {
  TMemoryStream stream;
  WriteData(Source, &stream, tsImplicitVRLittleEndian);
  auto copy = std::make_unique<TDicomAttributes>();
  ReadData(*copy, 0, &stream, tsImplicitVRLittleEndian);
  return copy;
}

// Keeps the table's Busy flag and the hourglass for the length of a refresh.
class TRefreshScope {
 public:
  // Busy is set on entry; the hourglass is shown only when that hook is installed, and the
  // restorer it answers is kept for the destructor.
  explicit TRefreshScope(bool& Busy) : FBusy(Busy) {
    FBusy = true;
    if (const auto show = TableWindowHooks().ShowHourGlass) FRestoreCursor = show();
  }
  // Runs even when the refresh throws, so the cursor comes back and Busy is cleared on every exit.
  ~TRefreshScope() {
    if (FRestoreCursor) FRestoreCursor();
    FBusy = false;
  }
  TRefreshScope(const TRefreshScope&) = delete;
  TRefreshScope& operator=(const TRefreshScope&) = delete;

 private:
  bool& FBusy;
  std::function<void()> FRestoreCursor;
};

}  // namespace

// Keeps the unreserved URI characters (letters, digits, '-', '.', '_', '~') and writes every other
// byte as '%' and two uppercase hex digits: "a b/" gives "a%20b%2F". Multi-byte characters are
// encoded byte by byte.
std::string PercentEncode(const std::string& Text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble, then the low one; iterating as unsigned char keeps bytes above 127 from
      // indexing with a negative value.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// ---- Construction ----

TVemDBTable::TVemDBTable(TComponent* AOwner)
    : TQomCustomMemTable(AOwner), FDefinition(std::make_unique<TVemSQLData>()) {
  SetAutoReposition(true);
  SetSortOptions(mtcoIgnoreLocale);
  SetEnableVersioning(false);
  // The table makes its own delta handler; ApplyUpdates sends changes only while that handler is
  // still the one installed, and Notification clears the pointer if it is removed.
  FDeltaHandlerOwned = new TVemDeltaHandler(this);
  SetDeltaHandler(FDeltaHandlerOwned);
  // A data source over this table, created with the table as its owner.
  FOwnDataSource = new TDataSource(this);
  FOwnDataSource->SetDataSet(this);
  FMasterLink = std::make_unique<TMasterDataLink>(this);
  // Moves of the master and its disabling are routed to MasterChanged and MasterDisabled.
  FMasterLink->OnMasterChange = [this] { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TVemDBTable::~TVemDBTable() {
  // Nobody is left to report a failed post to, so a pending edit is dropped.
  try {
    if (GetState() == dsEdit || GetState() == dsInsert) Cancel();
    // Errors from Cancel or Close are swallowed, since the destructor must not throw.
    Close();
  } catch (...) {
  }
  // Going through the setter removes the free-notification link with the connection before the
  // table goes.
  SetAppSrvClient(nullptr);
  PendingRecords.clear();
  FResponse.reset();
}

// Clears every pointer to a component being removed: the master data source, the connection, the
// detail and lookup entries, the own data source and the owned delta handler. When the removed
// component is the master's data source, the other checks are skipped.
void TVemDBTable::Notification(TComponent* AComponent, TOperation Operation) {
  TQomCustomMemTable::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent == nullptr) return;
  if (FMasterLink && FMasterLink->GetDataSource() == AComponent) {
    FMasterLink->SetDataSource(nullptr);
    return;
  }
  if (AComponent == static_cast<TComponent*>(FAppSrvClient)) FAppSrvClient = nullptr;
  std::erase(FDetailTables, AComponent);
  std::erase(FLookupTables, AComponent);
  if (AComponent == FOwnDataSource) FOwnDataSource = nullptr;
  if (AComponent == static_cast<TComponent*>(FDeltaHandlerOwned)) FDeltaHandlerOwned = nullptr;
}

// Moves the free notification from the old connection to the new one, so Notification hears when
// the current one is destroyed; setting the same value does nothing.
void TVemDBTable::SetAppSrvClient(TVemCustomDicomConnection* Value) {
  if (FAppSrvClient == Value) return;
  if (FAppSrvClient != nullptr) RemoveFreeNotification(FAppSrvClient);
  FAppSrvClient = Value;
  if (FAppSrvClient != nullptr) FreeNotification(FAppSrvClient);
}

// Only copies the lines; unlike SetSQL and SetObjectName it neither closes the table nor forgets
// the definition.
void TVemDBTable::SetObjectTaskSQL(const TStringList& Value) {
  FObjectTaskSQL.Clear();
  FObjectTaskSQL.AddStrings(Value);
}

// Closes even when the text is unchanged, and clears the field definitions so the next open
// rebuilds them, because AddFieldDefsFromResponse adds definitions only when there are none.
void TVemDBTable::SetSQL(const std::string& Value) {
  FSQL = Value;
  Close();
  GetFieldDefs().Clear();
}

// For a new name, the table is closed, the parsed definition and rows are dropped and the field
// definitions cleared. With FTableDefinition null, the next OBJECT request asks the server for the
// structure again.
void TVemDBTable::SetObjectName(const std::string& Value) {
  if (Value == FObjectName) return;
  Close();
  FObjectName = Value;
  ForgetDefinition();
  EmptyTable();
  GetFieldDefs().Clear();
}

// FTableDefinition points into FDefinition, so both are cleared together.
void TVemDBTable::ForgetDefinition() {
  FDefinition->Clear();
  FTableDefinition = nullptr;
}

// Raised wherever a connection is needed and FAppSrvClient is null.
[[noreturn]] void TVemDBTable::RaiseNoConnection() const {
  throw EDatabaseError(FObjectName + "Database not setted (DicomClient)");
}

TDateTime TVemDBTable::GetCurrentTime() const {
  return ClockNow();
}

// ---- Definition ----

bool TVemDBTable::ParseDefinition(const std::string& Text) {
  // Clears first, so a failed parse leaves no stale definition. The kept table is the one named
  // FObjectName; when none matches, FTableDefinition stays null, which ReadAnswerHeader and
  // ApplyUpdates treat as no definition. Errors raise, so the answer is always true.
  ForgetDefinition();
  TVemSQLParser parser;
  parser.SetSQLData(FDefinition.get());
  parser.SetSource(Text);
  parser.Parse();
  if (parser.ErrorCount > 0) throw EDatabaseError(parser.OutputStream);
  FTableDefinition = FDefinition->TableGroup ? FDefinition->TableGroup->FindTable(FObjectName) : nullptr;
  return true;
}

// Parses into a scratch model, so the member definition is only forgotten. As a side effect
// FObjectName becomes the first table's name, without the close and reset that SetObjectName does.
std::string TVemDBTable::FirstTableDBName(const TStringList& Lines) {
  TVemSQLData scratch;
  TVemTable* table = ParseFirstTable(Lines.GetText(), scratch);
  ForgetDefinition();
  FObjectName = table->Name;
  return table->DBName;
}

// Empty lines give an empty name. Otherwise the name is FDataFileDirectory, with '/' added when
// missing, then the first table's DB name and ".DDB": directory "data" and DB name "PAT" give
// "data/PAT.DDB", and an empty directory gives "PAT.DDB". It also renames the object through
// FirstTableDBName.
std::string TVemDBTable::GetDataFileName(const TStringList& Lines) {
  if (Lines.GetCount() == 0) return "";
  const std::string dbName = FirstTableDBName(Lines);
  std::string folder = FDataFileDirectory;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + dbName + ".DDB";
}

// Builds, from definition lines alone, an answer shaped like a server's for an empty table. It
// holds result 1 so LoadResponse accepts it, the definition text, one field item per definition
// field, and an empty row sequence, so CopyRows adds nothing. It also sets FDataFileName, so the
// text is parsed twice.
std::unique_ptr<TDicomAttributes> TVemDBTable::BuildDefinitionRequest(const TStringList& Lines) {
  if (Lines.GetCount() == 0) return nullptr;
  FDataFileName = GetDataFileName(Lines);
  TVemSQLData scratch;
  TVemTable* table = ParseFirstTable(Lines.GetText(), scratch);
  auto list = std::make_unique<TDicomAttributes>();
  SetRequestInteger(*list, DBOperationResultElement, 1);
  SetRequestString(*list, TaskDefineElement, Lines.GetText());
  TDicomAttribute* defines = list->FindOrAdd(TableGroup, DatasetFieldDefinesElement);
  for (int i = 0; i < table->Count(); ++i)
    if (TVemFieldGroup* group = table->GetFieldGroup(i)) AddDefinitionFieldItems(*group, *defines);
  list->FindOrAdd(TableGroup, DatasetAllDataElement);
  return list;
}

// ---- Requests ----

void TVemDBTable::EncodeParams(TDicomAttribute& Sequence) {
  // One item per parameter, carrying its name and a type code: 0 for strings, 1 for integers, 2
  // for decimals, 3 for dates and times, 4 for memos. Null numbers and dates are sent as 0, and
  // strings as GetAsString gives them. A type not listed gets an item with the name only.
  for (int i = 0; i < FParams.GetCount(); ++i) {
    TParam* param = FParams.GetItem(i);
    TDicomAttributes* item = AppendItem(Sequence);
    SetRequestString(*item, FieldNameElement, param->GetName());
    switch (param->GetDataType()) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
        SetRequestInteger(*item, ParamDataTypeElement, 0);
        SetRequestString(*item, ParamMemoValueElement, param->GetAsString());
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
        SetRequestInteger(*item, ParamDataTypeElement, 1);
        item->FindOrAdd(RequestGroup, ParamIntegerValueElement)
            ->AddValue(TDicomValue(int64_t{param->IsNull() ? 0 : param->GetAsInteger()}));
        break;
      case ftFloat:
      case ftCurrency:
      case ftBCD:
        SetRequestInteger(*item, ParamDataTypeElement, 2);
        item->FindOrAdd(RequestGroup, ParamDecimalValueElement)
            ->SetAsFloat(0, param->IsNull() ? 0.0 : param->GetAsFloat());
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        SetRequestInteger(*item, ParamDataTypeElement, 3);
        item->FindOrAdd(RequestGroup, ParamDatetimeValueElement)
            ->SetAsDateTime(0, param->IsNull() ? 0.0 : param->GetAsDateTime());
        break;
      case ftMemo:
      case ftFmtMemo:
        SetRequestInteger(*item, ParamDataTypeElement, 4);
        SetRequestString(*item, ParamMemoValueElement, param->GetAsString());
        break;
      default:
        break;
    }
  }
}

std::unique_ptr<TDicomDataset> TVemDBTable::HttpPostRequest(TDicomAttributes& Request) {
  if (FAppSrvClient == nullptr) RaiseNoConnection();
  TMemoryStream source;
  WriteData(Request, &source, tsImplicitVRLittleEndian, 100, false, -1);
  const std::string address = Format("http://%s:%d/SQL", FAppSrvClient->GetHost(), FAppSrvClient->GetPort());
  if (!OnHttpPost) throw EDatabaseError("You must set http post event");
  TMemoryStream response;
  OnHttpPost(this, address, &source, &response);
  if (response.GetSize() <= 0) return nullptr;
  response.SetPosition(0);
  auto dataset = std::make_unique<TDicomDataset>();
  dataset->LoadFromStream(&response);
  return dataset;
}

// Every mode but vemLoadFromNetwork goes by HTTP POST. Network mode executes on the connection and
// takes its first result, removing it from the connection's list so the next call sees the next
// one. The answer is nullptr when the exchange fails or returns nothing.
std::unique_ptr<TDicomAttributes> TVemDBTable::SendRequest(TDicomAttributes& Request) {
  if (FTableLoadMode != vemLoadFromNetwork) {
    std::unique_ptr<TDicomDataset> answer = HttpPostRequest(Request);
    return answer ? answer->CreateAttributes() : nullptr;
  }
  if (FAppSrvClient == nullptr) RaiseNoConnection();
  if (!FAppSrvClient->Execute(&Request)) return nullptr;
  TDicomAttributesList* results = FAppSrvClient->GetResults();
  if (results == nullptr || results->empty()) return nullptr;
  std::unique_ptr<TDicomAttributes> first = std::move(results->front());
  results->erase(results->begin());
  return first;
}

// Raises only when the answer's result is not 1 and it carries a message; a missing answer, or a
// failure without a message, passes silently.
void TVemDBTable::ExecSQL(const std::string& ADatabase, const std::string& Statement) {
  TDicomAttributes request;
  SetRequestString(request, FunctionCodeElement, "EXEC");
  SetRequestString(request, DBLinkNameElement, ADatabase);
  TDicomAttribute* sequence = request.FindOrAdd(RequestGroup, CommitSequenceElement);
  SetRequestString(*AppendItem(*sequence), SQLStringElement, Statement);
  std::unique_ptr<TDicomAttributes> answer = SendRequest(request);
  if (answer && OperationResult(*answer) != 1 && !OperationMessage(*answer).empty()) {
    const std::string message = OperationMessage(*answer);
    PromptMessage("server error when execute SQL:" + message);
    throw EDatabaseError(message);
  }
  // Reached only when no error was raised; the connection's request is ended only in network mode.
  if (FTableLoadMode == vemLoadFromNetwork && FAppSrvClient != nullptr) FAppSrvClient->EndRequest();
}

// Asks for a new value of FieldName in the table FTableDBName. The value comes back in the
// ParamDataType element, and a missing answer gives 0.
int TVemDBTable::GenerateID(const std::string& FieldName) {
  TDicomAttributes request;
  SetRequestString(request, FunctionCodeElement, "GENID");
  SetRequestString(request, DBLinkNameElement, FDatabase);
  SetRequestString(request, SQLStringElement, FTableDBName);
  SetRequestString(request, CommonParamiterElement, FieldName);
  std::unique_ptr<TDicomAttributes> answer = SendRequest(request);
  const int value = answer ? answer->GetInteger(RequestGroup, ParamDataTypeElement) : 0;
  if (FTableLoadMode == vemLoadFromNetwork && FAppSrvClient != nullptr) FAppSrvClient->EndRequest();
  return value;
}

std::unique_ptr<TDicomAttributes> TVemDBTable::GetFile(const std::string& Name) {
  // Needs a connection in every mode, though outside network mode SendRequest posts by HTTP. This
  // check raises, while errors of the exchange itself are shown and answer nullptr.
  if (FAppSrvClient == nullptr) RaiseNoConnection();
  TDicomAttributes request;
  SetRequestString(request, FunctionCodeElement, "GFILE");
  SetRequestString(request, FileNameElement, Name);
  try {
    return SendRequest(request);
  } catch (const Exception& e) {
    PromptMessage(e.Message + ",Please retry");
    return nullptr;
  }
}

void TVemDBTable::PutFile(const std::string& Name, const std::string& LocalFile) {
  std::error_code error;
  // A path that is not a regular file, or cannot be checked, is skipped without a message; the
  // error_code overload does not throw.
  if (!std::filesystem::is_regular_file(LocalFile, error)) return;
  TFileStream file(LocalFile, fmOpenRead);
  PutStream(Name, &file);
}

void TVemDBTable::PutStream(const std::string& Name, TStream* Stream) {
  // A null stream sends nothing; a result other than 1 is shown, not raised, and a missing answer
  // is ignored.
  if (Stream == nullptr) return;
  TDicomAttributes request;
  SetFileSendRequest(request, Name, *Stream);
  std::unique_ptr<TDicomAttributes> answer = SendRequest(request);
  if (answer && OperationResult(*answer) != 1) PromptMessage(OperationMessage(*answer));
}

// ---- Loading ----

std::unique_ptr<TDicomAttributes> TVemDBTable::BuildLoadRequest() {
  // Chooses the request by which source is set. SQL wins over both others and sends SUMIT against
  // FDatabase. Without SQL, an object name sends OBJECT, and otherwise a PHP script sends PHP. The
  // fetch count travels in the FieldCount element and the fetch start in the RecordCount element.
  auto request = std::make_unique<TDicomAttributes>();
  TDicomAttributes& r = *request;
  // Moves the pending records into the request and empties the list, so each is sent only once;
  // null entries are skipped.
  const auto addPending = [&] {
    if (!PendingRecords.empty()) {
      TDicomAttribute* records = r.FindOrAdd(TableGroup, DatasetARecordElement);
      for (auto& record : PendingRecords)
        if (record) records->AddValue(TDicomValue(std::move(record)));
      PendingRecords.clear();
    }
  };
  // Parameters go into the CommitSequence element only when there are any.
  const auto addParams = [&] {
    if (FParams.GetCount() > 0) EncodeParams(*r.FindOrAdd(RequestGroup, CommitSequenceElement));
  };
  if (FSQL.empty() && !FObjectName.empty()) {
    SetRequestString(r, FunctionCodeElement, "OBJECT");
    SetRequestString(r, DBLinkNameElement, FObjectName);
    SetRequestString(r, SelectedProfileNameElement, FProfileName);
    SetRequestString(r, SelectedStareNameElement, FStateName);
    SetRequestString(r, WhereSQLElement, FWhereSQL);
    SetRequestInteger(r, FieldCountElement, FFetchCount);
    SetRequestInteger(r, RecordCountElement, FFetchStart);
    addPending();
    addParams();
    // Without a parsed definition the server is asked for the structure, and the task text goes
    // along when there is one.
    if (FTableDefinition == nullptr) {
      SetRequestInteger(r, NeedSendStructureElement, 1);
      if (FObjectTaskSQL.GetCount() > 0) SetRequestString(r, TaskDefineElement, FObjectTaskSQL.GetText());
    }
  } else if (FSQL.empty() && !FPHPScript.empty()) {
    SetRequestString(r, FunctionCodeElement, "PHP");
    SetRequestString(r, DBLinkNameElement, FPHPScript);
    SetRequestString(r, WhereSQLElement, FWhereSQL);
    SetRequestInteger(r, FieldCountElement, FFetchCount);
    SetRequestInteger(r, RecordCountElement, FFetchStart);
    addPending();
    addParams();
  } else if (FSQL.empty()) {
    throw EDatabaseError("ObjectName or SQL or PHPScript not assign a value");
  } else {
    if (FDatabase.empty()) throw EDatabaseError(FObjectName + "not specify database name  ");
    SetRequestString(r, FunctionCodeElement, "SUMIT");
    SetRequestString(r, DBLinkNameElement, FDatabase);
    SetRequestString(r, SQLStringElement, FSQL);
    SetRequestInteger(r, FieldCountElement, FFetchCount);
    SetRequestInteger(r, RecordCountElement, FFetchStart);
    // SQL loads always ask for the structure and carry no pending records.
    SetRequestInteger(r, NeedSendStructureElement, 1);
    addParams();
  }
  return request;
}

void TVemDBTable::LoadResponse() {
  // An answer is never carried over from an earlier load, whatever happens to this one.
  FResponse.reset();
  std::unique_ptr<TDicomAttributes> request;
  // Counts the retries the user chose; only network mode offers them, at most three.
  int attempts = 0;
  for (;;) {
    switch (FTableLoadMode) {
      case vemLoadFromFile: {
        // With no file name set, it is derived from the task lines, which also renames the object;
        // empty lines leave it empty.
        if (FDataFileName.empty()) FDataFileName = GetDataFileName(FObjectTaskSQL);
        std::error_code error;
        // An existing file is the answer. Failing that, the task lines give an empty-table answer,
        // and with neither FResponse stays null and the load raises below.
        if (!FDataFileName.empty() && std::filesystem::is_regular_file(FDataFileName, error)) {
          TFileStream file(FDataFileName, fmOpenRead);
          auto list = std::make_unique<TDicomAttributes>();
          ReadData(*list, 0, &file, tsImplicitVRLittleEndian);
          FResponse = std::move(list);
        } else if (FObjectTaskSQL.GetCount() > 0) {
          FResponse = BuildDefinitionRequest(FObjectTaskSQL);
        }
        break;
      }
      case vemLoadFromSourceData:
        if (FObjectName.empty()) throw EDatabaseError("ObjectName not assign a value");
        // Deep-copied, so the table's answer shares no elements with SourceData; a null SourceData
        // leaves no answer.
        if (SourceData) FResponse = CopyAttributes(*SourceData);
        break;
      case vemLoadFromWado: {
        // In this mode FDatabase is the base address. The name and the where text are
        // percent-encoded, and the start and count are written in decimal.
        const std::string address =
            FDatabase + "/TABLE?requestType=WADO" + "&objectname=" + PercentEncode(FObjectName) +
            "&wheresql=" + PercentEncode(FWhereSQL) + "&from=" + std::to_string(FFetchStart) +
            "&fecthcount=" + std::to_string(FFetchCount);
        if (!OnHttpGet) throw EDatabaseError("You must set http get event");
        TMemoryStream stream;
        OnHttpGet(this, address, &stream);
        // An empty reply leaves no answer, which raises below.
        if (stream.GetSize() > 0) {
          stream.SetPosition(0);
          TDicomDataset dataset;
          dataset.LoadFromStream(&stream);
          FResponse = dataset.CreateAttributes();
          FResponseTime = GetCurrentTime();
        }
        break;
      }
      case vemLoadFromNetwork:
      case vemLoadFromWadoPost:
        if (FAppSrvClient == nullptr) RaiseNoConnection();
        // Built once: a retry sends the same request, pending records included.
        if (!request) request = BuildLoadRequest();
        if (FTableLoadMode == vemLoadFromNetwork) {
          // An error of the exchange is shown, not passed on: without an answer the load ends below with
          // "Can not load data".
          try {
            FResponse = SendRequest(*request);
          } catch (const Exception& e) {
            PromptMessage(e.Message + ",Please retry");
          }
        } else {
          FResponse = SendRequest(*request);
        }
        if (FResponse) {
          FResponseTime = GetCurrentTime();
          // A negative result is only shown here; the check after the switch decides whether the
          // load fails.
          if (FTableLoadMode == vemLoadFromNetwork && OperationResult(*FResponse) < 0)
            PromptMessage(OperationMessage(*FResponse));
        }
        break;
    }
    if (!FResponse) throw EDatabaseError("Can not load data");
    // Read before the result check, so even a rejected answer sets it.
    FServerFieldCount = FResponse->GetInteger(RequestGroup, FieldCountElement);
    const std::string message = OperationMessage(*FResponse);
    // Success is result 1, or any result without a message: result 0 with an empty message is
    // accepted.
    if (OperationResult(*FResponse) == 1 || message.empty()) return;
    const std::string text = "Fail to open a Query:" + message;
    // Only network mode retries. With attempts at 0, 1 and 2 the prompt says 3, 2 and 1 times, and
    // each retry resends the same built request. After three retries, or on any other choice, the
    // answer is dropped and the load raises.
    if (FTableLoadMode == vemLoadFromNetwork && attempts < 3) {
      if (PromptAbortRetryIgnore(text + "\r\nTry " + std::to_string(3 - attempts) + " times!") == paRetry) {
        ++attempts;
        FResponse.reset();
        continue;
      }
    }
    FResponse.reset();
    throw EDatabaseError(text);
  }
}

void TVemDBTable::ReadAnswerHeader() {
  // FResponse is non-null here, since LoadResponse raises otherwise.
  TDicomAttributes& answer = *FResponse;
  if (FTableDefinition == nullptr) {
    // Slot i of FServerScripts receives the element at scripts[i], so this order fixes their
    // meaning.
    const uint16_t scripts[7] = {ScripterElement,         AnalyzeScripterElement,  ImageSelectedFlagElement,
                                 ServerScriptElements[0], ServerScriptElements[1], ServerScriptElements[2],
                                 ServerScriptElements[3]};
    for (size_t i = 0; i < 7; ++i) FServerScripts[i] = answer.GetString(RequestGroup, scripts[i]);
    const std::string taskDefine = answer.GetString(RequestGroup, TaskDefineElement);
    if (FTableLoadMode == vemLoadFromNetwork || FTableLoadMode == vemLoadFromWadoPost) {
      FServerDatabaseType = answer.GetInteger(RequestGroup, ServerDatabaseTypeElement);
      FDatabaseLink = answer.GetString(RequestGroup, DBLinkNameElement);
    }
    // A bad definition text raises here and aborts the open.
    if (!taskDefine.empty()) ParseDefinition(taskDefine);
  }
  // A definition from this answer, or one kept from an earlier open, sets these values. FDatabase
  // is overwritten with the definition's database, which later SUMIT and WADO loads use.
  if (FTableDefinition != nullptr) {
    TVemTable& table = *FTableDefinition;
    FTableDBName = table.DBName;
    FDatabase = table.Database;
    FPlugInName = table.PlugIn;
    FDefaultValues.SetText(table.GetDefaultValues());
    FPrimaryKeyFields.Clear();
    FPrimaryKeyFields.AddStrings(table.PrimaryKey);
    // Defaults apply only when the definition has a profile field. The first profile name is
    // chosen when none is set; then the first state name is chosen when the definition has states
    // and no state is set.
    if (!table.ProfileField.empty()) {
      if (FProfileName.empty() && ProfileNames.GetCount() > 0) SetProfileName(ProfileNames[0]);
      if (!FProfileName.empty() && table.StateGroup && FStateName.empty() && StateNames.GetCount() > 0)
        SetStateName(StateNames[0]);
    }
    FTreeFields.SetText(table.GetTreeFields());
  }
}

void TVemDBTable::AddFieldDefsFromResponse() {
  TFieldDefs& defs = GetFieldDefs();
  // Existing definitions are kept, so the extra definitions below are added only on the open that
  // builds them.
  if (defs.GetCount() > 0) return;
  // Server fields come first, in the order of the answer, so record values in CopyRows map onto
  // them by position; the extra definitions are appended after them.
  if (TDicomAttribute* items = FResponse->Find(TableGroup, DatasetFieldDefinesElement)) {
    for (int i = 0; i < items->GetCount(); ++i) {
      TDicomAttributes* item = items->GetItem(i);
      if (item == nullptr) continue;
      std::string name = item->GetString(TableGroup, DatasetFieldNameElement);
      if (FTableDefinition != nullptr)
        if (TVemFieldGroup* field = FTableDefinition->FindField(name); field && !field->ByName.empty())
          name = field->ByName;
      const TFieldType type = FieldTypeOfCode(item->GetInteger(TableGroup, DatasetFieldDataTypeElement));
      // Only strings carry a size; other types get 0.
      const int size = type == ftString ? item->GetInteger(TableGroup, DatasetFieldDataSizeElement) : 0;
      defs.Add(name, type, size, item->GetInteger(TableGroup, DatasetFieldReqireElement) == 1);
    }
  }
  for (int i = 0; i < ExtraFieldDefs.GetCount(); ++i) {
    std::vector<std::string> parts;
    std::string part;
    // Each line reads "name;typecode;size" and is split on ';', with one appended so the last part
    // is kept: "Note;1;64" gives a string field of size 64.
    for (char c : ExtraFieldDefs[i] + ";") {
      if (c == ';') {
        parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    // Lines with fewer than three parts are skipped, and parts beyond the third are ignored.
    if (parts.size() < 3) continue;
    int64_t code = 0, size = 0;
    // An unparsable code is not refused: "abc" leaves 0, a string, but "7x" leaves the leading 7,
    // a date-time.
    ParseInt64(parts[1], code);
    const TFieldType type = FieldTypeOfCode(code);
    // Size is kept only for strings, and only when it parses wholly to a number from 0 to
    // INT32_MAX; anything else gives 0.
    if (type != ftString || !ParseInt64(parts[2], size) || size < 0 || size > INT32_MAX) size = 0;
    defs.Add(parts[0], type, static_cast<int>(size));
  }
}

void TVemDBTable::InternalOpen() {
  // Order is required: the answer must exist before its header and field definitions are read, and
  // definitions must exist before the base opens. Rows are copied later, in DoAfterOpen.
  LoadResponse();
  ReadAnswerHeader();
  AddFieldDefsFromResponse();
  TQomCustomMemTable::InternalOpen();
}

void TVemDBTable::CopyRows() {
  // Appends one record per row item, skipping null rows and rows without a record element. Value j
  // goes to field j, so a row with fewer values leaves its last fields as Append made them.
  TDicomAttribute* rows = FResponse ? FResponse->Find(TableGroup, DatasetAllDataElement) : nullptr;
  if (rows == nullptr) return;
  const int fieldCount = GetFieldDefs().GetCount();
  for (int r = 0; r < rows->GetCount(); ++r) {
    TDicomAttributes* row = rows->GetItem(r);
    TDicomAttribute* values = row != nullptr ? row->Find(TableGroup, DatasetARecordElement) : nullptr;
    if (values == nullptr) continue;
    // More values than field definitions aborts the load with the row index and the counts.
    if (values->GetCount() > fieldCount)
      throw EDatabaseError(
          Format("Record %d holds %d values for %d fields", r, values->GetCount(), fieldCount));
    Append();
    for (int j = 0; j < values->GetCount(); ++j) {
      TDicomAttributes* item = values->GetItem(j);
      TField* field = GetFields().GetField(j);
      if (item == nullptr) continue;
      const auto element = [&](uint16_t Element) -> TDicomAttribute* {
        TDicomAttribute* found = item->Find(TableGroup, Element);
        return found != nullptr && found->GetCount() > 0 ? found : nullptr;
      };
      switch (field->GetDataType()) {
        case ftString:
        case ftMemo:
        case ftFmtMemo:
        case ftFixedChar:
        case ftWideString:
          // Each value is read from the element of the field's type; a missing or empty element
          // leaves the field unset.
          if (TDicomAttribute* e = element(MemoValueElement)) field->SetAsString(e->GetAsString(0));
          break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
          if (TDicomAttribute* e = element(IntegerValueElement)) {
            int64_t value = 0;
            // Integers arrive as text; text that is not wholly a number raises with the record
            // index and field name.
            if (!ParseInt64(e->GetAsString(0), value))
              throw EDatabaseError(Format("Record %d: bad integer for field %s", r, field->GetFieldName()));
            field->SetAsLargeInt(value);
          }
          break;
        case ftBoolean: {
          int64_t value = 0;
          TDicomAttribute* e = element(IntegerValueElement);
          // True only for exactly 1; a missing element, an unparsable text or any other number
          // gives false.
          field->SetAsBoolean(e != nullptr && ParseInt64(e->GetAsString(0), value) && value == 1);
          break;
        }
        case ftFloat:
        case ftCurrency:
        case ftBCD:
          if (TDicomAttribute* e = element(DecimalValueElement)) field->SetAsFloat(e->GetAsFloat(0));
          break;
        case ftDate:
          if (TDicomAttribute* e = element(DateValueElement)) field->SetAsDateTime(e->GetAsDateTime(0));
          break;
        case ftTime:
          if (TDicomAttribute* e = element(TimeValueElement)) field->SetAsDateTime(e->GetAsDateTime(0));
          break;
        case ftDateTime:
          if (TDicomAttribute* e = element(DatetimeValueElement)) field->SetAsDateTime(e->GetAsDateTime(0));
          break;
        default:
          // Types not listed are read as blobs. The element's stream is copied from its start, and
          // an empty stream copies nothing.
          if (TDicomAttribute* e = element(BlobValueElement)) {
            if (TOBStream* bytes = e->GetStream(0)) {
              std::unique_ptr<TStream> blob = CreateBlobStream(field, bmWrite);
              if (bytes->GetSize() > 0) {
                bytes->SetPosition(0);
                blob->CopyFrom(bytes, bytes->GetSize());
              }
            }
          }
          break;
      }
    }
    FillCompositeFields();
    Post();
  }
}

void TVemDBTable::DoAfterOpen() {
  // Loaded rows are the starting point, not changes.
  SetEnableVersioning(false);
  // FLoading marks the row copy. On any error it is cleared, a half-built insert is cancelled and
  // the table closed before the error goes on.
  FLoading = true;
  try {
    CopyRows();
  } catch (...) {
    FLoading = false;
    if (GetState() == dsInsert) Cancel();
    Close();
    throw;
  }
  FLoading = false;
  TQomCustomMemTable::DoAfterOpen();
  if (FTableDefinition != nullptr) ApplyPresentation();
  // The loaded rows become the checkpoint baseline, and the transaction started here is the one
  // ApplyUpdates commits or rolls back.
  SetVersioningMode(mtvmAllSinceCheckPoint);
  SetEnableVersioning(true);
  StartTransaction();
  Checkpoint();
  First();
}

void TVemDBTable::DoBeforeClose() {
  // A failed post is reported and the table stays open with the edit, instead of losing it.
  if (GetState() == dsEdit || GetState() == dsInsert) Post();
  FDetailFieldList.clear();
  TQomCustomMemTable::DoBeforeClose();
}

// ---- Refresh and write back ----

int TVemDBTable::RefreshData() {
  // Reentry during a refresh returns at once. A failing ApplyUpdates calls back here while FBusy
  // is set, so the reload it asks for is skipped. Changes are applied before the reload so they
  // are not lost, and the answer is always 0.
  if (FBusy) return 0;
  TRefreshScope scope(FBusy);
  ApplyUpdates();
  Close();
  Open();
  return 0;
}

bool TVemDBTable::ApplyUpdates() {
  // Details go first; the loop runs over a copy, so changes to FDetailTables meanwhile cannot
  // upset it.
  for (TVemDBTable* detail : std::vector<TVemDBTable*>(FDetailTables)) detail->ApplyUpdates();
  // The details are applied even when this table is closed or has no definition; this table then
  // answers false.
  if (!GetActive() || FTableDefinition == nullptr) return false;
  switch (FTableLoadMode) {
    case vemLoadFromNetwork:
    case vemLoadFromWadoPost: {
      // Changes are sent only through the handler the table made, and only while it is installed;
      // any other handler means nothing is sent.
      if (FDeltaHandlerOwned == nullptr || GetDeltaHandler() != FDeltaHandlerOwned) return false;
      CheckBrowseMode();
      const TBookmark position = GetBookmark();
      FDeltaHandlerOwned->ClearStatements();
      try {
        FDeltaHandlerOwned->Resolve();
        FDeltaHandlerOwned->Commit();
      } catch (const Exception& e) {
        FDeltaHandlerOwned->ClearStatements();
        PromptMessage("server error when execute SQL:\r\n" + e.Message);
        Rollback();
        StartTransaction();
        RefreshData();
        if (GetActive() && BookmarkValid(position)) GotoBookmark(position);
        return false;
      }
      Commit();
      // The committed changes become the starting point before the next transaction is opened, so that
      // rolling that one back cannot bring them back as changes still to send.
      Checkpoint();
      StartTransaction();
      if (BookmarkValid(position)) GotoBookmark(position);
      // The details are applied again once the master has committed.
      for (TVemDBTable* detail : std::vector<TVemDBTable*>(FDetailTables)) detail->ApplyUpdates();
      return true;
    }
    case vemLoadFromFile:
      // File mode writes the whole table to the data file and answers false, as every mode but the
      // server ones does.
      if (!FDataFileName.empty()) WriteDataFile();
      return false;
    default:
      return false;
  }
}

void TVemDBTable::WriteDataFile() {
  // Writes every record, the filter lifted, with result 1 and the task text, so a file-mode load
  // reads it back as an answer. The filter is restored on success and on failure, the bookmark
  // only on success.
  CheckBrowseMode();
  const bool wasFiltered = GetFiltered();
  const TBookmark position = GetBookmark();
  try {
    SetFiltered(false);
    // Counted with the filter off, so hidden records count too.
    if (GetRecordCount() > MaxTableRecords)
      throw EDatabaseError(Format("%s: a data file holds at most %d records, the table has %d", FDataFileName,
                                  MaxTableRecords, GetRecordCount()));
    TDicomAttributes list;
    list.AddTableRecords(this, 0, 0, nullptr);
    SetRequestInteger(list, DBOperationResultElement, 1);
    SetRequestString(list, TaskDefineElement, FObjectTaskSQL.GetText());
    TMemoryStream bytes;
    WriteData(list, &bytes, tsImplicitVRLittleEndian, 100, false, -1);
    // The old file stays whole until the new one is complete on disk.
    WriteFileAtomic(FDataFileName,
                    std::string_view(static_cast<const char*>(bytes.GetMemory()), size_t(bytes.GetSize())));
  } catch (...) {
    SetFiltered(wasFiltered);
    throw;
  }
  SetFiltered(wasFiltered);
  if (BookmarkValid(position)) GotoBookmark(position);
}
