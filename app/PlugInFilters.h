#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where the plug-in filter files lie and how the filter selection lists them.

// The common application-data folder from the texts of %ALLUSERSPROFILE% (AllUsersProfile) and %APPDATA%
// (AppData) with Separator between path parts. The root key of a path is its text, in upper case, up to and
// including the first separator, followed by the next part when a separator ends it. Different root keys
// (each profile folder is a folder of its own) answer AllUsersProfile; equal ones (both lie below the same
// profiles folder) answer AllUsersProfile, Separator and the last part of AppData.
std::string GetCommonDataFolder(std::string_view AllUsersProfile, std::string_view AppData, char Separator);
// The same for the expansions of %ALLUSERSPROFILE% and %APPDATA% here, made an absolute path.
std::string GetCommonDataFolder();

// GetCommonDataFolder() + "/" + SuiteFolderName.
std::string GetFilterBaseFolder();
// The plug-in folder below BaseFolder. Each of its parts that does not exist as written is looked for
// without regard to letter case.
std::string GetPlugInFolder(const std::string& BaseFolder);

// One entry of the filter selection: its text and the full path of its file (empty for "NONE").
struct TPlugInFilterEntry {
  std::string Text;
  std::string FileName;
};

inline constexpr const char* PlugInTitleSeparator = " _________________________ ";

// "NONE", then one entry per "*.INI" file of PlugInFolder in listing order: the title ("SYSTEM"/"Title" of
// the file, else the file name), PlugInTitleSeparator, "[", the file name up to its first ".", "]". A
// missing or empty folder lists "NONE" only.
std::vector<TPlugInFilterEntry> ListPlugInFilters(const std::string& PlugInFolder);
