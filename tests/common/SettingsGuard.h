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
