/*
 * Implements the definition model as a tree of named collections, each owning its children through
 * unique_ptrs, with an index by name for lookups and a name order that is settled only when
 * children are next visited by position. The typed group classes wrap GetItem and FindByName in
 * dynamic_cast. They override ClearChild to empty a child's lists and sub-items before it is
 * freed. Tables answer field lookups and derived texts by walking their owning field group first
 * and then their own groups depth-first, passing over DETAIL groups. Field type codes are turned
 * into SQL type names per target dialect. Every teardown empties all children before freeing any.
 */
#include "VemSQLData.h"

#include <algorithm>
#include <array>

#include "DefinitionTexts.h"
#include "SysUtils.h"

using kestra::definitions::GbkMasterKeyGroup;
using kestra::definitions::GbkTablesRootName;
using kestra::definitions::GbkTasksRootName;

namespace {

// Byte order with unsigned bytes, a prefix first: what std::string's comparison does.
bool NameLess(const std::unique_ptr<TVemCollect>& A, const std::unique_ptr<TVemCollect>& B) {
  return A->Name < B->Name;
}

template <class T>
T* ItemAs(const TVemCollect& Collection, int Index) {
  // Answers nullptr when the child at Index is of another class. An index out of range raises
  // EListError from GetItem instead, so callers looping up to Count() only ever meet the nullptr
  // case.
  return dynamic_cast<T*>(Collection.GetItem(Index));
}

}  // namespace

// ---- TVemCollect

TVemCollect::TVemCollect(TVemCollect* AOwner, std::string AName) : Name(std::move(AName)), Owner(AOwner) {}

// The order is settled first so children are freed from the end of the name order back to its
// start. Nothing is emptied here: a ClearChild call from the base destructor would only reach the
// base version.
TVemCollect::~TVemCollect() {
  SettleOrder();
  while (!FChildren.empty()) FChildren.pop_back();
}

std::string TVemCollect::GetNamesText(int) {
  std::lock_guard lock(FLock);
  // Settled first so the names come out in the same order that GetItem gives for each index.
  SettleOrder();
  std::string r;
  for (const auto& child : FChildren) r += child->Name + "\r\n";
  return r;
}

std::string TVemCollect::WriteText(const std::string&) {
  return {};
}

int TVemCollect::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FChildren.size());
}

TVemCollect* TVemCollect::GetItem(int Index) const {
  std::lock_guard lock(FLock);
  // Checked before settling: sorting reorders the children but never changes their count, so the
  // checked index stays valid.
  if (Index < 0 || Index >= static_cast<int>(FChildren.size()))
    throw EListError(Format("List index out of bounds (%d)", Index));
  SettleOrder();
  return FChildren[static_cast<size_t>(Index)].get();
}

void TVemCollect::SettleOrder() const {
  // Nothing to do when no FindByName has asked for more than is already sorted. Children added
  // after the last FindByName stay behind the sorted part, in the order they were added.
  if (FSortUpTo <= FSorted) return;
  // Names are unique in a collection, so sorting the newer part and merging it with the part sorted before
  // gives the same order as sorting all of it again.
  const auto begin = FChildren.begin();
  const auto sorted = begin + static_cast<std::ptrdiff_t>(FSorted);
  const auto upTo = begin + static_cast<std::ptrdiff_t>(FSortUpTo);
  // Example: FSorted is 3 over [A,C,E], then D and B are added and a FindByName sets FSortUpTo to
  // 5. The sort gives [A,C,E,B,D], the merge gives [A,B,C,D,E], and FSorted becomes 5.
  std::sort(sorted, upTo, NameLess);
  std::inplace_merge(begin, sorted, upTo, NameLess);
  FSorted = FSortUpTo;
}

TVemCollect* TVemCollect::FindByName(std::string_view AName) {
  std::lock_guard lock(FLock);
  // Only records how far the name order must reach; the sorting itself waits for SettleOrder.
  if (Unsorted) {
    FSortUpTo = FChildren.size();
    Unsorted = false;
  }
  // An exact, case-sensitive match through the index, so the lookup cost does not depend on where
  // the child sits.
  const auto found = FIndex.find(std::string(AName));
  return found == FIndex.end() ? nullptr : found->second;
}

bool TVemCollect::Add(std::unique_ptr<TVemCollect>& Child) {
  if (!Child) return false;
  std::lock_guard lock(FLock);
  // emplace fails for a duplicate name without touching Child, so a refused item stays with the
  // caller. The stored raw pointer stays valid because moving the unique_ptr into FChildren keeps
  // the same object.
  if (!FIndex.emplace(Child->Name, Child.get()).second) return false;
  Child->Parent = this;
  FChildren.push_back(std::move(Child));
  // Tells the next FindByName to extend the sorted range over this child.
  Unsorted = true;
  return true;
}

// The base collection has nothing of its own to empty in a child.
void TVemCollect::ClearChild(TVemCollect*) {}

void TVemCollect::Clear() {
  std::lock_guard lock(FLock);
  // Every child is emptied before any is freed: a detail or lookup table of the root collection is referred
  // to by field groups of other tables, which let go of it as they are freed.
  SettleOrder();
  // Walks the settled order from the last child back to the first, so emptying and freeing follow
  // the same order.
  for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it) ClearChild(it->get());
  while (!FChildren.empty()) FChildren.pop_back();
  FIndex.clear();
  // Resetting the sort state lets children added later be sorted from an empty list.
  FSorted = FSortUpTo = 0;
  Unsorted = false;
}

// ---- TVemProfileListRelate

void TVemProfileListRelate::AddProfile(const std::string& AName) {
  // A name is kept only when the item's Owner's Owner is a TVemTable that declares that profile;
  // otherwise it is dropped without notice.
  auto* table = Owner ? dynamic_cast<TVemTable*>(Owner->Owner) : nullptr;
  if (table && table->HasProfile(AName)) Profiles.Add(AName);
}

std::string TVemProfileListRelate::GetProfilesText() const {
  // Only the first entry is tested, ignoring case: ["all","x"] gives "ALL", while ["a","b"] gives
  // "( a,b )".
  if (Profiles.GetCount() == 0 || UpperCase(Profiles[0]) == "ALL") return "ALL";
  std::string r = "( ";
  for (int i = 0; i < Profiles.GetCount(); ++i) {
    if (i > 0) r += ",";
    r += Profiles[i];
  }
  return r + " )";
}

// ---- tasks

TVemTask::TVemTask(TVemCollect* AOwner, std::string AName) : TVemCollect(AOwner, std::move(AName)) {}

TVemDetailTable* TVemTask::GetDetail(int Index) const {
  return ItemAs<TVemDetailTable>(*this, Index);
}

TVemDetailTable* TVemTask::AddDetail(const std::string& AName) {
  auto relation = std::make_unique<TVemDetailTable>(this, AName);
  // The pointer is taken before Add moves the relation away. When Add refuses it, relation still
  // owns the object and frees it on return.
  TVemDetailTable* kept = relation.get();
  return Add(relation) ? kept : nullptr;
}

void TVemTask::ClearChild(TVemCollect* Child) {
  if (auto* relation = dynamic_cast<TVemDetailTable*>(Child)) {
    relation->KeyPairs.Clear();
    relation->Profiles.Clear();
  }
}

std::string TVemTaskGroup::GetNamesText(int) {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    // Children that are not tasks are passed over. Count and GetTask each take the lock on their
    // own, so a concurrent Add can shift what an index yields between them.
    if (const TVemTask* task = GetTask(i)) r += task->GroupName + "," + task->Name + "\r\n";
  }
  return r;
}

TVemTask* TVemTaskGroup::GetTask(int Index) const {
  return ItemAs<TVemTask>(*this, Index);
}

TVemTask* TVemTaskGroup::FindTask(std::string_view AName) {
  return dynamic_cast<TVemTask*>(FindByName(AName));
}

void TVemTaskGroup::ClearChild(TVemCollect* Child) {
  // Clear is virtual, so each task runs TVemTask::ClearChild on its relations before freeing them.
  Child->Clear();
}

// ---- views

std::string TVemViewGroup::GetNamesText(int) {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    if (const TVemView* view = GetView(i)) r += view->GroupName + "," + view->Name + "\r\n";
  }
  return r;
}

TVemView* TVemViewGroup::GetView(int Index) const {
  return ItemAs<TVemView>(*this, Index);
}

TVemView* TVemViewGroup::FindView(std::string_view AName) {
  return dynamic_cast<TVemView*>(FindByName(AName));
}

void TVemViewGroup::ClearChild(TVemCollect* Child) {
  if (auto* view = dynamic_cast<TVemView*>(Child)) {
    view->ColumnNames.Clear();
    view->ColumnSources.Clear();
  }
}

// ---- states, profiles, users

TVemState* TVemStateGroup::GetState(int Index) const {
  return ItemAs<TVemState>(*this, Index);
}

TVemState* TVemStateGroup::FindState(std::string_view AName) {
  return dynamic_cast<TVemState*>(FindByName(AName));
}

bool TVemStateGroup::HasState(std::string_view AName) {
  // Goes through FindByName, so it also marks the name order as pending. A child of that name that
  // is not a TVemState answers false.
  return FindState(AName) != nullptr;
}

void TVemStateGroup::ClearChild(TVemCollect* Child) {
  if (auto* state = dynamic_cast<TVemState*>(Child)) {
    state->AccessFields.Clear();
    state->EnableFields.Clear();
  }
}

TVemProfile* TVemProfileGroup::GetProfile(int Index) const {
  return ItemAs<TVemProfile>(*this, Index);
}

TVemProfile* TVemProfileGroup::FindProfile(std::string_view AName) {
  return dynamic_cast<TVemProfile*>(FindByName(AName));
}

TVemTableUserProfileState* TVemTableUser::GetEntry(int Index) const {
  return ItemAs<TVemTableUserProfileState>(*this, Index);
}

void TVemTableUser::ClearChild(TVemCollect* Child) {
  if (auto* entry = dynamic_cast<TVemTableUserProfileState*>(Child)) entry->States.Clear();
}

TVemTableUser* TVemTableUserGroup::GetUser(int Index) const {
  return ItemAs<TVemTableUser>(*this, Index);
}

void TVemTableUserGroup::ClearChild(TVemCollect* Child) {
  Child->Clear();
}

// ---- reports, queries, analyses, programs

TVemReport* TVemReportGroup::GetReport(int Index) const {
  return ItemAs<TVemReport>(*this, Index);
}

void TVemReportGroup::ClearChild(TVemCollect* Child) {
  if (auto* report = dynamic_cast<TVemReport*>(Child)) report->Profiles.Clear();
}

TVemQuery* TVemQueryGroup::GetQuery(int Index) const {
  return ItemAs<TVemQuery>(*this, Index);
}

void TVemQueryGroup::ClearChild(TVemCollect* Child) {
  if (auto* query = dynamic_cast<TVemQuery*>(Child)) {
    query->Fields.Clear();
    query->Profiles.Clear();
  }
}

TVemAnalyze* TVemAnalyzedGroup::GetAnalyze(int Index) const {
  return ItemAs<TVemAnalyze>(*this, Index);
}

void TVemAnalyzedGroup::ClearChild(TVemCollect* Child) {
  if (auto* analyze = dynamic_cast<TVemAnalyze*>(Child)) {
    analyze->RangeBy.Clear();
    analyze->Profiles.Clear();
  }
}

TVemProgram* TVemProgramGroup::GetProgram(int Index) const {
  return ItemAs<TVemProgram>(*this, Index);
}

void TVemProgramGroup::ClearChild(TVemCollect* Child) {
  if (auto* program = dynamic_cast<TVemProgram*>(Child)) program->Profiles.Clear();
}

// ---- field groups

TVemFieldGroup::~TVemFieldGroup() {
  // A lookup or detail table lives on in the root collection; it must not keep pointing at a freed group.
  for (TVemTable* table : {NestedTable, DetailTable}) {
    // Only a table still owned by this group is detached; a table whose Owner has since moved
    // elsewhere is left as it is.
    if (table && table->Owner == this) table->Owner = nullptr;
  }
}

TVemFieldGroup* TVemFieldGroup::GetField(int Index) const {
  return ItemAs<TVemFieldGroup>(*this, Index);
}

std::string TVemFieldGroup::GetProfileOption(std::string_view AOption, std::string_view AProfile) const {
  for (const auto& entry : ProfileOptions) {
    // AddProfileOption appends and never replaces, so of two entries with the same option and
    // profile, the first one added wins.
    if (entry->Option == AOption && entry->Profile == AProfile) return entry->Value;
  }
  return {};
}

void TVemFieldGroup::AddProfileOption(std::string AOption, std::string AProfile, std::string AValue) {
  auto entry = std::make_unique<TVemProfileRelate>();
  entry->Option = std::move(AOption);
  entry->Profile = std::move(AProfile);
  entry->Value = std::move(AValue);
  ProfileOptions.push_back(std::move(entry));
}

namespace {

// Value names of the platform's field-type enumeration, by ordinal.
constexpr std::array<std::string_view, 26> kFieldTypeNames = {
    "ftUnknown",     "ftString", "ftSmallint",  "ftInteger",    "ftWord",     "ftBoolean",    "ftFloat",
    "ftCurrency",    "ftBCD",    "ftDate",      "ftTime",       "ftDateTime", "ftBytes",      "ftVarBytes",
    "ftAutoInc",     "ftBlob",   "ftMemo",      "ftGraphic",    "ftFmtMemo",  "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint"};

// Codes the switch does not name, such as 8, fall back to the enumeration name from the table
// ("ftBCD"). Codes outside 0..25, such as FieldType's default of -1, give an empty string.
std::string BaseTypeName(int32_t Code) {
  switch (Code) {
    case 1:
      return "VARCHAR";
    case 2:
    case 3:
    case 4:
    case 14:
      return "INTEGER";
    case 5:
      return "BOOLEAN";
    case 6:
    case 7:
      return "DECIMAL";
    case 9:
      return "DATE";
    case 10:
      return "TIME";
    case 11:
      return "TIMESTAMP";
    case 12:
      return "BYTE";
    case 15:
      return "BLOB";
    case 16:
      return "MEMO";
    default:
      if (Code >= 0 && Code < static_cast<int32_t>(kFieldTypeNames.size()))
        return std::string(kFieldTypeNames[static_cast<size_t>(Code)]);
      return {};
  }
}

}  // namespace

std::string TVemFieldGroup::GetTypeName(int Dialect) const {
  std::string name = BaseTypeName(FieldType);
  // With no known type, every dialect answers empty.
  if (name.empty()) return name;
  // The size is appended to every type except 15 and 16: FieldType 1 with Size "20" gives
  // "VARCHAR( 20 )".
  if (FieldType != 15 && FieldType != 16 && !Size.empty()) name += "( " + Size + " )";
  const bool integer = FieldType == 2 || FieldType == 3 || FieldType == 4 || FieldType == 14;
  const bool decimal = FieldType == 6 || FieldType == 7;
  // A dialect that returns a fixed name drops the size. Example: FieldType 3 with Size "8" gives
  // "NUMBER(10)" for dialect 2, but "INTEGER( 8 )" for dialect 0 or for any type a dialect does
  // not remap.
  switch (Dialect) {
    case 1:
    case 3:
    case 4:
      if (FieldType == 9 || FieldType == 10 || FieldType == 11) return "DATETIME";
      if (FieldType == 15) return "IMAGE";
      if (FieldType == 16) return "TEXT";
      break;
    case 2:
      if (integer) return "NUMBER(10)";
      if (decimal) return "NUMBER(15,2)";
      if (FieldType == 9 || FieldType == 10 || FieldType == 11) return "DATE";
      if (FieldType == 15) return "BLOB";
      if (FieldType == 16) return "VARCHAR(2048)";
      break;
    case 8:
    case 9:
      if (FieldType == 11) return "TIMESTAMP";
      if (FieldType == 15) return "BLOB(65535,0)";
      if (FieldType == 16) return "BLOB(65535,1)";
      break;
    case 10:
      if (FieldType == 9 || FieldType == 10 || FieldType == 11) return "DATETIME";
      if (FieldType == 15) return "BLOB";
      if (FieldType == 16) return "TEXT";
      break;
    default:
      break;
  }
  return name;
}

void TVemFieldGroup::ClearChild(TVemCollect* Child) {
  // A member's Clear runs this same override on its own members, so nested groups are emptied from
  // the bottom up.
  if (auto* member = dynamic_cast<TVemFieldGroup*>(Child)) {
    member->Values.Clear();
    member->ProfileOptions.clear();
    member->Clear();
  }
}

// ---- tables

TVemTable::TVemTable(TVemCollect* AOwner, std::string AName)
    : TVemCollect(AOwner, std::move(AName)),
      AnalyzeGroup(std::make_unique<TVemAnalyzedGroup>(this, "")),
      QueryGroup(std::make_unique<TVemQueryGroup>(this, "")),
      ProgramGroup(std::make_unique<TVemProgramGroup>(this, "")),
      ReportGroup(std::make_unique<TVemReportGroup>(this, "")),
      Details(std::make_unique<TVemTask>(this, "")),
      UserGroup(std::make_unique<TVemTableUserGroup>(this, "")),
      ProfileGroup(std::make_unique<TVemProfileGroup>(this, "")) {}

// The unique_ptr sub-collections are destroyed only after this body runs, in reverse order of
// declaration.
TVemTable::~TVemTable() {
  // The field groups go first: they may refer to tables that this table's own sub-collections do not hold.
  Clear();
}

TVemFieldGroup* TVemTable::GetFieldGroup(int Index) const {
  return ItemAs<TVemFieldGroup>(*this, Index);
}

TVemFieldGroup* TVemTable::FindFieldGroup(std::string_view AName) {
  return dynamic_cast<TVemFieldGroup*>(FindByName(AName));
}

void TVemTable::ClearChild(TVemCollect* Child) {
  if (auto* group = dynamic_cast<TVemFieldGroup*>(Child)) {
    group->Values.Clear();
    group->ProfileOptions.clear();
    group->Clear();
  }
}

// StateGroup is optional and may be null. The field groups are emptied last, through Clear, which
// runs TVemTable::ClearChild on each one. Name, Kind and the other settings are kept.
void TVemTable::ClearDefinition() {
  ReportGroup->Clear();
  ProgramGroup->Clear();
  AnalyzeGroup->Clear();
  QueryGroup->Clear();
  UserGroup->Clear();
  if (StateGroup) StateGroup->Clear();
  PrimaryKey.Clear();
  ProfileGroup->Clear();
  Trigger.clear();
  Details->Clear();
  AnalyzeFields.Clear();
  Clear();
}

namespace {

bool FieldMatches(const TVemFieldGroup& Field, std::string_view AName) {
  // An exact byte match against either the name or the ByName alternative.
  return Field.Name == AName || Field.ByName == AName;
}

// Searches a group's members in order; nested groups too, but never a DETAIL group.
TVemFieldGroup* SearchMembers(const TVemFieldGroup& Group, std::string_view AName) {
  for (int i = 0; i < Group.Count(); ++i) {
    TVemFieldGroup* member = Group.GetField(i);
    if (!member) continue;
    // The members of a group marked IsField are never searched; only groups that are not fields
    // are descended into.
    if (member->IsField) {
      if (FieldMatches(*member, AName)) return member;
    } else if (!member->IsDetail) {
      if (TVemFieldGroup* found = SearchMembers(*member, AName)) return found;
    }
  }
  return nullptr;
}

// Visits the fields of a group's members in order, descending into nested groups other than DETAIL groups
// (and, for the default values, other than the groups of the master key).
template <class Visit>
void WalkMembers(const TVemFieldGroup& Group, bool SkipMasterKey, const Visit& Visitor) {
  for (int i = 0; i < Group.Count(); ++i) {
    const TVemFieldGroup* member = Group.GetField(i);
    if (!member) continue;
    if (member->IsField) {
      Visitor(*member);
    } else if (!member->IsDetail && !(SkipMasterKey && member->Name == GbkMasterKeyGroup())) {
      WalkMembers(*member, SkipMasterKey, Visitor);
    }
  }
}

// The owner's contribution (its members, or the owner itself when it is a field), then the table's own
// groups; nothing at all when the table has no groups of its own.
template <class Visit>
void WalkTableFields(const TVemTable& Table, bool SkipMasterKey, const Visit& Visitor) {
  if (Table.Count() == 0) return;
  // Only the owner's members are checked for IsDetail or the master key; the owner group itself is
  // walked even when it is a DETAIL group.
  if (const auto* owner = dynamic_cast<const TVemFieldGroup*>(Table.Owner)) {
    if (owner->IsField) {
      Visitor(*owner);
    } else {
      WalkMembers(*owner, SkipMasterKey, Visitor);
    }
  }
  for (int i = 0; i < Table.Count(); ++i) {
    const TVemFieldGroup* group = Table.GetFieldGroup(i);
    if (!group) continue;
    if (group->IsField) {
      Visitor(*group);
    } else if (!group->IsDetail && !(SkipMasterKey && group->Name == GbkMasterKeyGroup())) {
      WalkMembers(*group, SkipMasterKey, Visitor);
    }
  }
}

}  // namespace

TVemFieldGroup* TVemTable::FindField(std::string_view AName) const {
  // Unlike WalkTableFields, there is no early return for a table without groups, and master-key
  // groups are searched. The first match in walking order wins.
  if (const auto* owner = dynamic_cast<const TVemFieldGroup*>(Owner)) {
    if (owner->IsField) {
      if (FieldMatches(*owner, AName)) return const_cast<TVemFieldGroup*>(owner);
    } else if (TVemFieldGroup* found = SearchMembers(*owner, AName)) {
      return found;
    }
  }
  for (int i = 0; i < Count(); ++i) {
    TVemFieldGroup* group = GetFieldGroup(i);
    if (!group) continue;
    if (group->IsField) {
      if (FieldMatches(*group, AName)) return group;
    } else if (!group->IsDetail) {
      if (TVemFieldGroup* found = SearchMembers(*group, AName)) return found;
    }
  }
  return nullptr;
}

std::string TVemTable::GetDefaultValues() const {
  TStringList lines;
  lines.SetCaseSensitive(true);
  // Fields of the master-key groups are left out, and fields without a default add no line.
  WalkTableFields(*this, true, [&](const TVemFieldGroup& field) {
    if (!field.DefaultValue.empty()) lines.Add(field.Name + "=" + field.DefaultValue);
  });
  return lines.GetText();
}

std::string TVemTable::GetOrderFields() const {
  std::string r;
  WalkTableFields(*this, false, [&](const TVemFieldGroup& field) {
    // Only whether Order is non-empty counts, not its value. For A (Order "1"), B (no order) and C
    // (Order "DESC") this builds ",A,C", which becomes "A,C" below.
    if (!field.Order.empty()) r += "," + field.Name;
  });
  if (!r.empty() && r[0] == ',') r.erase(0, 1);
  return r;
}

std::string TVemTable::GetTreeFields() const {
  std::string r;
  WalkTableFields(*this, false, [&](const TVemFieldGroup& field) {
    if (field.TreeField) r += field.Name + "\r\n";
  });
  return r;
}

bool TVemTable::HasProfile(std::string_view AName) const {
  // Scans by position rather than through FindByName, so the check does not mark the profiles for
  // re-sorting.
  for (int i = 0; i < ProfileGroup->Count(); ++i) {
    if (ProfileGroup->GetItem(i)->Name == AName) return true;
  }
  return false;
}

// ---- the root collections

TVemTableGroup::~TVemTableGroup() {
  // Runs while the object is still a TVemTableGroup, so ClearChild empties each table's definition
  // before any table is freed. The base destructor alone would free the tables without emptying
  // them.
  Clear();
}

std::string TVemTableGroup::GetNamesText(int Kind) {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    const TVemTable* table = GetTable(i);
    if (!table) continue;
    // Kind 0 lists tables of Kind 2 as "GroupName,Name", Kind 1 lists the names of tables of Kind
    // 0, Kind 2 lists every table, and any other Kind gives an empty string.
    switch (Kind) {
      case 0:
        if (table->Kind == 2) r += table->GroupName + "," + table->Name + "\r\n";
        break;
      case 1:
        if (table->Kind == 0) r += table->Name + "\r\n";
        break;
      case 2:
        r += table->Name + "\r\n";
        break;
      default:
        break;
    }
  }
  return r;
}

TVemTable* TVemTableGroup::GetTable(int Index) const {
  return ItemAs<TVemTable>(*this, Index);
}

TVemTable* TVemTableGroup::FindTable(std::string_view AName) {
  return dynamic_cast<TVemTable*>(FindByName(AName));
}

void TVemTableGroup::ClearChild(TVemCollect* Child) {
  if (auto* table = dynamic_cast<TVemTable*>(Child)) table->ClearDefinition();
}

TVemSQLData::TVemSQLData()
    : TableGroup(std::make_unique<TVemTableGroup>(nullptr, GbkTablesRootName())),
      TaskGroup(std::make_unique<TVemTaskGroup>(nullptr, GbkTasksRootName())),
      ViewGroup(std::make_unique<TVemViewGroup>(nullptr, "VIEW")) {
  UserGroupNames.SetCaseSensitive(true);  // each name once, compared exactly
}

TVemSQLData::~TVemSQLData() {
  // Empties tables, then tasks, then views, before the unique_ptr members free the roots in
  // reverse order of declaration.
  Clear();
}

void TVemSQLData::Clear() {
  TableGroup->Clear();
  TaskGroup->Clear();
  ViewGroup->Clear();
  UserGroupNames.Clear();
}

std::string ReplaceText(std::string_view Source, std::string_view Pattern, std::string_view Replacement) {
  // Delegates the whole replacement to StringReplaceAll.
  return StringReplaceAll(Source, Pattern, Replacement);
}
