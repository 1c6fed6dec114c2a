// A frame drawn by the direct draw in a real X11 window: a 100 x 50 frame on a 400 x 400 form, read back
// from the server, has its black bands above and below and its pixels in the stretched picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DCM_DirectDraw.h"
#include "Forms.h"
#include "X11Backend.h"
#include "X11Loop.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::LoopUntil;
using kestra::testing::TBackToHeadless;
using kestra::testing::TXvfbServer;

TEST(X11DirectDraw, AFrameFillsTheWidthBetweenBlackBands) {
  KESTRA_ON_REAL_X11(server, restore);

  // Left half red, right half green, one yellow pixel at (75, 25).
  TDicomDirectDraw draw;
  draw.FrameBitmap.SetSize(100, 50);
  for (int y = 0; y < 50; ++y) {
    uint8_t* row = draw.FrameBitmap.GetScanLine(y);
    for (int x = 0; x < 100; ++x) {
      const bool yellow = x == 75 && y == 25;
      row[3 * x] = 0;
      row[3 * x + 1] = yellow || x >= 50 ? 255 : 0;
      row[3 * x + 2] = yellow || x < 50 ? 255 : 0;
    }
  }
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Kestra direct draw");
    form->SetBorderStyle(bsNone);
    form->SetColor(clWhite);
    form->SetBounds(0, 0, 400, 400);
    form->OnPaint = [&](TObject*) { draw.Draw(form->GetCanvas(), 400, 400); };
    form->Show();
    ASSERT_NE(form->GetHandle(), 0u);
    TX11Backend& backend = static_cast<TX11Backend&>(Application.Backend());
    int w = 0, h = 0;
    std::vector<uint32_t> shown;
    auto at = [&](int X, int Y) { return shown[size_t(Y) * size_t(w) + size_t(X)] & 0xFFFFFF; };
    // Mapped, exposed and painted: the top band is black and the picture red.
    EXPECT_TRUE(LoopUntil([&] {
      shown = backend.Display().Capture(form->GetHandle(), w, h);
      return w == 400 && h == 400 && at(10, 10) == 0 && at(10, 150) == 0xFF0000;
    }));
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 400);
    // Bands (0, 0)-(400, 100) and (0, 300)-(400, 400); the picture between, the yellow pixel 4 times larger.
    for (int x : {0, 199, 399}) {
      EXPECT_EQ(at(x, 0), 0u) << x;
      EXPECT_EQ(at(x, 99), 0u) << x;
      EXPECT_EQ(at(x, 300), 0u) << x;
      EXPECT_EQ(at(x, 399), 0u) << x;
    }
    EXPECT_EQ(at(0, 100), 0xFF0000u);
    EXPECT_EQ(at(399, 299), 0x00FF00u);
    EXPECT_EQ(at(301, 201), 0xFFFF00u);
    EXPECT_EQ(at(299, 201), 0x00FF00u);
  }
}

}  // namespace
