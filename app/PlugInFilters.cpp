/*
 * Finds the plug-in filter folder below the shared application-data folder and builds the filter
 * selection list from its INI files. GetCommonDataFolder compares the root keys of the two profile
 * paths to decide whether AppData's last part goes under AllUsersProfile. GetFilterBaseFolder and
 * GetPlugInFolder extend that path, and ListPlugInFilters reads each file's title.
 */
#include "PlugInFilters.h"

#include "Files.h"
#include "Folders.h"
#include "IniFiles.h"
#include "PathParts.h"
#include "SysUtils.h"
#include "uConst.h"

namespace {

// "C:/Users/a/AppData/Roaming" gives "C:/USERS", "C:/ProgramData" gives just "C:/", and a path
// with no separator gives an empty key.
std::string RootKey(std::string_view path, char sep) {
  const std::string upper = UpperCase(path);
  const size_t first = upper.find(sep);
  if (first == std::string::npos) return {};
  std::string key = upper.substr(0, first + 1);
  const size_t next = upper.find(sep, first + 1);
  if (next != std::string::npos) key += upper.substr(first + 1, next - first - 1);
  return key;
}

}  // namespace

std::string GetCommonDataFolder(std::string_view AllUsersProfile, std::string_view AppData, char Separator) {
  // Two paths without separators both have an empty key, so they count as equal.
  if (RootKey(AllUsersProfile, Separator) != RootKey(AppData, Separator)) return std::string(AllUsersProfile);
  const size_t last = AppData.rfind(Separator);
  // "C:/Users/All Users" and "C:/Users/a/AppData/Roaming" share "C:/USERS", giving "C:/Users/All
  // Users/Roaming"; if AppData has no separator, all of it is the last part.
  const std::string_view lastPart = last == std::string_view::npos ? AppData : AppData.substr(last + 1);
  return std::string(AllUsersProfile) + Separator + std::string(lastPart);
}

std::string GetCommonDataFolder() {
  return ExpandUNCFileName(GetCommonDataFolder(ExpandEnvironmentStrings("%ALLUSERSPROFILE%"),
                                               ExpandEnvironmentStrings("%APPDATA%"), '/'));
}

std::string GetFilterBaseFolder() {
  return GetCommonDataFolder() + "/" + SuiteFolderName;
}

std::string GetPlugInFolder(const std::string& BaseFolder) {
  return ResolveBelow(BaseFolder, PlugInFolderName);
}

std::vector<TPlugInFilterEntry> ListPlugInFilters(const std::string& PlugInFolder) {
  // "NONE" comes first with an empty file name, so selection index 0 means no filter.
  std::vector<TPlugInFilterEntry> entries{{"NONE", ""}};
  const std::string folder = IncludeTrailingPathDelimiter(PlugInFolder);
  for (const TFileEntry& file : FindFiles(PlugInFolder, "*.INI")) {
    if (file.IsDirectory) continue;  // a folder named like a filter is no filter
    const std::string path = folder + file.Name;
    const std::string title = TIniFile(path).ReadString("SYSTEM", "Title", file.Name);
    entries.push_back(
        {title + PlugInTitleSeparator + "[" + file.Name.substr(0, file.Name.find('.')) + "]", path});
  }
  return entries;
}
