// The registration of the whole pixel pipeline. It sits above the pipeline's libraries (codecs, pixel,
// render, encode), so that none of them has to name a library above itself to install the others.
#pragma once

// Installs the image model (RegisterDicomImageModel), rendering (RegisterDicomRendering) and the pixel
// encoder's write hooks (RegisterDicomImageEncoding) into the data layer. Call once at start-up, before
// the first image is made; calling it again does no harm. DCM_Image.h declares it too.
void RegisterDicomImaging();
