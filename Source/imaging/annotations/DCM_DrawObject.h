#pragma once

// One annotation or measurement object (TDicomDrawObject). Objects keep their points in image pixels and
// map them to the screen through the image's mapper (TCoodZoom, DCM_ImageAttachments.h) at every use.
// Drawing into bitmaps is in DCM_DrawObjectPaint.cpp.

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_ImageAttachments.h"
#include "Graphics.h"
#include "GraphicsTypes.h"

class TDicomDrawObjects;
class TVemBitmap32;

// Kinds of annotation objects.
inline constexpr int kDrawObjectLUTRegion = 19;
inline constexpr int kDrawObjectReferenceLine = 18;

// One image point of an object.
struct TDrawPoint {
  float X = 0;
  float Y = 0;
};

// Results of HitTest.
inline constexpr uint8_t kHitNone = 0;
inline constexpr uint8_t kHitMove = 1;
inline constexpr uint8_t kHitPoint = 2;  // a point, or the label (HitPoint -1)
inline constexpr uint8_t kHitCorner = 3;
inline constexpr uint8_t kHitEdge = 4;

// One annotation or measurement object.
class TDicomDrawObject : public TObject {
 public:
  // Owner: the list that holds the object; Mapper: its image's mapper. Either may be nullptr for an object
  // not yet placed; mapping to the screen then raises "No Image Data".
  TDicomDrawObject(TDicomDrawObjects* AOwner, TCoodZoom* AMapper);
  ~TDicomDrawObject() override;

  // Appends a point and widens Bounds; the first point places the label anchor 20 pixels below and right
  // of it. Marks the owner list modified.
  void AddPoint(float X, float Y);
  int PointCount() const { return static_cast<int>(FPoints.size()); }
  // 0 outside the list.
  float GetPointX(int Index) const;
  float GetPointY(int Index) const;
  // Ignored outside the list.
  void SetPointX(int Index, float Value);
  void SetPointY(int Index, float Value);
  // Screen position of a point (0 outside the list) or of the label anchor. Raise "No Image Data" when the
  // owner list has no image.
  int PointScreenX(int Index) const;
  int PointScreenY(int Index) const;
  int LabelScreenX() const;
  int LabelScreenY() const;
  void UpdateBounds();
  TRect GetBoundingRect() const { return Bounds; }
  void SetLabelMode(uint8_t Mode) { LabelMode = Mode; }
  void SetUnitMM(bool Value);
  void SetFont(const TFont& Value) { Font.Assign(Value); }

  // What a press at screen (X, Y) would grab; stores HitKind and HitPoint or HitEdge.
  virtual uint8_t HitTest(int X, int Y);
  // Screen position of the last point; false for kind 0 or no points. True only when the creation preview
  // applies (an angle, or a point count other than 2).
  bool LastPointScreen(float& X, float& Y) const;
  // Whether dragging point I runs along the rising diagonal (north-east/south-west) rather than the falling
  // one, judged from its neighbour; true with fewer than 2 points or I < 0. CornerDiagonalAt is the same for
  // the corners of a box.
  bool DiagonalAt(int I) const;
  bool CornerDiagonalAt(int I) const;

  // Measurement figures; lengths in centimetres, or millimetres with UnitMM.
  double GetLength() const;
  double GetArea() const;    // square centimetres
  double GetVolume() const;  // no unit
  double GetAngle() const;   // degrees at the second point
  double GetCrossAngle() const;
  // The label text of the kinds that measure; S is left as it is for the others and for fewer than 2
  // points.
  void GetMeasurementText(std::string& S) const;

  // Label, then figure, in the bitmap of the view (DCM_DrawObjectPaint.cpp).
  void Draw(TVemBitmap32& Bitmap, int FontSize);
  void DrawHandles(TVemBitmap32& Bitmap);

  TDicomDrawObjects* Owner;
  TCoodZoom* MapperRef;
  TRect Bounds{65535, 65535, 0, 0};
  int Kind = 0;
  int LabelNumber = 0;
  std::string MeasurementText;
  float LabelX = 0;
  float LabelY = 0;
  std::string Text;
  double RealLength = 1.0;
  int Frame = 0;
  bool UnitMM = false;
  TFont Font;
  std::string UnitText = "CM";
  uint8_t HitKind = kHitNone;
  int HitPoint = -1;
  int HitEdge = -1;
  TColor32 Color = 0xFFFF0000;
  bool Fixed = false;
  bool NoHandles = false;
  int SplitIndex = -1;
  uint8_t LabelMode = 0;
  int LinkedIndex = -1;

 private:
  const TCoodZoom& CheckedMapper() const;
  // Screen position of an image point through the mapper, flips and quarter turn.
  int ScreenX(float X, float Y) const;
  int ScreenY(float X, float Y) const;
  // Length of segment I-J in centimetres.
  double SegmentLength(int I, int J) const;
  bool NearSegments(int X, int Y) const;
  void DrawFigure(TVemBitmap32& Bitmap, int FontSize);
  void DrawLabel(TVemBitmap32& Bitmap, int FontSize);

  std::vector<TDrawPoint> FPoints;
};
