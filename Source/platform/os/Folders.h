#pragma once

#include <string>
#include <string_view>

// The folders the programs expect of the platform, and environment expansion. Each folder is answered
// without a trailing "/" except GetTempFolder, which answers one as the platform's does.

std::string GetWindowsFolder();      // $WINDIR, else /opt/kestra
std::string GetAppDataFolder();      // $APPDATA, else ${XDG_CONFIG_HOME:-$HOME/.config}
std::string GetProgramDataFolder();  // $PROGRAMDATA, else /var/lib/kestra
std::string GetAllUsersFolder();     // $ALLUSERSPROFILE, else /var/lib/kestra

// The folder of the running program with a trailing "/"; empty when it cannot be read.
std::string GetProgramFolder();

// $TMP when set. Otherwise the private folder ${TMPDIR:-/tmp}/kestra-<uid>, made with mode 0700 when
// missing; raises EOSError when it cannot be made, or when what is there is a link, not a folder, not owned
// by this user or open to others.
std::string GetTempFolder();

// Replaces every "%NAME%" by the value of the environment variable NAME. Names are tried as written, then
// in upper case; the folders above stand in for APPDATA, PROGRAMDATA, ALLUSERSPROFILE, WINDIR, TMP and TEMP
// when they are not set. A name that is not set, and a "%" without its closing partner, stay as they are.
// The result is not cut to any length. Raises as GetTempFolder does when %TMP% needs the private folder
// and it is refused.
std::string ExpandEnvironmentStrings(std::string_view Text);

// Whether Path is absolute: it starts with "/", or it is a UNC path ("//server/share").
bool IsAbsolutePath(std::string_view Path);

// Path made absolute against the current folder, with "." and ".." resolved by text and no trailing "/"
// (the root stays "/"). Folders of the network are already plain paths here, so nothing is mapped.
std::string ExpandUNCFileName(std::string_view Path);
