#pragma once

#include <cstdint>
#include <string>

#include "SoftTissueInterface.h"

// The binding of the plug-in filter engine to the soft-tissue filter library "ZADurara.dll" (its interface
// in SoftTissueInterface.h). The library is loaded by absolute path only, never through the library search
// path, and unloaded after every filter run. Window-layer thread only.

// The library file to load; when empty (the default), SoftTissueLibraryName in the program's own folder.
// The front end fills it from the setting SoftTissueLibraryValueName when that holds an absolute path; tests
// point it at the stand-in library.
extern std::string SoftTissueLibraryFileName;
inline constexpr const char* SoftTissueLibraryValueName = "SoftTissueLibrary";
// The absolute path that LoadSoftTissueLibrary loads.
std::string GetSoftTissueLibraryPath();

// Loads the library unless it is loaded; a load counts by its handle alone. A library without the filter
// entry shows "Error 1...", one without the invert entry "Error 2..." (plain message boxes); it then stays
// loaded, and CallSoftTissueFilter skips its step.
void LoadSoftTissueLibrary();
bool SoftTissueLibraryLoaded();
// Unloads the library (nothing when it is not loaded).
void FreeSoftTissueLibrary();

// Runs the library on Width x Height samples in place, Samples row by row: for an image that is not
// MONOCHROME1 the samples are inverted against Max by the library before and after its filter, so that the
// filter sees bright as dense. Up to 10 load attempts; the library is unloaded afterwards. Answers the last
// entry's result, or 0 when nothing ran (no library, an entry missing, an empty image).
int CallSoftTissueFilter(uint16_t* Samples, uint16_t Max, bool Mono1, int Width, int Height);
