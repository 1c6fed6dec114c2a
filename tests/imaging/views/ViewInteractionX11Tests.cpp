// The image view in a real X11 window, used as a person uses it: xdotool drags the window with the right
// button, turns the wheel to zoom, draws a line and calibrates it by double click with a length typed into
// the dialog, and probes and magnifies with the left button. Each step is checked by the view's state and
// by the window's pixels read back from the server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CalibrateForm.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_View.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SyntheticRadiograph.h"
#include "Timer.h"
#include "X11Backend.h"
#include "X11Loop.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::AddNativeFrame;
using kestra::testing::LittleEndianBytes;
using kestra::testing::LoopUntil;
using kestra::testing::LoopUntilShown;
using kestra::testing::NoisyRadiograph;
using kestra::testing::ProcessServerEvents;
using kestra::testing::SetMonochrome12;
using kestra::testing::TBackToHeadless;
using kestra::testing::TWindowShot;
using kestra::testing::TXvfbServer;

constexpr int kColumns = 1600;
constexpr int kRows = 1200;

// Moves the pointer to client point (X, Y) of Control, on the screen.
int PointerTo(TControl& Control, int X, int Y) {
  const TPoint p = Control.ClientToScreen(TPoint{X, Y});
  return TXvfbServer::Xdotool({"mousemove", "--sync", std::to_string(p.X), std::to_string(p.Y)});
}

std::unique_ptr<TDicomDataset> DentalImage() {
  auto a = std::make_unique<TDicomAttributes>();
  SetMonochrome12(*a, kColumns, kRows);
  a->SetString(0x0028, 0x1050, "2048");
  a->SetString(0x0028, 0x1051, "4096");
  a->SetString(0x0008, 0x0060, "IO");
  const std::vector<uint8_t> frame =
      LittleEndianBytes(NoisyRadiograph(kColumns, kRows, {700, 500, 200, 150}));
  AddNativeFrame(*a, frame.data(), frame.size(), tsExplicitVRLittleEndian);
  return std::make_unique<TDicomDataset>(std::move(a));
}

// What the server shows of Window once its pending paints have arrived there.
TWindowShot Shown(TWinControl& Window) {
  TWindowShot shot;
  EXPECT_TRUE(LoopUntilShown(Window, &shot)) << "the paint did not reach the screen";
  return shot;
}

TEST(X11ViewInteraction, WindowZoomCalibrateProbeAndMagnifyWithTheMouse) {
  KESTRA_ON_REAL_X11(server, restore);
  RegisterDicomImaging();
  LoadViewCursors();

  TDicomDatasets list(nullptr);
  list.AddDataset(DentalImage());
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Kestra view interaction");
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 800, 600);
    auto* view = new TDicomView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 800, 600);
    view->SetDisplayLabel(false);
    view->SetDisplayRuler(false);
    view->SetDatasets(&list);
    view->SetImageIndex(0);
    // The wheel zooms, as the program that places the view sets it up.
    view->OnMouseWheel = [&](TObject*, TShiftState, int WheelDelta, TPoint, bool& Handled) {
      view->SetScale(view->GetScale() * (WheelDelta > 0 ? 1.25f : 0.8f));
      Handled = true;
    };
    int windowEvents = 0;
    view->OnImageWinLevelChange = [&](TObject*, int, int) { ++windowEvents; };
    form->Show();
    ASSERT_NE(form->GetHandle(), 0u);
    TDicomImage& image = *view->GetCurrentImage();
    ASSERT_TRUE(LoopUntilShown(*form));
    EXPECT_FLOAT_EQ(view->GetScale(), 0.5f);
    const TWindowShot fitted = Shown(*form);
    // The bright ellipse in the middle against the darker rim.
    const uint32_t middle = fitted.At(400, 300) & 0xFF;
    EXPECT_GT(middle, (fitted.At(5, 5) & 0xFF) + 60);

    // ---- A right drag in the middle widens the window: 3 units per pixel, one change per paint ----
    ASSERT_EQ(PointerTo(*view, 400, 300), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "3"}), 0);
    for (int x = 410; x <= 440; x += 10) {
      ASSERT_EQ(PointerTo(*view, x, 300), 0);
      // Each move is handled and painted before the next: moves in between paints change nothing.
      ProcessServerEvents();
      EXPECT_TRUE(LoopUntil([&] { return view->LastPoint.X == x && !view->WindowBusy; }));
    }
    EXPECT_EQ(view->GetCursor(), crDcmWindow);
    ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "3"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return windowEvents == 1; }));
    EXPECT_EQ(image.WindowWidth, 4096 + 3 * 40);
    EXPECT_EQ(image.WindowCenter, 2048);
    EXPECT_EQ(view->GetRightMouseInteract(), miWindow);
    EXPECT_EQ(view->GetCursor(), crDefault);
    ASSERT_TRUE(LoopUntilShown(*form));
    // A wider window shows the bright middle darker.
    EXPECT_LT(Shown(*form).At(400, 300) & 0xFF, middle);

    // ---- The wheel zooms in: the picture grows from the view's corner ----
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "4"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return view->GetScale() > 0.6f; }));
    EXPECT_FLOAT_EQ(view->GetScale(), 0.625f);
    EXPECT_NEAR(image.Zoom, 1.25, 1e-6);
    ASSERT_TRUE(LoopUntilShown(*form));
    const TWindowShot zoomed = Shown(*form);
    size_t changed = 0;
    for (int x = 0; x < 800; x += 2) changed += (zoomed.At(x, 300) != fitted.At(x, 300));
    EXPECT_GT(changed, 100u);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "5"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return view->GetScale() < 0.6f; }));

    // ---- A calibration line drawn with two clicks, then calibrated by double click with "2.5" cm ----
    view->SetDrawObjectKind(1);
    ASSERT_EQ(PointerTo(*view, 200, 400), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "1"}), 0);
    ASSERT_EQ(PointerTo(*view, 300, 400), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(
        LoopUntil([&] { return image.DrawObjects->GetCount() == 1 && !image.DrawObjects->GetCreating(); }));
    TDicomDrawObject* line = image.DrawObjects->GetItem(0);
    ASSERT_NE(line, nullptr);
    const double pixels = std::hypot(double(line->GetPointX(1)) - line->GetPointX(0),
                                     double(line->GetPointY(1)) - line->GetPointY(0));
    EXPECT_NEAR(pixels, 100 / view->GetScale(), 3);
    ASSERT_TRUE(LoopUntilShown(*form));
    EXPECT_EQ(Shown(*form).At(250, 400), 0xFF0000u);  // the red line

    // The dialog is answered from outside once it shows: "Custom", the length typed, OK.
    bool answered = false;
    std::string shownLength;
    TTimer watch(nullptr);
    watch.SetInterval(50);
    watch.SetOnTimer([&](TObject*) {
      auto* dialog = dynamic_cast<TCalibrateForm*>(Screen.GetActiveForm());
      // Clicked once the server shows it.
      if (dialog == nullptr || dialog->GetHandle() == 0 ||
          !kestra::testing::ShowsSurface(*dialog, kestra::testing::CaptureWindow(*dialog)))
        return;
      watch.SetEnabled(false);
      shownLength = dialog->Edit2->GetText();
      const TRect custom = dialog->RadioGroup1->ItemRect(5);
      PointerTo(*dialog->RadioGroup1, (custom.Left + custom.Right) / 2, (custom.Top + custom.Bottom) / 2);
      TXvfbServer::Xdotool({"click", "1"});
      PointerTo(*dialog->Edit1, 10, 8);
      TXvfbServer::Xdotool({"click", "1"});
      TXvfbServer::Xdotool({"type", "--delay", "30", "2.5"});
      PointerTo(*dialog->Button1, 20, 10);
      TXvfbServer::Xdotool({"click", "1"});
      answered = true;
    });
    watch.SetEnabled(true);
    // The calibration tool is still chosen: the double click calibrates the line under it all the same.
    ASSERT_EQ(PointerTo(*view, 250, 400), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return answered && image.PixelSpacingX > 0.0; }, 10000));
    watch.SetEnabled(false);
    EXPECT_EQ(shownLength, "200.00");
    EXPECT_NEAR(image.PixelSpacingX, 2.5 / pixels, 1e-9);
    EXPECT_DOUBLE_EQ(line->RealLength, 2.5);
    TDicomAttribute* spacing = list.GetItem(0)->GetAttributes()->Find(0x0028, 0x0030);
    ASSERT_NE(spacing, nullptr);
    EXPECT_NEAR(spacing->GetAsFloat(0), 25 / pixels, 1e-9);
    EXPECT_FALSE(view->MouseIsDown);
    // No second object from the double click's first press.
    ProcessServerEvents();
    EXPECT_EQ(image.DrawObjects->GetCount(), 1);
    EXPECT_FALSE(image.DrawObjects->GetCreating());
    view->SetDrawObjectKind(0);
    ASSERT_TRUE(LoopUntilShown(*form));
    // The label of the line reads its length now: text drawn right of and below the line's start.
    const TWindowShot labelled = Shown(*form);
    int red = 0;
    for (int y = 400; y < 450; ++y)
      for (int x = 200; x < 320; ++x) red += labelled.At(x, y) == 0xFF0000u;
    EXPECT_GT(red, 100 + 20);

    // ---- The probe: Ctrl with the left button shows the pixel under the pointer ----
    ASSERT_EQ(PointerTo(*view, 500, 150), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"keydown", "ctrl"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(PointerTo(*view, 501, 150), 0);
    TDicomHint& hint = *view->GetHintWindow();
    EXPECT_TRUE(LoopUntil([&] { return hint.GetVisible() && hint.GetHandle() != 0; }));
    const int px = int(std::floor((501 - view->GetOffsetHorz()) / view->GetScale()));
    const int py = int(std::floor((150 - view->GetOffsetVert()) / view->GetScale()));
    std::string value;
    image.GetPixelValueText(px, py, value);
    EXPECT_EQ(hint.GetText(), "(" + std::to_string(px) + "," + std::to_string(py) + ") = " + value + " H");
    const TWindowShot hintShot = Shown(hint);
    ASSERT_GT(hintShot.Width, 20);
    EXPECT_EQ(hintShot.At(hintShot.Width - 3, hintShot.Height / 2), 0xFFFFE0u);  // light yellow
    ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "1"}), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"keyup", "ctrl"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return !hint.GetVisible(); }));

    // ---- The magnifier: twice the scale around the pointer, with the pointer hidden meanwhile ----
    view->SetLeftMouseInteract(miMagnifier);
    ASSERT_EQ(PointerTo(*view, 400, 300), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(PointerTo(*view, 402, 300), 0);
    TMagnifierView& magnifier = *view->GetMagnifier();
    EXPECT_TRUE(LoopUntil([&] { return magnifier.GetVisible() && magnifier.GetHandle() != 0; }));
    EXPECT_EQ(Screen.GetCursor(), crNone);
    EXPECT_EQ(magnifier.GetWidth(), 200);
    const TWindowShot magnified = Shown(magnifier);
    ASSERT_EQ(magnified.Width, 200);
    // The bright middle of the picture, not black.
    EXPECT_GT(magnified.At(100, 150) & 0xFF, 60u);
    ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return !magnifier.GetVisible(); }));
    EXPECT_EQ(Screen.GetCursor(), crDefault);
    EXPECT_EQ(view->GetLeftMouseInteract(), miMagnifier);
  }
  Application.ProcessMessages();
}

// The comma key zooms out; the program's handler of the new scale, or of the change it makes, reads the data
// set shown again, deletes it or frees the view. The view goes on only with what is still there: the picture
// read again is shown, a deleted one leaves the view empty, a freed view leaves the form's window as it is.
TEST(X11ViewInteraction, TheCommaKeyGoesOnWithWhatTheProgramLeft) {
  KESTRA_ON_REAL_X11(server, restore);
  RegisterDicomImaging();
  enum class TDoes { ReadAgain, Delete, FreeView };
  const char* const kDoes[] = {"reads the data set again", "deletes the data set", "frees the view"};
  for (const bool onChange : {false, true}) {
    for (const TDoes does : {TDoes::ReadAgain, TDoes::Delete, TDoes::FreeView}) {
      SCOPED_TRACE(std::string(onChange ? "OnChange, " : "OnScaleChange, ") + kDoes[int(does)]);
      TDicomDatasets list(nullptr);
      list.AddDataset(DentalImage());
      list.AddDataset(DentalImage());
      auto form = std::make_unique<TForm>(nullptr);
      form->SetCaption("Kestra view handler");
      form->SetBorderStyle(bsNone);
      form->SetBounds(0, 0, 400, 300);
      auto* view = new TDicomView(form.get());
      view->SetParent(form.get());
      view->SetBounds(0, 0, 400, 300);
      view->SetDisplayLabel(false);
      view->SetDisplayRuler(false);
      view->SetDatasets(&list);
      view->SetImageIndex(0);
      const std::weak_ptr<const void> viewLife = view->GetLifetime();
      TDicomDataset* shown = list.GetItem(0);
      int runs = 0;
      const TNotifyEvent handler = [&](TObject*) {
        if (runs++ > 0) return;
        if (does == TDoes::ReadAgain) {
          TMemoryStream stream;
          shown->SaveToStream(&stream, true, tsExplicitVRLittleEndian);
          stream.SetPosition(0);
          shown->LoadFromStream(&stream);
        } else if (does == TDoes::Delete) {
          list.DeleteDataset(0);
        } else {
          delete view;
        }
      };
      form->Show();
      ASSERT_NE(form->GetHandle(), 0u);
      ASSERT_TRUE(LoopUntilShown(*form));
      const uint32_t middle = Shown(*form).At(200, 150);
      view->SetFocus();
      if (onChange)
        view->OnChange = handler;
      else
        view->OnScaleChange = handler;
      const std::string id = std::to_string(form->GetHandle());
      ASSERT_EQ(TXvfbServer::Xdotool({"key", "--window", id, "comma"}), 0);
      EXPECT_TRUE(LoopUntil([&] { return runs > 0; }));
      ASSERT_TRUE(LoopUntilShown(*form));
      const TWindowShot shot = Shown(*form);
      if (does == TDoes::FreeView) {
        EXPECT_TRUE(viewLife.expired());
        continue;
      }
      ASSERT_FALSE(viewLife.expired());
      if (does == TDoes::Delete) {
        EXPECT_EQ(list.GetCount(), 1);
        EXPECT_EQ(view->GetImageIndex(), -1);
        EXPECT_EQ(shot.At(200, 150), 0u);  // the view's black, without a picture
      } else {
        EXPECT_EQ(view->GetImageIndex(), 0);
        ASSERT_NE(view->GetCurrentImage(), nullptr);
        // The new image has the zoom and pan of the key: the picture read again shows where the first was.
        view->UpdateImage();
        ASSERT_TRUE(LoopUntilShown(*form));
        const TWindowShot again = Shown(*form);
        for (const TPoint p : {TPoint{200, 150}, TPoint{120, 100}, TPoint{280, 200}})
          EXPECT_EQ(again.At(p.X, p.Y), shot.At(p.X, p.Y)) << p.X << "," << p.Y;
        EXPECT_EQ(again.At(200, 150), middle);
      }
    }
  }
  Application.ProcessMessages();
}

}  // namespace
