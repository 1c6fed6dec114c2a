// The journal of the cache's index: entries read back as written, and a file cut short or damaged after
// some entries reads as those entries, whatever byte it ends at.
#include <gtest/gtest.h>

#include "ImageCacheJournal.h"

namespace {

TJournalEntry ImageRow(const std::string& Key) {
  TJournalEntry entry;
  entry.Table = TJournalEntry::Images;
  entry.Key = Key;
  TJournalField uid{"INSTANCEUID", TJournalField::Text, Key, 0, 0};
  TJournalField number{"IMGNO", TJournalField::Integer, "", -7, 0};
  TJournalField date{"IMAGEDATE", TJournalField::Real, "", 0, 45000.25};
  TJournalField none{"IMAGESIZE", TJournalField::Null, "", 0, 0};
  entry.Fields = {uid, number, date, none};
  return entry;
}

TEST(ImageCacheJournalTest, EntriesReadBackAsWrittenAndAnEndCutShortOrDamagedIsNotRead) {
  TJournalEntry deleted;
  deleted.Table = TJournalEntry::Studies;
  deleted.Put = false;
  deleted.Key = "1.2.3";
  const std::string first = EncodeJournalEntry(ImageRow("1.2.3.4"));
  const std::string second = EncodeJournalEntry(deleted);
  const std::string bytes = first + second;

  std::vector<TJournalEntry> entries;
  ASSERT_EQ(DecodeJournalEntries(bytes, entries), bytes.size());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Table, TJournalEntry::Images);
  EXPECT_TRUE(entries[0].Put);
  EXPECT_EQ(entries[0].Key, "1.2.3.4");
  ASSERT_EQ(entries[0].Fields.size(), 4u);
  EXPECT_EQ(entries[0].Fields[0].TextValue, "1.2.3.4");
  EXPECT_EQ(entries[0].Fields[1].IntegerValue, -7);
  EXPECT_EQ(entries[0].Fields[2].RealValue, 45000.25);
  EXPECT_EQ(entries[0].Fields[3].Kind, TJournalField::Null);
  EXPECT_EQ(entries[1].Table, TJournalEntry::Studies);
  EXPECT_FALSE(entries[1].Put);
  EXPECT_EQ(entries[1].Key, "1.2.3");

  // A writer stopped after any byte: the whole entries before it are read, nothing after.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    entries.clear();
    const size_t expected = cut >= first.size() ? first.size() : 0;
    EXPECT_EQ(DecodeJournalEntries(std::string_view(bytes).substr(0, cut), entries), expected);
    EXPECT_EQ(entries.size(), expected == 0 ? 0u : 1u);
  }
  // A byte of the second entry changed: its checksum no longer matches.
  for (size_t at = first.size(); at < bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    entries.clear();
    EXPECT_EQ(DecodeJournalEntries(damaged, entries), first.size());
  }

  uint64_t generation = 0;
  EXPECT_TRUE(ReadJournalHeader(JournalHeader(0x0102030405060708u), generation));
  EXPECT_EQ(generation, 0x0102030405060708u);
  EXPECT_FALSE(ReadJournalHeader(JournalHeader(1).substr(0, kJournalHeaderSize - 1), generation));
  EXPECT_FALSE(ReadJournalHeader(std::string(kJournalHeaderSize, 'x'), generation));
}

}  // namespace
