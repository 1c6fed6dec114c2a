// The in-memory form of a TABLEGROUP definition: a tree of named items under one TVemSQLData.
//
// Texts are byte strings in the definition's code page (GBK, Windows code page 936), as the definition
// language stores and exchanges them; callers that hold UTF-8 convert at their edge (CodePage.h).
//
// Threads: every collection guards its own children with its own lock for the length of one operation
// (Count, GetItem, FindByName with its sort, Add, Clear). The first FindByName after an Add puts the
// children in name order, which changes what GetItem answers for an index: walking a collection by index from
// one thread while another thread looks a name up in it visits items twice or not at all. The model is
// therefore not safe to walk from several threads while it is searched, and item fields are never guarded:
// read it from several threads only when nobody searches or changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Classes.h"

class TVemTable;
class TVemDetailTable;

// Base of every item of the model.
class TVemCollect {
 public:
  TVemCollect(TVemCollect* AOwner, std::string AName);
  virtual ~TVemCollect();
  TVemCollect(const TVemCollect&) = delete;
  TVemCollect& operator=(const TVemCollect&) = delete;

  // Each child's name followed by CR LF; Kind is ignored here.
  virtual std::string GetNamesText(int Kind);
  // The item as definition text (empty here; the item classes write themselves).
  virtual std::string WriteText(const std::string& Indent);

  int Count() const;
  // The child at Index in the current order: the children present at the last FindByName that followed an
  // Add in name order, then those added since, in the order added.
  TVemCollect* GetItem(int Index) const;
  // The child named exactly Name, or nullptr. Puts the children in name order when one was added since the
  // last time (see GetItem). The lookup goes through an index and the order is settled only when the
  // children are next visited by position, so that a parse that adds and looks up in turn stays linear.
  TVemCollect* FindByName(std::string_view Name);
  // Appends Child unless a child of the same name exists. On success the collection owns it (Child is left
  // empty) and it becomes its Parent; a refused child stays with the caller.
  bool Add(std::unique_ptr<TVemCollect>& Child);
  template <class T>
  bool Add(std::unique_ptr<T>& Child) {
    std::unique_ptr<TVemCollect> item(Child.release());
    const bool added = Add(item);
    if (!added) Child.reset(static_cast<T*>(item.release()));
    return added;
  }
  // Frees every child, last first, each after its own content has been cleared.
  virtual void Clear();

  std::string Name;               // fixed once the item is added: the collection keeps its children's names
  TVemCollect* Owner;             // not owned; walked upwards by lookups
  TVemCollect* Parent = nullptr;  // the collection that accepted the item
  bool Unsorted = false;

 protected:
  // What a collection empties in one child before freeing it.
  virtual void ClearChild(TVemCollect* Child);

 private:
  // Brings the children into the order GetItem promises; the caller holds FLock.
  void SettleOrder() const;

  mutable std::mutex FLock;
  // The children; mutable because the name order asked for by FindByName is made when they are visited.
  mutable std::vector<std::unique_ptr<TVemCollect>> FChildren;
  mutable size_t FSorted = 0;                            // leading children already in name order
  size_t FSortUpTo = 0;                                  // leading children that are to be in name order
  std::unordered_map<std::string, TVemCollect*> FIndex;  // the children by name
};

// An item that carries a TO list of profile names.
class TVemProfileListRelate : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  // Appends Name when the table above the item's collection declares that profile.
  virtual void AddProfile(const std::string& AName);
  // "ALL", or "( " + the profiles joined by "," + " )".
  virtual std::string GetProfilesText() const;

  TStringList Profiles;
};

// One per-profile DEFAULT, PROMPT or HINT value of a field.
struct TVemProfileRelate {
  std::string Profile;
  std::string Value;
  std::string Option;
};

class TVemDetailTable : public TVemProfileListRelate {
 public:
  using TVemProfileListRelate::TVemProfileListRelate;
  TStringList KeyPairs;  // master=detail
};

class TVemTask : public TVemCollect {
 public:
  TVemTask(TVemCollect* AOwner, std::string AName);
  std::string WriteText(const std::string& Indent) override;
  TVemDetailTable* GetDetail(int Index) const;
  // Creates a relation named Name owned by this task; nullptr (and nothing kept) when one of that name
  // exists.
  TVemDetailTable* AddDetail(const std::string& AName);

  int32_t Line = 0;
  std::string GroupName;
  std::string PlugIn;
  std::string DataSet;

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemTaskGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string GetNamesText(int Kind) override;
  std::string WriteText(const std::string& Indent) override;
  TVemTask* GetTask(int Index) const;
  TVemTask* FindTask(std::string_view AName);

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemView : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;

  int32_t Line = 0;
  std::string GroupName;
  std::string PlugIn;
  std::string Database;
  std::string FromText;
  std::string WhereText;
  TStringList ColumnNames;
  TStringList ColumnSources;
  uint16_t FetchSize = 0;
};

class TVemViewGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string GetNamesText(int Kind) override;
  std::string WriteText(const std::string& Indent) override;
  TVemView* GetView(int Index) const;
  TVemView* FindView(std::string_view AName);

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemState : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;

  int32_t Value = 1;
  std::string Color;
  bool ReadOnlyMode = true;
  bool DisableMode = true;
  TStringList AccessFields;
  TStringList EnableFields;
  int32_t ForMode = 2;  // 0 FOR OWNER, 1 FOR SELF, 2 FOR ALL
  std::string ForField;
  std::string OrderBy;
  std::string ClassBy;
};

class TVemStateGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemState* GetState(int Index) const;
  TVemState* FindState(std::string_view AName);
  bool HasState(std::string_view AName);

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemProfile : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  int32_t Value = 1;
};

class TVemProfileGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemProfile* GetProfile(int Index) const;
  TVemProfile* FindProfile(std::string_view AName);
};

class TVemTableUserProfileState : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TStringList States;
};

class TVemTableUser : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemTableUserProfileState* GetEntry(int Index) const;

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemTableUserGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemTableUser* GetUser(int Index) const;

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemReport : public TVemProfileListRelate {
 public:
  using TVemProfileListRelate::TVemProfileListRelate;
  std::string WriteText(const std::string& Indent) override;
};

class TVemReportGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemReport* GetReport(int Index) const;

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemQuery : public TVemProfileListRelate {
 public:
  using TVemProfileListRelate::TVemProfileListRelate;
  std::string WriteText(const std::string& Indent) override;
  TStringList Fields;
};

class TVemQueryGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemQuery* GetQuery(int Index) const;

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemAnalyze : public TVemProfileListRelate {
 public:
  using TVemProfileListRelate::TVemProfileListRelate;
  std::string WriteText(const std::string& Indent) override;

  int32_t RowMode = 0;  // 0 GROUP BY, 1 SPERATE ON
  std::string RowField;
  int32_t ColMode = 0;
  std::string ColField;
  int32_t Aggregate = 0;  // 0 SUM, 1 COUNT, 2 CAL
  std::string AggregateField;
  TStringList RangeBy;
};

class TVemAnalyzedGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemAnalyze* GetAnalyze(int Index) const;

 protected:
  void ClearChild(TVemCollect* Child) override;
};

class TVemProgram : public TVemProfileListRelate {
 public:
  using TVemProfileListRelate::TVemProfileListRelate;
  std::string WriteText(const std::string& Indent) override;

  std::string KeyText;
  std::string HintText;
  int32_t ImageIndex = 0;
};

class TVemProgramGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  std::string WriteText(const std::string& Indent) override;
  TVemProgram* GetProgram(int Index) const;

 protected:
  void ClearChild(TVemCollect* Child) override;
};

// A GROUP of fields or a single field (IsField).
class TVemFieldGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  ~TVemFieldGroup() override;
  std::string WriteText(const std::string& Indent) override;
  // The field's own lines (name and type, then its options).
  std::string WriteField(const std::string& Indent);

  TVemFieldGroup* GetField(int Index) const;
  // The Value of the first ProfileOptions entry with this Option and Profile; empty when none.
  std::string GetProfileOption(std::string_view AOption, std::string_view AProfile) const;
  void AddProfileOption(std::string AOption, std::string AProfile, std::string AValue);
  // The type's name for a target dialect (0 the definition language's own names); empty without a type.
  std::string GetTypeName(int Dialect) const;

  std::vector<std::unique_ptr<TVemProfileRelate>> ProfileOptions;
  int32_t Line = 0;
  bool IsField = false;
  bool IsDetail = false;
  std::string DetailName;
  std::string Size;
  int32_t FieldType = -1;
  std::string DefaultValue;
  std::string Prompt;
  std::string Prompt1;
  std::string Prompt2;
  std::string Prompt3;
  std::string Prompt4;
  std::string Prompt5;
  std::string Hint;
  std::string Control;
  TStringList Values;
  std::string PictureMask;
  bool Nullable = true;
  std::string ByName;
  std::string Order;
  std::string MinValue;
  std::string MaxValue;
  bool CanQuery = false;
  bool TreeField = false;
  bool AutoRemember = false;
  int32_t WidthInGrid = -1;
  int32_t WidthInDialog = -1;
  int32_t WidthInMaster = -1;
  bool ReadOnly = false;
  std::string LookupTable;
  std::string LookupField;
  std::string LookupWhere;
  std::string LookupDisplay;
  TVemTable* NestedTable = nullptr;  // not owned
  std::string LookupBy;
  TVemDetailTable* DetailRelation = nullptr;  // not owned
  // The DETAIL clause's table, kept apart from NestedTable so that a group with both a DETAIL clause and an
  // inline LOOKUP table writes each clause with its own table. Not owned.
  TVemTable* DetailTable = nullptr;
  TStringList ColorValues;
  TStringList ColorKeys;

 protected:
  void ClearChild(TVemCollect* Child) override;

 private:
  // The inline lookup table that this item's LOOKUP clause defines, or nullptr when it names a table.
  TVemTable* InlineLookupTable() const;
  std::string WriteLookupWhere() const;
};

class TVemTable : public TVemCollect {
 public:
  TVemTable(TVemCollect* AOwner, std::string AName);
  ~TVemTable() override;
  std::string WriteText(const std::string& Indent) override;

  TVemFieldGroup* GetFieldGroup(int Index) const;
  TVemFieldGroup* FindFieldGroup(std::string_view AName);
  // The field whose Name or ByName is Name: the owning group's fields first, then the table's own groups.
  TVemFieldGroup* FindField(std::string_view AName) const;
  std::string GetDefaultValues() const;  // NAME=value lines
  std::string GetOrderFields() const;    // names joined by ","
  std::string GetTreeFields() const;     // names, one a line
  bool HasProfile(std::string_view AName) const;
  // Empties what a definition of the table fills (sub-collections, key, trigger, field groups); the
  // settings stay. Done when a definition reuses the table.
  void ClearDefinition();

  bool MultiDatabase = false;
  int32_t Line = 0;
  uint8_t Kind = 2;  // 2 declared in a TABLEGROUP, 1 detail table of a group, 0 inline lookup table
  int32_t ReadOnlyAfter = 999;
  std::string UserField;
  std::string GroupName;
  std::string DBName;
  std::string PlugIn;
  bool AutoCreate = false;
  bool NeedLock = false;
  std::string Database;
  std::string OwnerName;
  TStringList PrimaryKey;
  std::string Trigger;
  uint16_t FetchSize = 0;
  TStringList AnalyzeFields;
  std::string ProfileField;
  std::unique_ptr<TVemAnalyzedGroup> AnalyzeGroup;
  std::unique_ptr<TVemQueryGroup> QueryGroup;
  std::unique_ptr<TVemProgramGroup> ProgramGroup;
  std::unique_ptr<TVemReportGroup> ReportGroup;
  std::unique_ptr<TVemTask> Details;
  std::unique_ptr<TVemTableUserGroup> UserGroup;
  std::unique_ptr<TVemStateGroup> StateGroup;  // optional
  std::unique_ptr<TVemProfileGroup> ProfileGroup;

 protected:
  void ClearChild(TVemCollect* Child) override;

 private:
  bool FWriting = false;  // an inline table that (through a reused name) contains itself is written once
};

class TVemTableGroup : public TVemCollect {
 public:
  using TVemCollect::TVemCollect;
  ~TVemTableGroup() override;
  std::string GetNamesText(int Kind) override;
  std::string WriteText(const std::string& Indent) override;
  TVemTable* GetTable(int Index) const;
  TVemTable* FindTable(std::string_view AName);

 protected:
  void ClearChild(TVemCollect* Child) override;
};

// The root holder of one definition.
class TVemSQLData {
 public:
  TVemSQLData();
  ~TVemSQLData();
  TVemSQLData(const TVemSQLData&) = delete;
  TVemSQLData& operator=(const TVemSQLData&) = delete;

  void Clear();

  std::unique_ptr<TVemTableGroup> TableGroup;
  std::unique_ptr<TVemTaskGroup> TaskGroup;
  std::unique_ptr<TVemViewGroup> ViewGroup;
  TStringList UserGroupNames;
};

// Source with every occurrence of Pattern replaced, left to right; an empty Pattern changes nothing.
std::string ReplaceText(std::string_view Source, std::string_view Pattern, std::string_view Replacement);
