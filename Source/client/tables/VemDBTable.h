// The database table (TVemDBTable): an in-memory table whose structure comes from a TABLEGROUP definition
// and whose rows come from the study server, a .DDB data file, a data set handed in by a descendant, or
// the HTTP GET / POST events. Requests and answers are private data sets (groups 2809 and 2813); edits go
// back as SQL statements with parameters (TVemDeltaHandler) or, for a data file, by rewriting the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DB.h"
#include "DCM_Attributes.h"
#include "MemTable.h"

class TDicomDataset;
class TTableTimer;
class TVemCustomDicomConnection;
class TVemDBTable;
class TVemDeltaHandler;
class TVemSQLData;
class TVemTable;

enum TVemDBTableLoadMode {
  vemLoadFromNetwork = 0,
  vemLoadFromFile = 1,
  vemLoadFromSourceData = 2,
  vemLoadFromWado = 3,
  vemLoadFromWadoPost = 4,
};

using TVemDicomConnectionHttpGetEvent =
    std::function<void(TObject* Sender, const std::string& AURL, TStream* AStm)>;
using TVemDicomConnectionHttpPostEvent =
    std::function<void(TObject* Sender, const std::string& AURL, TStream* ASource, TStream* AResponse)>;

// Events of the editing rules and linked tables, fired by those rules.
using TGetDefaultValueEvent = std::function<void(TField* AField, const std::string& Val)>;
using TDataStateChangeEvent =
    std::function<void(TDataSet* Dataset, bool AIsDisableFunction, const std::string& ADisableFunctions)>;
using TOnOpenDetailtable = std::function<void(TObject* Sender, TVemDBTable* ADataset)>;
using TSelectProfileEvent = std::function<void(const std::string& AProfileList, std::string& AProfileName)>;

// RFC 3986 percent-encoding: every byte but letters, digits and "-._~" as %XX.
std::string PercentEncode(const std::string& Text);

class TVemDBTable : public TQomCustomMemTable {
 public:
  explicit TVemDBTable(TComponent* AOwner);
  ~TVemDBTable() override;

  // ---- Published properties ----

  TVemCustomDicomConnection* GetAppSrvClient() const { return FAppSrvClient; }
  void SetAppSrvClient(TVemCustomDicomConnection* Value);
  const TStringList& GetObjectTaskSQL() const { return FObjectTaskSQL; }
  void SetObjectTaskSQL(const TStringList& Value);
  const std::string& GetDataFileDirectory() const { return FDataFileDirectory; }
  void SetDataFileDirectory(const std::string& Value) { FDataFileDirectory = Value; }
  TVemDBTableLoadMode GetTableLoadMode() const { return FTableLoadMode; }
  void SetTableLoadMode(TVemDBTableLoadMode Value) { FTableLoadMode = Value; }
  const std::string& GetWhereSQL() const { return FWhereSQL; }
  void SetWhereSQL(const std::string& Value) { FWhereSQL = Value; }
  const std::string& GetDatabase() const { return FDatabase; }
  void SetDatabase(const std::string& Value) { FDatabase = Value; }
  const std::string& GetSQL() const { return FSQL; }
  // Stores the text, closes the table and clears its field definitions.
  void SetSQL(const std::string& Value);
  const std::string& GetObjectName() const { return FObjectName; }
  // Nothing when equal; otherwise closes the table and starts over with the new object.
  void SetObjectName(const std::string& Value);
  const std::string& GetPHPScript() const { return FPHPScript; }
  void SetPHPScript(const std::string& Value) { FPHPScript = Value; }
  int GetFetchCount() const { return FFetchCount; }
  void SetFetchCount(int Value) { FFetchCount = Value; }
  int GetFetchStart() const { return FFetchStart; }
  void SetFetchStart(int Value) { FFetchStart = Value; }

  TGetDefaultValueEvent OnGetDefaultValue;
  TSelectProfileEvent OnSelectProfile;
  TDataStateChangeEvent OnDataStateChange;
  TOnOpenDetailtable OnOpenDetailtable;
  TVemDicomConnectionHttpGetEvent OnHttpGet;
  TVemDicomConnectionHttpPostEvent OnHttpPost;

  // ---- Operations ----

  // Writes pending changes back, then closes and reopens the table; answers 0. A call made while this
  // table is already refreshing returns at once.
  virtual int RefreshData();
  // Writes the changes back: statements to the server (network and POST modes) or the whole table to
  // the data file (file mode). True only after a successful commit to the server.
  bool ApplyUpdates();
  // Parses Text into Definition; raises the parser's output text on syntax errors.
  bool ParseDefinition(const std::string& Text);
  // The data file of a definition: DataFileDirectory + "/" + the first table's DBName + ".DDB"; empty
  // without lines. Sets ObjectName to the first table's name.
  std::string GetDataFileName(const TStringList& Lines);
  // An answer holding an empty table with the definition's fields (and sets DataFileName); nullptr
  // without lines.
  std::unique_ptr<TDicomAttributes> BuildDefinitionRequest(const TStringList& Lines);
  // One item of Sequence per parameter of Params.
  void EncodeParams(TDicomAttribute& Sequence);
  // Posts Request to the HTTP POST event; the answer data set, or nullptr for an empty answer.
  std::unique_ptr<TDicomDataset> HttpPostRequest(TDicomAttributes& Request);
  // Sends one statement ("EXEC"); a refusal is shown and raised as EDatabaseError.
  void ExecSQL(const std::string& ADatabase, const std::string& Statement);
  // A new key value for the field from the server; 0 without an answer.
  int GenerateID(const std::string& FieldName);
  // A file of the server as an element list; nullptr when there is none.
  virtual std::unique_ptr<TDicomAttributes> GetFile(const std::string& Name);
  virtual void PutFile(const std::string& Name, const std::string& LocalFile);
  virtual void PutStream(const std::string& Name, TStream* Stream);
  TDateTime GetCurrentTime() const;
  int DetailTableCount() const { return static_cast<int>(FDetailTables.size()); }
  // Raises "Can not find assigned detail form !" for an index at or beyond their number.
  TVemDBTable* GetDetailTable(int Index) const;

  // ---- Linked tables ----

  // The loaded table of LookupTables named AObjectName (its WhereSQL set to AWhere), or a new one loaded
  // for it; nullptr when it cannot be loaded (reported in a message box).
  TVemDBTable* GetLookupTable(const std::string& AObjectName, const std::string& AWhere);
  // A lookup field per field of a lookup table that the definition shows in the master grid.
  virtual void CreateLookupFields();
  // Opens the DETAIL tables of the definition once per open table, each tied to this table's first key.
  virtual void OpenDetailTables(const std::string& AWhere);
  TDataSource* GetMasterSource() const { return FMasterLink->GetDataSource(); }
  // Raises "Selfreferencing master/detail relations not allowed." for a source over this table.
  void SetMasterSource(TDataSource* Value);
  const std::string& GetMasterFields() const { return FMasterLink->GetFieldNames(); }
  void SetMasterFields(const std::string& Value);
  const std::string& GetDetailFieldNames() const { return FDetailFieldNames; }
  void SetDetailFields(const std::string& Value);
  bool GetImmediateDetailRefresh() const { return FImmediateDetailRefresh; }
  void SetImmediateDetailRefresh(bool Value);
  // Reloads the rows of the master's current record (every time when Force is set).
  void RefreshDetail(bool Force);
  // The master's fields of the link; empty while the master is closed.
  const std::vector<TField*>& GetMasterFieldList() const { return FMasterLink->GetFields(); }
  const std::vector<TField*>& GetDetailFieldList() const { return FDetailFieldList; }
  const std::string& GetDetailWhere() const { return FDetailWhere; }
  void SetDetailWhere(const std::string& Value) { FDetailWhere = Value; }
  int GetMasterTicks() const { return FMasterTicks; }

  void ApplyStateFields();
  void ApplyStateOrder();

  // Sends a request in the table's mode (the connection in network mode, HTTP POST otherwise) and
  // answers the first answer element list, or nullptr. EDatabaseError ObjectName + "Database not setted
  // (DicomClient)" without a connection.
  std::unique_ptr<TDicomAttributes> SendRequest(TDicomAttributes& Request);
  [[noreturn]] void RaiseNoConnection() const;

  // ---- State ----

  bool GetBusy() const { return FBusy; }
  bool GetLoading() const { return FLoading; }
  const std::string& GetDataFileName() const { return FDataFileName; }
  void SetDataFileName(const std::string& Value) { FDataFileName = Value; }
  TDicomAttributes* GetResponse() const { return FResponse.get(); }
  TDateTime GetResponseTime() const { return FResponseTime; }
  int GetServerFieldCount() const { return FServerFieldCount; }
  int GetServerDatabaseType() const { return FServerDatabaseType; }
  const std::string& GetTableDBName() const { return FTableDBName; }
  const std::string& GetPlugInName() const { return FPlugInName; }
  const std::string& GetDatabaseLink() const { return FDatabaseLink; }
  const TStringList& GetPrimaryKeyFields() const { return FPrimaryKeyFields; }
  const TStringList& GetDefaultValues() const { return FDefaultValues; }
  const TStringList& GetTreeFields() const { return FTreeFields; }
  const std::string& GetServerScript(int Index) const {
    return FServerScripts.at(static_cast<size_t>(Index));
  }
  TVemSQLData* GetDefinition() const { return FDefinition.get(); }
  TVemTable* GetTableDefinition() const { return FTableDefinition; }
  TParams& GetParams() { return FParams; }
  TDataSource* GetOwnDataSource() const { return FOwnDataSource; }
  TVemDeltaHandler* GetVemDeltaHandler() const { return FDeltaHandlerOwned; }
  const std::string& GetProfileName() const { return FProfileName; }
  // A new profile reloads the rows of an open table that has a PROFILE FIELD.
  virtual void SetProfileName(const std::string& Value);
  const std::string& GetStateName() const { return FStateName; }
  // A new state reloads the rows of an open table that has a STATE FIELD.
  virtual void SetStateName(const std::string& Value);
  const std::string& GetOrderIndexField() const { return FOrderIndexField; }
  int GetNextOrderIndex() const { return FNextOrderIndex; }
  int GetAutoCounter() const { return FAutoCounter; }
  void SetAutoCounter(int Value) { FAutoCounter = Value; }
  const TStringList& GetColoredFields() const { return FColoredFields; }
  bool GetCanModify() const override;

  // Record items sent with the next load request and then handed over to it.
  std::vector<std::unique_ptr<TDicomAttributes>> PendingRecords;
  // Filled by descendants: "name;type;size" lines of extra fields, profile and state names.
  TStringList ExtraFieldDefs;
  TStringList ProfileNames;
  TStringList StateNames;
  // Filled by descendants: "name=field;field" lines; the named field gets the listed fields' texts.
  TStringList CompositeFields;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void InternalOpen() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoAfterInsert() override;
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  void DoAfterPost() override;
  void InternalPost() override;
  void InternalDelete() override;
  virtual void MasterChanged();
  virtual void MasterDisabled();

  // The data set of the source-data mode (descendants only); each open loads a copy of it.
  std::unique_ptr<TDicomAttributes> SourceData;

 private:
  friend class TVemDeltaHandler;

  void LoadResponse();
  std::unique_ptr<TDicomAttributes> BuildLoadRequest();
  void ReadAnswerHeader();
  void AddFieldDefsFromResponse();
  void CopyRows();
  void WriteDataFile();
  // Parses Lines into a scratch model: the first table of the definition, its DBName; raises on errors.
  std::string FirstTableDBName(const TStringList& Lines);
  void ForgetDefinition();
  void FillCompositeFields();
  void ApplyPresentation();
  void ApplyDefaultValue(TField& Field, const std::string& Value);
  void RenumberOrder();
  void CheckNotNull();
  void MasterTimerTick();
  // The condition "KEY='value'..." of the master's current record; false when a master value is null.
  static bool KeyCondition(const std::vector<std::string>& KeyNames, const std::vector<TField*>& MasterFields,
                           std::string& Condition);
  std::vector<TField*> FieldsOfNames(const std::string& Names) const;
  TVemDBTable* CreateLinkedTable();

  TVemCustomDicomConnection* FAppSrvClient = nullptr;
  TStringList FObjectTaskSQL;
  std::string FDataFileDirectory;
  TVemDBTableLoadMode FTableLoadMode = vemLoadFromNetwork;
  std::string FWhereSQL;
  std::string FDatabase;
  std::string FSQL;
  std::string FObjectName;
  std::string FPHPScript;
  int FFetchCount = -1;
  int FFetchStart = 0;

  bool FBusy = false;
  std::string FDataFileName;
  int FServerFieldCount = 0;
  bool FLoading = false;
  TDateTime FResponseTime = 0;
  std::unique_ptr<TDicomAttributes> FResponse;
  int FServerDatabaseType = 0;
  TDataSource* FOwnDataSource = nullptr;  // owned through component ownership
  std::string FTableDBName;
  std::string FPlugInName;
  std::string FDatabaseLink;
  TStringList FPrimaryKeyFields;
  TStringList FDefaultValues;
  std::string FProfileName;
  std::string FStateName;
  std::unique_ptr<TVemSQLData> FDefinition;
  std::array<std::string, 7> FServerScripts;
  TStringList FTreeFields;
  TVemTable* FTableDefinition = nullptr;  // inside FDefinition
  TParams FParams;
  TVemDeltaHandler* FDeltaHandlerOwned = nullptr;  // owned through component ownership

  int FAutoCounter = 1;
  std::string FOrderIndexField = "ORDER_IDX";
  int FNextOrderIndex = -1;
  bool FRenumbering = false;
  TStringList FColoredFields;
  std::vector<TVemDBTable*> FDetailTables;  // owned through component ownership
  std::vector<TVemDBTable*> FLookupTables;  // owned through component ownership
  // Labels of the lookup fields, given again each time the fields are made anew at an open.
  TStringList FLookupLabels;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  std::vector<TField*> FDetailFieldList;
  std::string FDetailFieldNames;
  bool FImmediateDetailRefresh = false;
  std::string FDetailWhere;
  std::unique_ptr<TTableTimer> FMasterTimer;  // made at the first move of the master
  int FMasterTicks = 0;
};
