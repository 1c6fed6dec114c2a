// Shared helpers of the element tests.
#pragma once

#include <utility>

#include "SysUtils.h"

// Pins the process format settings for one test and restores them afterwards.
class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(const TFormatSettings& Settings) : FSaved(FormatSettings) {
    FormatSettings = Settings;
  }
  ~ScopedFormatSettings() { FormatSettings = FSaved; }
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  TFormatSettings FSaved;
};

// English separators and a day-month-year short date.
inline TFormatSettings EnglishSettings() {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  fs.DateSeparator = '/';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.ShortTimeFormat = "hh:nn";
  return fs;
}

// German separators: "," decimal, "." thousands, "dd.mm.yyyy".
inline TFormatSettings GermanSettings() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.ShortTimeFormat = "hh:nn";
  return fs;
}
