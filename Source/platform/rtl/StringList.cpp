/*
 * A list of strings, each paired with a TObject pointer that is only stored and never deleted
 * here. A sorted list keeps its items in Compare order, which is case-sensitive or not by
 * FCaseSensitive: Add inserts at the place Find reports, and Duplicates decides what an equal
 * string does. Insert and Put are refused on a sorted list. Lines of the form name, separator,
 * value are split at the first NameValueSeparator. Text joins lines with CRLF, delimited text
 * quotes items as needed, and files are read and written through TFileStream.
 */
#include <algorithm>
#include <memory>

#include "Classes.h"
#include "ReplacementFile.h"
#include "SysUtils.h"

TStringList::TStringList(std::initializer_list<std::string> lines) {
  for (const std::string& s : lines) Add(s);
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

// Valid indexes run from 0 to GetCount() - 1.
void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", index));
}

int TStringList::Add(std::string s) {
  return AddObject(std::move(s), nullptr);
}

// An unsorted list appends. A sorted list inserts where Find points: adding "b" to {"a", "c"}
// lands at index 1. dupIgnore answers the existing index without adding, and dupAccept puts the
// new item before its equals.
int TStringList::AddObject(std::string s, TObject* obj) {
  if (!FSorted) {
    FItems.push_back({std::move(s), obj});
    return GetCount() - 1;
  }
  int index;
  if (Find(s, index)) {
    switch (Duplicates) {
      case dupIgnore:
        return index;
      case dupError:
        throw EListError("String list does not allow duplicates");
      case dupAccept:
        break;
    }
  }
  FItems.insert(FItems.begin() + index, Item{std::move(s), obj});
  return index;
}

// Goes through AddObject, so a sorted list places and filters each item; the object pointers are
// shared, not copied.
void TStringList::AddStrings(const TStringList& other) {
  for (const Item& it : other.FItems) AddObject(it.s, it.obj);
}

void TStringList::Insert(int index, std::string s) {
  InsertObject(index, std::move(s), nullptr);
}

void TStringList::InsertObject(int index, std::string s, TObject* obj) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  // An index equal to the count appends.
  if (index < 0 || index > GetCount()) throw EListError(Format("List index out of bounds (%d)", index));
  FItems.insert(FItems.begin() + index, Item{std::move(s), obj});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() {
  FItems.clear();
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
}

// Both indexes must already exist; the item ends at index to: Move(0, 2) turns {a, b, c} into {b,
// c, a}.
void TStringList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  Item it = std::move(FItems[static_cast<size_t>(from)]);
  FItems.erase(FItems.begin() + from);
  FItems.insert(FItems.begin() + to, std::move(it));
}

std::string& TStringList::operator[](int index) {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].s;
}

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].s;
}

const std::string& TStringList::Get(int index) const {
  return (*this)[index];
}

// Changing a string could break the order of a sorted list, so that is refused.
void TStringList::Put(int index, std::string s) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].s = std::move(s);
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].obj;
}

// The object takes no part in the order, so it may be changed on a sorted list.
void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].obj = obj;
}

// Binary search on a sorted list, linear search under Compare otherwise; -1 when absent.
int TStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < GetCount(); ++i) {
    if (Compare(FItems[static_cast<size_t>(i)].s, s) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (FItems[static_cast<size_t>(i)].obj == obj) return i;
  }
  return -1;
}

// Lines without a separator are passed over; for "a=b=c" the name is "a".
int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < GetCount(); ++i) {
    const std::string& s = FItems[static_cast<size_t>(i)].s;
    const size_t sep = s.find(NameValueSeparator);
    if (sep != std::string::npos && Compare(std::string_view(s).substr(0, sep), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Names(int index) const {
  const std::string& s = Get(index);
  const size_t sep = s.find(NameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(0, sep);
}

// Everything after the first separator: "a=b=c" gives "b=c"; a line without one gives "".
std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Get(index);
  const size_t sep = s.find(NameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(sep + 1);
}

std::string TStringList::GetValue(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value removes the line. In a sorted list the new line is deleted and added again so it
// lands in order; an unsorted list changes it in place.
void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  std::string line = std::string(name) + NameValueSeparator + std::string(value);
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(std::move(line));
  } else if (FSorted) {
    Delete(i);
    Add(std::move(line));
  } else {
    FItems[static_cast<size_t>(i)].s = std::move(line);
  }
}

// Every line ends with CRLF, the last one included; an empty list gives "".
std::string TStringList::GetText() const {
  std::string r;
  for (const Item& it : FItems) {
    r += it.s;
    r += "\r\n";
  }
  return r;
}

// Lines end at CR, LF or CRLF, and a final unterminated line is kept. A trailing terminator adds
// no empty line, but "a\n\r" gives {"a", ""}, since the lone CR ends a second line.
void TStringList::SetText(std::string_view text) {
  Clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      Add(std::string(text.substr(start, i - start)));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) Add(std::string(text.substr(start)));
}

namespace {

// The lines of `list` separated by `delimiter`; a line holding a blank, a control character, the delimiter or
// `quote` is quoted, with `quote` doubled inside.
std::string JoinDelimited(const TStringList& list, char delimiter, char quote) {
  // Two quote characters stand for one empty line, which keeps it apart from an empty list's "".
  if (list.GetCount() == 1 && list[0].empty()) return std::string(2, quote);
  std::string r;
  for (int i = 0; i < list.GetCount(); ++i) {
    if (i > 0) r += delimiter;
    const std::string& s = list[i];
    const bool quoted = std::any_of(s.begin(), s.end(), [&](char c) {
      // Bytes up to a blank (blanks and control characters) force quoting; bytes from 0x80 up do
      // not. With ',' and '"', the list {"a b", "x"} joins as "a b" in quotes, then a comma and x.
      return static_cast<unsigned char>(c) <= ' ' || c == delimiter || c == quote;
    });
    if (!quoted) {
      r += s;
      continue;
    }
    r += quote;
    for (char c : s) {
      r += c;
      if (c == quote) r += quote;
    }
    r += quote;
  }
  return r;
}

// Replaces the lines of `list` with the items of `text`, separated by `delimiter` and quoted with `quote`.
void SplitDelimited(TStringList& list, std::string_view text, char delimiter, char quote) {
  // Blanks around items are skipped. In a quoted item a doubled quote gives one quote, and an
  // unclosed quote runs to the end. An unquoted item ends at a blank too, so "a b,c" gives {a, b,
  // c}. Blank-only text gives an empty list, while two quote characters give one empty item.
  list.Clear();
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ' && text[i] != delimiter) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (text[i] == quote) {
      ++i;
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            item += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      // Unquoted items end at the delimiter or, as for comma texts, at a blank.
      while (i < n && text[i] != delimiter && static_cast<unsigned char>(text[i]) > ' ') item += text[i++];
    }
    list.Add(std::move(item));
    skipBlanks();
    if (i < n && text[i] == delimiter) {
      ++i;
      skipBlanks();
      // "a," gives {"a", ""}.
      if (i >= n) list.Add(std::string());  // a trailing delimiter ends with an empty item
    }
  }
}

}  // namespace

std::string TStringList::GetDelimitedText() const {
  return JoinDelimited(*this, Delimiter, QuoteChar);
}

void TStringList::SetDelimitedText(std::string_view text) {
  SplitDelimited(*this, text, Delimiter, QuoteChar);
}

std::string TStringList::GetCommaText() const {
  return JoinDelimited(*this, ',', '"');
}

void TStringList::SetCommaText(std::string_view text) {
  SplitDelimited(*this, text, ',', '"');
}

// Reads from the current position to the end of the stream; a negative remainder reads nothing.
void TStringList::LoadFromStream(TStream* stream) {
  const int64_t left = stream->GetSize() - stream->GetPosition();
  std::string data(static_cast<size_t>(std::max<int64_t>(left, 0)), '\0');
  if (!data.empty()) stream->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  // Texts are UTF-8; a byte-order mark in front is not part of the first line.
  const std::string_view bom = "\xEF\xBB\xBF";
  SetText(std::string_view(data).starts_with(bom) ? std::string_view(data).substr(3)
                                                  : std::string_view(data));
}

// An empty list writes nothing, since WriteBuffer skips a count of 0.
void TStringList::SaveToStream(TStream* stream) const {
  const std::string text = GetText();
  stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStringList::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TStringList::SaveToFile(const std::string& fileName) const {
  SaveReplacingFile(fileName, [&](TFileStream& File) { SaveToStream(&File); });
}

// Sorting happens only on the switch from unsorted; turning sorting off keeps the order. Existing
// duplicates stay whatever Duplicates says.
void TStringList::SetSorted(bool sorted) {
  if (sorted && !FSorted) {
    FSorted = true;
    Sort();
  }
  FSorted = sorted;
}

// The order depends on the comparison, so a sorted list is sorted again.
void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == FCaseSensitive) return;
  FCaseSensitive = caseSensitive;
  if (FSorted) Sort();
}

// The sort is stable: strings that compare equal keep their order.
void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item& a, const Item& b) { return Compare(a.s, b.s) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // The comparison sees indices into this list, so sort a permutation and apply it.
  std::vector<int> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(FItems.size());
  // Each item is moved once, into the place the sorted permutation gives it.
  for (int i : order) sorted.push_back(std::move(FItems[static_cast<size_t>(i)]));
  FItems = std::move(sorted);
}

// The list must be in Compare order. When the string is absent, index is where it would be
// inserted: in {"a", "c", "e"}, "d" gives 2. With dupAccept, a match yields the first of the equal
// strings; otherwise the search stops at the match it meets.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0;
  int hi = GetCount() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = Compare(FItems[static_cast<size_t>(mid)].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}
