/*
 * Exercises the model classes directly, parsing only where a full definition is needed: the three
 * roots of TVemSQLData, name lookup and duplicate refusal in TVemCollect, profile filtering on
 * reports and relations, type names per dialect, profile options, the field queries of TVemTable
 * and ReplaceText. The helpers build tables and members by hand and pass them to Add, which takes
 * ownership only when it accepts the name. Several tests depend on Add appending and a later
 * lookup sorting, so the order of adds and lookups in them matters.
 */
#include <gtest/gtest.h>

#include "DefinitionTestSupport.h"
#include "SysUtils.h"

using namespace kestra::definitions::test;

namespace {

std::vector<std::string> ChildNames(const TVemCollect& C) {
  std::vector<std::string> names;
  for (int i = 0; i < C.Count(); ++i) names.push_back(C.GetItem(i)->Name);
  return names;
}

// The raw pointer is taken before Add because a successful Add moves the object out of the
// unique_ptr.
TVemTable* AddTable(TVemSQLData& Data, const std::string& Name) {
  auto table = std::make_unique<TVemTable>(Data.TableGroup.get(), Name);
  TVemTable* t = table.get();
  EXPECT_TRUE(Data.TableGroup->Add(table));
  return t;
}

TVemFieldGroup* AddMember(TVemCollect& Into, const std::string& Name, bool IsField) {
  auto item = std::make_unique<TVemFieldGroup>(&Into, Name);
  item->IsField = IsField;
  TVemFieldGroup* raw = item.get();
  EXPECT_TRUE(Into.Add(item));
  return raw;
}

}  // namespace

// A new model already holds its three roots, unowned and empty; the table and task roots carry GBK
// names, the view root a plain one.
TEST(DefinitionSQLData, NewModelHoldsThreeEmptyRootsWithTheirGbkNames) {
  TVemSQLData data;
  EXPECT_EQ(data.TableGroup->Name, Gbk("数据表"));
  EXPECT_EQ(data.TaskGroup->Name, Gbk("任务"));
  EXPECT_EQ(data.ViewGroup->Name, "VIEW");
  EXPECT_EQ(data.TableGroup->Count(), 0);
  EXPECT_EQ(data.TaskGroup->Count(), 0);
  EXPECT_EQ(data.ViewGroup->Count(), 0);
  EXPECT_EQ(data.TableGroup->Owner, nullptr);
}

// Add appends and marks the collection unsorted; the next lookup sorts it once by name. Trace of
// the last part: after D0 and 0 are appended, looking up "none" sorts to 0,A,AA,B,C,D0; 00 is
// appended and looking up 0 sorts to 0,00,A,AA,B,C,D0; 01 and + follow with no lookup after them,
// so they stay last.
TEST(DefinitionCollect, FirstLookupSortsByNameAndLaterAddsWaitAtTheEnd) {
  TVemSQLData data;
  for (const char* name : {"B", "A", "C"}) AddTable(data, name);
  EXPECT_EQ(ChildNames(*data.TableGroup), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_TRUE(data.TableGroup->Unsorted);
  ASSERT_NE(data.TableGroup->FindTable("B"), nullptr);
  EXPECT_FALSE(data.TableGroup->Unsorted);
  EXPECT_EQ(ChildNames(*data.TableGroup), (std::vector<std::string>{"A", "B", "C"}));
  AddTable(data, "AA");
  EXPECT_EQ(ChildNames(*data.TableGroup), (std::vector<std::string>{"A", "B", "C", "AA"}));
  EXPECT_EQ(data.TableGroup->FindTable("AA")->Name, "AA");
  EXPECT_EQ(ChildNames(*data.TableGroup), (std::vector<std::string>{"A", "AA", "B", "C"}));
  // Lookups between adds and no walk in between: the walk sees the order the last lookup made, with what
  // was added after it at the end.
  AddTable(data, "D0");
  AddTable(data, "0");
  EXPECT_EQ(data.TableGroup->FindTable("none"), nullptr);
  AddTable(data, "00");
  EXPECT_EQ(data.TableGroup->FindTable("0")->Name, "0");
  AddTable(data, "01");
  AddTable(data, "+");
  EXPECT_EQ(ChildNames(*data.TableGroup),
            (std::vector<std::string>{"0", "00", "A", "AA", "B", "C", "D0", "01", "+"}));
}

// Lookup compares bytes exactly, so case matters and an empty name finds nothing; sorting treats
// bytes as unsigned, placing "AB" before "ABC" and the GBK name, whose bytes are above 127, after
// every ASCII name.
TEST(DefinitionCollect, LookupIsExactAndByUnsignedBytes) {
  TVemSQLData data;
  const std::string gbkName = Gbk("默认");  // bytes above 127 sort after ASCII
  for (const std::string& name : {std::string("ABC"), gbkName, std::string("AB"), std::string("abc")})
    AddTable(data, name);
  EXPECT_EQ(data.TableGroup->FindTable("abc")->Name, "abc");
  EXPECT_EQ(data.TableGroup->FindTable("ABC")->Name, "ABC");
  EXPECT_EQ(data.TableGroup->FindTable("Abc"), nullptr);
  EXPECT_EQ(data.TableGroup->FindTable(gbkName)->Name, gbkName);
  EXPECT_EQ(data.TableGroup->FindTable(""), nullptr);
  EXPECT_EQ(ChildNames(*data.TableGroup), (std::vector<std::string>{"AB", "ABC", "abc", gbkName}));
}

// A refused Add leaves the object in the caller's unique_ptr with no Parent, and the collection
// unchanged; an index past the end throws EListError.
TEST(DefinitionCollect, DuplicateNameIsRefusedAndStaysWithTheCaller) {
  TVemSQLData data;
  AddTable(data, "T");
  auto second = std::make_unique<TVemTable>(data.TableGroup.get(), "T");
  EXPECT_FALSE(data.TableGroup->Add(second));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Parent, nullptr);
  EXPECT_EQ(data.TableGroup->Count(), 1);
  EXPECT_THROW(data.TableGroup->GetItem(1), EListError);
}

// For the table root, 0 gives "group,name" lines for T1 (its kind left as constructed), 1 lists
// kind-0 tables, 2 lists every table in collection order and 3 lists none. The view and task roots
// give the same "group,name" form.
TEST(DefinitionCollect, NamesTextOfEachRoot) {
  TVemSQLData data;
  AddTable(data, "T1")->GroupName = "G";
  TVemTable* lookup = AddTable(data, "L");
  lookup->Kind = 0;
  AddTable(data, "D")->Kind = 1;
  EXPECT_EQ(data.TableGroup->GetNamesText(0), "G,T1\r\n");
  EXPECT_EQ(data.TableGroup->GetNamesText(1), "L\r\n");
  EXPECT_EQ(data.TableGroup->GetNamesText(2), "T1\r\nL\r\nD\r\n");
  EXPECT_EQ(data.TableGroup->GetNamesText(3), "");
  auto view = std::make_unique<TVemView>(data.ViewGroup.get(), "V");
  view->GroupName = "VG";
  data.ViewGroup->Add(view);
  EXPECT_EQ(data.ViewGroup->GetNamesText(0), "VG,V\r\n");
  auto task = std::make_unique<TVemTask>(data.TaskGroup.get(), "K");
  task->GroupName = "TG";
  data.TaskGroup->Add(task);
  EXPECT_EQ(data.TaskGroup->GetNamesText(5), "TG,K\r\n");
}

// AddProfile keeps only names declared in the owning table's profile group, so C is dropped. An
// empty list, or one with a lower-case "all" entry, reads as ALL; otherwise the names are joined
// as "( A,B )".
TEST(DefinitionProfileListRelate, ProfilesTextAndOnlyDeclaredProfilesKept) {
  TVemSQLData data;
  TVemTable* table = AddTable(data, "T");
  for (const char* name : {"A", "B"}) {
    auto profile = std::make_unique<TVemProfile>(table->ProfileGroup.get(), name);
    table->ProfileGroup->Add(profile);
  }
  auto report = std::make_unique<TVemReport>(table->ReportGroup.get(), "R");
  EXPECT_EQ(report->GetProfilesText(), "ALL");
  report->AddProfile("C");
  EXPECT_EQ(report->Profiles.GetCount(), 0);
  report->AddProfile("A");
  report->AddProfile("B");
  EXPECT_EQ(report->GetProfilesText(), "( A,B )");
  report->Profiles.Insert(0, "all");
  EXPECT_EQ(report->GetProfilesText(), "ALL");
  // A DETAIL clause's relation is owned by the detail table, whose owner is a group: it keeps nothing.
  TVemFieldGroup group(table, "G");
  TVemTable detailTable(&group, "D");
  TVemDetailTable relation(&detailTable, "D");
  relation.AddProfile("A");
  EXPECT_EQ(relation.Profiles.GetCount(), 0);
  EXPECT_TRUE(table->HasProfile("A"));
  // HasProfile compares names case-sensitively.
  EXPECT_FALSE(table->HasProfile("a"));
}

// A second detail of the same name is refused with nullptr and the first stays the only one.
TEST(DefinitionTask, AddDetailKeepsTheFirstOfAName) {
  TVemTask task(nullptr, "T");
  TVemDetailTable* first = task.AddDetail("D");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Owner, &task);
  EXPECT_EQ(task.AddDetail("D"), nullptr);
  EXPECT_EQ(task.Count(), 1);
  EXPECT_EQ(task.GetDetail(0), first);
}

// The name depends on type code and dialect number together: code 3 with size 10 is "INTEGER( 10
// )" in dialect 0 but "NUMBER(10)" in dialect 2. Some types ignore their size, as BLOB and MEMO do
// in dialect 0, and codes without a name, -1 included, give an empty string.
TEST(DefinitionFieldGroup, TypeNamesByDialect) {
  struct Case {
    int32_t Type;
    const char* Size;
    int Dialect;
    const char* Expected;
  };
  const Case cases[] = {
      {3, "10", 0, "INTEGER( 10 )"},
      {3, "10", 2, "NUMBER(10)"},
      {15, "65535,1", 0, "BLOB"},
      {1, "20", 0, "VARCHAR( 20 )"},
      {1, "20", 2, "VARCHAR( 20 )"},
      {2, "", 0, "INTEGER"},
      {14, "", 2, "NUMBER(10)"},
      {6, "15,2", 0, "DECIMAL( 15,2 )"},
      {7, "", 2, "NUMBER(15,2)"},
      {9, "", 1, "DATETIME"},
      {10, "", 2, "DATE"},
      {11, "", 8, "TIMESTAMP"},
      {11, "", 10, "DATETIME"},
      {11, "", 5, "TIMESTAMP"},
      {15, "", 3, "IMAGE"},
      {15, "", 9, "BLOB(65535,0)"},
      {16, "", 2, "VARCHAR(2048)"},
      {16, "", 8, "BLOB(65535,1)"},
      {16, "", 10, "TEXT"},
      {16, "9", 0, "MEMO"},
      {12, "8", 0, "BYTE( 8 )"},
      {5, "", 4, "BOOLEAN"},
      {8, "", 0, "ftBCD"},
      {25, "", 0, "ftLargeint"},
      {-1, "", 0, ""},
      {99, "", 0, ""},
  };
  for (const Case& c : cases) {
    TVemFieldGroup field(nullptr, "F");
    field.FieldType = c.Type;
    field.Size = c.Size;
    EXPECT_EQ(field.GetTypeName(c.Dialect), c.Expected)
        << c.Type << " " << c.Size << " dialect " << c.Dialect;
  }
}

// Options match by option name and exact profile name and the first added wins, so the second
// DEFAULT for P1 is never seen and "p1" matches nothing.
TEST(DefinitionFieldGroup, ProfileOptionsFirstMatchWins) {
  TVemFieldGroup field(nullptr, "F");
  field.AddProfileOption("DEFAULT", "P1", "0");
  field.AddProfileOption("DEFAULT", "P1", "1");
  field.AddProfileOption("PROMPT", "P1", "p");
  EXPECT_EQ(field.GetProfileOption("DEFAULT", "P1"), "0");
  EXPECT_EQ(field.GetProfileOption("PROMPT", "P1"), "p");
  EXPECT_EQ(field.GetProfileOption("HINT", "P1"), "");
  EXPECT_EQ(field.GetProfileOption("DEFAULT", "p1"), "");
}

// The queries walk nested non-detail groups, so C inside INNER is found, but skip groups marked
// IsDetail, hiding H; groups themselves are never fields, and FindField also matches a field's
// ByName.
TEST(DefinitionTable, FieldQueriesWalkGroupsButNotDetailGroups) {
  TVemSQLData data;
  TVemTable* table = AddTable(data, "T");
  auto group = std::make_unique<TVemFieldGroup>(table, "G");
  TVemFieldGroup* g = group.get();
  table->Add(group);
  TVemFieldGroup* a = AddMember(*g, "A", true);
  TVemFieldGroup* b = AddMember(*g, "B", true);
  TVemFieldGroup* inner = AddMember(*g, "INNER", false);
  TVemFieldGroup* c = AddMember(*inner, "C", true);
  TVemFieldGroup* detail = AddMember(*g, "DG", false);
  detail->IsDetail = true;
  TVemFieldGroup* hidden = AddMember(*detail, "H", true);
  a->Order = "ASC";
  c->Order = "DESC";
  hidden->Order = "ASC";
  a->DefaultValue = "1";
  c->DefaultValue = "x";
  hidden->DefaultValue = "h";
  b->TreeField = true;
  b->ByName = "BEE";
  EXPECT_EQ(table->GetOrderFields(), "A,C");
  EXPECT_EQ(table->GetDefaultValues(), "A=1\r\nC=x\r\n");
  EXPECT_EQ(table->GetTreeFields(), "B\r\n");
  EXPECT_EQ(table->FindField("C"), c);
  EXPECT_EQ(table->FindField("BEE"), b);
  EXPECT_EQ(table->FindField("H"), nullptr);
  EXPECT_EQ(table->FindField("INNER"), nullptr);

  // The master key group gives no defaults.
  TVemFieldGroup* masterKey = AddMember(*g, Gbk("主表主健"), false);
  AddMember(*masterKey, "M", true)->DefaultValue = "m";
  EXPECT_EQ(table->GetDefaultValues(), "A=1\r\nC=x\r\n");

  // A detail table of the group searches the group's own members first, its DETAIL members left out.
  TVemTable* detailTable = AddTable(data, "DT");
  detailTable->Owner = detail;
  EXPECT_EQ(detailTable->FindField("H"), hidden);
  EXPECT_EQ(detailTable->FindField("A"), nullptr);
  // Without field groups of its own it has no defaults, orders or tree fields.
  EXPECT_EQ(detailTable->GetDefaultValues(), "");
  EXPECT_EQ(detailTable->GetOrderFields(), "");
  AddMember(*detailTable, "OWN", false);
  EXPECT_EQ(detailTable->GetDefaultValues(), "H=h\r\n");
  EXPECT_EQ(detailTable->GetOrderFields(), "H");
}

// Occurrences are replaced left to right without overlap: in "aaa" the first two a's become b and
// the third stays, giving "ba"; an empty pattern changes nothing.
TEST(DefinitionReplaceText, EveryOccurrenceLeftToRight) {
  EXPECT_EQ(ReplaceText("a;b;c", ";", "\r\n"), "a\r\nb\r\nc");
  EXPECT_EQ(ReplaceText("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceText("", "a", "x"), "");
}

// Clear keeps the same three root objects, as the unchanged pointer shows, and empties them and
// the collected user group names.
TEST(DefinitionSQLData, ClearEmptiesEveryRootAndKeepsThem) {
  TVemSQLData data;
  ASSERT_EQ(ParseInto(data, Gbk(kAllClausesDefinition)).ErrorCount, 0);
  TVemTableGroup* tables = data.TableGroup.get();
  data.Clear();
  EXPECT_EQ(data.TableGroup.get(), tables);
  EXPECT_EQ(data.TableGroup->Count(), 0);
  EXPECT_EQ(data.TaskGroup->Count(), 0);
  EXPECT_EQ(data.ViewGroup->Count(), 0);
  EXPECT_EQ(data.UserGroupNames.GetCount(), 0);
}
