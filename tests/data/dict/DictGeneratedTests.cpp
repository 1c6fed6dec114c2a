// The process-wide dictionary and UID table answer from lookups the generator resolved ahead; tables filled
// entry by entry through AddEntry/AddIfMissing and Add/Prepare (FillStandard) are the references they must
// match exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DCM_Dict.h"
#include "DCM_UID.h"
#include "Exception.h"

namespace {

// Packs the group into the high 16 bits and the element into the low 16, so Tag(0x0010, 0x0010) is
// 0x00100010. The group is cast to uint32_t before the shift so the shift does not act on a
// promoted int.
constexpr uint32_t Tag(uint16_t g, uint16_t e) {
  return (static_cast<uint32_t>(g) << 16) | e;
}

// A dictionary of our own on the generated entries (the process-wide one may have made its entries already).
class TGenerated : public TDDictArray {
 public:
  // Switches this instance to the generated entries in the constructor, so every lookup on it,
  // including the first one from any thread, goes through the generated path.
  TGenerated() { UseGeneratedEntries(); }
};

// The reference dictionary, filled row by row. FillStandard runs in the constructor, so the object
// is complete before any test reads it.
class TFilled : public TDDictArray {
 public:
  TFilled() { FillStandard(); }
};

// A function-local static: the filled reference is built once, on the first call, and later tests
// reuse that same object.
const TDDictArray& FilledOneByOne() {
  static const TFilled dict;
  return dict;
}

// Compares every field the tests track. VR is cast to int so that a mismatch prints as a number.
void ExpectSameContents(const TDDictEntry& got, const TDDictEntry& want) {
  EXPECT_EQ(got.Tag, want.Tag);
  EXPECT_EQ(got.Index, want.Index);
  EXPECT_EQ(static_cast<int>(got.VR), static_cast<int>(want.VR));
  EXPECT_EQ(got.Name, want.Name);
  EXPECT_EQ(got.VM, want.VM);
}

// A lookup answer: the same default entry (by identity), or an entry with the same contents.
void ExpectSameAnswer(const TDDictEntry* got, const TDDictEntry* want) {
  // The two default entries are shared single objects. When the reference answers one of them, the
  // generated dictionary must answer that very object, not a copy with equal fields.
  if (want == &UnknownDictEntry() || want == &GroupLengthDictEntry()) {
    EXPECT_EQ(got, want);
    return;
  }
  // These are ASSERTs so that a default answered where a real entry was expected stops here,
  // before ExpectSameContents compares its fields.
  ASSERT_NE(got, &UnknownDictEntry());
  ASSERT_NE(got, &GroupLengthDictEntry());
  ExpectSameContents(*got, *want);
}

// Walks both orders of the whole dictionary against the reference and checks that FindByTag and
// FindByIndex return the object held in tag order. It also probes the tags next to each entry and
// every index from -2 to two past the largest.
TEST(GeneratedDictionary, EveryEntryAndIndexAsWhenFilledOneByOne) {
  const TDDictArray& ref = FilledOneByOne();
  const TDDictArray& d = DicomDictionary();
  // The counts must match first, because the loops below index both dictionaries with d's count.
  ASSERT_EQ(d.GetCount(), ref.GetCount());
  int maxIndex = -1;
  for (int i = 0; i < d.GetCount(); ++i) {
    SCOPED_TRACE(i);
    const TDDictEntry& e = d.GetEntryByTag(i);
    ExpectSameContents(e, ref.GetEntryByTag(i));
    ExpectSameContents(d.GetEntryByIndex(i), ref.GetEntryByIndex(i));
    // Every way to an entry answers the same object.
    EXPECT_EQ(d.FindByTag(e.Tag), &e);
    EXPECT_EQ(d.FindByIndex(e.Index), &e);
    // maxIndex bounds the index sweep below. For the first entry, tag 0, e.Tag - 1 wraps around to
    // 0xFFFFFFFF, the unknown entry's own tag, which is compared against the reference like any
    // other miss.
    maxIndex = std::max(maxIndex, e.Index);
    // The tags beside each entry: misses answer the same default entry.
    for (uint32_t near : {e.Tag - 1, e.Tag + 1}) ExpectSameAnswer(d.FindByTag(near), ref.FindByTag(near));
  }
  // Indices have gaps, so the range from -2 to maxIndex + 2 also takes in negative, unused and
  // past-the-end values. For each of these, both dictionaries must answer the same default object.
  for (int index = -2; index <= maxIndex + 2; ++index) {
    SCOPED_TRACE(index);
    ExpectSameAnswer(d.FindByIndex(index), ref.FindByIndex(index));
  }
}

TEST(GeneratedDictionary, KnownPlacesOfTheStandardOverlayAndAdditionRows) {
  struct Known {
    int TagOrder;  // position in tag order, -1 for the last
    uint32_t Tag;
    int Index;
    const char* Name;
  };
  // Only the first row has a known position in tag order. The rows marked -1 are checked by tag
  // and index alone.
  const Known known[] = {
      {0, Tag(0x0000, 0x0000), 0, "CommandGroupLength"},
      {-1, Tag(0xFFFE, 0xE0DD), 1188, "SequenceDelimitationItem"},
      {-1, Tag(0xFFFE, 0xE00D), 4987, "ItemDelimitationItem"},    // the largest standard index
      {-1, Tag(0x6002, 0x0000), 4988, "OverlayGroupLength"},      // first overlay row: the next index
      {-1, Tag(0x6014, 0x3000), 5176, "OverlayData"},             // last overlay entry
      {-1, Tag(0x0020, 0x0030), 5177, "ImagePosition"},           // first addition
      {-1, Tag(0x2817, 0x2001), 5439, "ConferenceSeriesLayout"},  // last addition: the largest index
  };
  const TDDictArray& d = DicomDictionary();
  // The last entry in tag order is FFFE,E0DD. The index-order array ends at 5439, which confirms
  // that 5439 is the largest index.
  EXPECT_EQ(d.GetEntryByTag(d.GetCount() - 1).Tag, Tag(0xFFFE, 0xE0DD));
  EXPECT_EQ(d.GetEntryByIndex(d.GetCount() - 1).Index, 5439);
  for (const Known& k : known) {
    SCOPED_TRACE(k.Name);
    const TDDictEntry* e = d.FindByTag(k.Tag);
    EXPECT_EQ(e->Index, k.Index);
    EXPECT_EQ(e->Name, k.Name);
    // FindByIndex must return the same object FindByTag found, not an equal copy.
    EXPECT_EQ(d.FindByIndex(k.Index), e);
    if (k.TagOrder >= 0) {
      EXPECT_EQ(&d.GetEntryByTag(k.TagOrder), e);
    }
  }
}

// Four threads look up every tag on a fresh generated dictionary at the same time, each recording
// the pointers it got. Afterwards every pointer must be the entry at the same tag-order position,
// so all threads share one object per tag.
TEST(GeneratedDictionary, ThreadsMakingTheEntriesAtOnceGetTheSameObjects) {
  TGenerated d;
  const int count = d.GetCount();
  std::vector<uint32_t> tags;
  // The tags come from the reference in tag order, so position i in each seen vector lines up with
  // d.GetEntryByTag(i).
  for (int i = 0; i < count; ++i) tags.push_back(FilledOneByOne().GetEntryByTag(i).Tag);
  constexpr int kThreads = 4;
  std::vector<std::vector<const TDDictEntry*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (uint32_t tag : tags) seen[t].push_back(d.FindByTag(tag));
    });
  // Joining before reading seen makes every thread's writes visible to the checks below.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(seen[t][i], &d.GetEntryByTag(i)) << t << " " << i;
      ASSERT_EQ(seen[t][i]->Tag, tags[i]);
    }
}

// Applies the same additions to a generated dictionary and a filled one and expects identical
// contents afterwards. A pointer taken before the change must still point to the same entry.
TEST(GeneratedDictionary, ChangesKeepTheEntriesAndFollowTheFilledDictionary) {
  TGenerated d;
  TDDictArray ref;
  ref.FillStandard();
  const TDDictEntry* name = d.Find(0x0010, 0x0010);
  ASSERT_EQ(name->Name, "PatientName");

  // AddIfMissing refuses an existing tag and returns false. Because the call changes nothing, ref
  // needs no matching call.
  EXPECT_FALSE(d.AddIfMissing(0x0010, 0x0010, vrCS, "1", "Other"));
  EXPECT_TRUE(d.AddIfMissing(0x0009, 0x1234, vrLO, "1-n", "Private"));
  EXPECT_TRUE(ref.AddIfMissing(0x0009, 0x1234, vrLO, "1-n", "Private"));
  // AddEntry takes an explicit index, 9000. The last check finds the entry by that index.
  d.AddEntry(9000, 0x0009, 0x1236, vrUT, "Explicit", "1");
  ref.AddEntry(9000, 0x0009, 0x1236, vrUT, "Explicit", "1");
  // Both dictionaries are sorted after the additions, so both orders include the new rows before
  // they are compared.
  d.Sort();
  ref.Sort();

  EXPECT_EQ(d.Find(0x0010, 0x0010), name);  // the objects answered before stay valid and the same
  ASSERT_EQ(d.GetCount(), ref.GetCount());
  for (int i = 0; i < d.GetCount(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameContents(d.GetEntryByTag(i), ref.GetEntryByTag(i));
    ExpectSameContents(d.GetEntryByIndex(i), ref.GetEntryByIndex(i));
  }
  // AddIfMissing picks the index from the indices already present, so the generated and filled
  // dictionaries must hand out the same one.
  EXPECT_EQ(d.Find(0x0009, 0x1234)->Index, ref.Find(0x0009, 0x1234)->Index);
  EXPECT_EQ(d.FindByIndex(9000)->Name, "Explicit");
}

// The UID-table counterpart of TGenerated: a private table switched to the generated entries at
// construction.
class TGeneratedUIDs : public TUID {
 public:
  TGeneratedUIDs() { UseGeneratedEntries(); }
};

void ExpectSameUID(const TUIDEntry& got, const TUIDEntry& want) {
  EXPECT_EQ(got.Code, want.Code);
  EXPECT_EQ(got.UID, want.UID);
  EXPECT_EQ(got.Description, want.Description);
  EXPECT_EQ(got.Abbreviation, want.Abbreviation);
  EXPECT_EQ(got.Kind, want.Kind);
}

// The entry a lookup answers, or the text of the exception it raises.
template <typename Lookup>
std::string Answer(Lookup lookup) {
  // Turns both outcomes into one string, so a found entry and a raised Exception can be compared
  // with a single EXPECT_EQ. Callers wrap the result in std::cref so the lambda yields a reference
  // rather than returning the entry by value.
  try {
    const TUIDEntry& e = lookup();
    return std::to_string(e.Code) + "|" + e.UID + "|" + e.Description + "|" + e.Abbreviation + "|" +
           std::to_string(e.Kind);
  } catch (const Exception& x) {
    return "raised: " + x.Message;
  }
}

// Compares the process-wide UID table with a filled one: every entry, the pointer FindByUID
// returns, FindByCode answers, near-miss UIDs, and every code from -1 to 0x6000.
TEST(GeneratedUIDTable, EveryEntryAndLookupAsWhenFilledOneByOne) {
  TUID ref;
  ref.FillStandard();
  const TUID& t = DicomUIDTable();
  ASSERT_EQ(t.GetCount(), ref.GetCount());
  for (int i = 0; i < t.GetCount(); ++i) {
    SCOPED_TRACE(i);
    const TUIDEntry& e = t.GetEntry(i);
    ExpectSameUID(e, ref.GetEntry(i));
    // FindByUID on an entry's own UID must return that very row.
    EXPECT_EQ(&t.FindByUID(e.UID), &e);
    EXPECT_EQ(Answer([&] { return std::cref(t.FindByCode(e.Code)); }),
              Answer([&] { return std::cref(ref.FindByCode(e.Code)); }));  // codes given twice: the first row
    // Three near UIDs: one digit longer, one character shorter, and one with a trailing space.
    // Each must hit the same row, or raise the same message, as in the reference.
    for (const std::string& near : {e.UID + "0", e.UID.substr(0, e.UID.size() - 1), e.UID + " "})
      EXPECT_EQ(Answer([&] { return std::cref(t.FindByUID(near)); }),
                Answer([&] { return std::cref(ref.FindByUID(near)); }));
  }
  // The sweep covers unused codes as well, and their exception text must match the reference word
  // for word.
  for (int code = -1; code <= 0x6000; ++code)
    ASSERT_EQ(Answer([&] { return std::cref(t.FindByCode(code)); }),
              Answer([&] { return std::cref(ref.FindByCode(code)); }))
        << code;
  // The lookup of an empty UID raises, and the message shows the UID between single quotes.
  EXPECT_EQ(Answer([&] { return std::cref(t.FindByUID("")); }), "raised: Unknown UID: ''");
}

// Checks that concurrent GetEntry calls give every thread the same pointers. It then checks that
// Add followed by Prepare leaves earlier pointers valid and the table equal to a filled one given
// the same row.
TEST(GeneratedUIDTable, ThreadsAndChangesKeepTheEntries) {
  TGeneratedUIDs t;
  constexpr int kThreads = 4;
  std::vector<std::vector<const TUIDEntry*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < t.GetCount(); ++i) seen[k].push_back(&t.GetEntry(i));
    });
  for (auto& thread : threads) thread.join();
  // Thread 0's pointers are the baseline that every other thread's list must equal, element by
  // element.
  for (int k = 1; k < kThreads; ++k) ASSERT_EQ(seen[k], seen[0]);

  const TUIDEntry* explicitLE = &t.FindByUID("1.2.840.10008.1.2.1");
  TUID ref;
  ref.FillStandard();
  // Each table gets the same row through Add and then Prepare, so the comparisons below see both
  // tables after identical changes.
  for (TUID* table : {static_cast<TUID*>(&t), &ref}) {
    // Code 0x2001 is already used by a row of the table, so the new row shares a code with it.
    table->Add(0, std::make_unique<TUIDEntry>(0x2001, "1.2.3.4", "late", "LT", uidSOPClass));
    table->Prepare();
  }
  EXPECT_EQ(&t.FindByUID("1.2.840.10008.1.2.1"), explicitLE);
  ASSERT_EQ(t.GetCount(), ref.GetCount());
  for (int i = 0; i < t.GetCount(); ++i) ExpectSameUID(t.GetEntry(i), ref.GetEntry(i));
  // FindByCode still answers the table's existing row for 0x2001, so the added row is reached only
  // through its UID.
  EXPECT_EQ(t.FindByCode(0x2001).UID, "1.2.840.10008.1.2");  // the table's own row stays first
  EXPECT_EQ(t.FindByUID("1.2.3.4").Description, "late");
}

}  // namespace
