#pragma once

#include <string>
#include <string_view>

#include "SysUtils.h"

// Days since 1899-12-30; the fraction is the time of day. For dates before 1899-12-30 the value is negative
// and its fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24.0 * 60 * 60 * 1000;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for an impossible month

// Year 1..9999. Raises EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int y, int m, int d);
TDateTime EncodeTime(int h, int n, int s, int ms);  // h 0..23 (24:00:00.000 allowed), n, s 0..59, ms 0..999
bool TryEncodeDate(int y, int m, int d, TDateTime& v);
bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& v);
TDateTime ComposeDateTime(TDateTime date, TDateTime time);  // date part of `date` + time of day of `time`

void DecodeDate(TDateTime v, int& y, int& m, int& d);
void DecodeTime(TDateTime v, int& h, int& n, int& s, int& ms);
int DayOfWeek(TDateTime v);  // 1 Sunday .. 7 Saturday

TDateTime Now();   // local date and time, milliseconds
TDateTime Date();  // today, midnight
TDateTime Time();  // time of day only

// Patterns: yyyy yy  m mm mmm mmmm  d dd ddd dddd ddddd (short date) dddddd (long date)  h hh  n nn  s ss
// z zzz  t (short time) tt (long time)  c (short date + long time)  am/pm a/p ampm  "/" and ":" (the
// settings' separators), "..." and '...' literal text. "m"/"mm" right after an hour field means minutes.
std::string FormatDateTime(std::string_view fmt, TDateTime v);
std::string FormatDateTime(std::string_view fmt, TDateTime v, const TFormatSettings& fs);

std::string DateToStr(TDateTime v);  // short date format
std::string DateToStr(TDateTime v, const TFormatSettings& fs);
std::string TimeToStr(TDateTime v);  // long time format
std::string TimeToStr(TDateTime v, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime v);  // short date, then the long time unless it is midnight
std::string DateTimeToStr(TDateTime v, const TFormatSettings& fs);

// Date texts: up to three numbers in the order of the settings' ShortDateFormat (y, m, d as they first
// appear), separated by the settings' DateSeparator (or "/", "-", "."); two numbers mean the current year; a
// one- or two-digit year takes its century from TwoDigitYearCenturyWindow. Time texts: h[:n[:s[.zzz]]] with
// an optional AM/PM suffix. Date-time texts: a date text, blanks, a time text. Leading and trailing blanks
// are ignored. The raising forms raise EConvertError "'%s' is not a valid date" / "... time" / "... date and
// time".
TDateTime StrToDate(const std::string& s);
TDateTime StrToDate(const std::string& s, const TFormatSettings& fs);
TDateTime StrToTime(const std::string& s);
TDateTime StrToTime(const std::string& s, const TFormatSettings& fs);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);
bool TryStrToDate(const std::string& s, TDateTime& v);
bool TryStrToDate(const std::string& s, TDateTime& v, const TFormatSettings& fs);
bool TryStrToTime(const std::string& s, TDateTime& v);
bool TryStrToTime(const std::string& s, TDateTime& v, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& v);
bool TryStrToDateTime(const std::string& s, TDateTime& v, const TFormatSettings& fs);
