/*
 * Checks the UTF-8 helpers against tables: Utf8Decode and Utf8AppendDecoded on valid forms at the
 * edges of each length and on malformed input, where each byte of a bad sequence becomes one
 * replacement character, and Utf8Append and Utf8Encode on each length and on values that are no
 * scalar value. A round trip through both directions ends the checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Utf8.h"

namespace {

// R is the replacement character the decoder emits.
constexpr char32_t R = kUtf8Replacement;

struct DecodeCase {
  const char* what;
  std::string_view bytes;
  std::u32string decoded;
};

}  // namespace

TEST(Utf8, DecodesValidFormsAndGivesOneReplacementPerByteOfABadSequence) {
  using namespace std::literals;
  // The sv and s literals keep embedded NUL bytes that a plain C string would end at.
  const DecodeCase cases[] = {
      {"empty", ""sv, U""},
      {"one byte, NUL included", "a\0\x7F"sv, U"a\0\x7F"s},
      {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF"sv, U"\u0080\u07FF"},
      {"three bytes, lowest and highest", "\xE0\xA0\x80\xEF\xBF\xBF"sv, U"\u0800\uFFFF"},
      {"three bytes around the surrogates", "\xED\x9F\xBF\xEE\x80\x80"sv, U"\uD7FF\uE000"},
      {"four bytes, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"sv, U"\U00010000\U0010FFFF"},
      {"overlong NUL", "\xC0\x80"sv, {R, R}},
      {"overlong two bytes", "\xC1\xBF"sv, {R, R}},
      {"overlong three bytes", "\xE0\x9F\xBF"sv, {R, R, R}},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"sv, {R, R, R, R}},
      {"high surrogate", "\xED\xA0\x80"sv, {R, R, R}},
      {"low surrogate", "\xED\xBF\xBF"sv, {R, R, R}},
      {"surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB8\x80"sv, {R, R, R, R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, {R, R, R, R}},
      {"five-byte lead", "\xF8\x88\x80\x80\x80"sv, {R, R, R, R, R}},
      {"bytes never used", "\xFE\xFF"sv, {R, R}},
      {"truncated at the end", "a\xE2\x82"sv, {U'a', R, R}},
      {"truncated four bytes", "\xF0\x9F\x98"sv, {R, R, R}},
      {"cut by an ASCII byte", "\xE2\x82z"sv, {R, R, U'z'}},
      {"stray continuation", "a\x80z\xBF"sv, {U'a', R, U'z', R}},
      {"valid after invalid", "\xC0\xC3\xA9"sv, {R, U'\u00E9'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case goes through both the returning decoder and the appending one.
    EXPECT_EQ(Utf8Decode(c.bytes), c.decoded);
    // Starting from "x" checks that appending keeps what was already there.
    std::u32string appended = U"x";
    Utf8AppendDecoded(c.bytes, appended);
    EXPECT_EQ(appended, U"x" + c.decoded);
  }
}

TEST(Utf8, EncodesEachLengthAndReplacesWhatIsNoScalarValue) {
  // The NUL case builds its view with an explicit length of 1, since a plain literal would give an
  // empty view.
  const struct {
    char32_t in;
    std::string_view out;
  } cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.in));
    std::string s = "x";
    // Appends to "x" so the encoder's bytes are checked after existing text.
    Utf8Append(s, c.in);
    EXPECT_EQ(s, "x" + std::string(c.out));
  }
  const std::u32string text = U"a\u00E9\u6D4B\U0001F600";
  EXPECT_EQ(Utf8Encode(text), "a\xC3\xA9\xE6\xB5\x8B\xF0\x9F\x98\x80");
  // Decoding the encoded text gives the text back.
  EXPECT_EQ(Utf8Decode(Utf8Encode(text)), text);
}
