// Floating point text: decimal digits of a double, the FloatToStrF forms, FormatFloat patterns and parsing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "SysUtils.h"

namespace {

// |value| = 0.d1d2d3... x 10^Exponent; Digits holds no trailing zeros and is empty for zero.
struct TDecimal {
  bool Negative = false;
  int Exponent = 0;
  std::string Digits;
};

constexpr int kMaxPrecision = 18;

// The decimal digits of v rounded (halves away from zero, on its 18 significant digits) to at most
// `precision` significant digits and at most `decimals` digits after the decimal point.
TDecimal ToDecimal(double v, int precision, int decimals) {
  TDecimal d;
  d.Negative = std::signbit(v);
  const double a = std::fabs(v);
  if (a == 0) return d;
  char buf[64];
  // Scientific form with 17 fraction digits gives 18 significant digits, e.g. 1234.5 becomes
  // "1.23450000000000000e+03"; the mantissa digits are gathered without the point and the exponent
  // is read after 'e'.
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, kMaxPrecision - 1);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  int exp10 = 0;
  // from_chars accepts no leading '+', so it is skipped; a '-' is kept and parsed.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp10);
  // Exponent counts the digits before the point: 1.2345e+03 is held as 0.12345 x 10^4, Exponent 4.
  d.Exponent = exp10 + 1;

  // byDecimals is how many significant digits reach `decimals` places after the point: 1234.5 with
  // decimals 2 has Exponent 4 and gives 6; int64 holds the sum even for the very large decimals
  // callers pass.
  const int64_t byDecimals = static_cast<int64_t>(d.Exponent) + decimals;
  int keep = static_cast<int>(std::min<int64_t>(std::clamp(precision, 1, kMaxPrecision), byDecimals));
  // A negative keep means the first digit lies more than one place past the last place kept, so
  // the value rounds to zero: 0.0004 with 2 decimals has Exponent -3 and keep -1.
  if (keep < 0) return TDecimal{d.Negative, 0, {}};
  // With keep 0 the first digit sits just past the last place kept and alone decides rounding:
  // 0.006 with 2 decimals has Exponent -2 and becomes Digits "1", Exponent -1, i.e. 0.01.
  if (keep == 0) {
    if (digits[0] >= '5') {
      d.Digits = "1";
      d.Exponent += 1;
      return d;
    }
    return TDecimal{d.Negative, 0, {}};
  }
  if (keep < static_cast<int>(digits.size())) {
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    // The carry runs left through 9s; when every kept digit was 9 a leading 1 is inserted and
    // Exponent grows: 0.996 kept to 2 digits goes "99" to "00" to "100", trimmed to "10", Exponent
    // 0 to 1, read as 1.0.
    if (up) {
      int k = keep - 1;
      while (k >= 0 && digits[static_cast<size_t>(k)] == '9') {
        digits[static_cast<size_t>(k)] = '0';
        --k;
      }
      if (k < 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        d.Exponent += 1;
      } else {
        ++digits[static_cast<size_t>(k)];
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  d.Digits = digits;
  if (d.Digits.empty()) d.Exponent = 0;
  return d;
}

// Places outside Digits read as '0', so callers can index leading and trailing places without
// checking bounds.
char DigitAt(const TDecimal& d, int index) {  // index 0 = first significant digit
  return index >= 0 && index < static_cast<int>(d.Digits.size()) ? d.Digits[static_cast<size_t>(index)] : '0';
}

// Pads the magnitude to minDigits with zeros, then signs it: (5, 2, true) gives "+05", (-12, 3,
// false) gives "-012".
std::string ExponentText(int exp, int minDigits, bool plusSign) {
  std::string s = std::to_string(exp < 0 ? -exp : exp);
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, static_cast<size_t>(minDigits) - s.size(), '0');
  if (exp < 0) return "-" + s;
  return plusSign ? "+" + s : s;
}

// Called only for non-finite values: anything that is not NaN is an infinity, signed by v.
std::string SpecialText(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// Integer digits of d with optional thousands grouping.
std::string IntegerPart(const TDecimal& d, bool group, char sep) {
  // An Exponent of 0 or less means a magnitude under 1, whose integer part is a single "0".
  if (d.Exponent <= 0) return "0";
  std::string s;
  for (int i = 0; i < d.Exponent; ++i) {
    s += DigitAt(d, i);
    const int left = d.Exponent - 1 - i;
    // A separator follows each digit that still has a multiple of three digits to its right:
    // Exponent 7 with Digits "1234567" gives "1,234,567".
    if (group && left > 0 && left % 3 == 0) s += sep;
  }
  return s;
}

std::string FractionPart(const TDecimal& d, int decimals) {
  std::string s;
  for (int i = 0; i < decimals; ++i) s += DigitAt(d, d.Exponent + i);
  return s;
}

// Zero, -0 included, prints as "0"; otherwise the form is scientific when the integer part needs
// more than `precision` digits or the value is under 0.0001, and plain digits elsewhere.
std::string GeneralText(const TDecimal& d, int precision, int digits, const TFormatSettings& fs) {
  if (d.Digits.empty()) return "0";
  std::string s = d.Negative ? "-" : "";
  const int n = static_cast<int>(d.Digits.size());
  // 1.5e20 with precision 15 has Exponent 21 and gives "1.5E20"; 0.00001 has Exponent -4 and gives
  // "1E-5".
  if (d.Exponent > precision || d.Exponent < -3) {
    s += d.Digits[0];
    if (n > 1) {
      s += fs.DecimalSeparator;
      s += d.Digits.substr(1);
    }
    s += 'E';
    s += ExponentText(d.Exponent - 1, digits, false);
    return s;
  }
  // 0.0123 has Exponent -1: "0", the separator, one zero, then "123".
  if (d.Exponent <= 0) {
    s += '0';
    s += fs.DecimalSeparator;
    s.append(static_cast<size_t>(-d.Exponent), '0');
    s += d.Digits;
    return s;
  }
  s += IntegerPart(d, false, 0);
  if (n > d.Exponent) {
    s += fs.DecimalSeparator;
    s += d.Digits.substr(static_cast<size_t>(d.Exponent));
  }
  return s;
}

// CurrencyFormat places the currency string around a positive number and NegCurrFormat places it,
// a blank and a minus or parentheses around a negative one; codes outside those listed take the
// default case.
std::string CurrencyText(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1:
        return number + c;
      case 2:
        return c + " " + number;
      case 3:
        return number + " " + c;
      default:
        return c + number;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1:
      return "-" + c + number;
    case 2:
      return c + "-" + number;
    case 3:
      return c + number + "-";
    case 4:
      return "(" + number + c + ")";
    case 5:
      return "-" + number + c;
    case 6:
      return number + "-" + c;
    case 7:
      return number + c + "-";
    case 8:
      return "-" + number + " " + c;
    case 9:
      return "-" + c + " " + number;
    case 10:
      return number + " " + c + "-";
    case 11:
      return c + " " + number + "-";
    case 12:
      return c + " -" + number;
    case 13:
      return number + "- " + c;
    case 14:
      return "(" + c + " " + number + ")";
    case 15:
      return "(" + number + " " + c + ")";
    default:
      return "(" + c + number + ")";
  }
}

}  // namespace

std::string FloatToStrF(double v, TFloatFormat f, int precision, int digits) {
  return FloatToStrF(v, f, precision, digits, FormatSettings);
}

std::string FloatToStrF(double v, TFloatFormat f, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return SpecialText(v);
  // Precision outside 1..18 is clamped, so 0 acts as 1.
  precision = std::clamp(precision, 1, kMaxPrecision);
  switch (f) {
    case ffExponent: {
      // The decimals limit is so large that only precision decides the rounding.
      const TDecimal d = ToDecimal(v, precision, std::numeric_limits<int>::max() / 2);
      // A zero (empty Digits) prints no sign and exponent 0; the mantissa always shows `precision`
      // digits, padded by DigitAt: 1234.5 with precision 3 and digits 2 gives "1.23E+03".
      std::string s = d.Negative && !d.Digits.empty() ? "-" : "";
      s += DigitAt(d, 0);
      if (precision > 1) {
        s += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i) s += DigitAt(d, i);
      }
      s += 'E';
      s += ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, std::clamp(digits, 0, 4), true);
      return s;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, kMaxPrecision);
      const TDecimal probe = ToDecimal(v, precision, std::numeric_limits<int>::max() / 2);
      // A value whose integer part needs more digits than precision falls back to the general
      // form: 1e20 with precision 15 gives "1E20".
      if (probe.Exponent > precision) return GeneralText(probe, precision, 0, fs);
      // The second pass rounds at both limits: 1234.567 with precision 15 and digits 2 keeps
      // "123457", which ffNumber shows as "1,234.57".
      const TDecimal d = ToDecimal(v, precision, digits);
      std::string s = IntegerPart(d, f != ffFixed, fs.ThousandSeparator);
      if (digits > 0) {
        s += fs.DecimalSeparator;
        s += FractionPart(d, digits);
      }
      // A value that rounds to zero loses its minus sign, so -0.001 with two digits prints "0.00".
      const bool negative = d.Negative && !d.Digits.empty();
      if (f == ffCurrency) return CurrencyText(s, negative, fs);
      return negative ? "-" + s : s;
    }
    case ffGeneral:
    default: {
      const TDecimal d = ToDecimal(v, precision, std::numeric_limits<int>::max() / 2);
      return GeneralText(d, precision, std::clamp(digits, 0, 4), fs);
    }
  }
}

std::string FloatToStr(double v) {
  return FloatToStrF(v, ffGeneral, 15, 0, FormatSettings);
}

std::string FloatToStr(double v, const TFormatSettings& fs) {
  return FloatToStrF(v, ffGeneral, 15, 0, fs);
}

// ---- FormatFloat ----

namespace {

// Splits only at the first two unquoted ';', so there are one to three sections (positive,
// negative, zero); any later ';' stays in the third section as text.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && sections.size() < 2) {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(pattern.substr(start));
  return sections;
}

// Counts for one section, gathered by ScanPattern before FormatSection writes any text.
struct TPatternInfo {
  int IntPlaces = 0;      // digit placeholders before the decimal point
  int FracPlaces = 0;     // digit placeholders after it
  int FirstIntZero = -1;  // index (from the left) of the first '0' before the point
  int LastFracZero = 0;   // 1-based position of the last '0' after the point
  bool HasPoint = false;
  bool Thousands = false;
  bool Scientific = false;
};

// Scans a section; returns the info and calls nothing back.
TPatternInfo ScanPattern(std::string_view p) {
  TPatternInfo info;
  char quote = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (info.HasPoint) {
          ++info.FracPlaces;
          if (c == '0') info.LastFracZero = info.FracPlaces;
        } else {
          if (c == '0' && info.FirstIntZero < 0) info.FirstIntZero = info.IntPlaces;
          ++info.IntPlaces;
        }
        break;
      case '.':
        // Only the first point before any exponent counts; FormatSection copies later ones as
        // text.
        if (!info.HasPoint && !info.Scientific) info.HasPoint = true;
        break;
      case ',':
        if (!info.Scientific) info.Thousands = true;
        break;
      case 'E':
      case 'e':
        // 'E' or 'e' starts an exponent only when a sign follows; otherwise it is literal text.
        if (!info.Scientific && i + 1 < p.size() && (p[i + 1] == '+' || p[i + 1] == '-')) {
          info.Scientific = true;
          i += 1;
          while (i + 1 < p.size() && p[i + 1] == '0') ++i;  // exponent digits are not placeholders
        }
        break;
      default:
        break;
    }
  }
  return info;
}

// Writes one section for v, a magnitude with `minus` asking for a sign, in two passes: ScanPattern
// counts the placeholders, then the pattern is walked again emitting digits, separators and
// literal text.
std::string FormatSection(std::string_view p, double v, bool minus, const TFormatSettings& fs) {
  const TPatternInfo info = ScanPattern(p);
  const int places = info.IntPlaces + info.FracPlaces;
  TDecimal d;
  int exponent = 0;  // the scientific exponent shown
  if (info.Scientific) {
    d = ToDecimal(v, std::max(places, 1), std::numeric_limits<int>::max() / 2);
    if (!d.Digits.empty()) {
      // The point moves so the mantissa fills the integer placeholders: 12345 with "00.0E+0"
      // rounds to 3 digits "123", Exponent 5, so the exponent shown is 3 and Exponent becomes 2,
      // giving "12.3E+3".
      exponent = d.Exponent - info.IntPlaces;
      d.Exponent = info.IntPlaces;
    }
  } else {
    // Without an exponent, rounding is only at the fraction placeholders.
    d = ToDecimal(v, kMaxPrecision, info.FracPlaces);
  }
  const bool zero = d.Digits.empty();
  const int intDigits = std::max(d.Exponent, 0);  // significant digits before the point
  // Positions from the first '0' placeholder on always show a digit; so does the units place of a
  // scientific mantissa.
  int forced = info.FirstIntZero < 0 ? 0 : info.IntPlaces - info.FirstIntZero;
  if (info.Scientific && info.IntPlaces > 0) forced = std::max(forced, 1);

  std::string out = minus && !zero ? "-" : "";
  // power counts places left of the point, 1 for the units: 1234 with grouping writes DigitAt(0) =
  // '1' for power 4, then a separator.
  auto putIntDigit = [&](int power) {  // power = 1 for the units digit
    out += DigitAt(d, intDigits - power);
    if (info.Thousands && power > 1 && (power - 1) % 3 == 0) out += fs.ThousandSeparator;
  };
  // Decide the decimal point: shown when a '0' follows it or a non-zero fraction digit does.
  int lastFracDigit = 0;  // 1-based position of the last non-zero fraction digit
  for (int q = 1; q <= info.FracPlaces; ++q) {
    if (DigitAt(d, d.Exponent + q - 1) != '0') lastFracDigit = q;
  }
  // "0.0#" shows 2.5 as "2.5" and 2 as "2.0": the '0' forces its place, and a '#' shows only up to
  // the last non-zero fraction digit.
  const int fracShown = std::max(info.LastFracZero, lastFracDigit);

  int intIndex = 0;
  int fracIndex = 0;
  bool afterPoint = false;
  bool passedExponent = false;
  char quote = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        out += c;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (!afterPoint) {
          const int power = info.IntPlaces - intIndex;  // power of this placeholder
          if (intIndex == 0) {
            // The leftmost placeholder also writes the integer digits the pattern has no room for:
            // 12345 with "#0" gives "12345".
            for (int pw = intDigits; pw > power; --pw) putIntDigit(pw);  // digits beyond the placeholders
          }
          // A placeholder above the value's magnitude writes nothing unless it lies at or right of
          // the first '0': 5 with "#00" gives "05".
          if (power <= intDigits || power <= forced) putIntDigit(power);
          ++intIndex;
        } else {
          ++fracIndex;
          if (fracIndex <= fracShown) out += DigitAt(d, d.Exponent + fracIndex - 1);
        }
        break;
      case '.':
        if (!afterPoint && !passedExponent) {
          afterPoint = true;
          // With no integer placeholders, as in ".00", the integer digits still print before the
          // point: 12.5 gives "12.50" while 0.5 gives ".50".
          if (info.IntPlaces == 0 && intIndex == 0 && intDigits > 0) {
            for (int pw = intDigits; pw >= 1; --pw) putIntDigit(pw);
          }
          // The point is dropped when no fraction digit follows it: "0.##" shows 3 as "3".
          if (fracShown > 0) out += fs.DecimalSeparator;
        } else {
          out += c;
        }
        break;
      // Commas only turn grouping on through ScanPattern; they never print where written.
      case ',':
        break;
      case 'E':
      case 'e':
        // The '0's after the sign set the minimum exponent width; '+' also shows a plus on
        // non-negative exponents, '-' shows only a minus.
        if (i + 1 < p.size() && (p[i + 1] == '+' || p[i + 1] == '-')) {
          const bool plus = p[i + 1] == '+';
          passedExponent = true;
          int minDigits = 0;
          i += 1;
          while (i + 1 < p.size() && p[i + 1] == '0') {
            ++minDigits;
            ++i;
          }
          out += c;
          out += ExponentText(exponent, minDigits, plus);
        } else {
          out += c;
        }
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view pattern, double v) {
  return FormatFloat(pattern, v, FormatSettings);
}

std::string FormatFloat(std::string_view pattern, double v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return SpecialText(v);
  // An empty pattern formats like FloatToStr.
  if (pattern.empty()) return FloatToStrF(v, ffGeneral, 15, 0, fs);
  const std::vector<std::string_view> sections = SplitSections(pattern);
  // Zero uses the third section only when it is present and non-empty; otherwise it falls to the
  // first.
  if (v == 0 && sections.size() >= 3 && !sections[2].empty())
    return FormatSection(sections[2], 0.0, false, fs);
  // The negative section gets the magnitude and no automatic minus, so its own text supplies any
  // sign: "0;(0)" prints -5 as "(5)".
  if (v < 0 && sections.size() >= 2 && !sections[1].empty()) {
    return FormatSection(sections[1], -v, false, fs);
  }
  // The first section gets the magnitude and adds "-" itself unless the value rounds to zero
  // there.
  return FormatSection(sections[0], std::fabs(v), v < 0, fs);
}

// ---- Parsing ----

bool TryStrToFloat(const std::string& s, double& v) {
  return TryStrToFloat(s, v, FormatSettings);
}

bool TryStrToFloat(const std::string& s, double& v, const TFormatSettings& fs) {
  // Only blanks are trimmed at either end; a tab or other whitespace makes the parse fail.
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  // t is a copy for from_chars with the settings' separator replaced by '.' and no sign.
  std::string t;
  t.reserve(e - b);
  size_t i = b;
  bool negative = false;
  if (i < e && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int mantissaDigits = 0;
  // Power of ten of the first non-zero mantissa digit, before the exponent: tells a value too small for a
  // double from one too large.
  int64_t leadPower = 0;
  bool nonZero = false;
  // leadPower counts as digits pass: "123" gives 2 and "0.005" gives -3.
  while (i < e && s[i] >= '0' && s[i] <= '9') {
    if (nonZero) {
      ++leadPower;
    } else if (s[i] != '0') {
      nonZero = true;
    }
    t += s[i++];
    ++mantissaDigits;
  }
  if (i < e && s[i] == fs.DecimalSeparator) {
    t += '.';
    ++i;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      if (!nonZero) {
        --leadPower;
        nonZero = s[i] != '0';
      }
      t += s[i++];
      ++mantissaDigits;
    }
  }
  // A text with no mantissa digits, such as "." or "e5", fails.
  if (mantissaDigits == 0) return false;
  int64_t exponent = 0;  // held within +-10^9: enough to tell the direction of a range error
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    t += 'e';
    ++i;
    bool negExp = false;
    if (i < e && (s[i] == '+' || s[i] == '-')) {
      negExp = s[i] == '-';
      t += s[i++];
    }
    int expDigits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      // The exponent saturates at 10^9, so a long run of digits cannot overflow it.
      exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), 1000000000);
      t += s[i++];
      ++expDigits;
    }
    // "1e" or "1e+" has no exponent digits and fails.
    if (expDigits == 0) return false;
    if (negExp) exponent = -exponent;
  }
  // Any leftover character, such as a second separator or a thousands separator, fails the whole
  // text.
  if (i != e) return false;
  double r = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), r);
  if (res.ptr != t.data() + t.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a value.
    if (nonZero && leadPower + exponent >= 0) return false;
    r = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  v = negative ? -r : r;
  return true;
}

double StrToFloat(const std::string& s) {
  return StrToFloat(s, FormatSettings);
}

double StrToFloat(const std::string& s, const TFormatSettings& fs) {
  double v;
  // The message quotes the text as given, blanks included.
  if (!TryStrToFloat(s, v, fs)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(const std::string& s, double def) {
  return StrToFloatDef(s, def, FormatSettings);
}

double StrToFloatDef(const std::string& s, double def, const TFormatSettings& fs) {
  double v;
  // def is returned on any failure, overflow included.
  return TryStrToFloat(s, v, fs) ? v : def;
}
