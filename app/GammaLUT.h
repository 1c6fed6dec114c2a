#pragma once

#include <array>
#include <cstdint>
#include <string>

// The gamma table of the display: 256 bytes, written to a file three times (red, green and blue planes) and
// loaded into the image as its colour table.
using TGammaTable = std::array<uint8_t, 256>;

// Gamma exactly 1.0 is the identity. Otherwise T[i] is the low byte of Round(B x (i / B)^Gamma + 0.5), B
// being 256 for Gamma >= 1 and 254 below, rounded to the nearest integer with halves to the even one.
TGammaTable GammaTable(double Gamma);

// Replaces FileName with the 768 bytes of the table of Gamma: a new file takes the name (a link there is
// replaced, not followed). Raises EOSError naming the file and the reason when it cannot be written.
void WriteGammaTableFile(const std::string& FileName, double Gamma);
