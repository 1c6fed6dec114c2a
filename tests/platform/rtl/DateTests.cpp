/*
 * Checks the date-time routines, in which a TDateTime counts days from 1899-12-30 and holds the
 * time of day as the fraction. Encoding and decoding are checked against known day numbers and
 * limits, formatting against pattern strings, and parsing against short date orders, separators
 * and two-digit years. TManualClock with TClockScope fixes the current year for the century
 * window, and SettingsGuard surrounds the test that changes the process-wide FormatSettings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Clock.h"
#include "DateUtils.h"
#include "SettingsGuard.h"
#include "ThrownMessage.h"

TEST(DateTime, EncodeKnownDays) {
  struct Case {
    int y, m, d;
    double days;
  };
  // 1900 has no February 29 here: 1900-01-01 is day 2, January's 31 days reach February 1 at 33,
  // and February's 28 days give 61 for March 1.
  const Case cases[] = {
      {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},
      {1900, 3, 1, 61},   {2000, 2, 29, 36585},    {2024, 1, 31, 45322},
      {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.days, y, m, d);
    // Packing year, month and day into one number lets a mismatch print as a readable date.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
}

TEST(DateTime, ImpossibleDatesAndTimesRaise) {
  TDateTime v;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  // Years start at 1, matching the lowest day number in the table above.
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 4, 31, v));
  // Century years are leap years only when divisible by 400, so 1600 passes and 1900 fails.
  EXPECT_TRUE(TryEncodeDate(1600, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_THROW(EncodeDate(2024, 0, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 1), EConvertError);
  EXPECT_THROW(EncodeTime(10, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(10, 0, 0, 1000), EConvertError);
  EXPECT_EQ(ThrownMessage<EConvertError>([] { EncodeDate(2024, 2, 30); }), "Invalid argument to date encode");
  int y, m, d;
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
  // A NaN, or a day count far past the last valid day, cannot be decoded and raises.
  EXPECT_THROW(DecodeDate(1e9, y, m, d), EConvertError);
}

TEST(DateTime, TimeRoundTripsToTheMillisecond) {
  int h, n, s, ms;
  const TDateTime t = EncodeTime(10, 15, 30, 250);
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 101530250);
  // The last millisecond of a day stays in that day.
  const TDateTime late = ComposeDateTime(EncodeDate(2024, 1, 31), EncodeTime(23, 59, 59, 999));
  DecodeTime(late, h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
  int y, m, d;
  DecodeDate(late, y, m, d);
  EXPECT_EQ(d, 31);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  const TDateTime old = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  // On a negative date the time moves the value away from zero: day -1 with 0.25 for 06:00 gives
  // -1.25, not -0.75, and decoding reads the fraction's size back as 6 hours on the 29th.
  EXPECT_EQ(old, -1.25);
  DecodeTime(old, h, n, s, ms);
  EXPECT_EQ(h, 6);
  DecodeDate(old, y, m, d);
  EXPECT_EQ(d, 29);
  // DayOfWeek counts Sunday as 1, so Wednesday is 4.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 31)), 4);  // a Wednesday
}

// Read around midnight, the day may change between the calls: Now() lies between the day read before it
// and the end of the day read after it.
TEST(DateTime, NowLiesInTodayAndTimeIsAFractionOfADay) {
  const TDateTime before = Date();
  const TDateTime now = Now();
  const TDateTime after = Date();
  EXPECT_EQ(before, std::trunc(before));
  EXPECT_GE(now, before) << "Now " << now << ", Date before it " << before;
  EXPECT_LT(now, after + 1.0) << "Now " << now << ", Date after it " << after;
  // The two Date readings differ by at most one day, even if midnight passes between them.
  EXPECT_LE(after - before, 1.0);
  const TDateTime time = Time();
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
}

TEST(FormatDateTime, PatternsTheSystemUses) {
  const TDateTime v = ComposeDateTime(EncodeDate(2024, 1, 31), EncodeTime(9, 5, 7, 25));
  const TFormatSettings fs;  // defaults: "-" and ":" separators
  struct Case {
    const char* pattern;
    const char* want;
  };
  // A single z prints milliseconds unpadded, mm after hh means minutes, / prints the date
  // separator, adjacent quoted pieces join as in 'o''clock', and ampm, am/pm and AMPM differ in
  // the case they print.
  const Case cases[] = {
      {"yyyymmdd", "20240131"},
      {"hhnnss.zzz", "090507.025"},
      {"yyyymmddhhnnss.zzz", "20240131090507.025"},
      {"yyyymmddhhnnsszzz", "20240131090507025"},
      {"yyyy:mm:dd hh:nn:ss", "2024:01:31 09:05:07"},
      {"YYYY-MM-DD_hh-nn-ss", "2024-01-31_09-05-07"},
      {"yyyy/mm/dd", "2024-01-31"},
      {"yy m d h n s z", "24 1 31 9 5 7 25"},
      {"hh:mm", "09:05"},
      {"mmm mmmm ddd dddd", "Jan January Wed Wednesday"},
      {"\"at\" h 'o''clock' ampm", "at 9 oclock AM"},
      {"h:nn am/pm", "9:05 am"},
      {"ddddd", "2024-01-31"},
      {"tt", "09:05:07"},
      {"t", "09:05"},
      {"c", "2024-01-31 09:05:07"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, v, fs), c.want) << c.pattern;
  EXPECT_EQ(FormatDateTime("h AMPM", ComposeDateTime(0, EncodeTime(13, 0, 0, 0)), fs), "1 PM");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 31), fs), "2024-01-31");
}

TEST(FormatDateTime, SeparatorsFollowTheProcessSettings) {
  SettingsGuard guard;
  SettingsGuard::UseCommaLocale();
  // The 31.01.2024 form comes from the settings UseCommaLocale applies, the time separator is set
  // by hand, and all three calls take no settings argument, so they read the process-wide
  // FormatSettings.
  FormatSettings.TimeSeparator = '.';
  const TDateTime v = ComposeDateTime(EncodeDate(2024, 1, 31), EncodeTime(10, 15, 0, 0));
  EXPECT_EQ(DateToStr(v), "31.01.2024");
  EXPECT_EQ(FormatDateTime("hh:nn", v), "10.15");
  EXPECT_EQ(StrToDate("31.01.2024"), EncodeDate(2024, 1, 31));
}

TEST(StrToDate, ShortDateOrderAndSeparators) {
  TFormatSettings ymd;  // yyyy-mm-dd
  TFormatSettings dmy;
  dmy.ShortDateFormat = "dd/mm/yyyy";
  dmy.DateSeparator = '/';
  TFormatSettings mdy;
  mdy.ShortDateFormat = "M/d/yyyy";
  mdy.DateSeparator = '/';
  const TDateTime jan31 = EncodeDate(2024, 1, 31);
  EXPECT_EQ(StrToDate("2024-01-31", ymd), jan31);
  // Surrounding spaces, single-digit parts and any of the separators shown are accepted, while a
  // missing separator, trailing text or an impossible day is rejected.
  EXPECT_EQ(StrToDate(" 2024-1-31 ", ymd), jan31);
  EXPECT_EQ(StrToDate("2024.01.31", ymd), jan31);
  EXPECT_EQ(StrToDate("31/01/2024", dmy), jan31);
  EXPECT_EQ(StrToDate("1/31/2024", mdy), jan31);
  TDateTime v;
  EXPECT_FALSE(TryStrToDate("2024-02-30", v, ymd));
  EXPECT_FALSE(TryStrToDate("2024-01-31x", v, ymd));
  EXPECT_FALSE(TryStrToDate("20240131", v, ymd));
  EXPECT_FALSE(TryStrToDate("", v, ymd));
  EXPECT_EQ(ThrownMessage<EConvertError>([&] { StrToDate("junk", ymd); }), "'junk' is not a valid date");
}

// Two-digit years take the century that puts them no earlier than TwoDigitYearCenturyWindow years before
// the current year (the clock's), and a window of 0 the current century.
TEST(StrToDate, TwoDigitYearsFallInTheWindowAroundTheCurrentYear) {
  struct Case {
    int CurrentYear;
    int Window;
    const char* Text;
    int Year;
  };
  const Case cases[] = {
      {2026, 50, "1/31/05", 2005}, {2026, 50, "1/31/76", 1976}, {2026, 50, "1/31/75", 2075},
      {2026, 50, "1/31/99", 1999}, {2026, 0, "1/31/99", 2099},  {2026, 0, "1/31/05", 2005},
      {2080, 50, "1/31/05", 2105}, {2080, 50, "1/31/30", 2030}, {2026, 10, "1/31/16", 2016},
      {2026, 10, "1/31/15", 2115}, {2026, 50, "1/31/5", 2005},
  };
  for (const Case& c : cases) {
    // Worked case: in 2026 with window 50 the earliest year allowed is 1976, so 76 gives 1976 and
    // 75 gives 2075; in 2080 the earliest is 2030, so 05 becomes 2105.
    TManualClock clock(EncodeDate(c.CurrentYear, 6, 15));
    TClockScope scope(clock);
    TFormatSettings mdy;
    mdy.ShortDateFormat = "M/d/yyyy";
    mdy.DateSeparator = '/';
    mdy.TwoDigitYearCenturyWindow = c.Window;
    EXPECT_EQ(StrToDate(c.Text, mdy), EncodeDate(c.Year, 1, 31))
        << c.Text << " in " << c.CurrentYear << ", window " << c.Window << ": expected " << c.Year;
  }
  // A date without a year is in the current year.
  TManualClock clock(EncodeDate(2031, 6, 15));
  TClockScope scope(clock);
  TFormatSettings mdy;
  mdy.ShortDateFormat = "M/d/yyyy";
  mdy.DateSeparator = '/';
  EXPECT_EQ(StrToDate("1/31", mdy), EncodeDate(2031, 1, 31));
}

TEST(StrToTime, HoursMinutesSecondsFractionAndAmPm) {
  const TFormatSettings fs;
  struct Case {
    const char* text;
    int h, n, s, ms;
  };
  const Case cases[] = {
      {"10:15", 10, 15, 0, 0},          {"10:15:30", 10, 15, 30, 0}, {"10:15:30.250", 10, 15, 30, 250},
      {"10:15:30.25", 10, 15, 30, 250}, {"1:05 PM", 13, 5, 0, 0},    {"12:00 am", 0, 0, 0, 0},
      {"12 PM", 12, 0, 0, 0},
  };
  // Fraction digits are decimal, so .25 is 250 ms; 12 am is midnight and 12 PM is noon, while an
  // hour already past 12 followed by PM is rejected.
  for (const Case& c : cases) {
    EXPECT_EQ(StrToTime(c.text, fs), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  }
  TDateTime v;
  EXPECT_FALSE(TryStrToTime("25:00", v, fs));
  EXPECT_FALSE(TryStrToTime("10", v, fs));
  EXPECT_FALSE(TryStrToTime("13:00 PM", v, fs));
  EXPECT_FALSE(TryStrToTime("10:15:30x", v, fs));
  EXPECT_EQ(StrToDateTime("2024-01-31 10:15:30", fs),
            ComposeDateTime(EncodeDate(2024, 1, 31), EncodeTime(10, 15, 30, 0)));
  // StrToDateTime accepts a date alone, a time alone, or both separated by a space, and raises
  // when the part after the date is not a valid time.
  EXPECT_EQ(StrToDateTime("2024-01-31", fs), EncodeDate(2024, 1, 31));
  EXPECT_EQ(StrToDateTime("10:15", fs), EncodeTime(10, 15, 0, 0));
  EXPECT_THROW(StrToDateTime("2024-01-31 junk", fs), EConvertError);
}
