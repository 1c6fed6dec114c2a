#include <gtest/gtest.h>

#include "DefinitionTestSupport.h"

using namespace kestra::definitions::test;

namespace {

struct TRound {
  std::string Model;  // what the writer keeps of the model
  std::string Text;   // the model written
};

TRound Round(const std::string& Text) {
  TVemSQLData data;
  const TParseResult r = ParseInto(data, Text);
  EXPECT_EQ(r.ErrorCount, 0) << r.Output << "\n" << Text;
  TRound round;
  round.Model = DumpModel(data, true);
  round.Text = WriteAll(data);
  return round;
}

}  // namespace

TEST(DefinitionRoundTrip, ParseWriteParseIsAFixedPoint) {
  const std::pair<const char*, const char*> fixtures[] = {
      {"all clauses", kAllClausesDefinition},
      {"studies", kStudiesDefinition},
      {"images", kImagesDefinition},
  };
  for (const auto& [name, definition] : fixtures) {
    const TRound first = Round(Gbk(definition));
    const TRound second = Round(first.Text);
    EXPECT_EQ(second.Model, first.Model) << name;
    EXPECT_EQ(second.Text, first.Text) << name;
  }
}

TEST(DefinitionRoundTrip, WrittenFormsTheGrammarReads) {
  const std::string text = Round(Gbk(kAllClausesDefinition)).Text;
  for (const char* piece :
       {"  CLASS BY \"kind\"", "  WHERE SAME_PROFILE", " BYTES( 8 )",
        "  MASTER ( VISIT BY ID=PID , NAME=PNAME )", "PROFILE FIELD DEPT( P1< VALUE = 10 >,P2< VALUE = 1 > )",
        "HINT 'say \"hi\"'", "FROM 'P \"q\"'"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
  EXPECT_LT(text.find("DETAIL<VISIT"), text.find("LOOKUP PID=ID,UNIT=CODE OF UNITS"));
  EXPECT_EQ(text.find("CLASSIFY"), std::string::npos);
  EXPECT_EQ(text.find("SAME PROFILE"), std::string::npos);
}

TEST(DefinitionRoundTrip, FirstRoundNormalisesThenStays) {
  // Forms the writer normalises: type spellings, missing prompts and dialog widths, dropped MIN, MAX,
  // PICTUREMASK and state defaults, FETCH, TO ALL, FOR ALL and IMAGEINDEX written out.
  const std::string text =
      "TABLEGROUP G{ TABLE T( t ){ PLUGIN IS P DATABASE IS D STATE FIELD s{ S=1 DEFAULT ( A = \"1\" ) COLOR "
      "c } "
      "USERGROUP { } REPORT { R } GROUP G1{ A SMALLINT MIN 1 MAX 2 PICTUREMASK \"9\", B MONEY WIDTHINGRID 3, "
      "C AUTOINC, D CHARACTER( 4 ), E NUMERIC( 5, 1 ), F LARGEINT, H MEMO( 9 ) } PRIMARY KEY ( A ) "
      "PROGRAM PR { KEY IS \"k\" HINT IS \"h\" } } }";
  TVemSQLData data;
  ASSERT_EQ(ParseInto(data, text).ErrorCount, 0);
  const std::string first = WriteAll(data);
  TVemSQLData again;
  ASSERT_EQ(ParseInto(again, first).ErrorCount, 0);
  TVemTable* t = again.TableGroup->FindTable("T");
  EXPECT_EQ(t->FindField("A")->FieldType, 3);
  EXPECT_EQ(t->FindField("A")->Prompt, "A");
  EXPECT_EQ(t->FindField("A")->MinValue, "");
  EXPECT_EQ(t->FindField("B")->FieldType, 6);
  EXPECT_EQ(t->FindField("B")->WidthInDialog, 3);
  EXPECT_EQ(t->FindField("C")->FieldType, 3);
  EXPECT_EQ(t->FindField("H")->Size, "");
  const TRound second = Round(first);
  EXPECT_EQ(second.Text, first);
}

TEST(DefinitionRoundTrip, DetailRekindingAndInlineTablesKeepTheirPlace) {
  // E is declared, then taken as a detail table, then declared again; L is an inline lookup table that a
  // later field takes over.
  const std::string text =
      "TABLEGROUP G{ TABLE E( e ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } GROUP EG{ Z INT } "
      "PRIMARY KEY ( Z ) } "
      "TABLE T( t ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } "
      "GROUP G1{ A INT LOOKUP C OF TABLE L( l ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } "
      "GROUP LG{ C INT } PRIMARY KEY ( C ) } BY \"b\", "
      "B INT LOOKUP C OF TABLE L( l2 ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } "
      "GROUP LG{ C2 INT } PRIMARY KEY ( C2 ) } BY \"b\" } "
      "GROUP DG{ K INT } DETAIL< E( e ) KEY IS ( K ) > PRIMARY KEY ( A ) } }";
  // The first round writes the prompts out and names the taken-over lookup table; from then on nothing moves.
  const TRound first = Round(text);
  const TRound second = Round(first.Text);
  const TRound third = Round(second.Text);
  EXPECT_EQ(second.Text, first.Text);
  EXPECT_EQ(third.Text, second.Text);
  EXPECT_EQ(third.Model, second.Model);
  // E, taken by the DETAIL clause after its declaration, lives on as the detail table only.
  EXPECT_EQ(first.Text.find("TABLE E("), std::string::npos) << first.Text;
  EXPECT_NE(first.Text.find("DETAIL<E( e )"), std::string::npos) << first.Text;
}

// A table named in a DETAIL clause and declared in the group afterwards stays a declared table; written
// with the declaration first (its name sorts first), reading would let the DETAIL clause take it over and
// the next write drop it.
TEST(DefinitionRoundTrip, TableDeclaredAfterItsDetailClauseKeepsItsDeclaration) {
  const std::string text =
      "TABLEGROUP G{ TABLE M( m ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } "
      "GROUP MG{ K INT } DETAIL< A( a ) KEY IS ( K ) READONLY AFTER 5 > PRIMARY KEY ( K ) } "
      "TABLE A( a ){ PLUGIN IS P DATABASE IS D FETCH = 40 USERGROUP { } REPORT { } GROUP AG{ Z INT } "
      "PRIMARY KEY ( Z ) } }";
  const TRound first = Round(text);
  const TRound second = Round(first.Text);
  const TRound third = Round(second.Text);
  // The first round writes the prompts out; from then on nothing moves, and A stays declared.
  for (const TRound* round : {&first, &second, &third}) {
    EXPECT_NE(round->Text.find("TABLE A("), std::string::npos) << round->Text;
    EXPECT_LT(round->Text.find("DETAIL<A( "), round->Text.find("TABLE A(")) << round->Text;
  }
  EXPECT_EQ(third.Model, second.Model);
  EXPECT_EQ(third.Text, second.Text);
}
