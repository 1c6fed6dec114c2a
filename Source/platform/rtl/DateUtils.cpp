/*
 * Converts between calendar dates, clock times and TDateTime, a double that counts days from
 * 1899-12-30 and keeps the time of day as its fraction, and formats and parses these through
 * TFormatSettings. Encoding counts days from 0001-01-01 and subtracts kDateDelta. Every decode
 * goes through Split, which rounds to the millisecond, and then through CivilFromDays.
 * FormatDateTime decodes a value once into TDateParts and lets AppendFormatted walk the format's
 * letter runs, recursing into the settings' own formats. The TryStrTo functions build on ScanDate
 * and ScanTime, which take the field order and the century of two-digit years from the settings
 * and the replaceable clock.
 */
#include "DateUtils.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#include "Clock.h"

namespace {

// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr int64_t kDateDelta = 693593;  // 0001-01-01 is day 0 here; 1899-12-30 is TDateTime 0
constexpr int64_t kMSecsPerDay = 86400000;

// Days since 0001-01-01 for a valid y/m/d.
int64_t DaysFromCivil(int y, int m, int d) {
  // Days before month m, in a common year (row 0) and a leap year (row 1); slot 0 is unused, so m
  // indexes the table directly.
  static const int kBefore[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                     {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  const int64_t i = y - 1;
  // Example: for 1899-12-30, i is 1898, and 692770 + 474 - 18 + 4 = 693230; adding 334 days before
  // December and 29 gives 693593, so TryEncodeDate answers 0 for that day.
  return i * 365 + i / 4 - i / 100 + i / 400 + kBefore[IsLeapYear(y) ? 1 : 0][m] + d - 1;
}

void CivilFromDays(int64_t days, int& y, int& m, int& d) {  // days since 0001-01-01, >= 0
  // 400-year cycles of 146097 days, then centuries, 4-year cycles and years.
  int64_t n = days;
  const int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // The last century of a 400-year cycle holds one day more than 36524. Its last day, day 146096
  // (31 December of year 400), would give 4, so it is kept in century 3.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  const int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  // In the same way, the leap day at the end of a 4-year cycle gives 4 and belongs to year 3 of
  // that cycle.
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  y = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  m = 1;
  for (;;) {
    const int dim = DaysInMonth(y, m);
    if (n < dim) break;
    n -= dim;
    ++m;
  }
  d = static_cast<int>(n) + 1;
}

// Splits a date-time into whole days (relative to 1899-12-30) and milliseconds of the day, rounding to the
// nearest millisecond first so that date and time agree.
void Split(TDateTime v, int64_t& day, int64_t& ms) {
  // 0001-01-01 .. 9999-12-31 23:59:59.999
  if (!(v > -693594.0 && v < 2958466.0)) throw EConvertError("Invalid argument to date decode");
  // Rounding the product first means a value a hair below midnight becomes the next day at time 0,
  // so the date and the time come from the same rounded count. Example: 2.75 gives 237600000 ms,
  // which is day 2 plus 64800000 ms, that is 18:00 on 1900-01-01.
  const int64_t total = static_cast<int64_t>(std::nearbyint(v * static_cast<double>(kMSecsPerDay)));
  // Division truncates toward zero and the sign of the remainder is dropped. So -1.25 splits into
  // day -1 and 6 hours, the same reading that ComposeDateTime produces.
  day = total / kMSecsPerDay;
  ms = total % kMSecsPerDay;
  if (ms < 0) ms = -ms;
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months outside 1..12 answer 0, which makes TryEncodeDate reject any day in them.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDate(int y, int m, int d, TDateTime& v) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  // Example: 1900-01-01 is day 693595, so it encodes as 2.
  v = static_cast<double>(DaysFromCivil(y, m, d) - kDateDelta);
  return true;
}

TDateTime EncodeDate(int y, int m, int d) {
  TDateTime v;
  if (!TryEncodeDate(y, m, d, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& v) {
  const bool ordinary = h >= 0 && h < 24 && n >= 0 && n < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
  // 24:00:00.000 is accepted and encodes as 1.0, the end of the day.
  const bool midnight = h == 24 && n == 0 && s == 0 && ms == 0;
  if (!ordinary && !midnight) return false;
  // Example: 18:00 is 64800000 ms, which is 0.75 of a day.
  v = static_cast<double>(((static_cast<int64_t>(h) * 60 + n) * 60 + s) * 1000 + ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
  TDateTime v;
  if (!TryEncodeTime(h, n, s, ms, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Only the whole days of date and the size of time's fraction are kept. A negative date takes
  // the fraction away from its day, so day -1 with 6 hours becomes -1.25, which Split reads back
  // the same way.
  const double day = std::trunc(date);
  const double frac = std::fabs(time - std::trunc(time));
  return day < 0 ? day - frac : day + frac;
}

void DecodeDate(TDateTime v, int& y, int& m, int& d) {
  int64_t day, ms;
  Split(v, day, ms);
  // Split's day counts from 1899-12-30; adding kDateDelta turns it back into the count from
  // 0001-01-01 that CivilFromDays expects.
  CivilFromDays(day + kDateDelta, y, m, d);
}

void DecodeTime(TDateTime v, int& h, int& n, int& s, int& ms) {
  int64_t day, t;
  Split(v, day, t);
  ms = static_cast<int>(t % 1000);
  t /= 1000;
  s = static_cast<int>(t % 60);
  t /= 60;
  n = static_cast<int>(t % 60);
  h = static_cast<int>(t / 60);
}

int DayOfWeek(TDateTime v) {
  int64_t day, ms;
  Split(v, day, ms);
  // 1899-12-30 was a Saturday (7).
  const int64_t r = ((day + 6) % 7 + 7) % 7;
  return static_cast<int>(r) + 1;
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  const TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second (tm_sec 60) would fail EncodeTime, so it is held at 59.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  const TDateTime time = EncodeTime(local.tm_hour, local.tm_min, sec, static_cast<int>(ts.tv_nsec / 1000000));
  return ComposeDateTime(date, time);
}

TDateTime Date() {
  return std::trunc(Now());
}

TDateTime Time() {
  const TDateTime n = Now();
  return n - std::trunc(n);
}

// ---- Formatting ----

namespace {

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  // Only pads: a value wider than width keeps all its digits.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

char Up(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool StartsWithText(std::string_view s, size_t pos, std::string_view what) {
  if (pos + what.size() > s.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (Up(s[pos + i]) != Up(what[i])) return false;
  }
  return true;
}

struct TDateParts {
  int Year, Month, Day, Hour, Minute, Second, MSec, WeekDay;
};

// True when an am/pm marker follows in `fmt` from `pos` before the next hour field.
bool UsesAmPm(std::string_view fmt, size_t pos) {
  // Quoted text is skipped. The search ends at the next hour letter, because a marker after that
  // belongs to that later hour.
  char quote = 0;
  for (size_t i = pos; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (Up(c) == 'H') {
      return false;
    } else if (Up(c) == 'A' && (StartsWithText(fmt, i, "am/pm") || StartsWithText(fmt, i, "a/p") ||
                                StartsWithText(fmt, i, "ampm"))) {
      return true;
    }
  }
  return false;
}

void AppendFormatted(std::string& out, std::string_view fmt, const TDateParts& p, const TFormatSettings& fs,
                     int depth) {
  // Each recursion into a settings format adds one, so a format that leads back to itself stops
  // after a few levels.
  if (depth > 3) return;  // the settings' formats may refer to each other
  bool lastWasHour = false;
  bool twelveHour = false;
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    const char u = Up(c);
    // count is the length of the run of the same letter in either case. Each case below decides
    // how much of the run to use, and whatever it leaves is read again as a new run.
    size_t count = 1;
    while (i + count < fmt.size() && Up(fmt[i + count]) == u) ++count;
    switch (u) {
      case '"':
      case '\'': {
        // Text between matching quotes is copied as it is; an unclosed quote copies the rest of
        // the format.
        const size_t end = fmt.find(c, i + 1);
        const size_t stop = end == std::string_view::npos ? fmt.size() : end;
        out.append(fmt.substr(i + 1, stop - i - 1));
        i = end == std::string_view::npos ? fmt.size() : end + 1;
        continue;
      }
      case 'Y':
        // One or two Y give the two-digit year (2024 as 24); three or more give the four-digit
        // year.
        out += count <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
        i += count;
        lastWasHour = false;
        continue;
      case 'M':
        // An M run that follows an hour with no other date or time field in between, as in hh:mm,
        // means minutes, not the month.
        if (lastWasHour) {
          const size_t k = std::min<size_t>(count, 2);
          out += k == 1 ? std::to_string(p.Minute) : Pad(p.Minute, 2);
          i += k;
          lastWasHour = false;
          continue;
        }
        if (count == 1) {
          out += std::to_string(p.Month);
        } else if (count == 2) {
          out += Pad(p.Month, 2);
        } else if (count == 3) {
          out += fs.ShortMonthNames[static_cast<size_t>(p.Month - 1)];
        } else {
          // Runs longer than four are taken four at a time, so MMMMMMM prints the long month name
          // and then the short one.
          count = 4;
          out += fs.LongMonthNames[static_cast<size_t>(p.Month - 1)];
        }
        i += count;
        continue;
      case 'D':
        // d and dd give the day; ddd and dddd give the weekday's short or long name (WeekDay 1 is
        // Sunday); ddddd and dddddd insert the short and long date formats.
        if (count > 6) count = 6;
        switch (count) {
          case 1:
            out += std::to_string(p.Day);
            break;
          case 2:
            out += Pad(p.Day, 2);
            break;
          case 3:
            out += fs.ShortDayNames[static_cast<size_t>(p.WeekDay - 1)];
            break;
          case 4:
            out += fs.LongDayNames[static_cast<size_t>(p.WeekDay - 1)];
            break;
          case 5:
            AppendFormatted(out, fs.ShortDateFormat, p, fs, depth + 1);
            break;
          default:
            AppendFormatted(out, fs.LongDateFormat, p, fs, depth + 1);
            break;
        }
        i += count;
        lastWasHour = false;
        continue;
      case 'H': {
        // Example: with an am/pm marker after it, hour 0 prints as 12 and hour 13 prints as 1.
        twelveHour = UsesAmPm(fmt, i + count);
        int h = p.Hour;
        if (twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        const size_t k = std::min<size_t>(count, 2);
        out += k == 1 ? std::to_string(h) : Pad(h, 2);
        i += k;
        lastWasHour = true;
        continue;
      }
      case 'N': {
        const size_t k = std::min<size_t>(count, 2);
        out += k == 1 ? std::to_string(p.Minute) : Pad(p.Minute, 2);
        i += k;
        lastWasHour = false;
        continue;
      }
      case 'S': {
        const size_t k = std::min<size_t>(count, 2);
        out += k == 1 ? std::to_string(p.Second) : Pad(p.Second, 2);
        i += k;
        lastWasHour = false;
        continue;
      }
      case 'Z': {
        // zzz gives the milliseconds padded to three digits (7 as 007); a shorter run prints them
        // unpadded, one letter at a time.
        const size_t k = count >= 3 ? 3 : 1;
        out += k == 1 ? std::to_string(p.MSec) : Pad(p.MSec, 3);
        i += k;
        lastWasHour = false;
        continue;
      }
      case 'T':
        AppendFormatted(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
        i += std::min<size_t>(count, 2);
        lastWasHour = false;
        continue;
      case 'C':
        AppendFormatted(out, fs.ShortDateFormat, p, fs, depth + 1);
        // c adds the time only when it is not exactly midnight, so a pure date prints as a date
        // alone.
        if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.MSec != 0) {
          out += ' ';
          AppendFormatted(out, fs.LongTimeFormat, p, fs, depth + 1);
        }
        i += 1;
        lastWasHour = false;
        continue;
      case 'A': {
        const bool pm = p.Hour >= 12;
        // am/pm prints the format's own letters and keeps their case, so AM/PM at 14:00 gives PM.
        // a/p prints one of its two letters, ampm uses the settings' strings, and any other A is
        // copied as a literal.
        if (StartsWithText(fmt, i, "am/pm")) {
          const std::string_view part = pm ? fmt.substr(i + 3, 2) : fmt.substr(i, 2);
          out.append(part);
          i += 5;
        } else if (StartsWithText(fmt, i, "a/p")) {
          out += pm ? fmt[i + 2] : fmt[i];
          i += 3;
        } else if (StartsWithText(fmt, i, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          out += c;
          i += 1;
        }
        continue;
      }
      case '/':
        // / and : stand for the settings' separators, not for themselves.
        out += fs.DateSeparator;
        i += 1;
        continue;
      case ':':
        out += fs.TimeSeparator;
        i += 1;
        continue;
      default:
        out += c;
        i += 1;
        continue;
    }
  }
}

}  // namespace

std::string FormatDateTime(std::string_view fmt, TDateTime v) {
  return FormatDateTime(fmt, v, FormatSettings);
}

std::string FormatDateTime(std::string_view fmt, TDateTime v, const TFormatSettings& fs) {
  TDateParts p{};
  DecodeDate(v, p.Year, p.Month, p.Day);
  DecodeTime(v, p.Hour, p.Minute, p.Second, p.MSec);
  p.WeekDay = DayOfWeek(v);
  std::string out;
  // An empty format prints as c, that is the date, plus the time when there is one.
  AppendFormatted(out, fmt.empty() ? std::string_view("c") : fmt, p, fs, 0);
  return out;
}

std::string DateToStr(TDateTime v) {
  // ddddd and tt select the settings' short date format and long time format.
  return FormatDateTime("ddddd", v, FormatSettings);
}
std::string DateToStr(TDateTime v, const TFormatSettings& fs) {
  return FormatDateTime("ddddd", v, fs);
}
std::string TimeToStr(TDateTime v) {
  return FormatDateTime("tt", v, FormatSettings);
}
std::string TimeToStr(TDateTime v, const TFormatSettings& fs) {
  return FormatDateTime("tt", v, fs);
}
std::string DateTimeToStr(TDateTime v) {
  return FormatDateTime("c", v, FormatSettings);
}
std::string DateTimeToStr(TDateTime v, const TFormatSettings& fs) {
  return FormatDateTime("c", v, fs);
}

// ---- Parsing ----

namespace {

void SkipBlanks(std::string_view s, size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
}

bool ScanNumber(std::string_view s, size_t& pos, int maxDigits, int& value, int& digits) {
  value = 0;
  digits = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < maxDigits) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++digits;
  }
  // Fails when no digit is read, or when a digit still follows the allowed count, so 12345 is not
  // read as 1234 followed by 5.
  return digits > 0 && !(pos < s.size() && s[pos] >= '0' && s[pos] <= '9');
}

bool IsDateSeparator(char c, const TFormatSettings& fs) {
  return c == fs.DateSeparator || c == '/' || c == '-' || c == '.';
}

// From the replaceable clock, so that the century of a two-digit year can be pinned in tests.
int CurrentYear() {
  int y, m, d;
  DecodeDate(ClockNow(), y, m, d);
  return y;
}

// Reads a date at pos; on success pos is after it.
bool ScanDate(std::string_view s, size_t& pos, const TFormatSettings& fs, TDateTime& v) {
  // The first of Y, M or D in ShortDateFormat picks the field order; when none of them appears,
  // the order is month, day, year.
  enum { kMDY, kDMY, kYMD } order = kMDY;
  for (char c : fs.ShortDateFormat) {
    const char u = Up(c);
    if (u == 'Y') {
      order = kYMD;
      break;
    }
    if (u == 'M') {
      order = kMDY;
      break;
    }
    if (u == 'D') {
      order = kDMY;
      break;
    }
  }
  size_t p = pos;
  SkipBlanks(s, p);
  int n[3];
  int len[3];
  int count = 0;
  for (;;) {
    if (!ScanNumber(s, p, 4, n[count], len[count])) return false;
    ++count;
    // Reads up to three numbers joined by date separators. Any of the settings' separator, /, - or
    // . joins them, even when they are mixed.
    if (count == 3 || p >= s.size() || !IsDateSeparator(s[p], fs)) break;
    // A separator that no digit follows is left unread, so the callers then reject text such as
    // 5/3/.
    if (p + 1 >= s.size() || s[p + 1] < '0' || s[p + 1] > '9') break;  // a trailing separator
    ++p;
  }
  if (count < 2) return false;
  int y, m, d, yLen;
  // Two numbers are taken as month and day (as day and month for DMY) in the current year; a YMD
  // order also reads them as month, then day.
  if (count == 2) {
    y = CurrentYear();
    yLen = 4;
    if (order == kDMY) {
      d = n[0];
      m = n[1];
    } else {
      m = n[0];
      d = n[1];
    }
  } else if (order == kYMD) {
    y = n[0], yLen = len[0], m = n[1], d = n[2];
  } else if (order == kDMY) {
    d = n[0], m = n[1], y = n[2], yLen = len[2];
  } else {
    m = n[0], d = n[1], y = n[2], yLen = len[2];
  }
  // Example: in 2024 with TwoDigitYearCenturyWindow 50, base is 1974. 05 becomes 1905 and, being
  // before 1974, then 2005, while 80 becomes 1980. With a window of 0, the year is placed in the
  // current century.
  if (yLen <= 2) {
    const int base = CurrentYear() - fs.TwoDigitYearCenturyWindow;
    y += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
  }
  if (!TryEncodeDate(y, m, d, v)) return false;
  pos = p;
  return true;
}

bool ScanTime(std::string_view s, size_t& pos, const TFormatSettings& fs, TDateTime& v) {
  size_t p = pos;
  SkipBlanks(s, p);
  auto isTimeSep = [&](size_t at) { return at < s.size() && (s[at] == fs.TimeSeparator || s[at] == ':'); };
  int h = 0, n = 0, sec = 0, ms = 0, digits = 0;
  // Each field takes one or two digits; a third digit fails the field.
  if (!ScanNumber(s, p, 2, h, digits)) return false;
  bool haveMinutes = false;
  if (isTimeSep(p)) {
    ++p;
    if (!ScanNumber(s, p, 2, n, digits)) return false;
    haveMinutes = true;
    if (isTimeSep(p)) {
      ++p;
      if (!ScanNumber(s, p, 2, sec, digits)) return false;
      if (p < s.size() && (s[p] == '.' || s[p] == fs.DecimalSeparator) && p + 1 < s.size() &&
          s[p + 1] >= '0' && s[p + 1] <= '9') {
        ++p;
        // The fraction after the seconds counts tenths, hundredths and thousandths; later digits
        // get scale 0 and add nothing. Example: .5 is 500 ms, .25 is 250 ms and .1234 is 123 ms.
        int scale = 100;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
          ms += (s[p] - '0') * scale;
          scale /= 10;
          ++p;
        }
      }
    }
  }
  size_t q = p;
  SkipBlanks(s, q);
  int ampm = 0;  // 1 am, 2 pm
  // The settings' markers are tried before the literal AM and PM, each compared without regard to
  // case.
  for (const auto& [text, kind] :
       {std::pair<std::string_view, int>{fs.TimeAMString, 1}, {fs.TimePMString, 2}, {"AM", 1}, {"PM", 2}}) {
    if (!text.empty() && StartsWithText(s, q, text)) {
      ampm = kind;
      p = q + text.size();
      break;
    }
  }
  // A bare number is not a time: a single field needs an am/pm marker, as in 3 PM.
  if (!haveMinutes && ampm == 0) return false;
  if (ampm != 0) {
    // With a marker, the hour must be 1..12: 12 AM becomes 0, 1 PM becomes 13 and 12 PM stays 12.
    if (h < 1 || h > 12) return false;
    if (ampm == 1 && h == 12) h = 0;
    if (ampm == 2 && h < 12) h += 12;
  }
  if (!TryEncodeTime(h, n, sec, ms, v)) return false;
  pos = p;
  return true;
}

bool AtEnd(std::string_view s, size_t pos) {
  SkipBlanks(s, pos);
  return pos == s.size();
}

}  // namespace

bool TryStrToDate(const std::string& s, TDateTime& v) {
  return TryStrToDate(s, v, FormatSettings);
}

bool TryStrToDate(const std::string& s, TDateTime& v, const TFormatSettings& fs) {
  size_t pos = 0;
  TDateTime r;
  // v is left untouched unless the text is a date with only blanks after it.
  if (!ScanDate(s, pos, fs, r) || !AtEnd(s, pos)) return false;
  v = r;
  return true;
}

bool TryStrToTime(const std::string& s, TDateTime& v) {
  return TryStrToTime(s, v, FormatSettings);
}

bool TryStrToTime(const std::string& s, TDateTime& v, const TFormatSettings& fs) {
  size_t pos = 0;
  TDateTime r;
  if (!ScanTime(s, pos, fs, r) || !AtEnd(s, pos)) return false;
  v = r;
  return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& v) {
  return TryStrToDateTime(s, v, FormatSettings);
}

bool TryStrToDateTime(const std::string& s, TDateTime& v, const TFormatSettings& fs) {
  size_t pos = 0;
  TDateTime date;
  if (ScanDate(s, pos, fs, date)) {
    if (AtEnd(s, pos)) {
      v = date;
      return true;
    }
    TDateTime time;
    // When a date is followed by more text, there must be at least one blank, then a time, then
    // only blanks. If that fails, the whole text is rejected without trying it as a time.
    if (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t') && ScanTime(s, pos, fs, time) && AtEnd(s, pos)) {
      v = ComposeDateTime(date, time);
      return true;
    }
    return false;
  }
  // Text that does not start with a date, such as 14:30 when ':' is not the DateSeparator, is read
  // as a time alone.
  return TryStrToTime(s, v, fs);
}

TDateTime StrToDate(const std::string& s) {
  return StrToDate(s, FormatSettings);
}

TDateTime StrToDate(const std::string& s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDate(s, v, fs)) throw EConvertError("'" + s + "' is not a valid date");
  return v;
}

TDateTime StrToTime(const std::string& s) {
  return StrToTime(s, FormatSettings);
}

TDateTime StrToTime(const std::string& s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) throw EConvertError("'" + s + "' is not a valid time");
  return v;
}

TDateTime StrToDateTime(const std::string& s) {
  return StrToDateTime(s, FormatSettings);
}

TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) throw EConvertError("'" + s + "' is not a valid date and time");
  return v;
}
