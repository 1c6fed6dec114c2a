/*
 * Checks how the parser fills TVemFieldGroup members from the field clauses of a table. Each test
 * parses a small block built by WithGroups into a fresh TVemSQLData, or twice into one to test
 * redefinition, and then reads the model through FindTable, FindField and GetFieldGroup. Error
 * tests check the error count and that the expected message is the first entry of the parser's
 * output. Several tests also follow the tables that LOOKUP and DETAIL clauses create: their kind,
 * their Owner links and what becomes of them when the group or table holding them is dropped or
 * redefined.
 */
#include <gtest/gtest.h>

#include "DefinitionTestSupport.h"
#include "SysUtils.h"

using namespace kestra::definitions::test;

namespace {

// A block G with a table T (DATABASE IS D, AUTOCREATE) holding the given field groups; more tables may
// follow.
std::string WithGroups(const std::string& Groups, const std::string& Before = "",
                       const std::string& After = "") {
  // Before and After are spliced inside the same TABLEGROUP G, so extra tables share the block and
  // its group name with T; the key always names A, whether or not Groups defines it, as the
  // redefinition test with only K shows.
  return "TABLEGROUP G{ " + Before +
         " TABLE T( t ){ PLUGIN IS P AUTOCREATE DATABASE IS D USERGROUP { } REPORT { } " + Groups +
         " PRIMARY KEY ( A ) } " + After + " }";
}

// A second table with values of its own (plugin Q, database X, FETCH = 7, group EG), so that
// turning it into a detail table shows which of them are replaced.
const char* kOtherTable =
    "TABLE E( e ){ PLUGIN IS Q DATABASE IS X FETCH = 7 USERGROUP { } REPORT { } GROUP EG{ Z INT } "
    "PRIMARY KEY ( Z ) }";

}  // namespace

// Group names keep their case while field names are upper-cased; each field gets IsField and the
// group as Owner, and the group gets the table. A field without WIDTHINGRID reads -1.
TEST(DefinitionFieldClauses, GroupOfFields) {
  TVemSQLData data;
  const TParseResult r =
      ParseInto(data, WithGroups("GROUP g { a INTEGER, B CHAR( 10 ) NOT NULL PROMPT \"b\" }"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Output;
  TVemTable* t = data.TableGroup->FindTable("T");
  ASSERT_EQ(t->Count(), 1);
  TVemFieldGroup* g = t->GetFieldGroup(0);
  EXPECT_EQ(g->Name, "g");
  EXPECT_FALSE(g->IsField);
  EXPECT_EQ(g->Owner, t);
  ASSERT_EQ(g->Count(), 2);
  TVemFieldGroup* a = g->GetField(0);
  EXPECT_EQ(a->Name, "A");
  EXPECT_TRUE(a->IsField);
  EXPECT_EQ(a->FieldType, 3);
  EXPECT_EQ(a->Owner, g);
  TVemFieldGroup* b = g->GetField(1);
  EXPECT_EQ(b->FieldType, 1);
  EXPECT_EQ(b->Size, "10");
  EXPECT_FALSE(b->Nullable);
  EXPECT_EQ(b->Prompt, "b");
  EXPECT_EQ(b->WidthInGrid, -1);
}

// Each type spelling, lower case included, maps to a numeric code and keeps its size text with
// spaces removed, so "BLOB( 65535, 1 )" gives size "65535,1"; types written without a size give an
// empty Size. Several spellings share a code: INTEGER, int and LARGEINT all give 3.
TEST(DefinitionFieldClauses, FieldTypes) {
  struct Case {
    const char* Type;
    int32_t Code;
    const char* Size;
  };
  const Case cases[] = {
      {"SMALLINT", 2, ""},       {"INTEGER", 3, ""},    {"int", 3, ""},
      {"LARGEINT", 3, ""},       {"DATE", 9, ""},       {"BOOLEAN", 5, ""},
      {"TIME", 10, ""},          {"TIMESTAMP", 11, ""}, {"MONEY", 7, ""},
      {"AUTOINC", 14, ""},       {"BLOB", 15, ""},      {"BLOB( 65535, 1 )", 15, "65535,1"},
      {"MEMO(10)", 16, "10"},    {"CHAR( 1 )", 1, "1"}, {"CHARACTER(2)", 1, "2"},
      {"VARCHAR(3)", 1, "3"},    {"DECIMAL", 6, ""},    {"DECIMAL(15,2)", 6, "15,2"},
      {"NUMERIC(9)", 6, "9"},    {"FLOAT", 6, ""},      {"BYTES", 12, ""},
      {"BYTES( 16 )", 12, "16"},
  };
  for (const Case& c : cases) {
    TVemSQLData data;
    const TParseResult r = ParseInto(data, WithGroups(std::string("GROUP G1{ A ") + c.Type + " }"));
    ASSERT_EQ(r.ErrorCount, 0) << c.Type << r.Output;
    TVemFieldGroup* a = data.TableGroup->FindTable("T")->FindField("A");
    EXPECT_EQ(a->FieldType, c.Code) << c.Type;
    EXPECT_EQ(a->Size, c.Size) << c.Type;
  }
}

// The output begins with the 14-character "*** Errors ***" header, so a message found at offset 14
// is the first entry recorded. CHAR needs a size, CHAR and BYTES take a single number, and a
// trailing comma or an empty group is an invalid field collection.
TEST(DefinitionFieldClauses, Errors) {
  struct Case {
    const char* Groups;
    const char* Message;
  };
  const Case cases[] = {
      {"GROUP G1{ A CHAR NOT NULL }", "\"(\" expected"},
      {"GROUP G1{ A CHAR( 10, 2 ) }", "\")\" expected"},
      {"GROUP G1{ A BYTES( 10, 2 ) }", "\")\" expected"},
      {"GROUP G1{ A STRING }", "invalid FieldType"},
      {"GROUP G1{ }", "invalid FieldCollection"},
      {"GROUP G1{ A INT, }", "invalid FieldCollection"},
      {"GROUP G1{ A INT PROMT \"x\" }", "\"}\" expected"},
      {"GROUP G1{ A INT LOOKUP A OF 5 BY \"b\" }", "invalid FieldItem"},
      {"GROUP G1{ A INT LOOKUP A OF T1 WHERE X BY \"b\" }", "invalid FieldItem"},
      {"GROUP G1{ A INT LOOKUP A OF T1 }", "\"BY\" expected"},
      {"GROUP G1{ A INT } LOOKUP A = B OF 5", "invalid FieldCollection"},
      {"GROUP G1{ A INT } LOOKUP A = B OF T1 WHERE 5", "invalid FieldCollection"},
      {"GROUP G1{ A INT } DETAIL< D( d ) TO X KEY IS ( A ) >", "invalid FieldCollection"},
      {"GROUP G1{ A INT } DETAIL< D( d ) KEY IS ( A ) ", "\">\" expected"},
  };
  for (const Case& c : cases) {
    TVemSQLData data;
    const TParseResult r = ParseInto(data, WithGroups(c.Groups));
    EXPECT_GE(r.ErrorCount, 1) << c.Groups;
    EXPECT_EQ(r.Output.find(std::string("\r\n") + c.Message + "\r\n"), 14u) << c.Groups << r.Output;
  }
}

// A field with no type is reported once but still created, with FieldType -1; the options after
// its name are read as usual and the following field B is parsed too.
TEST(DefinitionFieldClauses, UnknownTypeKeepsNoTypeAndReadsOnInOptions) {
  TVemSQLData data;
  const TParseResult r = ParseInto(data, WithGroups("GROUP G1{ A PROMPT \"p\" NOT NULL, B INT }"));
  EXPECT_EQ(r.ErrorCount, 1);
  TVemFieldGroup* a = data.TableGroup->FindTable("T")->FindField("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->FieldType, -1);
  EXPECT_EQ(a->Prompt, "p");
  EXPECT_FALSE(a->Nullable);
  EXPECT_NE(data.TableGroup->FindTable("T")->FindField("B"), nullptr);
}

// Repeated scalar options overwrite (PROMPT "y" replaces "x", MINIMUM 2 replaces MIN 1, MAXIMUM 8
// replaces MAX 9), while VALUES lists append. A width larger than an int is clamped to 2147483647.
// Only HINT and DEFAULT with ON PROFILE make profile options, hence two; ON after a width adds
// none.
TEST(DefinitionFieldClauses, EveryOption) {
  TVemSQLData data;
  const TParseResult r = ParseInto(
      data,
      WithGroups(
          "GROUP G1{ A INT HINT \"h\" ON PROFILE P1 READONLY DEFAULT \"0\" ON PROFILE P1 "
          "PROMPT \"x\" PROMPT \"y\" PROMPT1 \"1\" PROMPT2 \"2\" PROMPT3 \"3\" PROMPT4 \"4\" PROMPT5 \"5\" "
          "COLOR TABLE ( \"k1\" = red, 'k2' = blue ) VALUES ( \"v1\" ) VALUES ( 'v2', \"v3\" ) "
          "BYNAME \"BA\" MIN 1 MINIMUM 2 MAX 9 MAXIMUM 8 desc CONTROL EDIT PICTUREMASK \"99\" "
          "CAN QUERY AUTO REMMBER TREEFIELD WIDTHINGRID 5 ON \"P1\" WIDTHINDIALOG 6 ON 'P2' "
          "WIDTHINMASTER 99999999999 }"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Output;
  TVemFieldGroup* a = data.TableGroup->FindTable("T")->FindField("A");
  EXPECT_EQ(a->Hint, "h");
  EXPECT_TRUE(a->ReadOnly);
  EXPECT_EQ(a->DefaultValue, "0");
  EXPECT_EQ(a->GetProfileOption("DEFAULT", "P1"), "0");
  EXPECT_EQ(a->GetProfileOption("HINT", "P1"), "h");
  EXPECT_EQ(a->Prompt, "y");  // the later value wins
  EXPECT_EQ(a->Prompt1 + a->Prompt2 + a->Prompt3 + a->Prompt4 + a->Prompt5, "12345");
  EXPECT_EQ(a->ColorKeys.GetText(), "k1\r\nk2\r\n");
  EXPECT_EQ(a->ColorValues.GetText(), "red\r\nblue\r\n");
  EXPECT_EQ(a->Values.GetText(), "v1\r\nv2\r\nv3\r\n");  // lists grow
  EXPECT_EQ(a->ByName, "BA");
  EXPECT_EQ(a->MinValue, "2");
  EXPECT_EQ(a->MaxValue, "8");
  EXPECT_EQ(a->Order, "desc");
  EXPECT_EQ(a->Control, "EDIT");
  EXPECT_EQ(a->PictureMask, "99");
  EXPECT_TRUE(a->CanQuery);
  EXPECT_TRUE(a->AutoRemember);
  EXPECT_TRUE(a->TreeField);
  EXPECT_EQ(a->WidthInGrid, 5);
  EXPECT_EQ(a->WidthInDialog, 6);
  EXPECT_EQ(a->WidthInMaster, 2147483647);
  EXPECT_EQ(a->ProfileOptions.size(), 2u);
}

// A lookup either names a table (A) or defines one inline (B). The looked-up field is upper-cased,
// WHERE SAME_PROFILE is stored as "PROFILE", and a named lookup leaves NestedTable null. The
// inline table joins the root collection with kind 0 and the field as Owner.
TEST(DefinitionFieldClauses, FieldLookupByNameAndInline) {
  TVemSQLData data;
  const TParseResult r = ParseInto(
      data,
      WithGroups("GROUP G1{ A INT LOOKUP code OF UNITS WHERE SAME_PROFILE BY \"x\" DISPLAY \"d\", "
                 "B INT LOOKUP CODE OF TABLE L( l ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } "
                 "GROUP LG{ CODE INT } PRIMARY KEY ( CODE ) } WHERE \"w\" BY \"y\" }"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Output;
  TVemTable* t = data.TableGroup->FindTable("T");
  TVemFieldGroup* a = t->FindField("A");
  EXPECT_EQ(a->LookupField, "CODE");
  EXPECT_EQ(a->LookupTable, "UNITS");
  EXPECT_EQ(a->LookupWhere, "PROFILE");
  EXPECT_EQ(a->LookupBy, "x");
  EXPECT_EQ(a->LookupDisplay, "d");
  EXPECT_EQ(a->NestedTable, nullptr);
  TVemFieldGroup* b = t->FindField("B");
  TVemTable* l = data.TableGroup->FindTable("L");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(b->NestedTable, l);
  EXPECT_EQ(b->LookupTable, "L");
  EXPECT_EQ(b->LookupWhere, "w");
  EXPECT_EQ(b->LookupBy, "y");
  EXPECT_EQ(l->Kind, 0);
  EXPECT_EQ(l->Owner, b);
  EXPECT_EQ(l->Parent, data.TableGroup.get());
  // A lookup table searches its owner field before its own fields, which is why L finds T's field
  // B.
  EXPECT_EQ(l->FindField("B"), b);  // the owner field comes first
  EXPECT_EQ(data.TableGroup->GetNamesText(1), "L\r\n");
}

// A group-level lookup stores its pairs upper-cased and joined by commas with no spaces.
TEST(DefinitionFieldClauses, GroupLookupPairs) {
  TVemSQLData data;
  ASSERT_EQ(ParseInto(data, WithGroups("GROUP G1{ A INT } LOOKUP A=B, c=d OF UNITS WHERE \"u\"")).ErrorCount,
            0);
  TVemFieldGroup* g = data.TableGroup->FindTable("T")->GetFieldGroup(0);
  EXPECT_EQ(g->LookupField, "A=B,C=D");
  EXPECT_EQ(g->LookupTable, "UNITS");
  EXPECT_EQ(g->LookupWhere, "u");
}

// After the DETAIL clause E has kind 1, the group as Owner and the group's source line, but none
// of its own groups or its FETCH of 7; database, plugin, AUTOCREATE and group name match T, fetch
// size reads 300, the DB name keeps the DETAIL's lower-case spelling and the key columns are
// upper-cased.
TEST(DefinitionFieldClauses, DetailMakesAnEarlierTableTheGroupsDetailTable) {
  TVemSQLData data;
  const TParseResult r = ParseInto(
      data, WithGroups("GROUP G1{ A INT } GROUP DG{ K INT DEFAULT \"1\" } DETAIL< E( lower ) TO ( P1 ) "
                       "KEY IS ( k, a ) READONLY AFTER 3 >",
                       kOtherTable));
  ASSERT_EQ(r.ErrorCount, 0) << r.Output;
  TVemTable* t = data.TableGroup->FindTable("T");
  TVemTable* e = data.TableGroup->FindTable("E");
  ASSERT_NE(e, nullptr);
  TVemFieldGroup* dg = t->FindFieldGroup("DG");
  EXPECT_TRUE(dg->IsDetail);
  EXPECT_EQ(dg->DetailName, "E");
  EXPECT_EQ(dg->NestedTable, e);
  EXPECT_EQ(e->Owner, dg);
  EXPECT_EQ(e->Kind, 1);
  EXPECT_EQ(e->Line, dg->Line);
  EXPECT_EQ(e->Count(), 0);  // emptied
  EXPECT_EQ(e->Database, "D");
  EXPECT_EQ(e->PlugIn, "P");
  EXPECT_TRUE(e->AutoCreate);
  EXPECT_EQ(e->GroupName, "G");
  EXPECT_EQ(e->FetchSize, 300);
  EXPECT_EQ(e->DBName, "lower");
  EXPECT_EQ(e->PrimaryKey.GetText(), "K\r\nA\r\n");
  EXPECT_EQ(e->ReadOnlyAfter, 3);
  // T's relation to E is owned by E, so its TO ( P1 ) profile is not kept.
  ASSERT_EQ(t->Details->Count(), 1);
  TVemDetailTable* relation = t->Details->GetDetail(0);
  EXPECT_EQ(relation->Name, "E");
  EXPECT_EQ(relation->Owner, e);
  EXPECT_EQ(relation->Profiles.GetCount(), 0);
  EXPECT_EQ(dg->DetailRelation, relation);
  // The detail table's fields are its owner group's; the master's queries leave the group out.
  EXPECT_NE(e->FindField("K"), nullptr);
  EXPECT_EQ(t->FindField("K"), nullptr);
  // E, being kind 1, is left out of the list of the block's tables.
  EXPECT_EQ(data.TableGroup->GetNamesText(0), "G,T\r\n");
}

// Within a group the first field of a name wins and the second is read and dropped without an
// error; the second group G1 is dropped the same way, with its field B, its DETAIL and its LOOKUP.
TEST(DefinitionFieldClauses, DuplicateMembersAreReadAndDropped) {
  TVemSQLData data;
  const TParseResult r = ParseInto(
      data,
      WithGroups("GROUP G1{ A INT PROMPT \"first\", A INT PROMPT \"second\" } "
                 "GROUP G1{ B INT } DETAIL< D( d ) KEY IS ( B ) > LOOKUP B=C OF TABLE L( l ){ PLUGIN IS P "
                 "DATABASE IS D USERGROUP { } REPORT { } GROUP LG{ C INT } PRIMARY KEY ( C ) }"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Output;
  TVemTable* t = data.TableGroup->FindTable("T");
  ASSERT_EQ(t->Count(), 1);
  EXPECT_EQ(t->FindField("A")->Prompt, "first");
  EXPECT_EQ(t->FindField("B"), nullptr);
  // The dropped group's detail and lookup tables stay in the model without an owner to point at.
  TVemTable* d = data.TableGroup->FindTable("D");
  TVemTable* l = data.TableGroup->FindTable("L");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(d->Owner, nullptr);
  EXPECT_EQ(l->Owner, nullptr);
  // With no owner field, L only finds its own fields.
  EXPECT_EQ(l->FindField("B"), nullptr);
  EXPECT_NE(l->FindField("C"), nullptr);
  EXPECT_EQ(d->GetDefaultValues(), "");
}

// A second definition of T parsed into the same model replaces its groups, so D loses its owner
// group: it finds no K, has no order fields and WriteAll leaves it out.
TEST(DefinitionFieldClauses, RedefinedMasterLeavesItsDetailTableWithoutOwner) {
  TVemSQLData data;
  const std::string master = WithGroups("GROUP DG{ K INT } DETAIL< D( d ) KEY IS ( K ) >");
  ASSERT_EQ(ParseInto(data, master).ErrorCount, 0);
  ASSERT_EQ(ParseInto(data, WithGroups("GROUP G1{ A INT }")).ErrorCount, 0);
  TVemTable* d = data.TableGroup->FindTable("D");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Owner, nullptr);
  EXPECT_EQ(d->FindField("K"), nullptr);
  EXPECT_EQ(d->GetOrderFields(), "");
  EXPECT_EQ(WriteAll(data).find("TABLE D"), std::string::npos);
}

// With E also declared as a table of the block, it ends as a kind-2 table owned by the root,
// keeping its own field Z and none of the master's; the writer emits it under its upper-cased DB
// name.
TEST(DefinitionFieldClauses, TableGroupDeclarationTakesADetailTableBack) {
  TVemSQLData data;
  const std::string e =
      "TABLE E( e ){ PLUGIN IS Q DATABASE IS X USERGROUP { } REPORT { } GROUP EG{ Z INT } "
      "PRIMARY KEY ( Z ) }";
  ASSERT_EQ(ParseInto(data, WithGroups("GROUP DG{ K INT } DETAIL< E( e ) KEY IS ( K ) >", "", e)).ErrorCount,
            0);
  TVemTable* table = data.TableGroup->FindTable("E");
  EXPECT_EQ(table->Kind, 2);
  EXPECT_EQ(table->Owner, data.TableGroup.get());
  EXPECT_NE(table->FindField("Z"), nullptr);
  EXPECT_EQ(table->FindField("K"), nullptr);
  EXPECT_NE(WriteAll(data).find("TABLE E( E){"), std::string::npos);
}

// DISPLAY is not a field option, so the option list ends before it and the group expects "}"
// there, giving one error; the PROMPT read before it is kept.
TEST(DefinitionFieldClauses, OptionsStopAtTheFirstOtherToken) {
  TVemSQLData data;
  const TParseResult r = ParseInto(data, WithGroups("GROUP G1{ A INT PROMPT \"a\" DISPLAY \"x\" , B INT }"));
  EXPECT_EQ(r.ErrorCount, 1);
  EXPECT_EQ(r.Output.find("\r\n\"}\" expected\r\n"), 14u) << r.Output;
  EXPECT_EQ(data.TableGroup->FindTable("T")->FindField("A")->Prompt, "a");
}
