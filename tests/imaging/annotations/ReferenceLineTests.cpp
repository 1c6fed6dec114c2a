// Reference lines: line clipping, the plane geometry on a hand-worked pair (an axial image on a coronal
// localizer), and the localizer list of the data-set list with its lines.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_ReferenceLines.h"
#include "PixelTestSupport.h"

namespace {

using pixeltest::Bytes;

struct ClipCase {
  const char* Name;
  int X1, Y1, X2, Y2;
  bool Inside;
  int CX1, CY1, CX2, CY2;
};

// The rectangle 0..100 in both directions.
const ClipCase kClipCases[] = {
    {"inside", 10, 10, 90, 90, true, 10, 10, 90, 90},
    {"both left", -10, 10, -5, 90, false, -10, 10, -5, 90},
    {"both below", 10, 120, 90, 130, false, 10, 120, 90, 130},
    {"one crossing on the right", 50, 50, 150, 50, true, 50, 50, 100, 50},
    {"one crossing at the top", 50, -50, 50, 50, true, 50, 0, 50, 50},
    {"two crossings", -50, 50, 150, 50, true, 0, 50, 100, 50},
    {"two crossings, left and top", -10, 50, 50, -10, true, 0, 40, 40, 0},
};

TEST(ClipLine, CutsTheSegmentToTheRectangle) {
  for (const ClipCase& c : kClipCases) {
    SCOPED_TRACE(c.Name);
    int x1 = c.X1, y1 = c.Y1, x2 = c.X2, y2 = c.Y2;
    EXPECT_EQ(ClipLine(x1, y1, x2, y2, 0, 0, 100, 100), c.Inside);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{c.CX1, c.CY1, c.CX2, c.CY2}));
  }
}

void SetValues(TDicomAttributes& List, uint16_t Group, uint16_t Element, const std::vector<double>& Values) {
  TDicomAttribute* a = List.FindOrAdd(Group, Element);
  for (size_t i = 0; i < Values.size(); ++i) a->SetAsFloat(static_cast<int>(i), Values[i]);
}

// An image of Columns x Rows pixels of 1 mm (Spacing false: none) with its plane.
std::unique_ptr<TDicomAttributes> Plane(int Columns, int Rows, const std::vector<double>& Position,
                                        const std::vector<double>& Orientation, bool Spacing = true,
                                        bool Localizer = false, int Instance = 0) {
  auto list = pixeltest::MakeImageList({.Rows = Rows, .Columns = Columns}, tsExplicitVRLittleEndian,
                                       Bytes(static_cast<size_t>(Columns * Rows)));
  SetValues(*list, 0x0020, 0x0032, Position);
  SetValues(*list, 0x0020, 0x0037, Orientation);
  // Without spacing: rows 0 mm apart, columns 1 mm, so that only the rows divide by 0.
  SetValues(*list, 0x0028, 0x0030, Spacing ? std::vector<double>{1.0, 1.0} : std::vector<double>{0.0, 1.0});
  if (Localizer) {
    TDicomAttribute* type = list->FindOrAdd(0x0008, 0x0008);
    for (const char* value : {"ORIGINAL", "PRIMARY", "LOCALIZER"}) type->SetAsString(type->GetCount(), value);
  }
  if (Instance != 0) list->SetString(0x0020, 0x0013, std::to_string(Instance));
  return list;
}

// A coronal localizer of 200 x 200 pixels: pixel (row r, column c) lies at (-100 + c, 0, 100 - r) mm, half
// a pixel counted back. An axial image at height z = 20 cuts it along row 100 - 20 = 80; its sides at
// x = -50 and x = 50 give columns 50 and 150.
std::unique_ptr<TDicomAttributes> Coronal(bool Spacing = true, int Instance = 0) {
  return Plane(200, 200, {-99.5, 0, 99.5}, {1, 0, 0, 0, 0, -1}, Spacing, true, Instance);
}
std::unique_ptr<TDicomAttributes> Axial(double Z, int Instance = 0) {
  return Plane(100, 100, {-49.5, -49.5, Z}, {1, 0, 0, 0, 1, 0}, true, false, Instance);
}

class ReferenceLines : public ::testing::Test {
 protected:
  void SetUp() override { RegisterDicomAnnotations(); }
};

TEST_F(ReferenceLines, AnAxialImageCutsACoronalLocalizerAlongItsRow) {
  auto localizer = Coronal();
  auto axial = Axial(20);
  TReferenceLine line;
  ComputeReferenceLine(*axial, *localizer, line);
  EXPECT_EQ((std::vector<double>{line.X1, line.Y1, line.X2, line.Y2}),
            (std::vector<double>{50, 80, 150, 80}));
  // Higher up, a row nearer the top.
  auto higher = Axial(60);
  ComputeReferenceLine(*higher, *localizer, line);
  EXPECT_EQ(line.Y1, 40);
  EXPECT_EQ(line.Y2, 40);
  // An axial image wider than the localizer crosses all of it: the line runs to two pixels inside either
  // edge.
  auto wide = Plane(400, 400, {-199.5, -199.5, 20}, {1, 0, 0, 0, 1, 0});
  ComputeReferenceLine(*wide, *localizer, line);
  EXPECT_EQ((std::vector<double>{line.X1, line.Y1, line.X2, line.Y2}),
            (std::vector<double>{2, 80, 200 - 2, 80}));
}

TEST_F(ReferenceLines, NoLineForParallelPlanesOrALocalizerWithoutSpacing) {
  TReferenceLine line;
  auto axialLocalizer = Plane(200, 200, {-99.5, -99.5, 0}, {1, 0, 0, 0, 1, 0}, true, true);
  auto axial = Axial(20);
  ComputeReferenceLine(*axial, *axialLocalizer, line);
  EXPECT_EQ((std::vector<double>{line.X1, line.Y1, line.X2, line.Y2}), (std::vector<double>{0, 0, 0, 0}));
  auto withoutSpacing = Coronal(false);
  ComputeReferenceLine(*axial, *withoutSpacing, line);
  EXPECT_EQ((std::vector<double>{line.X1, line.Y1, line.X2, line.Y2}), (std::vector<double>{0, 0, 0, 0}));
  withoutSpacing->Find(0x0028, 0x0030)->ClearValues();
  withoutSpacing->GetImageData()->PixelSpacingX = 0;
  ComputeReferenceLine(*axial, *withoutSpacing, line);
  EXPECT_EQ((std::vector<double>{line.X1, line.Y1, line.X2, line.Y2}), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(ReferenceLines, PlaneGeometryHelpers) {
  TVector3 at{};
  EXPECT_EQ(SegmentPlane({0, 0, -1}, {0, 0, 3}, {5, 5, 1}, {0, 0, 1}, at), 1);
  EXPECT_EQ(at, (TVector3{0, 0, 1}));
  EXPECT_EQ(SegmentPlane({0, 0, 2}, {0, 0, 3}, {5, 5, 1}, {0, 0, 1}, at), 0);  // short of the plane
  EXPECT_EQ(SegmentPlane({0, 0, 1}, {4, 0, 1}, {5, 5, 1}, {0, 0, 1}, at), 2);  // in it
  EXPECT_EQ(SegmentPlane({0, 0, 2}, {4, 0, 2}, {5, 5, 1}, {0, 0, 1}, at), 0);  // beside it
  EXPECT_FLOAT_EQ(PointSegmentDistance3D({0, 0, 0}, {10, 0, 0}, {5, 3, 4}), 5.0f);
  EXPECT_FLOAT_EQ(PointSegmentDistance3D({0, 0, 0}, {10, 0, 0}, {-3, 4, 0}), 5.0f);  // nearest: A
  EXPECT_FLOAT_EQ(PointSegmentDistance3D({0, 0, 0}, {10, 0, 0}, {13, 0, 4}), 5.0f);  // nearest: B
  auto localizer = Coronal();
  TVector3 p{};
  PixelToPatient(*localizer, true, 80, 50, p);
  EXPECT_EQ(p, (TVector3{-50, 0, 20}));
  PixelToPatient(*localizer, false, 80, 50, p);
  EXPECT_EQ(p, (TVector3{-49.5, 0, 19.5}));
}

// The data-set list with AutoShowReffrenceLine: localizers are recorded, later images get their line on
// the last localizer, and the lines go when the setting is switched off.
TEST_F(ReferenceLines, TheDataSetListDrawsLinesOnItsLastLocalizer) {
  TDicomDatasets datasets(nullptr);
  datasets.SetAutoShowReffrenceLine(true);
  TDicomDataset* first = datasets.AddDataset(std::make_unique<TDicomDataset>(Coronal()));
  ASSERT_EQ(datasets.GetLocalizers().size(), 1u);
  TDicomDataset* seven = datasets.AddDataset(std::make_unique<TDicomDataset>(Axial(20, 7)));
  TDicomDrawObjects& lines = *first->GetAttributes()->GetImageData()->DrawObjects;
  ASSERT_EQ(lines.GetCount(), 1);
  const TDicomDrawObject& line = *lines.GetItem(0);
  EXPECT_EQ(line.Kind, 18);
  EXPECT_EQ(line.Text, "7");
  EXPECT_EQ(line.LinkedIndex, datasets.IndexOfDataset(seven));
  EXPECT_EQ(line.Color, 0xFFFFFFFFu);
  EXPECT_TRUE(line.Fixed);
  EXPECT_TRUE(line.NoHandles);
  EXPECT_EQ(line.GetPointX(0), 50.0f);
  EXPECT_EQ(line.GetPointY(1), 80.0f);
  TDicomImage& image = *first->GetAttributes()->GetImageData();
  EXPECT_EQ(ReferenceLineAt(image, 100, 81), datasets.IndexOfDataset(seven));
  EXPECT_EQ(ReferenceLineAt(image, 100, 90), -1);

  // A localizer that becomes the last one again gets its lines back in their own colour; other objects
  // keep theirs.
  lines.GetItem(0)->Color = 0xFFFF0000;
  lines.AddObject(2)->Color = 0xFF00FF00;
  datasets.AddLocalizer(first->GetAttributes());
  EXPECT_EQ(lines.GetItem(0)->Color, 0xFFFFFFFFu);
  EXPECT_EQ(lines.GetItem(1)->Color, 0xFF00FF00u);
  lines.Delete(1);
  datasets.AddLocalizer(nullptr);
  EXPECT_EQ(datasets.GetLocalizers().size(), 2u);

  // Adding the localizer's own data set again adds nothing.
  EXPECT_EQ(datasets.AddReferenceLines(first, false), nullptr);
  EXPECT_EQ(lines.GetCount(), 1);

  // A second localizer takes over.
  TDicomDataset* second = datasets.AddDataset(std::make_unique<TDicomDataset>(Coronal()));
  datasets.AddDataset(std::make_unique<TDicomDataset>(Axial(60, 8)));
  EXPECT_EQ(lines.GetCount(), 1);
  TDicomDrawObjects& secondLines = *second->GetAttributes()->GetImageData()->DrawObjects;
  ASSERT_EQ(secondLines.GetCount(), 1);
  EXPECT_EQ(secondLines.GetItem(0)->Text, "8");

  // Switching off clears every line and the localizers; other objects stay.
  lines.AddObject(2);
  datasets.SetAutoShowReffrenceLine(false);
  EXPECT_TRUE(datasets.GetLocalizers().empty());
  ASSERT_EQ(lines.GetCount(), 1);
  EXPECT_EQ(lines.GetItem(0)->Kind, 2);
  EXPECT_EQ(secondLines.GetCount(), 0);
}

// A localizer deleted from the list (as the strip deletes) leaves the localizer list with it: the next
// image draws nothing instead of reaching a freed element list.
TEST_F(ReferenceLines, ADeletedLocalizerLeavesTheLocalizerList) {
  TDicomDatasets datasets(nullptr);
  datasets.SetAutoShowReffrenceLine(true);
  datasets.AddDataset(std::make_unique<TDicomDataset>(Coronal()));
  ASSERT_EQ(datasets.GetLocalizers().size(), 1u);
  datasets.DeleteDataset(0);
  EXPECT_TRUE(datasets.GetLocalizers().empty());
  EXPECT_EQ(
      datasets.AddReferenceLines(datasets.AddDataset(std::make_unique<TDicomDataset>(Axial(20, 3))), false),
      nullptr);
  datasets.SetAutoShowReffrenceLine(false);
}

}  // namespace
