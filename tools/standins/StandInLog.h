#pragma once

// What a stand-in was started with, one line per start: its role and each argument in double quotes. The
// line is appended to the file named by KESTRA_STANDIN_LOG, else written to standard error.

#include <cstdio>
#include <cstdlib>
#include <string>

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
