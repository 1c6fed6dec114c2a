/*
 * Checks the built-in UID table and hand-built TUID tables: lookup by code and by UID, fields as
 * stored, order by code, counts by kind, and the exact failure texts. Lookups return references
 * into the table, and the tests compare addresses to show that both routes reach the same row. A
 * hand-built TUID takes rows through Add and is then Prepared. Prepare orders the rows by code,
 * keeping the first-added row first among equal codes. It raises EHashList when a UID is given
 * twice.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "DCM_UID.h"
#include "ThrownMessage.h"

namespace {

const TUID& Table() {
  return DicomUIDTable();
}

struct TransferSyntax {
  TTransferSyntaxCode Code;
  const char* UID;
  const char* Abbreviation;
};

// The 27 transfer syntaxes; the private one's UID is the plain text "private".
const TransferSyntax kTransferSyntaxes[] = {
    {tsPrivate, "private", "PR"},
    {tsImplicitVRLittleEndian, "1.2.840.10008.1.2", "IL"},
    {tsExplicitVRLittleEndian, "1.2.840.10008.1.2.1", "EL"},
    {tsExplicitVRBigEndian, "1.2.840.10008.1.2.2", "EB"},
    {tsJpegBaseline, "1.2.840.10008.1.2.4.50", "JB"},
    {tsJpegLosslessSV1, "1.2.840.10008.1.2.4.70", "JL"},
    {tsRleLossless, "1.2.840.10008.1.2.5", "RL"},
    {tsJpegExtended_2_4, "1.2.840.10008.1.2.4.51", "JP_2_4"},
    {tsJpegExtended_3_5, "1.2.840.10008.1.2.4.52", "JP_3_5"},
    {tsJpegSpectral_6_8, "1.2.840.10008.1.2.4.53", "JP_6_8"},
    {tsJpegSpectral_7_9, "1.2.840.10008.1.2.4.54", "JP_7_9"},
    {tsJpegFullProgression_10_12, "1.2.840.10008.1.2.4.55", "JP_10_12"},
    {tsJpegFullProgression_11_13, "1.2.840.10008.1.2.4.56", "JP_11_13"},
    {tsJpegLossless_14, "1.2.840.10008.1.2.4.57", "JP_14"},
    {tsJpegLossless_15, "1.2.840.10008.1.2.4.58", "JP_15"},
    {tsJpegExtendedHier_16_18, "1.2.840.10008.1.2.4.59", "JP_16_18"},
    {tsJpegExtendedHier_17_19, "1.2.840.10008.1.2.4.60", "JP_17_19"},
    {tsJpegSpectralHier_20_22, "1.2.840.10008.1.2.4.61", "JP_20_22"},
    {tsJpegSpectralHier_21_23, "1.2.840.10008.1.2.4.62", "JP_21_23"},
    {tsJpegFullProgressionHier_24_26, "1.2.840.10008.1.2.4.63", "JP_24_26"},
    {tsJpegFullProgressionHier_25_27, "1.2.840.10008.1.2.4.64", "JP_25_27"},
    {tsJpegLosslessHier_28, "1.2.840.10008.1.2.4.65", "JP_28"},
    {tsJpegLosslessHier_29, "1.2.840.10008.1.2.4.66", "JP_29"},
    {tsJpegLsLossless, "1.2.840.10008.1.2.4.80", "JP_SL"},
    {tsJpegLsNearLossless, "1.2.840.10008.1.2.4.81", "JP_SN"},
    {tsJpeg2000LosslessOnly, "1.2.840.10008.1.2.4.90", "JP_KI"},
    {tsJpeg2000, "1.2.840.10008.1.2.4.91", "JP_KR"},
};

TEST(UIDTable, TransferSyntaxesRoundTripCodeToUIDToCode) {
  ASSERT_EQ(std::size(kTransferSyntaxes), 27u);
  int kind3 = 0;
  // Counting the transfer-syntax rows in the whole table and finding 27 shows that the list above
  // misses none.
  for (int i = 0; i < Table().GetCount(); ++i) kind3 += Table().GetEntry(i).Kind == uidTransferSyntax;
  EXPECT_EQ(kind3, 27);
  for (const TransferSyntax& t : kTransferSyntaxes) {
    SCOPED_TRACE(t.UID);
    const TUIDEntry& byCode = Table().FindByCode(t.Code);
    EXPECT_EQ(byCode.UID, t.UID);
    EXPECT_EQ(byCode.Abbreviation, t.Abbreviation);
    EXPECT_EQ(byCode.Kind, uidTransferSyntax);
    const TUIDEntry& byUID = Table().FindByUID(byCode.UID);
    // The entry found by its UID is the very object found by its code.
    EXPECT_EQ(&byUID, &byCode);
    EXPECT_EQ(byUID.Code, t.Code);
  }
}

TEST(UIDTable, EntriesAsStored) {
  struct Case {
    const char* UID;
    int Code;
    const char* Description;
    const char* Abbreviation;
    int Kind;
  };
  // Texts are compared exactly as stored, including trailing blanks ("P ", "...Storage "), the
  // double blank in the description of 0x102F, and the abbreviation PR that two rows share.
  const Case cases[] = {
      {"1.2.840.10008.1.2.1", 0x2002, "Explicit VR Little Endian Transfer Syntax", "EL", 3},
      {"1.2.840.10008.1.2.4.91", 0x201D, "JPEG 2000, reversible", "JP_KR", 3},
      {"1.2.840.10008.1.2.4.90", 0x201C, "JPEG 2000, irreversible", "JP_KI", 3},
      {"private", 0x2000, "Private Transfer Syntax", "PR", 3},
      {"1.2.840.2809.1", 0x11F9, "DBS_Verification", "DV", 1},
      {"1.2.840.10008.5.1.1.17", 0x4003, "Printer SOP Instance", "P ", 2},
      {"1.2.840.10008.5.1.1.17.376", 0x4005, "Printer Configuration Retrieval SOP Class", "CP", 2},
      {"1.2.840.10008.3.1.2.1.4", 0x3001, "Detached Patient Management Meta SOP Class", "DP", 4},
      {"1.2.840.10008.3.1.2.3.4", 0x102F, "Modality Performed Procedure Step Retrieve  SOP Class", "PR", 1},
      {"1.2.840.10008.5.1.4.1.1.11.4", 0x1072, "BlendingSoftcopyPresentationStateStorage ", "GM", 1},
      {"1.2.840.10008.5.1.4.1.1.88.67", 0x107D, "XRayRadiationDoseSR ", "K2", 1},
      {"1.2.840.10008.5.1.4.1.1.1.3", 0x1054, "Digital Intra-oral X-Ray Image Storage - For Presentation",
       "O ", 1},
      {"1.2.40.0.13.0.1.3.10", 0x1059, "Tiani Media Storage Directory Storage SOP Class", "MS", 1},
      {"1.2.840.10008.5.1.4.1.1.88.50", 0x1063, "MammographyCADSR", "K1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.UID);
    const TUIDEntry& e = Table().FindByUID(c.UID);
    EXPECT_EQ(e.Code, c.Code);
    EXPECT_EQ(e.Description, c.Description);
    EXPECT_EQ(e.Abbreviation, c.Abbreviation);
    EXPECT_EQ(e.Kind, c.Kind);
  }
}

TEST(UIDTable, FindByCodeFailsWithItsText) {
  // Absent codes, including 0, -1 and the largest int, all raise the same text, which does not
  // include the code.
  for (int code : {0x2017, 0x2018, 0x2019, 0x105A, 0x1065, 0x1070, 0x5001, 0, -1, 0x7FFFFFFF})
    EXPECT_EQ(ThrownMessage([&] { Table().FindByCode(code); }), "UID not found") << code;
  EXPECT_EQ(Table().FindByCode(0x11F9).Description, "DBS_Verification");
}

TEST(UIDTable, FindByUIDIsByteExactAndFailsWithTheUID) {
  // UID lookup compares bytes exactly: an extra component, a blank at either end, a trailing zero
  // byte (length 18), upper case, or an empty string all miss.
  const std::string misses[] = {
      "1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2 ", std::string("1.2.840.10008.1.2\0", 18), "", "PRIVATE",
      " 1.2.840.10008.1.2",
  };
  // The message quotes the UID as given, zero byte included.
  for (const std::string& uid : misses)
    EXPECT_EQ(ThrownMessage([&] { Table().FindByUID(uid); }), "Unknown UID: '" + uid + "'");
}

TEST(UIDTable, SharedCodesGiveTheRowAddedFirst) {
  // Codes 0x1063 and 0x107D each belong to two rows; FindByCode returns the row added first, not
  // the .50 or .67 row.
  EXPECT_EQ(Table().FindByCode(0x1063).UID, "1.2.840.10008.5.1.4.1.1.88.40");
  EXPECT_EQ(Table().FindByCode(0x107D).UID, "1.2.840.10008.5.1.4.1.1.88.4");
  // Both rows of each code are in the table and found by their UIDs.
  EXPECT_EQ(Table().FindByUID("1.2.840.10008.5.1.4.1.1.88.50").Code, 0x1063);
  EXPECT_EQ(Table().FindByUID("1.2.840.10008.5.1.4.1.1.88.67").Code, 0x107D);
}

TEST(UIDTable, HoldsTheToolkitRowsSortedByCode) {
  // 117 + 5 + 27 + 8 = 157, so every row has one of the four kinds.
  ASSERT_EQ(Table().GetCount(), 157);
  std::set<std::string> uids;
  // Indexed by kind 1 to 4; slot 0 stays unused, and the asserts keep the index in range before
  // counting.
  int kinds[5] = {};
  for (int i = 0; i < Table().GetCount(); ++i) {
    const TUIDEntry& e = Table().GetEntry(i);
    if (i > 0) {
      // Non-decreasing rather than strictly increasing, since rows with shared codes sit next to
      // each other.
      EXPECT_LE(Table().GetEntry(i - 1).Code, e.Code);
    }
    EXPECT_TRUE(uids.insert(e.UID).second) << e.UID;
    ASSERT_GE(e.Kind, 1);
    ASSERT_LE(e.Kind, 4);
    ++kinds[e.Kind];
    EXPECT_FALSE(e.Abbreviation.empty());
    // At most 8 characters, the same limit tablegen enforces when it refuses ABCDEFGHI.
    EXPECT_LE(e.Abbreviation.size(), 8u);
    EXPECT_EQ(&Table().FindByUID(e.UID), &e);
  }
  EXPECT_EQ(kinds[uidSOPClass], 117);
  EXPECT_EQ(kinds[uidSOPInstance], 5);
  EXPECT_EQ(kinds[uidTransferSyntax], 27);
  EXPECT_EQ(kinds[uidMetaSOPClass], 8);
}

TEST(UIDTable, UnknownEntry) {
  // The unknown entry has fixed fields and an empty UID, and the same object comes back on each
  // call.
  const TUIDEntry& e = UnknownUIDEntry();
  EXPECT_EQ(e.Code, 0);
  EXPECT_EQ(e.Kind, 1);
  EXPECT_EQ(e.Abbreviation, "??");
  EXPECT_EQ(e.Description, "unknown uid");
  EXPECT_EQ(e.UID, "");
  EXPECT_EQ(&UnknownUIDEntry(), &e);
}

TEST(UIDTable, HandBuiltTable) {
  TUID t;
  EXPECT_EQ(ThrownMessage([&] { t.FindByUID("1.2"); }), "Unknown UID: '1.2'");
  // Rows are handed over as unique_ptr and added out of code order, with code 3 given twice.
  t.Add(0, std::make_unique<TUIDEntry>(7, "1.2.7", "seven", "S", 1));
  t.Add(0, std::make_unique<TUIDEntry>(3, "1.2.3", "three", "T", 3));
  t.Add(0, std::make_unique<TUIDEntry>(3, "1.2.3.1", "three again", "T", 3));
  t.Prepare();
  EXPECT_EQ(t.GetEntry(0).UID, "1.2.3");
  EXPECT_EQ(t.FindByCode(3).Description, "three");
  EXPECT_EQ(t.FindByCode(7).UID, "1.2.7");
  EXPECT_EQ(t.FindByUID("1.2.3.1").Description, "three again");
  // Code 5 lies between the stored 3 and 7 but is absent.
  EXPECT_EQ(ThrownMessage([&] { t.FindByCode(5); }), "UID not found");
}

TEST(UIDTable, PrepareRefusesAUIDGivenTwice) {
  TUID t;
  t.Add(0, std::make_unique<TUIDEntry>(1, "1.2", "a", "A", 1));
  // Add accepts the second "1.2"; only Prepare raises, and it raises the hash list's error.
  t.Add(0, std::make_unique<TUIDEntry>(2, "1.2", "b", "B", 1));
  EXPECT_THROW(t.Prepare(), EHashList);
}

}  // namespace
