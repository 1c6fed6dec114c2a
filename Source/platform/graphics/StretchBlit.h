#pragma once

// The stretched copy behind TCanvas::StretchDraw and StretchDIBits. Internal to the graphics library.

#include <vector>

#include "Graphics.h"

namespace kestra::detail {

// Draws Src (SrcWidth x SrcHeight opaque colours, top row first; both sizes above 0) into the destination
// (canvas coordinates, moved by the canvas origin)
// rectangle from (DestX, DestY) with the signed size DestWidth x DestHeight: a negative size covers
// [DestX + DestWidth, DestX) and mirrors along that axis. Destination pixel j of an axis (counted from the
// rectangle's first pixel, before mirroring) takes source pixel ((2j + 1) x S) div (2 x D) with COLORONCOLOR;
// with BLACKONWHITE it takes the bitwise AND of source pixels (j x S) div D .. ((j + 1) x S) div D - 1, or
// the pixel of the first rule where that range is empty (enlarging). Clipped to the canvas clip rectangle.
void StretchBlit(TCanvas& Canvas, int DestX, int DestY, int DestWidth, int DestHeight,
                 const std::vector<TColor32>& Src, int SrcWidth, int SrcHeight, TStretchBltMode Mode);

}  // namespace kestra::detail
