// The image made from an element list: what it reads, its display state, its frames and the video link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "Leftovers.h"
#include "OpenDescriptors.h"
#include "PixelTestSupport.h"
#include "VideoClips.h"

using namespace pixeltest;

namespace {

// Fixture whose SetUp calls RegisterDicomImaging before every test, so the image factory that
// GetImageData relies on is installed whatever order the tests run in.
class ImageModelTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterDicomImaging(); }
};

}  // namespace

// ---- Required elements ----

struct MissingCase {
  const char* Name;
  // Group and Element name the one element the test deletes; Text is the exact Exception message
  // that construction must then raise.
  uint16_t Group;
  uint16_t Element;
  const char* Text;
};

class MissingElementTest : public ::testing::TestWithParam<MissingCase> {};

// The helper builds a complete image list, the test deletes one required element and demands a
// throw carrying that element's message; if construction succeeds, FAIL reports it.
TEST_P(MissingElementTest, RaisesItsText) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  // Checking that the element exists first stops the case from passing when the helper never wrote
  // it, which would leave no deletion to test.
  TDicomAttribute* e = a->Find(GetParam().Group, GetParam().Element);
  ASSERT_NE(e, nullptr);
  int index = -1;
  // SearchTag supplies the position that Delete takes; Find gives only the element pointer.
  ASSERT_TRUE(a->SearchTag(GetParam().Group, GetParam().Element, index));
  a->Delete(index);
  try {
    TDicomImage image(a.get());
    FAIL() << "no exception";
  } catch (const Exception& ex) {
    EXPECT_EQ(ex.Message, GetParam().Text);
  }
}

// The name generator turns each case's Name into the test's suffix, so a failure shows which
// element was removed.
INSTANTIATE_TEST_SUITE_P(
    Image, MissingElementTest,
    ::testing::Values(MissingCase{"Rows", 0x0028, 0x0010, "Rows Attribute not found"},
                      MissingCase{"Columns", 0x0028, 0x0011, "Columns Attribute not found"},
                      MissingCase{"BitsAllocated", 0x0028, 0x0100, "Bits Allocated Attribute not found"},
                      MissingCase{"PixelData", 0x7FE0, 0x0010, "none pixel data"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A Pixel Data element with no values is treated like a missing one, so construction still throws.
TEST_F(ImageModelTest, PixelDataWithoutValuesIsNoPixelData) {
  auto a = MakeAttributes({});
  a->FindOrAdd(0x7FE0, 0x0010);
  EXPECT_THROW({ TDicomImage image(a.get()); }, Exception);
}

// A null list is allowed: the members keep their defaults, there is no frame 0, and
// DecompressFrame on that missing frame still reports true.
TEST_F(ImageModelTest, DefaultsWithoutElementList) {
  TDicomImage image(nullptr);
  EXPECT_EQ(image.PhotometricInterpretation, "MONOCHROME2");
  EXPECT_EQ(image.SamplesPerPixel, 1);
  EXPECT_EQ(image.RescaleSlope, 1.0);
  EXPECT_EQ(image.Zoom, 1.0);
  EXPECT_EQ(image.OverlaySizeMode, 3);
  EXPECT_EQ(image.OverlayPercentage, 2.5);
  EXPECT_TRUE(image.RenderDirty);
  EXPECT_TRUE(image.GeometryDirty);
  EXPECT_EQ(image.DrawObjectColor, 0xFFFF0000u);
  EXPECT_EQ(image.GetFrame(0), nullptr);
  EXPECT_TRUE(image.DecompressFrame(0));
}

TEST_F(ImageModelTest, ReadsTheImageDescription) {
  auto a = MakeImageList(
      {.Rows = 3, .Columns = 4, .BitsAllocated = 16, .BitsStored = 12, .PixelRepresentation = 1},
      tsExplicitVRLittleEndian, Bytes(24));
  // Leading and trailing spaces are trimmed, so the photometric string compares equal to
  // "MONOCHROME1" below.
  a->SetString(0x0028, 0x0004, " MONOCHROME1 ");
  a->FindOrAdd(0x0028, 0x1052)->SetAsString(0, "-1024.5");
  a->FindOrAdd(0x0028, 0x1053)->SetAsString(0, "2.5");
  // This element must be present for the padding value written next to be kept; the following test
  // writes the padding alone and gets PixelPaddingValue 0.
  a->SetInteger(0x0028, 0x0121, 1);
  a->SetInteger(0x0028, 0x0120, 3000);
  a->SetInteger(0x0020, 0x0012, 7);
  TDicomImage image(a.get());
  EXPECT_EQ(image.Rows, 3);
  EXPECT_EQ(image.Columns, 4);
  EXPECT_EQ(image.BitsAllocated, 16);
  EXPECT_EQ(image.BitsStored, 12);
  EXPECT_FALSE(image.IsUnsigned);
  EXPECT_EQ(image.PhotometricInterpretation, "MONOCHROME1");
  EXPECT_EQ(image.RescaleIntercept, -1024.0);  // cut toward zero
  EXPECT_EQ(image.RescaleSlope, 2.5);
  EXPECT_EQ(image.PixelPaddingValue, 3000);
  EXPECT_EQ(image.InstanceNumber, 7);  // Acquisition Number when Instance Number is absent
  EXPECT_EQ(image.GetFrameCount(), 1);
  // Native pixel data has no offset-table item in front of it, so frame 0 is item 0 and
  // FrameOffset is 0.
  EXPECT_EQ(image.FrameOffset, 0);
}

// A zero slope is taken as absent, leaving RescaleSlope at its default of 1.0.
TEST_F(ImageModelTest, SlopeZeroAndPaddingWithoutRangeLimitAreIgnored) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  a->FindOrAdd(0x0028, 0x1053)->SetAsFloat(0, 0.0);
  a->SetInteger(0x0028, 0x0120, 3000);
  TDicomImage image(a.get());
  EXPECT_EQ(image.RescaleSlope, 1.0);
  EXPECT_EQ(image.PixelPaddingValue, 0);
}

// Values go into the aspect-ratio element in order; Aspect and ByHeight are the PixelAspect and
// AspectByHeight expected after construction.
struct AspectCase {
  const char* Name;
  std::vector<int> Values;
  double Aspect;
  bool ByHeight;
};

class AspectTest : public ::testing::TestWithParam<AspectCase> {};

// Worked from the cases: {2,1} gives 2.0 and {1,2,0} gives 0.5; a third value turns on
// AspectByHeight only when it is non-zero; a zero second value, a single value or a negative value
// leaves PixelAspect at 1.0.
TEST_P(AspectTest, PixelAspectFromTheRatio) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomAttribute* e = a->FindOrAdd(0x0028, 0x0034);
  for (size_t i = 0; i < GetParam().Values.size(); ++i)
    e->SetAsInteger(static_cast<int>(i), GetParam().Values[i]);
  TDicomImage image(a.get());
  EXPECT_DOUBLE_EQ(image.PixelAspect, GetParam().Aspect);
  EXPECT_EQ(image.AspectByHeight, GetParam().ByHeight);
}

INSTANTIATE_TEST_SUITE_P(Image, AspectTest,
                         ::testing::Values(AspectCase{"OneToZero", {1, 0}, 1.0, false},
                                           AspectCase{"TwoToOne", {2, 1}, 2.0, false},
                                           AspectCase{"TwoToOneByHeight", {2, 1, 1}, 2.0, true},
                                           AspectCase{"ThirdValueZero", {1, 2, 0}, 0.5, false},
                                           AspectCase{"OneValue", {3}, 1.0, false},
                                           AspectCase{"NegativeIgnored", {-2, 1}, 1.0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct PlanarCase {
  const char* Name;
  const char* Manufacturer;
  int Planar;  // -1 absent
  int Expected;
};

class PlanarOverrideTest : public ::testing::TestWithParam<PlanarCase> {};

// Per the cases, a plain or absent manufacturer keeps the stored value (0 when the element is
// absent); two of the listed strings give 2 whatever is stored; the last gives 2 only when the
// element is absent and keeps a stored 1.
TEST_P(PlanarOverrideTest, ToolkitFilesAreBgrByPixel) {
  auto a = MakeImageList({.Samples = 3, .Photometric = "RGB", .Planar = GetParam().Planar},
                         tsExplicitVRLittleEndian, Bytes(12));
  // An empty Manufacturer string means the manufacturer element is not written at all.
  if (*GetParam().Manufacturer != '\0') a->SetString(0x0008, 0x0070, GetParam().Manufacturer);
  TDicomImage image(a.get());
  EXPECT_EQ(image.PlanarConfiguration, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Image, PlanarOverrideTest,
                         ::testing::Values(PlanarCase{"PlainAbsent", "", -1, 0},
                                           PlanarCase{"PlainPlanar", "ACME", 1, 1},
                                           PlanarCase{"VEMSoftPresent", "VEMSoft", 1, 2},
                                           PlanarCase{"VEMoftPresent", "VEMoft", 0, 2},
                                           PlanarCase{"VEMSoftAbsent", "VEMSoft", -1, 2},
                                           PlanarCase{"OrbisanAbsent", "Orbisan", -1, 2},
                                           PlanarCase{"OrbisanPresent", "Orbisan", 1, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The standard center and width are read first; each private element then replaces its own value
// only when it is non-zero, so the two are decided separately.
TEST_F(ImageModelTest, WindowFromPrivateElementsThenStandard) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  a->FindOrAdd(0x0028, 0x1050)->SetAsFloat(0, 40.0);
  a->FindOrAdd(0x0028, 0x1051)->SetAsFloat(0, 400.0);
  {
    TDicomImage image(a.get());
    EXPECT_EQ(image.WindowCenter, 40);
    EXPECT_EQ(image.WindowWidth, 400);
  }
  // A non-zero private center replaces the standard 40 with 100.
  a->SetInteger(0x2809, 0x2000, 100);
  a->SetInteger(0x2809, 0x2001, 0);  // 0 falls back on the standard element
  TDicomImage image(a.get());
  EXPECT_EQ(image.WindowCenter, 100);
  EXPECT_EQ(image.WindowWidth, 400);
  image.SetWindowCenter(5);
  image.SetWindowWidth(6);
  // Cleared, along with the palette pushed next, so the checks after ResetDisplay show that it
  // sets RenderDirty again and drops every palette.
  image.RenderDirty = false;
  image.LUTs.push_back(std::make_unique<TDicomImagePalette>());
  image.ResetDisplay();  // the standard elements, not the private ones
  EXPECT_EQ(image.WindowCenter, 40);
  EXPECT_EQ(image.WindowWidth, 400);
  EXPECT_TRUE(image.RenderDirty);
  EXPECT_FALSE(image.HasLUT());
}

// SetResetGeometryHandler returns the handler it replaces; ResetDisplay calls the installed one
// exactly once, with the image being reset.
TEST_F(ImageModelTest, ResetDisplayCallsTheGeometryHandler) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomImage image(a.get());
  int calls = 0;
  auto previous = SetResetGeometryHandler([&](TDicomImage& i) {
    EXPECT_EQ(&i, &image);
    ++calls;
  });
  image.SetZoom(2);
  image.SetPanX(3);
  image.SetInvert(true);
  image.ResetDisplay();
  // The old handler goes back before image and calls leave scope, so no later test reaches a
  // lambda that refers to them.
  SetResetGeometryHandler(previous);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(image.Zoom, 1.0);
  EXPECT_EQ(image.PanX, 0.0);
  EXPECT_FALSE(image.Invert);
}

// There are three spacing sources, and each later one takes over from the one before: the nested
// per-frame item, then the element added at the second step, then the plain spacing element. The
// values come out a tenth of those written, with the first value giving Y: 0.5 and 0.25 become
// 0.05 and 0.025.
TEST_F(ImageModelTest, PixelSpacingSources) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  // Kept only to show that the item was built before ownership moved into the element list.
  TDicomAttributes* shared = nullptr;
  {
    auto item = std::make_unique<TDicomAttributes>();
    auto measures = std::make_unique<TDicomAttributes>();
    TDicomAttribute* sp = measures->FindOrAdd(0x0028, 0x0030);
    sp->SetAsFloat(0, 0.5);
    sp->SetAsFloat(1, 0.25);
    // The spacing sits two levels deep: the measures item inside an element of the item, which
    // itself goes into the 5200,9229 sequence.
    item->FindOrAdd(0x0028, 0x9110)->AddValue(std::move(measures));
    shared = item.get();
    a->FindOrAdd(0x5200, 0x9229)->AddValue(std::move(item));
  }
  ASSERT_NE(shared, nullptr);
  {
    TDicomImage image(a.get());
    EXPECT_DOUBLE_EQ(image.PixelSpacingY, 0.05);
    EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.025);
  }
  // The nested spacing stays in place, so the new values show precedence and not mere presence:
  // 2.0 and 3.0 read as 0.2 and 0.3.
  TDicomAttribute* imager = a->FindOrAdd(0x0018, 0x1164);
  imager->SetAsFloat(0, 2.0);
  imager->SetAsFloat(1, 3.0);
  {
    TDicomImage image(a.get());
    EXPECT_DOUBLE_EQ(image.PixelSpacingY, 0.2);
    EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.3);
  }
  TDicomAttribute* spacing = a->FindOrAdd(0x0028, 0x0030);
  spacing->SetAsFloat(0, 1.0);
  spacing->SetAsFloat(1, 1.0);
  // With all three sources present, the plain spacing element wins: 1.0 becomes 0.1 on both axes.
  TDicomImage image(a.get());
  EXPECT_DOUBLE_EQ(image.PixelSpacingY, 0.1);
  EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.1);
}

// Position takes three values and orientation six: the first three are the row direction, the last
// three the column direction, and the normal is their cross product, here (1,0,0) x (0,1,0) =
// (0,0,1).
TEST_F(ImageModelTest, ImagePlaneFromPositionAndOrientation) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomAttribute* pos = a->FindOrAdd(0x0020, 0x0032);
  for (int i = 0; i < 3; ++i) pos->SetAsFloat(i, 10.0 * (i + 1));
  TDicomAttribute* dir = a->FindOrAdd(0x0020, 0x0037);
  const double values[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) dir->SetAsFloat(i, values[i]);
  TDicomImage image(a.get());
  // GetImagePlane reads the list on each call: the same image reports a zero normal once the
  // orientation holds seven values.
  TImagePlane plane = image.GetImagePlane();
  EXPECT_EQ(plane.Position, (std::array<double, 3>{10, 20, 30}));
  EXPECT_EQ(plane.RowDirection, (std::array<double, 3>{1, 0, 0}));
  EXPECT_EQ(plane.ColumnDirection, (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(plane.Normal, (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(image.ImagePosition, (std::array<double, 3>{10, 20, 30}));
  dir->SetAsFloat(6, 0);  // seven values: no plane directions
  plane = image.GetImagePlane();
  EXPECT_EQ(plane.Normal, (std::array<double, 3>{0, 0, 0}));
}

// ---- Display state ----

TEST_F(ImageModelTest, SettersMarkOnlyRealChanges) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomImage image(a.get());
  image.RenderDirty = false;
  // Each setter compares with the current value, so setting the same center, Invert false and
  // frame 0 all leave RenderDirty clear.
  image.SetWindowCenter(image.WindowCenter);
  image.SetInvert(false);
  image.SetCurrentFrame(0);
  EXPECT_FALSE(image.RenderDirty);
  // Moving the cine frame from 0 to 3 is a real change and marks the image for rendering.
  image.SetCineFrame(3);
  EXPECT_TRUE(image.RenderDirty);

  image.GeometryDirty = false;
  // 100 and 0.01 lie outside the accepted range and are ignored, not clamped: a clamp would have
  // changed Zoom and set GeometryDirty, and 1.0 equals the current value.
  image.SetZoom(100);
  image.SetZoom(0.01);
  image.SetZoom(1.0);
  EXPECT_EQ(image.Zoom, 1.0);
  EXPECT_FALSE(image.GeometryDirty);
  image.SetZoom(99.5);
  EXPECT_EQ(image.Zoom, 99.5);
  EXPECT_TRUE(image.GeometryDirty);
}

TEST_F(ImageModelTest, ViewportAndCalibrationReachTheMapper) {
  auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, Bytes(6));
  TDicomImage image(a.get());
  // The fourth argument is the scale, and InvScale becomes its reciprocal, 1 / 4.0 = 0.25; Columns
  // comes from the image, not from the rectangles.
  image.SetViewport(Rect(1, 2, 30, 20), Rect(0, 0, 3, 2), 4.0, 0.1);
  EXPECT_EQ(image.Mapper->Columns, 3);
  EXPECT_EQ(image.Mapper->InvScale, 0.25);
  image.SetViewport(Rect(1, 2, 30, 20), Rect(0, 0, 3, 2), 0.0, 0.1);
  EXPECT_EQ(image.Mapper->InvScale, 0.25);  // no reciprocal of 0

  // The annotation list measures its objects again (pinned with the annotations).
  std::vector<TDicomImage*> recalibrated;
  // Hooks are swapped in and the previous set restored right after the call, so the capture of
  // recalibrated cannot outlive this test.
  TDrawObjectListHooks hooks;
  hooks.Recalibrated = [&](TDicomImage& i) { recalibrated.push_back(&i); };
  TDrawObjectListHooks previous = SetDrawObjectListHooks(hooks);
  // SetCalibration stores the pixel size in the mapper and calls Recalibrated exactly once, with
  // this image.
  image.SetCalibration(0.02);
  SetDrawObjectListHooks(previous);
  EXPECT_EQ(image.Mapper->PixelSize, 0.02);
  EXPECT_EQ(recalibrated, std::vector<TDicomImage*>{&image});
}

// ---- Frames ----

TEST_F(ImageModelTest, FrameCountIsClampedToTheFramesPresent) {
  auto a = MakeAttributes({});
  // The declared count of 10 exceeds the five frame items present, so the count is cut to 5.
  a->SetInteger(0x0028, 0x0008, 10);
  TDicomAttribute* pixels = a->FindOrAdd(0x7FE0, 0x0010);
  // With an offset table the first, empty item is that table, so FrameOffset is 1 and frame i is
  // item i + 1.
  pixels->HasOffsetTable = true;
  pixels->AddValue(MakeFrame(tsJpegBaseline, Bytes{}));
  // Each frame's bytes hold its own index, so a read can be matched to its item.
  for (int i = 0; i < 5; ++i) pixels->AddValue(MakeFrame(tsJpegBaseline, Bytes(10, static_cast<uint8_t>(i))));
  TDicomImage image(a.get());
  EXPECT_EQ(image.FrameOffset, 1);
  EXPECT_EQ(image.GetFrameCount(), 5);
  ASSERT_NE(image.GetFrame(0), nullptr);
  EXPECT_EQ(image.GetFrame(0)->Data[0], 0);  // frame 0 is item 1
  EXPECT_EQ(image.GetFrame(4)->Data[0], 4);
  // Indices past either end return null instead of reaching outside the items.
  EXPECT_EQ(image.GetFrame(5), nullptr);
  EXPECT_EQ(image.GetFrame(-1), nullptr);
}

// The largest count a file can give, beside an offset table, is clamped without overflowing.
TEST_F(ImageModelTest, HugeFrameCountBesideAnOffsetTableIsClamped) {
  auto a = MakeAttributes({});
  // With one frame item after the table, the count must come out 1, even though adding the offset
  // to the declared count would pass the int range.
  a->SetInteger(0x0028, 0x0008, std::numeric_limits<int>::max());
  TDicomAttribute* pixels = a->FindOrAdd(0x7FE0, 0x0010);
  pixels->HasOffsetTable = true;
  pixels->AddValue(MakeFrame(tsJpegBaseline, Bytes{}));
  pixels->AddValue(MakeFrame(tsJpegBaseline, Bytes(10, 1)));
  TDicomImage image(a.get());
  EXPECT_EQ(image.GetFrameCount(), 1);
}

// Without HasOffsetTable a native first item is a frame even when it is small, so nothing is
// skipped and the two bytes read back unchanged.
TEST_F(ImageModelTest, SmallNativeFrameIsNotAnOffsetTable) {
  auto a = MakeImageList({.Rows = 1, .Columns = 2}, tsExplicitVRLittleEndian, Bytes{7, 9});
  TDicomImage image(a.get());
  EXPECT_EQ(image.FrameOffset, 0);
  EXPECT_EQ(image.GetFrameCount(), 1);
  ASSERT_NE(image.GetFrame(0), nullptr);
  EXPECT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{7, 9}));
}

TEST_F(ImageModelTest, OnlyAnOffsetTableLeavesNoFrames) {
  auto a = MakeAttributes({});
  TDicomAttribute* pixels = a->FindOrAdd(0x7FE0, 0x0010);
  pixels->HasOffsetTable = true;
  pixels->AddValue(MakeFrame(tsJpegBaseline, Bytes{}));
  TDicomImage image(a.get());
  // The table item alone gives zero frames, so every GetFrame index is null.
  EXPECT_EQ(image.GetFrameCount(), 0);
  EXPECT_EQ(image.GetFrame(0), nullptr);
  image.UnloadFrames();  // never addresses an item past the end
}

// Both deferred frames take 4 bytes from the one stream, and the second reads bytes 5 to 8, so
// each covers the next 4 bytes.
TEST_F(ImageModelTest, DeferredFramesLoadUnloadAndReload) {
  TMemoryStream source;
  const Bytes stored{1, 2, 3, 4, 5, 6, 7, 8};
  source.Write(stored.data(), static_cast<int64_t>(stored.size()));
  source.Seek(0, soBeginning);
  auto a = MakeAttributes({.Rows = 2, .Columns = 2});
  a->SetInteger(0x0028, 0x0008, 2);
  TDicomAttribute* pixels = a->FindOrAdd(0x7FE0, 0x0010);
  pixels->AddValue(TDicomImageData::CreateDeferred(tsExplicitVRLittleEndian, &source, 4));
  pixels->AddValue(TDicomImageData::CreateDeferred(tsExplicitVRLittleEndian, &source, 4));
  TDicomImage image(a.get());
  ASSERT_EQ(image.GetFrameCount(), 2);
  EXPECT_TRUE(image.GetFrame(1)->Deferred);
  EXPECT_TRUE(image.DecompressFrame(1));
  EXPECT_EQ(FrameBytes(image.GetFrame(1)), (Bytes{5, 6, 7, 8}));
  // The smallest and largest values are computed when the frame is decoded: 5 and 8 of the bytes
  // read.
  EXPECT_EQ(image.GetFrame(1)->MinValue, 5);
  EXPECT_EQ(image.GetFrame(1)->MaxValue, 8);

  image.SetCurrentFrame(1);
  // While cine is active, UnloadFrames keeps decoded frames.
  image.CineActive = true;
  image.UnloadFrames();
  EXPECT_TRUE(image.GetFrame(1)->Decoded);
  image.CineActive = false;
  // With cine off, UnloadFrames resets CurrentFrame to 0, frees the data and returns each deferred
  // frame to its unread state, ready to be read again.
  image.UnloadFrames();
  EXPECT_EQ(image.CurrentFrame, 0);
  EXPECT_TRUE(image.GetFrame(1)->Deferred);
  EXPECT_FALSE(image.GetFrame(1)->Decoded);
  EXPECT_EQ(image.GetFrame(1)->Data, nullptr);

  // The stream no longer holds the frame: reading it fails, nothing half-read is handed out.
  source.SetSize(6);
  // Six bytes remain but the frame needs bytes 5 to 8, so reading throws EReadError; the frame
  // keeps no data and stays undecoded.
  EXPECT_THROW(image.DecompressFrame(1), EReadError);
  EXPECT_EQ(image.GetFrame(1)->Data, nullptr);
  EXPECT_FALSE(image.GetFrame(1)->Decoded);
}

// GetImageData builds the image on the first call and returns the same one afterwards;
// WindowIsStored is true only while the image's window equals the stored center and width.
TEST_F(ImageModelTest, FactoryMakesTheImageOfAnElementList) {
  auto a = MakeImageList({.Rows = 1, .Columns = 2}, tsExplicitVRLittleEndian, Bytes{1, 2});
  a->SetInteger(0x0028, 0x0008, 1);
  TDicomImage* image = a->GetImageData();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Attributes, a.get());
  EXPECT_EQ(a->GetImageData(), image);
  EXPECT_FALSE(a->GetImageIsSelected1());
  a->FindOrAdd(0x0028, 0x1050)->SetAsFloat(0, 10);
  a->FindOrAdd(0x0028, 0x1051)->SetAsFloat(0, 20);
  image->SetWindowCenter(10);
  image->SetWindowWidth(20);
  // 10 and 20 match the stored elements; changing the width to 21 makes the check fail.
  EXPECT_TRUE(a->WindowIsStored());
  image->SetWindowWidth(21);
  EXPECT_FALSE(a->WindowIsStored());

  auto none = MakeAttributes({});
  // A list without pixel data yields null here, instead of the exception that direct construction
  // throws.
  EXPECT_EQ(none->GetImageData(), nullptr);
}

TEST_F(ImageModelTest, RegisteringKeepsTheWaveformFactory) {
  // The factory is emptied first, so the only waveform hook present is the one installed next.
  TDicomImageFactory previous = SetDicomImageFactory(TDicomImageFactory{});
  TDicomImageFactory withWave;
  withWave.CreateWaveForm = [](TDicomAttributes*) -> TDicomWaveForm* { return nullptr; };
  SetDicomImageFactory(withWave);
  RegisterDicomImaging();
  TDicomImageFactory now = SetDicomImageFactory(previous);
  // RegisterDicomImaging fills CreateImage but leaves the waveform hook it found; the saved
  // factory was already put back by the call above, so later tests are unaffected.
  EXPECT_TRUE(static_cast<bool>(now.CreateWaveForm));
  EXPECT_TRUE(static_cast<bool>(now.CreateImage));
}

TEST_F(ImageModelTest, EmbeddedPresentationStateGoesToItsHandler) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  auto item = std::make_unique<TDicomAttributes>();
  // An item holding "PR" in this element, placed in the 2813,2000 sequence, is passed to the
  // embedded presentation-state handler while the image is constructed.
  item->SetString(0x0008, 0x0060, "PR");
  TDicomAttributes* itemPtr = item.get();
  a->FindOrAdd(0x2813, 0x2000)->AddValue(std::move(item));
  TDicomAttributes* seen = nullptr;
  // The handler also checks that Mapper already exists when it is called, so the handler may use
  // it.
  auto previous = SetEmbeddedPresentationStateHandler([&](TDicomImage& image, TDicomAttributes& it) {
    EXPECT_NE(image.Mapper, nullptr);  // the mapper exists by then
    seen = &it;
  });
  { TDicomImage image(a.get()); }
  // Restored before the checks; the handler ran inside the constructor of the image in the block
  // above.
  SetEmbeddedPresentationStateHandler(previous);
  EXPECT_EQ(seen, itemPtr);
}

// ---- Video link ----

namespace {

// Points the temporary folder at a fresh folder of the test.
class ScopedTempDir {
 public:
  // The base folder is taken from the temporary folder in force before the change and carries the
  // process id, so concurrent test processes do not share it.
  ScopedTempDir() {
    FBase = std::filesystem::temp_directory_path() / ("pixel-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FBase);
    // The old values are saved so the destructor can put them back; TMP is cleared so that TMPDIR
    // alone decides the temporary folder.
    if (const char* t = std::getenv("TMPDIR")) FOldTmpDir = t;
    if (const char* t = std::getenv("TMP")) FOldTmp = t;
    ::setenv("TMPDIR", FBase.c_str(), 1);
    ::unsetenv("TMP");
  }
  // TMPDIR is restored or removed depending on whether it was set before; TMP, cleared in the
  // constructor, is put back only if it existed. remove_all takes an error code so the destructor
  // never throws.
  ~ScopedTempDir() {
    FOldTmpDir ? ::setenv("TMPDIR", FOldTmpDir->c_str(), 1) : ::unsetenv("TMPDIR");
    if (FOldTmp) ::setenv("TMP", FOldTmp->c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(FBase, ec);
  }
  // The per-user folder the video is expected in, named with the real user id; the tests check
  // that it is a real directory of mode 0700.
  std::filesystem::path Private() const { return FBase / ("kestra-" + std::to_string(::getuid())); }
  const std::filesystem::path& Base() const { return FBase; }

 private:
  std::filesystem::path FBase;
  // nullopt records that the variable was unset before the test.
  std::optional<std::string> FOldTmpDir, FOldTmp;
};

// A small image list whose 0008,0018 holds Uid and whose private binary element carries the video
// bytes.
std::unique_ptr<TDicomAttributes> VideoList(const std::string& Uid, const Bytes& Video) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  a->SetString(0x0008, 0x0018, Uid);
  AddBinary(*a, 0x2809, 0x0024, Video);
  return a;
}

std::vector<std::string> FilesIn(const std::filesystem::path& Folder) {
  std::vector<std::string> names;
  // The error_code form yields an empty list, instead of throwing, when the folder does not exist.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Folder, ec)) names.push_back(e.path().filename());
  return names;
}

}  // namespace

TEST_F(ImageModelTest, VideoIsWrittenToThePrivateFolderAndDeletedWithTheImage) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw);
  ScopedTempDir tmp;
  auto a = VideoList("1.2.3.4", clip);
  std::string file;
  {
    TDicomImage image(a.get());
    // Copied out so the file can be checked after the image is destroyed.
    file = image.AVIFileName;
    ASSERT_NE(image.AVIReader, nullptr);
    EXPECT_EQ(std::filesystem::path(file).parent_path(), tmp.Private());
    const std::string name = std::filesystem::path(file).filename();
    // rfind at position 0 is a prefix test: the name starts with the UID and a dot.
    EXPECT_EQ(name.rfind("1.2.3.4.", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".avi");
    EXPECT_EQ(videoclips::ReadFile(file), clip);
    // The count is the video's length: three frames, not one more.
    EXPECT_EQ(image.GetFrameCount(), 3);
    // The video's three frames are counted, although the list holds one frame item.
    EXPECT_EQ(image.GetFrameListCount(), 1);
    EXPECT_GT(OpenDescriptors(file), 0);
    struct stat st {};
    // lstat reads the folder itself, not the target of a link.
    ASSERT_EQ(::lstat(tmp.Private().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Destroying the image deletes the file and closes every descriptor on it.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(OpenDescriptors(file), 0);
}

TEST_F(ImageModelTest, TwoImagesOfOneInstanceKeepTheirOwnVideoFiles) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw);
  ScopedTempDir tmp;
  auto first = VideoList("1.2.3", clip);
  auto second = VideoList("1.2.3", clip);
  // Two images of one UID each get their own file, and destroying one leaves the other's file
  // readable.
  auto kept = std::make_unique<TDicomImage>(first.get());
  {
    TDicomImage other(second.get());
    ASSERT_NE(other.AVIReader, nullptr);
    EXPECT_NE(other.AVIFileName, kept->AVIFileName);
  }
  EXPECT_TRUE(std::filesystem::exists(kept->AVIFileName));
  TBitmap bitmap;
  ASSERT_TRUE(kept->ReadVideoFrame(2, bitmap));
  EXPECT_EQ(bitmap.GetWidth(), videoclips::kWidth);
}

namespace {

// Frame Index of the image's video reads back as the clip's frame Index.
void ExpectVideoFrame(TDicomImage& Image, int Index) {
  // Compares every row of the 24-bit frame with the clip's expected pixels; each row is kWidth * 3
  // bytes long.
  TBitmap bitmap;
  ASSERT_TRUE(Image.ReadVideoFrame(Index, bitmap));
  ASSERT_EQ(bitmap.GetHeight(), videoclips::kHeight);
  const std::vector<uint8_t> expected = videoclips::Expected(Index);
  // Rows are compared one at a time through GetScanLine rather than as one block of memory.
  for (int y = 0; y < videoclips::kHeight; ++y)
    ASSERT_EQ(std::memcmp(bitmap.GetScanLine(y), &expected[static_cast<size_t>(y) * videoclips::kWidth * 3],
                          videoclips::kWidth * 3),
              0)
        << "row " << y;
}

}  // namespace

TEST_F(ImageModelTest, ReadVideoFrameGivesFrameIOfTheVideo) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw);
  ScopedTempDir tmp;
  auto a = VideoList("1.2.3", clip);
  TDicomImage image(a.get());
  // Frames are read out of order to show that each index is reached directly, not only in
  // sequence.
  for (int index : {2, 0, 1}) {
    SCOPED_TRACE(index);
    ExpectVideoFrame(image, index);
  }
  TBitmap untouched;
  untouched.SetSize(2, 2);
  // Index 3 is past the end: the call returns false and leaves the bitmap at its old size.
  EXPECT_FALSE(image.ReadVideoFrame(3, untouched));
  EXPECT_EQ(untouched.GetWidth(), 2);

  auto plain = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomImage still(plain.get());
  // An image without a video also returns false and leaves the bitmap untouched.
  EXPECT_FALSE(still.ReadVideoFrame(0, untouched));
  EXPECT_EQ(untouched.GetWidth(), 2);
}

// A dropped frame is skipped: the image counts the stored frames and reads each of them, the last included.
TEST_F(ImageModelTest, ReadVideoFrameReachesEveryStoredFrameOfAClipWithADroppedFrame) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw, /*DropFrame=*/true);
  ScopedTempDir tmp;
  auto a = VideoList("1.2.3", clip);
  TDicomImage image(a.get());
  // The count is the number of stored frames, so the last index is kStoredFrames - 1.
  ASSERT_EQ(image.GetFrameCount(), videoclips::kStoredFrames);
  for (int index : {3, 0, 2, 1}) {
    SCOPED_TRACE(index);
    ExpectVideoFrame(image, index);
  }
}

// A UID that is not digits and dots does not name the file: the video still plays from a name of ours.
TEST_F(ImageModelTest, AnUnsafeUidDoesNotNameTheVideoFile) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw);
  ScopedTempDir tmp;
  // A path, an empty string and a non-numeric part: each gives a file in the private folder whose
  // name starts with "video.".
  for (const char* uid : {"../../etc/x", "", "1.2.abc"}) {
    auto a = VideoList(uid, clip);
    TDicomImage image(a.get());
    ASSERT_NE(image.AVIReader, nullptr) << uid;
    EXPECT_EQ(std::filesystem::path(image.AVIFileName).parent_path(), tmp.Private()) << uid;
    EXPECT_EQ(std::filesystem::path(image.AVIFileName).filename().string().rfind("video.", 0), 0u) << uid;
    // The base folder holds only the private folder, so nothing was written outside it.
    EXPECT_EQ(FilesIn(tmp.Base()), std::vector<std::string>{tmp.Private().filename()}) << uid;
  }
}

// A process killed while its image showed a video leaves the video file behind. A later image removes it
// once it is a minute old, and keeps the files of images still open (this process's, however old), a
// killed image's file younger than a minute and files of other names.
TEST_F(ImageModelTest, VideoFilesOfAKilledProcessAreRemovedWhenOld) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw);
  ScopedTempDir tmp;
  auto a = VideoList("1.2.3.4", clip);
  // The image held open in this process; its file is aged below to show that open files are kept
  // however old.
  auto open = std::make_unique<TDicomImage>(a.get());
  const std::string live = open->AVIFileName;
  ASSERT_FALSE(live.empty());

  // The child opens the image, tells its video file and waits to be killed.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  // The child makes its own image of the same list, sends the file name down the pipe and waits;
  // SIGKILL stops it before any destructor can delete the file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    TDicomImage image(a.get());
    const std::string name = image.AVIFileName + "\n";
    // _exit ends the child without running exit handlers; a short write ends it before the kill.
    if (::write(channel[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(channel[1]);
  // Read one byte at a time up to the newline; an empty name means the child never reported.
  std::string killed;
  char c;
  while (::read(channel[0], &c, 1) == 1 && c != '\n') killed += c;
  ::close(channel[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(std::filesystem::exists(killed));

  // Four files whose names each differ from the image's own in one respect; though three hours
  // old, they must all survive the cleanup.
  const std::string others[] = {
      (tmp.Private() / "1.2.3.4.avi").string(), (tmp.Private() / "notes.avi").string(),
      (tmp.Private() / "1.2.3.4.Ab12cD.avi.part").string(), (tmp.Private() / "1.2.x.Ab12cD.avi").string()};
  for (const std::string& other : others) leftovers::Make(other, 3 * 3600);
  leftovers::Age(live, 3 * 3600);

  // Young: kept.
  { TDicomImage later(a.get()); }
  // The killed image's file is still younger than a minute, so a new image keeps it.
  EXPECT_TRUE(std::filesystem::exists(killed));
  // Three hours old: removed; the open image's file stays and still plays.
  leftovers::Age(killed, 3 * 3600);
  { TDicomImage later(a.get()); }
  EXPECT_FALSE(std::filesystem::exists(killed));
  // The live file is three hours old too, but it belongs to an open image, so it stays and still
  // plays.
  EXPECT_TRUE(std::filesystem::exists(live));
  TBitmap bitmap;
  EXPECT_TRUE(open->ReadVideoFrame(2, bitmap));
  for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
  open.reset();
  // Releasing the last image deletes its file and closes its descriptors.
  EXPECT_FALSE(std::filesystem::exists(live));
  EXPECT_EQ(OpenDescriptors(live), 0);
}

TEST_F(ImageModelTest, AVideoThatDoesNotOpenLeavesNoLinkAndNoFile) {
  ScopedTempDir tmp;
  // Four bytes that start like the container header but hold no video.
  auto a = VideoList("1.2.3", Bytes{'R', 'I', 'F', 'F'});
  TDicomImage image(a.get());
  EXPECT_TRUE(image.AVIFileName.empty());
  EXPECT_EQ(image.AVIReader, nullptr);
  // With no video, the count falls back on the single frame item.
  EXPECT_EQ(image.GetFrameCount(), 1);
  // Nothing is left in the private folder; FilesIn also gives an empty list if that folder was
  // never made.
  EXPECT_TRUE(FilesIn(tmp.Private()).empty());
}

// The per-user folder path is made a link to another directory before the image is built; the
// image refuses it and writes nothing through it.
TEST_F(ImageModelTest, VideoFolderThatIsALinkIsRefused) {
  ScopedTempDir tmp;
  std::filesystem::create_directories(tmp.Base() / "elsewhere");
  std::filesystem::create_directory_symlink(tmp.Base() / "elsewhere", tmp.Private());
  auto a = VideoList("1.2.3", Bytes{'R', 'I', 'F', 'F'});
  TDicomImage image(a.get());
  EXPECT_TRUE(image.AVIFileName.empty());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Base() / "elsewhere"));
}
