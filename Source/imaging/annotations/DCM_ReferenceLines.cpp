/*
 * Draws, on a localizer image, the line where another image's plane crosses it, and manages those
 * lines among the localizer's annotations. PixelToPatient maps pixel positions into patient
 * millimetres through each image's plane. ComputeReferenceLine cuts one image's edges with the
 * other plane, turns the two crossings into localizer pixels by their distance to its edge lines
 * (LocalizerCoordinate), and clips the result with ClipLine. AddReferenceLines reads the data-set
 * list's localizers as shared state and adds the line as an annotation whose LinkedIndex names the
 * source data set, which ReferenceLineAt reports back on a hit.
 */
#include "DCM_ReferenceLines.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_ValueText.h"
#include "DrawGeometry.h"
#include "SysUtils.h"

TVector3 VectorCross(const TVector3& A, const TVector3& B) {
  return {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
}

float VectorDot(const TVector3& A, const TVector3& B) {
  return static_cast<float>(A[0] * B[0] + A[1] * B[1] + A[2] * B[2]);
}

TVector3 VectorScale(const TVector3& A, double Factor) {
  return {A[0] * Factor, A[1] * Factor, A[2] * Factor};
}

TVector3 VectorAdd(const TVector3& A, const TVector3& B) {
  return {A[0] + B[0], A[1] + B[1], A[2] + B[2]};
}

TVector3 VectorSub(const TVector3& A, const TVector3& B) {
  return {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
}

float VectorDistance(const TVector3& A, const TVector3& B) {
  const TVector3 d = VectorSub(A, B);
  return static_cast<float>(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

bool PlanesIntersect(const TImagePlane& A, const TImagePlane& B) {
  const TVector3 c = VectorCross(A.Normal, B.Normal);
  // Sums the absolute components of the normals' cross product; below 1e-8 the normals count as
  // parallel.
  return std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) >= 1e-8;
}

int SegmentPlane(const TVector3& P, const TVector3& Q, const TVector3& Origin, const TVector3& Normal,
                 TVector3& Point) {
  const TVector3 u = VectorSub(Q, P);
  // t solves Normal·(P + t·u − Origin) = 0. Example: P (0,0,0), Q (0,0,10), Origin (0,0,4), Normal
  // (0,0,1) give den 10, num 4, t 0.4 and the point (0,0,4).
  const double den = VectorDot(Normal, u);
  const double num = -VectorDot(Normal, VectorSub(P, Origin));
  // A segment parallel to the plane gives 2 only when P lies exactly in it; otherwise 0.
  if (std::fabs(den) < 1e-8) return num == 0.0 ? 2 : 0;
  const double t = num / den;
  // Crossings beyond either end of the segment count as misses.
  if (t < 0.0 || t > 1.0) return 0;
  Point = VectorAdd(P, VectorScale(u, t));
  return 1;
}

float PointSegmentDistance3D(const TVector3& A, const TVector3& B, const TVector3& P) {
  const TVector3 ab = VectorSub(B, A);
  // a is the projection of P − A onto ab, scaled by ab's length. a ≥ length2 means beyond B; a ≤ 0
  // means before A. A zero-length segment gives a = length2 = 0, takes B, and divides by nothing.
  const double a = VectorDot(VectorSub(P, A), ab);
  const double length2 = VectorDot(ab, ab);
  TVector3 nearest = A;
  if (a >= length2)
    nearest = B;
  else if (a > 0.0)
    nearest = VectorAdd(A, VectorScale(ab, a / length2));
  return VectorDistance(P, nearest);
}

void PixelToPatient(TDicomAttributes& List, bool HalfPixel, double Row, double Column, TVector3& P) {
  P = {};
  TDicomImage* image = List.GetImageData();
  if (image == nullptr) return;
  const double r = HalfPixel ? Row - 0.5 : Row;
  const double c = HalfPixel ? Column - 0.5 : Column;
  const TImagePlane plane = image->GetImagePlane();
  // Spacing times ten gives millimetres, and rows step along ColumnDirection. Example: row 10 at
  // spacing 0.05 (0.5 mm) lies 5 mm along it, or 4.75 mm with HalfPixel.
  P = VectorAdd(plane.Position, VectorAdd(VectorScale(plane.ColumnDirection, r * image->PixelSpacingY * 10.0),
                                          VectorScale(plane.RowDirection, c * image->PixelSpacingX * 10.0)));
}

namespace {

constexpr TColor32 kReferenceLineColor = 0xFFFFFFFF;  // opaque white

int RoundToInt(double Value) {
  // Clamped before the cast, so a far-off coordinate cannot overflow int.
  return static_cast<int>(std::clamp<int64_t>(Round(Value), -1000000000, 1000000000));
}

// Up to two points where the edges of the image of List meet the plane.
std::vector<TVector3> EdgeCrossings(TDicomAttributes& List, const TImagePlane& Plane) {
  // Precondition: List has an image, which is dereferenced without a check.
  TDicomImage& image = *List.GetImageData();
  const double R = image.Rows, C = image.Columns;
  // Each row is one edge from (row, column) to (row, column): left column, right column, top row,
  // bottom row.
  const double edges[4][4] = {{0, 0, R, 0}, {0, C, R, C}, {0, 0, 0, C}, {R, 0, R, C}};
  std::vector<TVector3> found;
  for (const auto& e : edges) {
    TVector3 p, q, at;
    PixelToPatient(List, true, e[0], e[1], p);
    PixelToPatient(List, true, e[2], e[3], q);
    // Edges that lie in the plane (2) or miss it add nothing; at most two crossings are kept.
    if (SegmentPlane(p, q, Plane.Position, Plane.Normal, at) == 1) found.push_back(at);
    if (found.size() == 2) break;
  }
  return found;
}

// The localizer pixel coordinate of P along one axis, from its distances to the two long lines through the
// first and the last pixel line of that axis. Spacing: millimetres per pixel along it; Extent: pixels.
int LocalizerCoordinate(TDicomAttributes& Localizer, const TVector3& P, bool Columns, double Spacing,
                        int Extent, int Across) {
  TVector3 a1, a2, b1, b2;
  // The lines reach 200 times the other extent, in pixels, out on either side, so a crossing near
  // the image meets them inside the segment and not at its end.
  const double far = 200.0 * Across;
  if (Columns) {
    PixelToPatient(Localizer, true, -far, 0, a1);
    PixelToPatient(Localizer, true, far, 0, a2);
    PixelToPatient(Localizer, true, -far, Extent, b1);
    PixelToPatient(Localizer, true, far, Extent, b2);
  } else {
    PixelToPatient(Localizer, true, 0, -far, a1);
    PixelToPatient(Localizer, true, 0, far, a2);
    PixelToPatient(Localizer, true, Extent, -far, b1);
    PixelToPatient(Localizer, true, Extent, far, b2);
  }
  const double d1 = PointSegmentDistance3D(a1, a2, P);
  const double d2 = PointSegmentDistance3D(b1, b2, P);
  const double size = Extent * Spacing;
  // For a P between the two lines, d1 + d2 equals size. A sum more than 10 mm over it, with d1
  // within size, puts P outside beside the first line, so the coordinate is negative. Spacing 1,
  // Extent 256: d1 20, d2 276 gives −20; d1 100, d2 156 gives 100; d1 300 is beyond size and gives
  // 300.
  if (size >= d1 && size + 10 < double(Round(d1 + d2))) return -RoundToInt(d1 / Spacing);
  return RoundToInt(d1 / Spacing);
}

}  // namespace

void ComputeReferenceLine(TDicomAttributes& Image, TDicomAttributes& Localizer, TReferenceLine& Line) {
  // Reset first, so every early return leaves a line of zeros, which callers read as none.
  Line = {};
  TDicomImage* image = Image.GetImageData();
  TDicomImage* localizer = Localizer.GetImageData();
  if (image == nullptr || localizer == nullptr) return;
  const double sxL = localizer->PixelSpacingX * 10.0;
  const double syL = localizer->PixelSpacingY * 10.0;
  // Pixel coordinates on a localizer without spacing cannot be worked out: no line.
  if (!(sxL > 0.0) || !(syL > 0.0)) return;
  const TImagePlane planeI = image->GetImagePlane();
  const TImagePlane planeL = localizer->GetImagePlane();
  if (!PlanesIntersect(planeL, planeI)) return;
  const int rowsL = localizer->Rows, colsL = localizer->Columns;
  // When the localizer's width in millimetres exceeds the image's PixelSpacingX times ten times
  // its Rows, the image's edges are cut with the localizer's plane; otherwise the localizer's
  // edges are cut with the image's plane.
  const std::vector<TVector3> points = colsL * sxL > image->PixelSpacingX * 10.0 * image->Rows
                                           ? EdgeCrossings(Image, planeL)
                                           : EdgeCrossings(Localizer, planeI);
  if (points.size() < 2) return;
  // Across is the other axis's extent, which only sets how far the edge lines reach.
  int x1 = LocalizerCoordinate(Localizer, points[0], true, sxL, colsL, rowsL);
  int y1 = LocalizerCoordinate(Localizer, points[0], false, syL, rowsL, colsL);
  int x2 = LocalizerCoordinate(Localizer, points[1], true, sxL, colsL, rowsL);
  int y2 = LocalizerCoordinate(Localizer, points[1], false, syL, rowsL, colsL);
  // Clipped two pixels inside the localizer's border.
  ClipLine(x1, y1, x2, y2, 2, 2, colsL - 2, rowsL - 2);
  // A line that clips down to one point counts as none.
  if (x1 != x2 || y1 != y2) Line = {double(x1), double(y1), double(x2), double(y2)};
}

bool ClipLine(int& X1, int& Y1, int& X2, int& Y2, int Left, int Top, int Right, int Bottom) {
  constexpr unsigned kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8;
  // Outcodes: one bit for each side of the rectangle that the point lies beyond.
  const auto sides = [&](int X) { return (X < Left ? kLeft : 0u) | (X > Right ? kRight : 0u); };
  const auto code = [&](int X, int Y) {
    return sides(X) | (Y < Top ? kAbove : 0u) | (Y > Bottom ? kBelow : 0u);
  };
  unsigned c1 = code(X1, Y1), c2 = code(X2, Y2);
  // Both points beyond the same side: rejected. Both inside: accepted unchanged.
  if ((c1 & c2) != 0 || (c1 == 0 && c2 == 0)) return c1 == 0 && c2 == 0;
  // Vertical sides are cut first. The two points are not beyond the same side here, so Y2 differs
  // from Y1 and the divisor is not zero.
  if (c1 & (kAbove | kBelow)) {
    const int yb = c1 & kBelow ? Bottom : Top;
    X1 += MulDiv(yb - Y1, X2 - X1, Y2 - Y1);
    Y1 = yb;
    // Only the horizontal bits are recomputed, because Y1 now lies on Top or Bottom.
    c1 = sides(X1);
  }
  if (c2 & (kAbove | kBelow)) {
    const int yb = c2 & kBelow ? Bottom : Top;
    X2 += MulDiv(yb - Y2, X2 - X1, Y2 - Y1);
    Y2 = yb;
    c2 = sides(X2);
  }
  // After the vertical cut, points beyond the same horizontal side give false, and points both
  // inside need no horizontal cut.
  if ((c1 & c2) == 0 && !(c1 == 0 && c2 == 0)) {
    if (c1 != 0) {
      const int xb = c1 & kLeft ? Left : Right;
      Y1 += MulDiv(xb - X1, Y2 - Y1, X2 - X1);
      X1 = xb;
    }
    if (c2 != 0) {
      const int xb = c2 & kLeft ? Left : Right;
      Y2 += MulDiv(xb - X2, Y2 - Y1, X2 - X1);
      X2 = xb;
    }
    // Answers true after the horizontal cut without testing the result again.
    return true;
  }
  return c1 == 0 && c2 == 0;
}

bool IsLocalizer(TDicomDataset* Dataset) {
  TDicomAttributes* list = Dataset != nullptr ? Dataset->GetAttributes() : nullptr;
  TDicomAttribute* type = list != nullptr ? list->Find(0x0008, 0x0008) : nullptr;
  return type != nullptr && type->GetCount() > 2 && Trim33(type->GetAsString(2)) == "LOCALIZER";
}

TDicomDrawObject* AddReferenceLines(TDicomDatasets& Sender, TDicomDataset* Dataset, bool CheckLocalizer) {
  TDicomAttributes* list = Dataset != nullptr ? Dataset->GetAttributes() : nullptr;
  if (list == nullptr || list->GetImageData() == nullptr) return nullptr;
  // A localizer is only recorded and never gets a line itself.
  if (CheckLocalizer && IsLocalizer(Dataset)) {
    Sender.AddLocalizer(list);
    return nullptr;
  }
  const std::vector<TDicomAttributes*>& localizers = Sender.GetLocalizers();
  // No line when there is no localizer yet, or when the data set is itself a recorded localizer.
  if (localizers.empty() || std::find(localizers.begin(), localizers.end(), list) != localizers.end())
    return nullptr;
  // Lines always go to the most recently recorded localizer.
  TDicomAttributes* localizer = localizers.back();
  TDicomImage* shown = localizer->GetImageData();
  if (shown == nullptr || shown->DrawObjects == nullptr) return nullptr;
  TReferenceLine line;
  ComputeReferenceLine(*list, *localizer, line);
  // All zeros from ComputeReferenceLine means there is no line.
  if (line.X1 == line.X2 && line.Y1 == line.Y2) return nullptr;
  TDicomDrawObject* object = shown->DrawObjects->AddObject(kDrawObjectReferenceLine);
  object->Fixed = true;
  object->NoHandles = true;
  // This index is what ReferenceLineAt answers for a hit on the line.
  object->LinkedIndex = Sender.IndexOfDataset(Dataset);
  object->AddPoint(static_cast<float>(line.X1), static_cast<float>(line.Y1));
  object->AddPoint(static_cast<float>(line.X2), static_cast<float>(line.Y2));
  // Labelled with the data set's Instance Number (0020,0013).
  object->Text = Trim33(list->GetString(0x0020, 0x0013));
  object->Color = kReferenceLineColor;
  return object;
}

void ClearReferenceLines(TDicomImage& Image) {
  TDicomDrawObjects* list = Image.DrawObjects.get();
  if (list == nullptr || list->GetCount() == 0) return;
  // Marked modified whenever the list has objects, even when none of them is a line.
  list->SetModified(true);
  // Walks backwards so that deleting an item does not shift the ones still to visit.
  for (int i = list->GetCount() - 1; i >= 0; --i)
    if (list->GetItem(i)->Kind == kDrawObjectReferenceLine) list->Delete(i);
}

void RecolourReferenceLines(TDicomImage& Image) {
  TDicomDrawObjects* list = Image.DrawObjects.get();
  if (list == nullptr) return;
  for (int i = 0; i < list->GetCount(); ++i)
    if (TDicomDrawObject* o = list->GetItem(i); o->Kind == kDrawObjectReferenceLine)
      o->Color = kReferenceLineColor;
}

int ReferenceLineAt(TDicomImage& Image, double X, double Y) {
  TDicomDrawObjects* list = Image.DrawObjects.get();
  if (list == nullptr) return -1;
  // Searched from the end, so among overlapping lines the last one added wins.
  for (int i = list->GetCount() - 1; i >= 0; --i) {
    const TDicomDrawObject& o = *list->GetItem(i);
    if (o.Kind != kDrawObjectReferenceLine || o.PointCount() < 2) continue;
    TDoubleVector nearest;
    double t = 0;
    const double d = PointSegmentDistance({X, Y}, {o.GetPointX(0), o.GetPointY(0)},
                                          {o.GetPointX(1), o.GetPointY(1)}, nearest, t);
    // A point within 3 pixels of the segment counts as a hit.
    if (d < 3) return o.LinkedIndex;
  }
  return -1;
}
