/*
 * Keeps per-user settings in one text file laid out as registry sections, used through TRegistry.
 * StoreParser turns the file's text into StoredKey records, and Serialize writes them back in the
 * same form, so a load followed by a save keeps every key and value. Readers reload the file on
 * each call and cache nothing. Writers hold StoreLock while they reload, change one entry and
 * save. A TRegistry holds only the stored path of the open key and whether a key is open.
 */
#include "Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "Files.h"
#include "OsErrors.h"
#include "SysUtils.h"

namespace {

const char* const kRootName = "HKEY_CURRENT_USER";
constexpr size_t kMaxStoreSize = 16 * 1024 * 1024;

struct StoredValue {
  std::string Name;
  bool IsDword = false;
  std::string Text;
  uint32_t Dword = 0;
};

struct StoredKey {
  std::string Path;  // below the root, parts joined by "\", no leading or trailing "\"
  std::vector<StoredValue> Values;
};

// ---- the text form ----
//   [HKEY_CURRENT_USER\Software\Feltrix\KESTRA_TWAIN]
//   "TCPIPAddress"="192.168.0.10"
//   "TCPIPPort"=dword:00001f40
// Names and strings are quoted; "\\", "\"" and "\xHH" (for bytes below 0x20 and 0x7F) are escaped.

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // Always two lowercase hex digits, so a tab (0x09) becomes \x09, which ReadQuoted decodes
      // back.
      out += Format("\\x%.2x", static_cast<unsigned>(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Parses the whole text in one pass into keys in file order. The first bad line ends the parse
// with ERegistryException naming the file and that line.
class StoreParser {
 public:
  StoreParser(std::string_view text, const std::string& fileName) : text_(text), file_(fileName) {}

  std::vector<StoredKey> Parse() {
    std::vector<StoredKey> keys;
    size_t pos = 0;
    while (pos < text_.size()) {
      ++line_;
      size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view l = text_.substr(pos, end - pos);
      pos = end + 1;
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (l.empty() || l[0] == ';') continue;
      if (l[0] == '[') {
        if (l.back() != ']') Fail("a key name must end with \"]\"");
        std::string path(l.substr(1, l.size() - 2));
        const std::string root = std::string(kRootName);
        // The root is compared without regard to case and must be the whole header or be followed
        // by a backslash, so [HKEY_CURRENT_USERX] fails.
        if (!SameText(path.substr(0, root.size()), root) ||
            (path.size() > root.size() && path[root.size()] != '\\'))
          Fail("the key is not below " + root);
        // [HKEY_CURRENT_USER\Software\A] yields the path Software\A, and a bare root header yields
        // an empty path. The path is kept as written, without NormalizePath.
        path = path.size() > root.size() ? path.substr(root.size() + 1) : std::string();
        keys.push_back({path, {}});
        continue;
      }
      if (keys.empty()) Fail("a value before the first key");
      size_t at = 0;
      StoredValue v;
      v.Name = ReadQuoted(l, at);
      if (at >= l.size() || l[at] != '=') Fail("\"=\" expected after the value name");
      ++at;
      if (at < l.size() && l[at] == '"') {
        v.Text = ReadQuoted(l, at);
        if (at != l.size()) Fail("text after the value");
      } else if (l.substr(at).starts_with("dword:")) {
        const std::string_view digits = l.substr(at + 6);
        if (digits.size() != 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
          Fail("a DWORD needs eight hexadecimal digits");
        v.IsDword = true;
        v.Dword = static_cast<uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
      } else {
        Fail("a value is a quoted string or dword:XXXXXXXX");
      }
      keys.back().Values.push_back(std::move(v));
    }
    return keys;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw ERegistryException("Settings file \"" + file_ + "\" line " + std::to_string(line_) + ": " + why);
  }

  // at must point at an opening quote. On return it points just past the closing quote, which is
  // where Parse then looks for "=" or the end of the line.
  std::string ReadQuoted(std::string_view l, size_t& at) const {
    if (at >= l.size() || l[at] != '"') Fail("a quoted text expected");
    std::string out;
    for (++at; at < l.size(); ++at) {
      const char c = l[at];
      if (c == '"') {
        ++at;
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and fails as an unclosed quote.
      if (++at >= l.size()) break;
      if (l[at] == '\\' || l[at] == '"') {
        out += l[at];
      } else if (l[at] == 'x' && at + 2 < l.size() && std::isxdigit(static_cast<unsigned char>(l[at + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(l[at + 2]))) {
        // Exactly two hex digits are taken: \x41 gives "A". The loop's ++at then steps past the
        // second digit.
        out += static_cast<char>(std::strtoul(std::string(l.substr(at + 1, 2)).c_str(), nullptr, 16));
        at += 2;
      } else {
        Fail("an unknown escape in a quoted text");
      }
    }
    Fail("a quoted text without its closing quote");
  }

  // Both refer to the caller's data, so they must outlive the parser. LoadStore keeps them as
  // locals around the call.
  std::string_view text_;
  const std::string& file_;
  int line_ = 0;
};

// Produces the text StoreParser reads: keys in vector order, values in their stored order, each
// section after a blank line.
std::string Serialize(const std::vector<StoredKey>& keys) {
  std::string out = "; Settings of the current user: one section per key, one typed value per line.\n";
  for (const StoredKey& k : keys) {
    out += "\n[" + std::string(kRootName) + (k.Path.empty() ? "" : "\\" + k.Path) + "]\n";
    for (const StoredValue& v : k.Values) {
      out += Quote(v.Name) + "=";
      out += v.IsDword ? Format("dword:%.8x", v.Dword) : Quote(v.Text);
      out += '\n';
    }
  }
  return out;
}

// The store as the file holds it now; a missing file is an empty store.
std::vector<StoredKey> LoadStore() {
  const std::string file = TRegistry::StoreFileName();
  std::string text;
  try {
    text = ReadFileBytes(file, kMaxStoreSize);
  } catch (const EOSError& e) {
    // A missing file is an empty store. Any other read error is rethrown as ERegistryException
    // with the same text.
    if (e.ErrorCode == ENOENT) return {};
    throw ERegistryException(e.Message);
  }
  return StoreParser(text, file).Parse();
}

StoredKey* FindKey(std::vector<StoredKey>& keys, std::string_view path) {
  for (StoredKey& k : keys)
    if (SameText(k.Path, path)) return &k;
  return nullptr;
}

// The stored spelling of a key that exists: one with a section of its own, or a parent of one (making a key
// makes its parents, which need no section while they hold no values).
std::optional<std::string> ExistingKeyPath(std::vector<StoredKey>& keys, std::string_view path) {
  // An exact section match wins. Otherwise a deeper section proves the key exists as its parent.
  if (const StoredKey* k = FindKey(keys, path)) return k->Path;
  // The empty path is the root, which exists with or without a section.
  if (path.empty()) return std::string();
  // With the section Software\Feltrix\KESTRA_TWAIN, the query software\feltrix answers
  // Software\Feltrix. The backslash check keeps Soft from matching Software.
  for (const StoredKey& k : keys)
    if (k.Path.size() > path.size() && k.Path[path.size()] == '\\' &&
        SameText(k.Path.substr(0, path.size()), path))
      return k.Path.substr(0, path.size());
  return std::nullopt;
}

StoredValue* FindValue(StoredKey& key, std::string_view name) {
  for (StoredValue& v : key.Values)
    if (SameText(v.Name, name)) return &v;
  return nullptr;
}

// Holds the store's lock file locked for one read-change-write.
class StoreLock {
 public:
  // Makes the store's folder when it is missing, then takes an exclusive flock on the store file
  // name with ".lock" appended. The lock file is left in place, so every writer locks the same
  // file.
  StoreLock() {
    const std::string file = TRegistry::StoreFileName();
    const std::string dir = ExtractFilePath(file);
    if (!dir.empty() && !ForceDirectories(dir))
      RaiseLastOSError("Cannot create the folder \"" + dir + "\"", errno);
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) RaiseLastOSError("Cannot open \"" + file + ".lock\"", errno);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd_);
      RaiseLastOSError("Cannot lock \"" + file + ".lock\"", err);
    }
  }
  ~StoreLock() { ::close(fd_); }  // closing the descriptor releases the lock
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

void SaveStore(const std::vector<StoredKey>& keys) {
  WriteFileAtomic(TRegistry::StoreFileName(), Serialize(keys), 0600);
}

std::string NormalizePath(std::string_view path) {
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) {
      if (!out.empty()) out += '\\';
      out.append(path.substr(pos, end - pos));
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

// KESTRA_REGISTRY wins when set and non-empty, then XDG_CONFIG_HOME, then $HOME/.config. With
// HOME=/home/u the answer is /home/u/.config/kestra/registry.ini. An unset HOME gives /.config as
// the base.
std::string TRegistry::StoreFileName() {
  const char* env = std::getenv("KESTRA_REGISTRY");
  if (env != nullptr && *env != '\0') return env;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && *config != '\0') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return IncludeTrailingPathDelimiter(base) + "kestra/registry.ini";
}

// A leading backslash, no open key, or the root being open means the path is taken from the root.
// With Software\Feltrix open, KESTRA_TWAIN resolves to Software\Feltrix\KESTRA_TWAIN.
std::string TRegistry::KeyPath(std::string_view Key) const {
  const bool absolute = !Key.empty() && Key[0] == '\\';
  if (absolute || !FOpen || FCurrentPath.empty()) return NormalizePath(Key);
  return NormalizePath(FCurrentPath + "\\" + std::string(Key));
}

bool TRegistry::OpenKey(std::string_view Key, bool CanCreate) {
  if (RootKey != HKEY_CURRENT_USER) return false;
  const std::string path = KeyPath(Key);
  std::vector<StoredKey> keys = LoadStore();
  std::optional<std::string> found = ExistingKeyPath(keys, path);
  // The first lookup runs without the lock. Creating re-reads and re-checks under StoreLock, so
  // two processes making the same key add only one section.
  if (!found && CanCreate) {
    try {
      const StoreLock lock;
      keys = LoadStore();
      found = ExistingKeyPath(keys, path);
      if (!found) {
        keys.push_back({path, {}});
        SaveStore(keys);
        found = path;
      }
    } catch (const EOSError&) {
      return false;
    }
  }
  if (!found) return false;
  FCurrentPath = *found;
  FOpen = true;
  return true;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(std::string_view Key) {
  if (RootKey != HKEY_CURRENT_USER) return false;
  std::vector<StoredKey> keys = LoadStore();
  return ExistingKeyPath(keys, KeyPath(Key)).has_value();
}

// Only a key with a section of its own holds values. A key that exists only as a parent answers
// false.
bool TRegistry::ValueExists(std::string_view Name) {
  if (!FOpen) return false;
  std::vector<StoredKey> keys = LoadStore();
  StoredKey* key = FindKey(keys, FCurrentPath);
  return key != nullptr && FindValue(*key, Name) != nullptr;
}

// With no key open, keys stays empty and the call raises the missing-value error without reading
// the file.
int TRegistry::ReadInteger(std::string_view Name) {
  std::vector<StoredKey> keys;
  if (FOpen) keys = LoadStore();
  StoredKey* key = FOpen ? FindKey(keys, FCurrentPath) : nullptr;
  const StoredValue* v = key ? FindValue(*key, Name) : nullptr;
  if (v == nullptr) throw ERegistryException(Format("Failed to get data for '%s'", Name));
  if (!v->IsDword) throw ERegistryException(Format("Invalid data type for '%s'", Name));
  // The 32 bits are taken as signed, so dword:ffffffff reads as -1.
  return static_cast<int>(v->Dword);
}

std::string TRegistry::ReadString(std::string_view Name) {
  std::vector<StoredKey> keys;
  if (FOpen) keys = LoadStore();
  StoredKey* key = FOpen ? FindKey(keys, FCurrentPath) : nullptr;
  const StoredValue* v = key ? FindValue(*key, Name) : nullptr;
  if (v == nullptr) return {};
  if (v->IsDword) throw ERegistryException(Format("Invalid data type for '%s'", Name));
  return v->Text;
}

namespace {

// Reloads the store under StoreLock before changing it, so values other processes wrote since this
// one last read are kept. A key removed meanwhile is added back.
void WriteValue(bool open, const std::string& path, std::string_view name, const StoredValue& value) {
  if (!open) throw ERegistryException(Format("Failed to set data for '%s'", name));
  try {
    const StoreLock lock;
    std::vector<StoredKey> keys = LoadStore();
    StoredKey* key = FindKey(keys, path);
    if (key == nullptr) {  // removed by another process since it was opened
      keys.push_back({path, {}});
      key = &keys.back();
    }
    // An existing value keeps its stored name's spelling but takes the new type and data, so
    // writing an integer over a string changes its type.
    if (StoredValue* v = FindValue(*key, name)) {
      const std::string keptName = v->Name;
      *v = value;
      v->Name = keptName;
    } else {
      key->Values.push_back(value);
    }
    SaveStore(keys);
  } catch (const EOSError& e) {
    throw ERegistryException(Format("Failed to set data for '%s'", name) + ": " + e.Message);
  }
}

}  // namespace

void TRegistry::WriteInteger(std::string_view Name, int Value) {
  StoredValue v;
  v.Name = std::string(Name);
  v.IsDword = true;
  // Negative values keep their bit pattern: -1 is saved as dword:ffffffff.
  v.Dword = static_cast<uint32_t>(Value);
  WriteValue(FOpen, FCurrentPath, Name, v);
}

void TRegistry::WriteString(std::string_view Name, std::string_view Value) {
  StoredValue v;
  v.Name = std::string(Name);
  v.Text = std::string(Value);
  WriteValue(FOpen, FCurrentPath, Name, v);
}
