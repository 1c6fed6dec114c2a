/*
 * Implements one annotation or measurement object. Points are stored in image pixels, with an
 * integer bounding box kept in step. On each use they are mapped to the screen by applying the
 * view's flips and quarter turn before the mapper's conversion. Measurements scale pixel distances
 * by the mapper's pixel size, or by 1 without a mapper, and are formatted into label text by kind.
 * HitTest checks handles in screen space, then the move area in image space.
 */
#include "DCM_DrawObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "DCM_DrawObjects.h"
#include "DrawGeometry.h"
#include "Exception.h"
#include "SysUtils.h"

namespace {

// Trunc into the int range: a zoom of 0, a huge scale or a far pan must not overflow a screen position.
int TruncToInt(double Value) {
  const int64_t t = Trunc(Value);
  return static_cast<int>(std::clamp<int64_t>(t, INT_MIN, INT_MAX));
}

// Kinds whose figure is the box of their first two points.
bool IsBoxKind(int Kind) {
  return (Kind >= 12 && Kind <= 16) || Kind == 18 || Kind == 19 || Kind == 24;
}

bool IsRegionKind(int Kind) {
  return Kind == 12 || Kind == 13 || Kind == 24;
}

// Distance from (X, Y) to the line through A and B; the distance to A when they coincide.
double LineDistance(double X, double Y, double AX, double AY, double BX, double BY) {
  const double length = std::hypot(BX - AX, BY - AY);
  if (length == 0.0) return std::hypot(X - AX, Y - AY);
  // Twice the triangle area over the base length, written out: A (0,0), B (10,0) and point (3,4)
  // give |10*4|/10 = 4. The line is unbounded, so callers pair this with Within.
  return std::fabs((AY - BY) * X + (BX - AX) * Y + AX * BY - BX * AY) / length;
}

bool Within(double Value, double A, double B, double Margin) {
  return Value >= std::min(A, B) - Margin && Value <= std::max(A, B) + Margin;
}

std::string F(double Value) {
  return FormatFloat("###,##0.00", Value);
}

int Sign(double Value) {
  return (Value > 0.0) - (Value < 0.0);
}

}  // namespace

// ---- TDicomDrawObject ----

TDicomDrawObject::TDicomDrawObject(TDicomDrawObjects* AOwner, TCoodZoom* AMapper)
    : Owner(AOwner), MapperRef(AMapper) {
  Font.SetColor(clRed);
}

TDicomDrawObject::~TDicomDrawObject() = default;

void TDicomDrawObject::AddPoint(float X, float Y) {
  if (Owner != nullptr) Owner->SetModified(true);
  FPoints.push_back({X, Y});
  const int x = TruncToInt(X);
  const int y = TruncToInt(Y);
  // Widens the current Bounds rather than rebuilding it: from the initial {65535, 65535, 0, 0}, a
  // first point (100, 50) gives Left = Right = 100 and Top = Bottom = 50.
  Bounds.Left = std::min(Bounds.Left, x);
  Bounds.Top = std::min(Bounds.Top, y);
  Bounds.Right = std::max(Bounds.Right, x);
  Bounds.Bottom = std::max(Bounds.Bottom, y);
  if (FPoints.size() == 1) {
    LabelX = X + 20;
    LabelY = Y + 20;
  }
}

float TDicomDrawObject::GetPointX(int Index) const {
  return Index >= 0 && Index < PointCount() ? FPoints[size_t(Index)].X : 0.0f;
}

float TDicomDrawObject::GetPointY(int Index) const {
  return Index >= 0 && Index < PointCount() ? FPoints[size_t(Index)].Y : 0.0f;
}

void TDicomDrawObject::SetPointX(int Index, float Value) {
  if (Index >= 0 && Index < PointCount()) FPoints[size_t(Index)].X = Value;
}

void TDicomDrawObject::SetPointY(int Index, float Value) {
  if (Index >= 0 && Index < PointCount()) FPoints[size_t(Index)].Y = Value;
}

const TCoodZoom& TDicomDrawObject::CheckedMapper() const {
  if (Owner == nullptr || Owner->GetImage() == nullptr || MapperRef == nullptr)
    throw Exception("No Image Data");
  return *MapperRef;
}

int TDicomDrawObject::ScreenX(float X, float Y) const {
  const TCoodZoom& m = CheckedMapper();
  const double w = m.Columns;
  const double h = m.Rows;
  double x = 0;
  // Rotation picks the image axis for the screen x: with Columns 512, Rows 256 and no flip,
  // Rotation 2 maps X 100 to 412 and Rotation 3 maps Y 56 to 200.
  switch (m.Rotation) {
    case 1:
      x = m.FlipH ? h - Y : Y;
      break;
    case 2:
      x = m.FlipH ? X : w - X;
      break;
    case 3:
      x = m.FlipH ? Y : h - Y;
      break;
    default:
      x = m.FlipH ? w - X : X;
      break;
  }
  return m.ImageToScreenX(float(x));
}

int TDicomDrawObject::ScreenY(float X, float Y) const {
  const TCoodZoom& m = CheckedMapper();
  const double w = m.Columns;
  const double h = m.Rows;
  double y = 0;
  switch (m.Rotation) {
    case 1:
      // Under Rotation 1 the screen y comes from image X, so the width w takes the part of the
      // height; FlipV chooses between the reversed and the straight value.
      y = m.FlipV ? X : w - X;
      break;
    case 2:
      y = m.FlipV ? Y : h - Y;
      break;
    case 3:
      y = m.FlipV ? w - X : X;
      break;
    default:
      y = m.FlipV ? h - Y : Y;
      break;
  }
  return m.ImageToScreenY(float(y));
}

int TDicomDrawObject::PointScreenX(int Index) const {
  CheckedMapper();
  if (Index < 0 || Index >= PointCount()) return 0;
  return ScreenX(FPoints[size_t(Index)].X, FPoints[size_t(Index)].Y);
}

int TDicomDrawObject::PointScreenY(int Index) const {
  CheckedMapper();
  if (Index < 0 || Index >= PointCount()) return 0;
  return ScreenY(FPoints[size_t(Index)].X, FPoints[size_t(Index)].Y);
}

int TDicomDrawObject::LabelScreenX() const {
  return ScreenX(LabelX, LabelY);
}

int TDicomDrawObject::LabelScreenY() const {
  return ScreenY(LabelX, LabelY);
}

void TDicomDrawObject::UpdateBounds() {
  // SetPointX and SetPointY leave Bounds alone, so it is rebuilt here. With no points it keeps the
  // initial value; otherwise it starts from the int extremes, so only the current points count.
  Bounds = TRect{65535, 65535, 0, 0};
  if (FPoints.empty()) return;
  Bounds = TRect{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const TDrawPoint& p : FPoints) {
    const int x = TruncToInt(p.X);
    const int y = TruncToInt(p.Y);
    Bounds.Left = std::min(Bounds.Left, x);
    Bounds.Top = std::min(Bounds.Top, y);
    Bounds.Right = std::max(Bounds.Right, x);
    Bounds.Bottom = std::max(Bounds.Bottom, y);
  }
}

void TDicomDrawObject::SetUnitMM(bool Value) {
  UnitMM = Value;
  UnitText = Value ? "MM" : "CM";
}

bool TDicomDrawObject::LastPointScreen(float& X, float& Y) const {
  if (Kind == 0 || FPoints.empty()) return false;
  X = float(PointScreenX(PointCount() - 1));
  Y = float(PointScreenY(PointCount() - 1));
  return Kind == 9 || PointCount() != 2;
}

bool TDicomDrawObject::DiagonalAt(int I) const {
  if (PointCount() < 2 || I < 0) return true;
  // The neighbour is the next point, or the previous one for the last point: I = 0 at (10, 20)
  // with (20, 10) next gives false != true, so true.
  const int j = I >= PointCount() - 1 ? I - 1 : I + 1;
  return (GetPointX(I) >= GetPointX(j)) != (GetPointY(I) >= GetPointY(j));
}

bool TDicomDrawObject::CornerDiagonalAt(int I) const {
  if (PointCount() < 2 || I < 0) return true;
  const int j = I >= PointCount() - 1 ? I - 1 : I + 1;
  return (GetPointX(I) >= GetPointX(j)) != (GetPointY(I) <= GetPointY(j));
}

// ---- Measurements ----

double TDicomDrawObject::SegmentLength(int I, int J) const {
  const double p = MapperRef != nullptr ? MapperRef->PixelSize : 1.0;
  const double dx = std::fabs(double(GetPointX(J)) - GetPointX(I)) * p;
  const double dy = std::fabs(double(GetPointY(J)) - GetPointY(I)) * p;
  return std::sqrt(dx * dx + dy * dy);
}

double TDicomDrawObject::GetLength() const {
  const int n = PointCount();
  double length = 0;
  // The open path counts only from 3 points; the closing segment to point 0 is added for kind 7,
  // or alone for exactly 2 points. Points (0,0), (3,0), (3,4) at pixel size 1 give 3 + 4 = 7, and
  // kind 7 adds 5 for 12.
  if (n >= 3)
    for (int i = 0; i + 1 < n; ++i) length += SegmentLength(i, i + 1);
  if (n >= 2 && (n == 2 || Kind == 7)) length += SegmentLength(n - 1, 0);
  return UnitMM ? length * 10 : length;
}

double TDicomDrawObject::GetArea() const {
  const int n = PointCount();
  if (n < 3) return 0;
  const double p = MapperRef != nullptr ? MapperRef->PixelSize : 1.0;
  double sum = 0;
  // Shoelace sum over every edge including the closing one, taken absolute so point order does not
  // matter: the unit square sums to 2, halves to 1, then scales by pixel size squared.
  for (int i = 0; i + 1 < n; ++i)
    sum += (double(FPoints[size_t(i)].X) - FPoints[size_t(i + 1)].X) *
           (double(FPoints[size_t(i + 1)].Y) + FPoints[size_t(i)].Y);
  const TDrawPoint& first = FPoints.front();
  const TDrawPoint& last = FPoints.back();
  sum += (double(last.X) - first.X) * (double(first.Y) + last.Y);
  return std::fabs(sum) * p * p / 2;
}

double TDicomDrawObject::GetVolume() const {
  const int n = PointCount();
  if (n < 3) return 0;
  const double p = MapperRef != nullptr ? MapperRef->PixelSize : 1.0;
  auto at = [this](int i) { return TDoubleVector{FPoints[size_t(i)].X, FPoints[size_t(i)].Y}; };
  // The base is the midpoint of the first and last points, and the tip is the interior point
  // farthest from it; farthest starting at -1 guarantees that some interior point becomes the tip.
  const TDoubleVector base = VectorScale(VectorAdd(at(0), at(n - 1)), 0.5);
  TDoubleVector tip = at(1);
  double farthest = -1;
  for (int i = 1; i <= n - 2; ++i)
    if (const double d = VectorDistance(at(i), base); d > farthest) {
      farthest = d;
      tip = at(i);
    }
  const double length = farthest * p;
  const TDoubleVector axis = VectorSub(tip, base);
  double width = 0;
  // For each interior point u, an edge whose ends give a different Sign of the dot product with
  // the axis crosses the line through u across the axis. The width is the largest distance from u
  // to such an edge's midpoint. With 3 points the k loop is empty, so the volume is 0.
  for (int u = 1; u <= n - 2; ++u)
    for (int k = 2; k <= n - 2; ++k) {
      const TDoubleVector c = at((u + k) % n);
      const TDoubleVector d = at((u + k + 1) % n);
      if (Sign(VectorDot(axis, VectorSub(c, at(u)))) == Sign(VectorDot(axis, VectorSub(d, at(u))))) continue;
      width = std::max(width, VectorDistance(at(u), VectorScale(VectorAdd(c, d), 0.5)));
    }
  width *= p;
  return width * (length * std::numbers::pi / 3 * width);
}

double TDicomDrawObject::GetAngle() const {
  if (PointCount() < 3) return 0;
  auto at = [this](int i) { return TDoubleVector{FPoints[size_t(i)].X, FPoints[size_t(i)].Y}; };
  return AngleAtVertex(at(0), at(1), at(2));
}

double TDicomDrawObject::GetCrossAngle() const {
  if (PointCount() < 4) return 0;
  const double ax = double(FPoints[1].X) - FPoints[0].X;
  const double ay = double(FPoints[1].Y) - FPoints[0].Y;
  const double bx = double(FPoints[3].X) - FPoints[2].X;
  const double by = double(FPoints[3].Y) - FPoints[2].Y;
  const double dot = ax * bx + ay * by;
  const double cross = ax * by - ay * bx;
  // Dot squared plus cross squared equals the product of the squared lengths, so norm is |a||b|
  // and the angle is unsigned, 0 to 180. For example, a = (1,0) and b = (0,2) give 90 degrees.
  const double norm = std::sqrt(dot * dot + cross * cross);
  // A ruler of length 0 has no direction.
  if (norm == 0.0) return 0;
  return ArcCos(dot / norm) * 180.0 / std::numbers::pi;
}

void TDicomDrawObject::GetMeasurementText(std::string& S) const {
  // Kind 9 with other than 3 points also leaves S unchanged. w and h come from the first two
  // points' box times pixel size, without GetLength's UnitMM factor.
  if (PointCount() < 2 || Kind > 10) return;
  const double p = MapperRef != nullptr ? MapperRef->PixelSize : 1.0;
  const double w = std::fabs(double(GetPointX(1)) - GetPointX(0)) * p;
  const double h = std::fabs(double(GetPointY(1)) - GetPointY(0)) * p;
  switch (Kind) {
    case 1:
      S = FormatFloat("###,###.00" + UnitText, RealLength);
      break;
    case 2:
    case 6:
      S = F(GetLength()) + UnitText;
      break;
    case 3:
      S = F(GetLength()) + UnitText + "\r\n,H:" + F(h);
      break;
    case 4:
      S = F(GetLength()) + UnitText + "\r\n,W:" + F(w);
      break;
    case 5:
      S = F(GetLength()) + UnitText + "\r\n,W:" + F(w) + "\r\n,H:" + F(h);
      if (h != 0) S += ",W/H:" + F(w / h);
      break;
    case 7:
      S = "L:" + F(GetLength()) + UnitText + "\r\n;AREA:" + F(GetArea());
      break;
    case 8:
      S = "V:" + F(GetVolume());
      break;
    case 9:
      if (PointCount() == 3) S = "a=" + F(GetAngle()) + "D";
      break;
    case 10: {
      const double scale = UnitMM ? 10 : 1;
      const double l1 = SegmentLength(0, 1) * scale;
      // The second ruler exists only once its two points do; until then only L1 is shown.
      const double l2 = PointCount() >= 4 ? SegmentLength(2, 3) * scale : 0;
      if (l2 != 0)
        S = "L1:" + F(l1) + UnitText + "\r\n,L2:" + F(l2) + UnitText + "\r\n,L1/L2:" + F(l1 / l2) +
            "\r\n,Angle:" + F(GetCrossAngle());
      else
        S = "L1:" + F(l1) + UnitText;
      break;
    }
    default:
      break;
  }
}

// ---- Hit test ----

bool TDicomDrawObject::NearSegments(int X, int Y) const {
  // A segment counts when the press lies in its screen box widened by 4 and within 8 pixels of its
  // line.
  for (int i = 0; i + 1 < PointCount(); ++i) {
    const double ax = PointScreenX(i), ay = PointScreenY(i);
    const double bx = PointScreenX(i + 1), by = PointScreenY(i + 1);
    if (Within(X, ax, bx, 4) && Within(Y, ay, by, 4) && LineDistance(X, Y, ax, ay, bx, by) < 8) return true;
  }
  return false;
}

uint8_t TDicomDrawObject::HitTest(int X, int Y) {
  // The result is also stored in HitKind. The checks run label, points, box corners, box edges,
  // then move, and the first match wins. NoHandles skips all but the move test, and Fixed skips
  // only that one.
  HitKind = kHitNone;
  const int n = PointCount();
  auto near = [X, Y](double PX, double PY) { return std::fabs(PX - X) <= 4 && std::fabs(PY - Y) <= 4; };
  if (!NoHandles) {
    // The label grab area reaches 40 pixels either side of the anchor horizontally and 20
    // vertically.
    if (std::fabs(double(X) - LabelScreenX()) < 40 && std::fabs(double(Y) - LabelScreenY()) < 20) {
      HitPoint = -1;
      return HitKind = kHitPoint;
    }
    for (int i = 0; i < n; ++i)
      if (near(PointScreenX(i), PointScreenY(i))) {
        HitPoint = i;
        return HitKind = kHitPoint;
      }
    if (n >= 2 && IsBoxKind(Kind)) {
      const double x0 = PointScreenX(0), y0 = PointScreenY(0);
      const double x1 = PointScreenX(1), y1 = PointScreenY(1);
      // These are the two box corners that are not stored points; HitPoint names the point whose X
      // the corner shares.
      if (near(x0, y1)) {
        HitPoint = 0;
        return HitKind = kHitCorner;
      }
      if (near(x1, y0)) {
        HitPoint = 1;
        return HitKind = kHitCorner;
      }
      // Edges 0 to 3 are the y0 row, the x1 column, the y1 row and the x0 column; HitEdge keeps
      // that index.
      const double edges[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x0, y1, x1, y1}, {x0, y0, x0, y1}};
      for (int e = 0; e < 4; ++e) {
        const double* s = edges[e];
        if (Within(X, s[0], s[2], 4) && Within(Y, s[1], s[3], 4) &&
            LineDistance(X, Y, s[0], s[1], s[2], s[3]) < 4) {
          HitEdge = e;
          return HitKind = kHitEdge;
        }
      }
    }
  }
  if (!Fixed && n >= 2) {
    const TCoodZoom& m = CheckedMapper();
    // The move test runs in image pixels against Bounds. Region kinds get margins of 4 on the left
    // and top but 40 right and 80 bottom. Other box kinds need the press inside the box. The rest
    // must be within 4 of the box and also near a segment on screen.
    const double x = m.ScreenToImageX(X, Y);
    const double y = m.ScreenToImageY(X, Y);
    bool hit = false;
    if (IsRegionKind(Kind))
      hit = x >= Bounds.Left - 4.0 && x <= Bounds.Right + 40.0 && y >= Bounds.Top - 4.0 &&
            y <= Bounds.Bottom + 80.0;
    else if (IsBoxKind(Kind))
      hit = x >= Bounds.Left && x <= Bounds.Right && y >= Bounds.Top && y <= Bounds.Bottom;
    else
      hit = x >= Bounds.Left - 4.0 && x <= Bounds.Right + 4.0 && y >= Bounds.Top - 4.0 &&
            y <= Bounds.Bottom + 4.0 && NearSegments(X, Y);
    if (hit) return HitKind = kHitMove;
  }
  return HitKind;
}
