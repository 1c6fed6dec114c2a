// The journal of the cache's index: entries read back as written; a file cut short after some entries
// reads as those entries, whatever byte it ends at; a damaged entry with whole entries after it is told
// from such a torn tail, and the entries after it are still read. Journals of the earlier format (length
// before each entry) are read the same way, and a cache that finds one writes on in the present format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CapturedMessages.h"
#include "ImageCacheJournal.h"
#include "TempFolder.h"
#include "VemDBTable.h"
#include "VemImageCache.h"

namespace fs = std::filesystem;

namespace {

TJournalEntry ImageRow(const std::string& Key) {
  TJournalEntry entry;
  entry.Table = TJournalEntry::Images;
  entry.Key = Key;
  TJournalField uid{"INSTANCEUID", TJournalField::Text, Key, 0, 0};
  TJournalField number{"IMGNO", TJournalField::Integer, "", -7, 0};
  TJournalField date{"IMAGEDATE", TJournalField::Real, "", 0, 45000.25};
  TJournalField none{"IMAGESIZE", TJournalField::Null, "", 0, 0};
  // The bytes that frame entries, inside a value (GBK text holds them).
  TJournalField framing{"P_ENAME", TJournalField::Text, "\xC0\xDB\xDC\xDD\xC0", 0, 0};
  entry.Fields = {uid, number, date, none, framing};
  return entry;
}

TJournalEntry StudyDeleted(const std::string& Key) {
  TJournalEntry entry;
  entry.Table = TJournalEntry::Studies;
  entry.Put = false;
  entry.Key = Key;
  return entry;
}

std::vector<std::string> KeysOf(const std::vector<TJournalEntry>& Entries) {
  std::vector<std::string> keys;
  for (const TJournalEntry& e : Entries) keys.push_back(e.Key);
  return keys;
}

TEST(ImageCacheJournalTest, EntriesReadBackAsWrittenAndATornTailIsNotRead) {
  const std::string first = EncodeJournalEntry(ImageRow("1.2.3.4"));
  const std::string second = EncodeJournalEntry(StudyDeleted("1.2.3"));
  const std::string bytes = first + second;

  std::vector<TJournalEntry> entries;
  TJournalScan scan = DecodeJournalEntries(bytes, TJournalFormat::Marked, entries);
  EXPECT_EQ(scan.End, bytes.size());
  EXPECT_FALSE(scan.Damaged);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Table, TJournalEntry::Images);
  EXPECT_TRUE(entries[0].Put);
  EXPECT_EQ(entries[0].Key, "1.2.3.4");
  ASSERT_EQ(entries[0].Fields.size(), 5u);
  EXPECT_EQ(entries[0].Fields[0].TextValue, "1.2.3.4");
  EXPECT_EQ(entries[0].Fields[1].IntegerValue, -7);
  EXPECT_EQ(entries[0].Fields[2].RealValue, 45000.25);
  EXPECT_EQ(entries[0].Fields[3].Kind, TJournalField::Null);
  EXPECT_EQ(entries[0].Fields[4].TextValue, "\xC0\xDB\xDC\xDD\xC0");
  EXPECT_EQ(entries[1].Table, TJournalEntry::Studies);
  EXPECT_FALSE(entries[1].Put);
  EXPECT_EQ(entries[1].Key, "1.2.3");

  // A writer stopped after any byte: the whole entries before it are read, nothing after, and that is
  // no damage.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    entries.clear();
    const size_t expected = cut >= first.size() ? first.size() : 0;
    scan = DecodeJournalEntries(std::string_view(bytes).substr(0, cut), TJournalFormat::Marked, entries);
    EXPECT_EQ(scan.End, expected);
    EXPECT_FALSE(scan.Damaged);
    EXPECT_EQ(entries.size(), expected == 0 ? 0u : 1u);
  }
  // The last entry damaged has nothing whole after it either.
  for (size_t at = first.size(); at < bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    entries.clear();
    scan = DecodeJournalEntries(damaged, TJournalFormat::Marked, entries);
    EXPECT_EQ(scan.End, first.size());
    EXPECT_FALSE(scan.Damaged);
  }

  // No limit of the reader's own: an entry above 1 MiB comes back.
  TJournalEntry large = ImageRow("1.2.3.5");
  large.Fields[4].TextValue = std::string((1 << 20) + 1, 'x') + "\xC0";
  entries.clear();
  scan = DecodeJournalEntries(EncodeJournalEntry(large) + second, TJournalFormat::Marked, entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Fields[4].TextValue, large.Fields[4].TextValue);
  EXPECT_FALSE(scan.Damaged);
}

// Any one bit of the middle entry of three flipped (its markers too): the first and the last entry are
// read, and the damage is reported where the middle one starts.
TEST(ImageCacheJournalTest, ADamagedEntryWithWholeEntriesAfterItIsDamageAndTheyAreRead) {
  const std::string first = EncodeJournalEntry(ImageRow("1.2.3.1"));
  const std::string middle = EncodeJournalEntry(ImageRow("1.2.3.2"));
  const std::string last = EncodeJournalEntry(StudyDeleted("1.2.3"));
  const std::string bytes = first + middle + last;
  for (size_t at = first.size(); at < first.size() + middle.size(); ++at)
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE(testing::Message() << "byte " << at << " bit " << bit);
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      std::vector<TJournalEntry> entries;
      const TJournalScan scan = DecodeJournalEntries(damaged, TJournalFormat::Marked, entries);
      EXPECT_EQ(KeysOf(entries), (std::vector<std::string>{"1.2.3.1", "1.2.3"}));
      EXPECT_TRUE(scan.Damaged);
      EXPECT_GE(scan.DamageAt, first.size());
      EXPECT_LE(scan.DamageAt, at);
      EXPECT_EQ(scan.End, bytes.size());
    }
}

// ---- The earlier format: each entry's length (four bytes), checksum and bytes ----

void Put(std::string& Out, uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<char>(Value >> (8 * i)));
}

void PutText(std::string& Out, const std::string& Text) {
  Put(Out, Text.size(), 4);
  Out += Text;
}

using TTextFields = std::vector<std::pair<std::string, std::string>>;

// An entry as the earlier writer wrote it: a row of text fields, or (no fields) a deletion.
std::string OldEntry(TJournalEntry::TTable Table, const std::string& Key, const TTextFields& Fields = {}) {
  std::string body;
  Put(body, Table, 1);
  Put(body, Fields.empty() ? 1 : 0, 1);
  PutText(body, Key);
  if (!Fields.empty()) {
    Put(body, Fields.size(), 2);
    for (const auto& [name, value] : Fields) {
      PutText(body, name);
      Put(body, TJournalField::Text, 1);
      PutText(body, value);
    }
  }
  uint32_t hash = 2166136261u;
  for (const char c : body) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  std::string entry;
  Put(entry, body.size(), 4);
  Put(entry, hash, 4);
  return entry + body;
}

TEST(ImageCacheJournalTest, EntriesOfTheEarlierFormatAreReadAndDamageAmongThemIsToldFromATornTail) {
  uint64_t generation = 0;
  EXPECT_EQ(ReadJournalHeader(JournalHeader(0x0102030405060708u), generation), TJournalFormat::Marked);
  EXPECT_EQ(generation, 0x0102030405060708u);
  EXPECT_EQ(ReadJournalHeader(std::string("KCJRNL01\x07\0\0\0\0\0\0\0", 16), generation),
            TJournalFormat::LengthPrefixed);
  EXPECT_EQ(generation, 7u);
  EXPECT_EQ(ReadJournalHeader(JournalHeader(1).substr(0, kJournalHeaderSize - 1), generation),
            TJournalFormat::None);
  EXPECT_EQ(ReadJournalHeader(std::string(kJournalHeaderSize, 'x'), generation), TJournalFormat::None);

  const std::string first = OldEntry(TJournalEntry::Images, "1.2.3.1", {{"INSTANCEUID", "1.2.3.1"}});
  const std::string middle = OldEntry(TJournalEntry::Images, "1.2.3.2", {{"INSTANCEUID", "1.2.3.2"}});
  const std::string last = OldEntry(TJournalEntry::Studies, "1.2.3");
  const std::string bytes = first + middle + last;
  std::vector<TJournalEntry> entries;
  TJournalScan scan = DecodeJournalEntries(bytes, TJournalFormat::LengthPrefixed, entries);
  EXPECT_EQ(KeysOf(entries), (std::vector<std::string>{"1.2.3.1", "1.2.3.2", "1.2.3"}));
  ASSERT_EQ(entries[0].Fields.size(), 1u);
  EXPECT_EQ(entries[0].Fields[0].TextValue, "1.2.3.1");
  EXPECT_FALSE(entries[2].Put);
  EXPECT_EQ(scan.End, bytes.size());

  struct Case {
    const char* Name;
    size_t At;  // in the middle entry
    char Byte;
  };
  const Case cases[] = {
      {"a huge length", 3, '\x7F'},
      {"a length one short", 0, static_cast<char>(middle[0] - 1)},
      {"a flipped bit in the key", middle.size() - 2, static_cast<char>(middle[middle.size() - 2] ^ 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string damaged = bytes;
    damaged[first.size() + c.At] = c.Byte;
    entries.clear();
    scan = DecodeJournalEntries(damaged, TJournalFormat::LengthPrefixed, entries);
    EXPECT_EQ(KeysOf(entries), (std::vector<std::string>{"1.2.3.1", "1.2.3"}));
    EXPECT_TRUE(scan.Damaged);
    EXPECT_EQ(scan.DamageAt, first.size());
    EXPECT_EQ(scan.End, bytes.size());
  }
  for (size_t cut = first.size(); cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    entries.clear();
    scan =
        DecodeJournalEntries(std::string_view(bytes).substr(0, cut), TJournalFormat::LengthPrefixed, entries);
    EXPECT_FALSE(scan.Damaged);
    EXPECT_EQ(scan.End, cut >= first.size() + middle.size() ? first.size() + middle.size() : first.size());
  }
}

std::string FileText(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A cache whose journal an earlier version wrote beside its index files: its rows are read, and the next
// write turns the journal into the present format with those rows and the new ones, without a word.
TEST(ImageCacheJournalTest, ACacheReadsAJournalOfTheEarlierFormatAndWritesOnInThePresentOne) {
  TempFolder folder;
  const std::string root = folder / "cache";
  ASSERT_TRUE(OpenImageCache(root));
  WriteImageCache();
  CloseImageCache();
  ASSERT_TRUE(fs::exists(fs::path(root) / "IMAGES.DDB"));
  const std::string header("KCJRNL01\x05\0\0\0\0\0\0\0", 16);
  const auto image = [](const std::string& UID) {
    return OldEntry(TJournalEntry::Images, UID,
                    {{"STUDYUID", "1.2.3"}, {"SERIESUID", "1.2.3.7"}, {"INSTANCEUID", UID}, {"IMGNO", "1"}});
  };
  folder.Write("cache/INDEX.JNL",
               header + OldEntry(TJournalEntry::Studies, "1.2.3", {{"STUDYUID", "1.2.3"}}) +
                   image("1.2.3.1") + image("1.2.3.2") + OldEntry(TJournalEntry::Images, "1.2.3.2"));
  CapturedMessages messages;
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(ImageCacheStudies()->GetRecordCount(), 1);
  EXPECT_TRUE(LocateCachedImage("1.2.3.1"));
  EXPECT_FALSE(LocateCachedImage("1.2.3.2"));
  TCachedImageValues v;
  v.StudyUID = "1.2.4";
  v.InstanceUID = "1.2.4.1";
  AddToImageCache(v);
  WriteImageCache();

  const std::string journal = FileText(fs::path(root) / "INDEX.JNL");
  uint64_t generation = 0;
  ASSERT_EQ(ReadJournalHeader(journal, generation), TJournalFormat::Marked);
  std::vector<TJournalEntry> entries;
  DecodeJournalEntries(std::string_view(journal).substr(kJournalHeaderSize), TJournalFormat::Marked, entries);
  EXPECT_EQ(KeysOf(entries),
            (std::vector<std::string>{"1.2.3", "1.2.3.1", "1.2.3.2", "1.2.3.2", "1.2.4", "1.2.4.1"}));
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(ImageCacheStudies()->GetRecordCount(), 2);
  EXPECT_TRUE(LocateCachedImage("1.2.3.1"));
  EXPECT_TRUE(LocateCachedImage("1.2.4.1"));
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 2);
  CloseImageCache();
  EXPECT_TRUE(messages.Texts.empty());
}

}  // namespace
