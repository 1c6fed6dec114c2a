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
using kestra::testing::LoopUntil;
using kestra::testing::SetMonochrome12;
using kestra::testing::TBackToHeadless;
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
    TX11Backend& backend = static_cast<TX11Backend&>(Application.Backend());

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

          int w = 0, h = 0;
          std::vector<uint32_t> shown;
          Box green, block;
          const auto measure = [&] {
            shown = backend.Display().Capture(form->GetHandle(), w, h);
            green = Box{};
            block = Box{};
            if (w != kViewWidth || h != kViewHeight) return false;
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) {
                const uint32_t p = shown[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
                if (p == (kGreen & 0xFFFFFF))
                  green.Add(x, y);
                else if ((p & 0xFF) > 200 && ((p >> 8) & 0xFF) == (p & 0xFF) && (p >> 16) == (p & 0xFF))
                  block.Add(x, y);
              }
            return !green.Empty() && !block.Empty();
          };
          // Wait until the server shows what the view painted last (its window surface).
          const auto settled = [&] {
            const TVemBitmap32* surface = form->WindowSurface();
            if (surface == nullptr) return false;
            for (int y = 0; y < h; y += 7)
              for (int x = 0; x < w; x += 7)
                if ((surface->GetPixelS(x, y) & 0xFFFFFF) !=
                    (shown[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF))
                  return false;
            return true;
          };
          ASSERT_TRUE(LoopUntil([&] {
            Application.ProcessMessages();
            return measure() && settled();
          })) << "no block or no object on the screen";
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
