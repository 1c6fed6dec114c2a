/*
 * Checks the number and text helpers of SysUtils.h: hex and decimal output, and strict integer and
 * float parsing in their Try, Def and raising forms. It also checks Round, Trunc, MulDiv,
 * trimming, case and string comparison. Table tests stream the input text with each failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "SettingsGuard.h"
#include "SysUtils.h"

// The digit count is a minimum, and a negative value is shown at its type's width, so int -1 gives
// eight F and int16_t -1 gives four.
TEST(IntToHex, UpperCaseAndTypeWidth) {
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  EXPECT_EQ(IntToHex(-1, 4), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int16_t{-1}, 2), "FFFF");
  EXPECT_EQ(IntToHex(uint64_t{0x7FE00010}, 8), "7FE00010");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(uint64_t{18446744073709551615ull}), "18446744073709551615");
}

TEST(StrToInt, StrictDecimalAndHex) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // Leading spaces pass but trailing ones fail. Hex needs $ or 0x and fills 32 bits, so $FFFFFFFF
  // reads as -1 while $100000000 fails, and decimal 2147483648 fails.
  const Case cases[] = {
      {"123", true, 123},
      {"-123", true, -123},
      {"+5", true, 5},
      {"  42", true, 42},
      {"007", true, 7},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"0x1F", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"42 ", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12a", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"FF", false, 0},
  };
  // Each row checks three forms: TryStrToInt's result, StrToInt's value or EConvertError, and
  // StrToIntDef's default.
  for (const Case& c : cases) {
    int v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError) << '"' << c.text << '"';
      EXPECT_EQ(StrToIntDef(c.text, -7), -7);
    }
  }
  try {
    StrToInt("12a");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'12a' is not a valid integer value");
  }
}

// Here hex fills 64 bits, so sixteen F read as -1.
TEST(StrToInt64, FullRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), int64_t{4294967296});
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", 3), 3);
}

TEST(StrToFloat, GrammarAndSeparators) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Spaces on both sides pass. An underflow such as 1e-400 reads as 0 while an overflow fails.
  // Under invariant settings nan, inf and a comma all fail.
  const Case dot[] = {
      {"1.5", true, 1.5},   {" -0.25 ", true, -0.25}, {"+2", true, 2},   {"1e3", true, 1000},
      {"1E-2", true, 0.01}, {".5", true, 0.5},        {"5.", true, 5},   {"1e-400", true, 0},
      {"", false, 0},       {"1,5", false, 0},        {"abc", false, 0}, {"1e", false, 0},
      {"1e400", false, 0},  {"nan", false, 0},        {"inf", false, 0}, {".", false, 0},
      {"1.5x", false, 0},   {"1 000", false, 0},      {"--1", false, 0},
  };
  for (const Case& c : dot) {
    double v = 0;
    EXPECT_EQ(TryStrToFloat(c.text, v, TFormatSettings::Invariant()), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
  }
  // Out of range: the place of the first digit, not the exponent's sign alone, tells tiny from huge.
  double out = 1;
  // A 1 after 400 zeros past the point is about 1e-401 and reads as 0. A 1 followed by 400 zeros
  // with e-10 is about 1e390 and fails; with e-800 it is about 1e-400 and reads as 0.
  EXPECT_TRUE(TryStrToFloat("0." + std::string(400, '0') + "1", out, TFormatSettings::Invariant()));
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(TryStrToFloat("1" + std::string(400, '0') + "e-10", out, TFormatSettings::Invariant()));
  EXPECT_TRUE(TryStrToFloat("1" + std::string(400, '0') + "e-800", out, TFormatSettings::Invariant()));
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(TryStrToFloat("0.001e99999999999999999999", out, TFormatSettings::Invariant()));
  SettingsGuard guard;
  SettingsGuard::UseCommaLocale();
  // StrToFloat without settings uses the process value, now a comma.
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5);
  try {
    StrToFloat("1.5");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'1.5' is not a valid floating point value");
  }
}

TEST(Arithmetic, RoundTiesToEvenTruncDefinedEverywhere) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  struct Case {
    double v;
    int64_t round, trunc;
  };
  // Round ties to even (2.5 gives 2, -2.5 gives -2) and Trunc cuts toward zero. NaN gives 0, and
  // anything beyond int64 saturates, including 9.2233720368547758e18, which is 2^63, one past the
  // maximum.
  const Case cases[] = {
      {0.5, 0, 0},        {1.5, 2, 1},
      {2.5, 2, 2},        {-0.5, 0, 0},
      {-1.5, -2, -1},     {-2.5, -2, -2},
      {2.6, 3, 2},        {-2.9, -3, -2},
      {nan, 0, 0},        {inf, max, max},
      {-inf, min, min},   {1e300, max, max},
      {-1e300, min, min}, {9.2233720368547758e18, max, max},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Round(c.v), c.round) << c.v;
    EXPECT_EQ(Trunc(c.v), c.trunc) << c.v;
  }
}

TEST(Arithmetic, MulDivRoundsAndReportsFailure) {
  const int imax = std::numeric_limits<int>::max();
  struct Case {
    int a, b, c, want;
  };
  // MulDiv rounds a*b/c half away from zero: 10*3/4 is 7.5, giving 8, and 4*1/3 gives 1. A zero
  // divisor or a result beyond int gives -1, while imax*imax/imax gives imax, so the product is
  // not kept in an int.
  const Case cases[] = {
      {10, 3, 4, 8}, {-10, 3, 4, -8}, {10, 3, -4, -8},  {-10, -3, -4, -8},        {7, 1, 2, 4}, {5, 1, 3, 2},
      {4, 1, 3, 1},  {1, 1, 0, -1},   {imax, 2, 1, -1}, {imax, imax, imax, imax}, {0, 5, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(Text, TrimCaseAndCompare) {
  // Trim strips NUL bytes as well as spaces, tabs and line ends.
  EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
  // Only ASCII letters change case; the other bytes are kept as they are.
  EXPECT_EQ(UpperCase("abc\xC3\xA4z"), "ABC\xC3\xA4Z");
  EXPECT_EQ(LowerCase("ABC"), "abc");
  EXPECT_TRUE(SameText("PatientName", "PATIENTNAME"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  // CompareText ignores case, so a sorts before B, while CompareStr compares bytes and puts a
  // after B.
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_GT(CompareStr("a", "B"), 0);
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(StringReplaceAll("a,b,,c", ",", ";"), "a;b;;c");
}
