#pragma once

// What a stand-in was started with, one line per start: its role and each argument in double quotes. The
// line is appended to the file named by KESTRA_STANDIN_LOG, else written to standard error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

inline void LogStart(const char* Role, int argc, char** argv) {
  std::string line = Role;
  for (int i = 1; i < argc; ++i) line += std::string(" \"") + argv[i] + "\"";
  line += "\n";
  const char* file = std::getenv("KESTRA_STANDIN_LOG");
  FILE* out = file != nullptr && *file != 0 ? std::fopen(file, "a") : nullptr;
  std::fputs(line.c_str(), out != nullptr ? out : stderr);
  if (out != nullptr) std::fclose(out);
}

inline long EnvNumber(const char* Name, long Default) {
  const char* v = std::getenv(Name);
  if (v == nullptr || *v == 0) return Default;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == 0 && n >= 0 ? n : Default;
}

// Waits WaitMs, and then, when the variable KESTRA_STANDIN_RELEASE names a file, until that file exists
// (within a minute): a test then decides how long the stand-in's window stays at least, instead of racing a
// fixed time.
inline void WaitForRelease(long WaitMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs));
  const char* release = std::getenv("KESTRA_STANDIN_RELEASE");
  if (release == nullptr || *release == 0) return;
  for (int i = 0; i < 1200; ++i) {
    if (FILE* f = std::fopen(release, "r")) {
      std::fclose(f);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
