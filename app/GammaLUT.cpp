#include "GammaLUT.h"

#include <cmath>

#include "Classes.h"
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
  TFileStream file(FileName, fmCreate);
  for (int plane = 0; plane < 3; ++plane) file.WriteBuffer(table.data(), int64_t(table.size()));
}
