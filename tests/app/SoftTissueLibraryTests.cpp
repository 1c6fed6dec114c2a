#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "EnvScope.h"
#include "PX_SoftTissueLibrary.h"
#include "TempFolder.h"
#include "TestRobot.h"

namespace {

const std::string kFullLibrary = KESTRA_SOFTTISSUE_FULL;
const std::string kNoInvertLibrary = KESTRA_SOFTTISSUE_NOINVERT;
const std::string kNoFilterLibrary = KESTRA_SOFTTISSUE_NOFILTER;

std::vector<std::string> ReadLines(const std::string& FileName) {
  std::vector<std::string> lines;
  std::ifstream in(FileName);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The trace line the stand-in writes for a call on a Width x Height image.
std::string TraceLine(const std::string& Entry, int Width, int Height, int Value) {
  return Entry + " size=24 width=" + std::to_string(Width) + " height=" + std::to_string(Height) +
         " reserved=0 rect=0,0," + std::to_string(Width - 1) + "," + std::to_string(Height - 1) +
         " value=" + std::to_string(Value);
}

class SoftTissueLibrary : public ::testing::Test {
 protected:
  TempFolder folder;
  EnvScope env;
  TTestRobot robot;
  std::string trace = folder / "trace.txt";

  void SetUp() override { env.Set("KESTRA_SOFTTISSUE_TRACE", trace); }
  void TearDown() override {
    FreeSoftTissueLibrary();
    SoftTissueLibraryFileName.clear();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& box : robot.MessageBoxes()) texts.push_back(box.Text);
    return texts;
  }
};

TEST_F(SoftTissueLibrary, CallSequencesByPhotometricInterpretation) {
  constexpr int W = 3, H = 2;
  constexpr uint16_t Max = 4095;
  const std::vector<uint16_t> input{0, 100, 4000, 4095, 5000, 65535};
  const std::string invert = TraceLine("_LodInvert", W, H, Max);
  const std::string filter = TraceLine("_LodFilterDentalSoftTissue", W, H, 150);
  struct Case {
    const char* Name;
    bool Mono1;
    std::vector<std::string> Trace;
    std::vector<uint16_t> Samples;
    int Result;
  } cases[] = {
      // Inverted against Max (above Max gives 0), raised by the strength, inverted back.
      {"MONOCHROME2", false, {invert, filter, invert}, {0, 0, 3850, 3945, 3945, 3945}, 2},
      // No inversion around the filter: bright already means dense.
      {"MONOCHROME1", true, {filter}, {150, 250, 4150, 4245, 5150, 65535}, 1},
  };
  SoftTissueLibraryFileName = kFullLibrary;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove(trace.c_str());
    std::vector<uint16_t> samples = input;
    EXPECT_EQ(CallSoftTissueFilter(samples.data(), Max, c.Mono1, W, H), c.Result);
    EXPECT_EQ(ReadLines(trace), c.Trace);
    EXPECT_EQ(samples, c.Samples);
    EXPECT_FALSE(SoftTissueLibraryLoaded()) << "unloaded after every run";
  }
  EXPECT_TRUE(Messages().empty());
}

// A library that lacks one of its two entries is reported with the entry's message at every load; nothing of
// it runs (not even the other entry), the samples stay as they were and the library is unloaded again.
TEST_F(SoftTissueLibrary, MissingEntryIsReportedAndTheStepSkipped) {
  const struct {
    const char* Name;
    std::string Library;
    const char* Message;
  } cases[] = {
      {"no filter entry", kNoFilterLibrary, "Error 1..."},
      {"no invert entry", kNoInvertLibrary, "Error 2..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t shown = Messages().size();
    std::remove(trace.c_str());
    SoftTissueLibraryFileName = c.Library;
    for (const bool mono1 : {false, true}) {
      std::vector<uint16_t> samples{1, 2, 3, 4};
      EXPECT_EQ(CallSoftTissueFilter(samples.data(), 65535, mono1, 2, 2), 0);
      EXPECT_EQ(samples, (std::vector<uint16_t>{1, 2, 3, 4}));
      EXPECT_FALSE(SoftTissueLibraryLoaded());
    }
    EXPECT_TRUE(ReadLines(trace).empty());
    const std::vector<std::string> all = Messages();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(shown), all.end()),
              (std::vector<std::string>{c.Message, c.Message}));
  }
}

TEST_F(SoftTissueLibrary, WithoutALoadableLibraryNothingHappens) {
  // A missing file, a file that is no library, and a bare name that only a search of the library path
  // (or of the current folder) could find.
  const std::string notALibrary = folder.Write("ZADurara.dll", "not a shared object");
  for (const std::string& path :
       {folder / "missing/ZADurara.dll", notALibrary, std::string("ZADurara.dll")}) {
    SCOPED_TRACE(path);
    SoftTissueLibraryFileName = path;
    std::vector<uint16_t> samples{7, 8};
    EXPECT_EQ(CallSoftTissueFilter(samples.data(), 255, false, 2, 1), 0);
    EXPECT_EQ(samples, (std::vector<uint16_t>{7, 8}));
    EXPECT_FALSE(SoftTissueLibraryLoaded());
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SoftTissueLibrary, DefaultPathIsTheProgramFolder) {
  const std::string path = GetSoftTissueLibraryPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_TRUE(path.ends_with("/ZADurara.dll"));
}

}  // namespace
