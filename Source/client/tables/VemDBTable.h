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
  int DetailTableCount() const { return 0; }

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
  virtual void SetProfileName(const std::string& Value) { FProfileName = Value; }
  const std::string& GetStateName() const { return FStateName; }
  virtual void SetStateName(const std::string& Value) { FStateName = Value; }

  // Record items sent with the next load request and then handed over to it.
  std::vector<std::unique_ptr<TDicomAttributes>> PendingRecords;
  // Filled by descendants: "name;type;size" lines of extra fields, profile and state names.
  TStringList ExtraFieldDefs;
  TStringList ProfileNames;
  TStringList StateNames;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void InternalOpen() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;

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
};
