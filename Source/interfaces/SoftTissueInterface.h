#pragma once

#include <cstdint>

// The calling interface of the soft-tissue filter library "ZADurara.dll", shared by the front end's binding
// and the stand-in library that tests and the demo load in its place.
//
// Both entries take the image, the rectangle to process and one integer, work on the samples in place and
// answer an integer that the front end does not use.

// The image handed to the library. Size holds sizeof(TSoftTissueImage) (24 bytes on a 64-bit system), so
// the library can tell the layout it was given.
struct TSoftTissueImage {
  uint32_t Size = sizeof(TSoftTissueImage);
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Reserved = 0;
  uint16_t* Samples = nullptr;  // Width x Height unsigned 16-bit samples, row by row
};
static_assert(sizeof(void*) != 8 || sizeof(TSoftTissueImage) == 24);

// Inclusive pixel rectangle.
struct TSoftTissueRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};
static_assert(sizeof(TSoftTissueRect) == 16);

// Filter entry: Value is the strength. Invert entry: Value is the largest sample value.
using TSoftTissueEntry = int32_t (*)(TSoftTissueImage* Image, TSoftTissueRect* Rect, int32_t Value);

inline constexpr const char* SoftTissueLibraryName = "ZADurara.dll";
inline constexpr const char* SoftTissueFilterEntryName = "_LodFilterDentalSoftTissue";
inline constexpr const char* SoftTissueInvertEntryName = "_LodInvert";
inline constexpr int32_t SoftTissueStrength = 150;
