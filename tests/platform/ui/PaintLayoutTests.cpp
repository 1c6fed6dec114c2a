/*
 * Tests how controls paint and lay out, as seen through the test robot and its backend. Each test
 * puts controls that fill their client area with one colour on the form. It then reads back
 * surface pixels, Paint counts, present counts or bounds. Paint requests are batched until
 * robot.ProcessMessages(), except Repaint, which paints and presents at once. Every control made
 * by Make is owned by the form, whichever control is its parent.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DCM32.h"
#include "UiTestSupport.h"

namespace {

// A control that fills itself with its Paint colour and counts its paints.
class TFillControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Colour that Paint fills with; tests change it before forcing a repaint, so the surface shows
  // whether the new paint reached it.
  TColor fill = clRed;
  // Counts Paint calls, so a test can tell a paint that happened from one that was only asked for.
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    GetCanvas().GetBrush().SetColor(fill);
    GetCanvas().FillRect(GetClientRect());
  }
};

// Graphic-control counterpart of TFillControl, blue by default; the first test puts a windowed
// sibling over part of it.
class TFillGraphic : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  TColor fill = clBlue;

 protected:
  void Paint() override {
    GetCanvas().GetBrush().SetColor(fill);
    GetCanvas().FillRect(GetClientRect());
  }
};

class PaintLayout : public UiTest {
 protected:
  template <class T>
  T* Make(TWinControl* Parent, int L, int T_, int W, int H) {
    auto* c = new T(form.get());
    c->SetBounds(L, T_, W, H);
    c->SetParent(Parent);
    return c;
  }
};

// Probe points are in each control's own client coordinates. The child spans panel x 90..120 while
// the panel is 100 wide, so child x 15 is panel x 105, beyond the panel, where the form's white
// shows. The graphic's (15,15) is the windowed control's (5,5), so the windowed sibling paints
// over the graphic control.
TEST_F(PaintLayout, ChildrenPaintOverTheirParentClippedToIt) {
  form->SetColor(clWhite);
  auto* panel = Make<TFillControl>(form.get(), 10, 10, 100, 50);
  panel->fill = clYellow;
  auto* child = Make<TFillControl>(panel, 90, 40, 30, 30);  // sticks out of the panel
  auto* graphic = Make<TFillGraphic>(panel, 0, 0, 20, 20);
  auto* windowed = Make<TFillControl>(panel, 10, 10, 20, 20);  // over the graphic control
  windowed->fill = clLime;
  struct Probe {
    TControl* control;
    int x, y;
    TColor expected;
  };
  const Probe probes[] = {
      {form.get(), 5, 5, clWhite}, {panel, 50, 20, clYellow},
      {child, 5, 5, clRed},        {child, 15, 5, clWhite},  // outside the panel: not drawn
      {graphic, 5, 5, clBlue},     {graphic, 15, 15, clLime},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(robot.Pixel(*p.control, p.x, p.y), Color32(p.expected)) << p.x << "," << p.y;
  }
}

TEST_F(PaintLayout, InvalidateRepaintsAtTheNextRoundOnly) {
  auto* c = Make<TFillControl>(form.get(), 10, 10, 40, 40);
  robot.ProcessMessages();
  // The first round performs the paint owed since creation; a second round with nothing invalid
  // must then neither paint nor present.
  const int before = c->paints;
  const auto* record = robot.Backend().Window(form->GetHandle());
  const int presents = record->PresentCount;
  robot.ProcessMessages();
  EXPECT_EQ(c->paints, before);
  EXPECT_EQ(record->PresentCount, presents);
  c->fill = clGreen;
  // Two Invalidate calls before a round still give one Paint and one present, and nothing is
  // painted until the round.
  c->Invalidate();
  c->Invalidate();
  EXPECT_EQ(c->paints, before);
  const int changes = robot.Backend().SurfaceChanges;
  robot.ProcessMessages();
  EXPECT_EQ(c->paints, before + 1);
  EXPECT_GT(robot.Backend().SurfaceChanges, changes) << "the backend hears of the drawing before it";
  EXPECT_EQ(record->PresentCount, presents + 1);
  // The present covers the control's bounds in the form's coordinates: left 10 plus width 40 gives
  // (10,10)-(50,50).
  EXPECT_EQ(record->LastPresent, (TRect{10, 10, 50, 50}));
  EXPECT_EQ(robot.Pixel(*c, 1, 1), Color32(clGreen));
  c->fill = clNavy;
  // Repaint paints and presents at once, without waiting for a round.
  c->Repaint();
  EXPECT_EQ(c->paints, before + 2);
  EXPECT_EQ(record->PresentCount, presents + 2);
}

TEST_F(PaintLayout, HidingAControlUncoversItsParent) {
  form->SetColor(clWhite);
  auto* c = Make<TFillControl>(form.get(), 10, 10, 40, 40);
  EXPECT_EQ(robot.Pixel(*form, 20, 20), Color32(clRed));
  c->Hide();
  EXPECT_EQ(robot.Pixel(*form, 20, 20), Color32(clWhite));
  c->Show();
  // Moving the control to x 100 puts it over form x 100..140, so form (110,20) turns red and the
  // old spot (20,20) is uncovered.
  c->SetLeft(100);
  EXPECT_EQ(robot.Pixel(*form, 20, 20), Color32(clWhite));
  EXPECT_EQ(robot.Pixel(*form, 110, 20), Color32(clRed));
}

// pmNot inverts every pixel it touches, so drawing the same band twice must restore every byte of
// the surface. The polyline reaches x 200 although the control is 120 wide, which checks that
// drawing stays clipped to the control.
TEST_F(PaintLayout, NotModeDrawnTwiceOnTheControlCanvasRestoresTheBytes) {
  auto* c = Make<TFillControl>(form.get(), 10, 10, 120, 80);
  const TVemBitmap32& surface = robot.Surface(*form);
  const std::vector<TColor32> before(surface.GetBits(),
                                     surface.GetBits() + surface.GetWidth() * surface.GetHeight());
  // A rubber band drawn outside Paint, as the view draws its selection: pen mode not, width 1.
  auto band = [&] {
    TCanvas& canvas = c->GetCanvas();
    canvas.GetPen().SetMode(pmNot);
    canvas.GetPen().SetWidth(1);
    canvas.GetBrush().SetStyle(bsClear);
    canvas.Polyline({TPoint{5, 5}, TPoint{200, 5}, TPoint{200, 60}, TPoint{5, 60}, TPoint{5, 5}});
    canvas.MoveTo(0, 30);
    canvas.LineTo(120, 30);
  };
  const int presents = robot.Backend().Window(form->GetHandle())->PresentCount;
  band();
  // The surface is compared as four bytes per TColor32.
  EXPECT_NE(std::memcmp(before.data(), surface.GetBits(), before.size() * 4), 0);
  // Only the control's own part of the window was touched, and the change is shown at the next round.
  EXPECT_EQ(robot.Pixel(*form, 150, 15), before[15 * surface.GetWidth() + 150]);
  robot.ProcessMessages();
  EXPECT_EQ(robot.Backend().Window(form->GetHandle())->PresentCount, presents + 1);
  band();
  EXPECT_EQ(std::memcmp(before.data(), surface.GetBits(), before.size() * 4), 0);
}

// Only checks that drawing on the canvas of a control without a parent, and of a hidden one,
// returns without failing; nothing is compared.
TEST_F(PaintLayout, CanvasOfAControlWithoutWindowDrawsNothing) {
  auto* c = new TFillControl(form.get());
  c->SetBounds(0, 0, 10, 10);
  c->GetCanvas().FillRect(TRect{0, 0, 10, 10});
  c->GetCanvas().DrawFocusRect(TRect{0, 0, 10, 10});
  c->SetParent(form.get());
  c->Hide();
  c->GetCanvas().FillRect(TRect{0, 0, 10, 10});
  SUCCEED();
}

// Aligned controls take space in the order top, bottom, left, right, client. Top gets 0..30;
// bottom gets 300-40 = 260..300; left and right share the band 30..260; the client gets the rest,
// x 50..340. Growing the form to 500x400 gives the client (50,30)-(440,360); hiding top frees its
// band for the client.
TEST_F(PaintLayout, AlignLaysOutTheChildren) {
  form->SetBounds(0, 0, 400, 300);
  auto* top = Make<TFillControl>(form.get(), 0, 0, 10, 30);
  auto* bottom = Make<TFillControl>(form.get(), 0, 0, 10, 40);
  auto* left = Make<TFillControl>(form.get(), 0, 0, 50, 10);
  auto* right = Make<TFillControl>(form.get(), 0, 0, 60, 10);
  auto* client = Make<TFillControl>(form.get(), 0, 0, 10, 10);
  top->SetAlign(alTop);
  bottom->SetAlign(alBottom);
  left->SetAlign(alLeft);
  right->SetAlign(alRight);
  client->SetAlign(alClient);
  EXPECT_EQ(top->GetBoundsRect(), (TRect{0, 0, 400, 30}));
  EXPECT_EQ(bottom->GetBoundsRect(), (TRect{0, 260, 400, 300}));
  EXPECT_EQ(left->GetBoundsRect(), (TRect{0, 30, 50, 260}));
  EXPECT_EQ(right->GetBoundsRect(), (TRect{340, 30, 400, 260}));
  EXPECT_EQ(client->GetBoundsRect(), (TRect{50, 30, 340, 260}));
  form->SetBounds(0, 0, 500, 400);
  EXPECT_EQ(client->GetBoundsRect(), (TRect{50, 30, 440, 360}));
  top->Hide();
  EXPECT_EQ(client->GetBoundsRect(), (TRect{50, 0, 440, 360}));
}

TEST_F(PaintLayout, ResizeAndCanResizeEvents) {
  auto* c = Make<TFillControl>(form.get(), 0, 0, 10, 10);
  int resizes = 0;
  c->OnResize = [&](TObject*) { ++resizes; };
  // Moving without resizing must not fire OnResize.
  c->SetLeft(5);
  EXPECT_EQ(resizes, 0);
  c->SetWidth(20);
  EXPECT_EQ(resizes, 1);
  c->OnCanResize = [](TObject*, int& w, int&, bool& ok) {
    if (w > 100) ok = false;
  };
  // The veto from OnCanResize keeps the previous width of 20.
  c->SetWidth(200);
  EXPECT_EQ(c->GetWidth(), 20);
  // Negative sizes become zero.
  c->SetBounds(0, 0, -5, -5);
  EXPECT_EQ(c->GetBoundsRect(), (TRect{0, 0, 0, 0}));
}

class TAutoSizing : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Size that CanAutoSize reports, whatever size was asked for.
  TSize wanted{64, 48};
  bool CanAutoSize(int& NewWidth, int& NewHeight) override {
    NewWidth = wanted.cx;
    NewHeight = wanted.cy;
    return true;
  }
};

TEST_F(PaintLayout, AutoSizeTakesTheSizeTheControlAsksFor) {
  auto* c = Make<TAutoSizing>(form.get(), 5, 5, 10, 10);
  int resizes = 0;
  c->OnResize = [&](TObject*) { ++resizes; };
  c->SetAutoSize(true);
  // (5,5) plus 64x48 gives (5,5)-(69,53), with a single OnResize.
  EXPECT_EQ(c->GetBoundsRect(), (TRect{5, 5, 69, 53}));
  EXPECT_EQ(resizes, 1);
  c->SetWidth(300);  // a new size is asked for again
  EXPECT_EQ(c->GetWidth(), 64);
  // A pop-up window's surface and native window follow its automatic size.
  auto* popup = new TAutoSizing(form.get());
  popup->SetPopupWindow(true);
  popup->SetBounds(500, 500, 10, 10);
  popup->Show();
  popup->wanted = TSize{30, 20};
  popup->SetAutoSize(true);
  EXPECT_EQ(robot.Surface(*popup).GetWidth(), 30);
  // The native window's bounds follow the auto size: 500+30 and 500+20.
  EXPECT_EQ(robot.Backend().Window(popup->GetHandle())->Bounds, (TRect{500, 500, 530, 520}));
}

TEST_F(PaintLayout, ControlCannotBeItsOwnAncestor) {
  auto* a = Make<TFillControl>(form.get(), 0, 0, 10, 10);
  auto* b = Make<TFillControl>(a, 0, 0, 10, 10);
  // A control may not be parented to itself or to a descendant; the throw leaves its parent
  // unchanged.
  EXPECT_THROW(a->SetParent(a), EInvalidOperation);
  EXPECT_THROW(a->SetParent(b), EInvalidOperation);
  EXPECT_EQ(a->GetParent(), form.get());
}

class TDestroyFlag : public TCustomControl {
 public:
  // Flag is held by reference and set in the destructor, so the bool must outlive the control.
  TDestroyFlag(TComponent* Owner, bool& Flag) : TCustomControl(Owner), flag(Flag) {}
  ~TDestroyFlag() override { flag = true; }
  bool& flag;
};

TEST_F(PaintLayout, ChildrenGoWithTheirParentWhoeverOwnsThem) {
  auto* panel = Make<TFillControl>(form.get(), 0, 0, 100, 100);
  bool gone = false;
  // The child has no owner, so only its panel, deleted as its parent, can free it; the deleted
  // panel also leaves the form's control list.
  auto* child = new TDestroyFlag(nullptr, gone);
  child->SetParent(panel);
  delete panel;
  EXPECT_TRUE(gone);
  EXPECT_EQ(form->GetControlCount(), 0);
}

}  // namespace
