#pragma once

#include "SysUtils.h"

// Sets the process FormatSettings for one test and restores it afterwards.
class SettingsGuard {
 public:
  SettingsGuard() : saved_(FormatSettings) {}
  explicit SettingsGuard(const TFormatSettings& Settings) : saved_(FormatSettings) {
    FormatSettings = Settings;
  }
  ~SettingsGuard() { FormatSettings = saved_; }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

  // Settings that write dates and times as ISO does: yyyy-mm-dd and hh:nn:ss, "." decimals.
  static TFormatSettings Iso() {
    TFormatSettings s{};
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.TimeSeparator = ':';
    s.LongTimeFormat = "hh:nn:ss";
    s.DecimalSeparator = '.';
    return s;
  }

  // A German-style locale: "," decimals, "." thousands, dd.mm.yyyy.
  static void UseCommaLocale() {
    FormatSettings.DecimalSeparator = ',';
    FormatSettings.ThousandSeparator = '.';
    FormatSettings.DateSeparator = '.';
    FormatSettings.ShortDateFormat = "dd/mm/yyyy";
  }

 private:
  TFormatSettings saved_;
};
