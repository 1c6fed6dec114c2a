/*
 * Checks the text formatting routines of SysUtils.h: Format with its directives, widths,
 * precisions, argument indexes and star arguments, then FloatToStr, FloatToStrF and FormatFloat
 * patterns. Most tests build a list of produced and expected texts and hand it to ExpectAll. The
 * error test catches EConvertError and compares its message. The last test switches the process
 * settings to a comma locale while a SettingsGuard is alive, and checks that explicit Invariant
 * settings are unaffected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SettingsGuard.h"
#include "SysUtils.h"

namespace {

// Each got is computed while the list is built, before ExpectAll runs, so a call that throws ends
// the whole test instead of failing one row.
struct TextCase {
  std::string got;
  std::string want;
};

void ExpectAll(const std::vector<TextCase>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    // The index in the failure message is the row's place in the list, counted from zero.
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

}  // namespace

TEST(Format, DirectivesTheToolkitUses) {
  const void* none = nullptr;
  // In these rows %f defaults to two decimals and rounds half away from zero (%.0f of 2.5 gives
  // 3), and %u and %x show a negative int as its 32-bit unsigned value. An index such as %1: moves
  // the argument counter, so the plain %s after %0:s takes argument 1 again, giving "b a b".
  ExpectAll({
      {Format("%s", std::string("abc")), "abc"},
      {Format("%s|%s", "lit", std::string_view("view")), "lit|view"},
      {Format("%s", 'x'), "x"},
      {Format("%d", -5), "-5"},
      {Format("%d", int64_t{-9000000000}), "-9000000000"},
      {Format("%5d|", 42), "   42|"},
      {Format("%-5d|", 42), "42   |"},
      {Format("%8d", 123456), "  123456"},
      {Format("%.3d", 7), "007"},
      {Format("%.3d", -7), "-007"},
      {Format("%u", 4000000000u), "4000000000"},
      {Format("%u", -1), "4294967295"},
      {Format("%x", 255), "FF"},
      {Format("%X", 48879), "BEEF"},
      {Format("%1.2x", 10), "0A"},
      {Format("%.4x", uint16_t{0x2D}), "002D"},
      {Format("%x", -1), "FFFFFFFF"},
      {Format("%f", 2.5), "2.50"},
      {Format("%f", 1.0 / 3), "0.33"},
      {Format("%4.2f", 3.14159), "3.14"},
      {Format("%6.1f", 2.25), "   2.3"},
      {Format("%15.2f", 1234.5), "        1234.50"},
      {Format("%.0f", 2.5), "3"},
      {Format("%f", -0.001), "0.00"},
      {Format("%e", 1234.5), "1.23450000000000E+003"},
      {Format("%.3e", -0.000123456), "-1.23E-004"},
      {Format("%g", 0.1), "0.1"},
      {Format("%n", 1234567.891), "1,234,567.89"},
      {Format("%m", 12.5), "$12.50"},
      {Format("%m", -12.5), "($12.50)"},
      {Format("100%%"), "100%"},
      {Format("%1:s %0:s %s", "a", "b"), "b a b"},
      {Format("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |"},
      {Format("%.*f", 3, 1.0), "1.000"},
      {Format("%.2s", "abcdef"), "ab"},
      {Format("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
      {Format("%p", none), "0000000000000000"},
      {Format("%d %s", true, "x"), "1 x"},
      {Format("no directives"), "no directives"},
  });
}

TEST(Format, MismatchesAndMissingArgumentsRaise) {
  struct Bad {
    std::function<std::string()> call;
    std::string message;
  };
  // Each call sits in a lambda so that it runs inside the try below. The message quotes the whole
  // format string, and an unknown letter or a trailing % is reported like a type mismatch.
  const std::vector<Bad> cases = {
      {[] { return Format("%d", "x"); }, "Format '%d' invalid or incompatible with argument"},
      {[] { return Format("%f", 3); }, "Format '%f' invalid or incompatible with argument"},
      {[] { return Format("%s", 2.5); }, "Format '%s' invalid or incompatible with argument"},
      {[] { return Format("%q", 1); }, "Format '%q' invalid or incompatible with argument"},
      {[] { return Format("abc%"); }, "Format 'abc%' invalid or incompatible with argument"},
      {[] { return Format("%d %d", 1); }, "No argument for format '%d %d'"},
      {[] { return Format("%3:d", 1); }, "No argument for format '%3:d'"},
  };
  for (const Bad& b : cases) {
    try {
      b.call();
      ADD_FAILURE() << "no exception for " << b.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message, b.message);
    }
  }
}

// FloatToStr keeps 15 significant digits and uses exponent form from 1E15 up and below 0.0001.
// Rounding to 15 digits comes first: 999999999999999.5 becomes 1E15, 99999999999999.95 becomes the
// 15-digit 100000000000000, and 0.1 + 0.2 prints as 0.3.
TEST(FloatToStr, GeneralFormWithFifteenDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  ExpectAll({
      {FloatToStr(0.1), "0.1"},
      {FloatToStr(2.5), "2.5"},
      {FloatToStr(1234567.125), "1234567.125"},
      {FloatToStr(1E20), "1E20"},
      {FloatToStr(1E-5), "1E-5"},
      {FloatToStr(0.0001), "0.0001"},
      {FloatToStr(1.5E-10), "1.5E-10"},
      {FloatToStr(1E15), "1E15"},
      {FloatToStr(1E14), "100000000000000"},
      {FloatToStr(123456789012345678.0), "1.23456789012346E17"},
      {FloatToStr(1.0 / 3), "0.333333333333333"},
      {FloatToStr(0.1 + 0.2), "0.3"},
      {FloatToStr(-0.5), "-0.5"},
      {FloatToStr(0.0), "0"},
      {FloatToStr(-0.0), "0"},
      {FloatToStr(99999999999999.95), "100000000000000"},
      {FloatToStr(999999999999999.5), "1E15"},
      {FloatToStr(std::nan("")), "NAN"},
      {FloatToStr(inf), "INF"},
      {FloatToStr(-inf), "-INF"},
  });
}

// A value too large for ffFixed at precision 15, such as 1E20, comes out in general form, and a
// negative value that rounds to zero loses its sign.
TEST(FloatToStrF, FixedNumberExponentForms) {
  ExpectAll({
      {FloatToStrF(1234.5678, ffFixed, 15, 2), "1234.57"},
      {FloatToStrF(1234.5678, ffNumber, 15, 1), "1,234.6"},
      {FloatToStrF(-1234567.0, ffNumber, 15, 0), "-1,234,567"},
      {FloatToStrF(1234.5, ffExponent, 4, 2), "1.235E+03"},
      {FloatToStrF(0.0, ffExponent, 3, 2), "0.00E+00"},
      {FloatToStrF(-0.004, ffFixed, 15, 2), "0.00"},
      {FloatToStrF(1E20, ffFixed, 15, 2), "1E20"},
      {FloatToStrF(123.456, ffGeneral, 4, 0), "123.5"},
      {FloatToStrF(0.125, ffFixed, 15, 2), "0.13"},
  });
}

// One row per pattern rule of FormatFloat (the comment above it in SysUtils.h: digits "0" and "#", the
// separators, the exponent, literal text and the three sections), plus the toolkit's two patterns.
TEST(FormatFloat, PatternTable) {
  struct Row {
    const char* pattern;
    // One expected text for each entry of values, in the same order.
    const char* want[4];  // 1234, -1234, 0.5, 0
  };
  // An empty pattern acts like general form. A # digit prints nothing for a zero part, so "#.##"
  // of 0 is empty. An empty second section leaves negatives to the first section with a minus. E+
  // always shows the exponent's sign; E- shows only a minus.
  const Row rows[] = {
      {"", {"1234", "-1234", "0.5", "0"}},
      {"0", {"1234", "-1234", "1", "0"}},
      {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
      {"#.##", {"1234", "-1234", ".5", ""}},
      {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
      {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
      {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
      {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
      {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
      {"###,###.00", {"1,234.00", "-1,234.00", ".50", ".00"}},
      {"###,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
  };
  const double values[4] = {1234, -1234, 0.5, 0};
  for (const Row& r : rows) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(FormatFloat(r.pattern, values[i]), r.want[i])
          << "pattern \"" << r.pattern << "\" value " << values[i];
    }
  }
}

// Text in double or single quotes is copied as it stands, and every integer digit is printed even
// where the pattern has fewer, as "#" of 12.5 gives 13.
TEST(FormatFloat, RoundingGroupingAndLiterals) {
  ExpectAll({
      {FormatFloat("###,###.00", 1234567.891), "1,234,567.89"},
      {FormatFloat("0.00", 1.005), "1.00"},  // 1.00499999999999989...
      {FormatFloat("0.00", 0.125), "0.13"},  // an exact half rounds away from zero
      {FormatFloat("0.00", -0.001), "0.00"},
      {FormatFloat("#", 12.5), "13"},
      {FormatFloat("00000", 42), "00042"},
      {FormatFloat("0.0#", 2.5), "2.5"},
      {FormatFloat("0.0#", 2.567), "2.57"},
      {FormatFloat("0 \"cm\"", 3), "3 cm"},
      {FormatFloat("'x'0.0", 3), "x3.0"},
      {FormatFloat("###,###.00\" CM\"", 12.345), "12.35 CM"},
      {FormatFloat("0", 123456789), "123456789"},
      {FormatFloat("#,##0", 1234567), "1,234,567"},
  });
}

// After UseCommaLocale the decimal and thousands separators trade places, so %n of 1234.5 gives
// 1.234,50. The overloads that take a TFormatSettings use the one passed.
TEST(Format, CommaLocaleFollowsTheProcessSettings) {
  SettingsGuard guard;
  SettingsGuard::UseCommaLocale();
  ExpectAll({
      {Format("%f", 2.5), "2,50"},
      {Format("%4.2f", 3.14159), "3,14"},
      {Format("%n", 1234.5), "1.234,50"},
      {FloatToStr(2.5), "2,5"},
      {FloatToStr(1.5E-10), "1,5E-10"},
      {FormatFloat("###,###.00", 1234.5), "1.234,50"},
      {FormatFloat("###,##0.00", 0.5), "0,50"},
      // Explicit settings are not affected by the process value.
      {Format(TFormatSettings::Invariant(), "%f", 2.5), "2.50"},
      {FloatToStr(2.5, TFormatSettings::Invariant()), "2.5"},
      {FormatFloat("0.00", 2.5, TFormatSettings::Invariant()), "2.50"},
  });
}
