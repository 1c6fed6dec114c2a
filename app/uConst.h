#pragma once

#include <string>

class TRegistry;

// Process-wide settings and names of the front end.

// The key of the hand-off name cipher. It must be the key the TWAIN data source enciphers "CheckValue" with,
// so it is a setting: the value "HandOffKey" of the front end's settings key replaces this default when it
// exists (ReadHandOffKey).
extern std::string HandOffKey;
inline constexpr const char* DefaultHandOffKey = "63159847";
inline constexpr const char* HandOffKeyValueName = "HandOffKey";

// Takes HandOffKey from the open key of Registry when it holds a non-empty string value "HandOffKey".
void ReadHandOffKey(TRegistry& Registry);

// The folders of the plug-in filters: FilterBaseFolder is the common data folder + "/" + SuiteFolderName,
// the plug-in files lie in FilterBaseFolder + "/" + PlugInFolderName.
inline constexpr const char* SuiteFolderName = "Quorill Suite";
inline constexpr const char* PlugInFolderName = "CustomFilters/PlugIn";
extern std::string FilterBaseFolder;
