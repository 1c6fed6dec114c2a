/*
 * Checks a hand-off file name that comes from outside. It joins the name to the application-data
 * folder only when the name is plain and the folder exists.
 */
#include "HandOff.h"

#include "Files.h"

std::string HandOffNameFault(const std::string& Name) {
  if (Name.empty()) return "the hand-off name is empty";
  // Any "..", anywhere in the name, is refused, so "a..b" is refused as well.
  if (Name == "." || Name.find("..") != std::string::npos)
    return "the hand-off name \"" + Name + "\" holds \"..\"";
  for (const char c : Name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return "the hand-off name \"" + Name + "\" holds a path separator";
    if (c == ':') return "the hand-off name \"" + Name + "\" holds a \":\"";
    // Bytes 0x80 and above pass, so names with non-ASCII UTF-8 characters are kept.
    if (u < 0x20 || u == 0x7F) return "the hand-off name holds a control character";
  }
  return {};
}

std::string HandOffFilePath(const std::string& AppDataFolder, const std::string& Name, std::string& Fault) {
  Fault = HandOffNameFault(Name);
  if (!Fault.empty()) return {};
  if (AppDataFolder.empty() || !DirectoryExists(AppDataFolder)) {
    Fault = "the application-data folder \"" + AppDataFolder + "\" does not exist";
    return {};
  }
  // The folder is used as given, with one delimiter added when it has none.
  return IncludeTrailingPathDelimiter(AppDataFolder) + Name;
}
