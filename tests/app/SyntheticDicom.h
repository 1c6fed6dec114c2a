// A small 16-bit dental radiograph as a DICOM file (explicit VR little endian), written byte by byte here
// so that the front end's tests do not depend on the toolkit's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace synthetic {

inline void Le(std::string& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

// One element with a 2-byte length (or the 4-byte form for OB, OW, UN, SQ, UT).
inline void Element(std::string& b, uint16_t group, uint16_t element, const char* vr, std::string value) {
  const std::string v(vr);
  if (value.size() % 2 != 0) value.push_back(v == "UI" || v == "OB" ? '\0' : ' ');
  Le(b, group, 2);
  Le(b, element, 2);
  b += v;
  if (v == "OB" || v == "OW" || v == "UN" || v == "SQ" || v == "UT") {
    Le(b, 0, 2);
    Le(b, uint32_t(value.size()), 4);
  } else {
    Le(b, uint32_t(value.size()), 2);
  }
  b += value;
}

inline std::string US(uint16_t v) {
  std::string s;
  Le(s, v, 2);
  return s;
}

// Rows x Columns samples of BitsStored bits (row by row, top first), with the window (Center, Width) in
// (0028,1050)/(0028,1051) unless Width is 0.
inline std::string Radiograph(int Rows, int Columns, const std::vector<uint16_t>& Samples,
                              int BitsStored = 12, int Center = 0, int Width = 0) {
  const std::string sopClass = "1.2.840.10008.5.1.4.1.1.1.3";  // digital intra-oral X-ray, for presentation
  const std::string sopInstance = "1.2.826.0.1.3680043.2.1125.20.1";
  std::string meta;
  Element(meta, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
  Element(meta, 0x0002, 0x0002, "UI", sopClass);
  Element(meta, 0x0002, 0x0003, "UI", sopInstance);
  Element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  std::string b(128, '\0');
  b += "DICM";
  std::string length;
  Le(length, uint32_t(meta.size()), 4);
  Element(b, 0x0002, 0x0000, "UL", length);
  b += meta;
  Element(b, 0x0008, 0x0016, "UI", sopClass);
  Element(b, 0x0008, 0x0018, "UI", sopInstance);
  Element(b, 0x0008, 0x0060, "CS", "IO");
  Element(b, 0x0010, 0x0010, "PN", "Test^Patient");
  Element(b, 0x0028, 0x0002, "US", US(1));
  Element(b, 0x0028, 0x0004, "CS", "MONOCHROME2");
  Element(b, 0x0028, 0x0010, "US", US(uint16_t(Rows)));
  Element(b, 0x0028, 0x0011, "US", US(uint16_t(Columns)));
  Element(b, 0x0028, 0x0100, "US", US(16));
  Element(b, 0x0028, 0x0101, "US", US(uint16_t(BitsStored)));
  Element(b, 0x0028, 0x0102, "US", US(uint16_t(BitsStored - 1)));
  Element(b, 0x0028, 0x0103, "US", US(0));
  if (Width > 0) {
    Element(b, 0x0028, 0x1050, "DS", std::to_string(Center));
    Element(b, 0x0028, 0x1051, "DS", std::to_string(Width));
  }
  std::string pixels;
  for (uint16_t s : Samples) Le(pixels, s, 2);
  Element(b, 0x7FE0, 0x0010, "OW", pixels);
  return b;
}

// A radiograph-like ramp: samples rise from left to right and top to bottom over the 12-bit range.
inline std::vector<uint16_t> RampSamples(int Rows, int Columns) {
  std::vector<uint16_t> samples;
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Columns; ++x) samples.push_back(uint16_t((x * 4095 / (Columns - 1) + y * 37) % 4096));
  return samples;
}
inline std::string Ramp(int Rows, int Columns) {
  return Radiograph(Rows, Columns, RampSamples(Rows, Columns));
}

}  // namespace synthetic
