// Annotations on a turned and flipped picture in a real X11 window: a 1600 x 1200 dental-sized image with a
// bright block and a rectangle object placed on the block. Whatever the quarter turns, flip and zoom, the
// object's drawn pixels frame the block's shown pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_View.h"
#include "Forms.h"
#include "SyntheticRadiograph.h"
#include "X11Backend.h"
#include "X11Loop.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::AddNativeFrame;
using kestra::testing::LoopUntilShown;
using kestra::testing::SetMonochrome12;
using kestra::testing::TBackToHeadless;
using kestra::testing::TWindowShot;
using kestra::testing::TXvfbServer;

constexpr int kColumns = 1600, kRows = 1200;
constexpr int kViewWidth = 1280, kViewHeight = 1024;
// The block: columns 700 .. 819, rows 500 .. 579 of the picture as loaded (off centre, so that every turn
// and flip moves it elsewhere).
constexpr int kLeft = 700, kTop = 500, kRight = 820, kBottom = 580;
constexpr uint32_t kGreen = 0xFF00FF00;

std::unique_ptr<TDicomDataset> BlockImage() {
  auto a = std::make_unique<TDicomAttributes>();
  SetMonochrome12(*a, kColumns, kRows);
  a->SetString(0x0028, 0x1050, "2048");
  a->SetString(0x0028, 0x1051, "4096");
  std::vector<uint8_t> frame(size_t(kColumns) * kRows * 2);
  for (int y = kTop; y < kBottom; ++y)
    for (int x = kLeft; x < kRight; ++x) {
      const size_t k = 2 * (size_t(y) * kColumns + size_t(x));
      frame[k] = 0xFF;
      frame[k + 1] = 0x0F;
    }
  AddNativeFrame(*a, frame.data(), frame.size(), tsImplicitVRLittleEndian);
  return std::make_unique<TDicomDataset>(std::move(a));
}

struct Box {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  void Add(int X, int Y) {
    Left = std::min(Left, X);
    Top = std::min(Top, Y);
    Right = std::max(Right, X);
    Bottom = std::max(Bottom, Y);
  }
  bool Empty() const { return Right < 0; }
};

TEST(X11ViewAnnotations, ObjectsStayOnTheBlockForEveryTurnFlipAndZoom) {
  KESTRA_ON_REAL_X11(server, restore);
  RegisterDicomViews();
  LoadViewCursors();

  TDicomDatasets list(nullptr);
  list.AddDataset(BlockImage());
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Kestra annotations");
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, kViewWidth, kViewHeight);
    auto* view = new TDicomView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, kViewWidth, kViewHeight);
    view->SetDisplayLabel(false);
    view->SetDisplayRuler(false);
    view->SetDisplayRightRuler(false);
    view->SetDatasets(&list);
    view->SetImageIndex(0);
    TDicomImage& image = *list.GetItem(0)->GetAttributes()->GetImageData();
    TDicomDrawObject* object = image.DrawObjects->AddObject(13);
    object->AddPoint(kLeft, kTop);
    object->AddPoint(kRight, kBottom);
    object->Color = kGreen;
    form->Show();
    ASSERT_NE(form->GetHandle(), 0u);
    // Mapped, exposed and painted before the first case: what showing the window brings comes before it.
    ASSERT_TRUE(LoopUntilShown(*form));

    for (int turns = 0; turns < 4; ++turns)
      for (const bool flip : {false, true})
        for (const double zoom : {0.3, 1.0, 2.5}) {
          SCOPED_TRACE(testing::Message() << turns << " turns, flip " << flip << ", zoom " << zoom);
          // From the picture as loaded: a turn exchanges the flip flags set before it.
          image.SetFlipHorizontal(false);
          image.SetFlipVertical(false);
          image.Rotate(turns);
          image.SetFlipHorizontal(flip);
          ASSERT_FALSE(image.FlipVertical);
          image.SetZoom(1.0);
          image.SetPanX(0);
          image.SetPanY(0);
          view->FitImage();
          const float scale = float(view->GetScale() * zoom);
          view->SetScale(scale);
          // The picture's middle in the middle of the view (the block stays in sight at every zoom).
          view->SetOffsetHorz(float(kViewWidth / 2.0 - image.Columns * scale / 2.0));
          view->SetOffsetVert(float(kViewHeight / 2.0 - image.Rows * scale / 2.0));
          view->Invalidate();

          // What the server shows once the view's paint of this case has arrived.
          TWindowShot shown;
          ASSERT_TRUE(LoopUntilShown(*form, &shown)) << "the paint did not reach the screen";
          ASSERT_EQ(shown.Width, kViewWidth);
          ASSERT_EQ(shown.Height, kViewHeight);
          Box green, block;
          for (int y = 0; y < shown.Height; ++y)
            for (int x = 0; x < shown.Width; ++x) {
              const uint32_t p = shown.At(x, y);
              if (p == (kGreen & 0xFFFFFF))
                green.Add(x, y);
              else if ((p & 0xFF) > 200 && ((p >> 8) & 0xFF) == (p & 0xFF) && (p >> 16) == (p & 0xFF))
                block.Add(x, y);
            }
          ASSERT_FALSE(green.Empty()) << "no object on the screen";
          ASSERT_FALSE(block.Empty()) << "no block on the screen";
          // The rectangle's lines lie on the block's edges, within the pen and a pixel of rounding.
          const int slack = 3 + int(scale);
          EXPECT_NEAR(green.Left, block.Left, slack);
          EXPECT_NEAR(green.Right, block.Right, slack);
          EXPECT_NEAR(green.Top, block.Top, slack);
          EXPECT_NEAR(green.Bottom, block.Bottom, slack);
        }
  }
  Application.ProcessMessages();
}

}  // namespace
