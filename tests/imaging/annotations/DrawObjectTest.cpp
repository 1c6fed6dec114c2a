// The coordinate mapper, the annotation object's points, measurements and hit test, and the plane geometry
// they use.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DrawGeometry.h"
#include "Exception.h"
#include "Graphics.h"
#include "PixelTestSupport.h"

using namespace pixeltest;

namespace {

// An image 40 columns wide and 20 rows high: quarter turns and flips then move points differently in X and Y.
class DrawObjectTest : public ::testing::Test {
 protected:
  // Each test starts from a 40 x 20 image of 800 zero bytes, one byte per pixel, shown at scale 1
  // with its corner at screen (0, 0), so image and screen coordinates agree until a test changes
  // the view.
  void SetUp() override {
    RegisterDicomAnnotations();
    List = MakeImageList({.Rows = 20, .Columns = 40}, tsExplicitVRLittleEndian, Bytes(800));
    Image = std::make_unique<TDicomImage>(List.get());
    Place(1.0, 0, 0);
  }
  // The last argument, 0.1, is the size the measurement cases work with: lengths come out as
  // pixels times 0.1, so a 50-pixel ruler reads 5.00CM or 50.00MM.
  void Place(double Scale, int Left, int Top) {
    Image->SetViewport(Rect(Left, Top, 0, 0), TRect{}, Scale, 0.1);
  }
  // The object is owned by the caller and is not added to the image's list, but it uses that list
  // and the image's mapper for its screen positions and units. Kind is set before any point is
  // added.
  std::unique_ptr<TDicomDrawObject> Make(int Kind, const std::vector<std::pair<float, float>>& Points) {
    auto object = std::make_unique<TDicomDrawObject>(Image->DrawObjects.get(), Image->Mapper.get());
    object->Kind = Kind;
    for (const auto& [x, y] : Points) object->AddPoint(x, y);
    return object;
  }
  // Declared before Image, so it is destroyed after it; the image is built on this list through a
  // raw pointer.
  std::unique_ptr<TDicomAttributes> List;
  std::unique_ptr<TDicomImage> Image;
};

// ---- Mapper ----

struct MapCase {
  // Number of quarter turns, 0 to 3.
  int Rotation;
  bool FlipH;
  bool FlipV;
  // Expected screen position of image point (3, 7).
  int ScreenX;
  int ScreenY;
};

// Image point (3, 7) on the 40 x 20 image, scale 2, image origin at screen (10, 5).
const MapCase kMapCases[] = {
    {0, false, false, 16, 19}, {0, true, false, 84, 19}, {0, false, true, 16, 31}, {0, true, true, 84, 31},
    {1, false, false, 24, 79}, {1, true, false, 36, 79}, {1, false, true, 24, 11}, {1, true, true, 36, 11},
    {2, false, false, 84, 31}, {2, true, false, 16, 31}, {2, false, true, 84, 19}, {2, true, true, 16, 19},
    {3, false, false, 36, 11}, {3, true, false, 24, 11}, {3, false, true, 36, 79}, {3, true, true, 24, 79},
};

// Without a turn, (3, 7) lands at (10 + 3*2, 5 + 7*2) = (16, 19), and a horizontal flip gives 10 +
// (40 - 3)*2 = 84. After one turn the picture is 20 wide and 40 high: x = 10 + 7*2 = 24 and y = 5
// + (40 - 3)*2 = 79. Two turns equal both flips.
TEST_F(DrawObjectTest, PointsMapToTheScreenForEveryTurnAndFlip) {
  for (const MapCase& c : kMapCases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.Rotation << " flipH " << c.FlipH << " flipV "
                                    << c.FlipV);
    // The vertical flip is passed before the horizontal one.
    Image->Mapper->SetViewport(40, 20, 2.0, 0.5, 0.1, Rect(10, 5, 0, 0), TRect{}, c.FlipV, c.FlipH,
                               c.Rotation);
    // The second point only makes a complete two-point ruler; only point 0 is checked.
    auto object = Make(2, {{3, 7}, {0, 0}});
    EXPECT_EQ(object->PointScreenX(0), c.ScreenX);
    EXPECT_EQ(object->PointScreenY(0), c.ScreenY);
  }
}

// The flips are undone on the picture as shown, so screen-to-image inverts the forward mapping also on an
// image whose sides differ and is turned a quarter.
TEST_F(DrawObjectTest, ScreenToImageInvertsThePointMappingForEveryTurnAndFlip) {
  // Includes both corners and (40, 20), one past the last pixel, so the round trip is checked at
  // the image's edges too.
  const std::vector<std::pair<float, float>> points = {{0, 0}, {3, 7}, {39, 19}, {12, 5}, {40, 20}};
  for (const MapCase& c : kMapCases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.Rotation << " flipH " << c.FlipH << " flipV "
                                    << c.FlipV);
    Image->Mapper->SetViewport(40, 20, 2.0, 0.5, 0.1, Rect(10, 5, 0, 0), TRect{}, c.FlipV, c.FlipH,
                               c.Rotation);
    auto object = Make(6, points);
    for (int i = 0; i < object->PointCount(); ++i) {
      const int sx = object->PointScreenX(i);
      const int sy = object->PointScreenY(i);
      // Integral points must come back exactly, with no off-by-one from truncation after a turn or
      // flip.
      EXPECT_EQ(Image->Mapper->ScreenToImageX(sx, sy), object->GetPointX(i)) << "point " << i;
      EXPECT_EQ(Image->Mapper->ScreenToImageY(sx, sy), object->GetPointY(i)) << "point " << i;
    }
  }
}

// The image itself turned and flipped, as the view does it: an object placed on a bright block of a
// 60 x 30 picture is still mapped onto the block's shown pixels (the mapper works with the sizes of the
// picture as loaded, not with the exchanged Columns and Rows of a quarter turn).
TEST(DrawObjectOnTurnedImage, ObjectsStayOnTheirPixelsForEveryTurnAndFlip) {
  // A 60 x 30 picture with a bright block in columns 40 to 47 and rows 5 to 9. The two points lie
  // inside it, so after every turn and flip their screen pixels must be bright in the rendered
  // bitmap.
  RegisterDicomAnnotations();
  constexpr int kColumns = 60, kRows = 30;
  Bytes pixels(kColumns * kRows, 0);
  for (int y = 5; y < 10; ++y)
    for (int x = 40; x < 48; ++x) pixels[static_cast<size_t>(y * kColumns + x)] = 255;
  for (int turns = 0; turns < 4; ++turns)
    for (const bool flipH : {false, true})
      for (const bool flipV : {false, true}) {
        SCOPED_TRACE(testing::Message() << turns << " turns, flipH " << flipH << " flipV " << flipV);
        auto list = MakeImageList({.Rows = kRows, .Columns = kColumns}, tsExplicitVRLittleEndian, pixels);
        TDicomImage image(list.get());
        // Centre 128 and width 256 keep the 255 samples near full brightness, well over the
        // threshold of 200.
        image.WindowCenter = 128;
        image.WindowWidth = 256;
        // The frame is decoded before it is turned and flipped.
        ASSERT_TRUE(image.DecompressFrame(0));
        image.Rotate(turns);
        image.SetFlipHorizontal(flipH);
        image.SetFlipVertical(flipV);
        TVemBitmap32 shown;
        ASSERT_TRUE(image.RenderToBitmap32(shown));
        image.SetViewport(TRect{}, TRect{}, 1.0, 0.1);
        TDicomDrawObject* object = image.DrawObjects->AddObject(13);
        object->AddPoint(41, 6);
        object->AddPoint(46, 8);
        for (int i = 0; i < 2; ++i) {
          const int x = object->PointScreenX(i), y = object->PointScreenY(i);
          ASSERT_TRUE(x >= 0 && y >= 0 && x < shown.GetWidth() && y < shown.GetHeight()) << x << "," << y;
          // The pixel is grey, so testing its low byte is enough.
          EXPECT_GT(shown.GetPixelS(x, y) & 0xFF, 200u) << "point " << i << " at " << x << "," << y;
        }
      }
}

// Screen (19, 11) is 11 and 7 pixels past the screen corner: 11 * 0.25 = 2.75 truncates to 2 and 7
// * 0.25 = 1.75 to 1, then the source corner (2, 3) is added, giving (4, 4). Going the other way,
// the source corner is not subtracted: 2.9 * 4 + 8 = 19.6 truncates to 19, and -1.5 * 4 + 4 = -2.
TEST_F(DrawObjectTest, ScreenToImageTruncatesAndAddsTheSourceCorner) {
  TCoodZoom& m = *Image->Mapper;
  m.SetViewport(40, 20, 4.0, 0.25, 0.1, Rect(8, 4, 0, 0), Rect(2, 3, 0, 0), false, false, 0);
  EXPECT_EQ(m.ScreenToImageX(8 + 11, 4 + 7), 2 + 2);  // 11 / 4 = 2.75
  EXPECT_EQ(m.ScreenToImageY(8 + 11, 4 + 7), 3 + 1);
  EXPECT_EQ(m.ImageToScreenX(2.9f), 19);  // Trunc(11.6 + 8)
  EXPECT_EQ(m.ImageToScreenY(-1.5f), -2);
}

// A scale of 0 leaves the inverse scale as it was and puts every point on the screen corner.
// Scales of plus or minus 1e300 saturate to INT_MAX and INT_MIN instead of overflowing.
TEST_F(DrawObjectTest, ZeroAndHugeScalesStayInsideTheIntRange) {
  auto object = Make(2, {{30, 10}, {1, 1}});
  Place(0.0, 7, 9);
  EXPECT_EQ(Image->Mapper->InvScale, 1.0);  // kept from before
  EXPECT_EQ(object->PointScreenX(0), 7);
  EXPECT_EQ(object->PointScreenY(0), 9);
  Place(1e300, 0, 0);
  EXPECT_EQ(object->PointScreenX(0), INT_MAX);
  Place(-1e300, 0, 0);
  EXPECT_EQ(object->PointScreenX(0), INT_MIN);
}

// Both a missing owner and an owner without an image throw. PointScreenY(5) throws although index
// 5 is out of range, so the image check runs before the index check that otherwise returns 0.
TEST_F(DrawObjectTest, ScreenPositionsNeedAnImage) {
  TCoodZoom mapper;
  TDicomDrawObjects imageless(nullptr, &mapper);
  for (TDicomDrawObjects* owner : {static_cast<TDicomDrawObjects*>(nullptr), &imageless}) {
    TDicomDrawObject object(owner, &mapper);
    object.AddPoint(1, 2);
    // The unary plus turns each capture-less lambda into a function pointer, so the braced list
    // has one element type.
    for (auto call :
         {+[](TDicomDrawObject& o) { o.PointScreenX(0); }, +[](TDicomDrawObject& o) { o.PointScreenY(5); },
          +[](TDicomDrawObject& o) { o.LabelScreenX(); }, +[](TDicomDrawObject& o) { o.LabelScreenY(); },
          +[](TDicomDrawObject& o) { o.HitTest(0, 0); }}) {
      try {
        call(object);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "No Image Data");
      }
    }
  }
}

// ---- Points ----

TEST_F(DrawObjectTest, NewObjectDefaults) {
  // Bounds start inverted (left and top 65535, right and bottom 0), so the first point sets all
  // four sides.
  TDicomDrawObject object(Image->DrawObjects.get(), Image->Mapper.get());
  EXPECT_EQ(object.Bounds, (TRect{65535, 65535, 0, 0}));
  EXPECT_EQ(object.UnitText, "CM");
  EXPECT_EQ(object.Color, 0xFFFF0000u);
  EXPECT_EQ(object.Font.GetColor(), clRed);
  EXPECT_EQ(object.RealLength, 1.0);
  EXPECT_EQ(object.HitPoint, -1);
  EXPECT_EQ(object.HitEdge, -1);
  EXPECT_EQ(object.SplitIndex, -1);
  EXPECT_EQ(object.LinkedIndex, -1);
  object.SetUnitMM(true);
  EXPECT_EQ(object.UnitText, "MM");
  object.SetUnitMM(false);
  EXPECT_EQ(object.UnitText, "CM");
}

TEST_F(DrawObjectTest, AddPointWidensBoundsPlacesTheLabelAndMarksTheList) {
  // Cleared first, so the flag checked below is set by AddPoint.
  Image->DrawObjects->SetModified(false);
  auto object = Make(6, {});
  object->AddPoint(12.7f, 30.2f);
  EXPECT_TRUE(Image->DrawObjects->GetModified());
  // The label anchor is the first point plus 20 on each axis: 12.7 + 20 = 32.7.
  EXPECT_FLOAT_EQ(object->LabelX, 32.7f);
  EXPECT_FLOAT_EQ(object->LabelY, 50.2f);
  object->AddPoint(4.9f, 35.5f);
  EXPECT_FLOAT_EQ(object->LabelX, 32.7f);  // only the first point places it
  // Bounds hold truncated coordinates: 4.9 gives 4 and 35.5 gives 35.
  EXPECT_EQ(object->Bounds, (TRect{4, 30, 12, 35}));

  object->SetPointX(1, 20.0f);
  // Out-of-range indices are ignored on set and read back as 0.
  object->SetPointX(2, 99.0f);  // out of range: ignored
  object->SetPointY(-1, 99.0f);
  EXPECT_EQ(object->PointCount(), 2);
  EXPECT_EQ(object->GetPointX(1), 20.0f);
  EXPECT_EQ(object->GetPointX(2), 0.0f);
  EXPECT_EQ(object->GetPointY(-1), 0.0f);
  EXPECT_EQ(object->PointScreenX(7), 0);
  object->UpdateBounds();
  // Recomputed from the current points alone, so the left side moves from 4 to 12 now that the
  // second point is at x 20.
  EXPECT_EQ(object->Bounds, (TRect{12, 30, 20, 35}));
}

// The result is true only in the shown cases still being drawn: an angle with two of its three
// points, and a polyline. A finished two-point ruler returns false but still writes its last point
// (5, 6); without points, x and y are left as they were.
TEST_F(DrawObjectTest, LastPointScreenTellsWhenTheCreationPreviewApplies) {
  float x = -1, y = -1;
  EXPECT_FALSE(Make(0, {{1, 1}, {2, 2}})->LastPointScreen(x, y));
  EXPECT_FALSE(Make(2, {})->LastPointScreen(x, y));
  EXPECT_EQ(x, -1);
  EXPECT_FALSE(Make(2, {{1, 1}, {5, 6}})->LastPointScreen(x, y));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_TRUE(Make(9, {{1, 1}, {5, 6}})->LastPointScreen(x, y));
  EXPECT_TRUE(Make(6, {{1, 1}, {5, 6}, {7, 8}})->LastPointScreen(x, y));
  EXPECT_EQ(x, 7);
}

TEST_F(DrawObjectTest, AnImageGivesANewObjectItsUnitColourAndFont) {
  Image->DrawObjectUnitMM = true;
  Image->DrawObjectColor = 0xFF00FF00;
  Image->DrawObjectFont.SetSize(23);
  // Add gives the object the image's unit, colour and font size. The 50-pixel ruler then reads 50
  // * 0.1 cm = 50.00MM.
  TDicomDrawObject* object = Image->DrawObjects->Add(Make(2, {{0, 0}, {30, 40}}));
  EXPECT_TRUE(object->UnitMM);
  EXPECT_EQ(object->UnitText, "MM");
  EXPECT_EQ(object->Color, 0xFF00FF00u);
  EXPECT_EQ(object->Font.GetSize(), 23);
  std::string s;
  object->GetMeasurementText(s);
  EXPECT_EQ(s, "50.00MM");
}

TEST_F(DrawObjectTest, AResizedObjectTakesItsMeasurementTextUnlessTheViewHooksTheResize) {
  TDicomDrawObject* ruler = Image->DrawObjects->Add(Make(2, {{0, 0}, {30, 40}}));
  TDicomDrawObject* arrow = Image->DrawObjects->Add(Make(11, {{0, 0}, {30, 40}}));
  arrow->MeasurementText = "typed";
  // Without a view hook, the list writes the measurement text into the object. An arrow measures
  // nothing, so its typed text stays.
  Image->DrawObjects->OnAfterObjectSize(ruler);
  Image->DrawObjects->OnAfterObjectSize(arrow);
  EXPECT_EQ(ruler->MeasurementText, "5.00CM");
  EXPECT_EQ(arrow->MeasurementText, "typed");

  // The ruler would now measure sqrt(60² + 40²) * 0.1 ≈ 7.21CM. Once the image has a hook, only
  // the hook runs and the old text stays.
  ruler->SetPointX(1, 60);
  std::vector<TDicomDrawObject*> hooked;
  Image->OnAfterObjectSize = [&](TDicomDrawObject* o) { hooked.push_back(o); };
  Image->DrawObjects->OnAfterObjectSize(ruler);
  EXPECT_EQ(hooked, std::vector<TDicomDrawObject*>{ruler});
  EXPECT_EQ(ruler->MeasurementText, "5.00CM");
}

// What the image asks of its list through the registered hooks: a calibration measures every object but
// the calibration line again, a colour-table region is the current object's box, and the list exists when
// an embedded presentation state is applied.
TEST_F(DrawObjectTest, TheImageReachesItsListThroughTheRegisteredHooks) {
  Image->DrawObjects->Add(Make(2, {{0, 0}, {30, 40}}));
  Image->DrawObjects->Add(Make(1, {{0, 0}, {30, 40}}));
  std::vector<int> sized;
  Image->OnAfterObjectSize = [&](TDicomDrawObject* o) { sized.push_back(o->Kind); };
  // A new calibration re-measures the ruler (kind 2) but not the calibration line (kind 1).
  Image->SetCalibration(0.02);
  EXPECT_EQ(sized, std::vector<int>{2});

  const TDrawObjectListHooks hooks = GetDrawObjectListHooks();
  TRect rect;
  // False while the current object is not a LUT region; true for a region, with its two points as
  // the rect's corners.
  EXPECT_FALSE(hooks.CurrentLUTRegion(*Image, rect));
  TDicomDrawObject* region = Image->DrawObjects->Add(Make(kDrawObjectLUTRegion, {{2, 3}, {5, 6}}));
  Image->DrawObjects->SetCurrentObject(region);
  ASSERT_TRUE(hooks.CurrentLUTRegion(*Image, rect));
  EXPECT_EQ(rect, Rect(2, 3, 5, 6));
  Image->DrawObjects->SetCurrentObject(Image->DrawObjects->GetItem(0));
  EXPECT_FALSE(hooks.CurrentLUTRegion(*Image, rect));

  auto item = std::make_unique<TDicomAttributes>();
  item->SetString(0x0008, 0x0060, "PR");
  List->FindOrAdd(0x2813, 0x2000)->AddValue(std::move(item));
  bool hadList = false;
  // The handler records whether the image's object list already exists when the embedded state in
  // (2813,2000) is applied during construction. The old handler is put back so later tests are
  // unaffected.
  auto previous = SetEmbeddedPresentationStateHandler(
      [&](TDicomImage& image, TDicomAttributes&) { hadList = image.DrawObjects != nullptr; });
  { TDicomImage image(List.get()); }
  SetEmbeddedPresentationStateHandler(previous);
  EXPECT_TRUE(hadList);
}

// The mode set on the data-set list before any image exists must still reach images that are
// already made, images made later, and the objects added to them.
TEST_F(DrawObjectTest, TheDataSetListPassesItsLabelModeToAnImageAlreadyMade) {
  TDicomDatasets datasets(nullptr);
  datasets.SetAnnotationLabelMode(3);
  auto shown = std::make_unique<TDicomDataset>(
      MakeImageList({.Rows = 2, .Columns = 2}, tsExplicitVRLittleEndian, Bytes(4)));
  TDicomImage* image = shown->GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  datasets.AddDataset(std::move(shown));
  EXPECT_EQ(image->DrawObjects->GetLabelMode(), 3);
  // A data set without pixel data, or whose image is not made yet, is passed over.
  EXPECT_NO_THROW(datasets.AddDataset(std::make_unique<TDicomDataset>(std::make_unique<TDicomAttributes>())));
  TDicomDataset* later = datasets.AddDataset(std::make_unique<TDicomDataset>(
      MakeImageList({.Rows = 2, .Columns = 2}, tsExplicitVRLittleEndian, Bytes(4))));
  // Adding the data set does not make its image; GetImageData below makes it.
  EXPECT_EQ(later->GetAttributes()->GetExistingImage(), nullptr);
  // Its image, made later, takes the list's mode all the same, and so do the objects added to it.
  TDicomImage* madeLater = later->GetAttributes()->GetImageData();
  ASSERT_NE(madeLater, nullptr);
  EXPECT_EQ(madeLater->DrawObjects->GetLabelMode(), 3);
  EXPECT_EQ(madeLater->DrawObjects->AddObject(2)->LabelMode, 3);
}

// Without a hook of the view, region objects carry the statistics of their box: when resized and when
// moved. Samples 10 and 30 in the box of columns 0 to 1, rows 1 to 2 (rows count from 1).
TEST(DrawObjectRegion, RegionObjectsTakeTheStatisticsOfTheirBox) {
  // Two rows of 10, 30, 200, 200. The box covers columns 0 to 1 of both rows, so its samples are
  // 10, 30, 10, 30 and their mean is 20.
  RegisterDicomAnnotations();
  auto list = MakeImageList({.Rows = 2, .Columns = 4}, tsExplicitVRLittleEndian,
                            Bytes{10, 30, 200, 200, 10, 30, 200, 200});
  TDicomImage image(list.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  image.PixelSpacingX = image.PixelSpacingY = 0.1;
  for (const int kind : {12, 13}) {
    SCOPED_TRACE(kind);
    TDicomDrawObject* object = image.DrawObjects->AddObject(kind);
    // Points are rounded, not truncated, when the box is taken.
    object->AddPoint(0.4f, 0.6f);  // rounds to (0, 1)
    object->AddPoint(1.4f, 2.4f);  // rounds to (1, 2)
    image.DrawObjects->OnAfterObjectSize(object);
    double mean = 0, sd = 0, area = 0;
    image.GetRegionStatistics(0, 1, 1, 2, mean, sd, area);
    ASSERT_EQ(mean, 20.0);
    // SD and area are taken from the image's own statistics, so only the text layout and the mean
    // are fixed here.
    EXPECT_EQ(object->MeasurementText, Format("AV:20.00\r\nSD:%4.2f\r\nAR:%4.2f", sd, area));
    object->MeasurementText.clear();
    image.DrawObjects->OnAfterObjectMove(object);
    EXPECT_EQ(object->MeasurementText, Format("AV:20.00\r\nSD:%4.2f\r\nAR:%4.2f", sd, area));
  }
  // Another kind keeps its text on a move; with a view's hook the hook alone runs.
  TDicomDrawObject* ruler = image.DrawObjects->AddObject(2);
  ruler->MeasurementText = "kept";
  image.DrawObjects->OnAfterObjectMove(ruler);
  EXPECT_EQ(ruler->MeasurementText, "kept");
  int hooked = 0;
  image.OnAfterObjectMove = [&](TDicomDrawObject*) { ++hooked; };
  // Item 0 is the first region object, added in the loop above.
  TDicomDrawObject* region = image.DrawObjects->GetItem(0);
  region->MeasurementText.clear();
  image.DrawObjects->OnAfterObjectMove(region);
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(region->MeasurementText, "");
}

// ---- Measurement texts ----

struct TextCase {
  const char* Name;
  int Kind;
  std::vector<std::pair<float, float>> Points;
  bool UnitMM;
  // "keep" means the output string is left untouched.
  const char* Text;
};

// With 0.1 cm per pixel: 30 and 40 pixels give W:3.00 and H:4.00, and W/H = 0.75. A ruler with
// zero height gets no ratio. The polyline measures 50 + 10 = 60 pixels, so 6.00. The square has a
// perimeter of 40 pixels (4.00CM) and an area of 100 * 0.01 = 1.00 cm² in both units. The cross's
// rulers are 10 and 20 pixels, so their ratio is 0.50. A cross whose second ruler is missing or of
// zero length shows only L1.
const TextCase kTextCases[] = {
    {"ruler", 2, {{0, 0}, {30, 40}}, false, "5.00CM"},
    {"ruler in millimetres", 2, {{0, 0}, {30, 40}}, true, "50.00MM"},
    {"ruler of length 0", 2, {{5, 5}, {5, 5}}, false, "0.00CM"},
    {"ruler with height", 3, {{0, 0}, {30, 40}}, false, "5.00CM\r\n,H:4.00"},
    {"ruler with width", 4, {{0, 0}, {30, 40}}, false, "5.00CM\r\n,W:3.00"},
    {"ruler with both", 5, {{0, 0}, {30, 40}}, false, "5.00CM\r\n,W:3.00\r\n,H:4.00,W/H:0.75"},
    {"width and height stay in cm", 5, {{0, 0}, {30, 40}}, true, "50.00MM\r\n,W:3.00\r\n,H:4.00,W/H:0.75"},
    {"flat ruler has no ratio", 5, {{0, 0}, {10, 0}}, false, "1.00CM\r\n,W:1.00\r\n,H:0.00"},
    {"polyline is open", 6, {{0, 0}, {30, 40}, {30, 50}}, false, "6.00CM"},
    {"square", 7, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false, "L:4.00CM\r\n;AREA:1.00"},
    {"square, area stays in cm2", 7, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, "L:40.00MM\r\n;AREA:1.00"},
    {"volume", 8, {{0, 0}, {0, 10}, {5, 20}, {10, 10}, {10, 0}}, false, "V:2.62"},
    {"right angle", 9, {{10, 0}, {0, 0}, {0, 10}}, false, "a=90.00D"},
    {"straight angle despite rounding", 9, {{0, 0}, {1, 1}, {4, 4}}, false, "a=180.00D"},
    {"angle of coincident points", 9, {{3, 3}, {3, 3}, {9, 1}}, false, "a=0.00D"},
    {"angle still being drawn", 9, {{10, 0}, {0, 0}}, false, "keep"},
    {"cross",
     10,
     {{0, 0}, {10, 0}, {0, 0}, {0, 20}},
     false,
     "L1:1.00CM\r\n,L2:2.00CM\r\n,L1/L2:0.50\r\n,Angle:90.00"},
    {"cross in millimetres",
     10,
     {{0, 0}, {10, 0}, {0, 0}, {0, 20}},
     true,
     "L1:10.00MM\r\n,L2:20.00MM\r\n,L1/L2:0.50\r\n,Angle:90.00"},
    {"cross without its second ruler", 10, {{0, 0}, {10, 0}, {30, 40}}, false, "L1:1.00CM"},
    {"cross with a second ruler of length 0", 10, {{0, 0}, {10, 0}, {5, 5}, {5, 5}}, false, "L1:1.00CM"},
    {"one point", 2, {{0, 0}}, false, "keep"},
    {"no points", 7, {}, false, "keep"},
    {"arrow measures nothing", 11, {{0, 0}, {30, 40}}, false, "keep"},
    {"kind 0 measures nothing", 0, {{0, 0}, {30, 40}}, false, "keep"},
    {"ROI text comes from the image", 12, {{0, 0}, {8, 8}}, false, "keep"},
};

TEST_F(DrawObjectTest, MeasurementTexts) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.Name);
    auto object = Make(c.Kind, c.Points);
    object->SetUnitMM(c.UnitMM);
    // Preset so that cases which write nothing can be told apart.
    std::string s = "keep";
    object->GetMeasurementText(s);
    EXPECT_EQ(s, c.Text);
  }
}

// The calibration line shows RealLength as set, with the unit's text: 0.5 prints as ".50" with no
// leading zero, and 1234.5 prints with a thousands separator.
TEST_F(DrawObjectTest, CalibrationLineShowsItsRealLength) {
  auto object = Make(1, {{0, 0}, {30, 40}});
  std::string s;
  object->RealLength = 0.5;
  object->GetMeasurementText(s);
  EXPECT_EQ(s, ".50CM");
  object->RealLength = 1234.5;
  object->SetUnitMM(true);
  object->GetMeasurementText(s);
  EXPECT_EQ(s, "1,234.50MM");
}

TEST_F(DrawObjectTest, LengthsFollowTheCalibration) {
  auto object = Make(2, {{0, 0}, {30, 40}});
  // 50 pixels at 0.02 give 1.00CM; GetLength returns the same figure in centimetres.
  Image->SetCalibration(0.02);
  std::string s;
  object->GetMeasurementText(s);
  EXPECT_EQ(s, "1.00CM");
  EXPECT_DOUBLE_EQ(object->GetLength(), 1.0);
}

// ---- Hit test ----

struct HitCase {
  const char* Name;
  int Kind;
  int X;
  int Y;
  uint8_t HitKind;
  // -1 means the label was hit.
  int HitPoint;  // checked for points and corners
  // Top 0, right 1, bottom 2, left 3.
  int HitEdge;   // checked for edges
};

// The ruler runs from (10, 10) to (50, 10) and its label anchor is at (200, 200). The label is
// reached at (+30, +10) but not at (+40, 0). (54, 8) lies within 4 pixels of the second point. The
// line is grabbed 3 pixels off it but not 9 pixels off, nor 10 pixels past its end. The box spans
// (10, 10) to (50, 40), and its corners are numbered by which point gives x: (x0, y1) is 0 and
// (x1, y0) is 1.
const HitCase kHitCases[] = {
    {"label", 2, 230, 210, kHitPoint, -1, 0},
    {"label just out of reach", 2, 240, 200, kHitNone, 0, 0},
    {"second point", 2, 54, 8, kHitPoint, 1, 0},
    {"on the ruler", 2, 30, 13, kHitMove, 0, 0},
    {"beside the ruler", 2, 30, 19, kHitNone, 0, 0},
    {"past the ruler's end", 2, 60, 10, kHitNone, 0, 0},
    {"corner (x0, y1)", 15, 12, 38, kHitCorner, 0, 0},
    {"corner (x1, y0)", 15, 50, 10, kHitCorner, 1, 0},
    {"top edge", 15, 30, 11, kHitEdge, 0, 0},
    {"right edge", 15, 49, 25, kHitEdge, 0, 1},
    {"bottom edge", 15, 30, 42, kHitEdge, 0, 2},
    {"left edge", 15, 8, 25, kHitEdge, 0, 3},
    {"inside the box", 15, 30, 25, kHitMove, 0, 0},
    {"outside the box", 15, 60, 25, kHitNone, 0, 0},
};

TEST_F(DrawObjectTest, HitTest) {
  for (const HitCase& c : kHitCases) {
    SCOPED_TRACE(c.Name);
    // Kind 2 is a horizontal ruler; each other kind gets the box from (10, 10) to (50, 40).
    auto object = c.Kind == 2 ? Make(2, {{10, 10}, {50, 10}}) : Make(c.Kind, {{10, 10}, {50, 40}});
    object->LabelX = 200;
    object->LabelY = 200;
    EXPECT_EQ(object->HitTest(c.X, c.Y), c.HitKind);
    EXPECT_EQ(object->HitKind, c.HitKind);
    if (c.HitKind == kHitPoint || c.HitKind == kHitCorner) {
      EXPECT_EQ(object->HitPoint, c.HitPoint);
    }
    if (c.HitKind == kHitEdge) {
      EXPECT_EQ(object->HitEdge, c.HitEdge);
    }
  }
}

TEST_F(DrawObjectTest, HitTestOfTheNewLabelAndOfRegions) {
  // A new object's label anchor lies 20 pixels below and right of its first point.
  auto ruler = Make(2, {{100, 100}, {150, 100}});
  // The anchor of the new ruler is (120, 120), so this click is (+30, +10) from it, as in the
  // label case above.
  EXPECT_EQ(ruler->HitTest(120 + 30, 120 + 10), kHitPoint);
  EXPECT_EQ(ruler->HitPoint, -1);

  // Regions are grabbed also below and right of their box, where their statistics text is.
  auto region = Make(13, {{10, 10}, {18, 18}});
  region->LabelX = region->LabelY = 300;
  // The grab area of the 10..18 box reaches column 58 and row 98 in these samples, but not column
  // 59 or row 99.
  EXPECT_EQ(region->HitTest(58, 98), kHitMove);
  EXPECT_EQ(region->HitTest(59, 50), kHitNone);
  EXPECT_EQ(region->HitTest(50, 99), kHitNone);
}

TEST_F(DrawObjectTest, FixedAndHandlelessObjects) {
  auto object = Make(2, {{10, 10}, {50, 10}});
  object->LabelX = object->LabelY = 200;
  object->Fixed = true;
  // A fixed object can no longer be moved by its line, but its point handles still answer.
  EXPECT_EQ(object->HitTest(30, 13), kHitNone);
  EXPECT_EQ(object->HitTest(50, 10), kHitPoint);
  object->Fixed = false;
  object->NoHandles = true;
  // Without handles, a point grabs the whole object, and the label is not hit at all.
  EXPECT_EQ(object->HitTest(50, 10), kHitMove);
  EXPECT_EQ(object->HitTest(210, 200), kHitNone);
}

TEST_F(DrawObjectTest, HitTestFollowsTheView) {
  Image->Mapper->SetViewport(40, 20, 2.0, 0.5, 0.1, Rect(10, 5, 0, 0), TRect{}, false, false, 1);
  // One turn at scale 2 from (10, 5): image (10, 5) goes to (10 + 5*2, 5 + (40 - 10)*2) = (20, 65)
  // and (10, 15) to (40, 65). The label at (0, 0) goes to (10, 85).
  auto object = Make(2, {{10, 5}, {10, 15}});  // turned: screen (20, 65) to (40, 65)
  object->LabelX = object->LabelY = 0;
  EXPECT_EQ(object->HitTest(30, 80), kHitPoint);  // the label anchor (0, 0) is at screen (10, 85)
  object->LabelX = 300;
  object->LabelY = -300;
  // Once the label is moved off screen, this click is one pixel from the second point's screen
  // spot (40, 65).
  EXPECT_EQ(object->HitTest(41, 66), kHitPoint);
  EXPECT_EQ(object->HitPoint, 1);
  EXPECT_EQ(object->HitTest(30, 67), kHitMove);
  EXPECT_EQ(object->HitTest(50, 66), kHitNone);  // past the end of the turned ruler
}

// ---- Geometry ----

TEST(DrawGeometryTest, PointSegmentDistance) {
  struct Case {
    TDoubleVector P, A, B;
    double Distance;
    TDoubleVector Nearest;
    // The parameter is written only when the projection falls strictly between the ends: 0.5 for
    // (5, 3). Otherwise the nearest end is returned and the value stays -1.
    double T;  // -1: left alone
  };
  const Case cases[] = {
      {{5, 3}, {0, 0}, {10, 0}, 3, {5, 0}, 0.5},
      {{-3, 4}, {0, 0}, {10, 0}, 5, {0, 0}, -1},
      {{13, 4}, {0, 0}, {10, 0}, 5, {10, 0}, -1},
      {{3, 4}, {0, 0}, {0, 0}, 5, {0, 0}, -1},  // a segment of length 0
  };
  for (const Case& c : cases) {
    TDoubleVector nearest{99, 99};
    double t = -1;
    EXPECT_DOUBLE_EQ(PointSegmentDistance(c.P, c.A, c.B, nearest, t), c.Distance);
    EXPECT_EQ(nearest, c.Nearest);
    EXPECT_EQ(t, c.T);
  }
}

TEST(DrawGeometryTest, Angles) {
  EXPECT_DOUBLE_EQ(ArcCos(0), std::acos(0.0));
  // Inputs just past plus or minus 1 are clamped instead of giving NaN.
  EXPECT_EQ(ArcCos(1.0000000000000002), 0.0);
  EXPECT_DOUBLE_EQ(ArcCos(-1.0000000000000002), std::acos(-1.0));
  // The result is the angle in radians between the segments from the first point to the second and
  // from the second to the third: (10, 0) then (0, 10) gives pi/2. A zero-length segment gives 0.
  EXPECT_DOUBLE_EQ(AngleBetween(0, 0, 10, 0, 10, 10), std::acos(0.0));
  EXPECT_EQ(AngleBetween(0, 0, 0, 0, 10, 10), 0.0);
  EXPECT_EQ(AngleBetween(0, 0, 10, 0, 10, 0), 0.0);
  // Opposite directions whose cosine rounds to just below -1.
  EXPECT_DOUBLE_EQ(AngleBetween(0, 0, 1, 5, -1, -5), std::acos(-1.0));
  EXPECT_EQ(AngleBetween(0, 0, 1, 5, 3, 15), 0.0);
  // Degrees at the middle point. A vertex on one of the ends gives 0.
  EXPECT_DOUBLE_EQ(AngleAtVertex({10, 0}, {0, 0}, {0, 10}), 90.0);
  EXPECT_DOUBLE_EQ(AngleAtVertex({0, 0}, {1, 1}, {4, 4}), 180.0);
  EXPECT_EQ(AngleAtVertex({1, 1}, {1, 1}, {4, 4}), 0.0);
  EXPECT_EQ(MinDouble(2, 1), 1);
  EXPECT_EQ(VectorLength({3, 4}), 5.0f);
}

}  // namespace
