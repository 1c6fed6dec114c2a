// A JPEG-lossless DICOM file whose scan was damaged on its way: DCMTK's dcmcjpeg codes a file losslessly,
// then 256 bytes in the middle of the entropy-coded data are overwritten. The library decodes such a frame
// with a "Corrupt JPEG data" warning and made-up pixels from the damage on.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

#include "RunProgram.h"

namespace damagedjpeg {

// The bytes of Source (a DICOM file of native pixel data) coded as JPEG lossless by dcmcjpeg (written to
// Work), with 256 bytes in the middle of the first scan's data overwritten. Empty when dcmcjpeg failed or
// the scan is too short to damage in its middle.
inline std::string LosslessWithDamagedScan(const std::string& Source, const std::string& Work) {
  if (testprocess::RunProgram({"dcmcjpeg", "+e1", Source, Work}) != 0) return {};
  std::ifstream in(Work, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The scan runs from the end of the start-of-scan segment (FF DA, its length) to the end-of-image marker.
  const size_t sos = bytes.find("\xFF\xDA");
  const size_t eoi = bytes.rfind("\xFF\xD9");
  if (sos == std::string::npos || eoi == std::string::npos || sos + 4 > eoi) return {};
  const size_t start = sos + 2 + (size_t(uint8_t(bytes[sos + 2])) << 8 | uint8_t(bytes[sos + 3]));
  if (eoi < start + 1024) return {};
  const size_t at = start + (eoi - start) / 2 - 128;
  // Bytes that are no marker (no 0xFF), so that the scan keeps its length and only its content is wrong.
  for (size_t i = 0; i < 256; ++i) bytes[at + i] = char((i * 37 + 11) % 255);
  return bytes;
}

}  // namespace damagedjpeg
