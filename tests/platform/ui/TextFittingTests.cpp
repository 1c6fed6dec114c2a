/*
 * Checks WrapText and ShortenMiddle against a measure where each character is ten pixels wide, so
 * every width in the cases reads as a character count. Each table row is run through the function
 * and compared with its expected result, and the row's name or text is printed on failure.
 */
#include "TextFitting.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

// Ten pixels a character (a UTF-8 sequence counts once), so that widths read as character counts.
int TenEach(std::string_view Text) {
  int n = 0;
  // A byte whose top two bits are 10 continues a UTF-8 sequence and is not counted, so a two-byte
  // character adds 10, not 20.
  for (char c : Text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 10 * n;
}

TEST(WrapText, AtBlanksInsideLongWordsAndAtLineBreaks) {
  const struct {
    const char* Name;
    const char* Text;
    int Width;
    Lines Expected;
  } cases[] = {
      {"fits", "short text", 100, {"short text"}},
      {"empty", "", 100, {""}},
      {"at blanks", "one two three four", 90, {"one two", "three", "four"}},
      {"blanks at the wrap go", "one   two", 40, {"one", "two"}},
      {"a path after its separators",
       "file /var/lib/kestra/data.dcm missing",
       120,
       {"file", "/var/lib/", "kestra/", "data.dcm", "missing"}},
      {"a long word without separators", "abcdefghijklmnop", 50, {"abcde", "fghij", "klmno", "p"}},
      {"line breaks kept", "a\r\nb\nc\rd", 100, {"a", "b", "c", "d"}},
      {"empty lines kept", "a\n\nb", 100, {"a", "", "b"}},
      {"characters not cut", "\xC3\xA9\xC3\xA9\xC3\xA9", 20, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"one character even when too wide", "ab", 5, {"a", "b"}},
  };
  // In the long-word row, width 50 holds five characters, so the sixteen letters split 5, 5, 5 and
  // 1.
  for (const auto& c : cases) EXPECT_EQ(WrapText(c.Text, c.Width, TenEach), c.Expected) << c.Name;
}

TEST(ShortenMiddle, KeepsTheStartAndTheEnd) {
  const struct {
    const char* Text;
    int Width;
    const char* Expected;
  } cases[] = {
      {"/short/path.exe", 150, "/short/path.exe"},
      {"/opt/kestra/Twain_32/Runtime/ZEL16KS.exe", 200, "/opt/kest...16KS.exe"},
      {"/opt/kestra/Twain_32/Runtime/ZEL16KS.exe", 30, "..."},
      {"/a/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/b", 80, "/a/.../b"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 50, "\xC3\xA9...\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const std::string shortened = ShortenMiddle(c.Text, c.Width, TenEach);
    EXPECT_EQ(shortened, c.Expected) << c.Text;
    if (shortened != c.Text) {
      // The bound allows at least 30 because the three dots alone measure 30, and that is what a
      // width below 30 yields, as in the width-30 row.
      EXPECT_LE(TenEach(shortened), std::max(c.Width, 30)) << c.Text;
    }
  }
}

}  // namespace
