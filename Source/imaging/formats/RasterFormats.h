#pragma once

// Registration of the raster file formats with the picture class.

#include <string>

#include "Picture.h"

// Registers a graphic class under an extension (without the dot) and a description.
void RegisterRasterFormat(const std::string& Extension, const std::string& Description,
                          const std::string& ClassName, TGraphicFactory Create);

// Registers every raster format of the toolkit (TIF, TIFF, JPG, JPEG, TGA, VST, AFI, PCX, PCC, DCX, PPM, PGM,
// PBM, in this order) and the DIB graphic as the reader of the bitmap clipboard format, each only where no
// class is registered: a program's own reader of a format stays. Called once at start-up; calling it again
// does no harm.
void RegisterRasterFormats();
