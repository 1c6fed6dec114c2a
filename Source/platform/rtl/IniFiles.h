#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"

// Read access to an INI file as the platform's profile functions see it: "[section]" headers, "key=value"
// lines, ";" comment lines. Section and key names are matched without regard to case; names and values are
// trimmed, and a value enclosed in one pair of matching quotes loses them. Where a section or a key appears
// twice the first one counts. The file is read once, when the object is made; a file that is missing or
// cannot be read is an empty file. Texts stay the bytes the file holds.
class TIniFile : public TObject {
 public:
  explicit TIniFile(std::string FileName);

  const std::string& GetFileName() const { return FFileName; }

  // The value of the key (possibly empty); Default when the section or the key is missing.
  std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
  // The value as a decimal or "$"/"0x" hexadecimal integer; Default when missing or not a whole integer.
  int ReadInteger(std::string_view Section, std::string_view Ident, int Default) const;
  // Read as an integer: 0 is false, any other integer true; Default when missing or not an integer.
  bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;

  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Ident) const;

 private:
  struct Entry {
    std::string Name;
    std::string Value;
  };
  struct Section {
    std::string Name;
    std::vector<Entry> Entries;
  };
  const Entry* Find(std::string_view Section, std::string_view Ident) const;
  void Parse(std::string_view text);

  std::string FFileName;
  std::vector<Section> FSections;
};
