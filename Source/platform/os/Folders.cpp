/*
 * Maps the platform's well-known folder queries and %NAME% expansion onto environment variables
 * with fixed fallbacks. Each folder query reads its variable with trailing slashes removed, or
 * falls back to a default. The temporary folder falls back to a per-user private folder that is
 * created and checked. ExpandEnvironmentStrings resolves names through LookUp, which tries the
 * environment and then the folder queries, so %APPDATA% expands even when unset.
 */
#include "Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "Files.h"
#include "OsErrors.h"
#include "SysUtils.h"

namespace {

const char* const kDefaultWindowsFolder = "/opt/kestra";
const char* const kDefaultProgramDataFolder = "/var/lib/kestra";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const std::string v = Env(name);
  return v.empty() ? fallback : ExcludeTrailingPathDelimiter(v);
}

// Builds TMPDIR (or "/tmp") + "kestra-" + the user id, for uid 1000 "/tmp/kestra-1000". It raises
// unless that is a real folder owned by the user with no group or other permission bits.
std::string PrivateTempFolder() {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  const std::string dir = IncludeTrailingPathDelimiter(base) + "kestra-" + std::to_string(::getuid());
  // EEXIST is accepted so a folder made earlier is reused, but it then passes the same lstat
  // checks as a new one.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    RaiseLastOSError("Cannot create the temporary folder \"" + dir + "\"", errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    RaiseLastOSError("Cannot use the temporary folder \"" + dir + "\"", errno);
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
    throw EOSError("The temporary folder \"" + dir + "\" is not a folder", ENOTDIR);
  if (st.st_uid != ::getuid())
    throw EOSError("The temporary folder \"" + dir + "\" belongs to another user", EPERM);
  if ((st.st_mode & 077) != 0)
    throw EOSError("The temporary folder \"" + dir + "\" is open to other users", EPERM);
  return dir;
}

}  // namespace

std::string GetWindowsFolder() {
  return EnvOr("WINDIR", kDefaultWindowsFolder);
}

std::string GetAppDataFolder() {
  const std::string config = Env("XDG_CONFIG_HOME");
  // Priority: APPDATA, then XDG_CONFIG_HOME, then HOME + "/.config".
  return EnvOr("APPDATA", config.empty() ? Env("HOME") + "/.config" : ExcludeTrailingPathDelimiter(config));
}

std::string GetProgramDataFolder() {
  return EnvOr("PROGRAMDATA", kDefaultProgramDataFolder);
}

std::string GetAllUsersFolder() {
  return EnvOr("ALLUSERSPROFILE", kDefaultProgramDataFolder);
}

std::string GetProgramFolder() {
  std::error_code error;
  // Reads the process's executable link under /proc; failure answers an empty text rather than
  // raising.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return {};
  return exe.parent_path().string() + "/";
}

std::string GetTempFolder() {
  const std::string tmp = Env("TMP");
  // A set TMP is used as given, without the checks PrivateTempFolder makes; either way the result
  // ends with "/".
  return IncludeTrailingPathDelimiter(tmp.empty() ? PrivateTempFolder() : tmp);
}

namespace {

bool LookUp(const std::string& name, std::string& value) {
  if (name.empty()) return false;
  // The name as written is tried first, then in upper case; a variable set to "" counts as unset.
  for (const std::string& n : {name, UpperCase(name)}) {
    if (const char* v = std::getenv(n.c_str()); v != nullptr && *v != '\0') {  // empty is unset, as there
      value = v;
      return true;
    }
  }
  const std::string upper = UpperCase(name);
  // The built-in fallbacks are matched without regard to case, so %AppData% also resolves.
  if (upper == "APPDATA")
    value = GetAppDataFolder();
  else if (upper == "PROGRAMDATA")
    value = GetProgramDataFolder();
  else if (upper == "ALLUSERSPROFILE")
    value = GetAllUsersFolder();
  else if (upper == "WINDIR")
    value = GetWindowsFolder();
  else if (upper == "TMP" || upper == "TEMP")
    value = ExcludeTrailingPathDelimiter(GetTempFolder());
  else
    return false;
  return true;
}

}  // namespace

std::string ExpandEnvironmentStrings(std::string_view Text) {
  std::string out;
  size_t pos = 0;
  while (pos < Text.size()) {
    // Trace with "%X%HOME%" where X is unknown: "%X" is copied and the scan resumes at index 2, so
    // "%HOME%" is still expanded. A lone "%" is copied through by the final append.
    const size_t open = Text.find('%', pos);
    if (open == std::string_view::npos) break;
    const size_t close = Text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(Text.substr(pos, open - pos));
    std::string value;
    if (LookUp(std::string(Text.substr(open + 1, close - open - 1)), value)) {
      out += value;
      pos = close + 1;
    } else {
      // The closing "%" may open the next name, as on the platform.
      out.append(Text.substr(open, close - open));
      pos = close;
    }
  }
  out.append(Text.substr(pos));
  return out;
}

bool IsAbsolutePath(std::string_view Path) {
  return !Path.empty() && Path[0] == '/';
}

std::string ExpandUNCFileName(std::string_view Path) {
  std::filesystem::path p{std::string(Path)};
  if (!p.is_absolute()) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    // A relative path is joined to the working directory, or to "/" when that cannot be read.
    // lexically_normal then removes "." and ".." by text alone: "a/../b/" in "/w" gives "/w/b".
    p = (ec ? std::filesystem::path("/") : cwd) / p;
  }
  std::string s = p.lexically_normal().string();
  return ExcludeTrailingPathDelimiter(s.empty() ? "/" : s);
}
