/*
 * Parses definition sources and checks the exact text the writer produces: CRLF line ends, fixed
 * indentation, upper-cased names, and forms the writer fills in or rewrites, such as default
 * prompts, FETCH = 0, TO ALL and VALUE = 1. Parsed runs ParseInto and then WriteAll on the same
 * data, so each test sees how the writer renders what the parser built. OneTable wraps field
 * groups and extra clauses in a minimal table group. A few tests build the model by hand and call
 * WriteText on one object, which shows that writing can also change fields of the model.
 */
#include <gtest/gtest.h>

#include "DefinitionTestSupport.h"
#include "SysUtils.h"

using namespace kestra::definitions::test;

namespace {

// A parse error is reported, but the text is still written and returned, so the failing test also
// shows what came out.
std::string Parsed(const std::string& Text, TVemSQLData& Data) {
  const TParseResult r = ParseInto(Data, Text);
  EXPECT_EQ(r.ErrorCount, 0) << r.Output;
  return WriteAll(Data);
}

// Clauses goes after DATABASE IS D, Groups goes before PRIMARY KEY ( A ), and Tail goes after the
// key.
std::string OneTable(const std::string& Groups, const std::string& Clauses = "",
                     const std::string& Tail = "") {
  return "TABLEGROUP G{ TABLE T( t ){ PLUGIN IS P DATABASE IS D " + Clauses + " USERGROUP { } REPORT { } " +
         Groups + " PRIMARY KEY ( A ) " + Tail + "} }";
}

bool Contains(const std::string& Text, const std::string& Piece) {
  return Text.find(Piece) != std::string::npos;
}

}  // namespace

TEST(DefinitionWriter, SmallTableLayout) {
  TVemSQLData data;
  const std::string text = Parsed(
      "TABLEGROUP G{ TABLE T( t ){ PLUGIN IS P DATABASE IS D USERGROUP { U TO ALL; } REPORT { R } "
      "GROUP G1{ A INTEGER PROMPT \"a\", B VARCHAR(10) } PRIMARY KEY ( A ) } }",
      data);
  // The alias is upper-cased and followed directly by ')', FETCH = 0 is added, and a report
  // without TO gets TO ALL with a trailing space. VARCHAR(10) gains inner spaces, B without a
  // prompt gets PROMPT "B", fields are split by a line holding only the comma, and the group
  // header ends in four spaces.
  EXPECT_EQ(text,
            "TABLEGROUP G{\r\n"
            "  TABLE T( T){\r\n"
            "    PLUGIN IS P\r\n"
            "    DATABASE IS D FETCH = 0\r\n"
            "    USERGROUP {\r\n"
            "      U TO ALL;\r\n"
            "    }\r\n"
            "    REPORT {\r\n"
            "      R TO ALL \r\n"
            "    }\r\n"
            "    GROUP G1{    \r\n"
            "      A INTEGER\r\n"
            "        PROMPT \"a\"\r\n"
            "      ,\r\n"
            "      B VARCHAR( 10 )\r\n"
            "        PROMPT \"B\"\r\n"
            "    }\r\n"
            "    PRIMARY KEY ( A )\r\n"
            "  }\r\n"
            "}\r\n");
}

TEST(DefinitionWriter, EmptyCollectionsWriteNothing) {
  TVemSQLData data;
  // A fresh TVemSQLData already holds the three groups, and each writes nothing while empty.
  EXPECT_EQ(data.TableGroup->WriteText(""), "");
  EXPECT_EQ(data.ViewGroup->WriteText(""), "");
  EXPECT_EQ(data.TaskGroup->WriteText(""), "");
  // Detail and lookup tables alone open no block, and so close none either.
  auto detail = std::make_unique<TVemTable>(data.TableGroup.get(), "D");
  detail->Kind = 1;
  data.TableGroup->Add(detail);
  EXPECT_EQ(data.TableGroup->WriteText(""), "");
}

TEST(DefinitionWriter, TableWithoutPlugInGetsTheDefaultOne) {
  TVemSQLData data;
  auto table = std::make_unique<TVemTable>(data.TableGroup.get(), "T");
  TVemTable* t = table.get();
  data.TableGroup->Add(table);
  // WriteText fills in the missing PlugIn with the default name as it writes, so the model changes
  // too. An empty database name leaves two spaces before FETCH.
  const std::string text = t->WriteText("");
  EXPECT_TRUE(Contains(text, "  PLUGIN IS " + Gbk("普通") + "\r\n")) << text;
  EXPECT_EQ(t->PlugIn, Gbk("普通"));
  EXPECT_TRUE(Contains(text, "  DATABASE IS  FETCH = 0\r\n"));
}

TEST(DefinitionWriter, FieldLines) {
  struct Case {
    const char* Field;
    std::vector<std::string> Lines;
  };
  // Each case lists lines that must appear somewhere in the written table. WIDTHINGRID alone is
  // copied to WIDTHINDIALOG, and BLOB loses its size. A string holding a double quote is written
  // in single quotes, and one holding an apostrophe in double quotes. Lookup field names are
  // upper-cased, an empty BY is still written, and lists lose the spaces after their commas.
  const Case cases[] = {
      {"A INT WIDTHINGRID 10",
       {"      A INTEGER\r\n", "        PROMPT \"A\"\r\n", "        WIDTHINGRID 10\r\n",
        "        WIDTHINDIALOG 10\r\n"}},
      {"A INT WIDTHINDIALOG 4 WIDTHINMASTER 2",
       {"        WIDTHINDIALOG 4\r\n", "        WIDTHINMASTER 2\r\n"}},
      {"A BYTES(8) NOT NULL CAN QUERY TREEFIELD AUTO REMMBER READONLY",
       {"      A BYTES( 8 )\r\n",
        "        NOT NULL\r\n        CAN QUERY\r\n        TREEFIELD\r\n"
        "        AUTO REMMBER\r\n        READONLY\r\n"}},
      {"A BLOB(65535,1) DEFAULT \"d\" ON PROFILE P1 DEFAULT \"e\" PROMPT \"p\" ON PROFILE P1 PROMPT2 \"two\"",
       {"      A BLOB\r\n",
        "        DEFAULT \"d\" ON PROFILE P1\r\n        DEFAULT \"e\"\r\n"
        "        PROMPT \"p\" ON PROFILE P1\r\n        PROMPT2 \"two\"\r\n        PROMPT \"p\"\r\n"}},
      {"A INT HINT 'say \"x\"' BYNAME \"it's\" Ascending CONTROL EDIT",
       {"        HINT 'say \"x\"'\r\n", "        BYNAME \"it's\"\r\n", "        Ascending\r\n",
        "        CONTROL EDIT\r\n"}},
      {"A INT LOOKUP c OF UNITS WHERE SAME_PROFILE BY \"x\" DISPLAY \"n\"",
       {"        LOOKUP C OF UNITS  WHERE SAME_PROFILE\r\n        BY \"x\"        DISPLAY \"n\"\r\n"}},
      {"A INT LOOKUP c OF UNITS BY \"\"", {"        LOOKUP C OF UNITS\r\n        BY \"\"\r\n"}},
      {"A INT VALUES ( \"1\", 'a\"b' ) COLOR TABLE ( \"k\" = red, \"l\" = blue )",
       {"        VALUES ( \"1\",'a\"b' )\r\n", "        COLOR TABLE ( \"k\"=red,\"l\"=blue )\r\n"}},
  };
  for (const Case& c : cases) {
    TVemSQLData data;
    const std::string text = Parsed(OneTable(std::string("GROUP G1{ ") + c.Field + " }"), data);
    for (const std::string& line : c.Lines)
      EXPECT_TRUE(Contains(text, line)) << c.Field << "\n" << line << "\n" << text;
  }
}

TEST(DefinitionWriter, StateClauses) {
  TVemSQLData data;
  // S1 has no FOR clause and is written with FOR ALL. The state field name and the field names in
  // WRITEONLY and DISABLE lists are upper-cased, while COLOR and CLASS BY values keep their text.
  const std::string text =
      Parsed(OneTable("GROUP G1{ A INT }",
                      "STATE FIELD st{ S1=1 READONLY ALL DISABLE ALL COLOR c "
                      "S2=2 WRITEONLY ( a, b ) DISABLE ( A, B ) COLOR d FOR OWNER ( O ) ORDER BY X "
                      "CLASS BY \"k\" S3=3 ENABLE ( E ) COLOR e FOR SELF ( F ) }"),
             data);
  EXPECT_TRUE(Contains(text,
                       "    STATE FIELD ST{\r\n"
                       "      S1=1\r\n"
                       "        READONLY  ALL \r\n"
                       "        DISABLE  ALL \r\n"
                       "        COLOR c\r\n"
                       "        FOR ALL \r\n"
                       "      S2=2\r\n"
                       "        WRITEONLY  ( A,B )\r\n"
                       "        DISABLE ( A,B )\r\n"
                       "        COLOR d\r\n"
                       "        FOR OWNER ( O )\r\n"
                       "        ORDER BY X\r\n"
                       "        CLASS BY \"k\"\r\n"
                       "      S3=3\r\n"
                       "        ENABLE ( E )\r\n"
                       "        COLOR e\r\n"
                       "        FOR SELF ( F )\r\n"
                       "    }\r\n"))
      << text;
}

TEST(DefinitionWriter, TableClauses) {
  TVemSQLData data;
  // FETCH = 70000 comes back as 4464, which is 70000 minus 65536, so the count wraps at 65536. P2
  // has no value and is written with VALUE = 1, A() in ANALYZEFIELD becomes A(NONE), and an
  // ANALYZE without TO gets TO ALL.
  const std::string text = Parsed(
      "TABLEGROUP G{ TABLE T( t ){ PLUGIN IS P AUTOCREATE MULTIDATABASE NEEDLOCK OWNER IS O DATABASE IS D "
      "FETCH = 70000 USERFIELD UF PROFILE FIELD pf( P1 < VALUE = 3 >, P2 ) "
      "USERGROUP { U TO ALL ( S1, S2 ), P1; } REPORT { R TO ( P1, P2 ) } GROUP G1{ A INT } PRIMARY KEY ( A, "
      "B ) "
      "QUERY COMBIN Q TO ( P1 ) ( A, B ) ANALYZEFIELD { A(), B(TOTAL) } "
      "ANALYZE N ROW SPERATE ON X COL GROUP BY Y CAL ( Z ) RANGE BY ( A, B ) "
      "TRIGGER{ t := 1; } PROGRAM PR TO ( P2 ) { KEY IS \"F1\" HINT IS \"h\" IMAGEINDEX = 2 } } }",
      data);
  const char* pieces[] = {
      "    AUTOCREATE \r\n    MULTIDATABASE \r\n    NEEDLOCK \r\n    OWNER IS O\r\n",
      "    DATABASE IS D FETCH = 4464\r\n    USERFIELD UF\r\n",
      "    PROFILE FIELD PF( P1< VALUE = 3 >,P2< VALUE = 1 > )\r\n",
      "      U TO ALL ( S1 , S2 ) , P1;\r\n",
      "      R TO ( P1,P2 ) \r\n",
      "    PRIMARY KEY ( A,B )\r\n",
      "    QUERY COMBIN Q TO ( P1 ) ( A,B )\r\n",
      "    ANALYZEFIELD { A(NONE),B(TOTAL) }\r\n",
      "    ANALYZE N TO ALL\r\n      ROW  SPERATE ON X\r\n      COL GROUP BY Y\r\n      CAL( Z )\r\n"
      "      RANGE BY( A,B )\r\n",
      "    TRIGGER{t := 1; }\r\n",
      "    PROGRAM PR TO ( P2 ){ KEY IS \"F1\"  HINT IS \"h\" IMAGEINDEX = 2}\r\n",
  };
  for (const char* piece : pieces) EXPECT_TRUE(Contains(text, piece)) << piece << "\n" << text;
}

TEST(DefinitionWriter, GroupDetailThenLookup) {
  TVemSQLData data;
  // The DETAIL clause follows the closing brace of the groups, and its TO ( P1 ) is written as TO
  // ALL. The lookup's field names are upper-cased. A WHERE with a string gets two spaces after
  // WHERE, and one with SAME_PROFILE gets two spaces before it.
  const std::string text = Parsed(
      OneTable("GROUP G1{ A INT } GROUP DG{ K INT } DETAIL< E( e ) TO ( P1 ) KEY IS ( K ) READONLY AFTER 2 > "
               "LOOKUP K = a OF UNITS WHERE SAME_PROFILE GROUP LG{ L INT } LOOKUP L=M OF UNITS WHERE \"w\""),
      data);
  EXPECT_TRUE(Contains(text,
                       "    }\r\n"
                       "    DETAIL<E( e )\r\n"
                       "      TO ALL\r\n"
                       "      KEY IS ( K ) READONLY AFTER 2>\r\n"
                       "    LOOKUP K=A OF UNITS  WHERE SAME_PROFILE\r\n"))
      << text;
  EXPECT_TRUE(Contains(text, "    LOOKUP L=M OF UNITS WHERE  \"w\"\r\n")) << text;
}

TEST(DefinitionWriter, ViewBlocksAndTaskMasters) {
  TVemSQLData data;
  const std::string text = Parsed(
      "VIEWGROUP V1{ VIEW A{ PLUGIN IS P DATABASE IS D C1 ( S1 ) FROM \"f\" WHERE 'w \"x\"' } } "
      "VIEWGROUP V2{ VIEW B{ PLUGIN IS P DATABASE IS D FETCH = 9 FROM \"f\" WHERE \"\" } } "
      "TASKGROUP T1{ TASK K{ PLUGIN IS P DATASET IS S MASTER ( M BY A = B , C = D ) } }",
      data);
  // Task groups are written before view groups even though the source declares them last. Each
  // closing brace of a task, view or group carries a comment naming what it closes, and MASTER is
  // indented by only two spaces.
  EXPECT_EQ(text,
            "TASKGROUP T1{\r\n"
            "  TASK K{\r\n"
            "    PLUGIN IS P\r\n"
            "    DATASET IS S  \r\n"
            "  MASTER ( M BY A=B , C=D )\r\n"
            "  " +
                Gbk("}(*任务") + "K*)\r\n" + Gbk("}(*任务组：任务*)") +
                "\r\n"
                "VIEWGROUP V1{\r\n"
                "  VIEW A{\r\n"
                "    PLUGIN IS P\r\n"
                "    DATABASE IS D FETCH = 0\r\n"
                "      C1( S1 )\r\n"
                "    FROM \"f\"\r\n"
                "    WHERE 'w \"x\"'\r\n"
                "  }(*VIEW:A*)\r\n" +
                Gbk("}(*VIEW组：V1*)") +
                "\r\n"
                "VIEWGROUP V2{\r\n"
                "  VIEW B{\r\n"
                "    PLUGIN IS P\r\n"
                "    DATABASE IS D FETCH = 9\r\n"
                "    FROM \"f\"\r\n"
                "    WHERE \"\"\r\n"
                "  }(*VIEW:B*)\r\n" +
                Gbk("}(*VIEW组：V2*)") + "\r\n");
}

TEST(DefinitionWriter, ProfileGroupWritesParentheses) {
  // The group is built by hand with no parent, and profiles without a value are written with VALUE
  // = 1.
  TVemProfileGroup group(nullptr, "PF");
  for (const char* name : {"A", "B"}) {
    auto profile = std::make_unique<TVemProfile>(&group, name);
    group.Add(profile);
  }
  EXPECT_EQ(group.WriteText(""), "  PROFILE FIELD PF( A< VALUE = 1 >,B< VALUE = 1 > )\r\n");
}

TEST(DefinitionWriter, InlineLookupTableIsWrittenInItsClause) {
  TVemSQLData data;
  const std::string text = Parsed(
      OneTable("GROUP G1{ A INT LOOKUP C OF TABLE L( l ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } "
               "GROUP LG{ C INT } PRIMARY KEY ( C ) } WHERE \"w\" BY \"b\" DISPLAY \"d\" }"),
      data);
  // The inline table is written in full after LOOKUP C OF, and the WHERE, BY and DISPLAY parts
  // follow its closing brace.
  EXPECT_TRUE(Contains(text, "        LOOKUP C OF \r\n        TABLE L( L){\r\n")) << text;
  EXPECT_TRUE(Contains(text, "        }\r\n WHERE  \"w\"        BY \"b\"\r\n        DISPLAY \"d\"    }\r\n"))
      << text;
  // Written once, inside the clause: not as a table of the block.
  EXPECT_EQ(text.find("TABLE L("), text.rfind("TABLE L("));
}

TEST(DefinitionWriter, TableAndTaskBlocksChangeWithTheBlockName) {
  TVemSQLData data;
  const std::string table =
      " TABLE %( t ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } GROUP G1{ A INT } "
      "PRIMARY KEY ( A ) }";
  // Puts the table name in place of the % in the template.
  auto named = [&](const std::string& Name) {
    std::string t = table;
    t.replace(t.find('%'), 1, Name);
    return t;
  };
  const std::string text =
      Parsed("TABLEGROUP G1{" + named("A") + " } TABLEGROUP G2{" + named("B") + named("C") +
                 " } TASKGROUP K1{ TASK X{ PLUGIN IS P DATASET IS S } } TASKGROUP K2{ TASK Y{ PLUGIN IS P "
                 "DATASET IS S } }",
             data);
  // A table in the same group as the one before it goes on inside that group's block, while a new
  // group name closes the block and opens another. Searching past b finds no third TABLEGROUP
  // header.
  const size_t a = text.find("TABLEGROUP G1{\r\n  TABLE A(");
  const size_t b = text.find("  }\r\n}\r\nTABLEGROUP G2{\r\n  TABLE B(");
  const size_t c = text.find("  TABLE C(");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(c, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(text.find("TABLEGROUP", b + 20), std::string::npos);
  // Task groups change blocks the same way: K1's block is closed right before K2's opens.
  EXPECT_NE(text.find("X*)\r\n}\r\nTASKGROUP K2{\r\n"), std::string::npos) << text;
}
