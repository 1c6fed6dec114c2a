/*
 * Checks the VR table: each of the 29 codes equals its position and maps to a name and a fixed
 * value size. Two further names share existing codes, making 31 rows. Lookups by name either raise
 * or answer false, and codes outside 0 to 28 give size 0 and an empty name.
 */
#include <gtest/gtest.h>

#include <string>

#include "DCM_Dict.h"
#include "Exception.h"

namespace {

struct VRCase {
  const char* Name;
  TVRCode Code;
  int Size;
};

// The 29 codes in order with their names and fixed value sizes.
const VRCase kCodes[] = {
    {"UNKNOWN", vrUNKNOWN, 0}, {"UL", vrUL, 4},       {"UI", vrUI, 0},       {"US", vrUS, 2}, {"AE", vrAE, 0},
    {"AT", vrAT, 4},           {"LO", vrLO, 0},       {"SH", vrSH, 0},       {"OB", vrOB, 0}, {"CS", vrCS, 0},
    {"SQ", vrSQ, 0},           {"DA", vrDA, 0},       {"TM", vrTM, 0},       {"ST", vrST, 0}, {"PN", vrPN, 0},
    {"IS", vrIS, 0},           {"DS", vrDS, 0},       {"AS", vrAS, 0},       {"LT", vrLT, 0}, {"SL", vrSL, 4},
    {"FD", vrFD, 8},           {"US_SS", vrUS_SS, 2}, {"OW_OB", vrOW_OB, 0}, {"SS", vrSS, 2}, {"OW", vrOW, 0},
    {"NONE", vrNONE, 0},       {"FL", vrFL, 4},       {"UT", vrUT, 0},       {"DT", vrDT, 0},
};

TEST(VRTable, CodesAreTablePositionsWithNamesAndSizes) {
  // VRCodeCount must equal the 29 cases.
  ASSERT_EQ(std::size(kCodes), static_cast<size_t>(VRCodeCount));
  for (size_t i = 0; i < std::size(kCodes); ++i) {
    const VRCase& c = kCodes[i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(static_cast<int>(c.Code), static_cast<int>(i));
    EXPECT_EQ(GetTypeCode(c.Name), c.Code);
    // Only numeric VRs have fixed sizes, such as UL 4, US 2 and FD 8; variable-length ones give 0.
    EXPECT_EQ(GetVRValueSize(c.Code), c.Size);
    EXPECT_EQ(GetVRName(c.Code), c.Name);
  }
}

TEST(VRTable, HoldsThirtyOneNamesSortedByteWise) {
  const TDicomTypeArray& table = DicomTypeTable();
  ASSERT_EQ(table.GetCount(), 31);
  // Strictly less, so no name appears twice.
  for (int i = 1; i < table.GetCount(); ++i)
    EXPECT_LT(table.GetItemByName(i - 1).Name, table.GetItemByName(i).Name);
  // "??" sorts before the letters; code order keeps the further names after their code's own name.
  EXPECT_EQ(table.GetItemByName(0).Name, "??");
  for (int i = 1; i < table.GetCount(); ++i)
    EXPECT_LE(table.GetItemByCode(i - 1).Code, table.GetItemByCode(i).Code);
  EXPECT_EQ(table.GetItemByCode(0).Name, "UNKNOWN");
  // UN shares code 0 with UNKNOWN and sorts after it in code order.
  EXPECT_EQ(table.GetItemByCode(1).Name, "UN");
}

TEST(VRTable, FurtherNamesAndLookups) {
  EXPECT_EQ(GetTypeCode("UN"), vrUNKNOWN);
  EXPECT_EQ(GetTypeCode("??"), vrCS);
  EXPECT_EQ(GetTypeCode("OW"), vrOW);
  EXPECT_EQ(GetTypeCode("US_SS"), vrUS_SS);
  // FindByName answers nullptr instead of raising.
  EXPECT_EQ(DicomTypeTable().FindByName("ZZ"), nullptr);
  ASSERT_NE(DicomTypeTable().FindByName("FD"), nullptr);
  EXPECT_EQ(DicomTypeTable().FindByName("FD")->Code, vrFD);
}

struct BadName {
  const char* Letters;
  const char* Why;
};

const BadName kBadNames[] = {
    {"XY", "not a VR"},      {"ZZ", "corrupt header"}, {"us", "lower case"},    {"U", "one letter"},
    {"", "empty"},           {"USS", "three letters"}, {"OD", "later edition"}, {"OF", "later edition"},
    {"OL", "later edition"}, {"OV", "later edition"},  {"SV", "later edition"}, {"UC", "later edition"},
    {"UR", "later edition"}, {"UV", "later edition"},
};

TEST(VRTable, GetTypeCodeRaisesForUnknownNames) {
  for (const BadName& b : kBadNames) {
    SCOPED_TRACE(std::string(b.Letters) + ": " + b.Why);
    try {
      GetTypeCode(b.Letters);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // The message quotes the name as given, so the empty name gives two quote marks.
      EXPECT_EQ(e.Message, std::string("GetTypeCode: Error DICOM Data type code:\"") + b.Letters + "\"");
    }
  }
}

TEST(VRTable, TryGetTypeCodeAnswersFalseInsteadOfRaising) {
  for (const BadName& b : kBadNames) {
    SCOPED_TRACE(b.Letters);
    // Preset to vrFD, so the test shows that a failed lookup writes vrUNKNOWN.
    TVRCode code = vrFD;
    EXPECT_FALSE(TryGetTypeCode(b.Letters, code));
    EXPECT_EQ(code, vrUNKNOWN);
  }
  TVRCode code = vrUNKNOWN;
  EXPECT_TRUE(TryGetTypeCode("??", code));
  EXPECT_EQ(code, vrCS);
  EXPECT_TRUE(TryGetTypeCode("SQ", code));
  EXPECT_EQ(code, vrSQ);
}

TEST(VRTable, TwoLettersWithAZeroByteAreNotAName) {
  // The view keeps both bytes, so U followed by a zero byte matches no name.
  const char bytes[] = {'U', '\0'};
  TVRCode code;
  EXPECT_FALSE(TryGetTypeCode(std::string_view(bytes, 2), code));
}

TEST(VRTable, ValueSizeOutsideTheCodesIsZero) {
  // -1 and 29 sit just outside the codes 0 to 28.
  for (int vr : {-1, 29, 30, 200, 255, 1000}) {
    EXPECT_EQ(GetVRValueSize(vr), 0) << vr;
    EXPECT_EQ(GetVRName(vr), "") << vr;
  }
  // 21 is US_SS, 20 is FD and 2 is UI.
  EXPECT_EQ(GetVRValueSize(21), 2);
  EXPECT_EQ(GetVRValueSize(20), 8);
  EXPECT_EQ(GetVRValueSize(2), 0);
}

}  // namespace
