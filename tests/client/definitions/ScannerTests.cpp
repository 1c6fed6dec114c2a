/*
 * Drives the definition scanner directly and pins down its lexical rules: keyword and symbol
 * codes, identifier, number, string and nested-comment forms, GBK bytes, line and column counting,
 * the end-of-source token, the 255-character text limit and how often errors are reported. Scan
 * loads a source and collects every token with its text and position, and Codes and Texts take one
 * column of that list. A scanner needs SourceStream set and LoadSource called before GetToken or
 * NextToken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefinitionTestSupport.h"
#include "VemSQLScanner.h"

using namespace kestra::definitions::test;

namespace {

// One scanned token: its code, the source text under it as GetSourceText returns it, and the line
// and column the scanner recorded.
struct TToken {
  int32_t Code;
  std::string Text;
  int32_t Line;
  int32_t Column;
};

// Every token up to and including the end of the source.
std::vector<TToken> Scan(std::string_view Text) {
  TVemSQLScanner scanner;
  scanner.SourceStream = std::string(Text);
  scanner.LoadSource();
  std::vector<TToken> tokens;
  // The guard stops the loop at 1000 tokens, so a scanner that never returns tkEOF fails the test
  // instead of hanging it. The tkEOF token itself is kept, and its text is a single NUL byte.
  for (int guard = 0; guard < 1000; ++guard) {
    const int32_t code = scanner.GetToken();
    tokens.push_back({code, scanner.GetSourceText(scanner.TokenPos, scanner.TokenLength), scanner.TokenLine,
                      scanner.TokenColumn});
    if (code == tkEOF) break;
  }
  return tokens;
}

std::vector<int32_t> Codes(std::string_view Text) {
  std::vector<int32_t> codes;
  for (const TToken& t : Scan(Text)) codes.push_back(t.Code);
  return codes;
}

std::vector<std::string> Texts(std::string_view Text) {
  std::vector<std::string> texts;
  for (const TToken& t : Scan(Text)) texts.push_back(t.Text);
  return texts;
}

}  // namespace

TEST(DefinitionScanner, KeywordsMatchInAnyCaseAndKeepTheirText) {
  for (const char* text : {"table", "Table", "TABLE", "tAbLe"}) {
    const std::vector<TToken> tokens = Scan(text);
    ASSERT_EQ(tokens.size(), 2u) << text;
    EXPECT_EQ(tokens[0].Code, tkTABLE) << text;
    EXPECT_EQ(tokens[0].Text, text);
  }
}

TEST(DefinitionScanner, EveryKeywordAndSymbolHasItsCode) {
  // Codes 5 to 122 each have a spelling that scans back to that code alone. Code 4 (a single
  // special character, as the '.' in "1.5" shows) and code 123 have no spelling, so the two checks
  // below mark the ends of the table.
  for (int32_t code = 5; code <= 122; ++code) {
    const std::string spelling(TokenSpelling(code));
    ASSERT_FALSE(spelling.empty()) << code;
    EXPECT_EQ(Codes(spelling), (std::vector<int32_t>{code, tkEOF})) << spelling;
  }
  EXPECT_EQ(TokenSpelling(4), "");
  EXPECT_EQ(TokenSpelling(123), "");
  // Near misses stay identifiers.
  EXPECT_EQ(Codes("TABLES PROMPT6 SAME_PROFILES _TABLE"), (std::vector<int32_t>{1, 1, 1, 1, 0}));
}

TEST(DefinitionScanner, TokenClasses) {
  struct Case {
    const char* Text;
    std::vector<int32_t> Codes;
  };
  // As the cases show, 0 is tkEOF, 1 is tkIdent, 4 is a special character and 123 is a character
  // that starts no token. Dots and underscores stay inside identifiers, and numbers take no sign
  // or fraction. "(*" opens a comment even in "(*)"; comments nest and run to the end when
  // unclosed. A doubled quote ends one string and starts another, and a line break or tab inside a
  // string makes it unexpected.
  const Case cases[] = {
      {"ABC.DEF_1", {tkIdent, tkEOF}},
      {"1.5", {tkNumber, tkSpecial, tkNumber, tkEOF}},
      {"-1", {tkSpecial, tkNumber, tkEOF}},
      {"% * . / : @", {4, 4, 4, 4, 4, 4, 0}},
      {"( ) , ; { } = < >", {16, 17, 24, 54, 6, 7, 15, 55, 57, 0}},
      {"! # $ & + ? [ \\ ] ^ ` | ~", {123, 123, 123, 123, 123, 123, 123, 123, 123, 123, 123, 123, 123, 0}},
      {"\x7f \x80", {123, 123, 0}},
      {"a1 _x 9z", {tkIdent, tkIdent, tkNumber, tkIdent, tkEOF}},
      {"(* a (* b *) c *) X", {tkIdent, tkEOF}},
      {"(A", {tkLParen, tkIdent, tkEOF}},
      {"(**) X (***) Y", {tkIdent, tkIdent, tkEOF}},
      {"(*) still a comment *) X", {tkIdent, tkEOF}},
      {"X (* never closed TABLE", {tkIdent, tkEOF}},
      {"X (* (* closed once *) TABLE", {tkIdent, tkEOF}},
      {"'it''s'", {tkString, tkString, tkEOF}},
      {"\"ab\ncd\"", {tkNotExpected, tkIdent, tkNotExpected, tkEOF}},
      {"'abc", {tkNotExpected, tkEOF}},
      {"\"a\tb\"", {tkNotExpected, tkIdent, tkNotExpected, tkEOF}},
      {"A\x1A"
       "B",
       {tkIdent, tkEOF}},
      {"", {tkEOF}},
      {"  \t\r\n ", {tkEOF}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.Text), c.Codes) << c.Text;
  // A NUL byte ends the source like a Ctrl-Z.
  EXPECT_EQ(Codes(std::string_view("A\0B", 3)), (std::vector<int32_t>{tkIdent, tkEOF}));
  // A token's text keeps its quotes, and an apostrophe inside a double-quoted string does not end
  // the string.
  EXPECT_EQ(Texts("'it''s' \"x'y\""),
            (std::vector<std::string>{"'it'", "'s'", "\"x'y\"", std::string(1, '\0')}));
}

TEST(DefinitionScanner, GbkNamesAreScannedByteByByte) {
  const std::string name = Gbk("默认");
  // Bytes of a GBK character carry an identifier on, so a two-character name scans as one token.
  EXPECT_EQ(Texts(name + " X"), (std::vector<std::string>{name, "X", std::string(1, '\0')}));
  // 丂 is 81 40: its second byte "@" ends the identifier inside the character.
  const std::string split = Gbk("丂");
  ASSERT_EQ(split, "\x81\x40");
  EXPECT_EQ(Codes(split), (std::vector<int32_t>{tkIdent, tkSpecial, tkEOF}));
  // 乤 is 81 61: a lower-case letter as second byte goes on, and the text keeps it as it was.
  const std::string letter = Gbk("乤");
  ASSERT_EQ(letter, "\x81\x61");
  EXPECT_EQ(Texts(letter + "B"), (std::vector<std::string>{letter + "B", std::string(1, '\0')}));
  // The byte 128 ends an identifier and is no token.
  EXPECT_EQ(Codes("AB\x80"
                  "C"),
            (std::vector<int32_t>{tkIdent, tkNotExpected, tkIdent, tkEOF}));
}

TEST(DefinitionScanner, LinesAndColumns) {
  struct Case {
    const char* Text;
    int32_t Line;
    int32_t Column;  // of the token X
  };
  const Case cases[] = {
      {"X", 1, 2},          {"  X", 1, 4},    {"A\r\nX", 2, 2}, {"A\nX", 2, 1},           {"A\rX", 2, 1},
      {"A\r\n\r\nX", 3, 2}, {"A\n\rX", 3, 1}, {"A\n\nX", 3, 1}, {"(* a\r\n b *)X", 2, 7}, {"(\r\nX", 2, 2},
      {"\"a\r\nX", 2, 2},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (const TToken& t : Scan(c.Text)) {
      if (t.Text != "X") continue;
      found = true;
      EXPECT_EQ(t.Line, c.Line) << c.Text;
      EXPECT_EQ(t.Column, c.Column) << c.Text;
    }
    EXPECT_TRUE(found) << c.Text;
  }
}

TEST(DefinitionScanner, EndOfSourceRepeatsAtTheSamePlace) {
  TVemSQLScanner scanner;
  scanner.SourceStream = "A\r\n";
  scanner.LoadSource();
  EXPECT_EQ(scanner.GetToken(), tkIdent);
  EXPECT_EQ(scanner.GetToken(), tkEOF);
  // After the first tkEOF the scanner stays put: each later call returns tkEOF at the same
  // position and line. The line is 2 here because the \r\n was consumed.
  const int32_t pos = scanner.TokenPos;
  const int32_t line = scanner.TokenLine;
  EXPECT_EQ(line, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(scanner.GetToken(), tkEOF);
    EXPECT_EQ(scanner.TokenPos, pos);
    EXPECT_EQ(scanner.TokenLine, line);
  }
  // A scanner whose SourceStream was never set loads as an empty source.
  TVemSQLScanner empty;
  empty.LoadSource();
  EXPECT_EQ(empty.GetToken(), tkEOF);
  EXPECT_EQ(empty.TokenLine, 1);
}

TEST(DefinitionScanner, TextsAreCutTo255Characters) {
  const std::string ident(300, 'A');
  const std::string text = Scan(ident)[0].Text;
  EXPECT_EQ(text, std::string(255, 'A'));
  TVemSQLScanner scanner;
  scanner.SourceStream = "AB";
  scanner.LoadSource();
  // GetSourceText cuts any length to 255, fills positions past the end with NUL bytes, and returns
  // an empty string for length zero.
  EXPECT_EQ(scanner.GetSourceText(0, 256).size(), 255u);
  EXPECT_EQ(scanner.GetSourceText(0, 4), std::string("AB\0\0", 4));
  EXPECT_EQ(scanner.GetSourceText(5, 1), std::string(1, '\0'));
  EXPECT_EQ(scanner.GetSourceText(0, 0), "");
}

TEST(DefinitionScanner, LexStringIsTheTokenJustConsumed) {
  TVemSQLScanner scanner;
  scanner.SourceStream = "table Patient";
  scanner.LoadSource();
  // NextToken reads one token ahead. CurrentSymbol holds the token it just read, while LexString
  // gives the text of the token that was current before the call.
  scanner.NextToken();
  EXPECT_EQ(scanner.CurrentSymbol, tkTABLE);
  scanner.NextToken();
  EXPECT_EQ(scanner.LexString(), "table");
  scanner.NextToken();
  EXPECT_EQ(scanner.LexString(), "Patient");
}

TEST(DefinitionScanner, SourceLongerThanSixteenMegabytesIsScannedWhole) {
  // Once cut into at most 1025 blocks of 16384 bytes: a longer source ran off the block table.
  std::string source = "(*";
  // 17 MiB sit inside a single comment, so the only tokens are TAIL and tkEOF.
  source.append(17u * 1024 * 1024, 'x');
  source += "*) TAIL";
  const std::vector<TToken> tokens = Scan(source);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].Text, "TAIL");
  EXPECT_EQ(tokens[0].Code, tkIdent);
}

TEST(DefinitionScanner, ErrorsWithinTwoTokensOfTheLastAreNotReported) {
  TVemSQLScanner scanner;
  std::vector<int32_t> reported;
  scanner.ErrorHandler = [&](int32_t n, int32_t, int32_t, int32_t) { reported.push_back(n); };
  scanner.SourceStream = "A B C D E";
  scanner.LoadSource();
  scanner.NextToken();  // A
  scanner.Expect(tkTABLE);
  scanner.Expect(tkVIEW);   // suppressed: no token read since the last error
  scanner.NextToken();      // B
  scanner.Expect(tkTABLE);  // suppressed: one token since
  scanner.NextToken();      // C
  scanner.NextToken();      // D
  scanner.Expect(tkTASK);   // two tokens since: reported
  // A matching Expect consumes the token, so LexString then gives D.
  scanner.Expect(tkIdent);  // matches D
  EXPECT_EQ(reported, (std::vector<int32_t>{tkTABLE, tkTASK}));
  EXPECT_EQ(scanner.LexString(), "D");
}

TEST(DefinitionScanner, TwoScannersDoNotShareState) {
  TVemSQLScanner a;
  TVemSQLScanner b;
  a.SourceStream = "TABLE";
  b.SourceStream = "VIEW";
  a.LoadSource();
  b.LoadSource();
  a.NextToken();
  b.NextToken();
  EXPECT_EQ(a.CurrentSymbol, tkTABLE);
  EXPECT_EQ(b.CurrentSymbol, tkVIEW);
  // SynError counts the error and resets the distance on scanner a only; b keeps its own distance
  // and count.
  a.SynError(5);
  EXPECT_EQ(a.ErrorDistance, 0);
  EXPECT_EQ(b.ErrorDistance, 3);
  EXPECT_EQ(a.ErrorCount, 1);
  EXPECT_EQ(b.ErrorCount, 0);
}
