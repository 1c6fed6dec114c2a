// tools/tablegen: what it writes from a table file, and the table files it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in its own temporary directory named after the process id and the test name, so
// tests and parallel runs never share files; SetUp empties the directory first and TearDown
// removes it.
class TableGen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tablegen-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Written in binary mode, so bytes such as the CR in the CrLf case reach tablegen unchanged.
  std::string Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  // Reads the whole file; if the file was never written, the stream yields nothing and the result
  // is empty.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs tablegen; returns its exit status, keeps its output file and error text.
  int Run(const std::string& mode, const std::vector<std::string>& inputs) {
    // The command line is the program, the mode and the output file, then the input tables in the
    // order the mode expects; only the error stream is captured, into errors_.
    std::vector<std::string> args{TABLEGEN_PATH, mode, (dir_ / "out.cpp").string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const int status = testprocess::RunProgram(args, &errors_, testprocess::TCapture::ErrorsOnly);
    output_ = Read(dir_ / "out.cpp");
    return status;
  }

  std::string VRFile() {
    std::string text = "Name\tCode\tSize\n";
    const char* names[] = {"UNKNOWN", "UL",    "UI",    "US", "AE", "AT",   "LO", "SH", "OB", "CS",
                           "SQ",      "DA",    "TM",    "ST", "PN", "IS",   "DS", "AS", "LT", "SL",
                           "FD",      "US_SS", "OW_OB", "SS", "OW", "NONE", "FL", "UT", "DT"};
    for (int i = 0; i < 29; ++i) text += std::string(names[i]) + "\t" + std::to_string(i) + "\t0\n";
    return Write("vr.tsv", text + "??\t9\t0\n");
  }

  fs::path dir_;
  std::string output_, errors_;
};

// \s stands for a blank, so blanks at either end of a text can be written; the comment line and
// the empty line are skipped, leaving 2 rows.
TEST_F(TableGen, MessageTextsKeepEscapedBlanksAndLineBreaks) {
  std::string in = Write("m.tsv",
                         "# comment\n\nNumber\tText\n"
                         "1\tOK\\s\n"
                         "2\t\\sa\\r\\nb\\tc\\\\d \"q\"\n");
  ASSERT_EQ(Run("msg", {in}), 0) << errors_;
  EXPECT_NE(output_.find("{1, \"OK \"}"), std::string::npos) << output_;
  // The input \sa\r\nb\tc\\d "q" comes out as a C string: \s becomes a real blank, the other
  // escapes stay escaped, and the quotes get backslashes.
  EXPECT_NE(output_.find("{2, \" a\\r\\nb\\tc\\\\d \\\"q\\\"\"}"), std::string::npos) << output_;
  EXPECT_NE(output_.find("VemMsgEngRowCount = 2;"), std::string::npos);
}

// dict takes four tables: VR names, standard rows, overlays and additions. The standard rows here
// are given out of tag order.
TEST_F(TableGen, DictionaryRowsComeOutSortedByTag) {
  std::string vr = VRFile();
  std::string standard = Write("s.tsv",
                               "Index\tTag\tVR\tName\tVM\n"
                               "7\t7FE0,0010\tOW_OB\tPixelData\t1\n"
                               "3\t0008,0016\tUI\tSOPClassUID\t1\n"
                               "9\tFFFE,E000\tNONE\tItem\t1\n");
  std::string overlays = Write("o.tsv", "Tag\tVR\tName\tVM\n");
  std::string additions = Write("a.tsv", "Tag\tVR\tName\tVM\n2813,0001\tUL\t\t1\n");
  ASSERT_EQ(Run("dict", {vr, standard, overlays, additions}), 0) << errors_;
  // Tags are written as 0x followed by group then element; their positions show the order
  // 0008,0016 < 7FE0,0010 < FFFE,E000.
  size_t a = output_.find("0x00080016"), b = output_.find("0x7FE00010"), c = output_.find("0xFFFEE000");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The addition row has no index, so it gets -1; UL becomes 1, its code in VRFile; the empty name
  // stays empty.
  EXPECT_NE(output_.find("{-1, 0x28130001, 1, \"\", \"1\"}"), std::string::npos) << output_;
  EXPECT_NE(output_.find("OverlayDictRowsCount = 0;"), std::string::npos);
}

// One table that tablegen must refuse, with the mode to run and a part of the expected error text.
struct Refusal {
  const char* Name;
  const char* Mode;
  const char* Text;     // the table file (for dict: the standard table)
  const char* Message;  // part of the error text
};

// The limit cases put an accepted row before the refused one: a name of 71 characters passes and
// one of 72 fails, and a VM of 7 characters (1-2-3-n) passes while 8 (1-2-3-4n) fails.
const Refusal kRefusals[] = {
    {"TrailingBlank", "msg", "Number\tText\n1\tOK \n", "raw blank"},
    {"LeadingBlank", "msg", "Number\tText\n1\t OK\n", "raw blank"},
    {"UnknownEscape", "msg", "Number\tText\n1\ta\\qb\n", "unknown escape"},
    {"LoneBackslash", "msg", "Number\tText\n1\tab\\\n", "lone backslash"},
    {"NumberTwice", "msg", "Number\tText\n1\ta\n1\tb\n", "given twice"},
    {"NumberOutOfRange", "msg", "Number\tText\n253\ta\n", "out of range"},
    {"NotANumber", "msg", "Number\tText\n1x\ta\n", "not a number"},
    {"WrongColumns", "msg", "Nr\tText\n1\ta\n", "column line"},
    {"FieldMissing", "msg", "Number\tText\n1\n", "expected 2 fields"},
    {"CrLf", "msg", "Number\tText\r\n1\ta\r\n", "CR LF"},
    {"UIDTwice", "uid", "Code\tKind\tAbbreviation\tUID\tDescription\n0x1\t1\tA\t1.2\ta\n0x2\t1\tB\t1.2\tb\n",
     "UID given twice"},
    {"LongAbbreviation", "uid", "Code\tKind\tAbbreviation\tUID\tDescription\n0x1\t1\tABCDEFGHI\t1.2\ta\n",
     "abbreviation"},
    {"BadKind", "uid", "Code\tKind\tAbbreviation\tUID\tDescription\n0x1\t5\tA\t1.2\ta\n", "out of range"},
    {"TagTwice", "dict", "Index\tTag\tVR\tName\tVM\n1\t0008,0016\tUI\ta\t1\n2\t0008,0016\tUI\tb\t1\n",
     "given twice"},
    {"IndexTwice", "dict", "Index\tTag\tVR\tName\tVM\n1\t0008,0016\tUI\ta\t1\n1\t0008,0018\tUI\tb\t1\n",
     "index 1 given twice"},
    {"UnknownVR", "dict", "Index\tTag\tVR\tName\tVM\n1\t0008,0016\tUC\ta\t1\n", "unknown VR name"},
    {"LowerCaseTag", "dict", "Index\tTag\tVR\tName\tVM\n1\t7fe0,0010\tOW\ta\t1\n", "upper-case"},
    {"ShortTag", "dict", "Index\tTag\tVR\tName\tVM\n1\t0008,016\tUI\ta\t1\n", "upper-case"},
    {"EmptyVM", "dict", "Index\tTag\tVR\tName\tVM\n1\t0008,0016\tUI\ta\t\n", "empty VM"},
    {"LongName", "dict",
     "Index\tTag\tVR\tName\tVM\n"
     "1\t0008,0016\tUI\tNameOfSeventyOneCharacters_NameOfSeventyOneCharacters_NameOfSeventyOneC\t1\n"
     "2\t0008,0018\tUI\tNameOfSeventyTwoCharacters_NameOfSeventyTwoCharacters_NameOfSeventyTwoCh\t1\n",
     "name longer than 71"},
    {"LongVM", "dict",
     "Index\tTag\tVR\tName\tVM\n1\t0008,0016\tUI\ta\t1-2-3-n\n2\t0008,0018\tUI\tb\t1-2-3-4n\n",
     "VM longer than 7"},
};

class TableGenRefuses : public TableGen, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TableGenRefuses, WithTheFileAndLine) {
  const Refusal& r = GetParam();
  std::string in = Write("t.tsv", r.Text);
  std::vector<std::string> inputs = {in};
  // dict needs four inputs, so the tested table goes in the standard slot, with header-only
  // overlay and addition tables, leaving it as the only fault.
  if (std::string(r.Mode) == "dict") {
    std::string empty = Write("e.tsv", "Tag\tVR\tName\tVM\n");
    inputs = {VRFile(), in, empty, empty};
  }
  // A refusal must end with status 1 and an error that names the table file.
  EXPECT_EQ(Run(r.Mode, inputs), 1);
  EXPECT_NE(errors_.find(r.Message), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("t.tsv"), std::string::npos) << errors_;
}

// Names each instance after Refusal::Name, so a failure reads as, for example,
// Cases/TableGenRefuses.WithTheFileAndLine/CrLf.
INSTANTIATE_TEST_SUITE_P(Cases, TableGenRefuses, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.Name; });

TEST_F(TableGen, VRTableMustGiveTheCodesInOrder) {
  // Code 1 is skipped (UNKNOWN 0, then UI 2), which vr mode refuses.
  std::string in = Write("v.tsv", "Name\tCode\tSize\nUNKNOWN\t0\t0\nUI\t2\t0\n");
  EXPECT_EQ(Run("vr", {in}), 1);
  EXPECT_NE(errors_.find("codes 0 to 28"), std::string::npos) << errors_;
  EXPECT_EQ(Run("vr", {VRFile()}), 0) << errors_;
  EXPECT_NE(output_.find("{\"??\", 9, 0}"), std::string::npos);
}

}  // namespace
