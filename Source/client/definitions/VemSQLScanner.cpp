/*
 * Turns definition-language source into tokens, one per GetToken call. LoadSource copies
 * SourceStream and reads the first character. Each GetToken then skips blanks, control bytes and
 * "(* *)" comments, moves the current token's position into the Prev fields, and runs a small
 * state machine chosen by the token's first character. ReadChar upper-cases a to z and reads byte
 * 26 and the end as 0, so keywords match in any case and 0 ends the text. Identifiers and
 * punctuation are looked up in a keyword table bucketed by first byte. NextToken, Expect and
 * SynError are the parser's side: they keep CurrentSymbol and hold back errors that come too close
 * together.
 */
#include "VemSQLScanner.h"

#include <algorithm>
#include <vector>

#include "Exception.h"
#include "SysUtils.h"

namespace {

// NextChar uses these to count lines: a CR, a lone LF, or a CR LF pair each count as one line
// break.
constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
// GetSourceText cuts any longer request to this many bytes.
constexpr int32_t kMaxTextLength = 255;

// The class a token's first character puts it in; GetToken stays in that state while it consumes
// the token.
enum TStartState : uint8_t {
  ssNone,
  ssEnd,
  ssIdent,
  ssNumber,
  ssDoubleQuoted,
  ssSingleQuoted,
  // Entered after the closing quote, so the next pass returns tkString with both quotes counted in
  // TokenLength.
  ssStringComplete,
  ssSpecial,
  ssEqual,
  ssLess,
  ssGreater,
};

// Only upper-case letters are marked because ReadChar upper-cases before the lookup. Bytes 129 to
// 255 also start identifiers, while byte 128 and unlisted characters stay ssNone.
constexpr std::array<TStartState, 256> MakeStartStates() {
  std::array<TStartState, 256> states{};
  for (auto& s : states) s = ssNone;
  // Byte 0 is what ReadChar answers at the end of the source and for byte 26.
  states[0] = ssEnd;
  states['"'] = ssDoubleQuoted;
  states['\''] = ssSingleQuoted;
  // Each of these is one character long; CheckKeyword then gives some of them their own code, such
  // as "{" 6 or ";" 54, and leaves the others, such as "%", as tkSpecial.
  for (char c : std::string_view("%()*,-./:;@{}")) states[static_cast<uint8_t>(c)] = ssSpecial;
  for (int c = '0'; c <= '9'; ++c) states[static_cast<size_t>(c)] = ssNumber;
  states['='] = ssEqual;
  states['<'] = ssLess;
  states['>'] = ssGreater;
  for (int c = 'A'; c <= 'Z'; ++c) states[static_cast<size_t>(c)] = ssIdent;
  states['_'] = ssIdent;
  for (int c = 129; c <= 255; ++c) states[static_cast<size_t>(c)] = ssIdent;
  return states;
}

constexpr std::array<TStartState, 256> kStartStates = MakeStartStates();

struct TKeyword {
  std::string_view Spelling;
  int32_t Code;
};

// Codes 5 to 122 in order.
constexpr std::array<TKeyword, 118> kKeywords = {{
    {"TABLEGROUP", 5},
    {"{", 6},
    {"}", 7},
    {"TASKGROUP", 8},
    {"VIEWGROUP", 9},
    {"VIEW", 10},
    {"PLUGIN", 11},
    {"IS", 12},
    {"DATABASE", 13},
    {"FETCH", 14},
    {"=", 15},
    {"(", 16},
    {")", 17},
    {"FROM", 18},
    {"WHERE", 19},
    {"TASK", 20},
    {"DATASET", 21},
    {"MASTER", 22},
    {"BY", 23},
    {",", 24},
    {"TABLE", 25},
    {"AUTOCREATE", 26},
    {"MULTIDATABASE", 27},
    {"NEEDLOCK", 28},
    {"OWNER", 29},
    {"USERFIELD", 30},
    {"STATE", 31},
    {"FIELD", 32},
    {"PROFILE", 33},
    {"USERGROUP", 34},
    {"REPORT", 35},
    {"PRIMARY", 36},
    {"KEY", 37},
    {"ANALYZEFIELD", 38},
    {"TRIGGER", 39},
    {"PROGRAM", 40},
    {"TO", 41},
    {"ALL", 42},
    {"HINT", 43},
    {"IMAGEINDEX", 44},
    {"QUERY", 45},
    {"COMBIN", 46},
    {"ANALYZE", 47},
    {"ROW", 48},
    {"COL", 49},
    {"SUM", 50},
    {"COUNT", 51},
    {"CAL", 52},
    {"RANGE", 53},
    {";", 54},
    {"<", 55},
    {"VALUE", 56},
    {">", 57},
    {"READONLY", 58},
    {"WRITEONLY", 59},
    {"DEFAULT", 60},
    {"DISABLE", 61},
    {"ENABLE", 62},
    {"COLOR", 63},
    {"FOR", 64},
    {"SELF", 65},
    {"ORDER", 66},
    {"CLASS", 67},
    {"GROUP", 68},
    {"SPERATE", 69},
    {"ON", 70},
    {"DETAIL", 71},
    {"AFTER", 72},
    {"LOOKUP", 73},
    {"OF", 74},
    {"SAME_PROFILE", 75},
    {"PROMPT1", 76},
    {"PROMPT2", 77},
    {"PROMPT3", 78},
    {"PROMPT4", 79},
    {"PROMPT5", 80},
    {"PROMPT", 81},
    {"VALUES", 82},
    {"NOT", 83},
    {"NULL", 84},
    {"BYNAME", 85},
    {"MIN", 86},
    {"MINIMUM", 87},
    {"MAX", 88},
    {"MAXIMUM", 89},
    {"ASC", 90},
    {"ASCENDING", 91},
    {"DESC", 92},
    {"DESCENDING", 93},
    {"CONTROL", 94},
    {"PICTUREMASK", 95},
    {"CAN", 96},
    {"AUTO", 97},
    {"REMMBER", 98},
    {"TREEFIELD", 99},
    {"WIDTHINGRID", 100},
    {"WIDTHINDIALOG", 101},
    {"WIDTHINMASTER", 102},
    {"DISPLAY", 103},
    {"SMALLINT", 104},
    {"INTEGER", 105},
    {"INT", 106},
    {"LARGEINT", 107},
    {"DATE", 108},
    {"BOOLEAN", 109},
    {"TIME", 110},
    {"TIMESTAMP", 111},
    {"MONEY", 112},
    {"AUTOINC", 113},
    {"BLOB", 114},
    {"MEMO", 115},
    {"CHAR", 116},
    {"CHARACTER", 117},
    {"VARCHAR", 118},
    {"DECIMAL", 119},
    {"NUMERIC", 120},
    {"FLOAT", 121},
    {"BYTES", 122},
}};

// The longest spellings, such as MULTIDATABASE, have 13 characters; CheckKeyword skips the lookup
// for longer tokens, so this must grow if a longer keyword is added.
constexpr size_t kLongestKeyword = 13;

// The keywords and symbols by their first character, so that a token is compared only with those.
struct TKeywordIndex {
  // Pointers into kKeywords, which has static storage, so they stay valid for the whole run.
  std::array<std::vector<const TKeyword*>, 256> ByFirst;
  TKeywordIndex() {
    // Each entry goes into the bucket of its first byte; for example, TABLE, TASK and TO all land
    // under 'T'.
    for (const TKeyword& k : kKeywords) ByFirst[static_cast<uint8_t>(k.Spelling[0])].push_back(&k);
  }
};

// Built once, on first use; initialisation of a function-local static is thread-safe.
const TKeywordIndex& KeywordIndex() {
  static const TKeywordIndex index;
  return index;
}

// Continues an identifier. It also accepts '.' and digits, which cannot start one, so "A.B1" scans
// as a single identifier.
bool IsIdentChar(uint8_t c) {
  return c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 129;
}

}  // namespace

// Index Code - 5 relies on the table being in code order: 15 reads kKeywords[10], which is "=".
std::string_view TokenSpelling(int32_t Code) {
  if (Code < 5 || Code > 122) return {};
  return kKeywords[static_cast<size_t>(Code - 5)].Spelling;
}

TVemSQLScanner::TVemSQLScanner() {
  // Only this default handler raises ErrorCount; if another handler replaces it, ErrorCount stays
  // as it is unless that handler counts too.
  ErrorHandler = [this](int32_t, int32_t, int32_t, int32_t) { ++ErrorCount; };
}

uint8_t TVemSQLScanner::ReadChar(int32_t Position) const {
  // A position outside 0 to SourceLength - 1 reads as 0, so anything past the text looks like the
  // end.
  if (Position < 0 || Position >= SourceLength) return 0;
  const auto c = static_cast<uint8_t>(FSource[static_cast<size_t>(Position)]);
  if (c == 26) return 0;
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  return c;
}

void TVemSQLScanner::LoadSource() {
  // The size is compared as int64 so that a huge size cannot wrap before the check; refusing it
  // keeps every position and length within int32.
  if (static_cast<int64_t>(SourceStream.size()) >= MaxSourceLength)
    throw EInvalidArgument(Format("Definition text too long: %d bytes (at most %d)",
                                  static_cast<int64_t>(SourceStream.size()), MaxSourceLength - 1));
  FSource = SourceStream;
  SourceLength = static_cast<int32_t>(FSource.size());
  CurrentLine = 1;
  LineStart = -2;
  // The increment in NextChar brings this to position 0.
  BufferPosition = -1;
  ErrorCount = 0;
  LastChar = 0;
  CurrentChar = 0;
  // GetToken expects CurrentChar to already hold the next unread character.
  NextChar();
}

void TVemSQLScanner::NextChar() {
  LastChar = CurrentChar;
  ++BufferPosition;
  CurrentChar = ReadChar(BufferPosition);
  // An LF right after a CR is not counted again. LineStart becomes the position of the line-ending
  // character, so the character after it gets column 1.
  if (CurrentChar == CR || (CurrentChar == LF && LastChar != CR)) {
    ++CurrentLine;
    LineStart = BufferPosition;
  }
}

bool TVemSQLScanner::SkipComment() {
  // The state is saved so that a lone "(" can be given back: restoring it undoes the one NextChar,
  // including any line count it added.
  const uint8_t lastChar = LastChar;
  const int32_t line = CurrentLine;
  const int32_t lineStart = LineStart;
  NextChar();
  if (CurrentChar != '*') {
    CurrentLine = line;
    LineStart = lineStart;
    --BufferPosition;
    CurrentChar = '(';
    LastChar = lastChar;
    return false;
  }
  NextChar();
  // The depth counts nested openers: "(* a (* b *) c *)" ends only at the second "*)".
  int depth = 1;
  for (;;) {
    if (CurrentChar == '*') {
      NextChar();
      // When the character after '*' is not ')', it is not consumed here but checked again on the
      // next pass, so "**)" still closes the comment.
      if (CurrentChar == ')') {
        NextChar();
        if (--depth == 0) return true;
      }
    } else if (CurrentChar == '(') {
      NextChar();
      // In the same way, "((*" opens a nested comment at the second '('.
      if (CurrentChar == '*') {
        ++depth;
        NextChar();
      }
    } else if (CurrentChar == 0) {
      return true;  // never closed: the rest of the source is comment
    } else {
      NextChar();
    }
  }
}

int32_t TVemSQLScanner::CheckKeyword(int32_t Code) const {
  // Letters are compared through ReadChar, so case does not matter: "table" gives 25, and "tables"
  // (length 6) matches nothing and keeps Code.
  if (TokenLength <= 0 || static_cast<size_t>(TokenLength) > kLongestKeyword) return Code;
  const uint8_t first = ReadChar(TokenPos);
  for (const TKeyword* k : KeywordIndex().ByFirst[first]) {
    if (k->Spelling.size() != static_cast<size_t>(TokenLength)) continue;
    bool same = true;
    for (int32_t i = 1; i < TokenLength && same; ++i)
      same = ReadChar(TokenPos + i) == static_cast<uint8_t>(k->Spelling[static_cast<size_t>(i)]);
    if (same) return k->Code;
  }
  return Code;
}

int32_t TVemSQLScanner::GetToken() {
  for (;;) {
    while (CurrentChar == ' ' || (CurrentChar >= 1 && CurrentChar <= 31)) NextChar();
    // After a comment the loop runs again, because more blanks or another comment may follow.
    if (CurrentChar == '(' && SkipComment()) continue;
    break;
  }
  // The token being left becomes the previous one; LexString reads these fields.
  PrevTokenPos = TokenPos;
  PrevTokenColumn = TokenColumn;
  PrevTokenLine = TokenLine;
  PrevTokenLength = TokenLength;
  TokenPos = BufferPosition;
  TokenColumn = BufferPosition - LineStart;
  TokenLine = CurrentLine;
  TokenLength = 0;
  TokenStart = BufferPosition;
  TStartState state = kStartStates[CurrentChar];
  if (state == ssEnd) {
    // Stay at the end: every later call answers the end again, at the same place.
    CurrentChar = 0;
    TokenLength = 1;
    return tkEOF;
  }
  // Each pass consumes one character into the token and then judges the next one. For example,
  // "AB=" takes A and B, stops at '=' with TokenLength 2, and leaves '=' for the next call.
  for (;;) {
    NextChar();
    ++TokenLength;
    switch (state) {
      case ssIdent:
        if (IsIdentChar(CurrentChar)) continue;
        return CheckKeyword(tkIdent);
      case ssNumber:
        // Numbers are digits only: "12.5" scans as 12, then '.' as tkSpecial, then 5.
        if (CurrentChar >= '0' && CurrentChar <= '9') continue;
        return tkNumber;
      case ssDoubleQuoted:
      case ssSingleQuoted:
        if (CurrentChar == (state == ssDoubleQuoted ? '"' : '\'')) {
          state = ssStringComplete;
          continue;
        }
        // A control byte or the end inside quotes gives tkNotExpected, so a string cannot span
        // lines.
        if (CurrentChar <= 31) return tkNotExpected;
        continue;
      case ssStringComplete:
        return tkString;
      case ssSpecial:
        return CheckKeyword(tkSpecial);
      case ssEqual:
        // '=', '<' and '>' return their codes (15, 55, 57) directly, without a table lookup.
        return tkEqual;
      case ssLess:
        return tkLess;
      case ssGreater:
        return tkGreater;
      case ssEnd:
      case ssNone:
        // An unclassified character is consumed as a one-character tkNotExpected token; ssEnd was
        // already answered before this loop.
        return tkNotExpected;
    }
  }
}

std::string TVemSQLScanner::GetSourceText(int32_t Position, int32_t Length) const {
  // For example, a Length of 300 becomes 255.
  if (Length >= kMaxTextLength + 1) Length = kMaxTextLength;
  if (Length <= 0) return {};
  std::string r(static_cast<size_t>(Length), '\0');
  for (int32_t i = 0; i < Length; ++i) {
    const int64_t p = static_cast<int64_t>(Position) + i;
    // The result always has Length bytes: positions outside the source, and byte 26, stay '\0'.
    // Other bytes are copied raw, in their original case.
    if (p < 0 || p >= SourceLength) continue;
    const char c = FSource[static_cast<size_t>(p)];
    if (c != 26) r[static_cast<size_t>(i)] = c;
  }
  return r;
}

std::string TVemSQLScanner::LexString() const {
  // Once NextToken has moved on, the token just accepted is the previous one, so this returns the
  // text the parser consumed last.
  return GetSourceText(PrevTokenPos, PrevTokenLength);
}

void TVemSQLScanner::NextToken() {
  CurrentSymbol = GetToken();
  // The cap at 1000 keeps the counter from overflowing on long sources.
  if (ErrorDistance < 1000) ++ErrorDistance;
}

void TVemSQLScanner::Expect(int32_t Code) {
  if (CurrentSymbol == Code) {
    NextToken();
  } else {
    // The token is not consumed, so the parser can try to resynchronise on it.
    SynError(Code);
  }
}

void TVemSQLScanner::SynError(int32_t Number) {
  // ErrorDistance starts at 2, so the first error is always reported. After a report, a second
  // failure without two NextToken calls in between, such as a failed Expect on the same token, is
  // counted as distance 0 and not passed on.
  if (ErrorDistance >= 2 && ErrorHandler) ErrorHandler(Number, TokenLine, TokenColumn, TokenPos);
  ErrorDistance = 0;
}
