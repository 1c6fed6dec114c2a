// How many descriptors of this process are open on a file, for tests that check a file is let go.
#pragma once

#include <filesystem>
#include <string>

// Descriptors of this process open on Path.
inline int OpenDescriptors(const std::string& Path) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(e.path(), linkError) == Path) ++n;
  }
  return n;
}
