// The journal of the study cache's index: the rows added and the keys deleted since the index files were
// last written whole, appended entry by entry to one file beside them, so that storing an image costs
// the same whatever the index holds. Replaying it in order over the index files gives the index.
//
// The file starts with a header (eight bytes "KCJRNL01" and the journal's generation, eight bytes little-
// endian, a new one each time the journal is started afresh). Each entry follows as its length (four
// bytes), a checksum of its bytes (four bytes) and the bytes: the table, the operation, the key and, for
// a row, its fields by name. An entry that is not whole (a writer killed halfway) ends what is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One field of a row in the journal.
struct TJournalField {
  enum TKind : uint8_t { Null, Text, Integer, Real };
  std::string Name;
  TKind Kind = Null;
  std::string TextValue;
  int64_t IntegerValue = 0;
  double RealValue = 0;
};

struct TJournalEntry {
  enum TTable : uint8_t { Studies, Images };
  TTable Table = Studies;
  bool Put = true;  // a row added (or replaced) under Key; otherwise the row of Key deleted
  std::string Key;
  std::vector<TJournalField> Fields;
};

constexpr size_t kJournalHeaderSize = 16;

std::string JournalHeader(uint64_t Generation);
// False when Bytes do not start with a journal header.
bool ReadJournalHeader(std::string_view Bytes, uint64_t& Generation);
// The entry as it is appended to the file.
std::string EncodeJournalEntry(const TJournalEntry& Entry);
// Adds the whole entries at the start of Bytes to Entries and answers how many bytes they take: what
// follows the last whole entry (cut short, or damaged) is not read.
size_t DecodeJournalEntries(std::string_view Bytes, std::vector<TJournalEntry>& Entries);
