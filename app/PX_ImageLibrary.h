#pragma once

#include <array>
#include <string>

// The settings of one plug-in filter file, as the filter pipeline reads them at the start of every run.
struct FilterFileSettings {
  int Mode = 2;        // coefficient rule 1, 2 or 3; any other keeps the default coefficient
  float Level = 5.0f;  // blur radius, 1.0 to 10.0
  int Count = 2;       // level/coefficient pairs read, 0 to 20
  std::array<int, 20> Levels{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::array<float, 20> Coeffs{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                               0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  bool Reshape = false;
  bool RemoveCornerSaturation = false;
  bool RescaleBefore = false;
  bool RescaleAfter = false;
  bool SoftTissueOnBegin = false;
  int GammaLevel = 300;  // hundredths
  int GammaCounter = 0;
};

// The blur radius accepted from the last plug-in file read.
extern float FilterLevel;

// Reads the settings of the plug-in file FileName (a missing file reads as empty, so every default applies)
// and stores the accepted blur radius in FilterLevel. Never raises for a malformed value: each falls back
// to its default.
FilterFileSettings ReadFilterFileSettings(const std::string& FileName);
