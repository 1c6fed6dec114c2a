// Feeds every regression input of one fuzz target (the files of KESTRA_FUZZ_REGRESSIONS) to the target's own
// LLVMFuzzerTestOneInput, linked in from fuzz/. An input passes when the target returns; a broken property
// or a sanitizer report stops the process, which fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace {

std::vector<std::filesystem::path> RegressionInputs() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(KESTRA_FUZZ_REGRESSIONS, ec)) {
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzRegressionBase : public testing::TestWithParam<std::filesystem::path> {
 protected:
  static void SetUpTestSuite() {
    int argc = 0;
    char** argv = nullptr;
    LLVMFuzzerInitialize(&argc, &argv);
  }
};

// The test names carry the target's name (KESTRA_FUZZ_TARGET), so that the replays of all targets can sit
// side by side in one CTest run.
#define KESTRA_JOIN2(a, b) a##b
#define KESTRA_JOIN(a, b) KESTRA_JOIN2(a, b)
#define FuzzRegression KESTRA_JOIN(FuzzRegression_, KESTRA_FUZZ_TARGET)
#define FuzzRegressionFolder KESTRA_JOIN(FuzzRegressionFolder_, KESTRA_FUZZ_TARGET)
using FuzzRegression = FuzzRegressionBase;

TEST_P(FuzzRegression, InputIsHandled) {
  std::ifstream in(GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty input is handed over without a buffer behind it, as the fuzzer may do.
  EXPECT_EQ(LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size()), 0);
}

// A replay without inputs would pass without running the target once.
TEST(FuzzRegressionFolder, HoldsInputs) {
  EXPECT_TRUE(std::filesystem::is_directory(KESTRA_FUZZ_REGRESSIONS)) << KESTRA_FUZZ_REGRESSIONS;
  EXPECT_FALSE(RegressionInputs().empty()) << "no regression inputs in " << KESTRA_FUZZ_REGRESSIONS;
}

std::string InputName(const testing::TestParamInfo<std::filesystem::path>& Info) {
  std::string name = Info.param.filename().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Input, FuzzRegression, testing::ValuesIn(RegressionInputs()), InputName);

}  // namespace
