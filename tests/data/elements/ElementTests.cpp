// The data element: creation from the dictionary, value conversions, display texts, errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "DCM_Attributes.h"
#include "DCM_Dict.h"
#include "DateUtils.h"
#include "ElementTestSupport.h"
#include "Exception.h"

namespace {

// ---- Creation: VR and value kind from the tag ----

struct CreationCase {
  // One dictionary case: a tag and the VR and value kind a new element should take from it.
  const char* Name;
  uint16_t Group;
  uint16_t Element;
  int VR;
  TValueKind Kind;
};

class ElementCreation : public ::testing::TestWithParam<CreationCase> {};

// Built without an owner, the element still takes its VR and kind from the dictionary and starts
// with no values.
TEST_P(ElementCreation, TakesVRAndValueKindFromTheDictionary) {
  const CreationCase& c = GetParam();
  TDicomAttribute a(nullptr, c.Group, c.Element);
  EXPECT_EQ(a.GetGroup(), c.Group);
  EXPECT_EQ(a.GetElement(), c.Element);
  EXPECT_EQ(a.GetVR(), c.VR);
  EXPECT_EQ(a.GetValueKind(), c.Kind);
  EXPECT_EQ(a.GetCount(), 0);
  ASSERT_NE(a.GetDictEntry(), nullptr);
}

// Element 0000 of any group, even the unknown group 0029, gives UL; an unknown private tag gives
// vrUNKNOWN with binary values, DT maps to the date kind, and the item tag FFFE:E000 has vrNONE
// with string values.
INSTANTIATE_TEST_SUITE_P(
    Tags, ElementCreation,
    ::testing::Values(CreationCase{"Rows_US", 0x0028, 0x0010, vrUS, vkInteger},
                      CreationCase{"PatientName_PN", 0x0010, 0x0010, vrPN, vkString},
                      CreationCase{"PixelData_OW_OB", 0x7FE0, 0x0010, vrOW_OB, vkPixel},
                      CreationCase{"StudyDate_DA", 0x0008, 0x0020, vrDA, vkDate},
                      CreationCase{"GroupLength_UL", 0x0018, 0x0000, vrUL, vkInteger},
                      CreationCase{"UnknownGroupLength_UL", 0x0029, 0x0000, vrUL, vkInteger},
                      CreationCase{"StudyTime_TM", 0x0008, 0x0030, vrTM, vkTime},
                      CreationCase{"WindowCenter_DS", 0x0028, 0x1050, vrDS, vkDouble},
                      CreationCase{"TagAngleSecondAxis_SS", 0x0018, 0x9219, vrSS, vkShort},
                      CreationCase{"ExaminedBodyThickness_FL", 0x0010, 0x9431, vrFL, vkSingle},
                      CreationCase{"ReferencedImageSequence_SQ", 0x0008, 0x1140, vrSQ, vkSequence},
                      CreationCase{"UnknownPrivate_UNKNOWN", 0x0029, 0x1234, vrUNKNOWN, vkBinary},
                      CreationCase{"AcquisitionDateTime_DT", 0x0008, 0x002A, vrDT, vkDate},
                      CreationCase{"TimeRange_FD", 0x0008, 0x1163, vrFD, vkDouble},
                      CreationCase{"SmallestImagePixelValue_US_SS", 0x0028, 0x0106, vrUS_SS, vkInteger},
                      CreationCase{"ReferencePixelX0_SL", 0x0018, 0x6020, vrSL, vkInteger},
                      CreationCase{"InstanceNumber_IS", 0x0020, 0x0013, vrIS, vkInteger},
                      CreationCase{"BlobValue_OB", 0x2809, 0x0024, vrOB, vkBinary},
                      CreationCase{"Item_NONE", 0xFFFE, 0xE000, vrNONE, vkString},
                      CreationCase{"TransferSyntaxUID_UI", 0x0002, 0x0010, vrUI, vkString}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.Name); });

// Unknown tags share the dictionary's default entries, a separate one for group lengths, rather
// than getting entries of their own.
TEST(ElementCreation, UnknownTagsUseTheDictionaryDefaults) {
  TDicomAttribute priv(nullptr, 0x0029, 0x1234);
  EXPECT_EQ(priv.GetDictEntry(), &UnknownDictEntry());
  TDicomAttribute length(nullptr, 0x0029, 0x0000);
  EXPECT_EQ(length.GetDictEntry(), &GroupLengthDictEntry());
}

// The owner-only constructor gives tag 0 and no dictionary entry.
TEST(ElementCreation, EmptyElementHasNoTagAndNoEntry) {
  TDicomAttribute a(nullptr);
  EXPECT_EQ(a.GetTag(), 0u);
  EXPECT_EQ(a.GetDictEntry(), nullptr);
  EXPECT_EQ(a.GetCount(), 0);
}

// ---- Setters, getters and display texts ----

// One conversion: a setter on a new element of a tag, then what the getters answer for value 0.
struct ConversionCase {
  const char* Name;
  uint16_t Group;
  uint16_t Element;
  // Applied to a fresh element of the case's tag.
  std::function<void(TDicomAttribute&)> Set;
  std::string Text;  // GetAsString(0) with English settings
  int Integer;       // GetAsInteger(0)
  double Float;      // GetAsFloat(0)
};

class ElementConversion : public ::testing::TestWithParam<ConversionCase> {};

// English settings are pinned because the expected texts use "." decimals and "," thousands.
TEST_P(ElementConversion, GettersAnswerTheStoredValue) {
  SettingsGuard pin(EnglishSettings());
  const ConversionCase& c = GetParam();
  TDicomAttribute a(nullptr, c.Group, c.Element);
  c.Set(a);
  ASSERT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a.GetAsString(0), c.Text);
  EXPECT_EQ(a.GetAsInteger(0), c.Integer);
  EXPECT_DOUBLE_EQ(a.GetAsFloat(0), c.Float);
}

// Worked cases: text elements keep " 512 " as written but parse it to 512, parse no integer from
// "-1024.0", and drop commas for floats; integers cut toward zero, so -2.7 gives -2; UL 3000000000
// reads back as the integer 3000000000 − 4294967296 = -1294967296; AT 0xFFFEE000 shows as
// 4294893568; a short keeps the low 16 bits, so 70000 − 65536 = 4464; floats show two decimals
// without a leading zero, so 0.5 gives ".50".
INSTANTIATE_TEST_SUITE_P(
    Matrix, ElementConversion,
    ::testing::Values(
        // text elements
        ConversionCase{"String_FromInteger", 0x0010, 0x0010, [](auto& a) { a.SetAsInteger(0, 42); }, "42", 42,
                       42},
        ConversionCase{"String_FromFloat", 0x0010, 0x0010, [](auto& a) { a.SetAsFloat(0, 2.5); }, "2.5", 0,
                       2.5},
        ConversionCase{"String_PaddedInteger", 0x0010, 0x0010, [](auto& a) { a.SetAsString(0, " 512 "); },
                       " 512 ", 512, 512},
        ConversionCase{"String_DecimalIsNoInteger", 0x0010, 0x0010,
                       [](auto& a) { a.SetAsString(0, "-1024.0"); }, "-1024.0", 0, -1024},
        ConversionCase{"String_NotANumber", 0x0010, 0x0010, [](auto& a) { a.SetAsString(0, "abc"); }, "abc",
                       0, 0},
        ConversionCase{"String_CommasDropped", 0x0010, 0x0010, [](auto& a) { a.SetAsString(0, "1,024.5"); },
                       "1,024.5", 0, 1024.5},
        ConversionCase{"String_X", 0x0010, 0x0010, [](auto& a) { a.SetAsString(0, "x"); }, "x", 0, 0},
        // integers
        ConversionCase{"Integer_FromFloatTruncates", 0x0028, 0x0010, [](auto& a) { a.SetAsFloat(0, 2.5); },
                       "2", 2, 2},
        ConversionCase{"Integer_FromNegativeFloatTowardZero", 0x0020, 0x0013,
                       [](auto& a) { a.SetAsFloat(0, -2.7); }, "-2", -2, -2},
        ConversionCase{"Integer_FromText", 0x0020, 0x0013, [](auto& a) { a.SetAsString(0, "123"); }, "123",
                       123, 123},
        ConversionCase{"Integer_Signed", 0x0018, 0x6020, [](auto& a) { a.SetAsInteger(0, -7); }, "-7", -7,
                       -7},
        // UL values are unsigned: 2^31 and above read back as written
        ConversionCase{"UL_MaxFromText", 0x0002, 0x0000, [](auto& a) { a.SetAsString(0, "4294967295"); },
                       "4294967295", -1, 4294967295.0},
        ConversionCase{"UL_2p31FromText", 0x0002, 0x0000, [](auto& a) { a.SetAsString(0, "2147483648"); },
                       "2147483648", INT32_MIN, 2147483648.0},
        ConversionCase{"UL_FromIntegerPattern", 0x0002, 0x0000, [](auto& a) { a.SetAsInteger(0, -1); },
                       "4294967295", -1, 4294967295.0},
        ConversionCase{"UL_FromFloat", 0x0002, 0x0000, [](auto& a) { a.SetAsFloat(0, 3000000000.0); },
                       "3000000000", -1294967296, 3000000000.0},
        ConversionCase{"AT_IsUnsigned", 0x0000, 0x0901, [](auto& a) { a.SetAsInteger(0, int(0xFFFEE000u)); },
                       "4294893568", int(0xFFFEE000u), 4294893568.0},
        // signed short
        ConversionCase{"Short_KeepsNegative", 0x0018, 0x9219, [](auto& a) { a.SetAsInteger(0, -300); },
                       "-300", -300, -300},
        ConversionCase{"Short_KeepsLow16Bits", 0x0018, 0x9219, [](auto& a) { a.SetAsInteger(0, 70000); },
                       "4464", 4464, 4464},
        ConversionCase{"Short_FromFloat", 0x0018, 0x9219, [](auto& a) { a.SetAsFloat(0, -2.7); }, "-2", -2,
                       -2},
        ConversionCase{"Short_FromText", 0x0018, 0x9219, [](auto& a) { a.SetAsString(0, "-12"); }, "-12", -12,
                       -12},
        // single and double
        ConversionCase{"Single_RoundsToSinglePrecision", 0x0010, 0x9431,
                       [](auto& a) { a.SetAsFloat(0, 0.1); }, ".10", 0, static_cast<double>(0.1f)},
        ConversionCase{"Single_FromText", 0x0010, 0x9431, [](auto& a) { a.SetAsString(0, " 2.5 "); }, "2.50",
                       2, 2.5},
        ConversionCase{"Double_Half", 0x0008, 0x1163, [](auto& a) { a.SetAsFloat(0, 0.5); }, ".50", 0, 0.5},
        ConversionCase{"Double_Thousands", 0x0028, 0x1050, [](auto& a) { a.SetAsFloat(0, 1234.5); },
                       "1,234.50", 1234, 1234.5},
        ConversionCase{"Double_FromTextWithCommas", 0x0028, 0x1050,
                       [](auto& a) { a.SetAsString(0, "1,024.5"); }, "1,024.50", 1024, 1024.5},
        ConversionCase{"Double_FromInteger", 0x0028, 0x1050, [](auto& a) { a.SetAsInteger(0, -3); }, "-3.00",
                       -3, -3},
        ConversionCase{"Double_NegativeTruncates", 0x0028, 0x1050, [](auto& a) { a.SetAsFloat(0, -1024.9); },
                       "-1,024.90", -1024, -1024.9},
        // dates and times give no numbers
        ConversionCase{"Date_FromDateTime", 0x0008, 0x0020,
                       [](auto& a) { a.SetAsDateTime(0, EncodeDate(2024, 1, 31)); }, "31/01/2024", 0, 0},
        ConversionCase{
            "DateTime_ShowsTheDateOnly", 0x0008, 0x002A,
            [](auto& a) { a.SetAsDateTime(0, EncodeDate(2024, 1, 31) + EncodeTime(10, 15, 30, 0)); },
            "31/01/2024", 0, 0},
        ConversionCase{"Date_FromLocaleText", 0x0008, 0x0020, [](auto& a) { a.SetAsString(0, "31/01/2024"); },
                       "31/01/2024", 0, 0},
        ConversionCase{"Time_FromLocaleText", 0x0008, 0x0030, [](auto& a) { a.SetAsString(0, "10:15:30"); },
                       "10:15:30", 0, 0}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.Name); });

// Setting index 3 of an empty element pads indexes 0 to 2 with empty values of its kind: 0 for
// integers, "" for text.
TEST(ElementValues, GrowingAppendsEmptyValuesOfTheKind) {
  TDicomAttribute a(nullptr, 0x0028, 0x0010);
  a.SetAsInteger(3, 7);
  ASSERT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.GetAsInteger(0), 0);
  EXPECT_EQ(a.GetAsInteger(1), 0);
  EXPECT_EQ(a.GetAsInteger(2), 0);
  EXPECT_EQ(a.GetAsInteger(3), 7);

  TDicomAttribute text(nullptr, 0x0010, 0x0010);
  text.SetAsString(2, "C");
  ASSERT_EQ(text.GetCount(), 3);
  EXPECT_EQ(text.GetAsString(0), "");
  EXPECT_EQ(text.GetAsString(2), "C");
}

// Setting an index that exists replaces only that value.
TEST(ElementValues, SettingAnExistingValueReplacesIt) {
  TDicomAttribute a(nullptr, 0x0010, 0x0010);
  a.SetAsString(0, "A");
  a.SetAsString(1, "B");
  a.SetAsString(0, "Z");
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.GetAsString(0), "Z");
  EXPECT_EQ(a.GetAsString(1), "B");
}

// An empty text removes the text value at that index, and past the end it neither removes nor
// pads.
TEST(ElementValues, EmptyTextRemovesATextValueAndLeavesOtherKinds) {
  TDicomAttribute text(nullptr, 0x0010, 0x0010);
  text.SetAsString(0, "X");
  text.SetAsString(0, "");
  EXPECT_EQ(text.GetCount(), 0);
  text.SetAsString(2, "");  // nothing to remove: no empty values are appended either
  EXPECT_EQ(text.GetCount(), 0);

  // Number elements ignore an empty text and keep 5.
  TDicomAttribute number(nullptr, 0x0028, 0x0010);
  number.SetAsInteger(0, 5);
  number.SetAsString(0, "");
  ASSERT_EQ(number.GetCount(), 1);
  EXPECT_EQ(number.GetAsInteger(0), 5);

  // An empty text on a date element appends nothing (an empty date would be written as 18991230).
  TDicomAttribute date(nullptr, 0x0008, 0x0020);
  date.SetAsString(0, "");
  EXPECT_EQ(date.GetCount(), 0);
}

// Only date and time kinds answer a date; indexes past the end and other kinds give 0.
TEST(ElementValues, DateTimeGetterAnswersOnlyDatesAndTimes) {
  TDicomAttribute date(nullptr, 0x0008, 0x0020);
  const TDateTime d = EncodeDate(2024, 1, 31);
  date.SetAsDateTime(0, d);
  EXPECT_EQ(date.GetAsDateTime(0), d);
  EXPECT_EQ(date.GetAsDateTime(1), 0);

  TDicomAttribute time(nullptr, 0x0008, 0x0030);
  const TDateTime t = EncodeTime(10, 15, 30, 250);
  time.SetAsDateTime(0, t);
  EXPECT_EQ(time.GetAsDateTime(0), t);

  TDicomAttribute number(nullptr, 0x0028, 0x0010);
  number.SetAsInteger(0, 5);
  EXPECT_EQ(number.GetAsDateTime(0), 0);
}

// Every getter tolerates an index that is missing or negative and answers empty, 0 or null.
TEST(ElementValues, GettersOfMissingValuesAnswerNothing) {
  TDicomAttribute a(nullptr, 0x0010, 0x0010);
  EXPECT_EQ(a.GetAsString(0), "");
  EXPECT_EQ(a.GetAsString(-1), "");
  EXPECT_EQ(a.GetAsInteger(0), 0);
  EXPECT_EQ(a.GetAsFloat(0), 0);
  EXPECT_EQ(a.GetAsDateTime(0), 0);
  EXPECT_EQ(a.GetItem(0), nullptr);
  EXPECT_EQ(a.GetStream(0), nullptr);
  EXPECT_EQ(a.GetFrame(0), nullptr);
}

// An empty variant cell reads as "", 0 and no item.
TEST(ElementValues, EmptyCellsGiveEmptyValues) {
  TDicomAttribute a(nullptr, 0x0008, 0x1140);
  a.AddValue(std::monostate{});
  ASSERT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a.GetAsString(0), "");
  EXPECT_EQ(a.GetAsInteger(0), 0);
  EXPECT_EQ(a.GetItem(0), nullptr);
}

// ---- Display texts ----

TEST(ElementDisplay, ObjectValuesShowTheirKindAndSize) {
  TDicomAttribute seq(nullptr, 0x0008, 0x1140);
  seq.AddValue(std::make_unique<TDicomAttributes>());
  EXPECT_EQ(seq.GetAsString(0), "Sequence Data");
  EXPECT_NE(seq.GetItem(0), nullptr);

  TDicomAttribute blob(nullptr, 0x2809, 0x0024);
  std::vector<uint8_t> bytes(1024, 7);
  blob.AddValue(std::unique_ptr<TOBStream>(TOBStream::CreateCopy(bytes.data(), 1024)));
  EXPECT_EQ(blob.GetAsString(0), "OB/OW Data 1024Byte");
  EXPECT_EQ(blob.GetAsInteger(0), 0);
  EXPECT_EQ(blob.GetAsFloat(0), 0);

  TDicomAttribute pixels(nullptr, 0x7FE0, 0x0010);
  pixels.AddValue(std::make_unique<TDicomImageData>(0x2001, std::make_unique<uint8_t[]>(524288), 524288));
  EXPECT_EQ(pixels.GetAsString(0), "Pixel Data 524288Byte");
  EXPECT_EQ(pixels.GetAsInteger(0), 0);
}

// German settings swap the separators: 1234.5 gives "1.234,50" and 0.5 gives ",50".
TEST(ElementDisplay, NumbersFollowTheLocaleSeparators) {
  SettingsGuard pin(GermanSettings());
  TDicomAttribute a(nullptr, 0x0028, 0x1050);
  a.SetAsFloat(0, 1234.5);
  a.SetAsFloat(1, 0.5);
  EXPECT_EQ(a.GetAsString(0), "1.234,50");
  EXPECT_EQ(a.GetAsString(1), ",50");
}

// The date text is parsed with the German short date format; times use the long time format with
// two-digit fields, so 7:05:03 gives "07:05:03".
TEST(ElementDisplay, DatesAndTimesFollowTheLocaleFormats) {
  SettingsGuard pin(GermanSettings());
  TDicomAttribute date(nullptr, 0x0008, 0x0020);
  date.SetAsString(0, "31.01.2024");
  EXPECT_EQ(date.GetAsDateTime(0), EncodeDate(2024, 1, 31));
  EXPECT_EQ(date.GetAsString(0), "31.01.2024");

  TDicomAttribute time(nullptr, 0x0008, 0x0030);
  time.SetAsDateTime(0, EncodeTime(7, 5, 3, 0));
  EXPECT_EQ(time.GetAsString(0), "07:05:03");
}

// NaN shows as "NAN" and gives the integer 0; infinity gives INT32_MAX.
TEST(ElementDisplay, NonFiniteFloatsAreShownWithoutRaising) {
  SettingsGuard pin(EnglishSettings());
  TDicomAttribute a(nullptr, 0x0010, 0x9431);
  a.AddValue(std::numeric_limits<float>::quiet_NaN());
  a.AddValue(std::numeric_limits<float>::infinity());
  EXPECT_EQ(a.GetAsString(0), "NAN");
  EXPECT_FALSE(a.GetAsString(1).empty());
  EXPECT_EQ(a.GetAsInteger(0), 0);
  EXPECT_EQ(a.GetAsInteger(1), INT32_MAX);
}

// A DS value kept as text (as the reader keeps a text it could not convert) is shown as a number when it
// is one, whatever the locale, and as it is otherwise; it never raises.
TEST(ElementDisplay, DecimalTextIsShownAsNumberOrAsItIs) {
  // Under both locales "1234.5" with a "." decimal still parses to 1234.5, so stored text parses
  // the same whatever the display locale.
  for (const TFormatSettings& fs : {EnglishSettings(), GermanSettings()}) {
    SettingsGuard pin(fs);
    TDicomAttribute a(nullptr, 0x0028, 0x1050);
    a.AddValue(std::string("1234.5"));
    a.AddValue(std::string("abc"));
    a.AddValue(std::string(" -0.25 "));
    a.AddValue(std::string(""));
    const bool german = fs.DecimalSeparator == ',';
    EXPECT_EQ(a.GetAsString(0), german ? "1.234,50" : "1,234.50");
    EXPECT_EQ(a.GetAsString(1), "abc");
    // " -0.25 " is trimmed and shown with the locale's separator and no leading zero.
    EXPECT_EQ(a.GetAsString(2), german ? "-,25" : "-.25");
    EXPECT_EQ(a.GetAsString(3), "");
    EXPECT_DOUBLE_EQ(a.GetAsFloat(0), 1234.5);
    EXPECT_EQ(a.GetAsFloat(1), 0);
  }
}

// Text values kept in number and date elements read back as the text they hold.
TEST(ElementDisplay, TextCellsInOtherKindsReadAsText) {
  // A date cell holding unparseable text shows that text and gives date 0.
  TDicomAttribute date(nullptr, 0x0008, 0x0020);
  date.AddValue(std::string("2024AB31"));
  EXPECT_EQ(date.GetAsString(0), "2024AB31");
  EXPECT_EQ(date.GetAsDateTime(0), 0);

  // Integer text is trimmed before parsing, so " 12 " gives 12, while "x" gives 0 but still shows
  // as "x".
  TDicomAttribute is(nullptr, 0x0020, 0x0013);
  is.AddValue(std::string(" 12 "));
  is.AddValue(std::string("x"));
  EXPECT_EQ(is.GetAsInteger(0), 12);
  EXPECT_EQ(is.GetAsInteger(1), 0);
  EXPECT_EQ(is.GetAsString(1), "x");
}

// ---- Errors ----

struct ErrorCase {
  const char* Name;
  uint16_t Group;
  uint16_t Element;
  int Values;  // values the element holds before the call (objects for kinds 7 to 9, texts or 1 otherwise)
  // The call that must raise.
  std::function<void(TDicomAttribute&)> Act;
  // The exact Exception message expected.
  std::string Message;
};

class ElementErrors : public ::testing::TestWithParam<ErrorCase> {};

// Gives the element Values values of its own kind: new objects for sequences, streams and pixels,
// day 1.5 for dates and times, and 1 for the rest, which text elements store as text.
void Fill(TDicomAttribute& a, int Values) {
  for (int i = 0; i < Values; ++i) {
    switch (a.GetValueKind()) {
      case vkSequence:
        a.AddValue(std::make_unique<TDicomAttributes>());
        break;
      case vkBinary:
        a.AddValue(std::make_unique<TOBStream>());
        break;
      case vkPixel:
        a.AddValue(std::make_unique<TDicomImageData>(0x2001, std::make_unique<uint8_t[]>(4), 4));
        break;
      case vkDate:
      case vkTime:
        // Set by index so date and time cells take the date path instead of the integer one.
        a.SetAsDateTime(i, 1.5);
        break;
      default:
        a.SetAsInteger(i, 1);
        break;
    }
  }
}

TEST_P(ElementErrors, RaisesTheTextAndLeavesTheElementUnchanged) {
  SettingsGuard pin(EnglishSettings());
  const ErrorCase& c = GetParam();
  TDicomAttribute a(nullptr, c.Group, c.Element);
  // Count and first display text are recorded before the call, so a throw that left partial
  // changes would show.
  Fill(a, c.Values);
  const std::string before = a.GetAsString(0);
  try {
    c.Act(a);
    // FAIL ends the test at once; a raise of any Exception subclass reaches the catch.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, c.Message);
  }
  EXPECT_EQ(a.GetCount(), c.Values);
  EXPECT_EQ(a.GetAsString(0), before);
}

// Integer messages name the tag as GGGG:EEEE in upper-case hex; an integer or float on a new
// sequence or binary value reports "AnsiString", a float on an existing sequence value "Float"; UL
// text must fit 32 bits, so 4294967296 (2^32) fails, and "1.0" is no integer.
INSTANTIATE_TEST_SUITE_P(
    Texts, ElementErrors,
    ::testing::Values(
        ErrorCase{"IntegerOnDate", 0x0008, 0x0020, 0, [](auto& a) { a.SetAsInteger(0, 1); },
                  "Integer can not assign to the tag==>0008:0020"},
        ErrorCase{"IntegerOnDateNeedingGrowth", 0x0008, 0x0020, 1, [](auto& a) { a.SetAsInteger(3, 1); },
                  "Integer can not assign to the tag==>0008:0020"},
        ErrorCase{"IntegerOnTime", 0x0008, 0x0030, 0, [](auto& a) { a.SetAsInteger(0, 1); },
                  "Integer can not assign to the tag==>0008:0030"},
        ErrorCase{"IntegerOnExistingPixelValue", 0x7FE0, 0x0010, 1, [](auto& a) { a.SetAsInteger(0, 1); },
                  "Integer can not assign to the tag==>7FE0:0010"},
        ErrorCase{"IntegerOnNewSequenceValue", 0x0008, 0x1140, 0, [](auto& a) { a.SetAsInteger(0, 1); },
                  "AnsiString can not assign to the tag"},
        ErrorCase{"FloatOnNewBinaryValue", 0x0029, 0x1234, 0, [](auto& a) { a.SetAsFloat(0, 1); },
                  "AnsiString can not assign to the tag"},
        ErrorCase{"FloatOnExistingSequenceValue", 0x0008, 0x1140, 1, [](auto& a) { a.SetAsFloat(0, 1); },
                  "Float can not assign to the tag"},
        ErrorCase{"FloatOnDate", 0x0008, 0x0020, 0, [](auto& a) { a.SetAsFloat(2, 1); },
                  "Float can not assign to the tag"},
        ErrorCase{"StringOnExistingBinaryValue", 0x0029, 0x1234, 1, [](auto& a) { a.SetAsString(0, "x"); },
                  "AnsiString can not assign to the tag"},
        ErrorCase{"StringOnNewPixelValue", 0x7FE0, 0x0010, 0, [](auto& a) { a.SetAsString(0, "x"); },
                  "AnsiString can not assign to the tag"},
        ErrorCase{"DateTimeOnString", 0x0010, 0x0010, 0, [](auto& a) { a.SetAsDateTime(0, 1); },
                  "Datetime can not assign to the tag"},
        ErrorCase{"DateTimeOnInteger", 0x0028, 0x0010, 1, [](auto& a) { a.SetAsDateTime(0, 1); },
                  "Datetime can not assign to the tag"},
        ErrorCase{"DateTimeOnExistingPixelValue", 0x7FE0, 0x0010, 1, [](auto& a) { a.SetAsDateTime(0, 1); },
                  "Datetime can not assign to the tag"},
        ErrorCase{"BadDateText", 0x0008, 0x0020, 0, [](auto& a) { a.SetAsString(1, "garbage"); },
                  "'garbage' is not a valid date and time"},
        ErrorCase{"BadTimeText", 0x0008, 0x0030, 1, [](auto& a) { a.SetAsString(4, "25:99"); },
                  "'25:99' is not a valid time"},
        ErrorCase{"BadIntegerText", 0x0020, 0x0013, 1, [](auto& a) { a.SetAsString(0, "12x"); },
                  "'12x' is not a valid integer value"},
        ErrorCase{"IntegerTextIsNotTrimmedOfDecimals", 0x0028, 0x0010, 0,
                  [](auto& a) { a.SetAsString(0, "1.0"); }, "'1.0' is not a valid integer value"},
        ErrorCase{"ULTextOutOfRange", 0x0002, 0x0000, 0, [](auto& a) { a.SetAsString(0, "4294967296"); },
                  "'4294967296' is not a valid integer value"},
        ErrorCase{"BadFloatText", 0x0028, 0x1050, 1, [](auto& a) { a.SetAsString(2, "1.5mm"); },
                  "'1.5mm' is not a valid floating point value"},
        ErrorCase{"NegativeIndex", 0x0010, 0x0010, 1, [](auto& a) { a.SetAsString(-1, "x"); },
                  "List index out of bounds (-1)"},
        ErrorCase{"StreamOnText", 0x0010, 0x0010, 0, [](auto& a) { a.AddStreamValue(nullptr); },
                  "Element is not OB type"},
        ErrorCase{"StreamOnPixelData", 0x7FE0, 0x0010, 0, [](auto& a) { a.AddStreamValue(nullptr); },
                  "Element is not OB type"},
        ErrorCase{"FileOnText", 0x0010, 0x0010, 0, [](auto& a) { a.AddFileValue("/nonexistent"); },
                  "Element is not ob type"},
        ErrorCase{"FileOnSequence", 0x0008, 0x1140, 0, [](auto& a) { a.AddFileValue("/nonexistent"); },
                  "Element is not ob type"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.Name); });

// ---- Raw-bytes values ----

TEST(ElementBinary, AddStreamValueCopiesTheWholeStreamFromItsStart) {
  // The copy starts at byte 0 even though the source's position is at its end; null adds nothing.
  TDicomAttribute a(nullptr, 0x2809, 0x0024);
  TMemoryStream source;
  const char bytes[] = {1, 2, 3, 4, 5};
  source.Write(bytes, 5);  // position now at the end
  a.AddStreamValue(&source);
  a.AddStreamValue(nullptr);  // adds nothing
  ASSERT_EQ(a.GetCount(), 1);
  TOBStream* copy = a.GetStream(0);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetSize(), 5);
  EXPECT_EQ(copy->GetPosition(), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(copy->GetMemory()), 5), std::string(bytes, 5));
  // The copy has its own buffer rather than sharing the source's.
  EXPECT_NE(copy->GetMemory(), source.GetMemory());
}

TEST(ElementBinary, AddFileValueLoadsTheFileOrNothing) {
  // The process id in the name keeps parallel runs from sharing the file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kestra_element_test_" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out << "ABCDEFG";
  }
  TDicomAttribute a(nullptr, 0x0029, 0x1234);
  // A missing file adds nothing and raises nothing.
  a.AddFileValue((file.string() + ".missing"));
  EXPECT_EQ(a.GetCount(), 0);
  a.AddFileValue(file.string());
  // Removed before the assertions, because a failing ASSERT returns early and would leave the file
  // behind.
  std::filesystem::remove(file);
  ASSERT_EQ(a.GetCount(), 1);
  ASSERT_NE(a.GetStream(0), nullptr);
  EXPECT_EQ(a.GetStream(0)->GetSize(), 7);
  EXPECT_EQ(std::string(static_cast<const char*>(a.GetStream(0)->GetMemory()), 7), "ABCDEFG");
  EXPECT_EQ(a.GetAsString(0), "OB/OW Data 7Byte");
}

// Each accessor answers only values of its own kind, and null for other kinds and for indexes past
// the end.
TEST(ElementBinary, AccessorsAnswerOnlyTheirOwnKind) {
  TDicomAttribute blob(nullptr, 0x2809, 0x0024);
  blob.AddValue(std::make_unique<TOBStream>());
  EXPECT_NE(blob.GetStream(0), nullptr);
  EXPECT_EQ(blob.GetItem(0), nullptr);
  EXPECT_EQ(blob.GetFrame(0), nullptr);
  EXPECT_EQ(blob.GetStream(1), nullptr);

  TDicomAttribute seq(nullptr, 0x0008, 0x1140);
  seq.AddValue(std::make_unique<TDicomAttributes>());
  EXPECT_EQ(seq.GetStream(0), nullptr);
  EXPECT_NE(seq.GetItem(0), nullptr);
}

// Deleting index 1 moves "C" down to index 1; an index past the end raises EListError.
TEST(ElementBinary, ValuesCanBeRemoved) {
  TDicomAttribute a(nullptr, 0x0010, 0x0010);
  a.SetAsString(0, "A");
  a.SetAsString(1, "B");
  a.SetAsString(2, "C");
  a.DeleteValue(1);
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.GetAsString(1), "C");
  EXPECT_THROW(a.DeleteValue(2), EListError);
  a.ClearValues();
  EXPECT_EQ(a.GetCount(), 0);
}

}  // namespace
