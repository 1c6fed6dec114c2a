#include "PlugInFilters.h"

#include "Files.h"
#include "Folders.h"
#include "IniFiles.h"
#include "SysUtils.h"
#include "uConst.h"

namespace {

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
  if (RootKey(AllUsersProfile, Separator) != RootKey(AppData, Separator)) return std::string(AllUsersProfile);
  const size_t last = AppData.rfind(Separator);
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
  std::string folder = ExcludeTrailingPathDelimiter(BaseFolder);
  const std::string_view parts = PlugInFolderName;
  size_t pos = 0;
  while (pos < parts.size()) {
    size_t end = parts.find('/', pos);
    if (end == std::string_view::npos) end = parts.size();
    const std::string part(parts.substr(pos, end - pos));
    const std::string found = ResolveFileName(folder, part);
    folder = found.empty() ? folder + "/" + part : found;
    pos = end + 1;
  }
  return folder;
}

std::vector<TPlugInFilterEntry> ListPlugInFilters(const std::string& PlugInFolder) {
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
