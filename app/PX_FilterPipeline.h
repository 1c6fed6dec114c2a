#pragma once

// The plug-in filter pipeline of the filter engine (module PX_ImageLibrary): ApplyFilterFile runs the
// settings of one plug-in file on the image shown by a view, in place, with two hidden work views loaded
// from a work file; plus the soft-tissue step and the view-level filter operations it is built from.
//
// Images filtered: frame 0 of an image of one sample per pixel and more than 8 bits allocated whose frame
// holds at least Rows x Columns 16-bit samples (IsFilterableImage). Any other image is left exactly as it
// is. Everything runs on the window layer's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "PX_ImageKernels.h"
#include "PX_ImageLibrary.h"

class TDicomAttributes;
class TDicomDatasets;
class TDicomImage;
class TDicomView;
class TProgressBar;

// The progress bar that the background blur advances; set by the front end before a run, may be nullptr.
extern TProgressBar* FilterProgressBar;

// Runs the plug-in filter file FileName on the image shown by View. Nothing happens without a shown image
// or for an image that IsFilterableImage refuses. Errors of a step propagate; the steps already applied to
// the shown image stay, and the work views, the work file and the busy cursor are released on every path.
void ApplyFilterFile(const std::string& FileName, TDicomView* View);

// Binds a new data-set table to View, loads FileName into it, shows its first data set without text labels
// and rulers, windowed from its central region and fitted. The caller owns the answered table and frees it
// after View (or unbinds it first); a list bound before is only unbound.
std::unique_ptr<TDicomDatasets> LoadViewFromFile(TDicomView* View, const std::string& FileName);

// The soft-tissue step on frame 0 of the image shown by View: the library runs on a copy of the samples,
// which then replaces them. Answers -1 when the copy cannot be allocated ("Error allocating memory!" is
// shown), 0 when the image is not filterable, otherwise the library's answer.
int ApplySoftTissueFilter(TDicomView* View, bool Redraw);

// ---- Pieces of the pipeline ----

// Whether the filter works on Image: one sample per pixel, more than 8 bits allocated, and a frame 0 that
// decodes and holds at least Rows x Columns x 2 bytes. Decodes frame 0 when needed.
bool IsFilterableImage(TDicomImage* Image);
// Bits Stored (0028,0101) of Attributes; Default when the element is missing or cannot be read.
int ReadBitsStored(TDicomAttributes* Attributes, int Default);
// Whether the photometric interpretation of Image holds a "1" (MONOCHROME1: higher values are darker).
bool IsMono1(const TDicomImage* Image);
// The coefficient of the combination by the rule of Settings.Mode, from the histogram peaks of the
// sharpened copy (Peak4) and of the blurred background (Peak3); 0.55 when the rule sets none.
float ChooseCoefficient(const FilterFileSettings& Settings, uint16_t Peak4, uint16_t Peak3);
// Frame 0 of the image shown by View, as kind-dispatched samples or as 16-bit samples; a frame without
// data when View shows no image or frame 0 does not decode.
TPixelFrame ViewFrame(TDicomView* View);
TPixelFrame ViewFrame16(TDicomView* View);

// ---- Operations on a view (frame 0 of its image, in place) ----
void ApplyInvert(TDicomView* View);
void ApplyMedian3x3(TDicomView* View);
void ApplyRemoveCornerSaturation(TDicomView* View);
void ApplyReshape(TDicomView* View);
void ApplyBackgroundBlur(TDicomView* View, uint16_t Max, TProgressBar* ProgressBar, float Sigma);
void RescaleGrayLevels(TDicomView* View);
THistogramResult AnalyzeHistogram(TDicomView* View, uint32_t Threshold, uint16_t Max,
                                  THistogram16& Histogram);
void CopyPixels(TDicomView* Dest, TDicomView* Src);
void CombineWithBlur(TDicomView* Dest, TDicomView* Src, TDicomView* Blurred, float Coefficient, uint16_t Max);
void ApplyGammaTable16(TDicomView* View, uint16_t Max, bool Mono1, bool Redraw, int Count = 1);
void AutoWindowInner(TDicomView* View);
void AutoWindowOnRegion(TDicomView* View);
