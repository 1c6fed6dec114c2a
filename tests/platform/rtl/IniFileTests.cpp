/*
 * Checks TIniFile reading against one sample file written into a TempFolder: section and key
 * lookup, trimming, integer and boolean conversion with their fallbacks, and the existence
 * queries. Both a missing file and a folder path read as an empty file.
 */
#include <gtest/gtest.h>

#include "IniFiles.h"
#include "TempFolder.h"

namespace {

// The sample mixes CRLF, LF and lone CR line ends and has no newline at the end. It repeats a key
// and a section header in another case, and has a line before any header and one without an equals
// sign.
const char* const kSample =
    "\xEF\xBB\xBF; installed by the filter suite\r\n"
    "orphan=before any section\r\n"
    "[SYSTEM]\r\n"
    "  Title =  Soft tissue [strong]  \r\n"
    "Empty=\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Inline=5 ; not a comment\r\n"
    "[Correction]\n"
    "Count=3\n"
    "Level1= 12 \n"
    "Level2=0x1F\n"
    "Level3=$10\n"
    "Coeff1=0,8\n"
    "Bad=12abc\n"
    "Huge=99999999999\n"
    "Reshape=1\n"
    "Off=0\n"
    "Neg=-7\n"
    "count=99\n"
    "no equals sign here\n"
    "[correction]\n"
    "Late=1\n"
    "[Last]\r"
    "Key=no newline at the end";

}  // namespace

TEST(IniFile, ReadStringMatchesNamesWithoutCaseAndTrims) {
  TempFolder dir;
  TIniFile ini(dir.Write("a.ini", kSample));
  // A value is trimmed outside its quotes and keeps inner brackets and any text after a semicolon.
  // Enclosing double quotes are dropped, but the spaces inside them are kept.
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"SYSTEM", "Title", "Soft tissue [strong]"},
      {"system", "TITLE", "Soft tissue [strong]"},
      {"SYSTEM", "Empty", ""},  // present but empty is not the default
      {"SYSTEM", "Quoted", "  padded  "},
      {"SYSTEM", "Inline", "5 ; not a comment"},
      {"SYSTEM", "Missing", "dflt"},
      {"Nowhere", "Title", "dflt"},
      {"SYSTEM", "orphan", "dflt"},    // lines before the first header belong to no section
      {"Correction", "Count", "3"},    // the first of two equal keys counts
      {"Correction", "Late", "dflt"},  // a repeated header is not read
      {"Last", "Key", "no newline at the end"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
}

TEST(IniFile, ReadIntegerAndReadBoolFallBackWhenTheValueDoesNotConvert) {
  TempFolder dir;
  TIniFile ini(dir.Write("a.ini", kSample));
  struct Case {
    const char* key;
    int expected;
  } ints[] = {{"Count", 3}, {"Level1", 12}, {"Level2", 31}, {"Level3", 16}, {"Coeff1", -1},
              {"Bad", -1},  {"Huge", -1},   {"Neg", -7},    {"Missing", -1}};
  // Section "correction" finds the first [Correction] header. Hex with 0x or $ converts, while a
  // comma decimal, trailing letters or a value beyond int return the default.
  for (const Case& c : ints) EXPECT_EQ(ini.ReadInteger("correction", c.key, -1), c.expected) << c.key;

  // ReadBool treats any integer other than zero as true, such as -7, and returns the default when
  // the value does not convert, as Bad shows with both defaults.
  EXPECT_TRUE(ini.ReadBool("Correction", "Reshape", false));
  EXPECT_TRUE(ini.ReadBool("Correction", "Neg", false));
  EXPECT_FALSE(ini.ReadBool("Correction", "Off", true));
  EXPECT_TRUE(ini.ReadBool("Correction", "Bad", true));
  EXPECT_FALSE(ini.ReadBool("Correction", "Bad", false));
  EXPECT_TRUE(ini.ReadBool("Correction", "Missing", true));
}

TEST(IniFile, AMissingFileOrAFolderReadsAsEmpty) {
  TempFolder dir;
  for (const std::string& name : {dir / "missing.ini", dir.Path().string()}) {
    TIniFile ini(name);
    EXPECT_FALSE(ini.SectionExists("SYSTEM"));
    EXPECT_EQ(ini.ReadString("SYSTEM", "Title", "x.ini"), "x.ini");
    EXPECT_EQ(ini.ReadInteger("Gamma", "Level", 300), 300);
  }
}

TEST(IniFile, SectionAndValueExist) {
  TempFolder dir;
  TIniFile ini(dir.Write("a.ini", kSample));
  EXPECT_TRUE(ini.SectionExists("last"));
  EXPECT_TRUE(ini.ValueExists("system", "empty"));
  EXPECT_FALSE(ini.ValueExists("system", "nothing"));
}
