// The database table's editing rules and linked tables: defaults of new records, ORDER_IDX numbering, the
// NOT NULL check, NEEDLOCK write-back, field presentation per profile, states, lookup fields, detail tables
// and the master/detail link. Tables load through the scripted connection; definitions go through the
// real parser as the TaskDefine of the answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "DateUtils.h"
#include "Forms.h"
#include "TablesTestSupport.h"
#include "VemDBTable.h"
#include "VemSQLData.h"

using namespace tables_test;

namespace {

// The group under which every request and answer here carries its fields: element 0x0001 holds the
// command (OBJECT, EXEC, GENID), 0x0002 the object or database, 0x000A the profile, 0x000B the
// state, 0x000C the where text and 0x0016 the definition text.
constexpr uint16_t kRequest = 0x2809;

using ServedField = std::pair<std::string, int>;  // name, type code: 1 text, 2 integer, 7 date-time

// A load answer carrying Definition as TaskDefine, the fields given and rows of texts ("" is null).
std::unique_ptr<TDicomAttributes> Answer(const std::string& Definition,
                                         const std::vector<ServedField>& Fields,
                                         const std::vector<std::vector<std::string>>& Rows) {
  // Rows are served as texts, and an empty text becomes a null value.
  auto answer = ServedAnswer(Fields, Rows, 40, true);
  // The table parses this text as its definition when it loads. Without it GetTableDefinition
  // stays null and the assertion in Load fails.
  answer->SetString(kRequest, 0x0016, Definition);
  return answer;
}

// Builds one TABLE block. Head follows "DATABASE IS PACS", so STATE and PROFILE clauses land in
// the table header. Groups holds the field groups and any DETAIL clause, and Key fills PRIMARY
// KEY. NeedLockWritesEachPostBackAtOnce edits the exact text "PLUGIN IS P", so that text must stay
// as written.
std::string Table(const std::string& Name, const std::string& Head, const std::string& Groups,
                  const std::string& Key) {
  return "TABLE " + Name + "( " + Name + " ){\r\n  PLUGIN IS P\r\n  DATABASE IS PACS " + Head + "\r\n" +
         "  USERGROUP { }\r\n  REPORT { }\r\n  " + Groups + "\r\n  PRIMARY KEY ( " + Key + " )\r\n}\r\n";
}

// Several tables concatenated into one group let a lookup or detail clause find its second table
// in the same definition.
std::string Group(const std::string& Tables) {
  return "TABLEGROUP G{" + Tables + "}\r\n";
}

// Served in the same order as the columns of kItems, with ID and ORDER_IDX as integers and NAME as
// text.
const std::vector<ServedField> kItemFields = {{"ID", 2}, {"NAME", 1}, {"ORDER_IDX", 2}};
// ID and NAME are NOT NULL. NAME's prompt "Item name" is the label the failed post reports, and
// ORDER_IDX is the column the insert numbering works on.
const std::string kItems =
    Group(Table("ITEMS", "",
                "GROUP MAIN{ ID INTEGER NOT NULL PROMPT \"Id\", NAME VARCHAR( 40 ) NOT NULL "
                "PROMPT \"Item name\", ORDER_IDX INTEGER PROMPT \"Order\" }",
                "ID"));

// Walks from First to Eof, so the values follow the current sort order and the cursor is left at
// Eof.
std::vector<std::string> Column(TVemDBTable& Table, const std::string& Name) {
  std::vector<std::string> values;
  for (Table.First(); !Table.GetEof(); Table.Next()) values.push_back(Table.FieldByName(Name)->GetAsString());
  return values;
}

// Collects one element's text from every request sent so far, in the order they were sent.
std::vector<std::string> Requests(ScriptedConnection& Connection, uint16_t Element) {
  std::vector<std::string> out;
  for (auto& request : Connection.Requests) out.push_back(Text(*request, kRequest, Element));
  return out;
}

// Fixture that loads one table through the scripted connection, under a manual clock.
class EditingTest : public NetworkTableTest {
 protected:
  // Object selects which table of the definition is used, so it must name a TABLE in Definition.
  void Load(const std::string& Definition, const std::vector<ServedField>& Fields,
            const std::vector<std::vector<std::string>>& Rows, const std::string& Object = "ITEMS") {
    table.SetAppSrvClient(&connection);
    table.SetObjectName(Object);
    // Open takes the first queued answer, so the answer must be queued before the call.
    connection.Answers.push_back(Answer(Definition, Fields, Rows));
    table.Open();
    ASSERT_NE(table.GetTableDefinition(), nullptr);
    // Cleared so that later request counts see only what the test's own steps send.
    connection.Requests.clear();
  }
  // Time moves only when Advance is called. DEFAULT "now" and the AUTO stamps therefore match
  // clock.Now() exactly, and the detail timer below can be stepped in 10 ms ticks.
  TManualClock clock{46000.25};
  // Declared after clock, so it is built after the clock and destroyed before it.
  TClockScope clockScope{clock};
};

// ---- Defaults ----

TEST_F(EditingTest, DefaultKeywordsAndTheEvent) {
  // One field per default keyword. The mixed-case forms "now" and "Yesterday" show that these date
  // keywords are matched without regard to case.
  const std::string fields =
      "GROUP MAIN{ ID INTEGER PROMPT \"Id\", T1 TIMESTAMP DEFAULT \"now\", T2 TIMESTAMP DEFAULT "
      "\"TOMORROW\", "
      "T3 TIMESTAMP DEFAULT \"Yesterday\", T4 TIMESTAMP DEFAULT \"NEXTYEAR\", T5 TIMESTAMP DEFAULT "
      "\"LASTYEAR\", "
      "T6 TIMESTAMP DEFAULT \"LAST3YEAR\", T7 TIMESTAMP DEFAULT \"NEXT3YEAR\", A1 VARCHAR( 30 ) DEFAULT "
      "\"AUTO\", "
      "A2 VARCHAR( 30 ) DEFAULT \"auto\", X1 VARCHAR( 5 ) DEFAULT \"INX\", X2 VARCHAR( 5 ) DEFAULT \"REM\", "
      "P1 VARCHAR( 5 ) DEFAULT \"PY\", P2 VARCHAR( 5 ) DEFAULT \"WB\", P3 VARCHAR( 5 ) DEFAULT \"py\", "
      "O1 VARCHAR( 9 ) DEFAULT \"plain\", G1 INTEGER DEFAULT \"GENID\" }";
  std::vector<ServedField> served = {{"ID", 2}};
  // Type code 7 serves the TIMESTAMP fields as date-times, and the VARCHAR fields follow as text.
  for (const char* name : {"T1", "T2", "T3", "T4", "T5", "T6", "T7"}) served.push_back({name, 7});
  for (const char* name : {"A1", "A2", "X1", "X2", "P1", "P2", "P3", "O1"}) served.push_back({name, 1});
  served.push_back({"G1", 2});
  Load(Group(Table("ITEMS", "", fields, "ID")), served, {});

  // The answer to the single GENID request the append sends for G1. It carries the generated value
  // 77 at element 0x0029.
  auto id = ResultAnswer(1, "");
  id->SetInteger(kRequest, 0x0029, 77);
  connection.Answers.push_back(std::move(id));
  table.Append();
  const TDateTime now = clock.Now();
  struct Case {
    const char* field;
    double days;
  };
  // Each expected value is clock.Now() plus an offset in days. For example, T2 (TOMORROW) reads
  // 46000.25 + 1 = 46001.25, and T3 (Yesterday) reads 45999.25.
  for (const Case& c : {Case{"T1", 0}, Case{"T2", 1}, Case{"T3", -1}, Case{"T4", 365}, Case{"T5", -365},
                        Case{"T6", -365}, Case{"T7", -365}})
    EXPECT_DOUBLE_EQ(table.FieldByName(c.field)->GetAsDateTime(), now + c.days) << c.field;
  // An AUTO default is this millisecond stamp followed by a counter. Both "AUTO" and "auto" take
  // it, and each use advances the counter.
  const std::string stamp = FormatDateTime("yyyymmddhhnnsszzz", now);
  EXPECT_EQ(table.FieldByName("A1")->GetAsString(), stamp + "2");
  EXPECT_EQ(table.FieldByName("A2")->GetAsString(), stamp + "3");  // same millisecond, next counter
  // INX and REM fill in empty text, and PY and WB leave the field null.
  EXPECT_TRUE(table.FieldByName("X1")->GetAsString().empty());
  EXPECT_TRUE(table.FieldByName("P1")->IsNull());
  EXPECT_TRUE(table.FieldByName("P2")->IsNull());
  EXPECT_EQ(table.FieldByName("P3")->GetAsString(), "py");  // only the upper-case forms are left alone
  EXPECT_EQ(table.FieldByName("O1")->GetAsString(), "plain");
  EXPECT_EQ(table.FieldByName("G1")->GetAsInteger(), 77);
  // G1's GENID is the only default that asks the server. The request names the keyword at 0x0001
  // and the field at 0x0010.
  ASSERT_EQ(connection.Requests.size(), 1u);
  EXPECT_EQ(Text(*connection.Requests[0], kRequest, 0x0001), "GENID");
  EXPECT_EQ(Text(*connection.Requests[0], kRequest, 0x0010), "G1");
  // Cancel drops the appended record, so the next Append starts again from the empty table.
  table.Cancel();

  // With a handler, every value that is not a keyword goes to it; the counter wraps after 999.
  std::vector<std::string> asked;
  // With a handler set, only defaults that are not keywords reach it: P3's lower-case "py" and
  // O1's "plain". The handler now decides the value, so O1 stays null because the handler sets
  // nothing.
  table.OnGetDefaultValue = [&](TField* Field, const std::string& Val) {
    asked.push_back(Field->GetFieldName() + "=" + Val);
  };
  // The counter is advanced before it is used. From 998, A1 gets 999, and A2's step wraps it to 0.
  table.SetAutoCounter(998);
  // G1's GENID still goes to the server rather than to the handler, so one answer is queued for
  // it.
  connection.Answers.push_back(ResultAnswer(1, ""));
  table.Append();
  EXPECT_EQ(asked, (std::vector<std::string>{"P3=py", "O1=plain"}));
  EXPECT_TRUE(table.FieldByName("O1")->IsNull());
  EXPECT_EQ(table.FieldByName("A1")->GetAsString(), stamp + "999");
  EXPECT_EQ(table.FieldByName("A2")->GetAsString(), stamp + "0");
  table.Cancel();
}

// ---- Row order ----

TEST_F(EditingTest, InsertingRenumbersTheFollowingRowsAndAppendingTakesTheNextNumber) {
  // Five rows whose ORDER_IDX values run 1 to 5 in record order.
  const std::vector<std::vector<std::string>> rows = {
      {"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"4", "d", "4"}, {"5", "e", "5"}};
  Load(kItems, kItemFields, rows);
  // Inserting at the third record takes that record's order index, 3.
  table.SetRecNo(3);
  table.Insert();
  EXPECT_EQ(table.GetNextOrderIndex(), 3);
  table.FieldByName("ID")->SetAsInteger(6);
  table.FieldByName("NAME")->SetAsString("new");
  EXPECT_EQ(table.FieldByName("ORDER_IDX")->GetAsInteger(), 3);
  // The post renumbers the records from the insert point on: old 3, 4 and 5 become 4, 5 and 6.
  // Sorted by ID (1 to 6), ORDER_IDX then reads 1, 2, 4, 5, 6, 3.
  table.Post();
  table.SortOn("ID");
  EXPECT_EQ(Column(table, "ORDER_IDX"), (std::vector<std::string>{"1", "2", "4", "5", "6", "3"}));

  // Past the last record, and an append from the middle, number after the highest and renumber nothing.
  table.Last();
  // Moving past the last record puts the cursor at Eof. An Insert made there numbers after the
  // highest index: 6 + 1 = 7.
  table.Next();
  ASSERT_TRUE(table.GetEof());
  table.Insert();
  EXPECT_EQ(table.FieldByName("ORDER_IDX")->GetAsInteger(), 7);
  table.Cancel();
  // Append from the second record also takes highest + 1, which is 7. Because both edits are
  // cancelled, the column stays as it was.
  table.SetRecNo(2);
  table.Append();
  EXPECT_EQ(table.FieldByName("ORDER_IDX")->GetAsInteger(), 7);
  table.Cancel();
  EXPECT_EQ(Column(table, "ORDER_IDX"), (std::vector<std::string>{"1", "2", "4", "5", "6", "3"}));
}

TEST_F(EditingTest, AnEmptyTableStartsTheOrderAtOne) {
  // With no rows there is no highest index, so numbering starts at 1.
  Load(kItems, kItemFields, {});
  table.Append();
  EXPECT_EQ(table.FieldByName("ORDER_IDX")->GetAsInteger(), 1);
  table.Cancel();
}

// ---- Posting ----

TEST_F(EditingTest, NotNullFieldsStopThePostWithTheirLabel) {
  // Loaded rows are taken as they come, even with a NOT NULL field empty.
  Load(kItems, kItemFields, {{"1", "", "1"}});
  EXPECT_TRUE(table.FieldByName("NAME")->IsNull());
  table.Append();
  // ID is NOT NULL too. It is set so that only NAME fails, and the message carries NAME's PROMPT
  // text.
  table.FieldByName("ID")->SetAsInteger(2);
  EXPECT_EQ(ExceptionText([&] { table.Post(); }), "Item name Can not be null");
  // A failed post keeps the record in insert mode with its values, so the user can fill NAME and
  // post again.
  EXPECT_EQ(table.GetState(), dsInsert);  // the edit is kept for the user to complete
  table.FieldByName("NAME")->SetAsString("x");
  table.Post();
  EXPECT_EQ(table.GetRecordCount(), 2);
}

// The same edit runs once without NEEDLOCK and once with it. Only the second pass may send a
// request.
TEST_F(EditingTest, NeedLockWritesEachPostBackAtOnce) {
  for (const bool needLock : {false, true}) {
    SCOPED_TRACE(needLock);
    std::string definition = kItems;
    // Replaces the 11 characters of "PLUGIN IS P" with the same text plus NEEDLOCK.
    if (needLock) definition.replace(definition.find("PLUGIN IS P"), 11, "PLUGIN IS P NEEDLOCK");
    // Close and clear the object name so that Load opens the table again from the changed
    // definition.
    table.Close();
    table.SetObjectName("");
    Load(definition, kItemFields, {{"1", "a", "1"}});
    // The answer to the EXEC that a NEEDLOCK post sends. Without NEEDLOCK it stays unused and is
    // cleared at the end of the pass.
    connection.Answers.push_back(ResultAnswer(1, ""));
    table.Edit();
    table.FieldByName("NAME")->SetAsString("b");
    table.Post();
    // Without NEEDLOCK the post stays local and sends nothing. With NEEDLOCK it is written back at
    // once as one EXEC.
    ASSERT_EQ(connection.Requests.size(), needLock ? 1u : 0u);
    if (needLock) {
      EXPECT_EQ(Text(*connection.Requests[0], kRequest, 0x0001), "EXEC");
      // After the write-back the record counts as unmodified, so a later apply has nothing to send
      // for it.
      EXPECT_EQ(table.GetUpdateStatus(), usUnmodified);
    }
    connection.Answers.clear();
  }
}

TEST_F(EditingTest, CompositeFieldsJoinTheListedFieldsOfEachLoadedRow) {
  // Each listed field that exists adds its value and a tab, and the missing field NOPE adds
  // nothing. Row 1 (NAME "a", ID 1) gives "a\t1\t". Row 2, whose NAME is null, gives "\t2\t".
  table.CompositeFields.Add("ALLTEXT=NAME;NOPE;ID");
  // An extra field definition is name;type code;size, so ALLTEXT is a text field of 80 characters.
  table.ExtraFieldDefs.Add("ALLTEXT;1;80");
  Load(kItems, kItemFields, {{"1", "a", "1"}, {"2", "", "2"}});
  EXPECT_EQ(Column(table, "ALLTEXT"), (std::vector<std::string>{"a\t1\t", "\t2\t"}));
}

// ---- Presentation, profiles and states ----

const std::string kStateDefinition = Group(Table(
    "ITEMS",
    "STATE FIELD STATUS{ NEW=1 READONLY ( NAME ) DISABLE ( PRINT, MAIL ) COLOR clRed ORDER BY ID "
    "DONE=2 READONLY ALL ENABLE ( EXPORT ) COLOR clGreen OPEN=3 WRITEONLY ( NAME ) COLOR clBlue } "
    "PROFILE FIELD DEPT( P1 < VALUE = 10 >, P2 < VALUE = 20 > )",
    "GROUP MAIN{ ID INTEGER PROMPT \"Id\" WIDTHINGRID 0, NAME VARCHAR( 40 ) PROMPT \"n2\" ON PROFILE P2 "
    "PROMPT \"Name\" PICTUREMASK \"999\" WIDTHINGRID 8 COLOR TABLE ( \"1\" = clRed ), CODE VARCHAR( 9 ) "
    "ASC }",
    "ID"));
// DEPT is served for the PROFILE clause and STATUS for the STATE clause. Neither field is shown.
const std::vector<ServedField> kStateFields = {
    {"ID", 2}, {"NAME", 1}, {"CODE", 1}, {"DEPT", 2}, {"STATUS", 2}};

TEST_F(EditingTest, FieldsArePresentedByTheSelectedProfile) {
  // With no profile chosen, loading selects the first of these names.
  table.ProfileNames.SetCommaText("P1,P2");
  Load(kStateDefinition, kStateFields, {{"1", "a", "b", "10", "1"}});
  EXPECT_EQ(table.GetProfileName(), "P1");
  TField* id = table.FieldByName("ID");
  TField* name = table.FieldByName("NAME");
  // WIDTHINGRID 0 hides ID. NAME takes its width, edit mask and colour table from its field
  // clauses.
  EXPECT_FALSE(id->GetVisible());
  EXPECT_TRUE(name->GetVisible());
  EXPECT_EQ(name->GetDisplayWidth(), 11);
  EXPECT_EQ(name->GetEditMask(), "999");
  // NAME's plain PROMPT "Name" applies under P1. The "n2" prompt given ON PROFILE P2 applies only
  // once P2 is selected.
  EXPECT_EQ(name->GetDisplayLabel(), "Name");
  EXPECT_EQ(id->GetDisplayLabel(), "Id");
  EXPECT_FALSE(table.FieldByName("DEPT")->GetVisible());
  EXPECT_FALSE(table.FieldByName("STATUS")->GetVisible());
  EXPECT_TRUE(table.FieldByName("CODE")->GetVisible());
  // Only NAME has a COLOR TABLE, so it is the only colored field.
  EXPECT_EQ(table.GetColoredFields().GetText(), "NAME\r\n");

  // Another profile reloads the rows for it and takes its labels.
  connection.Answers.push_back(Answer(kStateDefinition, kStateFields, {{"1", "a", "b", "20", "1"}}));
  table.SetProfileName("P2");
  ASSERT_EQ(connection.Requests.size(), 1u);
  EXPECT_EQ(Text(*connection.Requests[0], kRequest, 0x000A), "P2");
  EXPECT_EQ(table.FieldByName("NAME")->GetDisplayLabel(), "n2");

  // A new record takes the profile's value and the first state's.
  table.Append();
  EXPECT_EQ(table.FieldByName("DEPT")->GetAsInteger(), 20);
  EXPECT_EQ(table.FieldByName("STATUS")->GetAsInteger(), 1);
  table.Cancel();
}

TEST_F(EditingTest, StatesMarkFieldsRestrictEditingAndOrderRows) {
  const std::vector<std::vector<std::string>> rows = {
      {"1", "a", "z", "10", "1"}, {"3", "c", "x", "10", "1"}, {"2", "b", "y", "10", "1"}};
  // Without a state the ASC fields order the rows.
  Load(kStateDefinition, kStateFields, rows);
  // With no state set, CODE's ASC orders the rows x, y, z, which puts IDs 3, 2, 1 first to last.
  EXPECT_EQ(Column(table, "CODE"), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(table.GetCanModify());

  std::vector<std::string> events;
  // Called only when a state carries DISABLE or ENABLE. The list holds the names, each followed by
  // CRLF.
  table.OnDataStateChange = [&](TDataSet* Dataset, bool Disable, const std::string& List) {
    EXPECT_EQ(Dataset, &table);
    events.push_back((Disable ? "disable:" : "enable:") + List);
  };
  struct Case {
    const char* state;
    // Tag 1 marks a field the state makes read-only. READONLY ( NAME ) marks only NAME, READONLY
    // ALL marks every field, and WRITEONLY ( NAME ) marks every field except NAME.
    std::vector<std::string> tags;  // ID, NAME, CODE
    std::string event;
    bool canModify;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"NEW", {"0", "1", "0"}, "disable:PRINT\r\nMAIL\r\n", true, {"3", "2", "1"}},
      // A state without ORDER BY leaves the order as it was.
      {"DONE", {"1", "1", "1"}, "enable:EXPORT\r\n", false, {"3", "2", "1"}},
      {"OPEN", {"1", "0", "1"}, "", true, {"3", "2", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    events.clear();
    // Each state change reloads the rows with the state name at 0x000B, so one answer is queued
    // per case.
    connection.Answers.push_back(Answer(kStateDefinition, kStateFields, rows));
    table.SetStateName(c.state);
    ASSERT_TRUE(table.GetActive());  // rows load whatever the state allows
    EXPECT_EQ(Text(*connection.Requests.back(), kRequest, 0x000B), c.state);
    std::vector<std::string> tags;
    for (const char* name : {"ID", "NAME", "CODE"})
      tags.push_back(std::to_string(table.FieldByName(name)->GetTag()));
    EXPECT_EQ(tags, c.tags);
    EXPECT_EQ(events, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    EXPECT_EQ(table.GetCanModify(), c.canModify);
    EXPECT_EQ(Column(table, "ID"), c.ids);
    table.First();
    // Edit raises only under DONE, whose READONLY ALL clears GetCanModify.
    EXPECT_EQ(ExceptionText([&] { table.Edit(); }).empty(), c.canModify);
    table.Cancel();
  }
}

// ---- Lookup tables ----

const std::string kLookupDefinition = Group(
    Table("ITEMS", "",
          "GROUP MAIN{ ID INTEGER, UNIT VARCHAR( 10 ) LOOKUP CODE OF UNITS WHERE \"ACTIVE=1\" "
          "BY \"CODE\" }",
          "ID") +
    Table("UNITS", "",
          "GROUP U{ CODE VARCHAR( 10 ) NOT NULL WIDTHINMASTER 4 PROMPT \"Code\", UNAME VARCHAR( 20 ) NOT "
          "NULL WIDTHINMASTER 9 PROMPT \"Unit name\", HIDDEN VARCHAR( 9 ) NOT NULL PROMPT \"h\", "
          "OPTIONAL VARCHAR( 9 ) WIDTHINMASTER 9 PROMPT \"o\" }",
          "CODE"));
// CODE and UNAME are NOT NULL with WIDTHINMASTER. HIDDEN lacks WIDTHINMASTER, and OPTIONAL may be
// null.
const std::vector<ServedField> kUnitFields = {{"CODE", 1}, {"UNAME", 1}, {"HIDDEN", 1}, {"OPTIONAL", 1}};

TEST_F(EditingTest, LookupFieldsShowTheLookupTablesValues) {
  Load(kLookupDefinition, {{"ID", 2}, {"UNIT", 1}}, {{"1", "mg"}, {"2", "ml"}});
  connection.Answers.push_back(Answer(kLookupDefinition, kUnitFields,
                                      {{"ml", "millilitre", "h", "o"}, {"mg", "milligram", "h", "o"}}));
  // Loads UNITS once, with the lookup's WHERE text at 0x000C, and adds one field for each shown
  // UNITS field. Each added field is named by the table name and the field name.
  table.CreateLookupFields();
  ASSERT_EQ(connection.Requests.size(), 1u);
  EXPECT_EQ(Text(*connection.Requests[0], kRequest, 0x0002), "UNITS");
  EXPECT_EQ(Text(*connection.Requests[0], kRequest, 0x000C), "ACTIVE=1");
  TField* name = table.FindField("UNITSUNAME");
  ASSERT_NE(name, nullptr);
  // Only fields that are both NOT NULL and given WIDTHINMASTER become lookup fields, so HIDDEN and
  // OPTIONAL are left out.
  EXPECT_NE(table.FindField("UNITSCODE"), nullptr);
  EXPECT_EQ(table.FindField("UNITSHIDDEN"), nullptr);
  EXPECT_EQ(table.FindField("UNITSOPTIONAL"), nullptr);
  EXPECT_EQ(name->GetFieldKind(), fkLookup);
  EXPECT_EQ(name->GetDisplayLabel(), "Unit name");
  // Each row's UNIT is matched against UNITS.CODE: "mg" shows "milligram" and "ml" shows
  // "millilitre", whatever order UNITS was served in.
  EXPECT_EQ(Column(table, "UNITSUNAME"), (std::vector<std::string>{"milligram", "millilitre"}));

  // The open lookup table is reused; a different where text reloads it.
  TVemDBTable* units = table.GetLookupTable("UNITS", "ACTIVE=1");
  EXPECT_EQ(connection.Requests.size(), 1u);
  connection.Answers.push_back(Answer(kLookupDefinition, kUnitFields, {}));
  // Another where text sends a new load but returns the same table object, now carrying the new
  // where text.
  EXPECT_EQ(table.GetLookupTable("UNITS", "ACTIVE=0"), units);
  EXPECT_EQ(units->GetWhereSQL(), "ACTIVE=0");
  EXPECT_EQ(connection.Requests.size(), 2u);

  // The lookup fields, made anew when the table reopens, keep their labels.
  connection.Answers.push_back(Answer(kLookupDefinition, {{"ID", 2}, {"UNIT", 1}}, {{"1", "mg"}}));
  // Reopening drops the lookup fields and makes them again. The label from UNAME's PROMPT comes
  // back with them.
  table.RefreshData();
  ASSERT_NE(table.FindField("UNITSUNAME"), nullptr);
  EXPECT_EQ(table.FindField("UNITSUNAME")->GetDisplayLabel(), "Unit name");
}

TEST_F(EditingTest, ALookupTableThatCannotLoadIsReportedAndLeftOut) {
  Load(kLookupDefinition, {{"ID", 2}, {"UNIT", 1}}, {{"1", "mg"}});
  // A null answer makes this load fail. The failure is shown in one dialog, and GetLookupTable
  // answers nullptr instead of raising.
  connection.Answers.push_back(nullptr);
  EXPECT_EQ(table.GetLookupTable("NOPE", ""), nullptr);
  ASSERT_EQ(dialogs.Texts.size(), 1u);
  EXPECT_EQ(dialogs.Texts[0], "Fail to open a Query:Can not load data");
  dialogs.Texts.clear();
  // The UNITS load fails the same way, so no lookup field is added and one more dialog is shown.
  table.CreateLookupFields();  // the UNITS load gets no answer either
  EXPECT_EQ(table.FindField("UNITSUNAME"), nullptr);
  EXPECT_EQ(dialogs.Texts, std::vector<std::string>{"Fail to open a Query:Can not load data"});
}

// ---- Detail tables and the master/detail link ----

const std::string kMasterDetail =
    Group(Table("ORDERS", "STATE FIELD STATUS{ OPEN=1 COLOR clRed DONE=2 COLOR clGreen }",
                "GROUP MAIN{ CODE VARCHAR( 20 ) PROMPT \"Code\", STATUS INTEGER PROMPT \"Status\" } "
                "GROUP LINES{ LID INTEGER PROMPT \"Line\", NOTE VARCHAR( 20 ) PROMPT \"Note\" } "
                "DETAIL< LINES( ORDER_LINES ) KEY IS ( LID ) READONLY AFTER 2 >",
                "CODE"));
// Served for the ORDERS table: its key CODE and its STATE field STATUS.
const std::vector<ServedField> kOrderFields = {{"CODE", 1}, {"STATUS", 2}};
// The detail rows carry the master's key field CODE, which the detail's where text and its new
// records use.
const std::vector<ServedField> kLineFields = {{"LID", 2}, {"CODE", 1}, {"NOTE", 1}};

class MasterDetailTest : public EditingTest {
 protected:
  // Loads three orders and opens their detail table on the first one.
  TVemDBTable* OpenDetail() {
    // The second order's key holds single quotes, which the quoting below has to keep inside the
    // literal.
    Load(kMasterDetail, kOrderFields, {{"A", "1"}, {"x' OR '1'='1", "1"}, {"C", "2"}}, "ORDERS");
    // The answer to the detail's first load, for the master's current record "A".
    connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {{"1", "A", "n"}}));
    // Runs after the detail is made and given its where text, and before that detail's load is
    // sent.
    table.OnOpenDetailtable = [&](TObject* Sender, TVemDBTable* Detail) {
      EXPECT_EQ(Sender, &table);
      opened.push_back(Detail->GetObjectName() + " " + Detail->GetWhereSQL());
      EXPECT_TRUE(connection.Requests.empty());  // before the detail is loaded
    };
    // The details come from the definition's DETAIL clause. The argument text makes no difference
    // here.
    table.OpenDetailTables("ignored");
    return table.DetailTableCount() == 1 ? table.GetDetailTable(0) : nullptr;
  }
  std::vector<std::string> opened;
};

TEST_F(MasterDetailTest, DetailsOpenFromTheDefinitionOnTheMastersKey) {
  TVemDBTable* detail = OpenDetail();
  ASSERT_NE(detail, nullptr);
  // The detail object is named after its group, LINES, and its where text is the master key's
  // condition.
  EXPECT_EQ(opened, std::vector<std::string>{"LINES CODE='A'"});
  EXPECT_EQ(Requests(connection, 0x0002), std::vector<std::string>{"LINES"});
  EXPECT_EQ(Requests(connection, 0x000C), std::vector<std::string>{"CODE='A'"});
  EXPECT_TRUE(detail->GetActive());
  // The name in parentheses in the DETAIL clause becomes the detail's database table name.
  EXPECT_EQ(detail->GetTableDBName(), "ORDER_LINES");
  EXPECT_EQ(ExceptionText([&] { table.GetDetailTable(1); }), "Can not find assigned detail form !");
  EXPECT_EQ(ExceptionText([&] { detail->SetMasterSource(detail->GetOwnDataSource()); }),
            "Selfreferencing master/detail relations not allowed.");

  // Details are made once per open table.
  table.OpenDetailTables("");
  EXPECT_EQ(table.DetailTableCount(), 1);
}

TEST_F(MasterDetailTest, TheDetailFollowsTheMastersRecordWithItsKeyQuoted) {
  TVemDBTable* detail = OpenDetail();
  ASSERT_NE(detail, nullptr);
  connection.Requests.clear();
  // Set on the master, the flag reaches the detail, so a master move reloads the detail during the
  // move rather than on a timer.
  table.SetImmediateDetailRefresh(true);
  EXPECT_TRUE(detail->GetImmediateDetailRefresh());
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {{"2", "x' OR '1'='1", "m"}}));
  table.Next();
  // A quote in the master's key stays inside the literal.
  EXPECT_EQ(Requests(connection, 0x000C), std::vector<std::string>{"CODE='x'' OR ''1''=''1'"});
  EXPECT_EQ(detail->GetRecordCount(), 1);

  // A new detail record takes the master's key.
  detail->Append();
  EXPECT_EQ(detail->FieldByName("CODE")->GetAsString(), "x' OR '1'='1");
  detail->Cancel();

  // The same record again sends nothing unless forced.
  connection.Requests.clear();
  // The detail already shows this master record, so an unforced refresh sends nothing.
  // RefreshDetail(true) reloads anyway.
  detail->RefreshDetail(false);
  EXPECT_TRUE(connection.Requests.empty());
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {}));
  detail->RefreshDetail(true);
  EXPECT_EQ(connection.Requests.size(), 1u);
  EXPECT_FALSE(detail->FieldByName("NOTE")->GetReadOnly());

  // A master whose state reached the detail's READONLY AFTER value locks the detail's fields.
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {{"3", "C", "k"}}));
  table.Next();
  EXPECT_TRUE(detail->FieldByName("NOTE")->GetReadOnly());
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {}));
  table.First();
  EXPECT_FALSE(detail->FieldByName("NOTE")->GetReadOnly());
}

TEST_F(MasterDetailTest, MovesInQuickSuccessionRefreshTheDetailOnce) {
  TVemDBTable* detail = OpenDetail();
  ASSERT_NE(detail, nullptr);
  connection.Requests.clear();
  // Without immediate refresh, each master move waits on a timer. Moves 30 ms apart restart the
  // wait, so only the last one loads.
  table.Next();
  clock.Advance(30);
  Application.ProcessMessages();
  table.Next();
  clock.Advance(30);
  Application.ProcessMessages();
  // Next, Next, Prior ends on the second order, so the single load must carry that order's quoted
  // key.
  table.Prior();  // the last change: the detail must end on this record
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {}));
  int refreshedAfter = -1;
  // The clock steps 10 ms at a time. The step on which the first request appears is recorded and
  // must be 160 ms after the last move.
  for (int ms = 10; ms <= 400; ms += 10) {
    clock.Advance(10);
    Application.ProcessMessages();
    if (refreshedAfter < 0 && !connection.Requests.empty()) refreshedAfter = ms;
  }
  EXPECT_EQ(Requests(connection, 0x000C), std::vector<std::string>{"CODE='x'' OR ''1''=''1'"});
  EXPECT_EQ(refreshedAfter, 160);
  // The detail's count of master ticks is back to 0 once the load is done.
  EXPECT_EQ(detail->GetMasterTicks(), 0);
}

TEST_F(MasterDetailTest, WithoutTheWindowLayerTheDetailFollowsAtOnce) {
  WithoutWindowLayer headless;
  TVemDBTable* detail = OpenDetail();
  ASSERT_NE(detail, nullptr);
  connection.Requests.clear();
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {}));
  table.Next();  // no application loop would run a timer: the detail is loaded before Next returns
  EXPECT_EQ(Requests(connection, 0x000C), std::vector<std::string>{"CODE='x'' OR ''1''=''1'"});
}

TEST_F(MasterDetailTest, DeletingAMasterDeletesItsDetailRowsOnTheServer) {
  TVemDBTable* detail = OpenDetail();
  ASSERT_NE(detail, nullptr);
  table.SetImmediateDetailRefresh(true);
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {}));
  table.Next();
  connection.Requests.clear();
  // Queued in the order the delete uses them: the EXEC that deletes the detail rows first, then
  // the detail's reload for the next master.
  connection.Answers.push_back(ResultAnswer(1, ""));                     // the DELETE
  connection.Answers.push_back(Answer(kMasterDetail, kLineFields, {}));  // the detail following the master
  table.Delete();
  ASSERT_FALSE(connection.Requests.empty());
  TDicomAttributes& request = *connection.Requests[0];
  EXPECT_EQ(Text(request, kRequest, 0x0001), "EXEC");
  EXPECT_EQ(Text(request, kRequest, 0x0002), "PACS");
  // The DELETE goes to the master's database as the EXEC's first statement, and carries the
  // master's key quoted the same way as a where text.
  EXPECT_EQ(Text(*request.Find(kRequest, 0x002B)->GetItem(0), kRequest, 0x0003),
            "DELETE FROM ORDER_LINES WHERE CODE='x'' OR ''1''=''1'");
  EXPECT_EQ(table.GetRecordCount(), 2);
}

TEST_F(MasterDetailTest, AMasterWithoutAKeyEmptiesItsDetailWithoutAsking) {
  TVemDBTable* detail = OpenDetail();
  ASSERT_NE(detail, nullptr);
  table.SetImmediateDetailRefresh(true);
  ASSERT_EQ(detail->GetRecordCount(), 1);
  connection.Requests.clear();
  // CODE is left null, so the posted order has no key.
  table.Append();  // a new order without a code yet
  table.FieldByName("STATUS")->SetAsInteger(1);
  table.Post();
  ASSERT_TRUE(table.FieldByName("CODE")->IsNull());
  // With no key there is no condition to load by, so the detail is emptied locally and nothing is
  // sent.
  EXPECT_EQ(detail->GetRecordCount(), 0);
  EXPECT_TRUE(connection.Requests.empty());
}

TEST(DBTableDetails, TheFirstConditionFollowsTheKeysType) {
  struct Case {
    const char* type;
    int code;
    const char* value;
    const char* where;
  };
  // A text key is quoted and an integer key is not. An empty key becomes 0, written '0' for text
  // and 0 for an integer.
  for (const Case& c : {Case{"VARCHAR( 20 )", 1, "A", "CODE='A'"}, Case{"VARCHAR( 20 )", 1, "", "CODE='0'"},
                        Case{"INTEGER", 2, "7", "CODE=7"}, Case{"INTEGER", 2, "", "CODE=0"}}) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    std::string definition = kMasterDetail;
    // Swaps the 18 characters "CODE VARCHAR( 20 )" for the case's key type. The served CODE type
    // code changes along with it.
    definition.replace(definition.find("CODE VARCHAR( 20 )"), 18, std::string("CODE ") + c.type);
    ScriptedConnection connection(nullptr);
    TVemDBTable master(nullptr);
    master.SetAppSrvClient(&connection);
    master.SetObjectName("ORDERS");
    connection.Answers.push_back(Answer(definition, {{"CODE", c.code}, {"STATUS", 2}}, {{c.value, "1"}}));
    master.Open();
    // The detail's load is the last request, so its where text is read from Requests.back().
    connection.Answers.push_back(Answer(definition, {{"LID", 2}, {"CODE", c.code}, {"NOTE", 1}}, {}));
    master.OpenDetailTables("");
    ASSERT_EQ(master.DetailTableCount(), 1);
    EXPECT_EQ(Text(*connection.Requests.back(), kRequest, 0x000C), c.where);
    master.Close();
    master.SetAppSrvClient(nullptr);
  }
}

TEST_F(MasterDetailTest, DeletingAMasterWithoutAKeySendsNoDelete) {
  TVemDBTable* detail = OpenDetail();
  ASSERT_NE(detail, nullptr);
  table.Append();
  table.FieldByName("STATUS")->SetAsInteger(1);
  table.Post();
  connection.Requests.clear();
  // A master without a key sends no DELETE for its details. The local delete still takes it, so
  // four orders become three.
  table.Delete();
  EXPECT_TRUE(connection.Requests.empty());
  EXPECT_EQ(detail->GetRecordCount(), 0);
  EXPECT_EQ(table.GetRecordCount(), 3);
}

TEST_F(MasterDetailTest, ADetailThatCannotLoadIsReportedAndLeftOut) {
  Load(kMasterDetail, kOrderFields, {{"A", "1"}}, "ORDERS");
  // A refusal with a message, answered with Abort in the dialog, ends the detail's load without a
  // retry.
  connection.Answers.push_back(ResultAnswer(0, "no such table"));
  dialogs.Replies.push_back(IDABORT);
  table.OpenDetailTables("");
  // The detail that failed to load is not kept.
  EXPECT_EQ(table.DetailTableCount(), 0);
  ASSERT_FALSE(dialogs.Texts.empty());
  // The message is shown with the load's prefix twice, exactly as this text compares it.
  EXPECT_EQ(dialogs.Texts.back(), "Fail to open a Query:Fail to open a Query:no such table");
}

}  // namespace
