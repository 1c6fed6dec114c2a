#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "Exception.h"

// Number, text and formatting helpers. Nothing here reads the C/C++ process locale: every
// locale-dependent function formats through a TFormatSettings, either one passed in or the process value
// `FormatSettings` below.

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // 0 "($1)" ... 15 "(1 $)", as the Windows values
  uint8_t CurrencyDecimals = 2;
  int TwoDigitYearCenturyWindow = 50;
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

  // "." decimal separator, "," thousands: the settings of the locale-independent DICOM conversions.
  static TFormatSettings Invariant();
};

// The one process value; tests set it and restore it. Not guarded: set it only at start-up.
extern TFormatSettings FormatSettings;

// ---- Format ----

// One argument of Format, as the formatter sees it.
struct TVarRec {
  enum class Kind { Int, UInt, Float, Char, String, Pointer };
  Kind kind = Kind::Int;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  char c = 0;
  std::string_view s;
  const void* p = nullptr;

  template <class T>
  requires std::integral<T> &&(!std::same_as<T, char>)&&(!std::same_as<T, bool>)TVarRec(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::Int;
      i = v;
    } else {
      kind = Kind::UInt;
      u = v;
    }
  }
  TVarRec(bool v) : kind(Kind::Int), i(v ? 1 : 0) {}
  template <class T>
  requires std::is_enum_v<T> TVarRec(T v) : TVarRec(static_cast<std::underlying_type_t<T>>(v)) {}
  TVarRec(char v) : kind(Kind::Char), c(v) {}
  TVarRec(float v) : kind(Kind::Float), d(v) {}
  TVarRec(double v) : kind(Kind::Float), d(v) {}
  TVarRec(long double v) : kind(Kind::Float), d(static_cast<double>(v)) {}
  TVarRec(const std::string& v) : kind(Kind::String), s(v) {}
  TVarRec(std::string_view v) : kind(Kind::String), s(v) {}
  TVarRec(const char* v) : kind(Kind::String), s(v ? std::string_view(v) : std::string_view()) {}
  TVarRec(char* v) : TVarRec(static_cast<const char*>(v)) {}
  TVarRec(const void* v) : kind(Kind::Pointer), p(v) {}
  TVarRec(std::nullptr_t) : kind(Kind::Pointer), p(nullptr) {}
};

// Formatting in the classic runtime-library style. Directive: "%" [index ":"] ["-"] [width] ["." precision]
// type, where index, width and precision may be "*" (taken from the next argument, an integer). Types:
//   d  signed integer (precision = minimum digits)     u  unsigned integer
//   x, X  hexadecimal, upper case (precision = minimum digits)
//   e  scientific "-d.dddE+ddd" (precision = significant digits, default 15)
//   f  fixed (precision = decimals, default 2)          g  general, shortest (precision default 15)
//   n  fixed with thousands separators (default 2)     m  currency
//   s  text or character (precision = maximum characters)
//   p  pointer as 16 upper-case hex digits             %% a percent sign
// Raises EConvertError "Format '%s' invalid or incompatible with argument" on a bad directive or an argument
// of the wrong kind, and "No argument for format '%s'" when arguments run out.
std::string FormatV(std::string_view fmt, std::span<const TVarRec> args);
std::string FormatV(const TFormatSettings& fs, std::string_view fmt, std::span<const TVarRec> args);

template <class... A>
std::string Format(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatV(fmt, {});
  } else {
    const TVarRec recs[] = {TVarRec(args)...};
    return FormatV(fmt, std::span<const TVarRec>(recs));
  }
}

template <class... A>
std::string Format(const TFormatSettings& fs, std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatV(fs, fmt, {});
  } else {
    const TVarRec recs[] = {TVarRec(args)...};
    return FormatV(fs, fmt, std::span<const TVarRec>(recs));
  }
}

// ---- Floating point text ----

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Precision = significant digits (1..18); Digits = exponent digits (ffGeneral, ffExponent) or decimals
// (ffFixed, ffNumber, ffCurrency). Halves round away from zero. NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStrF(double v, TFloatFormat f, int precision, int digits);
std::string FloatToStrF(double v, TFloatFormat f, int precision, int digits, const TFormatSettings& fs);

// General form with 15 significant digits: "0.1", "2.5", "1234567.125", "1E20", "1E-5".
std::string FloatToStr(double v);
std::string FloatToStr(double v, const TFormatSettings& fs);

// Pattern formatting: "0" digit, "#" optional digit, "." decimal separator, "," thousands grouping,
// "E+0"/"E-0" scientific, "..." and '...' literal text, up to three ";" sections (positive;negative;zero).
// FormatFloat("###,###.00", 0.5) is ".50"; FormatFloat("###,##0.00", 0.5) is "0.50".
std::string FormatFloat(std::string_view pattern, double v);
std::string FormatFloat(std::string_view pattern, double v, const TFormatSettings& fs);

// Optional leading and trailing blanks, sign, digits with the settings' decimal separator, optional exponent.
// No thousands separators. Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(const std::string& s);
double StrToFloat(const std::string& s, const TFormatSettings& fs);
double StrToFloatDef(const std::string& s, double def);
double StrToFloatDef(const std::string& s, double def, const TFormatSettings& fs);
bool TryStrToFloat(const std::string& s, double& v);
bool TryStrToFloat(const std::string& s, double& v, const TFormatSettings& fs);

// ---- Integers ----

template <std::integral T>
std::string IntToStr(T v) {
  return std::to_string(v);
}

std::string IntToHexU(uint64_t v, int digits);

// Upper case, at least `digits` digits; negative values show their two's complement in the width of their
// type.
template <std::integral T>
std::string IntToHex(T v, int digits) {
  return IntToHexU(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v)), digits);
}

// Strict: optional leading blanks, optional sign, then decimal digits, or "$"/"0x"/"0X" and hex digits;
// nothing after. Hex texts may use the full unsigned width ("$FFFFFFFF" is -1). Raises EConvertError
// "'%s' is not a valid integer value".
int StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
int StrToIntDef(const std::string& s, int def);
int64_t StrToInt64Def(const std::string& s, int64_t def);
bool TryStrToInt(const std::string& s, int& v);
bool TryStrToInt64(const std::string& s, int64_t& v);

// ---- Text ----

std::string Trim(std::string_view s);  // drops leading and trailing chars <= ' '
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);    // ASCII case-insensitive
int CompareText(std::string_view a, std::string_view b);  // <0, 0, >0; ASCII case-insensitive
int CompareStr(std::string_view a, std::string_view b);   // <0, 0, >0; byte order
std::string QuotedStr(std::string_view s);                // 'it''s'
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// ---- Arithmetic ----

int64_t Round(double v);  // ties to even; NaN 0; out of range clamped to the int64 limits
int64_t Trunc(double v);  // toward zero; NaN 0; out of range clamped to the int64 limits
int MulDiv(int a, int b,
           int c);  // a*b/c in 64 bits, halves away from zero; -1 when c == 0 or out of int range
