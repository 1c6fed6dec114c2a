/*
 * Converts DICOM text to numbers, dates, times and date-times, and back, using one shared settings
 * object for every conversion. Each parser first trims bytes below 33; the Try forms report
 * failure as false, and the plain forms raise EConvertError through Invalid. Also grows the memory
 * block of TOBStream in 32-byte steps with a 1 TiB cap, and keeps a process-wide message-pump hook
 * that PumpMessages calls.
 */
#include "DCM_ValueText.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "Hooks.h"

namespace {

const TFormatSettings& DotSettings() {
  // Made on first call and shared by every conversion in this file.
  static const TFormatSettings settings = TFormatSettings::Invariant();
  return settings;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// At most 9 digits keeps the value below 1,000,000,000, which fits in an int.
int Number(std::string_view s) {  // s holds only digits, at most 9
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Milliseconds of a decimal fraction of a second given by its digits; digits below 1 ms are dropped.
int FractionMs(std::string_view digits) {
  int ms = 0;
  int scale = 100;
  // Only the first three digits count: "5" gives 500 ms and "123456" gives 123 ms.
  for (size_t i = 0; i < digits.size() && i < 3; ++i) {
    ms += (digits[i] - '0') * scale;
    scale /= 10;
  }
  return ms;
}

// Builds a time of day; a leap second reads as the last millisecond of its minute.
bool MakeTime(int h, int n, int s, int ms, TDateTime& v) {
  // For example, 23:59:60 becomes 23:59:59.999.
  if (s == 60) {
    s = 59;
    ms = 999;
  }
  if (h > 23) return false;  // 24:00 is not a DICOM time
  return TryEncodeTime(h, n, s, ms, v);
}

// Reads "HHMMSS.F"-style time parts from t at `pos` (t holds no separators): 2-digit groups for hour,
// minute and second, each optional after the hour, then an optional fraction after the seconds.
bool ScanCompactTime(std::string_view t, size_t pos, TDateTime& v) {
  int part[3] = {0, 0, 0};
  int count = 0;
  // Reads 2-digit groups. "1430" gives hour 14 and minute 30 (count 2), while "143" stops at count
  // 1 with a digit left over and is rejected below.
  while (count < 3 && pos + 2 <= t.size() && AllDigits(t.substr(pos, 2))) {
    part[count++] = Number(t.substr(pos, 2));
    pos += 2;
  }
  if (count == 0) return false;
  int ms = 0;
  if (pos < t.size()) {
    // A fraction is accepted only after all three groups, so "14.5" and "1430.5" fail.
    if (count != 3 || t[pos] != '.' || !AllDigits(t.substr(pos + 1))) return false;
    ms = FractionMs(t.substr(pos + 1));
    pos = t.size();
  }
  return MakeTime(part[0], part[1], part[2], ms, v);
}

[[noreturn]] void Invalid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid DICOM " + what);
}

}  // namespace

std::string Trim33(std::string_view S) {
  size_t b = 0;
  size_t e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) < 33) --e;
  return std::string(S.substr(b, e - b));
}

namespace {
// The number text of S: every "," removed, then trimmed.
std::string DicomNumberText(std::string_view S) {
  std::string t;
  t.reserve(S.size());
  for (char c : S) {
    // Commas are dropped, not read as decimal marks: "1,234.5" becomes "1234.5".
    if (c != ',') t += c;
  }
  return Trim33(t);
}
}  // namespace

bool TryDicomStrToFloat(std::string_view S, double& Value) {
  return TryStrToFloat(DicomNumberText(S), Value, DotSettings());
}

double DicomStrToFloat(std::string_view S) {
  return StrToFloat(DicomNumberText(S), DotSettings());
}

std::string DicomFloatToStr(double Value) {
  // General format with 14 significant digits.
  return FloatToStrF(Value, ffGeneral, 14, 0, DotSettings());
}

std::string FormatDicomDate(TDateTime Value) {
  return FormatDateTime("yyyymmdd", Value, DotSettings());
}

std::string FormatDicomTime(TDateTime Value) {
  // "zzz" gives milliseconds; the appended "000" pads the fraction to six digits, for example
  // "143005.250000".
  return FormatDateTime("hhnnss.zzz", Value, DotSettings()) + "000";
}

std::string FormatDicomDateTime(TDateTime Value) {
  return FormatDateTime("yyyymmddhhnnss.zzz", Value, DotSettings()) + "000";
}

bool TryParseDicomDate(std::string_view Text, TDateTime& Value) {
  const std::string t = Trim33(Text);
  int y, m, d;
  // Accepts eight digits, or ten characters in which positions 4 and 7 hold the same separator,
  // either '.' or '-'.
  if (t.size() == 8 && AllDigits(t)) {
    y = Number(t.substr(0, 4));
    m = Number(t.substr(4, 2));
    d = Number(t.substr(6, 2));
  } else if (t.size() == 10 && (t[4] == '.' || t[4] == '-') && t[7] == t[4] && AllDigits(t.substr(0, 4)) &&
             AllDigits(t.substr(5, 2)) && AllDigits(t.substr(8, 2))) {
    y = Number(t.substr(0, 4));
    m = Number(t.substr(5, 2));
    d = Number(t.substr(8, 2));
  } else {
    return false;
  }
  return TryEncodeDate(y, m, d, Value);
}

TDateTime ParseDicomDate(std::string_view Text) {
  TDateTime v;
  if (!TryParseDicomDate(Text, v)) Invalid(Text, "date");
  return v;
}

bool TryParseDicomTime(std::string_view Text, TDateTime& Value) {
  const std::string t = Trim33(Text);
  // Without a colon, the whole text is read in the compact HHMMSS.F form.
  if (t.find(':') == std::string::npos) return ScanCompactTime(t, 0, Value);
  // "HH:MM", "HH:MM:SS", "HH:MM:SS.F"
  if (t.size() < 5 || t[2] != ':' || !AllDigits(t.substr(0, 2)) || !AllDigits(t.substr(3, 2))) return false;
  const int h = Number(t.substr(0, 2));
  const int n = Number(t.substr(3, 2));
  int s = 0;
  int ms = 0;
  if (t.size() > 5) {
    if (t.size() < 8 || t[5] != ':' || !AllDigits(t.substr(6, 2))) return false;
    s = Number(t.substr(6, 2));
    if (t.size() > 8) {
      // As in the compact form, a fraction may only follow the seconds.
      if (t[8] != '.' || !AllDigits(t.substr(9))) return false;
      ms = FractionMs(t.substr(9));
    }
  }
  return MakeTime(h, n, s, ms, Value);
}

TDateTime ParseDicomTime(std::string_view Text) {
  TDateTime v;
  if (!TryParseDicomTime(Text, v)) Invalid(Text, "time");
  return v;
}

bool TryParseDicomDateTime(std::string_view Text, TDateTime& Value) {
  std::string t = Trim33(Text);
  // An offset from UTC "&ZZXX" at the end: checked, then ignored.
  if (t.size() >= 9 && (t[t.size() - 5] == '+' || t[t.size() - 5] == '-')) {
    const std::string_view zone = std::string_view(t).substr(t.size() - 4);
    if (!AllDigits(zone) || Number(zone.substr(0, 2)) > 14 || Number(zone.substr(2, 2)) > 59) return false;
    t.resize(t.size() - 5);
  }
  if (t.size() < 4 || !AllDigits(t.substr(0, 4))) return false;
  const int y = Number(t.substr(0, 4));
  // A missing month or day defaults to 1, so a bare "YYYY" gives the first of January.
  int m = 1;
  int d = 1;
  size_t pos = 4;
  if (pos < t.size()) {
    if (pos + 2 > t.size() || !AllDigits(t.substr(pos, 2))) return false;
    m = Number(t.substr(pos, 2));
    pos += 2;
  }
  if (pos < t.size()) {
    if (pos + 2 > t.size() || !AllDigits(t.substr(pos, 2))) return false;
    d = Number(t.substr(pos, 2));
    pos += 2;
  }
  TDateTime date;
  if (!TryEncodeDate(y, m, d, date)) return false;
  TDateTime time = 0;
  // Any text after the day is read as a compact time; with none, the time part stays 0.
  if (pos < t.size() && !ScanCompactTime(t, pos, time)) return false;
  Value = ComposeDateTime(date, time);
  return true;
}

TDateTime ParseDicomDateTime(std::string_view Text) {
  TDateTime v;
  if (!TryParseDicomDateTime(Text, v)) Invalid(Text, "date and time");
  return v;
}

// ---- TOBStream ----

namespace {
// No single block above 1 TiB is ever requested; such a size is a damaged length, not a value.
constexpr int64_t kMaxBlock = int64_t{1} << 40;
constexpr int64_t kBlockStep = 32;
}  // namespace

TOBStream::TOBStream(void* Buffer, int64_t Size) {
  // A negative size, or a null buffer with a nonzero size, is rejected before the stream takes the
  // pointer.
  if (Size < 0 || (Buffer == nullptr && Size != 0)) throw EInvalidArgument("TOBStream: invalid buffer");
  SetPointer(Buffer, Size);
  FCapacity = Size;
}

std::unique_ptr<TOBStream> TOBStream::CreateCopy(const void* Data, int64_t Size) {
  if (Size < 0 || (Data == nullptr && Size != 0)) throw EInvalidArgument("TOBStream: invalid buffer");
  auto stream = std::make_unique<TOBStream>();
  // A zero size skips the allocation and the copy, which leaves an empty stream.
  if (Size != 0) {
    stream->SetSize(Size);
    std::memcpy(stream->GetMemory(), Data, static_cast<size_t>(Size));
  }
  return stream;
}

void* TOBStream::Realloc(int64_t& NewCapacity) {
  // The text names the capacity asked for (after rounding) and the stream's size.
  auto fail = [&]() -> void* {
    throw EOutOfMemory(Format("TOBStream--New Size=%d,Old Size=%d.", NewCapacity, FSize));
  };
  // A positive request that differs from the current size is rounded up to a multiple of 32, so 33
  // becomes 64 and 64 stays 64; NewCapacity is a reference, so the caller sees the rounded value.
  if (NewCapacity > 0 && NewCapacity != FSize) {
    if (NewCapacity > kMaxBlock) return fail();
    NewCapacity = (NewCapacity + (kBlockStep - 1)) / kBlockStep * kBlockStep;
  }
  // An unchanged capacity keeps the existing block.
  if (NewCapacity == FCapacity) return FMemory;
  if (NewCapacity == 0) {
    std::free(FMemory);
    return nullptr;
  }
  // Catches an oversized request equal to FSize, which skipped the first check.
  if (NewCapacity > kMaxBlock) return fail();
  void* p = std::realloc(FMemory, static_cast<size_t>(NewCapacity));
  // When realloc fails, the old block is left as it was and EOutOfMemory is raised.
  if (p == nullptr) return fail();
  return p;
}

// ---- PumpMessages ----

namespace {
TPumpMessagesHook& Hook() {
  static TPumpMessagesHook h;
  return h;
}
}  // namespace

TPumpMessagesHook SetPumpMessagesHook(TPumpMessagesHook NewHook) {
  // Returns the previous hook, so a caller can put it back later.
  return ExchangeHook(Hook(), std::move(NewHook));
}

void PumpMessages() {
  const TPumpMessagesHook h = CurrentHook(Hook());
  // The hook runs only when it tests true, so PumpMessages does nothing while no hook is set.
  if (h) h();
}
