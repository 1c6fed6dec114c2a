// The built tables hold every row of the table files exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DCM_Dict.h"
#include "DCM_UID.h"
#include "VemMsg.h"

namespace {

using Fields = std::vector<std::string>;

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    out += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : e == 's' ? ' ' : e;
  }
  return out;
}

// The rows of a table file (without comments and the column line), fields unescaped.
std::vector<Fields> ReadRows(const std::string& name) {
  // EXPECT rather than ASSERT: a file that fails to open yields no rows, and the callers' size
  // checks then fail.
  std::ifstream in(std::string(KESTRA_TABLES_DIR) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<Fields> rows;
  std::string line;
  // The first line that is neither empty nor a comment is the column line, and it is skipped.
  bool header = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    Fields f;
    size_t start = 0;
    // Splits at every tab, and the text after the last tab is the final field. A line without tabs
    // gives one field, and a trailing tab gives an empty last field.
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      f.push_back(Unescape(line.substr(start, tab - start)));
    f.push_back(Unescape(line.substr(start)));
    rows.push_back(f);
  }
  return rows;
}

// The group is the first four hex digits and the element is everything from position 5 on; the
// character at position 4 is skipped. With a comma there, "0010,0010" gives 0x00100010.
uint32_t ParseTag(const std::string& s) {
  return static_cast<uint32_t>(std::stoul(s.substr(0, 4), nullptr, 16) << 16 |
                               std::stoul(s.substr(5), nullptr, 16));
}

// first is the column holding the tag, followed by VR, name and VM. An index of -1 skips the index
// check.
void ExpectEntry(const Fields& f, size_t first, int index) {
  const std::string& tag = f[first];
  SCOPED_TRACE(tag + " " + f[first + 2]);
  const TDDictEntry* e = DicomDictionary().FindByTag(ParseTag(tag));
  ASSERT_NE(e, &UnknownDictEntry());
  ASSERT_NE(e, &GroupLengthDictEntry());
  // GetTypeCode turns the VR text from the file into the code stored in the entry.
  EXPECT_EQ(e->VR, GetTypeCode(f[first + 1]));
  EXPECT_EQ(e->Name, f[first + 2]);
  EXPECT_EQ(e->VM, f[first + 3]);
  if (index >= 0) {
    EXPECT_EQ(e->Index, index);
  }
}

// Standard rows have five fields with the index first, and each must be found with exactly that
// index. The lower bound on the row count catches an empty or truncated file.
TEST(TablesIntegrity, EveryStandardRowIsAnEntryWithItsIndex) {
  auto rows = ReadRows("dict_standard.tsv");
  ASSERT_GT(rows.size(), 4000u);
  for (const auto& f : rows) {
    ASSERT_EQ(f.size(), 5u);
    ExpectEntry(f, 1, std::stoi(f[0]));
  }
}

// Reads the overlay rows, then the addition rows. A row whose tag appeared earlier is skipped,
// because only the first row for a tag is stored.
TEST(TablesIntegrity, EveryOverlayAndAdditionRowIsStoredTheFirstTimeItsTagComes) {
  std::set<uint32_t> seen;
  int added = 0;
  for (const char* file : {"dict_overlays.tsv", "dict_additions.tsv"}) {
    auto rows = ReadRows(file);
    ASSERT_FALSE(rows.empty()) << file;
    for (const auto& f : rows) {
      ASSERT_EQ(f.size(), 4u);
      if (!seen.insert(ParseTag(f[0])).second) continue;
      ExpectEntry(f, 0, -1);
      ++added;
    }
  }
  // 189 stored overlay rows and 263 stored addition rows, matching the index spans 4988 to 5176
  // and 5177 to 5439. Together with the standard rows they make up the whole dictionary.
  EXPECT_EQ(added, 189 + 263);
  EXPECT_EQ(DicomDictionary().GetCount(), static_cast<int>(ReadRows("dict_standard.tsv").size()) + added);
}

// Rows checked exactly as stored, including names with spaces, slashes or nothing at all, and
// combined VRs such as US_SS.
TEST(TablesIntegrity, ToolkitRowsAsStored) {
  // Rows whose names, blanks or VRs are easy to get wrong.
  struct Row {
    uint32_t Tag;
    TVRCode VR;
    const char* VM;
    const char* Name;
  };
  const Row rows[] = {
      {0x00080010, vrLO, "1", "RecognitionCode"},
      {0x00200030, vrDS, "3", "ImagePosition"},
      {0x00200035, vrDS, "6", "ImageOrientation"},
      {0x00205000, vrAT, "1-n", "OriginalImageIdentification"},
      {0x00280040, vrLO, "1", "ImageFormat"},
      {0x00280050, vrLT, "1-n", "ManipulatedImage"},
      {0x00280071, vrUS_SS, "1", "PerimeterValue"},
      {0x00280104, vrUS_SS, "1", "SmallestValidPixelValue"},
      {0x00280403, vrLO, "1-n", "SequenceOfCompressed Data"},
      {0x00280740, vrUS, "1", "CodeNumberFormat"},
      {0x28090029, vrIS, "1", "FetchCount/ParamDataType"},
      {0x2809003C, vrPN, "1", "ISSYSDBA4"},
      {0x28090045, vrUT, "1", "Shortcut List"},
      {0x28092002, vrOB, "1", "Icon Data"},
      {0x28092028, vrUT, "1", "BlobValue"},
      {0x28093001, vrPN, "1", "ProfileName"},
      {0x28110203, vrDS, "1", "QC_X_1"},
      {0x28117000, vrPN, "1", ""},
      {0x28130001, vrUL, "1", ""},
      {0x28130121, vrFD, "1", "DecimalValue"},
      {0x28131002, vrSQ, "1", "LayoutSetting-1"},
      {0x28150001, vrSQ, "1-n", "VObject"},
      {0x2817100F, vrIS, "1", "VideoConferenceImageCommand"},
      {0x28172001, vrSQ, "n", "ConferenceSeriesLayout"},
      {0x00090016, vrLO, "1", "TianiSOPClassUID"},
      {0x0021000E, vrLO, "1", "TianiSeriesInstanceUID"},
      {0x00291050, vrDS, "1", "TianiWindowCenter"},
  };
  for (const Row& r : rows) {
    const TDDictEntry* e = DicomDictionary().FindByTag(r.Tag);
    SCOPED_TRACE(r.Name);
    // The tag is checked with ASSERT so that a default answered for a missing tag stops before its
    // fields are compared.
    ASSERT_EQ(e->Tag, r.Tag);
    EXPECT_EQ(e->VR, r.VR);
    EXPECT_EQ(e->VM, r.VM);
    EXPECT_EQ(e->Name, r.Name);
  }
}

// The columns are hex code, kind, abbreviation, UID and description. Each row is looked up by its
// UID, in column 3.
TEST(TablesIntegrity, EveryUIDRowIsInTheTable) {
  auto rows = ReadRows("uids.tsv");
  ASSERT_EQ(rows.size(), 157u);
  for (const auto& f : rows) {
    ASSERT_EQ(f.size(), 5u);
    const TUIDEntry& e = DicomUIDTable().FindByUID(f[3]);
    // The code column is hexadecimal, hence base 16.
    EXPECT_EQ(e.Code, std::stoi(f[0], nullptr, 16)) << f[3];
    EXPECT_EQ(e.Kind, std::stoi(f[1])) << f[3];
    EXPECT_EQ(e.Abbreviation, f[2]) << f[3];
    EXPECT_EQ(e.Description, f[4]) << f[3];
  }
}

TEST(TablesIntegrity, EveryMessageRowIsItsVariable) {
  InitVemMsg();
  auto rows = ReadRows("vemmsg_eng.tsv");
  ASSERT_EQ(rows.size(), 251u);
  // The first field is the message number and the second is the expected text, compared with the
  // string that VemMsgByNumber points to.
  for (const auto& f : rows) EXPECT_EQ(*VemMsgByNumber(std::stoi(f[0])), f[1]) << f[0];
}

}  // namespace
