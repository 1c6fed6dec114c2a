/*
 * Tests how the plug-in filter code finds the common data folder, lists the .ini files of a
 * plug-in folder and reads a filter file into FilterFileSettings, including the default each
 * setting keeps when its key is missing or does not convert. The folder tests call
 * GetCommonDataFolder with explicit paths and a separator, and also without arguments after
 * setting the profile variables through EnvScope. The other tests write their files into a
 * TempFolder. Reading the blur radius also sets the global FilterLevel, which the radius test
 * checks.
 */
#include <gtest/gtest.h>

#include "EnvScope.h"
#include "Files.h"
#include "PX_ImageLibrary.h"
#include "PlugInFilters.h"
#include "TempFolder.h"

// The last name of the per-user folder is appended to the all-users folder only where the two root
// keys match (cases two, three, five and six); otherwise the all-users folder comes back as it is.
TEST(PlugInFilters, CommonDataFolderFromTheTwoProfileFolders) {
  const struct {
    const char *allUsers, *appData, *expected;
  } cases[] = {
      {"C:\\ProgramData", "C:\\Users\\Ann\\AppData\\Roaming", "C:\\ProgramData"},
      {"C:\\Documents and Settings\\All Users", "C:\\Documents and Settings\\Ann\\Application Data",
       "C:\\Documents and Settings\\All Users\\Application Data"},
      {"c:\\documents and settings\\All Users", "C:\\DOCUMENTS AND SETTINGS\\Ann\\Application Data",
       "c:\\documents and settings\\All Users\\Application Data"},  // root keys compare in upper case
      {"D:\\ProgramData", "C:\\ProgramData", "D:\\ProgramData"},
      {"C:\\ProgramData", "C:\\Roaming", "C:\\ProgramData\\Roaming"},  // both roots are C:\ alone
      {"AllUsers", "Roaming", "AllUsers\\Roaming"},                    // no separators: equal empty keys
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetCommonDataFolder(c.allUsers, c.appData, '\\'), c.expected) << c.allUsers;
}

// With '/' as separator, the second pair shows that a trailing separator on the all-users folder
// is not doubled when the last name is appended.
TEST(PlugInFilters, CommonDataFolderHere) {
  EnvScope env;
  env.Set("ALLUSERSPROFILE", "/var/lib/kestra").Set("APPDATA", "/home/ann/.config");
  EXPECT_EQ(GetCommonDataFolder(), "/var/lib/kestra");
  EXPECT_EQ(GetFilterBaseFolder(), "/var/lib/kestra/Quorill Suite");
  env.Set("ALLUSERSPROFILE", "/home/all/").Set("APPDATA", "/home/ann/AppData");
  EXPECT_EQ(GetCommonDataFolder(), "/home/all/AppData");
}

// Expected: a NONE entry with no file name comes first, then one entry per .ini file. Its text is
// the [SYSTEM] Title, matched in any case with spaces around '=' dropped, or else the file name,
// followed by the name up to its first dot in brackets. Neither readme.txt nor the directory named
// folder.ini is listed.
TEST(PlugInFilters, ListingNamesEachFileAndKeepsItsPath) {
  TempFolder dir;
  const std::string plugIn = GetPlugInFolder(dir.Path().string());
  EXPECT_EQ(plugIn, dir / "CustomFilters/PlugIn");
  ASSERT_TRUE(ForceDirectories(plugIn));
  TempFolder& d = dir;
  d.Write("CustomFilters/PlugIn/Soft.ini", "[SYSTEM]\nTitle=Soft tissue [v2]\n");
  d.Write("CustomFilters/PlugIn/SOFT2.INI", "[Computation]\nLevel=3\n");
  d.Write("CustomFilters/PlugIn/Soft.Tissue.ini", "[system]\ntitle = Two dots\n");
  d.Write("CustomFilters/PlugIn/readme.txt", "");
  ForceDirectories(plugIn + "/folder.ini");

  const std::vector<TPlugInFilterEntry> entries = ListPlugInFilters(plugIn);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Text, "NONE");
  EXPECT_EQ(entries[0].FileName, "");
  EXPECT_EQ(entries[1].Text, "Soft tissue [v2] _________________________ [Soft]");
  EXPECT_EQ(entries[1].FileName, plugIn + "/Soft.ini");
  EXPECT_EQ(entries[2].Text, "Two dots _________________________ [Soft]");
  EXPECT_EQ(entries[2].FileName, plugIn + "/Soft.Tissue.ini");  // found by index, not by its text
  EXPECT_EQ(entries[3].Text, "SOFT2.INI _________________________ [SOFT2]");
  EXPECT_EQ(entries[3].FileName, plugIn + "/SOFT2.INI");
}

TEST(PlugInFilters, TheFolderIsFoundWhateverItsCase) {
  TempFolder dir;
  ForceDirectories(dir / "customfilters/PLUGIN");
  EXPECT_EQ(GetPlugInFolder(dir.Path().string()), dir / "customfilters/PLUGIN");
  EXPECT_EQ(ListPlugInFilters(dir / "missing").size(), 1u);
  EXPECT_EQ(ListPlugInFilters(dir / "customfilters/PLUGIN").size(), 1u);
}

namespace {

// Each call overwrites f.ini in the same folder, so one test can read many texts one after
// another.
FilterFileSettings Read(const TempFolder& dir, const std::string& text) {
  return ReadFilterFileSettings(dir.Write("f.ini", text));
}

}  // namespace

// A decimal comma is accepted ("7,5"), but anything that is not one number from 1 to 10 inclusive
// falls back to 5. FilterLevel is set to -1 before each read, so the second check shows that the
// read itself stored the radius.
TEST(FilterFileSettings, BlurRadius) {
  TempFolder dir;
  const struct {
    const char* text;
    float level;
  } cases[] = {{"7,5", 7.5f},   {"1.5,0", 5.0f}, {"0.5", 5.0f}, {"12", 5.0f},  {"1", 1.0f},     {"10", 10.0f},
               {"2.25", 2.25f}, {"abc", 5.0f},   {"", 5.0f},    {"NAN", 5.0f}, {"1e400", 5.0f}, {"-3", 5.0f}};
  for (const auto& c : cases) {
    FilterLevel = -1;
    EXPECT_EQ(Read(dir, std::string("[Computation]\nLevel=") + c.text + "\n").Level, c.level) << c.text;
    EXPECT_EQ(FilterLevel, c.level) << c.text;
  }
  EXPECT_EQ(Read(dir, "").Level, 5.0f);
}

// Count is held to 20 although 25 pairs are announced and 21 are written; pair 20 has Level 2000
// and Coeff "1.20". In the second file, a Level that is missing, not an integer or beyond Count
// keeps 2, and a Coeff that does not convert gives 2. A Coeff missing altogether gives 0.5 (last
// check).
TEST(FilterFileSettings, CountLevelsAndCoefficients) {
  TempFolder dir;
  std::string pairs = "[Correction]\nCount=25\n";
  for (int i = 1; i <= 21; ++i)
    pairs += "Level" + std::to_string(i) + "=" + std::to_string(i * 100) + "\nCoeff" + std::to_string(i) +
             "=1." + std::to_string(i) + "\n";
  FilterFileSettings s = Read(dir, pairs);
  EXPECT_EQ(s.Count, 20);
  EXPECT_EQ(s.Levels[0], 100);
  EXPECT_EQ(s.Levels[19], 2000);
  EXPECT_EQ(s.Coeffs[19], 1.2f);

  s = Read(dir, "[Correction]\nCount=3\nLevel1=x\nCoeff1=0.8\nCoeff2=abc\nCoeff3=0,8\nLevel4=9\n");
  EXPECT_EQ(s.Count, 3);
  EXPECT_EQ(s.Levels[0], 2);  // not an integer
  EXPECT_EQ(s.Levels[1], 2);  // missing
  EXPECT_EQ(s.Levels[3], 2);  // beyond Count: not read
  EXPECT_EQ(s.Coeffs[0], 0.8f);
  EXPECT_EQ(s.Coeffs[1], 2.0f);  // does not convert
  EXPECT_EQ(s.Coeffs[2], 2.0f);  // no decimal comma for coefficients
  EXPECT_EQ(Read(dir, "[Correction]\nCount=3\n").Coeffs[2], 0.5f);

  // A Count of zero or below becomes 0 and no Level is read; a Count that is not an integer keeps
  // the default 2.
  for (const char* count : {"0", "-4"}) {
    s = Read(dir, std::string("[Correction]\nCount=") + count + "\nLevel1=77\n");
    EXPECT_EQ(s.Count, 0);
    EXPECT_EQ(s.Levels[0], 2);
  }
  EXPECT_EQ(Read(dir, "[Correction]\nCount=two\n").Count, 2);
}

// Section and key names match in any case. A switch is on for any nonzero integer, such as -1 or
// 2, and keeps its default for text that is not an integer.
TEST(FilterFileSettings, SwitchesAndGammaWithTheirDefaults) {
  TempFolder dir;
  FilterFileSettings s = ReadFilterFileSettings(dir / "missing.ini");
  EXPECT_EQ(s.Mode, 2);
  EXPECT_EQ(s.Count, 2);
  EXPECT_FALSE(s.Reshape || s.RemoveCornerSaturation || s.RescaleBefore || s.RescaleAfter ||
               s.SoftTissueOnBegin);
  EXPECT_EQ(s.GammaLevel, 300);
  EXPECT_EQ(s.GammaCounter, 0);

  s = Read(dir,
           "[computation]\nmode=3\n[Correction]\nReshape=1\nRemoveCornerSaturation=-1\nRescaleGrayLevels_"
           "before=2\n"
           "RescaleGrayLevels_after=yes\n[Ceph Filter]\nOnBegin=1\n[Gamma]\nLevel=150\nCounter=2\n");
  EXPECT_EQ(s.Mode, 3);
  EXPECT_TRUE(s.Reshape);
  EXPECT_TRUE(s.RemoveCornerSaturation);
  EXPECT_TRUE(s.RescaleBefore);
  EXPECT_FALSE(s.RescaleAfter);  // not an integer: the default
  EXPECT_TRUE(s.SoftTissueOnBegin);
  EXPECT_EQ(s.GammaLevel, 150);
  EXPECT_EQ(s.GammaCounter, 2);
}
