#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Classes.h"
#include "DateUtils.h"

// Conversions between DICOM value texts and numbers, dates and times. The DICOM forms never depend on the
// process settings: numbers use "." as decimal separator, dates and times are read by character position.

// S without leading and trailing characters below code 33 (blanks, all control characters, zero bytes).
std::string Trim33(std::string_view S);

// Removes every ",", trims with Trim33 and converts with "." as decimal separator (an optional sign, digits,
// an optional exponent). Raises EConvertError "'%s' is not a valid floating point value".
double DicomStrToFloat(std::string_view S);
bool TryDicomStrToFloat(std::string_view S, double& Value);

// The shortest general form with up to 14 significant digits, "." decimal separator, no thousands
// separator: "2.5", "0.1", "1234567.125", "1E20", "1E-5".
std::string DicomFloatToStr(double Value);

std::string FormatDicomDate(TDateTime Value);      // "yyyymmdd"
std::string FormatDicomTime(TDateTime Value);      // "hhnnss.zzz000"
std::string FormatDicomDateTime(TDateTime Value);  // "yyyymmddhhnnss.zzz000"

// The parsers trim the text with Trim33 first, read it by character position and raise EConvertError
// ("'%s' is not a valid DICOM date" / "... time" / "... date and time") on anything they cannot read; an
// impossible date or time (month 13, hour 24) raises too. Nothing is replaced by the current date: callers
// that want a fallback use the Try forms and decide.
//
// ParseDicomDate accepts "YYYYMMDD" and the old forms "YYYY.MM.DD" and "YYYY-MM-DD". A year, month or day
// of 0 ("00000000") is not a date and raises.
TDateTime ParseDicomDate(std::string_view Text);
bool TryParseDicomDate(std::string_view Text, TDateTime& Value);

// ParseDicomTime accepts "HH", "HHMM", "HHMMSS", "HHMMSS.F" with 1 to 6 fraction digits, and the old forms
// "HH:MM", "HH:MM:SS", "HH:MM:SS.F". The fraction is a decimal fraction of a second: ".25", ".250" and
// ".250000" are all 250 ms; digits below a millisecond are dropped. A leap second (SS = 60) reads as
// 59.999 s. The result is a time of day only (integral part 0).
TDateTime ParseDicomTime(std::string_view Text);
bool TryParseDicomTime(std::string_view Text, TDateTime& Value);

// ParseDicomDateTime accepts "YYYY[MM[DD[HH[MM[SS[.F]]]]]]" with an optional "+ZZXX"/"-ZZXX" offset from UTC
// at the end, which is checked and ignored (the value is the local date and time as written). A missing
// month or day is 1, a missing time part 0; the fraction is scaled as for ParseDicomTime.
TDateTime ParseDicomDateTime(std::string_view Text);
bool TryParseDicomDateTime(std::string_view Text, TDateTime& Value);

// The memory stream that holds one raw-bytes value (OB, OW, UN and unknown VRs). It owns its memory: a block
// handed to the constructor must come from std::malloc (or be nullptr with Size 0) and is freed with the
// stream. Capacity grows in steps of 32 bytes; when memory cannot be obtained it raises EOutOfMemory
// "TOBStream--New Size=%d,Old Size=%d." (the requested capacity and the stream's size).
class TOBStream : public TMemoryStream {
 public:
  TOBStream() = default;
  TOBStream(void* Buffer, int64_t Size);  // position 0, size and capacity Size
  // A stream holding a copy of `Size` bytes from Data.
  static std::unique_ptr<TOBStream> CreateCopy(const void* Data, int64_t Size);

 protected:
  void* Realloc(int64_t& NewCapacity) override;
};

constexpr uint16_t MakeWord(uint8_t Hi, uint8_t Lo) {
  return static_cast<uint16_t>(Hi * 256 + Lo);
}

// Lets waiting user-interface messages through during a long operation. This layer has no window system, so
// it calls a hook that the user-interface layer installs; by default it does nothing.
using TPumpMessagesHook = std::function<void()>;
TPumpMessagesHook SetPumpMessagesHook(TPumpMessagesHook Hook);  // answers the previous hook
void PumpMessages();
