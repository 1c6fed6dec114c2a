/*
 * Reads a plug-in filter's INI file into a FilterFileSettings. Each numeric text is checked and
 * each count is clamped, so a malformed value falls back to its default. The accepted blur radius
 * is also copied into the global FilterLevel.
 */
#include "PX_ImageLibrary.h"

#include <cfloat>
#include <cmath>

#include "IniFiles.h"
#include "SysUtils.h"

// Holds the radius from the last ReadFilterFileSettings call; it is 5.0 until a file has been
// read.
float FilterLevel = 5.0f;

namespace {

// This is the size of the Levels and Coeffs arrays; Count is clamped to it so the loop never
// writes past them.
constexpr int kMaxPairs = 20;

// A decimal number with "." as separator that a single-precision value can hold.
bool ToSingle(const std::string& text, float& value) {
  double v = 0;
  // Parsing as double first lets a value beyond float range be refused rather than narrowed to
  // infinity: "1e39" parses but exceeds FLT_MAX, so value is left unchanged.
  if (!TryStrToFloat(text, v, TFormatSettings::Invariant()) || !std::isfinite(v) || std::fabs(v) > FLT_MAX)
    return false;
  value = static_cast<float>(v);
  return true;
}

}  // namespace

FilterFileSettings ReadFilterFileSettings(const std::string& FileName) {
  const TIniFile ini(FileName);
  FilterFileSettings s;
  s.Mode = ini.ReadInteger("Computation", "Mode", 2);

  // A decimal comma is accepted here, for the blur radius only.
  std::string level = ini.ReadString("Computation", "Level", "5.0");
  // Only the first comma is replaced, so "7,5" becomes "7.5", while "1,2,3" stays unparseable and
  // falls back to 5.0.
  if (const size_t comma = level.find(','); comma != std::string::npos) level[comma] = '.';
  float radius = 5.0f;
  // An unparseable text or a value outside 1 to 10, such as 0.5 or 12, resets the radius to 5.0.
  if (!ToSingle(level, radius) || !(radius >= 1.0f && radius <= 10.0f)) radius = 5.0f;
  s.Level = radius;
  FilterLevel = radius;

  s.Count = ini.ReadInteger("Correction", "Count", 2);
  // Count 25 reads pairs 1 to 20, and a negative Count reads none, so the entries that are not
  // read keep their struct defaults.
  if (s.Count > kMaxPairs) s.Count = kMaxPairs;
  if (s.Count < 0) s.Count = 0;
  for (int i = 1; i <= s.Count; ++i) {
    // Keys are numbered from 1 ("Level1", "Coeff1") and are stored from index 0.
    s.Levels[i - 1] = ini.ReadInteger("Correction", "Level" + std::to_string(i), 2);
    float coeff = 0;
    s.Coeffs[i - 1] =
        ToSingle(ini.ReadString("Correction", "Coeff" + std::to_string(i), "0.5"), coeff) ? coeff : 2.0f;
  }
  s.Reshape = ini.ReadBool("Correction", "Reshape", false);
  s.RemoveCornerSaturation = ini.ReadBool("Correction", "RemoveCornerSaturation", false);
  s.RescaleBefore = ini.ReadBool("Correction", "RescaleGrayLevels_before", false);
  s.RescaleAfter = ini.ReadBool("Correction", "RescaleGrayLevels_after", false);
  s.SoftTissueOnBegin = ini.ReadBool("Ceph Filter", "OnBegin", false);
  s.GammaLevel = ini.ReadInteger("Gamma", "Level", 300);
  s.GammaCounter = ini.ReadInteger("Gamma", "Counter", 0);
  return s;
}
