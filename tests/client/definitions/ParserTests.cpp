/*
 * Drives TVemSQLParser over whole definition texts and checks both the model it builds and the
 * text it writes to OutputStream. Helpers assemble tables and blocks from clause strings and
 * format expected error entries, so output can be compared byte for byte. The tests cover error
 * reporting (messages, entry format, suppression of nearby errors, size limits), the clauses of
 * tables, views and tasks, clamping and wrapping of numbers, how redefining a table, view or task
 * merges into an existing model, and the exceptions thrown for a missing model, self-reference and
 * too deep nesting. The last test shows that each parser keeps its own scanning state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "DefinitionTestSupport.h"
#include "SysUtils.h"

using namespace kestra::definitions::test;

namespace {

// Each error entry holds one line of 32 dots before its source line, so counting this run counts
// entries.
const std::string kDots(32, '.');

// A table with the given clauses in their places: Head before DATABASE IS, Clauses after it, Groups, and
// Tail after the primary key.
std::string Table(const std::string& Name, const std::string& Head,
                  const std::string& Groups = "GROUP G1{ A INTEGER }", const std::string& Tail = "",
                  const std::string& Clauses = "") {
  // The name is written twice, as the table name and in parentheses as its DB name, which the
  // parser upper-cases (Pat becomes PAT).
  return "TABLE " + Name + "( " + Name + " ){ PLUGIN IS P " + Head + " DATABASE IS D " + Clauses +
         " USERGROUP { } REPORT { } " + Groups + " PRIMARY KEY ( A ) " + Tail + "}";
}

std::string Block(const std::string& Tables) {
  return "TABLEGROUP G{ " + Tables + " }";
}

// One error entry as the parser writes it: message, "Line n", "Column n", the dots and the marked
// source line, each preceded or followed by CRLF; the whole output starts with a single "***
// Errors ***" before the first entry.
std::string Entry(const std::string& Message, int Line, int Column, const std::string& SourceLine) {
  return "\r\n" + Message + "\r\nLine " + IntToStr(Line) + "\r\nColumn " + IntToStr(Column) + "\r\n" + kDots +
         "\r\n" + SourceLine + "\r\n";
}

}  // namespace

// Several error numbers share one text, and numbers outside the table, such as 144 or -1, give an
// empty string.
TEST(DefinitionParser, MessageTexts) {
  const std::pair<int, const char*> cases[] = {
      {0, "EOF expected"},
      {1, "ident expected"},
      {2, "number expected"},
      {3, "string expected"},
      {4, "Special expected"},
      {5, "\"TABLEGROUP\" expected"},
      {6, "\"{\" expected"},
      {7, "\"}\" expected"},
      {75, "\"SAME_PROFILE\" expected"},
      {122, "\"BYTES\" expected"},
      {123, "not expected"},
      {124, "invalid FieldType"},
      {125, "invalid FieldItem"},
      {129, "invalid FieldItem"},
      {130, "invalid UserItem"},
      {131, "invalid ColumnDefine"},
      {132, "invalid AnalyzeItem"},
      {133, "invalid QueryItem"},
      {134, "invalid FieldCollection"},
      {138, "invalid FieldCollection"},
      {139, "invalid ReportItem"},
      {140, "invalid TableStateItem"},
      {142, "invalid TableStateItem"},
      {143, "invalid TableItem"},
      {144, ""},
      {-1, ""},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(SQLErrorMessage(number), text) << number;
}

// An empty source needs no model, records no error and appends "Empty Source"; OutputStream is not
// cleared between calls, so a second Parse doubles the text.
TEST(DefinitionParser, EmptySourceTouchesNothing) {
  TVemSQLData data;
  TVemSQLParser parser;
  parser.SetSource("");
  parser.Parse();  // no model needed for an empty text
  EXPECT_EQ(parser.OutputStream, "Empty Source");
  EXPECT_EQ(parser.ErrorCount, 0);
  parser.SetSQLData(&data);
  parser.Parse();
  EXPECT_EQ(parser.OutputStream, "Empty SourceEmpty Source");
}

// A non-empty source without a model makes Parse throw EVemSQLError rather than record a parse
// error.
TEST(DefinitionParser, NoModelIsRefused) {
  TVemSQLParser parser;
  parser.SetSource("TABLEGROUP G { }");
  try {
    parser.Parse();
    FAIL() << "parsed without a model";
  } catch (const EVemSQLError& e) {
    EXPECT_EQ(e.Message, "SQLDData is Not assigned!");
  }
}

// A comment only, empty blocks, whitespace only and lower-case keywords all parse with no output
// and create nothing.
TEST(DefinitionParser, AcceptedTextsWithNothingToCreate) {
  for (const char* text :
       {"(* only a comment *)", "TABLEGROUP G { } VIEWGROUP V { }", "  \r\n", "taskgroup t{}"}) {
    TVemSQLData data;
    const TParseResult r = ParseInto(data, text);
    EXPECT_EQ(r.ErrorCount, 0) << text;
    EXPECT_EQ(r.Output, "") << text;
    EXPECT_EQ(data.TableGroup->Count() + data.ViewGroup->Count() + data.TaskGroup->Count(), 0) << text;
  }
}

// Each case is the whole expected output: the header and one entry whose source line shows the
// text before the offending token, then " ERROR->" and the rest of that line.
TEST(DefinitionParser, ErrorEntriesShowLineColumnAndMarkedSource) {
  struct Case {
    const char* Text;
    int Errors;
    std::string Output;
  };
  const Case cases[] = {
      // A missing "}" at the end, the text ending with a line break: the end of source has no line.
      {"TABLEGROUP G {\r\n", 1,
       "*** Errors ***" + Entry("\"}\" expected", 2, 2, " ERROR->[End Of Source File]")},
      // The last line without a line break is shown with the marker before the offending token.
      {"TABLEGROUP G {\r\n  VIEW", 1, "*** Errors ***" + Entry("\"}\" expected", 2, 4, "   ERROR->VIEW")},
      // A TABLE in a task block: the block's "}" is expected there; the parse ends, and the failed end of
      // source check right after is not recorded.
      {"TASKGROUP T { TABLE X(x){ } }", 1,
       "*** Errors ***" + Entry("\"}\" expected", 1, 16, "TASKGROUP T {  ERROR->TABLE X(x){ } }")},
      // After a lone LF the columns count from 1, and the marker lands one character early.
      {"TABLEGROUP G {\nXY", 1, "*** Errors ***" + Entry("\"}\" expected", 2, 1, " ERROR->XY")},
      {"TABLEGROUP G {\nXYZ  AB", 1, "*** Errors ***" + Entry("\"}\" expected", 2, 1, " ERROR->XYZ  AB")},
      {"VIEWGROUP V { } junk", 1,
       "*** Errors ***" + Entry("EOF expected", 1, 18, "VIEWGROUP V { }  ERROR->junk")},
  };
  for (const Case& c : cases) {
    TVemSQLData data;
    const TParseResult r = ParseInto(data, c.Text);
    EXPECT_EQ(r.ErrorCount, c.Errors) << c.Text;
    EXPECT_EQ(r.Output, c.Output) << c.Text;
  }
}

TEST(DefinitionParser, ErrorsWithinTwoTokensRecordOnlyTheFirst) {
  TVemSQLData data;
  // "{" and then "}" are both missing: the second is one token after the first and is not recorded.
  TParseResult r = ParseInto(data, "TABLEGROUP G TABLE");
  EXPECT_EQ(r.ErrorCount, 1);
  EXPECT_NE(r.Output.find("\"{\" expected"), std::string::npos);
  EXPECT_EQ(r.Output.find("\"}\" expected"), std::string::npos);
  // Far enough apart, both are.
  TVemSQLData data2;
  // The one error here is ")" expected, where B follows A without a comma.
  r = ParseInto(data2, Block(Table("T", "", "GROUP G1{ A INTEGER } ", "QUERY COMBIN Q ( A B ) ")));
  EXPECT_EQ(r.ErrorCount, 1) << r.Output;
  EXPECT_NE(r.Output.find("\")\" expected"), std::string::npos);
}

// About 10000 spaces surround the error token, yet the output stays under 700 bytes: only the
// neighbourhood of the token is shown, with the marker before VIEW.
TEST(DefinitionParser, LongSourceLinesShowOnlyTheNeighbourhoodOfTheError) {
  TVemSQLData data;
  const std::string text = "TABLEGROUP G {" + std::string(5000, ' ') + "VIEW" + std::string(5000, ' ');
  const TParseResult r = ParseInto(data, text);
  EXPECT_EQ(r.ErrorCount, 1);
  EXPECT_LT(r.Output.size(), 700u);
  EXPECT_NE(r.Output.find(" ERROR->VIEW"), std::string::npos);
}

TEST(DefinitionParser, ManyErrorsAreCountedButTheOutputIsBounded) {
  // Each empty view is one recorded error.
  std::string text = "VIEWGROUP V{";
  for (int i = 0; i < 3000; ++i) text += " VIEW W { }";
  text += " }";
  TVemSQLData data;
  const TParseResult r = ParseInto(data, text);
  // ErrorCount keeps counting past MaxErrorEntries while the output holds exactly MaxErrorEntries
  // entries, counted by their dot lines.
  EXPECT_GT(r.ErrorCount, TVemSQLParser::MaxErrorEntries);
  size_t entries = 0;
  for (size_t at = r.Output.find(kDots); at != std::string::npos; at = r.Output.find(kDots, at + 1))
    ++entries;
  EXPECT_EQ(entries, static_cast<size_t>(TVemSQLParser::MaxErrorEntries));
}

// The DB name is upper-cased, the group name comes from the enclosing TABLEGROUP, and a table of
// the block has kind 2 with the root as Owner. An IMAGEINDEX larger than an int is clamped to
// 2147483647.
TEST(DefinitionParser, TableClausesFillTheTable) {
  TVemSQLData data;
  const TParseResult r = ParseInto(
      data,
      Block(Table("Pat", "AUTOCREATE NEEDLOCK OWNER IS dbo", "GROUP G1{ A INTEGER }",
                  "TRIGGER{ x := 1; } PROGRAM P1 { KEY IS \"F1\" HINT IS 'h' IMAGEINDEX = 99999999999 }") +
            " " + Table("Other", "", "GROUP G1{ A INTEGER }")));
  ASSERT_EQ(r.ErrorCount, 0) << r.Output;
  TVemTable* t = data.TableGroup->FindTable("Pat");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->DBName, "PAT");
  EXPECT_EQ(t->GroupName, "G");
  EXPECT_EQ(t->Kind, 2);
  EXPECT_EQ(t->Owner, data.TableGroup.get());
  EXPECT_TRUE(t->AutoCreate);
  EXPECT_FALSE(t->MultiDatabase);
  EXPECT_TRUE(t->NeedLock);
  EXPECT_EQ(t->OwnerName, "dbo");
  EXPECT_EQ(t->Database, "D");
  EXPECT_EQ(t->PlugIn, "P");
  EXPECT_EQ(t->Trigger, "x := 1; ");
  EXPECT_EQ(t->PrimaryKey.GetCount(), 1);
  ASSERT_EQ(t->ProgramGroup->Count(), 1);
  EXPECT_EQ(t->ProgramGroup->GetProgram(0)->KeyText, "F1");
  EXPECT_EQ(t->ProgramGroup->GetProgram(0)->HintText, "h");
  EXPECT_EQ(t->ProgramGroup->GetProgram(0)->ImageIndex, 2147483647);
}

// Within int range FETCH keeps the low 16 bits of its number: 70000 - 65536 = 4464 and 65536 gives
// 0, while 40000 and 65535 fit unchanged. Leading zeros are read as decimal, so 000300 is 300, and
// tables and views give the same values.
TEST(DefinitionParser, FetchKeepsTheLow16Bits) {
  const std::pair<const char*, int> cases[] = {{"70000", 4464}, {"40000", 40000}, {"65535", 65535},
                                               {"3000", 3000},  {"65536", 0},     {"99999999999", 0},
                                               {"0", 0},        {"000300", 300}};
  for (const auto& [number, expected] : cases) {
    TVemSQLData data2;
    const std::string text =
        "TABLEGROUP G{ TABLE T(t){ PLUGIN IS P DATABASE IS D FETCH = " + std::string(number) +
        " USERGROUP { } REPORT { } GROUP G1{ A INTEGER } PRIMARY KEY ( A ) } "
        "} VIEWGROUP V{ VIEW W{ PLUGIN IS P DATABASE IS D FETCH = " +
        number + " FROM \"f\" WHERE \"w\" } }";
    ASSERT_EQ(ParseInto(data2, text).ErrorCount, 0) << number;
    EXPECT_EQ(data2.TableGroup->FindTable("T")->FetchSize, expected) << number;
    EXPECT_EQ(data2.ViewGroup->FindView("W")->FetchSize, expected) << number;
  }
}

// The body is kept as raw text up to the brace that closes it: braces inside (* *) comments and
// quotes do not end it and line breaks stay, a leading blank after "{" is dropped and a trailing
// one before "}" is kept.
TEST(DefinitionParser, TriggerKeepsItsRawText) {
  const std::pair<const char*, const char*> cases[] = {
      {"TRIGGER{ x := 1; }", "x := 1; "},
      {"TRIGGER{}", ""},
      {"TRIGGER{ }", ""},
      {"TRIGGER{a\r\n  (* } *) 'b}' \"c\"\r\n}", "a\r\n  (* } *) 'b}' \"c\"\r\n"},
  };
  for (const auto& [trigger, expected] : cases) {
    TVemSQLData data;
    const TParseResult r = ParseInto(data, Block(Table("T", "", "GROUP G1{ A INTEGER }", trigger)));
    ASSERT_EQ(r.ErrorCount, 0) << trigger << r.Output;
    EXPECT_EQ(data.TableGroup->FindTable("T")->Trigger, expected) << trigger;
  }
}

// One table with every state, profile, user, report, query and analysis clause. Values too large
// for an int, in S2 and P2, read as 1. A repeated profile (P1) is kept once; a repeated user
// merges into the first and adds no entry, while users differing in case stay apart; report, query
// and analysis profiles keep only declared ones, so P9 is dropped.
TEST(DefinitionParser, StatesProfilesUsersReportsQueriesAnalyses) {
  TVemSQLData data;
  const std::string head =
      "STATE FIELD st{ S1=1 READONLY ( a, b ) DEFAULT ( A = \"1\" ) ENABLE ALL COLOR clRed FOR SELF ( own ) "
      "ORDER BY A CLASS BY \"k\" S2 = 99999999999 WRITEONLY ALL DISABLE ( x, Y ) COLOR c FOR ALL } "
      "PROFILE FIELD pf( P1 < VALUE = 7 >, P2 < VALUE = 99999999999 >, P1 )";
  const std::string groups = "GROUP G1{ A INTEGER }";
  const std::string tail =
      "QUERY COMBIN Q1 TO ( P1 , P9 ) ( A , B ) ANALYZEFIELD { A(), B(TOTAL), a(X) } "
      "ANALYZE N1 TO ( P2 ) ROW SPERATE ON X COL GROUP BY Y COUNT ( Z ) RANGE BY ( R1, R2 ) ";
  std::string text = "TABLEGROUP G{ TABLE T(t){ PLUGIN IS P DATABASE IS D " + head +
                     " USERGROUP { U1 TO ALL ( S1 , S2 ) , P1 ; U2 TO P2; U1 TO ALL; u2 TO ALL; } "
                     "REPORT { R1 TO ( P1 , P9 ) R2 R1 } " +
                     groups + " PRIMARY KEY ( a, b ) " + tail + "} }";
  const TParseResult r = ParseInto(data, text);
  ASSERT_EQ(r.ErrorCount, 0) << r.Output;
  TVemTable* t = data.TableGroup->FindTable("T");
  ASSERT_TRUE(t->StateGroup);
  EXPECT_EQ(t->StateGroup->Name, "ST");
  ASSERT_EQ(t->StateGroup->Count(), 2);
  TVemState* s1 = t->StateGroup->FindState("S1");
  EXPECT_EQ(s1->Value, 1);
  EXPECT_TRUE(s1->ReadOnlyMode);
  // READONLY ( a, b ) upper-cases its fields, while DISABLE ( x, Y ) further down keeps them as
  // written.
  EXPECT_EQ(s1->AccessFields.GetText(), "A\r\nB\r\n");
  EXPECT_FALSE(s1->DisableMode);
  EXPECT_EQ(s1->EnableFields.GetText(), "ALL\r\n");
  EXPECT_EQ(s1->Color, "clRed");
  // FOR SELF gives ForMode 1 with the named field; FOR ALL gives 2.
  EXPECT_EQ(s1->ForMode, 1);
  EXPECT_EQ(s1->ForField, "own");
  EXPECT_EQ(s1->OrderBy, "A");
  EXPECT_EQ(s1->ClassBy, "k");
  TVemState* s2 = t->StateGroup->FindState("S2");
  EXPECT_EQ(s2->Value, 1);
  EXPECT_FALSE(s2->ReadOnlyMode);
  EXPECT_EQ(s2->AccessFields.GetText(), "ALL\r\n");
  EXPECT_TRUE(s2->DisableMode);
  EXPECT_EQ(s2->EnableFields.GetText(), "x\r\nY\r\n");
  EXPECT_EQ(s2->ForMode, 2);
  EXPECT_TRUE(t->StateGroup->HasState("S2"));
  EXPECT_EQ(t->ProfileField, "PF");
  ASSERT_EQ(t->ProfileGroup->Count(), 2);
  EXPECT_EQ(t->ProfileGroup->FindProfile("P1")->Value, 7);
  EXPECT_EQ(t->ProfileGroup->FindProfile("P2")->Value, 1);
  ASSERT_EQ(t->UserGroup->Count(), 3);
  TVemTableUser* u1 = t->UserGroup->GetUser(0);
  EXPECT_EQ(u1->Name, "U1");
  ASSERT_EQ(u1->Count(), 2);
  EXPECT_EQ(u1->GetEntry(0)->Name, "ALL");
  EXPECT_EQ(u1->GetEntry(0)->States.GetText(), "S1\r\nS2\r\n");
  EXPECT_EQ(u1->GetEntry(1)->Name, "P1");
  EXPECT_EQ(data.UserGroupNames.GetText(), "U1\r\nU2\r\nu2\r\n");
  ASSERT_EQ(t->ReportGroup->Count(), 2);
  EXPECT_EQ(t->ReportGroup->GetReport(0)->Profiles.GetText(), "P1\r\n");
  EXPECT_EQ(t->ReportGroup->GetReport(1)->GetProfilesText(), "ALL");
  ASSERT_EQ(t->QueryGroup->Count(), 1);
  EXPECT_EQ(t->QueryGroup->GetQuery(0)->Profiles.GetText(), "P1\r\n");
  EXPECT_EQ(t->QueryGroup->GetQuery(0)->Fields.GetText(), "A\r\nB\r\n");
  EXPECT_EQ(t->AnalyzeFields.GetText(), "a=X\r\nB=TOTAL\r\n");
  ASSERT_EQ(t->AnalyzeGroup->Count(), 1);
  TVemAnalyze* n1 = t->AnalyzeGroup->GetAnalyze(0);
  EXPECT_EQ(n1->Profiles.GetText(), "P2\r\n");
  EXPECT_EQ(n1->RowMode, 1);
  EXPECT_EQ(n1->RowField, "X");
  EXPECT_EQ(n1->ColMode, 0);
  EXPECT_EQ(n1->ColField, "Y");
  EXPECT_EQ(n1->Aggregate, 1);
  EXPECT_EQ(n1->AggregateField, "Z");
  EXPECT_EQ(n1->RangeBy.GetText(), "R1\r\nR2\r\n");
  EXPECT_EQ(t->PrimaryKey.GetText(), "A\r\nB\r\n");
}

// Each case puts a wrong alternative in one choice and checks that the choice's own message is the
// first entry, at offset 14 right after the header; an aggregate ANALYZEFIELD does not accept,
// such as SUM, is reported as a missing ")".
TEST(DefinitionParser, ChoiceErrorsHaveTheirNumbers) {
  struct Case {
    std::string Text;
    const char* Message;
  };
  const Case cases[] = {
      {Block(Table("T", "", "GROUP G1{ A INT }", "", "STATE FIELD s{ S=1 READONLY X COLOR c }")),
       "invalid TableStateItem"},
      {Block(Table("T", "", "GROUP G1{ A INT }", "", "STATE FIELD s{ S=1 ENABLE X COLOR c }")),
       "invalid TableStateItem"},
      {Block(Table("T", "", "GROUP G1{ A INT }", "", "STATE FIELD s{ S=1 COLOR c FOR X }")),
       "invalid TableStateItem"},
      {"TABLEGROUP G{ TABLE T(t){ PLUGIN IS P DATABASE IS D USERGROUP { U TO ; } REPORT { } GROUP G1{ A INT "
       "} "
       "PRIMARY KEY ( A ) } }",
       "invalid UserItem"},
      {"TABLEGROUP G{ TABLE T(t){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { R TO X } GROUP G1{ A INT "
       "} "
       "PRIMARY KEY ( A ) } }",
       "invalid ReportItem"},
      {Block(Table("T", "", "GROUP G1{ A INT }", "QUERY COMBIN Q TO X ( A )")), "invalid QueryItem"},
      {Block(Table("T", "", "GROUP G1{ A INT }", "ANALYZE N TO X")), "invalid AnalyzeItem"},
      {Block(Table("T", "", "GROUP G1{ A INT }", "ANALYZE N ROW X")), "invalid ColumnDefine"},
      {Block(Table("T", "", "GROUP G1{ A INT }", "PROGRAM R TO X { KEY IS \"k\" HINT IS \"h\" }")),
       "invalid TableItem"},
      {Block(Table("T", "", "GROUP G1{ A INT }", "ANALYZEFIELD { A(), B(SUM) }")), "\")\" expected"},
  };
  for (const Case& c : cases) {
    TVemSQLData data;
    const TParseResult r = ParseInto(data, c.Text);
    EXPECT_GE(r.ErrorCount, 1) << c.Text;
    EXPECT_EQ(r.Output.find(std::string("\r\n") + c.Message + "\r\n"), 14u) << c.Text << r.Output;
  }
}

// A second definition of T, whether parsed later into the same model or later in the same text,
// reuses the table object: AUTOCREATE, MULTIDATABASE and USERFIELD stay as set, OWNER IS is taken,
// and field groups and programs are replaced by the second definition's.
TEST(DefinitionParser, SecondDefinitionOfATableReusesItAndKeepsFlags) {
  TVemSQLData data;
  const std::string first = Table("T", "AUTOCREATE MULTIDATABASE", "GROUP G1{ A INTEGER }",
                                  "PROGRAM X { KEY IS \"k\" HINT IS \"h\" }", "USERFIELD UF");
  const std::string second = Table("T", "OWNER IS O", "GROUP G2{ B INTEGER }");
  ASSERT_EQ(ParseInto(data, Block(first)).ErrorCount, 0);
  TVemTable* t = data.TableGroup->FindTable("T");
  ASSERT_EQ(ParseInto(data, Block(second)).ErrorCount, 0);  // merged into the same model
  ASSERT_EQ(data.TableGroup->Count(), 1);
  EXPECT_EQ(data.TableGroup->FindTable("T"), t);
  EXPECT_TRUE(t->AutoCreate);
  EXPECT_TRUE(t->MultiDatabase);
  EXPECT_EQ(t->UserField, "UF");
  EXPECT_EQ(t->OwnerName, "O");
  ASSERT_EQ(t->Count(), 1);
  EXPECT_EQ(t->GetFieldGroup(0)->Name, "G2");
  EXPECT_EQ(t->ProgramGroup->Count(), 0);
  EXPECT_EQ(t->FindField("A"), nullptr);
  EXPECT_NE(t->FindField("B"), nullptr);

  // Both in one text: one table, filled by the second.
  TVemSQLData once;
  ASSERT_EQ(ParseInto(once, Block(first + " " + second)).ErrorCount, 0);
  ASSERT_EQ(once.TableGroup->Count(), 1);
  EXPECT_TRUE(once.TableGroup->GetTable(0)->AutoCreate);
  EXPECT_EQ(once.TableGroup->GetTable(0)->GetFieldGroup(0)->Name, "G2");
}

// A view or task defined again in a later block reuses the first object and its first group name.
// The view takes the later plugin, columns, FROM and WHERE but keeps FETCH 5, which the later one
// does not state. MASTER entries of one name keep only the first (A = B, C = D; X = Y is lost),
// and defining the task again empties its details.
TEST(DefinitionParser, ViewsAndTasksAreReusedByName) {
  TVemSQLData data;
  const std::string views =
      "VIEWGROUP V1{ VIEW W{ PLUGIN IS P DATABASE IS D FETCH = 5 A ( B ) C ( D ) FROM \"f\" WHERE 'w' } } "
      "VIEWGROUP V2{ VIEW W{ PLUGIN IS Q DATABASE IS E E ( F ) FROM \"f2\" WHERE \"w2\" } }";
  const std::string tasks =
      "TASKGROUP T1{ TASK K{ PLUGIN IS P DATASET IS S MASTER ( M BY A = B , C = D ) MASTER ( M BY X = Y ) "
      "MASTER ( N BY E = F ) } }";
  ASSERT_EQ(ParseInto(data, views + " " + tasks).ErrorCount, 0);
  ASSERT_EQ(data.ViewGroup->Count(), 1);
  TVemView* w = data.ViewGroup->GetView(0);
  EXPECT_EQ(w->GroupName, "V1");
  EXPECT_EQ(w->PlugIn, "Q");
  EXPECT_EQ(w->FetchSize, 5);  // not mentioned again: kept
  EXPECT_EQ(w->ColumnNames.GetText(), "E\r\n");
  EXPECT_EQ(w->ColumnSources.GetText(), "F\r\n");
  EXPECT_EQ(w->FromText, "f2");
  EXPECT_EQ(w->WhereText, "w2");
  ASSERT_EQ(data.TaskGroup->Count(), 1);
  TVemTask* k = data.TaskGroup->GetTask(0);
  EXPECT_EQ(k->GroupName, "T1");
  EXPECT_EQ(k->DataSet, "S");
  ASSERT_EQ(k->Count(), 2);
  EXPECT_EQ(k->GetDetail(0)->Name, "M");
  EXPECT_EQ(k->GetDetail(0)->KeyPairs.GetText(), "A=B\r\nC=D\r\n");
  EXPECT_EQ(k->GetDetail(1)->KeyPairs.GetText(), "E=F\r\n");
  ASSERT_EQ(ParseInto(data, "TASKGROUP T2{ TASK K{ PLUGIN IS P DATASET IS S2 } }").ErrorCount, 0);
  EXPECT_EQ(k->Count(), 0);
  EXPECT_EQ(k->GroupName, "T1");
}

TEST(DefinitionParser, LongFromAndWhereTextsAreCut) {
  TVemSQLData data;
  // 300 characters, more than the 255 a token keeps.
  const std::string from(300, 'f');
  ASSERT_EQ(
      ParseInto(data, "VIEWGROUP V{ VIEW W{ PLUGIN IS P DATABASE IS D FROM \"" + from + "\" WHERE \"w\" } }")
          .ErrorCount,
      0);
  // The token's text is cut to 255 characters, and its first and last are taken for quotes.
  EXPECT_EQ(data.ViewGroup->GetView(0)->FromText, std::string(253, 'f'));
}

// Both cache definitions parse to one table each with no output; the field checks below show
// upper-cased DB names, FETCH 3000, the user group taken from USERGROUP and order fields in
// definition order.
TEST(DefinitionParser, CacheTableDefinitionsParse) {
  for (const char* definition : {kStudiesDefinition, kImagesDefinition}) {
    TVemSQLData data;
    const TParseResult r = ParseInto(data, Gbk(definition));
    EXPECT_EQ(r.ErrorCount, 0) << r.Output;
    EXPECT_EQ(r.Output, "");
    ASSERT_EQ(data.TableGroup->Count(), 1);
  }
  TVemSQLData studies;
  ParseInto(studies, Gbk(kStudiesDefinition));
  TVemTable* t = studies.TableGroup->FindTable(Gbk("图像单"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->DBName, "STUDIES");
  EXPECT_EQ(t->GroupName, Gbk("内部"));
  EXPECT_EQ(t->PlugIn, Gbk("普通"));
  EXPECT_EQ(t->FetchSize, 3000);
  EXPECT_TRUE(t->AutoCreate);
  EXPECT_EQ(t->PrimaryKey.GetText(), "STUDYUID\r\n");
  EXPECT_EQ(t->GetOrderFields(), "LOADDATE");
  EXPECT_EQ(studies.UserGroupNames.GetText(), Gbk("开发组") + "\r\n");
  TVemFieldGroup* uid = t->FindField("STUDYUID");
  ASSERT_NE(uid, nullptr);
  EXPECT_EQ(uid->FieldType, 1);
  EXPECT_EQ(uid->Size, "80");
  EXPECT_FALSE(uid->Nullable);
  EXPECT_EQ(uid->Prompt, Gbk("图像号"));
  EXPECT_EQ(uid->WidthInGrid, 0);
  EXPECT_EQ(t->FindField("LOADDATE")->FieldType, 11);
  EXPECT_EQ(t->FindField("STUDIESDATE")->FieldType, 9);
  TVemSQLData images;
  ParseInto(images, Gbk(kImagesDefinition));
  TVemTable* i = images.TableGroup->FindTable(Gbk("图像索引"));
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->DBName, "IMAGES");
  EXPECT_EQ(i->GetOrderFields(), "STUDYUID,SERIESUID,IMGNO");
  EXPECT_EQ(i->FindField("IMGNO")->FieldType, 3);
  EXPECT_EQ(i->PrimaryKey.GetText(), "INSTANCEUID\r\n");
}

// A table may not appear inside its own definition: as an inline lookup of itself, as its own
// DETAIL target, or as a DETAIL target within an inline lookup nested in it. Each throws
// EVemSQLError instead of recording an error.
TEST(DefinitionParser, TableUsedInsideItsOwnDefinitionIsRefused) {
  const std::string cases[] = {
      Block(Table("T", "", "GROUP G1{ A INTEGER LOOKUP A OF " + Table("T", "") + " BY \"a\" }")),
      Block(Table("T", "", "GROUP G1{ A INTEGER } DETAIL< T( t ) KEY IS ( A ) >")),
      Block(Table("T", "",
                  "GROUP G1{ A INTEGER LOOKUP A OF " +
                      Table("L", "", "GROUP G2{ B INT } DETAIL< T( t ) KEY IS ( B ) >") + " BY \"a\" }")),
  };
  for (const std::string& text : cases) {
    TVemSQLData data;
    EXPECT_THROW(ParseInto(data, text), EVemSQLError) << text;
  }
}

// Groups and tables nested more than 64 deep throw EVemSQLError naming the limit and the line; 60
// groups inside the table stay under it and parse cleanly.
TEST(DefinitionParser, NestingIsBounded) {
  std::string groups;
  for (int i = 0; i < 200; ++i) groups += "GROUP G" + IntToStr(i) + "{ ";
  groups += "A INT";
  for (int i = 0; i < 200; ++i) groups += " }";
  TVemSQLData data;
  try {
    ParseInto(data, Block(Table("T", "", groups)));
    FAIL() << "200 nested groups parsed";
  } catch (const EVemSQLError& e) {
    EXPECT_EQ(e.Message, "Definition nested deeper than 64 groups and tables at line 1");
  }
  std::string ok;
  for (int i = 0; i < 60; ++i) ok += "GROUP G" + IntToStr(i) + "{ ";
  ok += "A INT";
  for (int i = 0; i < 60; ++i) ok += " }";
  TVemSQLData data2;
  EXPECT_EQ(ParseInto(data2, Block(Table("T", "", ok))).ErrorCount, 0);
  EXPECT_NE(data2.TableGroup->FindTable("T")->FindField("A"), nullptr);
}

// The nesting limit fires inside inline lookup tables nested in each other's fields: the fields being read
// are freed while unwinding, and the lookup tables already in the root collection must not point at them.
TEST(DefinitionParser, AbandonedParseLeavesNoTableOwnedByAFreedField) {
  // Forty inline lookup tables, each inside a group of the table above it, add two levels apiece
  // and pass the 64-level limit partway down.
  std::string inner = Table("L40", "");
  for (int i = 39; i >= 0; --i)
    inner = Table("L" + IntToStr(i), "", "GROUP G{ A INTEGER LOOKUP A OF " + inner + " BY \"a\" }");
  TVemSQLData data;
  EXPECT_THROW(ParseInto(data, Block(inner)), EVemSQLError);
  ASSERT_GT(data.TableGroup->Count(), 20);
  // Every owner still pointed at is part of the model: a table of the root or a group or field under one.
  std::set<const TVemCollect*> live;
  // Collects every collection reachable from the root; a table's Owner must be null or one of
  // these.
  std::function<void(TVemCollect&)> walk = [&](TVemCollect& Item) {
    live.insert(&Item);
    for (int i = 0; i < Item.Count(); ++i) walk(*Item.GetItem(i));
  };
  walk(*data.TableGroup);
  for (int i = 0; i < data.TableGroup->Count(); ++i) {
    TVemTable* table = data.TableGroup->GetTable(i);
    EXPECT_TRUE(table->Owner == nullptr || live.count(table->Owner)) << table->Name;
    // A lookup table's FindField reads its owner field first, so this also goes through each
    // remaining Owner link.
    EXPECT_EQ(table->FindField("NONE"), nullptr) << table->Name;
  }
}

// Each parser keeps its own source, position and error count: pb's two tokens leave pa's first
// token at VIEWGROUP, and pb's missing "{" is counted only by pb.
TEST(DefinitionParser, TwoParsersDoNotDisturbEachOther) {
  TVemSQLData a;
  TVemSQLData b;
  TVemSQLParser pa;
  TVemSQLParser pb;
  pa.SetSQLData(&a);
  pb.SetSQLData(&b);
  pa.SetSource("VIEWGROUP V{ }");
  pb.SetSource("TABLEGROUP G VIEW");
  pa.LoadSource();
  pb.LoadSource();
  pa.NextToken();
  pb.NextToken();
  pb.NextToken();
  EXPECT_EQ(pa.CurrentSymbol, tkVIEWGROUP);
  pa.Parse();
  pb.Parse();
  EXPECT_EQ(pa.ErrorCount, 0);
  EXPECT_EQ(pb.ErrorCount, 1);
}
