// Presentation states applied to an image: states made by DCMTK's dcmpsmk for a dental-sized image (window,
// zoom, pan, pixel spacing, the question for another image), graphic annotations of every type built with
// pydicom, and the checks and faults of bad states.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CapturedMessages.h"
#include "DCM_Attributes.h"
#include "DCM_Dataset.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_PresentationState.h"
#include "PixelTestSupport.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "ThrownMessage.h"

namespace {

using pixeltest::Bytes;

const char* const kPython = "/usr/bin/python3";

class PresentationState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterDicomAnnotations();
    Folder = std::make_unique<TempFolder>();
    ImageFile = (Folder->Path() / "dental.dcm").string();
    ASSERT_EQ(testprocess::Run({kPython, KESTRA_PRESENTATION_STATE_SCRIPT, "image", ImageFile}), 0);
  }
  static void TearDownTestSuite() { Folder.reset(); }
  void SetUp() override {
    Previous = SetPresentationStateQuestion([this](const std::string& Text) {
      Questions.push_back(Text);
      return Answer;
    });
    Image = std::make_unique<TDicomDataset>();
    ASSERT_TRUE(Image->LoadFromFile(ImageFile));
  }
  void TearDown() override { SetPresentationStateQuestion(Previous); }

  // A dcmpsmk state for the image, changed by the options of presentation_states.py.
  std::unique_ptr<TDicomDataset> Made(const std::vector<std::string>& Options) {
    const std::string out = (Folder->Path() / ("state" + std::to_string(++Count) + ".dcm")).string();
    std::vector<std::string> args = {kPython, KESTRA_PRESENTATION_STATE_SCRIPT, "dcmpsmk", ImageFile, out};
    args.insert(args.end(), Options.begin(), Options.end());
    EXPECT_EQ(testprocess::Run(args), 0);
    auto state = std::make_unique<TDicomDataset>();
    EXPECT_TRUE(state->LoadFromFile(out));
    return state;
  }
  TDicomImage& Shown() { return *Image->GetAttributes()->GetImageData(); }

  static inline std::unique_ptr<TempFolder> Folder;
  static inline std::string ImageFile;
  TPresentationStateQuestion Previous;
  std::unique_ptr<TDicomDataset> Image;
  std::vector<std::string> Questions;
  bool Answer = false;
  int Count = 0;
};

TEST_F(PresentationState, ADcmpsmkStateSetsTheWindowAndKeepsTheRest) {
  TDicomImage& image = Shown();
  image.SetWindowCenter(100);
  image.SetWindowWidth(50);
  auto state = Made({});
  ApplyPresentationState(image, state.get());
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(image.WindowCenter, 2048);  // "2047.5", rounded to even
  EXPECT_EQ(image.WindowWidth, 1000);
  EXPECT_EQ(image.Zoom, 1.0);  // scale to fit: no ratio
  EXPECT_EQ(image.PanX, 0.0);  // corner 1\1
  EXPECT_EQ(image.PanY, 0.0);
  EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.01);
  EXPECT_EQ(image.PresentationState, state.get());
  EXPECT_EQ(image.DrawObjects->GetCount(), 0);
}

TEST_F(PresentationState, ZoomPanAndSpacingOfAChangedState) {
  TDicomImage& image = Shown();
  std::vector<TDicomDrawObject*> sized;
  image.OnAfterObjectSize = [&](TDicomDrawObject* o) { sized.push_back(o); };
  image.DrawObjects->AddObject(2)->AddPoint(1, 1);
  auto state = Made({"zoom", "2.5", "corner", "101", "51", "spacing", "0.2", "0.3"});
  ApplyPresentationState(image, state.get());
  EXPECT_EQ(image.Zoom, 2.5);
  EXPECT_EQ(image.PanX, -100.0);
  EXPECT_EQ(image.PanY, -50.0);
  EXPECT_DOUBLE_EQ(image.PixelSpacingY, 0.02);
  EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.03);
  EXPECT_DOUBLE_EQ(image.Mapper->PixelSize, 0.03);
  EXPECT_DOUBLE_EQ(image.Attributes->Find(0x0028, 0x0030)->GetAsFloat(0), 0.2);
  EXPECT_DOUBLE_EQ(image.Attributes->Find(0x0028, 0x0030)->GetAsFloat(1), 0.3);
  ASSERT_FALSE(sized.empty());  // the calibration reached the objects there were
}

// A state whose window names another image asks first; "no" changes nothing at all, not even the spacing.
TEST_F(PresentationState, AStateForAnotherImageIsAppliedOnlyAfterYes) {
  TDicomImage& image = Shown();
  image.DrawObjects->AddObject(2)->AddPoint(1, 1);
  auto state = Made({"zoom", "2.5", "spacing", "0.2", "0.3", "uid", "1.2.3"});
  Answer = false;
  ApplyPresentationState(image, state.get());
  ASSERT_EQ(Questions,
            std::vector<std::string>{"The PresentationSate is not for this image.Apply it anyway?"});
  EXPECT_EQ(image.Zoom, 1.0);
  EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.01);
  EXPECT_DOUBLE_EQ(image.Attributes->Find(0x0028, 0x0030)->GetAsFloat(1), 0.1);
  EXPECT_EQ(image.PresentationState, nullptr);
  EXPECT_EQ(image.DrawObjects->GetCount(), 1);  // the old annotations stay

  Answer = true;
  ApplyPresentationState(image, state.get());
  EXPECT_EQ(image.Zoom, 2.5);
  EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.03);
  EXPECT_EQ(image.PresentationState, state.get());
  EXPECT_EQ(image.DrawObjects->GetCount(), 0);  // replaced by the state's (none)
}

TEST_F(PresentationState, WrongStatesAreRefusedWithoutAReference) {
  TDicomImage& image = Shown();
  auto notPr = std::make_unique<TDicomDataset>();
  notPr->GetAttributes()->SetString(0x0008, 0x0060, "IO");
  EXPECT_EQ(ThrownMessage([&] { ApplyPresentationState(image, notPr.get()); }),
            "The dataset assigned PresentationSate is not Presentation Sate data");
  EXPECT_EQ(image.PresentationState, nullptr);
  TDicomImage bare(nullptr);
  auto state = Made({});
  EXPECT_EQ(ThrownMessage([&] { ApplyPresentationState(bare, state.get()); }), "No Image display now");
  EXPECT_EQ(bare.PresentationState, nullptr);
}

// The graphic annotations of presentation_states.py, item by item.
TEST_F(PresentationState, GraphicAnnotationsOfEveryType) {
  const std::string file = (Folder->Path() / "graphics.dcm").string();
  ASSERT_EQ(testprocess::Run({kPython, KESTRA_PRESENTATION_STATE_SCRIPT, "graphics", file}), 0);
  TDicomDataset state;
  ASSERT_TRUE(state.LoadFromFile(file));
  TDicomImage& image = Shown();
  image.DrawObjectColor = 0xFF00FF00;
  image.DrawObjects->SetLabelMode(3);
  image.DrawObjects->AddObject(2);  // cleared by the load
  int newCount = 0, sizeCount = 0;
  image.OnAfterNewDrawObject = [&](TDicomDrawObject*) { ++newCount; };
  image.OnAfterObjectSize = [&](TDicomDrawObject*) { ++sizeCount; };
  Answer = true;
  ApplyPresentationState(image, &state);
  TDicomDrawObjects& list = *image.DrawObjects;

  const std::vector<int> kinds = {6, 16, 2, 3, 4, 5, 9, 11, 10, 12, 24, 15, 16, 20, 13, 25, 27, 26};
  ASSERT_EQ(list.GetCount(), static_cast<int>(kinds.size()) + 3);  // CIRCLE adds nothing
  EXPECT_EQ(newCount, list.GetCount());
  EXPECT_EQ(sizeCount, list.GetCount());
  for (size_t n = 0; n < kinds.size(); ++n) {
    SCOPED_TRACE(n);
    const TDicomDrawObject& o = *list.GetItem(static_cast<int>(n));
    EXPECT_EQ(o.Kind, kinds[n]);
    EXPECT_EQ(o.Text, "t" + std::to_string(n));
    ASSERT_EQ(o.PointCount(), kinds[n] == 9 ? 3 : 2);
    EXPECT_EQ(o.GetPointX(0), 10.0f + static_cast<float>(n));
    EXPECT_EQ(o.GetPointY(1), 70.0f);
    EXPECT_EQ(o.Color, 0xFF00FF00u);
    EXPECT_EQ(o.LabelMode, 3);
    EXPECT_EQ(o.Frame, 0);
    // The label: the second point + 20 for the angle, else the first point + 20.
    EXPECT_EQ(o.LabelX,
              (kinds[n] == 9 ? 110.0f + static_cast<float>(n) : 10.0f + static_cast<float>(n)) + 20);
  }
  const TDicomDrawObject& text = *list.GetItem(static_cast<int>(kinds.size()));
  EXPECT_EQ(text.Kind, 14);
  EXPECT_EQ(text.Text, "caries");
  EXPECT_EQ(text.GetPointX(0), 30.0f);
  EXPECT_EQ(text.GetPointY(1), 60.0f);
  EXPECT_EQ(text.LabelX, 50.0f);
  const TDicomDrawObject& claimed = *list.GetItem(static_cast<int>(kinds.size()) + 1);
  EXPECT_EQ(claimed.Kind, 6);
  ASSERT_EQ(claimed.PointCount(), 2);  // 1000 claimed, five values: two pairs
  EXPECT_EQ(claimed.GetPointY(1), 4.0f);
  const TDicomDrawObject& anchored = *list.GetItem(static_cast<int>(kinds.size()) + 2);
  EXPECT_EQ(anchored.Kind, 11);
  EXPECT_EQ(anchored.LabelX, 300.0f);
  EXPECT_EQ(anchored.LabelY, 200.0f);
}

// The state embedded in (2813,2000) is applied from the image's own item when the image is made.
TEST_F(PresentationState, TheEmbeddedStateIsAppliedFromTheImagesOwnItem) {
  auto list = pixeltest::MakeImageList({.Rows = 4, .Columns = 4}, tsExplicitVRLittleEndian, Bytes(16));
  auto item = std::make_unique<TDicomAttributes>();
  item->SetString(0x0008, 0x0060, "PR");
  item->FindOrAdd(0x0028, 0x0030)->SetAsFloat(0, 0.5);
  item->FindOrAdd(0x0028, 0x0030)->SetAsFloat(1, 0.4);
  list->FindOrAdd(0x2813, 0x2000)->AddValue(std::move(item));
  TDicomImage image(list.get());
  EXPECT_DOUBLE_EQ(image.PixelSpacingX, 0.04);
  EXPECT_EQ(image.PresentationState, nullptr);
}

// An embedded item whose modality is not "PR" is no presentation state: the image is made and shown as
// stored, and a message says why the item was left alone.
TEST_F(PresentationState, AnEmbeddedItemOfAnotherModalityIsLeftUnappliedAndTheImageShows) {
  const char* const modalities[] = {"OT", "", nullptr};  // nullptr: no (0008,0060) at all
  for (const char* modality : modalities) {
    SCOPED_TRACE(modality == nullptr ? "no modality" : modality);
    auto list = pixeltest::MakeImageList({.Rows = 4, .Columns = 4}, tsExplicitVRLittleEndian, Bytes(16));
    auto item = std::make_unique<TDicomAttributes>();
    if (modality != nullptr) item->SetString(0x0008, 0x0060, modality);
    item->FindOrAdd(0x0028, 0x0030)->SetAsFloat(0, 0.5);
    item->FindOrAdd(0x0028, 0x0030)->SetAsFloat(1, 0.4);
    list->FindOrAdd(0x2813, 0x2000)->AddValue(std::move(item));
    CapturedMessages messages;
    TDicomImage* image = nullptr;
    EXPECT_NO_THROW(image = list->GetImageData());
    ASSERT_NE(image, nullptr);
    EXPECT_DOUBLE_EQ(image->PixelSpacingX, 0.0);
    TBitmap bitmap;
    EXPECT_TRUE(image->RenderToBitmap(bitmap));
    EXPECT_EQ(bitmap.GetWidth(), 4);
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_NE(messages.Texts[0].find("not applied"), std::string::npos) << messages.Texts[0];
    EXPECT_NE(messages.Texts[0].find("\"PR\""), std::string::npos) << messages.Texts[0];
  }
}

}  // namespace
