#pragma once

// Drawing helpers shared by the standard controls: bevelled frames and captions in the colours of the
// platform's classic look.

#include <string>

#include "Graphics.h"
#include "GraphicsTypes.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

namespace ControlDrawing {

inline constexpr TColor kFace = clSilver;
inline constexpr TColor kHighlight = clWhite;
inline constexpr TColor kShadow = clGray;
inline constexpr TColor kDarkShadow = clBlack;
inline constexpr TColor kWindow = clWhite;
inline constexpr TColor kSelection = clNavy;
inline constexpr TColor kDisabledText = clGray;

// A frame of Width pixels inside R: TopLeft on the top and left edges, BottomRight on the others. Answers R
// shrunk by the frame.
TRect Frame3D(TCanvas& Canvas, TRect R, TColor TopLeft, TColor BottomRight, int Width = 1);
// A raised (button) or sunken (edit, well) two-pixel edge inside R; answers the inside.
TRect RaisedEdge(TCanvas& Canvas, const TRect& R);
TRect SunkenEdge(TCanvas& Canvas, const TRect& R);
// Fills R with a solid colour.
void Fill(TCanvas& Canvas, const TRect& R, TColor Color);
// One line of Text placed in R by the alignment and layout, clipped to R, with a clear brush; disabled text
// is drawn grey.
void Caption(TCanvas& Canvas, const TRect& R, const std::string& Text, TAlignment Alignment,
             TTextLayout Layout, bool Enabled = true);
// As Caption, with the text starting at X (it may start left of R, as scrolled text does).
void CaptionAt(TCanvas& Canvas, const TRect& R, int X, const std::string& Text, TTextLayout Layout,
               bool Enabled = true);
// A small filled triangle pointing down (Down) or up, centred in R.
void Arrow(TCanvas& Canvas, const TRect& R, bool Down, TColor Color);

}  // namespace ControlDrawing
