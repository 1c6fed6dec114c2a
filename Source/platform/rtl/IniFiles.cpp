/*
 * Reads an INI file once, in the constructor, into a list of sections of name/value entries, and
 * answers every lookup from that list. The text is parsed only when reading reached end of file
 * without error. Parse keeps the first section and the first key of each name, so Find can stop at
 * the first match, and ReadBool is built on ReadInteger.
 */
#include "IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "SysUtils.h"

namespace {

// Drops one pair of matching outer quotes: "\"a b\"" gives "a b", while "\"x'" or a lone quote
// stays as it is.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {
  const int fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[8192];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read cut short by a signal is retried; any other failure drops the whole text, so a
    // half-read file counts as empty.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (ok) Parse(text);
}

void TIniFile::Parse(std::string_view text) {
  // A byte order mark is skipped so that a first line "[x]" still starts with '['.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    // "\r\n" leaves an empty line between the two characters, which the empty-line check skips.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      const std::string name =
          Trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = nullptr;
      if (!SectionExists(name)) {  // the lines under a repeated header are never looked at
        FSections.push_back({name, {}});
        // This pointer is set again after each push_back, so a reallocation of FSections never
        // leaves it dangling.
        current = &FSections.back();
      }
      continue;
    }
    if (current == nullptr) continue;  // lines before the first section belong to none
    const size_t eq = line.find('=');
    // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
    if (eq == std::string::npos) continue;
    std::string name = Trim(std::string_view(line).substr(0, eq));
    if (name.empty()) continue;
    bool seen = false;
    for (const Entry& e : current->Entries) seen = seen || SameText(e.Name, name);
    if (!seen)
      current->Entries.push_back({std::move(name), Unquote(Trim(std::string_view(line).substr(eq + 1)))});
  }
}

const TIniFile::Entry* TIniFile::Find(std::string_view Section, std::string_view Ident) const {
  for (const auto& s : FSections) {
    if (!SameText(s.Name, Section)) continue;
    for (const Entry& e : s.Entries)
      if (SameText(e.Name, Ident)) return &e;
    // Parse stores no second section of the same name, so a miss here means the key is absent.
    return nullptr;
  }
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 std::string_view Default) const {
  const Entry* e = Find(Section, Ident);
  return e ? e->Value : std::string(Default);
}

int TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) const {
  const Entry* e = Find(Section, Ident);
  if (e == nullptr) return Default;
  return StrToIntDef(e->Value, Default);
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
  // A missing key gives 1 or 0, which turns back into Default; a value of "2" reads as true.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view Section) const {
  for (const auto& s : FSections)
    if (SameText(s.Name, Section)) return true;
  return false;
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
  return Find(Section, Ident) != nullptr;
}
