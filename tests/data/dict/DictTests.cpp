/*
 * Checks the process-wide DICOM dictionary: listed entries by tag, group/element and index;
 * default entries answered by identity on misses; fixed index constants; tags and indices that are
 * unique and strictly increasing; and overlay groups that copy group 6000's elements. Hand-built
 * TDDictArray objects then exercise AddEntry, AddIfMissing, Sort and lookups before sorting and
 * when empty. The last test covers the TDDictEntry constructor.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "DCM_Dict.h"

namespace {

constexpr uint32_t Tag(uint16_t g, uint16_t e) {
  return (static_cast<uint32_t>(g) << 16) | e;
}

const TDDictArray& Dict() {
  return DicomDictionary();
}

// One expected row: the packed tag, the VR code, and the name and VM as stored.
struct Expected {
  uint32_t Tag;
  TVRCode VR;
  const char* Name;
  const char* VM;
};

// Entries other modules rely on, and the odd ones.
const Expected kEntries[] = {
    {Tag(0x0028, 0x0010), vrUS, "Rows", "1"},
    {Tag(0x0002, 0x0000), vrUL, "MetaElementGroupLength", "1"},
    {Tag(0x0002, 0x0010), vrUI, "TransferSyntaxUID", "1"},
    {Tag(0x6000, 0x3000), vrOW, "OverlayData", "1"},
    {Tag(0x6004, 0x3000), vrOW, "OverlayData", "1"},
    {Tag(0x6014, 0x0010), vrUS, "OverlayRows", "1"},
    {Tag(0xFFFE, 0xE000), vrNONE, "Item", "1"},
    {Tag(0xFFFE, 0xE00D), vrNONE, "ItemDelimitationItem", "1"},
    {Tag(0xFFFE, 0xE0DD), vrNONE, "SequenceDelimitationItem", "1"},
    {Tag(0x7FE0, 0x0000), vrUL, "PixelDataGroupLength", "1"},
    {Tag(0x7FE0, 0x0010), vrOW_OB, "PixelData", "1"},
    {Tag(0xFFFC, 0xFFFC), vrOB, "DataSetTrailingPadding", "1"},
    {Tag(0x5400, 0x1010), vrOW_OB, "WaveformData", "1"},
    {Tag(0x5000, 0x3000), vrOW_OB, "RETIRED_CurveData", "1"},
    {Tag(0x0028, 0x0106), vrUS_SS, "SmallestImagePixelValue", "1"},
    {Tag(0x0028, 0x1101), vrUS_SS, "RedPaletteColorLookupTableDescriptor", "3"},
    {Tag(0x0028, 0x3002), vrUS_SS, "LUTDescriptor", "3"},
    {Tag(0x0060, 0x3004), vrUS_SS, "HistogramFirstBinValue", "1"},
    {Tag(0x0019, 0x0011), vrCS, "SiemensData", "1"},
    {Tag(0x0009, 0x0016), vrLO, "TianiSOPClassUID", "1"},
    {Tag(0x0029, 0x1051), vrDS, "TianiWindowWidth", "1"},
    {Tag(0x0008, 0x2110), vrCS, "RETIRED_LossyImageCompression", "1"},
    {Tag(0x0008, 0x0040), vrUS, "OldDataSetType", "1"},
    // Later-edition VRs have no code: their elements read as raw values.
    {Tag(0x0008, 0x0119), vrUNKNOWN, "LongCodeValue", "1"},  // UC
    {Tag(0x0008, 0x0120), vrUNKNOWN, "URNCodeValue", "1"},   // UR
};

// For each expected row, FindByTag, Find by group and element, and FindByIndex must all return one
// and the same object.
TEST(Dictionary, FindByTagGivesTheEntry) {
  for (const Expected& x : kEntries) {
    SCOPED_TRACE(x.Name);
    const TDDictEntry* e = Dict().FindByTag(x.Tag);
    // Guards the dereferences below.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Tag, x.Tag);
    EXPECT_EQ(static_cast<int>(e->VR), static_cast<int>(x.VR));
    EXPECT_EQ(e->Name, x.Name);
    EXPECT_EQ(e->VM, x.VM);
    EXPECT_EQ(Dict().Find(e->GetGroup(), e->GetElement()), e);
    EXPECT_EQ(Dict().FindByIndex(e->Index), e);
  }
}

// Element 0 of a group with no length row of its own answers GroupLengthDictEntry, and other
// missing tags answer UnknownDictEntry. Both are compared by pointer.
TEST(Dictionary, MissesGiveTheDefaultEntriesByIdentity) {
  struct Miss {
    uint32_t Tag;
    const TDDictEntry* Expected;
  };
  const Miss misses[] = {
      {Tag(0x0029, 0x0000), &GroupLengthDictEntry()},  // group length of a group without one
      {Tag(0x0009, 0x0000), &GroupLengthDictEntry()},
      {Tag(0xFFFE, 0x0000), &GroupLengthDictEntry()},
      {Tag(0x0029, 0x1234), &UnknownDictEntry()},
      {Tag(0x600A, 0x3000), &UnknownDictEntry()},  // overlay group without entries
      {Tag(0x6016, 0x0010), &UnknownDictEntry()},
      {Tag(0xFFFF, 0xFFFF), &UnknownDictEntry()},  // the default entry's own tag is not in the dictionary
      {Tag(0x0000, 0xFFFF), &UnknownDictEntry()},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.Tag);
    EXPECT_EQ(Dict().FindByTag(m.Tag), m.Expected);
  }
}

// Both defaults carry index 0, like the real entry at index 0, so Index alone cannot tell a
// default from that entry. This is why the lookup tests compare pointers.
TEST(Dictionary, DefaultEntries) {
  const TDDictEntry& unknown = UnknownDictEntry();
  EXPECT_EQ(unknown.Tag, 0xFFFFFFFFu);
  EXPECT_EQ(unknown.VR, vrUNKNOWN);
  EXPECT_EQ(unknown.Name, "Unknow Item");
  EXPECT_EQ(unknown.VM, "1");
  EXPECT_EQ(unknown.Index, 0);
  const TDDictEntry& length = GroupLengthDictEntry();
  // 0xFFFF0000 splits into group 0xFFFF and element 0, as GetGroup and GetElement confirm below.
  EXPECT_EQ(length.Tag, 0xFFFF0000u);
  EXPECT_EQ(length.VR, vrUL);
  EXPECT_EQ(length.Name, "Group Length Item");
  EXPECT_EQ(length.VM, "1");
  EXPECT_EQ(length.Index, 0);
  EXPECT_EQ(length.GetGroup(), 0xFFFF);
  EXPECT_EQ(length.GetElement(), 0);
  EXPECT_EQ(&UnknownDictEntry(), &unknown);  // one process-wide object
}

struct FixedIndex {
  int Index;
  uint32_t Tag;
  const char* Name;
  TVRCode VR;
};

// Each ddi constant paired with the tag, name and VR its index must lead to.
const FixedIndex kFixedIndices[] = {
    {ddiMetaElementGroupLength, Tag(0x0002, 0x0000), "MetaElementGroupLength", vrUL},
    {ddiMediaStorageSOPClassUID, Tag(0x0002, 0x0002), "MediaStorageSOPClassUID", vrUI},
    {ddiMediaStorageSOPInstanceUID, Tag(0x0002, 0x0003), "MediaStorageSOPInstanceUID", vrUI},
    {ddiTransferSyntaxUID, Tag(0x0002, 0x0010), "TransferSyntaxUID", vrUI},
    {ddiImplementationClassUID, Tag(0x0002, 0x0012), "ImplementationClassUID", vrUI},
    {ddiImplementationVersionName, Tag(0x0002, 0x0013), "ImplementationVersionName", vrSH},
    {ddiSOPClassUID, Tag(0x0008, 0x0016), "SOPClassUID", vrUI},
    {ddiSOPInstanceUID, Tag(0x0008, 0x0018), "SOPInstanceUID", vrUI},
    {ddiQueryRetrieveLevel, Tag(0x0008, 0x0052), "QueryRetrieveLevel", vrCS},
    {ddiStudyInstanceUID, Tag(0x0020, 0x000D), "StudyInstanceUID", vrUI},
    {ddiSeriesInstanceUID, Tag(0x0020, 0x000E), "SeriesInstanceUID", vrUI},
    {ddiAcquisitionNumber, Tag(0x0020, 0x0012), "AcquisitionNumber", vrIS},
    {ddiInstanceNumber, Tag(0x0020, 0x0013), "InstanceNumber", vrIS},
};

TEST(Dictionary, FixedIndicesHold) {
  // Literal numbers kept apart from the constants, so a changed ddi value fails here. numbers[i]
  // belongs to kFixedIndices[i] in order.
  const int numbers[] = {27, 29, 30, 31, 32, 33, 62, 63, 78, 425, 426, 429, 430};
  ASSERT_EQ(std::size(numbers), std::size(kFixedIndices));
  for (size_t i = 0; i < std::size(kFixedIndices); ++i) {
    const FixedIndex& f = kFixedIndices[i];
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(f.Index, numbers[i]);
    const TDDictEntry* e = Dict().FindByIndex(f.Index);
    EXPECT_EQ(e->Index, f.Index);
    EXPECT_EQ(e->Tag, f.Tag);
    EXPECT_EQ(e->Name, f.Name);
    EXPECT_EQ(e->VR, f.VR);
    EXPECT_EQ(Dict().FindByTag(f.Tag), e);
  }
  // Index 0 belongs to tag 0000,0000.
  EXPECT_EQ(Dict().FindByIndex(0)->Tag, Tag(0x0000, 0x0000));
}

// Values from a gap, negative values, 32767 and values far past the end all answer the unknown
// entry.
TEST(Dictionary, UnusedIndicesGiveTheUnknownEntry) {
  for (int index : {1189, 1433, 1514, 1515, -1, 100000, 32767})
    EXPECT_EQ(Dict().FindByIndex(index), &UnknownDictEntry()) << index;
}

// The sets catch any repeated tag or index. The lower bound keeps a nearly empty dictionary from
// passing.
TEST(Dictionary, EveryTagAndEveryIndexOnce) {
  const TDDictArray& d = Dict();
  ASSERT_GT(d.GetCount(), 2000);
  std::set<uint32_t> tags;
  std::set<int> indices;
  for (int i = 0; i < d.GetCount(); ++i) {
    EXPECT_TRUE(tags.insert(d.GetEntryByTag(i).Tag).second) << std::hex << d.GetEntryByTag(i).Tag;
    EXPECT_TRUE(indices.insert(d.GetEntryByIndex(i).Index).second) << d.GetEntryByIndex(i).Index;
  }
}

// Strictly increasing in both arrays, which means sorted with no repeats. Tags compare as
// uint32_t, so groups from 0x8000 up sort after 0x7FFF rather than first.
TEST(Dictionary, TagsSortAsUnsignedNumbers) {
  const TDDictArray& d = Dict();
  for (int i = 1; i < d.GetCount(); ++i) ASSERT_LT(d.GetEntryByTag(i - 1).Tag, d.GetEntryByTag(i).Tag) << i;
  for (int i = 1; i < d.GetCount(); ++i)
    ASSERT_LT(d.GetEntryByIndex(i - 1).Index, d.GetEntryByIndex(i).Index) << i;
  // Groups from 8000 on come after 7FFF and are found by the binary search.
  EXPECT_EQ(d.GetEntryByTag(d.GetCount() - 1).Tag, Tag(0xFFFE, 0xE0DD));
  // FFFA,FFFA lies above 7FFF yet is still found.
  EXPECT_EQ(d.FindByTag(Tag(0xFFFA, 0xFFFA))->Name, "DigitalSignaturesSequence");
  EXPECT_EQ(d.FindByTag(Tag(0x7FE0, 0x0010))->Name, "PixelData");
}

// For overlay groups 6002 to 6014, every listed element has a row that matches group 6000's in
// name, VR and VM. Element 0060 exists only in 6000, and the groups in the last list have no
// OverlayData.
TEST(Dictionary, OverlayGroupsRepeatGroup6000) {
  const uint16_t elements[] = {0x0000, 0x0010, 0x0011, 0x0012, 0x0015, 0x0022, 0x0040, 0x0045, 0x0050,
                               0x0051, 0x0052, 0x0100, 0x0102, 0x1001, 0x1100, 0x1101, 0x1102, 0x1103,
                               0x1200, 0x1201, 0x1202, 0x1203, 0x1301, 0x1302, 0x1303, 0x1500, 0x3000};
  for (uint16_t group : {0x6002, 0x6004, 0x6006, 0x6008, 0x6010, 0x6012, 0x6014}) {
    for (uint16_t element : elements) {
      const TDDictEntry* base = Dict().Find(0x6000, element);
      const TDDictEntry* e = Dict().Find(group, element);
      SCOPED_TRACE(std::to_string(group) + "," + std::to_string(element));
      ASSERT_NE(base, &UnknownDictEntry());
      ASSERT_NE(e, &UnknownDictEntry());
      EXPECT_EQ(e->Name, base->Name);
      EXPECT_EQ(e->VR, base->VR);
      EXPECT_EQ(e->VM, base->VM);
    }
    // Only the listed elements are repeated.
    EXPECT_EQ(Dict().Find(group, 0x0060), &UnknownDictEntry());  // RETIRED_OverlayCompressionCode of 6000
  }
  EXPECT_NE(Dict().Find(0x6000, 0x0060), &UnknownDictEntry());
  for (uint16_t group : {0x600A, 0x600C, 0x600E, 0x6016, 0x601E})
    EXPECT_EQ(Dict().Find(group, 0x3000), &UnknownDictEntry());
}

// A small dictionary built by hand: AddEntry, AddIfMissing, Sort and the lookups.
TEST(DictionaryArray, AddIfMissingKeepsTheFirstEntryAndGivesUniqueIndices) {
  TDDictArray d;
  // Explicit indices 5 and 2 leave gaps. The checks below show that AddIfMissing numbers on from
  // the largest of them.
  d.AddEntry(5, 0x0010, 0x0010, vrPN, "PatientName", "1");
  d.AddEntry(2, 0x0008, 0x0016, vrUI, "SOPClassUID", "1");
  // AddIfMissing takes the VR, then the VM, then the name. It returns false and changes nothing
  // when the tag is already present.
  EXPECT_TRUE(d.AddIfMissing(0x0009, 0x0001, vrLO, "1-n", "First"));
  EXPECT_FALSE(d.AddIfMissing(0x0009, 0x0001, vrCS, "1", "Second"));
  EXPECT_FALSE(d.AddIfMissing(0x0010, 0x0010, vrCS, "1", "NotPatientName"));
  EXPECT_TRUE(d.AddIfMissing(0x8001, 0x0001, vrUT, "1", ""));
  // Two AddEntry calls plus two successful AddIfMissing calls make 4 entries. The two refused
  // calls add nothing.
  EXPECT_EQ(d.GetCount(), 4);

  // Before sorting the lookups still answer (by scanning).
  EXPECT_EQ(d.Find(0x0009, 0x0001)->Name, "First");
  d.Sort();
  const TDDictEntry* first = d.Find(0x0009, 0x0001);
  EXPECT_EQ(first->Name, "First");
  EXPECT_EQ(first->VM, "1-n");  // VM comes before Name in AddIfMissing
  EXPECT_EQ(first->VR, vrLO);
  EXPECT_EQ(first->Index, 6);  // after the largest index, not the entry count
  // The largest index was 5, so the first AddIfMissing got 6 and this one 7, while the entry
  // counts at those moments were 2 and 3.
  EXPECT_EQ(d.Find(0x8001, 0x0001)->Index, 7);
  EXPECT_EQ(d.Find(0x0010, 0x0010)->Name, "PatientName");
  EXPECT_EQ(d.FindByIndex(2)->Name, "SOPClassUID");
  // Index 3 lies in the gap between 2 and 5.
  EXPECT_EQ(d.FindByIndex(3), &UnknownDictEntry());
  // There is no 0010,0000 row, and element 0 answers the group-length default.
  EXPECT_EQ(d.Find(0x0010, 0x0000), &GroupLengthDictEntry());
  // Unsigned order: group 8001 sorts last.
  EXPECT_EQ(d.GetEntryByTag(3).Tag, Tag(0x8001, 0x0001));
  EXPECT_EQ(d.GetEntryByTag(0).Tag, Tag(0x0008, 0x0016));
}

// An empty dictionary answers defaults: tag 0 has element 0, so it gets the group-length default,
// and everything else gets the unknown entry. The first AddIfMissing has no largest index to
// follow and gets index 0.
TEST(DictionaryArray, EmptyDictionaryAnswersDefaults) {
  TDDictArray d;
  EXPECT_EQ(d.GetCount(), 0);
  EXPECT_EQ(d.FindByTag(0), &GroupLengthDictEntry());
  EXPECT_EQ(d.FindByTag(Tag(0x0010, 0x0010)), &UnknownDictEntry());
  EXPECT_EQ(d.FindByIndex(0), &UnknownDictEntry());
  EXPECT_TRUE(d.AddIfMissing(0x0010, 0x0010, vrPN, "1", "PatientName"));
  EXPECT_EQ(d.Find(0x0010, 0x0010)->Index, 0);
}

TEST(DictionaryEntry, CreateSetsTagAndLeavesIndexZero) {
  // The constructor packs group and element into Tag, as in 0x7FE0 and 0x0010 giving 0x7FE00010,
  // and leaves Index at 0.
  TDDictEntry e(0x7FE0, 0x0010, vrOW_OB, "PixelData", "1");
  EXPECT_EQ(e.Tag, 0x7FE00010u);
  EXPECT_EQ(e.GetGroup(), 0x7FE0);
  EXPECT_EQ(e.GetElement(), 0x0010);
  EXPECT_EQ(e.Index, 0);
}

}  // namespace
