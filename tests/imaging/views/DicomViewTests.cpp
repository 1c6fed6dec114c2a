/*
 * Drives a TDicomView through a list of data sets and checks binding and unbinding, stepping
 * through the list, fitting, zoom and pan, rendering, the overlay stage, the hint window, the view
 * cursors and the drawing of an image's annotation objects. Each ViewFixture test starts with a
 * fresh 300 x 100 view and an empty list, adds synthetic data sets built with the pixeltest
 * helpers, and binds them with Show (SetDatasets, then SetImageIndex). Results are read from the
 * view's state or from the back buffer that Paint produces. The list is declared before the view,
 * so the view is destroyed first; tests that reset List on purpose check that the view lets go of
 * it. Tests that read real files go through REQUIRE_CORPUS, and the waveform tests swap the global
 * image factory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DCM32_Resamplers.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_View.h"
#include "Forms.h"
#include "HookGuard.h"
#include "PixelTestSupport.h"

namespace {

using pixeltest::Bytes;
using pixeltest::ImageSpec;

// A 16-bit monochrome image: Columns x Rows samples rising from left to right, window over the whole range,
// Frames frames.
std::unique_ptr<TDicomDataset> MakeImageDataset(int Columns, int Rows, int Frames = 1) {
  // Allocating 16 bits and storing 12 lets every sample from 0 to 4095 fit.
  ImageSpec spec;
  spec.Columns = Columns;
  spec.Rows = Rows;
  spec.BitsAllocated = 16;
  spec.BitsStored = 12;
  auto a = pixeltest::MakeAttributes(spec);
  // DICOM Window Center (0028,1050) 2048 and Window Width (0028,1051) 4096 cover the whole stored
  // range, so column 0 (sample 0) renders black and the brightness rises towards the right.
  a->SetString(0x0028, 0x1050, "2048");
  a->SetString(0x0028, 0x1051, "4096");
  // Number of Frames is written only when it is above one, but AddFrame below runs once per frame,
  // each time with the same samples.
  if (Frames > 1) a->SetString(0x0028, 0x0008, std::to_string(Frames));
  std::vector<int> samples(size_t(Columns) * size_t(Rows));
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Columns; ++x) samples[size_t(y) * size_t(Columns) + size_t(x)] = x * 4095 / Columns;
  for (int f = 0; f < Frames; ++f)
    pixeltest::AddFrame(*a, tsImplicitVRLittleEndian, pixeltest::Words(samples));
  return std::make_unique<TDicomDataset>(std::move(a));
}

// Holds only a patient name and no pixel data, so the view can bind it but has no picture to
// render.
std::unique_ptr<TDicomDataset> MakePlainDataset() {
  auto a = std::make_unique<TDicomAttributes>();
  a->SetString(0x0010, 0x0010, "DOE^JOHN");
  return std::make_unique<TDicomDataset>(std::move(a));
}

struct ViewFixture : ::testing::Test {
  // Runs after List and View are built by their member initialisers, but before any test body
  // shows a data set.
  ViewFixture() { RegisterDicomImaging(); }

  // The list outlives the view, as in a program that frees its views first.
  std::unique_ptr<TDicomDatasets> List = std::make_unique<TDicomDatasets>(nullptr);
  // The worked numbers in the tests assume 300 x 100. Tests that need another size replace View
  // with MakeView.
  std::unique_ptr<TDicomView> View = MakeView(300, 100);

  static std::unique_ptr<TDicomView> MakeView(int Width, int Height) {
    auto v = std::make_unique<TDicomView>(nullptr);
    v->SetBounds(0, 0, Width, Height);
    return v;
  }

  // The returned pointer belongs to the list and is valid only while List lives.
  TDicomDataset* Add(std::unique_ptr<TDicomDataset> D) { return List->AddDataset(std::move(D)); }

  // Dereferences without a check, so it is used only for data sets that carry pixel data.
  TDicomImage& ImageOf(int Index) { return *List->GetItem(Index)->GetAttributes()->GetImageData(); }

  // The view's back buffer after a full paint of its stages.
  TVemBitmap32& Paint() {
    // The buffer is sized to the current bounds before the paint stages run into it.
    View->ResizeBuffer();
    View->DoPaintBuffer();
    return View->GetBuffer();
  }

  // The tests read the bitmap, scale and offsets straight after this, so selecting an index
  // renders and fits the image.
  void Show(int Index) {
    View->SetDatasets(List.get());
    View->SetImageIndex(Index);
  }
};

using DicomView = ViewFixture;

TEST_F(DicomView, StartsUnboundWithTheDefaultsOfTheView) {
  // A view made with no parent and no list: nothing bound, index -1, no attributes.
  EXPECT_EQ(View->GetDatasets(), nullptr);
  EXPECT_EQ(View->GetImageIndex(), -1);
  EXPECT_EQ(View->GetCurrentAttributes(), nullptr);
  EXPECT_EQ(View->GetBitmapAlign(), 3);
  EXPECT_EQ(View->GetScaleMode(), smScale);
  EXPECT_TRUE(View->GetTabStop());
  EXPECT_EQ(View->GetColor(), clBlack);
  EXPECT_EQ(View->GetLeftMouseInteract(), miNone);
  EXPECT_EQ(View->GetRightMouseInteract(), miWindow);
  EXPECT_TRUE(View->GetDisplayLabel());
  EXPECT_TRUE(View->GetDisplayRuler());
  EXPECT_FALSE(View->GetCineTimer()->GetEnabled());
  EXPECT_EQ(View->GetCineTimer()->GetInterval(), 40u);
  EXPECT_EQ(View->GetMagnificationType(), mftNONE);
  // The default magnification resamples by nearest neighbour.
  EXPECT_NE(dynamic_cast<TNearestResampler*>(&View->GetBitmap().GetResampler()), nullptr);
  EXPECT_TRUE(View->GetHintWindow()->IsPopupWindow());
  EXPECT_FALSE(View->GetMagnifier()->GetVisible() && View->GetMagnifier()->IsShowing());
  // The marks are 32 pixels square; the overlay tests look for them 33 pixels in from a corner.
  EXPECT_EQ(View->GetPrintedMark().GetWidth(), 32);
  EXPECT_EQ(View->GetLockedMark().GetHeight(), 32);
  // The overlay stage follows the base's two stages.
  ASSERT_EQ(View->GetPaintStages().Count(), 3);
  EXPECT_EQ(View->GetPaintStages().GetItem(2)->Stage, PST_CUSTOM);
}

TEST_F(DicomView, BindingTheSameListTwiceKeepsTheImageAnotherListOrNoneClearsIt) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  ASSERT_EQ(View->GetBitmap().GetWidth(), 100);
  // Binding the list that is already bound keeps the index and the rendered 100-pixel width.
  View->SetDatasets(List.get());
  EXPECT_EQ(View->GetImageIndex(), 0);
  EXPECT_EQ(View->GetBitmap().GetWidth(), 100);

  TDicomDatasets other(nullptr);
  // Binding a different list drops the index and the picture, even though that list is empty.
  View->SetDatasets(&other);
  EXPECT_EQ(View->GetDatasets(), &other);
  EXPECT_EQ(View->GetImageIndex(), -1);
  EXPECT_TRUE(View->GetBitmap().Empty());

  Show(0);
  View->SetDatasets(nullptr);
  EXPECT_EQ(View->GetDatasets(), nullptr);
  EXPECT_EQ(View->GetImageIndex(), -1);
  EXPECT_TRUE(View->GetBitmap().Empty());
}

TEST_F(DicomView, FreeingTheBoundListUnbindsTheView) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  View->SetLocked(true);
  // MouseIsDown is raised so the test can see that unbinding also clears the mouse state.
  View->MouseIsDown = true;
  // Nothing is called on the view here, so the changes checked below come from the list's
  // destruction alone.
  List.reset();
  EXPECT_EQ(View->GetDatasets(), nullptr);
  EXPECT_EQ(View->GetImageIndex(), -1);
  EXPECT_TRUE(View->GetBitmap().Empty());
  EXPECT_FALSE(View->GetLocked());
  EXPECT_FALSE(View->MouseIsDown);
  Paint();  // paints an empty view without touching the freed list
}

TEST_F(DicomView, AnIndexOutsideTheListShowsNothingAndStopsTheCine) {
  Add(MakeImageDataset(100, 50));
  Add(MakeImageDataset(40, 20));
  // Covers -1, exactly Count (2), and an index far past the end.
  for (int index : {-1, 2, 99}) {
    SCOPED_TRACE(index);
    // Each round first selects index 1 (40 x 20) with the cine running, so every case has a
    // picture and a timer to clear.
    Show(1);
    ASSERT_EQ(View->GetBitmap().GetWidth(), 40);
    View->GetCineTimer()->SetEnabled(true);
    View->SetImageIndex(index);
    EXPECT_EQ(View->GetImageIndex(), -1);
    EXPECT_EQ(View->GetCurrentAttributes(), nullptr);
    EXPECT_TRUE(View->GetBitmap().Empty());
    EXPECT_FALSE(View->GetCineTimer()->GetEnabled());
  }
}

TEST_F(DicomView, SelectingTheCurrentIndexAgainDoesNothing) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  TDicomImage& image = ImageOf(0);
  // Changing the window marks the image for rendering again.
  image.SetWindowWidth(100);
  ASSERT_TRUE(image.RenderDirty);
  // Selecting the current index again neither renders nor clears the flag; only UpdateImage does.
  View->SetImageIndex(0);
  EXPECT_TRUE(image.RenderDirty);
  View->UpdateImage();
  EXPECT_FALSE(image.RenderDirty);
}

TEST_F(DicomView, CurrentAttributesFollowTheIndexAndTheList) {
  TDicomDataset* first = Add(MakeImageDataset(10, 10));
  TDicomDataset* second = Add(MakePlainDataset());
  Show(0);
  EXPECT_EQ(View->GetCurrentAttributes(), first->GetAttributes());
  View->SetImageIndex(1);
  EXPECT_EQ(View->GetCurrentAttributes(), second->GetAttributes());
  // A data set without pixels leaves no picture of the one before.
  EXPECT_TRUE(View->GetBitmap().Empty());
  EXPECT_EQ(View->GetCurrentImage(), nullptr);
  EXPECT_EQ(View->GetFrameCount(), 0);
  // The list shrinking under the view: the index is past the end, nothing is shown.
  List->DeleteDataset(1);
  EXPECT_EQ(View->GetCurrentAttributes(), nullptr);
}

TEST_F(DicomView, NextAndPriorStepThroughTheListAndTellTheOwner) {
  for (int i = 0; i < 3; ++i) Add(MakeImageDataset(10 + i, 10));
  int changes = 0;
  View->OnDatasetChanged = [&](TObject* Sender) {
    EXPECT_EQ(Sender, View.get());
    ++changes;
  };
  // Stepping while unbound neither moves nor fires the event.
  View->NextImage();  // unbound
  EXPECT_EQ(changes, 0);
  // Only three changes are counted in the end: Next 0 to 1, Next 1 to 2 and Prior 2 to 1. So Show,
  // Prior at index 0 and Next at the last index fire nothing.
  Show(0);
  View->PriorImage();
  EXPECT_EQ(View->GetImageIndex(), 0);
  View->NextImage();
  View->NextImage();
  View->NextImage();
  EXPECT_EQ(View->GetImageIndex(), 2);
  // A width of 12 (10 + 2) shows that the third data set was rendered.
  EXPECT_EQ(View->GetBitmap().GetWidth(), 12);
  View->PriorImage();
  EXPECT_EQ(View->GetImageIndex(), 1);
  EXPECT_EQ(changes, 3);
}

// A 100 x 50 image in a 300 x 100 view fits at 2 (the height bounds it): 200 x 100, 50 pixels from the left.
TEST_F(DicomView, FitImageFitsAndCentresAZoomNearOneAndUpdateImageUsesTheZoom) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  EXPECT_FLOAT_EQ(View->GetScale(), 2.0f);
  EXPECT_EQ(View->GetOffsetHorz(), 50.0f);
  EXPECT_EQ(View->GetOffsetVert(), 0.0f);
  TDicomImage& image = ImageOf(0);
  EXPECT_EQ(image.Zoom, 1.0);
  EXPECT_EQ(image.PanX, 0.0);

  // FitImage still treats a zoom of 1.05 as fitted, so the scale stays 2.
  image.SetZoom(1.05);
  View->FitImage();
  EXPECT_FLOAT_EQ(View->GetScale(), 2.0f);
  EXPECT_EQ(View->GetOffsetHorz(), 50.0f);

  ASSERT_TRUE(image.GeometryDirty);
  // UpdateImage applies the zoom, 2 x 1.05 = 2.1, and clears GeometryDirty.
  View->UpdateImage();
  EXPECT_FLOAT_EQ(View->GetScale(), 2.1f);
  EXPECT_EQ(image.Zoom, 1.05);
  EXPECT_FALSE(image.GeometryDirty);

  // Just inside the finer threshold counts as fitted for UpdateImage too.
  image.SetZoom(1.005);
  View->UpdateImage();
  EXPECT_FLOAT_EQ(View->GetScale(), 2.0f);
}

TEST_F(DicomView, ScaleSetOutsideAnUpdateBecomesTheImagesZoom) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  // A scale of 3 over the fitted scale of 2 is stored as a zoom of 1.5. The mapper takes 3
  // directly.
  View->SetScale(3.0f);
  EXPECT_DOUBLE_EQ(ImageOf(0).Zoom, 1.5);
  EXPECT_DOUBLE_EQ(ImageOf(0).Mapper->Scale, 3.0);
  // The image refuses zooms outside 0.01 .. 100.
  View->SetScale(1000.0f);
  EXPECT_DOUBLE_EQ(ImageOf(0).Zoom, 1.5);
}

TEST_F(DicomView, AnOffsetSetterKeepsACentredImageCentredAndMovesAPannedOne) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  TDicomImage& image = ImageOf(0);
  // With no pan stored, moving the picture shifts the view rect but leaves PanX at 0.
  View->SetOffsetHorz(70);
  EXPECT_EQ(image.PanX, 0.0);
  EXPECT_EQ(image.Mapper->ViewRect.Left, 70);
  image.SetPanX(10);
  // Once a pan is stored, it becomes the offset over the scale: 80 / 2 = 40.
  View->SetOffsetHorz(80);
  EXPECT_DOUBLE_EQ(image.PanX, 40.0);
}

TEST_F(DicomView, APanStoredByScrollingSurvivesTheNextFit) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  TDicomImage& image = ImageOf(0);
  // At scale 2 the offsets give pans of 60 / 2 = 30 and 10 / 2 = 5.
  View->SetOffsets(60, 10);
  EXPECT_EQ(View->GetOffsetHorz(), 60.0f);
  EXPECT_EQ(View->GetOffsetVert(), 10.0f);
  EXPECT_DOUBLE_EQ(image.PanX, 30.0);
  EXPECT_DOUBLE_EQ(image.PanY, 5.0);
  // With the pan stored, the fit places the picture from it again: 30 x 2 = 60 and 5 x 2 = 10.
  View->FitImage();
  EXPECT_FLOAT_EQ(View->GetScale(), 2.0f);
  EXPECT_EQ(View->GetOffsetHorz(), 60.0f);
  EXPECT_EQ(View->GetOffsetVert(), 10.0f);
  // A fit of the unpanned image leaves the pan at 0.
  image.SetPanX(0);
  image.SetPanY(0);
  View->FitImage();
  EXPECT_EQ(View->GetOffsetHorz(), 50.0f);
  EXPECT_EQ(image.PanX, 0.0);
}

// Moves are measured from the centred place in image pixels: a move of half the picture or more is ignored
// whole, not clipped. A 20 x 100 image in a 400 x 100 view sits 190 pixels from the left at scale 1.
TEST_F(DicomView, AScrollOfHalfThePictureOrMoreIsIgnoredEvenForANarrowPicture) {
  View = MakeView(400, 100);
  Add(MakeImageDataset(20, 100));
  Show(0);
  ASSERT_FLOAT_EQ(View->GetScale(), 1.0f);
  ASSERT_EQ(View->GetOffsetHorz(), 190.0f);
  struct Case {
    float X, Y;
    bool Moves;
  };
  // Horizontally, half of the 20-pixel width is 10. So 195 (5 off) and 181 (9 off) move, while 200
  // and 180 (10 off) and 10 are ignored. Vertically, the 100-pixel height is centred at 0, so 49
  // moves and plus or minus 50 do not.
  for (const Case& c : {Case{195, 0, true}, Case{181, 49, true}, Case{200, 0, false}, Case{180, 0, false},
                        Case{190, 50, false}, Case{190, -50, false}, Case{10, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
    // Each case starts from the centred place, so an ignored move cannot carry over into the next
    // case.
    View->SetOffsets(190, 0);
    View->SetOffsets(c.X, c.Y);
    EXPECT_EQ(View->GetOffsetHorz(), c.Moves ? c.X : 190.0f);
    EXPECT_EQ(View->GetOffsetVert(), c.Moves ? c.Y : 0.0f);
    if (c.Moves) {
      // At scale 1 the pan equals the offset.
      EXPECT_DOUBLE_EQ(ImageOf(0).PanX, c.X);
    }
  }
}

TEST_F(DicomView, ADataSetShownAgainKeepsItsZoomAndPan) {
  Add(MakeImageDataset(100, 50));
  Add(MakeImageDataset(100, 50));
  Show(0);
  View->SetScale(3.0f);
  View->SetOffsets(40, -12);
  const TDicomImage& first = ImageOf(0);
  ASSERT_DOUBLE_EQ(first.Zoom, 1.5);
  // Index 1 was never zoomed, so it is fitted fresh at scale 2 with a 50-pixel offset.
  View->SetImageIndex(1);
  EXPECT_FLOAT_EQ(View->GetScale(), 2.0f);
  EXPECT_EQ(View->GetOffsetHorz(), 50.0f);
  // Index 0 comes back with the zoom and pan it stored: scale 3 and offsets 40, -12.
  View->SetImageIndex(0);
  EXPECT_FLOAT_EQ(View->GetScale(), 3.0f);
  EXPECT_EQ(View->GetOffsetHorz(), 40.0f);
  EXPECT_EQ(View->GetOffsetVert(), -12.0f);
}

TEST_F(DicomView, ARenderingErrorInFitImageLeavesNoUpdateOpen) {
  // Pixel data shorter than the image says.
  ImageSpec spec;
  spec.Columns = 64;
  spec.Rows = 64;
  spec.BitsAllocated = 16;
  // The 10 bytes fall far short of the 64 * 64 * 2 = 8192 the image needs.
  Add(std::make_unique<TDicomDataset>(pixeltest::MakeImageList(spec, tsImplicitVRLittleEndian, Bytes(10))));
  View->SetDatasets(List.get());
  // The call throws after the index has already been stored.
  EXPECT_ANY_THROW(View->SetImageIndex(0));
  EXPECT_EQ(View->GetImageIndex(), 0);
  EXPECT_ANY_THROW(View->FitImage());
  // After the throw the update count is back at 0.
  EXPECT_EQ(View->GetUpdateCount(), 0);
  int changes = 0;
  View->OnChange = [&](TObject*) { ++changes; };
  // A single change event proves that notifications are not held back by an update left open.
  View->SetOffsetHorz(7);
  EXPECT_EQ(changes, 1);
}

TEST_F(DicomView, TheImagesMagnificationTypeWinsAtTheNextFit) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  // Bilinear magnification swaps in a TLinearResampler at once.
  View->SetMagnificationType(mftBILINEAR);
  EXPECT_NE(dynamic_cast<TLinearResampler*>(&View->GetBitmap().GetResampler()), nullptr);
  // Set on the image, not through the view; FitImage takes it over from the image.
  ImageOf(0).MagnificationType = mftCUBIC;
  View->FitImage();
  EXPECT_EQ(View->GetMagnificationType(), mftCUBIC);
  auto* cubic = dynamic_cast<TKernelResampler*>(&View->GetBitmap().GetResampler());
  ASSERT_NE(cubic, nullptr);
  EXPECT_NE(dynamic_cast<const TCubicKernel*>(&cubic->GetKernel()), nullptr);
  // This cubic setup (linear table of 100, wrapping access) is the one the magnification test
  // below builds by hand.
  EXPECT_EQ(cubic->GetKernelMode(), kmTableLinear);
  EXPECT_EQ(cubic->GetTableSize(), 100);
  EXPECT_EQ(cubic->GetPixelAccessMode(), pamWrap);
  // Per these checks, mftREPLICATE yields a kernel resampler with a Mitchell kernel.
  View->SetMagnificationType(mftREPLICATE);
  auto* mitchell = dynamic_cast<TKernelResampler*>(&View->GetBitmap().GetResampler());
  ASSERT_NE(mitchell, nullptr);
  EXPECT_NE(dynamic_cast<const TMitchellKernel*>(&mitchell->GetKernel()), nullptr);
}

TEST_F(DicomView, WindowLutAndFrameChangesRenderAgain) {
  Add(MakeImageDataset(100, 50, 2));
  Show(0);
  TDicomImage& image = ImageOf(0);
  // Pixel (99, 0) is the right edge, sample 4054, near the top of the window.
  const TColor32 before = View->GetBitmap().GetPixelS(99, 0);

  // An inverting colour table turns the bright right edge dark.
  TMemoryStream lut;
  // The 768 bytes are three runs of 256 entries, each falling from 255 to 0.
  std::vector<uint8_t> table(768);
  for (int i = 0; i < 768; ++i) table[size_t(i)] = uint8_t(255 - i % 256);
  lut.Write(table.data(), 768);
  View->LoadLUT(&lut);
  // Loading the table renders at once, so nothing is left dirty.
  EXPECT_FALSE(image.RenderDirty);
  EXPECT_NE(View->GetBitmap().GetPixelS(99, 0), before);
  // Only the low byte of the bright edge is compared, and it must drop.
  EXPECT_LT(View->GetBitmap().GetPixelS(99, 0) & 0xFF, before & 0xFF);

  // The expectations show the argument order: width 10 first, then center 5.
  View->SetWindow(10, 5);
  EXPECT_EQ(image.WindowWidth, 10);
  EXPECT_EQ(image.WindowCenter, 5);
  EXPECT_FALSE(image.RenderDirty);

  View->SetCurrentFrame(1);
  EXPECT_EQ(image.GetCurrentFrame(), 1);
  // An index past the last frame is refused, and frame 1 stays current.
  View->SetCurrentFrame(2);  // past the last frame
  EXPECT_EQ(image.GetCurrentFrame(), 1);
  EXPECT_EQ(View->GetFrameCount(), 2);
}

// Fitted at scale 2 with 50 pixels on the left, image x is (screen - 50) / 2 cut toward zero. So
// 249 gives 99.5, read as 99; 49 gives -0.5, read as 0; 47 gives -1.5, read as -1. Vertically, 99
// gives 49.5, read as 49.
TEST_F(DicomView, ScreenPointsMapToImagePixels) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  EXPECT_EQ(View->ScreenToImageX(50), 0);
  EXPECT_EQ(View->ScreenToImageX(249), 99);
  EXPECT_EQ(View->ScreenToImageY(99), 49);
  EXPECT_EQ(View->ScreenToImageX(49), 0);  // truncation towards zero
  EXPECT_EQ(View->ScreenToImageX(47), -1);
}

TEST_F(DicomView, ResizingRefitsTheImage) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  // At 100 x 100 the scale is min(100/100, 100/50) = 1, so the 100 x 50 picture sits (100 - 50) /
  // 2 = 25 rows down.
  View->SetBounds(0, 0, 100, 100);
  EXPECT_FLOAT_EQ(View->GetScale(), 1.0f);
  EXPECT_EQ(View->GetOffsetVert(), 25.0f);
}

TEST_F(DicomView, LockingMarksTheElementList) {
  TDicomDataset* d = Add(MakeImageDataset(10, 10));
  Show(0);
  // Locking is stored as the element list's ImageIsSelected3 flag and cleared with it.
  View->SetLocked(true);
  EXPECT_TRUE(View->GetLocked());
  EXPECT_TRUE(d->GetAttributes()->GetImageIsSelected3());
  View->SetLocked(false);
  EXPECT_FALSE(d->GetAttributes()->GetImageIsSelected3());
}

// ---- Overlay stage ----

TEST_F(DicomView, ADataSetWithoutImageShowsThatItIsNotADicomImage) {
  Add(MakePlainDataset());
  Show(0);
  TVemBitmap32& b = Paint();
  // White text in the middle of a black view, nothing at the sides.
  int white = 0;
  // The box covers x 60 to 240 and y 40 to 60 in the middle of the 300 x 100 view. Column 10 lies
  // outside the text.
  for (int y = 40; y < 60; ++y)
    for (int x = 60; x < 240; ++x) white += (b.GetPixelS(x, y) & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(white, 50);
  for (int y = 40; y < 60; ++y) EXPECT_EQ(b.GetPixelS(10, y) & 0xFFFFFF, 0u);
}

TEST_F(DicomView, AnImageDrawsNoNotDicomText) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  // With the label and the ruler off, nothing else can light the left margin.
  View->SetDisplayLabel(false);
  View->SetDisplayRuler(false);
  TVemBitmap32& b = Paint();
  // The left side of the view is black, the picture's left edge is black too (sample 0).
  for (int y = 40; y < 60; ++y) EXPECT_EQ(b.GetPixelS(20, y) & 0xFFFFFF, 0u);
}

TEST_F(DicomView, TheMarksFollowTheSelectionFlagsAndTheCurrentFrame) {
  TDicomDataset* d = Add(MakeImageDataset(100, 50, 2));
  Show(0);
  TDicomAttributes& a = *d->GetAttributes();
  TDicomImage& image = ImageOf(0);
  // Counts the opaque mark pixels that match the buffer in the top-right corner, one pixel in from
  // the top and the right (x from 267). More than 500 of the 1024 counts as shown.
  auto printedShown = [&] {
    TVemBitmap32& b = Paint();
    const TVemBitmap32& mark = View->GetPrintedMark();
    int same = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if ((mark.GetPixelS(x, y) >> 24) == 0xFF)
          same += b.GetPixelS(300 - 33 + x, 1 + y) == mark.GetPixelS(x, y);
    return same > 500;
  };
  // The print flag of the element list does not count for a multi-frame image: the frame's own mark does.
  a.SetImageIsSelected1(true);
  EXPECT_FALSE(printedShown());
  // Frame 0's own Selected flag brings up the mark for frame 0.
  image.GetFrame(0)->Selected = true;
  EXPECT_TRUE(printedShown());
  // Frame 1 is not selected, so the mark goes away.
  View->SetCurrentFrame(1);
  EXPECT_FALSE(printedShown());

  // ImageIsSelected0 fills a top-left square in one colour that covers (5, 5) and (19, 19) but not
  // (25, 25).
  a.SetImageIsSelected0(true);
  TVemBitmap32& b = Paint();
  EXPECT_EQ(b.GetPixelS(5, 5), 0xFFFFFF00u);
  EXPECT_EQ(b.GetPixelS(19, 19), 0xFFFFFF00u);
  EXPECT_NE(b.GetPixelS(25, 25), 0xFFFFFF00u);

  View->SetLocked(true);
  const TVemBitmap32& lock = View->GetLockedMark();
  TVemBitmap32& locked = Paint();
  // The locked mark takes the bottom-right corner with the same 33-pixel inset.
  EXPECT_EQ(locked.GetPixelS(300 - 33 + 16, 100 - 33 + 20), lock.GetPixelS(16, 20));
}

TEST_F(DicomView, ASingleFrameImageShowsThePrintFlagOfItsList) {
  TDicomDataset* d = Add(MakeImageDataset(100, 50));
  Show(0);
  d->GetAttributes()->SetImageIsSelected1(true);
  TVemBitmap32& b = Paint();
  const TVemBitmap32& mark = View->GetPrintedMark();
  // A single-frame image takes its mark from the list's print flag.
  EXPECT_EQ(b.GetPixelS(300 - 33 + 16, 1 + 20), mark.GetPixelS(16, 20));
}

TEST_F(DicomView, TheLabelHooksDecideOverTheTextOverlay) {
  Add(MakeImageDataset(100, 50));
  Show(0);
  int custom = 0, label = 0;
  // The custom hook runs on every paint that reaches it, always starting with UserWrite false.
  View->OnCustomOverlayLabel = [&](TObject* V, TVemBitmap32&, bool& UserWrite) {
    EXPECT_EQ(V, View.get());
    EXPECT_FALSE(UserWrite);
    ++custom;
  };
  View->OnOverlayLabel = [&](TObject*, TVemBitmap32&, bool& UserWrite) {
    EXPECT_FALSE(UserWrite);
    // Taking over the text here; the corner-text test below shows the view's own text then stays
    // away.
    UserWrite = true;
    ++label;
  };
  Paint();
  EXPECT_EQ(custom, 1);
  EXPECT_EQ(label, 1);
  // With the label off, the label hook is skipped but the custom hook still runs.
  View->SetDisplayLabel(false);
  Paint();
  EXPECT_EQ(custom, 2);
  EXPECT_EQ(label, 1);
  // While the cine runs the overlay stage stops after the border.
  View->GetCineTimer()->SetEnabled(true);
  // With the cine on, the paint stops before both hooks and clears WindowBusy.
  View->WindowBusy = true;
  Paint();
  EXPECT_EQ(custom, 2);
  EXPECT_FALSE(View->WindowBusy);
}

TEST_F(DicomView, SwitchingAnOverlayRepaintsOnlyWhenSomethingIsShown) {
  int changes = 0;
  View->OnChange = [&](TObject*) { ++changes; };
  // Nothing is shown yet, so switching the ruler fires no change.
  View->SetDisplayRuler(false);
  EXPECT_EQ(changes, 0);
  Add(MakeImageDataset(10, 10));
  Show(0);
  changes = 0;
  View->SetDisplayRuler(true);
  View->SetDisplayLabel(false);
  View->SetDisplayWLLabel(false);
  View->SetDisplayRightRuler(false);
  View->SetDisplayBottomRuler(false);
  // Each of the five switches fires once while an image is shown.
  EXPECT_EQ(changes, 5);
}

// A waveform factory that answers a placeholder object: the view only asks whether there is a waveform.
struct WaveformFactory {
  WaveformFactory() {
    TDicomImageFactory f;
    // Any attributes get the same non-null pointer. FreeWaveForm below does nothing, since nothing
    // is allocated.
    f.CreateWaveForm = [](TDicomAttributes*) { return reinterpret_cast<TDicomWaveForm*>(&Placeholder); };
    f.FreeWaveForm = [](TDicomWaveForm*) {};
    SetDicomImageFactory(std::move(f));
    RegisterDicomImaging();
  }
  // As a member, the guard is constructed before the constructor body runs, so it records the
  // factory before the body replaces it.
  HookGuard<TDicomImageFactory> Kept{SetDicomImageFactory};  // made before the body runs
  static inline int Placeholder = 0;
};

TEST_F(DicomView, AWaveformWithoutPixelsShowsAGridOfFourPixelSquares) {
  WaveformFactory factory;
  auto a = std::make_unique<TDicomAttributes>();
  // An empty Waveform Sequence (5400,0100) with no pixel data is enough to make the view treat the
  // data set as a waveform.
  a->FindOrAdd(0x5400, 0x0100);
  Add(std::make_unique<TDicomDataset>(std::move(a)));
  Show(0);
  TVemBitmap32& b = Paint();
  struct Case {
    int X, Y;
    TColor32 Colour;
  };
  // Per the cases: points on multiples of 4, (4, 2) and (2, 8), take one line colour; points on
  // multiples of 20, (20, 2), (2, 40) and (280, 3), take another; points with neither coordinate
  // on a line, (2, 2), (21, 22) and (150, 98), stay white.
  for (const Case& c : {Case{2, 2, 0xFFFFFFFF}, Case{4, 2, 0xFFFFC8C8}, Case{2, 8, 0xFFFFC8C8},
                        Case{20, 2, 0xFFFF6060}, Case{2, 40, 0xFFFF6060}, Case{21, 22, 0xFFFFFFFF},
                        Case{280, 3, 0xFFFF6060}, Case{150, 98, 0xFFFFFFFF}}) {
    SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
    EXPECT_EQ(b.GetPixelS(c.X, c.Y), c.Colour);
  }
  EXPECT_EQ(b.GetFont().GetColor(), clBlack);
}

// A recorded ECG: a paint must not raise while no waveform factory is registered. The view then draws
// nothing for it (no grid without traces, no "not a dicom image"); once a factory is there, the grid.
TEST_F(DicomView, ARecordedWaveformPaintsNothingUntilAWaveformFactoryIsRegistered) {
  REQUIRE_CORPUS();
  // An empty factory is installed for this test, and RegisterDicomImaging then registers against
  // it.
  HookGuard<TDicomImageFactory> withoutWaveforms(SetDicomImageFactory, TDicomImageFactory{});
  RegisterDicomImaging();
  auto d = std::make_unique<TDicomDataset>();
  d->LoadFromFile(corpus::File("waveform_ecg.dcm").string());
  ASSERT_NE(d->GetAttributes()->Find(0x5400, 0x0100), nullptr);
  Add(std::move(d));
  Show(0);
  TVemBitmap32* b = nullptr;
  ASSERT_NO_THROW(b = &Paint());
  int lit = 0;
  // A 2-pixel border is left out of the count; the box must be entirely unlit.
  for (int y = 2; y < 98; ++y)
    for (int x = 2; x < 298; ++x) lit += (b->GetPixelS(x, y) & 0xFFFFFF) != 0;
  EXPECT_EQ(lit, 0);

  WaveformFactory factory;
  // Invalidate makes the next paint draw again with the factory that is now registered.
  View->Invalidate();
  b = &Paint();
  EXPECT_EQ(b->GetPixelS(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(b->GetPixelS(4, 2), 0xFFFFC8C8u);
  EXPECT_EQ(b->GetPixelS(20, 2), 0xFFFF6060u);
}

// Real pictures rendered as the view renders them, then sampled with the view's cubic magnification:
// sampling a whole grid at once gives the colours of sampling each point alone, shrunk as a fit does and
// enlarged as a zoom does, for a gray and a colour picture.
TEST(DicomViewMagnification, CubicGridOfRenderedRealPicturesEqualsPointSampling) {
  REQUIRE_CORPUS();
  RegisterDicomImaging();
  for (const char* name : {"CT_small.dcm", "SC_rgb_rle.dcm"}) {
    TDicomDataset d;
    d.LoadFromFile(corpus::File(name).string());
    TDicomImage* image = d.GetAttributes()->GetImageData();
    ASSERT_NE(image, nullptr) << name;
    TVemBitmap32 picture;
    // Renders the picture the way the view renders it, before any magnification.
    ASSERT_TRUE(image->RenderToBitmap32(picture)) << name;
    // Built the same way as the view's mftCUBIC resampler in the test above.
    TKernelResampler r;
    r.SetKernel(std::make_unique<TCubicKernel>());
    r.SetKernelMode(kmTableLinear);
    r.SetTableSize(100);
    r.SetPixelAccessMode(pamWrap);
    const TRect area = picture.GetBoundsRect();
    // 0.44 shrinks the picture as a fit does; 1.7 enlarges it as a zoom does.
    for (double scale : {0.44, 1.7}) {
      const int countX = int(area.Width() * scale), countY = int(area.Height() * scale);
      std::vector<double> xs, ys;
      // Each output pixel's centre is mapped back into the picture. At 1.7, c 0 gives 0.5 / 1.7,
      // about 0.294.
      for (int c = 0; c < countX; ++c) xs.push_back((c + 0.5) / scale);
      for (int k = 0; k < countY; ++k) ys.push_back((k + 0.5) / scale);
      // The footprint is never below 1. Shrinking at 0.44 gives 1 / 0.44, about 2.27 picture
      // pixels.
      const double footprint = std::max(1.0, 1 / scale);
      std::vector<TColor32> grid(size_t(countX) * size_t(countY));
      r.GetSampleGrid(picture, area, xs.data(), countX, ys.data(), countY, footprint, footprint, grid.data(),
                      size_t(countX));
      int differing = 0;
      for (int k = 0; k < countY; ++k)
        for (int c = 0; c < countX; ++c)
          differing += grid[size_t(k) * size_t(countX) + size_t(c)] !=
                       r.GetSample(picture, area, xs[size_t(c)], ys[size_t(k)], footprint, footprint);
      EXPECT_EQ(differing, 0) << name << " at " << scale;
    }
  }
}

TEST_F(DicomView, TheRulerSwitchAlsoDrawsTheOrientationLetters) {
  TDicomDataset* d = Add(MakeImageDataset(300, 50));
  TDicomAttribute* orientation = d->GetAttributes()->FindOrAdd(0x0020, 0x0037);
  const double directions[6] = {1, 0, 0, 0, 1, 0};
  // Image Orientation (0020,0037) puts rows along +x and columns along +y.
  for (int i = 0; i < 6; ++i) orientation->SetAsFloat(i, directions[i]);
  Show(0);
  // With the label off, only what the ruler switch draws can light the top margin.
  View->SetDisplayLabel(false);
  // The picture fills the width at scale 1 and leaves 25 black rows above it: the top letter is there.
  auto topLetterPixels = [&] {
    TVemBitmap32& b = Paint();
    int n = 0;
    // Looks at x 150 to 170, around the middle of 300, and rows 1 to 23 inside the 25-row top
    // margin.
    for (int y = 1; y < 24; ++y)
      for (int x = 150; x < 170; ++x) n += (b.GetPixelS(x, y) & 0xFF) > 100;
    return n;
  };
  EXPECT_GT(topLetterPixels(), 5);
  View->SetDisplayRuler(false);
  EXPECT_EQ(topLetterPixels(), 0);
}

// A 300 x 50 picture at scale 1 leaves black margins of 25 rows above and below it: the corner text goes
// into the top-left margin, the horizontal ruler into the bottom one.
TEST_F(DicomView, TheCornerTextAndTheRulerFollowTheirSwitchesAndTheLabelHook) {
  TDicomDataset* d = Add(MakeImageDataset(300, 50));
  TDicomAttributes& a = *d->GetAttributes();
  a.SetString(0x0010, 0x0010, "DOE^JOHN");
  a.SetString(0x0008, 0x0060, "PX");
  // Pixel Spacing (0028,0030) is 0.1 both ways.
  TDicomAttribute* spacing = a.FindOrAdd(0x0028, 0x0030);
  spacing->SetAsFloat(0, 0.1);
  spacing->SetAsFloat(1, 0.1);
  Show(0);
  // Counts the pixels whose low byte is above 100 inside a rectangle.
  auto lit = [&](TVemBitmap32& B, int X0, int Y0, int X1, int Y1) {
    int n = 0;
    for (int y = Y0; y < Y1; ++y)
      for (int x = X0; x < X1; ++x) n += (B.GetPixelS(x, y) & 0xFF) > 100;
    return n;
  };
  struct Case {
    bool Label, Ruler, UserWrite, Text, RulerTicks;
  };
  // Both on gives text and ticks. Ruler off leaves text only. Label off leaves ticks only. A hook
  // that sets UserWrite keeps the corner text away while the ticks stay.
  for (const Case& c : {Case{true, true, false, true, true}, Case{true, false, false, true, false},
                        Case{false, true, false, false, true}, Case{true, true, true, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.Label << c.Ruler << c.UserWrite);
    View->SetDisplayLabel(c.Label);
    View->SetDisplayRuler(c.Ruler);
    View->OnOverlayLabel = [&](TObject*, TVemBitmap32&, bool& UserWrite) { UserWrite = c.UserWrite; };
    TVemBitmap32& b = Paint();
    // Top-left margin, x 2 to 120 and y 2 to 24.
    EXPECT_EQ(lit(b, 2, 2, 120, 24) > 20, c.Text);
    // Bottom margin, y 76 to 99, below the picture's last row at 74.
    EXPECT_EQ(lit(b, 10, 76, 130, 99) > 5, c.RulerTicks);
  }
}

TEST_F(DicomView, EnteringAndLeavingActOnlyWhileAListIsBound) {
  // With no list bound, entering is ignored.
  View->CMMouseEnter();
  EXPECT_FALSE(View->GetMouseInControl());
  Add(MakeImageDataset(10, 10));
  Show(0);
  View->CMMouseEnter();
  EXPECT_TRUE(View->GetMouseInControl());
  // These states are set up so the leave below can be seen clearing each of them.
  View->MouseIsDown = true;
  View->SetCursor(crDcmWindow);
  View->GetHintWindow()->Show();
  View->CMMouseLeave();
  EXPECT_FALSE(View->GetMouseInControl());
  EXPECT_FALSE(View->MouseIsDown);
  EXPECT_EQ(View->GetCursor(), crDefault);
  EXPECT_FALSE(View->GetHintWindow()->GetVisible());
}

TEST(DicomHintWindow, TakesTheSizeOfItsTextAndLetsThePointerThrough) {
  TDicomHint hint(nullptr);
  EXPECT_TRUE(hint.IsPopupWindow());
  EXPECT_TRUE(hint.IsMouseTransparent());
  EXPECT_EQ(hint.GetColor(), TColor{0xE0FFFF});
  hint.SetText("1024 HU");
  const TSize e = hint.GetCanvas().TextExtent("1024 HU");
  EXPECT_GT(e.cx, 0);
  // Each side is the text extent plus 4.
  EXPECT_EQ(hint.GetWidth(), e.cx + 4);
  EXPECT_EQ(hint.GetHeight(), e.cy + 4);
}

// ---- Cursors ----

TEST(ViewCursors, EveryNumberButThePenGetsAPicture) {
  LoadViewCursors();
  for (TCursor n = 1778; n <= 1790; ++n) {
    SCOPED_TRACE(n);
    const TCursorImage* image = Screen.GetCursorImage(n);
    // Every number in the range except 1781 must have a 32-wide picture with its hot spot inside
    // it.
    if (n == 1781) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->Picture, nullptr);
    EXPECT_EQ(image->Picture->GetWidth(), 32);
    EXPECT_GE(image->HotSpot.X, 0);
    EXPECT_LT(image->HotSpot.X, 32);
  }
}

}  // namespace

TEST(ViewAnnotations, TheViewDrawsTheObjectsOfItsImage) {
  // 60 x 30, so 1800 = 60 * 30 samples, all 100.
  pixeltest::ImageSpec spec{.Rows = 30, .Columns = 60, .BitsAllocated = 16, .BitsStored = 12};
  auto a = pixeltest::MakeAttributes(spec);
  pixeltest::AddFrame(*a, tsImplicitVRLittleEndian, pixeltest::Words(std::vector<int>(1800, 100)));
  TDicomDatasets datasets(nullptr);
  datasets.AddDataset(std::make_unique<TDicomDataset>(std::move(a)));
  TDicomView view(nullptr);
  view.SetBounds(0, 0, 300, 100);
  view.SetDatasets(&datasets);
  view.SetImageIndex(0);
  TDicomImage& image = *datasets.GetItem(0)->GetAttributes()->GetImageData();
  // Built on the image's own draw list and mapper, so its screen points follow the view's fit.
  auto rect = std::make_unique<TDicomDrawObject>(image.DrawObjects.get(), image.Mapper.get());
  rect->Kind = 13;
  rect->AddPoint(5, 5);
  rect->AddPoint(40, 20);
  TDicomDrawObject* object = image.DrawObjects->Add(std::move(rect));
  view.ResizeBuffer();
  view.DoPaintBuffer();
  const TVemBitmap32& buffer = view.GetBuffer();
  // The screen corners come from the object's own mapping, not from the numbers given to AddPoint.
  const int x0 = object->PointScreenX(0), y0 = object->PointScreenY(0);
  const int x1 = object->PointScreenX(1), y1 = object->PointScreenY(1);
  // The picture must be wide enough that the midpoints lie well away from the corners.
  ASSERT_GT(x1 - x0, 20);
  EXPECT_EQ(buffer.GetPixelS((x0 + x1) / 2, y0), object->Color);
  EXPECT_EQ(buffer.GetPixelS(x0, (y0 + y1) / 2), object->Color);
  // The edge midpoints carry the object's colour and the centre does not, so the object is drawn
  // as an outline.
  EXPECT_NE(buffer.GetPixelS((x0 + x1) / 2, (y0 + y1) / 2), object->Color);
}
