// Rendering of an image's current frame into a bitmap (TDicomImage::RenderToBitmap32 / RenderToBitmap),
// and the free helpers that go with it: the stretched DIB draw, the thumbnail of an element list, the
// patient orientation letters.
//
// TDicomImage::RenderToBitmap32(Bitmap):
//   1. No current frame: Bitmap becomes 512 x 512 (cleared to 0x00000000), its font size 40 and red, and
//      "No Image Data" is written at (0, 256); false. A frame without data, or one that cannot be decoded:
//      the same with "No Image Data or decompress fail"; false.
//   2. Default window: when WindowWidth is 0, WindowWidth := MaxValue - MinValue of the frame and
//      WindowCenter := MinValue + WindowWidth / 2 (kept in the image). Any other width is used as it is.
//   3. The stored window (GetStoredWindow) and the inversion (GetDisplayInvert) go to the kernel that fits
//      the decoded frame (DCM_DisplayKernels.h): colour frames by the byte order recorded in the frame
//      (R,G,B, planes, or B,G,R), gray frames by sample size and sign (8, 16 or 32 bits). A window of
//      High = Low draws the threshold picture (samples above it white, the others black).
//   4. Pixel aspect (PixelAspect not 1): the picture is resampled (cubic kernel) to Columns x
//      Trunc(Rows x PixelAspect) when AspectByHeight, else Trunc(Columns / PixelAspect) x Rows.
//   5. Marker: when private (2811,020D) is 1 and (2811,020E) = x and (2811,020F) = y are not 0, the
//      rectangle (x - 20, y - 20) .. (x + 20, y + 20) (right and bottom excluded) is filled opaque red.
//   6. Overlay planes: every bitmap pixel whose image pixel has one of the bits 0 .. OverlayCount - 1 set in
//      OverlayPlane (file orientation, Columns x Rows words) becomes opaque yellow 0xFFFFFF00; the image
//      pixel of a bitmap pixel follows the pixel aspect, the rotation and the flips of the picture.
//   7. True. Bitmap reports one change.
// TDicomImage::RenderToBitmap(Bitmap) does steps 2 to 5 into a pf24bit TBitmap (the marker as a red
// ellipse, the aspect by a stretched draw); with nothing to draw it draws nothing and answers false.
#pragma once

#include <array>
#include <string>

#include "DCM32.h"
#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "Graphics.h"
#include "GraphicsTypes.h"

inline constexpr uint16_t kMarkerGroup = 0x2811;
inline constexpr uint16_t kMarkerFlagElement = 0x020D;
inline constexpr uint16_t kMarkerXElement = 0x020E;
inline constexpr uint16_t kMarkerYElement = 0x020F;
inline constexpr TColor32 kMarkerColor = 0xFFFF0000u;
inline constexpr TColor32 kOverlayColor = 0xFFFFFF00u;
inline constexpr const char* kNoImageDataText = "No Image Data";
inline constexpr const char* kDecompressFailText = "No Image Data or decompress fail";

// Copies Bitmap's device-independent bits (GetDIBSizes, GetDIB with the bitmap's palette) and draws them
// with StretchDIBits (SRCCOPY, DIB_RGB_COLORS) from the whole bitmap into Rect of Canvas. Unless the bitmap
// is monochrome the canvas's stretch mode is set to COLORONCOLOR first (and left so).
void StretchDrawDIB(TCanvas& Canvas, const TRect& Rect, const TBitmap& Bitmap);

// The thumbnail of an element list: nothing unless List holds Pixel Data (7FE0,0010) and its image renders
// (RenderToBitmap). A picture larger than 1024 pixels on a side is first scaled so that its larger side is
// 1024; it is then drawn (StretchDrawDIB) as large as fits, keeping its aspect ratio and centred, into Rect
// with its right and bottom edges moved in by 2 pixels. Exceptions of making or decoding the image pass.
void DrawDicomThumbnail(TCanvas& Canvas, const TRect& Rect, TDicomAttributes* List);

// Installs the thumbnail drawing of the data-set list (TDicomDatasets::DrawThumbnail) and keeps the other
// data-set list hooks. Call once at start-up, RegisterDicomImaging calls it; calling it again does no harm.
void RegisterDicomRendering();

// The text of a region-of-interest annotation: "AV:%4.2f\r\nSD:%4.2f\r\nAR:%4.2f" of the mean, standard
// deviation and area from TDicomImage::GetRegionStatistics.
std::string FormatRegionStatistics(double Mean, double StdDev, double Area);

// Letters of a patient direction (+x the patient's left, +y posterior, +z superior), negated first when
// Opposite: "L"/"R" for x >= 0 / < 0, "P"/"A" for y, "S"/"I" for z; up to three letters, by falling
// magnitude (ties: x, y, z), of the components larger than 0.2, separated by one blank. (0.7, 0.7, 0.1)
// gives "L P"; (0.1, 0.15, 0.19) gives "".
void GetOrientationLetters(const std::array<double, 3>& Direction, bool Opposite, std::string& Text);
