/*
 * Small helpers: date and time formatting with a pattern set for one call, integer clamping, and
 * progress reporting that calls the handler only when the percentage changes.
 */
#include "VemMisc.h"

#include "SysUtils.h"

namespace {

// Puts a format setting back when it goes out of scope.
class TFormatRestore {
 public:
  explicit TFormatRestore(std::string& Setting) : FSetting(Setting), FSaved(Setting) {}
  ~TFormatRestore() { FSetting = FSaved; }
  TFormatRestore(const TFormatRestore&) = delete;
  TFormatRestore& operator=(const TFormatRestore&) = delete;

 private:
  std::string& FSetting;
  std::string FSaved;
};

}  // namespace

std::string FormatDateWith(const std::string& Pattern, TDateTime Date) {
  // The destructor puts the old pattern back whether DateToStr returns or raises.
  TFormatRestore restore(FormatSettings.ShortDateFormat);
  FormatSettings.ShortDateFormat = Pattern;
  return DateToStr(Date);
}

std::string FormatTimeWith(const std::string& Pattern, TDateTime Time) {
  TFormatRestore restore(FormatSettings.LongTimeFormat);
  FormatSettings.LongTimeFormat = Pattern;
  return TimeToStr(Time);
}

int ClampInt(int Value, int Low, int High) {
  if (Value < Low) return Low;
  if (Value > High) return High;
  return Value;
}

// The answer is meant to come back as Last on the next call; 50 between 0 and 200 gives 25, and a
// range where High ≤ Low always gives 0.
int ReportProgress(TObject* Sender, int Current, int Low, const TProgressEvent& Event, int High, int Last) {
  if (!Event) return 0;
  int percent = 0;
  if (High > Low) percent = ClampInt(int((int64_t(Current) - Low) * 100 / (int64_t(High) - Low)), 0, 100);
  if (percent != Last) Event(Sender, percent);
  return percent;
}

void RaiseLzwNotSupported() {
  throw EPavlixError("LZW compression not supported");
}
