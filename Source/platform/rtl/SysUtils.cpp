/*
 * Implements the header's text helpers in five groups. A Format interpreter walks the directive
 * string once, takes TVarRec arguments in order or from an explicit index, and passes floating
 * kinds to FloatToStrF with the chosen settings. Strict integer parsing is shared by the StrToInt
 * family. The rest are ASCII-only trimming, case and comparison helpers, plus clamped rounding and
 * MulDiv arithmetic. The global FormatSettings is used only by the overload that takes no
 * settings, and it is read at call time.
 */
#include "SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The process value used by the FormatV overload without settings; it starts with the member
// defaults of TFormatSettings.
TFormatSettings FormatSettings;

// Starts from the member defaults and pins both separators, so the result does not follow later
// changes to the global FormatSettings.
TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  return fs;
}

// ---- Format ----

namespace {

// Both error helpers quote the whole format string, not the failing directive, and never return,
// so readNumber can end a value-returning branch with one.
[[noreturn]] void FormatError(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void NoArgument(std::string_view fmt) {
  throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

// Integers of Format: a negative value shown unsigned (%u, %x) takes the width of a 32-bit integer when it
// fits one, as the texts of the toolkit expect.
uint64_t AsUnsigned(const TVarRec& a) {
  // Unsigned arguments pass through; e.g. -1 becomes 0xFFFFFFFF (4294967295), while -2^40 is below
  // int32 range and keeps its 64-bit two's complement.
  if (a.kind == TVarRec::Kind::UInt) return a.u;
  if (a.i < 0 && a.i >= std::numeric_limits<int32_t>::min()) {
    return static_cast<uint32_t>(static_cast<int32_t>(a.i));
  }
  return static_cast<uint64_t>(a.i);
}

// A negative minDigits (no precision) or text already that long is returned unchanged; "7" with 3
// gives "007".
std::string PadDigits(std::string digits, int minDigits) {
  if (minDigits > 0 && static_cast<int>(digits.size()) < minDigits) {
    digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  }
  return digits;
}

std::string UnsignedText(uint64_t v) {
  return std::to_string(v);
}

}  // namespace

std::string FormatV(std::string_view fmt, std::span<const TVarRec> args) {
  return FormatV(FormatSettings, fmt, args);
}

std::string FormatV(const TFormatSettings& fs, std::string_view fmt, std::span<const TVarRec> args) {
  // Single pass: i is the read position in fmt and argIndex the next argument; literal text is
  // copied, and each directive is parsed, converted and space-padded before the scan goes on.
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t argIndex = 0;
  const size_t n = fmt.size();
  size_t i = 0;

  // Each directive takes one argument plus one per "*"; running past the end throws instead of
  // reading out of bounds.
  auto nextArg = [&]() -> const TVarRec& {
    if (argIndex >= args.size()) NoArgument(fmt);
    return args[argIndex++];
  };
  // A number or "*" (taken from the next argument); -1 when neither is there.
  auto readNumber = [&]() -> int {
    // A "*" argument must be integral and fit int; a negative "*" width is kept but ignored later,
    // because padding needs width > 0.
    if (i < n && fmt[i] == '*') {
      ++i;
      const TVarRec& a = nextArg();
      if (a.kind == TVarRec::Kind::Int) {
        if (a.i < std::numeric_limits<int>::min() || a.i > std::numeric_limits<int>::max()) FormatError(fmt);
        return static_cast<int>(a.i);
      }
      if (a.kind == TVarRec::Kind::UInt) {
        if (a.u > static_cast<uint64_t>(std::numeric_limits<int>::max())) FormatError(fmt);
        return static_cast<int>(a.u);
      }
      FormatError(fmt);
    }
    if (i >= n || fmt[i] < '0' || fmt[i] > '9') return -1;
    int64_t v = 0;
    while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
      v = v * 10 + (fmt[i] - '0');
      // Digit runs above 1000000 are rejected, so widths and precisions cannot overflow int.
      if (v > 1000000) FormatError(fmt);
      ++i;
    }
    return static_cast<int>(v);
  };

  while (i < n) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    // A lone "%" at the end of fmt is an error; "%%" emits one percent sign and uses no argument.
    if (i >= n) FormatError(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool leftAlign = false;
    int width = -1;
    int prec = -1;
    // The first number is an argument index when ":" follows, otherwise the width; "%1:s %s"
    // formats args[1] then args[2], since argIndex continues from the index.
    int first = readNumber();
    if (i < n && fmt[i] == ':') {
      if (first < 0) FormatError(fmt);
      argIndex = static_cast<size_t>(first);
      ++i;
      first = -1;
    }
    // A width read here leaves no room for "-"; "%-5d" reaches the else branch because "-" is not
    // a digit, so first is -1.
    if (first >= 0) {
      width = first;
    } else {
      if (i < n && fmt[i] == '-') {
        leftAlign = true;
        ++i;
      }
      width = readNumber();
    }
    if (i < n && fmt[i] == '.') {
      ++i;
      prec = readNumber();
      // "." must be followed by digits or "*"; "%.d" is an error.
      if (prec < 0) FormatError(fmt);
    }
    if (i >= n) FormatError(fmt);
    // Type letters fold to lower case, so "X" and "x" share a case.
    const char type = static_cast<char>(fmt[i] >= 'A' && fmt[i] <= 'Z' ? fmt[i] + 32 : fmt[i]);
    ++i;
    const TVarRec& a = nextArg();
    using K = TVarRec::Kind;
    const bool isInt = a.kind == K::Int || a.kind == K::UInt;
    std::string text;
    switch (type) {
      case 'd': {
        if (!isInt) FormatError(fmt);
        if (a.kind == K::UInt) {
          text = PadDigits(UnsignedText(a.u), prec);
        } else if (a.i < 0) {
          // Negating in uint64 gives the magnitude even for INT64_MIN; the sign goes before the
          // zero padding, so -5 with precision 3 is "-005".
          text = "-" + PadDigits(UnsignedText(0 - static_cast<uint64_t>(a.i)), prec);
        } else {
          text = PadDigits(UnsignedText(static_cast<uint64_t>(a.i)), prec);
        }
        break;
      }
      case 'u':
        if (!isInt) FormatError(fmt);
        text = PadDigits(UnsignedText(AsUnsigned(a)), prec);
        break;
      case 'x':
        if (!isInt) FormatError(fmt);
        text = IntToHexU(AsUnsigned(a), prec);
        break;
      case 'e':
        if (a.kind != K::Float) FormatError(fmt);
        // For e and g the precision is significant digits, defaulting to and capped at 15, with 3
        // exponent digits.
        text = FloatToStrF(a.d, ffExponent, prec < 0 || prec > 15 ? 15 : prec, 3, fs);
        break;
      case 'g':
        if (a.kind != K::Float) FormatError(fmt);
        text = FloatToStrF(a.d, ffGeneral, prec < 0 || prec > 15 ? 15 : prec, 3, fs);
        break;
      case 'f':
        if (a.kind != K::Float) FormatError(fmt);
        // For f, n and m the precision is the decimal count (default 2, or CurrencyDecimals for m,
        // capped at 18) with 18 significant digits.
        text = FloatToStrF(a.d, ffFixed, 18, prec < 0 ? 2 : std::min(prec, 18), fs);
        break;
      case 'n':
        if (a.kind != K::Float) FormatError(fmt);
        text = FloatToStrF(a.d, ffNumber, 18, prec < 0 ? 2 : std::min(prec, 18), fs);
        break;
      case 'm':
        if (a.kind != K::Float) FormatError(fmt);
        text = FloatToStrF(a.d, ffCurrency, 18, prec < 0 ? fs.CurrencyDecimals : std::min(prec, 18), fs);
        break;
      case 's':
        if (a.kind == K::String) {
          text = std::string(a.s);
        } else if (a.kind == K::Char) {
          text = std::string(1, a.c);
        } else {
          FormatError(fmt);
        }
        // Precision cuts the text to that many bytes before width padding.
        if (prec >= 0 && static_cast<size_t>(prec) < text.size()) text.resize(static_cast<size_t>(prec));
        break;
      case 'p':
        if (a.kind != K::Pointer) FormatError(fmt);
        // Zero-padded to two hex digits per byte of void*, e.g. 16 with 8-byte pointers.
        text = IntToHexU(reinterpret_cast<uintptr_t>(a.p), 2 * static_cast<int>(sizeof(void*)));
        break;
      default:
        FormatError(fmt);
    }
    // Spaces only, on the left unless "-" was given; text wider than width is never cut.
    if (width > 0 && static_cast<size_t>(width) > text.size()) {
      const size_t pad = static_cast<size_t>(width) - text.size();
      if (leftAlign) {
        text.append(pad, ' ');
      } else {
        text.insert(0, pad, ' ');
      }
    }
    out += text;
  }
  return out;
}

// ---- Integers ----

std::string IntToHexU(uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // Digits are collected least significant first; 16 slots hold any uint64 and the do-while emits
  // "0" for zero. 0x1F with digits 4: buf "F1", two zeros, reversed copy "001F".
  char buf[16];
  int len = 0;
  do {
    buf[len++] = kHex[v & 15];
    v >>= 4;
  } while (v != 0);
  std::string s;
  if (digits > len) s.assign(static_cast<size_t>(digits - len), '0');
  while (len > 0) s += buf[--len];
  return s;
}

namespace {

// Parses s as Val does: leading spaces, a sign, decimal digits or "$"/"0x"/"x" and hex digits, nothing after.
// `bits` is 32 or 64. Hex texts may use the full unsigned width and wrap to negative values.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  // Only spaces count as leading blanks, unlike Trim; trailing blanks fail in the digit loop.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before any hex prefix, so "-$10" is -16 and "$-10" fails.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  }
  // No digits after the sign or prefix, as in "", "-" or "$", is a failure.
  if (i >= s.size()) return false;
  const uint64_t unsignedMax = bits == 32 ? 0xFFFFFFFFull : ~0ull;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    const uint64_t base = hex ? 16 : 10;
    // Fails before v * base + d would exceed unsignedMax; decimal sign limits are checked after
    // the loop.
    if (v > (unsignedMax - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  if (hex) {
    // Wrap the full unsigned width into the signed type, then apply the sign.
    int64_t sv = bits == 32 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                            : static_cast<int64_t>(v);
    // With 32 bits, "$FFFFFFFF" wraps to -1 and "-$FFFFFFFF" gives 1; "-$80000000" stays INT32_MIN
    // because the negation wraps in uint32.
    if (negative) {
      if (bits == 32) {
        sv = static_cast<int32_t>(0u - static_cast<uint32_t>(sv));
      } else {
        sv = static_cast<int64_t>(0ull - static_cast<uint64_t>(sv));
      }
    }
    out = sv;
    return true;
  }
  // Decimal allows one more on the negative side: "-2147483648" passes for 32 bits but
  // "2147483648" fails.
  const uint64_t limit = bits == 32 ? (negative ? 0x80000000ull : 0x7FFFFFFFull)
                                    : (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
  if (v > limit) return false;
  // Negating in unsigned and then converting turns the magnitude 2^63 into INT64_MIN without
  // signed overflow.
  out = negative ? static_cast<int64_t>(0ull - v) : static_cast<int64_t>(v);
  return true;
}

[[noreturn]] void InvalidInteger(const std::string& s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(const std::string& s, int& v) {
  int64_t r;
  if (!ParseInteger(s, 32, r)) return false;
  // The 32-bit parse already keeps r within int.
  v = static_cast<int>(r);
  return true;
}

bool TryStrToInt64(const std::string& s, int64_t& v) {
  return ParseInteger(s, 64, v);
}

int StrToInt(const std::string& s) {
  int v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64(const std::string& s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

// Any failure, overflow included, gives def.
int StrToIntDef(const std::string& s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(const std::string& s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// ---- Text ----

std::string TrimLeft(std::string_view s) {
  // Every byte <= ' ', control chars included, counts as blank; the unsigned cast keeps bytes >=
  // 0x80.
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  size_t b = 0;
  // e never passes b, so an empty or all-blank text gives an empty string.
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

namespace {
// Only ASCII letters change; other bytes, UTF-8 sequences included, pass through.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
}  // namespace

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Upper-cased bytes compare as unsigned, so "a" ties "A" and "_" (0x5F) sorts after letters;
    // when one text is a prefix of the other, the shorter sorts first.
    const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  // The size check first skips the byte loop for texts of different length.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(std::string_view a, std::string_view b) {
  // Collapses compare's arbitrary sign to -1, 0 or 1.
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string QuotedStr(std::string_view s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    // Only the single quote is escaped; all other chars are copied as they are.
    if (c == '\'') r += '\'';
  }
  r += '\'';
  return r;
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without advancing, so the input is returned as
  // it is.
  if (from.empty()) return std::string(s);
  std::string r;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(to);
    // The search resumes after each match, so hits never overlap and inserted text is never
    // searched; "aa" in "aaa" is replaced once, leaving a trailing "a".
    pos = hit + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

// ---- Arithmetic ----

namespace {
int64_t ClampToInt64(double r) {
  // NaN gives 0; -2^63 itself is in range and converts exactly.
  if (std::isnan(r)) return 0;
  // 2^63 is exactly representable; everything at or above it is out of range.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (r >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (r < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}
}  // namespace

int64_t Round(double v) {
  // nearbyint follows the current rounding mode, ties-to-even by default: 2.5 gives 2 and 3.5
  // gives 4.
  return ClampToInt64(std::nearbyint(v));
}

int64_t Trunc(double v) {
  return ClampToInt64(std::trunc(v));
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // An int product always fits in 64 bits; q truncates toward zero and r takes the sign of p.
  const int64_t p = static_cast<int64_t>(a) * b;
  int64_t q = p / c;
  const int64_t r = p % c;
  // Halves round away from zero.
  if (r != 0) {
    const uint64_t twiceR = 2 * static_cast<uint64_t>(r < 0 ? -r : r);
    const uint64_t absC = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
    // Steps away from zero when twice the remainder reaches |c|: MulDiv(5, 1, 2) has q 2 and r 1,
    // so 3; MulDiv(-5, 1, 2) gives -3.
    if (twiceR >= absC) q += ((p < 0) != (c < 0)) ? -1 : 1;
  }
  // A rounded quotient outside int, e.g. MulDiv(INT_MAX, 2, 1), also returns -1.
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(q);
}
