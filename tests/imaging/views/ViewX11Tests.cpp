// The image view in a real X11 window: a 2900 x 1400 radiograph of 12 bits stored, fitted into a 1280 x 1024
// view with its overlays, read back from the server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Datasets.h"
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
using kestra::testing::SetOverlayElements;
using kestra::testing::TBackToHeadless;
using kestra::testing::TXvfbServer;

constexpr int kColumns = 2900;
constexpr int kRows = 1400;

// Teeth-like bright columns on a darker jaw, 12 bits in 16, with the elements that the overlays show.
std::unique_ptr<TDicomDataset> Radiograph() {
  auto a = std::make_unique<TDicomAttributes>();
  SetMonochrome12(*a, kColumns, kRows);
  a->SetString(0x0028, 0x1050, "2048");
  a->SetString(0x0028, 0x1051, "4096");
  SetOverlayElements(*a);
  a->SetString(0x0010, 0x0020, "ID-4711");
  std::vector<uint8_t> frame(size_t(kColumns) * kRows * 2);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const double dy = (y - 700) / 700.0;
      int v = 900 + int(1200 * (1 - dy * dy));
      if ((x / 180) % 2 == 0 && y > 300 && y < 1100) v += 1500;
      const size_t k = 2 * (size_t(y) * kColumns + size_t(x));
      frame[k] = uint8_t(v);
      frame[k + 1] = uint8_t(v >> 8);
    }
  AddNativeFrame(*a, frame.data(), frame.size(), tsImplicitVRLittleEndian);
  return std::make_unique<TDicomDataset>(std::move(a));
}

// Writes the captured window as a PPM file when KESTRA_SCREENSHOT names one (to look at by eye).
void SaveScreenshot(const std::vector<uint32_t>& Pixels, int W, int H) {
  const char* path = std::getenv("KESTRA_SCREENSHOT");
  if (path == nullptr || *path == 0) return;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", W, H);
  for (uint32_t p : Pixels) {
    const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

TEST(X11View, ShowsAFittedRadiographWithItsOverlays) {
  KESTRA_ON_REAL_X11(server, restore);
  RegisterDicomImaging();
  LoadViewCursors();

  TDicomDatasets list(nullptr);
  list.AddDataset(Radiograph());
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Kestra image view");
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 1280, 1024);
    auto* view = new TDicomView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 1280, 1024);
    view->SetDatasets(&list);
    view->SetImageIndex(0);
    list.GetItem(0)->GetAttributes()->GetImageData()->MagnificationType = mftCUBIC;
    view->FitImage();
    form->Show();
    ASSERT_NE(form->GetHandle(), 0u);
    TX11Backend& backend = static_cast<TX11Backend&>(Application.Backend());
    int w = 0, h = 0;
    std::vector<uint32_t> shown;
    // Mapped, exposed and painted: the middle of the picture is no longer black.
    EXPECT_TRUE(LoopUntil([&] {
      shown = backend.Display().Capture(form->GetHandle(), w, h);
      return w == 1280 && h == 1024 && (shown[size_t(512) * 1280 + 640] & 0xFFFFFF) != 0;
    }));
    // Every paint pending then has reached the screen too.
    kestra::testing::TWindowShot shot;
    ASSERT_TRUE(kestra::testing::LoopUntilShown(*form, &shot));
    shown = shot.Pixels;
    w = shot.Width;
    h = shot.Height;

    // Fitted by the width: 1280 x 618, centred 203 pixels from the top.
    EXPECT_NEAR(view->GetScale(), 1280.0 / 2900.0, 1e-6);
    EXPECT_EQ(view->GetOffsetHorz(), 0.0f);
    EXPECT_EQ(view->GetOffsetVert(), 203.0f);

    SaveScreenshot(shown, w, h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 1024);
    auto at = [&](int X, int Y) { return shown[size_t(Y) * size_t(w) + size_t(X)] & 0xFFFFFF; };
    auto grey = [](uint32_t P) { return P & 0xFF; };

    // What the server shows is what the view painted.
    const TVemBitmap32* surface = form->WindowSurface();
    ASSERT_NE(surface, nullptr);
    size_t wrong = 0;
    for (int y = 0; y < h; y += 3)
      for (int x = 0; x < w; x += 3) wrong += at(x, y) != (surface->GetPixelS(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0u);

    // The picture: a bright tooth column (image columns 0 .. 179, rows 300 .. 1099) next to a darker gap.
    const int row = 203 + int(700 * 1280.0 / 2900.0);
    EXPECT_GT(grey(at(40, row)), 200u);
    EXPECT_LT(grey(at(120, row)), 200u);
    EXPECT_GT(grey(at(120, row)), 60u);
    // Black margins above and below the picture, apart from the overlays.
    EXPECT_EQ(at(640, 150), 0u);
    EXPECT_EQ(at(640, 1024 - 150), 0u);

    // Overlays in the black margins: corner text at the top-left, the orientation letter at the top middle.
    auto lit = [&](int X0, int Y0, int X1, int Y1) {
      int n = 0;
      for (int y = Y0; y < Y1; ++y)
        for (int x = X0; x < X1; ++x) n += at(x, y) != 0;
      return n;
    };
    EXPECT_GT(lit(0, 0, 300, 120), 40) << "no corner text";
    EXPECT_GT(lit(640, 0, 660, 24), 5) << "no orientation letter";
  }
  Application.ProcessMessages();
}

}  // namespace
