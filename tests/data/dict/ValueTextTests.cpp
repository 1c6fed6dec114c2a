/*
 * Checks the text forms of DICOM values and some support helpers. Number text uses a dot
 * regardless of the process locale, shown by repeating cases under CommaLocale. Date, time and
 * date-time parsers accept several precisions and separators and reject the rest: the Try forms
 * return false and the others raise EConvertError. TOBStream is a growable memory stream whose
 * capacity grows in steps of 32. PumpMessages only calls a hook installed through
 * SetPumpMessagesHook.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "DCM_ValueText.h"
#include "SettingsGuard.h"
#include "ThrownMessage.h"

namespace {

// Sets the process FormatSettings to a "," locale for one test and restores it.
class CommaLocale : public SettingsGuard {
 public:
  CommaLocale() { UseCommaLocale(); }
};

// Builds a TDateTime from date and time parts; omitted time parts are zero.
TDateTime At(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, n, s, ms));
}

}  // namespace

TEST(Trim33, DropsBlanksAndControlCharacters) {
  // The length 6 keeps the zero byte, which is stripped along with the tab and the blanks.
  EXPECT_EQ(Trim33(std::string(" \t12\0 ", 6)), "12");
  EXPECT_EQ(Trim33("\t\r\n"), "");
  EXPECT_EQ(Trim33(""), "");
  // Only the ends are trimmed; the inner blank stays.
  EXPECT_EQ(Trim33("A B"), "A B");
  EXPECT_EQ(Trim33("\x7F"
                   "a"),
            "\x7F"
            "a");  // only codes below 33
}

TEST(DicomStrToFloat, DotDecimalWhateverTheLocale) {
  struct Case {
    const char* text;
    double value;
  };
  // The comma in 1,024.5 is skipped, giving 1024.5 in both passes.
  const Case cases[] = {
      {"1,024.5", 1024.5},
      {" -0.25 ", -0.25},
      {"+3", 3},
      {"1.5E-3", 0.0015},
  };
  // Pass 0 runs under the current settings and pass 1 under CommaLocale, held in a unique_ptr so
  // the guard lasts for the pass and restores the settings when the pass ends.
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<CommaLocale> locale;
    if (pass == 1) locale = std::make_unique<CommaLocale>();
    for (const Case& c : cases) {
      EXPECT_EQ(DicomStrToFloat(c.text), c.value) << c.text << " pass " << pass;
    }
    // A trailing zero byte is ignored.
    EXPECT_EQ(DicomStrToFloat(std::string("2.5\0", 4)), 2.5);
  }
  double v = 0;
  // 1\2 holds two values, so it is not one number; empty text fails too.
  EXPECT_FALSE(TryDicomStrToFloat("1\\2", v));
  EXPECT_FALSE(TryDicomStrToFloat("", v));
  try {
    DicomStrToFloat("abc");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'abc' is not a valid floating point value");
  }
}

TEST(DicomFloatToStr, ShortestGeneralFormWithDot) {
  CommaLocale locale;  // must not matter
  struct Case {
    double value;
    const char* text;
  };
  // At most 14 significant digits: 0.1 + 0.2 (0.30000000000000004 as a double) prints 0.3, and
  // 123456789012345 has 15 digits, so it rounds to 1.2345678901235E14; exponents carry no plus
  // sign and no leading zeros.
  const Case cases[] = {
      {0.1, "0.1"},
      {2.5, "2.5"},
      {1234567.125, "1234567.125"},
      {1E20, "1E20"},
      {1E-5, "1E-5"},
      {-0.5, "-0.5"},
      {0, "0"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.33333333333333"},
      {123456789012345.0, "1.2345678901235E14"},
  };
  for (const Case& c : cases) EXPECT_EQ(DicomFloatToStr(c.value), c.text) << c.text;
}

TEST(DicomDateTimeText, FormsAreFixedDigits) {
  CommaLocale locale;
  // The time part is dropped.
  EXPECT_EQ(FormatDicomDate(At(2024, 1, 31, 10, 15)), "20240131");
  // Milliseconds are written as six fraction digits, so 250 ms gives .250000.
  EXPECT_EQ(FormatDicomTime(At(2024, 1, 31, 10, 15, 30, 250)), "101530.250000");
  // A time with no date part formats the same way; 5 ms gives .005000.
  EXPECT_EQ(FormatDicomTime(EncodeTime(0, 0, 0, 5)), "000000.005000");
  EXPECT_EQ(FormatDicomDateTime(At(2024, 1, 31, 10, 15, 30, 250)), "20240131101530.250000");
}

TEST(ParseDicomDate, AcceptedForms) {
  CommaLocale locale;  // the old "." form must not go through the locale
  EXPECT_EQ(ParseDicomDate("20240131"), At(2024, 1, 31));
  EXPECT_EQ(ParseDicomDate("20240131 "), At(2024, 1, 31));
  // Dotted and dashed forms with full-width fields are accepted too.
  EXPECT_EQ(ParseDicomDate("2024.01.31"), At(2024, 1, 31));
  EXPECT_EQ(ParseDicomDate("2024-01-31"), At(2024, 1, 31));
  // 20230229 fails because 2023 is not a leap year; 2024-1-31 fails because the dashed form needs
  // two-digit fields; 2024.01-31 mixes separators.
  const char* bad[] = {"00000000",  "20240000",   "2024AB31",   "20241301", "20230229", "2024131",
                       "202401310", "2024.01-31", "31.01.2024", "",         "2024-1-31"};
  for (const char* t : bad) {
    // Preset to -1 to show that a failed parse leaves it unchanged.
    TDateTime v = -1;
    EXPECT_FALSE(TryParseDicomDate(t, v)) << t;
    EXPECT_EQ(v, -1) << t;
    EXPECT_THROW(ParseDicomDate(t), EConvertError) << t;
  }
  EXPECT_EQ(ThrownMessage<EConvertError>([] { ParseDicomDate("2024AB31"); }),
            "'2024AB31' is not a valid DICOM date");
}

TEST(ParseDicomTime, PrecisionsAndScaledFraction) {
  struct Case {
    const char* text;
    int h, n, s, ms;
  };
  // The fraction is cut to milliseconds, not rounded: .25 gives 250, .123456 gives 123 and .0009
  // gives 0. 235960 is accepted as 23:59:59.999.
  const Case cases[] = {
      {"101530.250", 10, 15, 30, 250},
      {"101530.25", 10, 15, 30, 250},
      {"101530.250000", 10, 15, 30, 250},
      {"101530.2", 10, 15, 30, 200},
      {"101530.123456", 10, 15, 30, 123},
      {"101530.0009", 10, 15, 30, 0},
      {"101530", 10, 15, 30, 0},
      {"1015", 10, 15, 0, 0},
      {"10", 10, 0, 0, 0},
      {"235960", 23, 59, 59, 999},
      {"10:15", 10, 15, 0, 0},
      {"10:15:30", 10, 15, 30, 0},
      {"10:15:30.250", 10, 15, 30, 250},
      {"10:15:30.25", 10, 15, 30, 250},
      {" 101530 ", 10, 15, 30, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDicomTime(c.text), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  }
  // Refused: odd digit counts, hour 24, minute 60, second 61 (60 is accepted), a fraction after
  // minutes, an empty fraction, a comma fraction and dash separators.
  const char* bad[] = {"",       "1",       "101",         "10153",   "240000",
                       "106000", "101561",  "1015.25",     "101530.", "101530.2a",
                       "10:1",   "10:15:3", "10:15:30,25", "ab1530",  "10-15-30"};
  for (const char* t : bad) {
    TDateTime v = -1;
    EXPECT_FALSE(TryParseDicomTime(t, v)) << t;
    EXPECT_THROW(ParseDicomTime(t), EConvertError) << t;
  }
}

TEST(ParseDicomDateTime, PrecisionsOffsetsAndFraction) {
  struct Case {
    const char* text;
    TDateTime want;
  };
  // A missing month or day counts as 1, and a +0100 or -0500 offset is read but does not change
  // the value.
  const Case cases[] = {
      {"20240131101530.250", At(2024, 1, 31, 10, 15, 30, 250)},
      {"20240131101530.25", At(2024, 1, 31, 10, 15, 30, 250)},
      {"20240131101530.250000", At(2024, 1, 31, 10, 15, 30, 250)},
      {"20240131101530", At(2024, 1, 31, 10, 15, 30)},
      {"202401311015", At(2024, 1, 31, 10, 15)},
      {"2024013110", At(2024, 1, 31, 10)},
      {"20240131", At(2024, 1, 31)},
      {"202401", At(2024, 1, 1)},
      {"2024", At(2024, 1, 1)},
      {"20240131101530.25+0100", At(2024, 1, 31, 10, 15, 30, 250)},
      {"20240131-0500", At(2024, 1, 31)},
      {"20240131101530 ", At(2024, 1, 31, 10, 15, 30)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDicomDateTime(c.text), c.want) << c.text;
  // An offset of +2500 is out of range, and a fraction needs full seconds before it.
  const char* bad[] = {"",
                       "202",
                       "2024013",
                       "20241331",
                       "20240131251530",
                       "2024013110153",
                       "202401311015.5",
                       "20240131101530.",
                       "20240131+2500",
                       "20240131x",
                       "00000000"};
  for (const char* t : bad) {
    TDateTime v = -1;
    EXPECT_FALSE(TryParseDicomDateTime(t, v)) << t;
    EXPECT_THROW(ParseDicomDateTime(t), EConvertError) << t;
  }
}

TEST(TOBStream, OwnsItsBufferAndGrowsInStepsOf32) {
  void* buf = std::malloc(10);
  std::memcpy(buf, "0123456789", 10);
  // The stream takes buf as its memory at capacity 10; the test does not free it.
  TOBStream s(buf, 10);
  EXPECT_EQ(s.GetSize(), 10);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetCapacity(), 10);
  EXPECT_EQ(s.GetMemory(), buf);
  s.Seek(0, soEnd);
  // Writing at the end grows the size to 11, and the capacity moves up to the next multiple of 32.
  s.WriteBuffer("a", 1);
  EXPECT_EQ(s.GetSize(), 11);
  EXPECT_EQ(s.GetCapacity(), 32);
  std::string more(22, 'b');
  s.WriteBuffer(more.data(), 22);
  EXPECT_EQ(s.GetCapacity(), 64);  // 33 rounds up to 64
  s.SetCapacity(33);               // equal to the size: kept exact
  EXPECT_EQ(s.GetCapacity(), 33);
  char head[10];
  s.SetPosition(0);
  s.ReadBuffer(head, 10);
  // The first ten bytes survive each regrowth.
  EXPECT_EQ(std::string(head, 10), "0123456789");
}

TEST(TOBStream, CapacityEqualToTheSizeIsKeptExact) {
  auto s = TOBStream::CreateCopy("abcdef", 6);
  EXPECT_EQ(s->GetSize(), 6);
  // Copying 6 bytes still reserves one 32-byte step.
  EXPECT_EQ(s->GetCapacity(), 32);
  s->SetCapacity(6);  // equal to the size: not rounded
  EXPECT_EQ(s->GetCapacity(), 6);
  s->SetCapacity(7);
  // 7 is above the size, so it rounds up to 32.
  EXPECT_EQ(s->GetCapacity(), 32);
  s->Clear();
  // Clear frees the memory, leaving capacity 0 and a null pointer.
  EXPECT_EQ(s->GetCapacity(), 0);
  EXPECT_EQ(s->GetMemory(), nullptr);
  auto empty = TOBStream::CreateCopy(nullptr, 0);
  EXPECT_EQ(empty->GetSize(), 0);
  // CreateCopy takes a null pointer with size 0, while the constructor refuses a null buffer of
  // size 5.
  EXPECT_THROW(TOBStream(nullptr, 5), EInvalidArgument);
}

TEST(TOBStream, FailedAllocationRaisesAndKeepsTheStream) {
  auto s = TOBStream::CreateCopy("abc", 3);
  // 2^50 bytes, shown as 1125899906842624 in the message.
  const int64_t huge = int64_t{1} << 50;
  try {
    s->SetSize(huge);
    ADD_FAILURE();
  } catch (const EOutOfMemory& e) {
    EXPECT_EQ(e.Message, "TOBStream--New Size=1125899906842624,Old Size=3.");
  }
  // The failed resize keeps the size and the contents.
  EXPECT_EQ(s->GetSize(), 3);
  EXPECT_EQ(std::string(static_cast<const char*>(s->GetMemory()), 3), "abc");
  EXPECT_THROW(s->SetCapacity(std::numeric_limits<int64_t>::max()), EOutOfMemory);
}

TEST(MakeWord, HighByteFirst) {
  EXPECT_EQ(MakeWord(0x12, 0x34), 0x1234);
  EXPECT_EQ(MakeWord(0xFF, 0xFF), 0xFFFF);
  EXPECT_EQ(MakeWord(0, 0), 0);
}

TEST(PumpMessages, CallsTheInstalledHookOnly) {
  PumpMessages();  // no hook: nothing happens
  int calls = 0;
  // The lambda holds calls by reference, so the previous hook is put back before calls goes out of
  // scope, which also leaves the process hook as it was.
  TPumpMessagesHook previous = SetPumpMessagesHook([&] { ++calls; });
  PumpMessages();
  PumpMessages();
  EXPECT_EQ(calls, 2);
  SetPumpMessagesHook(previous);
  PumpMessages();
  EXPECT_EQ(calls, 2);
}
