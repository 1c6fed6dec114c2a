// The journal of the study cache's index: the rows added and the keys deleted since the index files were
// last written whole, appended entry by entry to one file beside them, so that storing an image costs
// the same whatever the index holds. Replaying it in order over the index files gives the index.
//
// The file starts with a header (eight bytes "KCJRNL02" and the journal's generation, eight bytes little-
// endian, a new one each time the journal is started afresh). Each entry follows between two marker
// bytes 0xC0: a checksum of its bytes (four bytes) and the bytes (the table, the operation, the key and,
// for a row, its fields by name), with every 0xC0 and 0xDB among them written as 0xDB and a second byte.
// A marker thus never occurs inside an entry, so that the entries after a damaged one are found again
// by their markers, and no length stored in the file decides where one ends.
//
// Journals written before ("KCJRNL01") put each entry's length (four bytes) and checksum before its bytes
// and no markers; they are still read.
//
// What follows the last whole entry with no whole entry after it is a torn tail (a writer killed halfway
// through its last entries); bytes that are no whole entry but have whole entries after them are damage.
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

// How the entries of a journal are laid out, as its header says.
enum class TJournalFormat { None, LengthPrefixed, Marked };

// The header of a journal written now.
std::string JournalHeader(uint64_t Generation);
// The format of the journal Bytes start with (None when they do not start with a journal header).
TJournalFormat ReadJournalHeader(std::string_view Bytes, uint64_t& Generation);
// The entry as it is appended to the file.
std::string EncodeJournalEntry(const TJournalEntry& Entry);

// What reading the entries of a journal found.
struct TJournalScan {
  size_t End = 0;  // where the last whole entry ends (0 when there is none)
  // Bytes that are no whole entry lie before a whole entry (not merely a torn tail); DamageAt is where
  // the first of them start.
  bool Damaged = false;
  size_t DamageAt = 0;
};

// Adds every whole entry of Bytes (the journal after its header, or from the end of an entry on) to
// Entries, in order, also those after damage.
TJournalScan DecodeJournalEntries(std::string_view Bytes, TJournalFormat Format,
                                  std::vector<TJournalEntry>& Entries);
