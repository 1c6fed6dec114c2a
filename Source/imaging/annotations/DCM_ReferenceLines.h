// Reference lines: the plane of each image of a series drawn on its scout image (a localizer) as a line
// numbered with the image's Instance Number, with the plane geometry and line clipping they use. The
// data-set list keeps the localizers and calls AddReferenceLines for every data set it adds while its
// AutoShowReffrenceLine is on; RegisterDicomAnnotations installs these functions as its hooks.
#pragma once

#include <array>

class TDicomAttributes;
class TDicomDataset;
class TDicomDatasets;
class TDicomDrawObject;
class TDicomImage;
struct TImagePlane;

using TVector3 = std::array<double, 3>;

TVector3 VectorCross(const TVector3& A, const TVector3& B);
float VectorDot(const TVector3& A, const TVector3& B);
TVector3 VectorScale(const TVector3& A, double Factor);
TVector3 VectorAdd(const TVector3& A, const TVector3& B);
TVector3 VectorSub(const TVector3& A, const TVector3& B);
float VectorDistance(const TVector3& A, const TVector3& B);

// False for parallel or coincident planes (their normals' cross product is next to 0).
bool PlanesIntersect(const TImagePlane& A, const TImagePlane& B);
// Where the segment P-Q meets the plane through Origin with Normal: 1 with the point in Point, 2 when the
// segment lies in the plane, 0 when it misses it.
int SegmentPlane(const TVector3& P, const TVector3& Q, const TVector3& Origin, const TVector3& Normal,
                 TVector3& Point);
// Distance from P to the segment A-B.
float PointSegmentDistance3D(const TVector3& A, const TVector3& B, const TVector3& P);
// Patient position (millimetres) of the pixel at Row, Column of the image of List (half a pixel back with
// HalfPixel); the origin when List has no image.
void PixelToPatient(TDicomAttributes& List, bool HalfPixel, double Row, double Column, TVector3& P);

// A line in the localizer's pixels; all 0 when there is none.
struct TReferenceLine {
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;
};
// The line where the plane of the image of Image meets the localizer Localizer, in the localizer's pixels;
// none for parallel planes, for planes that do not meet inside the images, and for a localizer without
// pixel spacing.
void ComputeReferenceLine(TDicomAttributes& Image, TDicomAttributes& Localizer, TReferenceLine& Line);
// Cuts the segment to the rectangle in one pass: true when what is left lies inside it.
bool ClipLine(int& X1, int& Y1, int& X2, int& Y2, int Left, int Top, int Right, int Bottom);

// True when value 2 of Image Type (0008,0008) is "LOCALIZER".
bool IsLocalizer(TDicomDataset* Dataset);
// With CheckLocalizer, a localizer is recorded in Sender's localizer list; otherwise the line of Dataset
// is added to the last localizer's annotations. Answers the line object added, or nullptr.
TDicomDrawObject* AddReferenceLines(TDicomDatasets& Sender, TDicomDataset* Dataset, bool CheckLocalizer);
// Removes every reference line (kind 18) of the image's annotations.
void ClearReferenceLines(TDicomImage& Image);
// Gives every reference line of the image's annotations the colour lines are made with, opaque white.
void RecolourReferenceLines(TDicomImage& Image);
// The LinkedIndex of the last reference line within 3 pixels of the image point (X, Y); -1 when none.
int ReferenceLineAt(TDicomImage& Image, double X, double Y);
