#pragma once

// Rows of 3-byte pixels between the files' red, green, blue order and the DIB's blue, green, red order.

#include <cstddef>
#include <cstdint>
#include <vector>

// Copies Pixels 3-byte pixels from Source to Dest with the first and third byte of each exchanged (the same
// operation in both directions). Source and Dest are either the same row or do not overlap.
void CopySwappingRedBlue(const uint8_t* Source, uint8_t* Dest, size_t Pixels);

using TRgbSwap = void (*)(const uint8_t* Source, uint8_t* Dest, size_t Pixels);
// Every form of CopySwappingRedBlue this processor can run, fastest first: the first is the one used. The
// forms differ only in speed, so tests compare them all.
std::vector<TRgbSwap> RgbSwapForms();
