#include "GammaLUT.h"

#include <cmath>

#include "Files.h"
#include "SysUtils.h"

TGammaTable GammaTable(double Gamma) {
  TGammaTable table{};
  if (Gamma == 1.0) {
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(i);
    return table;
  }
  const double base = Gamma >= 1.0 ? 256.0 : 254.0;
  for (int i = 0; i < 256; ++i)
    table[size_t(i)] = uint8_t(Round(base * std::pow(i / base, Gamma) + 0.5) & 0xFF);
  return table;
}

void WriteGammaTableFile(const std::string& FileName, double Gamma) {
  const TGammaTable table = GammaTable(Gamma);
  std::string bytes;
  for (int plane = 0; plane < 3; ++plane) bytes.append(table.begin(), table.end());
  // A new file takes the name, so a link placed under the name is replaced, never written through. The
  // table is rewritten at every slider change and read back at once: no need to wait for the disk.
  WriteFileAtomic(FileName, bytes, 0644, false);
}
