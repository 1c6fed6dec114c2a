// Access to the real-file corpus that Debian's python3-pydicom ships.
// Outside CI a missing corpus skips the test; under CI=true it fails it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corpus {

inline std::filesystem::path Root() {
  const char* env = std::getenv("KESTRA_CORPUS");
  return env && *env ? std::filesystem::path(env)
                     : std::filesystem::path("/usr/lib/python3/dist-packages/pydicom/data/test_files");
}

inline bool RequiredByCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// Path of one corpus file, relative to the corpus root.
inline std::filesystem::path File(const std::string& relative) { return Root() / relative; }

// Every regular file below the corpus root, sorted, as paths.
inline std::vector<std::filesystem::path> AllFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (!std::filesystem::is_directory(Root(), ec)) return files;
  for (auto& e : std::filesystem::recursive_directory_iterator(Root(), ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace corpus

// Skips the test when the corpus is missing, except under CI where it fails.
#define REQUIRE_CORPUS()                                                        \
  do {                                                                          \
    if (!std::filesystem::is_directory(corpus::Root())) {                       \
      if (corpus::RequiredByCi()) FAIL() << "corpus missing: " << corpus::Root(); \
      GTEST_SKIP() << "corpus missing: " << corpus::Root();                     \
    }                                                                           \
  } while (0)
