// Drawing of the annotation objects into a 32-bit bitmap, checked at a few pixels, and the view's pass
// over the objects of its image.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DCM32.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "PixelTestSupport.h"

namespace {

using pixeltest::Bytes;

// kGray is the ground the fixture paints; kRed is the colour these tests expect from objects whose
// Color is left unchanged.
constexpr TColor32 kGray = 0xFF808080;
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kWhite = 0xFFFFFFFF;
constexpr TColor32 kBlack = 0xFF000000;

using Points = std::vector<std::pair<float, float>>;

// A 200 x 200 image shown at scale 1 with its origin at the bitmap's corner, on a gray 200 x 200 bitmap.
// The overlay font size is then 5 and figure lines are one pixel wide.
class DrawObjectPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDicomAnnotations();
    List = pixeltest::MakeImageList({.Rows = 200, .Columns = 200}, tsExplicitVRLittleEndian, Bytes(40000));
    Image = std::make_unique<TDicomImage>(List.get());
    Image->SetViewport(TRect{}, TRect{}, 1.0, 0.1);
    Bitmap.SetSize(200, 200);
    Bitmap.FillRectS(0, 0, 200, 200, kGray);
  }
  // Unlike the mouse tests' helper, the object is not added to the list: the caller owns it and
  // can draw it alone or Add it.
  std::unique_ptr<TDicomDrawObject> Make(int Kind, const Points& P) {
    auto object = std::make_unique<TDicomDrawObject>(Image->DrawObjects.get(), Image->Mapper.get());
    object->Kind = Kind;
    for (const auto& [x, y] : P) object->AddPoint(x, y);
    return object;
  }
  // Pixels of the rectangle [X0, X1) x [Y0, Y1) that have Colour, or that differ from the gray ground when
  // Colour is 0.
  int Count(int X0, int Y0, int X1, int Y1, TColor32 Colour = 0) const {
    int n = 0;
    for (int y = Y0; y < Y1; ++y)
      for (int x = X0; x < X1; ++x) {
        const TColor32 p = Bitmap.GetPixelS(x, y);
        // A Colour of 0 means "not gray", so fully transparent black can't be counted by colour.
        n += Colour == 0 ? p != kGray : p == Colour;
      }
    return n;
  }
  std::unique_ptr<TDicomAttributes> List;
  std::unique_ptr<TDicomImage> Image;
  TVemBitmap32 Bitmap;
};

// Drawn pixels must be exactly kRed and Untouched ones exactly kGray, in bitmap pixels, which here
// equal image pixels.
struct FigureCase {
  const char* Name;
  int Kind;
  Points P;
  std::vector<std::pair<int, int>> Drawn;      // pixels in opaque red
  std::vector<std::pair<int, int>> Untouched;  // pixels left gray
};

// For the ruler, ticks at each end reach 9 pixels above and below, (20, 41) and (20, 59), but not
// (20, 39). The rectangle's four side midpoints are drawn while its inside and the outside stay
// gray. The one-point cross-hair spans nearly the whole bitmap, from (5, 99) to (195, 100).
const FigureCase kFigures[] = {
    {"rectangle", 13, {{10, 10}, {50, 40}}, {{30, 10}, {10, 25}, {50, 25}, {30, 40}}, {{30, 25}, {60, 25}}},
    {"ruler with end ticks",
     2,
     {{20, 50}, {120, 50}},
     {{70, 50}, {20, 41}, {20, 59}, {120, 41}, {120, 59}},
     {{70, 45}, {20, 39}}},
    {"vertical ruler", 2, {{30, 20}, {30, 80}}, {{30, 50}, {21, 20}, {39, 20}, {21, 80}}, {{35, 50}}},
    {"calibration line", 1, {{20, 50}, {120, 50}}, {{70, 50}, {20, 41}}, {{70, 45}}},
    {"ruler with height", 3, {{20, 20}, {60, 80}}, {{40, 50}, {75, 50}, {70, 20}}, {{40, 95}}},
    {"ruler with width", 4, {{20, 20}, {60, 80}}, {{40, 50}, {40, 95}, {20, 90}}, {{75, 50}}},
    {"ruler with both", 5, {{20, 20}, {60, 80}}, {{75, 50}, {40, 95}}, {{90, 90}}},
    {"open polyline", 6, {{10, 10}, {50, 10}, {50, 50}}, {{30, 10}, {50, 30}}, {{30, 30}}},
    {"closed polyline", 7, {{10, 10}, {50, 10}, {50, 50}}, {{30, 10}, {50, 30}, {30, 30}}, {{40, 20}}},
    {"volume outline", 8, {{10, 10}, {50, 10}, {50, 50}}, {{30, 30}}, {{40, 20}}},
    {"angle with chord", 9, {{100, 20}, {20, 20}, {20, 100}}, {{60, 20}, {20, 60}, {24, 24}}, {{60, 60}}},
    {"angle being drawn", 9, {{100, 20}, {20, 20}}, {{60, 20}}, {{20, 60}}},
    {"cross", 10, {{10, 10}, {90, 10}, {150, 50}, {150, 150}}, {{50, 10}, {150, 100}}, {{100, 100}}},
    {"arrow",
     11,
     {{50, 50}, {150, 50}},
     {{100, 50}, {46, 50}, {54, 50}, {50, 46}, {50, 54}, {149, 50}},
     {{100, 45}}},
    {"cross-hair",
     17,
     {{100, 100}},
     {{5, 99}, {195, 100}, {100, 5}, {80, 80}, {120, 120}, {80, 120}},
     {{110, 110}, {110, 95}}},
    {"contours joined by nearest points",
     25,
     {{10, 10}, {100, 10}, {10, 50}, {55, 50}, {100, 50}},
     {{10, 30}, {55, 30}, {30, 50}, {30, 10}},
     {{30, 30}}},
    {"box with size", 15, {{10, 100}, {60, 150}}, {{10, 125}, {60, 125}, {35, 150}}, {{35, 140}}},
    {"colour-table region", 19, {{10, 100}, {60, 150}}, {{10, 125}, {60, 125}}, {{35, 140}}},
};

TEST_F(DrawObjectPaint, FiguresByKind) {
  for (const FigureCase& c : kFigures) {
    SCOPED_TRACE(c.Name);
    Bitmap.FillRectS(0, 0, 200, 200, kGray);
    auto object = Make(c.Kind, c.P);
    // The contour kind needs a split: points 0 and 1 form the first contour, the other three the
    // second.
    if (c.Kind == 25) object->SplitIndex = 1;
    object->Draw(Bitmap, 5);
    for (const auto& [x, y] : c.Drawn) EXPECT_EQ(Bitmap.GetPixelS(x, y), kRed) << x << "," << y;
    for (const auto& [x, y] : c.Untouched) EXPECT_EQ(Bitmap.GetPixelS(x, y), kGray) << x << "," << y;
  }
}

TEST_F(DrawObjectPaint, ArrowHeadRunsBackFromTheTip) {
  // The tip is point 1 at (150, 50); the cross at point 0 is checked in kFigures.
  auto arrow = Make(11, {{50, 50}, {150, 50}});
  arrow->Draw(Bitmap, 5);
  // The head's far ends lie 33 pixels back from the tip and 5 to each side.
  EXPECT_GT(Count(118, 44, 122, 48, kRed), 0);
  EXPECT_GT(Count(118, 52, 122, 56, kRed), 0);
  // Nothing is drawn above the shaft between x 60 and 110, so the head stays near the tip.
  EXPECT_EQ(Count(60, 30, 110, 45), 0);
}

TEST_F(DrawObjectPaint, CircleOfARegion) {
  // The two points bound the circle, centre (70, 70) and radius 20; the windows probe its right
  // and top ends, its inside, and the area beyond its box.
  auto circle = Make(12, {{50, 50}, {90, 90}});
  circle->Draw(Bitmap, 5);
  EXPECT_GT(Count(88, 67, 93, 73), 0);  // radius 20 around (70, 70)
  EXPECT_GT(Count(67, 47, 73, 53), 0);
  EXPECT_EQ(Count(60, 60, 80, 80), 0);
  EXPECT_EQ(Count(91, 91, 200, 200), 0);
}

TEST_F(DrawObjectPaint, ReferenceLineIsDashedAndNumbered) {
  auto line = Make(18, {{10, 150}, {100, 150}});
  line->Color = kWhite;
  // The line's number, here odd once its spaces are set aside.
  line->Text = " 3 ";
  line->Draw(Bitmap, 5);
  // Two pixels of the colour, four black, again and again.
  EXPECT_EQ(Bitmap.GetPixelS(10, 150), kWhite);
  EXPECT_EQ(Bitmap.GetPixelS(11, 150), kWhite);
  EXPECT_EQ(Bitmap.GetPixelS(12, 150), kBlack);
  EXPECT_EQ(Bitmap.GetPixelS(15, 150), kBlack);
  EXPECT_EQ(Bitmap.GetPixelS(16, 150), kWhite);
  // An odd number stands above the first point of a flat line.
  EXPECT_GT(Count(8, 138, 30, 150), 0);
  EXPECT_EQ(Count(80, 130, 120, 150), 0);

  Bitmap.FillRectS(0, 0, 200, 200, kGray);
  line->Text = "4";
  line->Draw(Bitmap, 5);
  // An even number stands at the last point instead: nothing near the first, something near (100,
  // 150).
  EXPECT_EQ(Count(8, 130, 30, 150), 0);
  EXPECT_GT(Count(98, 138, 120, 150), 0);
}

TEST_F(DrawObjectPaint, TextFittedToItsBox) {
  auto text = Make(14, {{20, 20}, {120, 60}});
  text->Text = "Tooth";
  text->Draw(Bitmap, 5);
  // More than 50 red pixels inside the box show the text was drawn at a readable size.
  EXPECT_GT(Count(20, 20, 120, 60, kRed), 50);
  EXPECT_GT(Count(20, 20, 120, 62, kWhite), 0);  // its white shadow
  EXPECT_EQ(text->Font.GetSetHeight(), 0);       // the object's font is left as it was
}

TEST_F(DrawObjectPaint, LabelLinesStandBelowTheFirstPoint) {
  auto ruler = Make(2, {{20, 50}, {120, 50}});
  // The label is split at CR LF; the empty middle line still takes a line's height.
  ruler->MeasurementText = "5.00CM\r\n\r\n,H:4.00";
  ruler->Draw(Bitmap, 5);
  TVemBitmap32 probe;
  probe.SetFont(ruler->Font);
  probe.GetFont().SetSize(Image->GetOverlayFontSize(200, 200));
  // h is the label font's line height at the overlay size the view uses for a 200 x 200 bitmap.
  const int h = probe.TextHeight("5.00CM");
  // Line 0 at y 55, line 1 empty, line 2 at 55 + 2 (h + 3).
  EXPECT_GT(Count(25, 55, 80, 55 + h, kRed), 0);
  EXPECT_EQ(Count(25, 55 + h + 3, 80, 55 + 2 * (h + 3)), 0);
  EXPECT_GT(Count(25, 55 + 2 * (h + 3), 80, 55 + 3 * (h + 3), kRed), 0);
  EXPECT_EQ(Count(0, 0, 200, 200, kBlack), 0);  // a red object casts no shadow

  Bitmap.FillRectS(0, 0, 200, 200, kGray);
  // Label mode 1 moves the lines to the last point: x 125 is 120 plus the same 5-pixel offset.
  ruler->LabelMode = 1;
  ruler->Draw(Bitmap, 5);
  EXPECT_EQ(Count(25, 55, 80, 55 + h, kRed), 0);
  EXPECT_GT(Count(125, 55, 180, 55 + h, kRed), 0);
}

TEST_F(DrawObjectPaint, AnchoredLabelHasADashedConnector) {
  auto ruler = Make(2, {{20, 50}, {120, 50}});
  ruler->MeasurementText = "5.00CM";
  ruler->LabelMode = 4;
  ruler->LabelX = 60;
  ruler->LabelY = 130;
  ruler->Draw(Bitmap, 5);
  // The label's text starts at the anchor (60, 130).
  EXPECT_GT(Count(60, 130, 120, 145, kRed), 0);
  // The connector runs from the anchor to the first point, with gaps.
  int drawn = 0, gaps = 0;
  // The connector from (60, 130) to the first point (20, 50) steps one left for every two up; each
  // step checks that pixel and its right neighbour to allow for rounding.
  for (int i = 1; i < 40; ++i) {
    const bool on =
        Bitmap.GetPixelS(60 - i, 130 - 2 * i) != kGray || Bitmap.GetPixelS(60 - i + 1, 130 - 2 * i) != kGray;
    (on ? drawn : gaps) += 1;
  }
  EXPECT_GT(drawn, 10);
  EXPECT_GT(gaps, 3);
}

TEST_F(DrawObjectPaint, WhiteAndBlackObjectsShadowTheirLabels) {
  for (const auto& [colour, shadow] : {std::pair{kWhite, kBlack}, std::pair{kBlack, kWhite}}) {
    Bitmap.FillRectS(0, 0, 200, 200, kGray);
    auto ruler = Make(2, {{20, 50}, {120, 50}});
    ruler->Color = colour;
    ruler->MeasurementText = "5.00CM";
    ruler->Draw(Bitmap, 5);
    EXPECT_GT(Count(25, 55, 80, 70, kRed), 0);
    // The shadow window is the label window shifted one pixel right and down.
    EXPECT_GT(Count(26, 56, 81, 71, shadow), 0);
  }
}

TEST_F(DrawObjectPaint, NumberedLabelsAndTheirLegend) {
  auto* list = Image->DrawObjects.get();
  list->Add(Make(2, {{20, 50}, {120, 50}}))->MeasurementText = "5.00CM";
  // a is one legend row: the height of a letter plus 2.
  const int a = [&] {
    TVemBitmap32 probe;
    probe.SetFont(list->GetItem(0)->Font);
    probe.GetFont().SetSize(Image->GetOverlayFontSize(200, 200));
    return probe.TextHeight("A") + 2;
  }();
  list->SetLabelMode(2);
  // Label mode 2 gives the object LabelNumber 1 and draws only the number at the label's place;
  // the text goes into a black legend at the bottom, from x 66.
  list->Draw(Bitmap, 5, 0);
  EXPECT_EQ(list->GetItem(0)->LabelNumber, 1);
  EXPECT_GT(Count(25, 55, 40, 55 + a), 0);                             // the number
  EXPECT_EQ(Count(40, 55, 80, 55 + a), 0);                             // and not the text
  EXPECT_GT(Count(66, 200 - 3 * a, 200, 200 - 2 * a + 1, kBlack), 0);  // legend from the bottom

  Bitmap.FillRectS(0, 0, 200, 200, kGray);
  list->SetLabelMode(3);
  list->Draw(Bitmap, 5, 0);
  // Mode 3 leaves the object unnumbered, at -1, and moves the legend to the top, leaving the
  // bottom clear.
  EXPECT_EQ(list->GetItem(0)->LabelNumber, -1);
  EXPECT_GT(Count(66, a, 200, 2 * a + 1, kBlack), 0);  // legend from the top
  EXPECT_EQ(Count(66, 200 - 3 * a, 200, 200), 0);
}

TEST_F(DrawObjectPaint, TheListDrawsTheObjectsOfOneFrameAndTheHandlesOfTheCurrent) {
  auto* list = Image->DrawObjects.get();
  TDicomDrawObject* first = list->Add(Make(13, {{10, 10}, {50, 40}}));
  TDicomDrawObject* second = list->Add(Make(2, {{20, 100}, {120, 100}}));
  second->Frame = 1;
  list->SetCurrentObject(second);
  // For frame 0 only first is drawn; second and the current object's handles stay off the bitmap.
  list->Draw(Bitmap, 5, 0);
  EXPECT_EQ(Bitmap.GetPixelS(30, 10), kRed);
  EXPECT_EQ(Count(0, 90, 200, 110), 0);

  Bitmap.FillRectS(0, 0, 200, 200, kGray);
  list->Draw(Bitmap, 5, 1);
  EXPECT_EQ(Bitmap.GetPixelS(30, 10), kGray);
  EXPECT_EQ(Bitmap.GetPixelS(70, 100), kRed);
  // The handle's frame reaches 4 pixels beyond the point on each side.
  EXPECT_EQ(Bitmap.GetPixelS(16, 96), kRed);  // handle frame around (20, 100)
  EXPECT_EQ(Bitmap.GetPixelS(124, 104), kRed);

  Bitmap.FillRectS(0, 0, 200, 200, kGray);
  list->SetCurrentObject(first);
  list->Draw(Bitmap, 5, -1);  // every frame; a rectangle region has no handles
  EXPECT_EQ(Bitmap.GetPixelS(30, 10), kRed);
  EXPECT_EQ(Bitmap.GetPixelS(70, 100), kRed);
  EXPECT_EQ(Bitmap.GetPixelS(6, 6), kGray);
}

TEST_F(DrawObjectPaint, HandlesOfBoxesIncludeTheirOtherCorners) {
  auto text = Make(14, {{20, 20}, {120, 60}});
  // A text box has handles at all four corners and at side midpoints, e.g. (70, 20) on top and
  // (20, 40) on the left.
  text->DrawHandles(Bitmap);
  for (const auto& [x, y] : {std::pair{16, 16}, {124, 64}, {16, 64}, {124, 16}, {70, 20}, {20, 40}})
    EXPECT_EQ(Bitmap.GetPixelS(x, y), kRed) << x << "," << y;
  Bitmap.FillRectS(0, 0, 200, 200, kGray);
  Make(2, {{20, 20}})->DrawHandles(Bitmap);  // fewer than 2 points
  Make(17, {{20, 20}, {60, 60}})->DrawHandles(Bitmap);
  // Neither object draws a handle.
  EXPECT_EQ(Count(0, 0, 200, 200), 0);
}

// Objects still being created, and shapes of no size, draw without reading past their points.
TEST_F(DrawObjectPaint, EveryKindDrawsWithFewOrDegeneratePoints) {
  // Empty, one point, two equal points, a flat pair, and three points nearly in line.
  const Points shapes[] = {
      {}, {{30, 30}}, {{30, 30}, {30, 30}}, {{30, 30}, {80, 30}}, {{30, 30}, {30, 32}, {30, 34}}};
  for (int kind = 0; kind <= 28; ++kind)
    for (const Points& p : shapes) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << p.size() << " points");
      Bitmap.FillRectS(0, 0, 200, 200, kGray);
      auto object = Make(kind, p);
      object->Text = "12";
      // For the contour kind, split 7 lies past every shape's last point.
      object->SplitIndex = kind == 25 ? 7 : -1;
      object->MeasurementText = p.empty() ? "" : "1.00CM\r\n";
      EXPECT_NO_THROW(object->Draw(Bitmap, 5));
      EXPECT_NO_THROW(object->DrawHandles(Bitmap));
      // With no points nothing is drawn, not even the text.
      if (p.empty()) {
        EXPECT_EQ(Count(0, 0, 200, 200), 0);
      }
    }
}

// At an absurd zoom the screen positions reach the ends of the int range; nothing may overflow.
TEST_F(DrawObjectPaint, EveryKindDrawsAtAnAbsurdZoom) {
  // A negative scale is tried as well, reaching the other end of the range.
  for (const double scale : {1e12, -1e12}) {
    Image->SetViewport(TRect{}, TRect{}, scale, 0.1);
    for (int kind = 0; kind <= 27; ++kind) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " at scale " << scale);
      auto object = Make(kind, {{1, 1}, {150, 3}, {3, 190}, {120, 120}, {0, 0}});
      object->Text = "7";
      object->SplitIndex = kind == 25 ? 1 : -1;
      object->MeasurementText = "1.00CM\r\nsecond";
      // Label modes 0, 1 and 4 put the text at the first point, the last point, or LabelX and
      // LabelY.
      for (uint8_t mode : {0, 1, 4}) {
        object->LabelMode = mode;
        EXPECT_NO_THROW(object->Draw(Bitmap, 5));
      }
      EXPECT_NO_THROW(object->DrawHandles(Bitmap));
    }
  }
}

TEST_F(DrawObjectPaint, KindsWithoutFigureDrawNothing) {
  // These kinds draw nothing even when they have three points, a text and a label.
  for (int kind : {0, 16, 20, 21, 22, 23, 24, 26, 27}) {
    SCOPED_TRACE(kind);
    Make(kind, {{10, 10}, {90, 90}, {50, 20}})->Draw(Bitmap, 5);
    EXPECT_EQ(Count(0, 0, 200, 200), 0);
  }
}

}  // namespace
