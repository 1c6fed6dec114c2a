// The names the stand-ins share with the front end: the settings key, the default key of the hand-off
// cipher and the window titles. They are the front end's outward contract, written here again on purpose: a
// stand-in built from the front end's own headers would follow a wrong name there instead of showing it.
#pragma once

inline constexpr const char* StandInSettingsKey = "\\Software\\Feltrix\\KESTRA_TWAIN";
inline constexpr const char* StandInDefaultHandOffKey = "63159847";
inline constexpr const char* StandInTwainWindowTitle = ">>Kestra Win10 TWAIN<<";
inline constexpr const char* StandInCalibrationWindowTitle = "**ZELCALIB***PRNV***";
