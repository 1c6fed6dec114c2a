// Paths as long as the system takes, for tests of what a writer does with them: folders made inside Base
// down to where a name of NameLength bytes makes a path of Length bytes.
#pragma once

#include <sys/stat.h>

#include <string>

// Makes the folders (names of 200 bytes, the last one shorter) and answers the path of the name in the
// deepest one: Base + "/" + the folders + "/" + NameLength times Letter, Length bytes in all. Base must leave
// room for at least one folder.
inline std::string MakeDeepPath(const std::string& Base, size_t Length, size_t NameLength,
                                char Letter = 'f') {
  std::string folder = Base;
  // The bytes left for the folders to come and their separators, the name's separator included.
  size_t gap = Length - NameLength - folder.size();
  for (; gap > 257; gap -= 201) {
    folder += "/" + std::string(200, 'd');
    ::mkdir(folder.c_str(), 0755);
  }
  folder += "/" + std::string(gap - 2, 'e');
  ::mkdir(folder.c_str(), 0755);
  return folder + "/" + std::string(NameLength, Letter);
}
