/*
 * Drives the mouse dispatch through the test robot and, in one test, through clicks delivered as
 * from the X server with chosen time stamps. Controls added with AddControl write enter, leave,
 * down, click, up and dblclick entries (and moves when logMoves is set) to the fixture's log. Each
 * test compares that log, or a local WheelLog, with the order it expects. The tests cover
 * double-click detection, capture, hover tracking, hit testing of disabled and hidden controls,
 * wheel steps, context popups and cursors.
 */
#include <gtest/gtest.h>

#include "ServerClick.h"
#include "UiTestSupport.h"

namespace {

using MouseDispatch = UiTest;

// The click fires between down and up; the enter comes from the robot moving the pointer onto a.
TEST_F(MouseDispatch, SingleClickIsDownClickUp) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  robot.Click(*a, 5, 6);
  EXPECT_EQ(TakeLog(), (Log{"a.enter", "a.down L 5,6", "a.click", "a.up L 5,6"}));
}

// On the second press dblclick fires first, then a down flagged double; no second click follows.
TEST_F(MouseDispatch, DoubleClickOrder) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  robot.DoubleClick(*a, 5, 6);
  EXPECT_EQ(TakeLog(), (Log{"a.enter", "a.down L 5,6", "a.click", "a.up L 5,6", "a.dblclick",
                            "a.down L double 5,6", "a.up L 5,6"}));
}

TEST_F(MouseDispatch, SecondPressIsSingleWhenLateFarOrUnwanted) {
  struct Case {
    const char* name;
    // Milliseconds the robot's clock moves between the first release and the second press.
    std::int64_t delay;
    // Horizontal pixels between the second press and the first.
    int dx;
    bool doubleClicks;
    bool isDouble;
  };
  const Case cases[] = {
      {"at once", 0, 0, true, true},       {"at the limit", 500, 0, true, true},
      {"too late", 501, 0, true, false},   {"within 2 pixels", 0, 2, true, true},
      {"3 pixels off", 0, 3, true, false}, {"control without double clicks", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
    // Without csDoubleClicks the second press is a new single click.
    if (!c.doubleClicks) a->ControlStyle &= ~csDoubleClicks;
    robot.MoveTo(*a, 5, 5);
    robot.Press(mbLeft);
    robot.Release(mbLeft);
    robot.AdvanceTime(c.delay);
    robot.MoveTo(*a, 5 + c.dx, 5);
    // Clears the first click's events, so got.front() is the second press's first event.
    TakeLog();
    robot.Press(mbLeft);
    robot.Release(mbLeft);
    const Log got = TakeLog();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front() == "a.dblclick", c.isDouble);
    delete a;
    // Moving the clock 1000 ms on keeps the next case's first press from pairing with this case's
    // last one.
    robot.AdvanceTime(1000);
  }
}

// A double click is told by the time stamps of its two presses, not by when the program gets to them: the X
// server's stamps (32 bits of milliseconds that wrap round) for the server's presses, taken in through the
// X11 backend's translation as its pump takes them; the process clock for the robot's presses and for
// presses sent without a stamp. Stamps of different clocks are never compared.
TEST_F(MouseDispatch, DoubleClickIsToldByThePressesTimeStamps) {
  // Server presses carry an X stamp; Unstamped ones take the same path with stamp 0; Robot ones go
  // through the robot and the process clock.
  enum class TFrom { Server, Unstamped, Robot };
  // A sentinel that the loop replaces with GetTickMs().
  constexpr std::int64_t kNow = -1;  // a server stamp that reads as the process clock's time
  struct Case {
    const char* name;
    TFrom first;
    TFrom second;
    std::int64_t firstStamp;  // the server's stamp of the first press (kNow: the process clock's time)
    std::int64_t gap;         // from the first press's stamp to the second's (the robot: the clock moves on)
    std::int64_t handling;    // how long the program is busy with the first press (the process clock moves)
    bool isDouble;
  };
  // Wrap cases traced: 0xFFFFFFE0 plus 80 is 0x100000030, which the std::uint32_t cast cuts to
  // 0x30, still 80 ms after the first stamp, so double. 0xFFFFFE00 plus 800 becomes 0x120, 800 ms
  // after, so single. The second case shows that a 700 ms handling delay does not matter when the
  // stamps are 80 ms apart.
  const Case cases[] = {
      {"800 ms apart, handled back to back", TFrom::Server, TFrom::Server, 50000, 800, 0, false},
      {"80 ms apart, handled 700 ms apart", TFrom::Server, TFrom::Server, 50000, 80, 700, true},
      {"at the limit", TFrom::Server, TFrom::Server, 50000, 500, 0, true},
      {"too late", TFrom::Server, TFrom::Server, 50000, 501, 0, false},
      {"80 ms apart across the wrap of the server's clock", TFrom::Server, TFrom::Server, 0xFFFFFFE0, 80, 0,
       true},
      {"800 ms apart across the wrap", TFrom::Server, TFrom::Server, 0xFFFFFE00, 800, 0, false},
      {"the second stamped before the first", TFrom::Server, TFrom::Server, 50080, -80, 0, false},
      {"no stamps, handled back to back", TFrom::Unstamped, TFrom::Unstamped, kNow, 0, 0, true},
      {"no stamps, handled 700 ms apart", TFrom::Unstamped, TFrom::Unstamped, kNow, 0, 700, false},
      {"no stamp after a stamped press", TFrom::Server, TFrom::Unstamped, kNow, 0, 80, false},
      {"a stamped press after one without", TFrom::Unstamped, TFrom::Server, kNow, 80, 0, false},
      {"the robot's press after the server's", TFrom::Server, TFrom::Robot, kNow, 80, 0, false},
      {"the server's press after the robot's", TFrom::Robot, TFrom::Server, kNow, 80, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
    int presses = 0;
    // Keeps the fixture's logging handler so the wrapper can still log the down before adding its
    // own delay.
    const TMouseEvent logDown = a->OnMouseDown;
    a->OnMouseDown = [&](TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
      logDown(Sender, Button, Shift, X, Y);
      // Only the first press moves the process clock, which stands for time the program spends on
      // it before the second press is read.
      if (presses++ == 0) clock.Advance(c.handling);
    };
    robot.MoveTo(*a, 5, 5);
    // With kNow the server stamp equals the process clock's time. In the mixed cases the values
    // agree, so only the kind of clock can tell the presses apart.
    const std::int64_t first = c.firstStamp == kNow ? GetTickMs() : c.firstStamp;
    auto click = [&](TFrom From, std::int64_t Stamp) {
      if (From == TFrom::Robot) {
        robot.Press(mbLeft);
        robot.Release(mbLeft);
        return;
      }
      // Form point 15,15 is a's 5,5, since a sits at 10,10. Unstamped presses pass 0.
      kestra::testing::DispatchServerClick(form->GetHandle(), 15, 15,
                                           From == TFrom::Server ? std::uint32_t(Stamp) : 0);
    };
    click(c.first, first);
    // The robot's presses take their time from the process clock, so its gap is a clock move; for
    // server presses the gap goes into the stamp.
    if (c.second == TFrom::Robot) clock.Advance(c.gap);
    TakeLog();
    click(c.second, first + c.gap);
    const Log got = TakeLog();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front() == "a.dblclick", c.isDouble);
    delete a;
    clock.Advance(1000);
  }
}

// The third press pairs with nothing: after a double-click the next press starts a new single
// click.
TEST_F(MouseDispatch, ThirdPressStartsANewClick) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  robot.MoveTo(*a, 5, 5);
  for (int i = 0; i < 3; ++i) {
    robot.Press(mbLeft);
    robot.Release(mbLeft);
  }
  EXPECT_EQ(TakeLog(), (Log{"a.enter", "a.down L 5,5", "a.click", "a.up L 5,5", "a.dblclick",
                            "a.down L double 5,5", "a.up L 5,5", "a.down L 5,5", "a.click", "a.up L 5,5"}));
}

TEST_F(MouseDispatch, LeftPressCapturesUntilRelease) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  TCustomControl* b = AddControl("b", form.get(), 200, 10, 100, 50);
  // Adds move entries to the log for this test.
  logMoves = true;
  robot.MoveTo(*a, 5, 5);
  robot.Press(mbLeft);
  EXPECT_EQ(GetCaptureControl(), a);
  // a holds the capture, so the move over b reaches a in a's coordinates: b's 1,2 is form 201,12,
  // which is a's 191,2.
  robot.MoveTo(*b, 1, 2);
  robot.Release(mbLeft);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  // The captor hears the moves and the release in its own coordinates; the click is lost outside it. Only
  // the captor gets leave while it holds the capture.
  EXPECT_EQ(TakeLog(),
            (Log{"a.enter", "a.move 5,5", "a.down L 5,5", "a.leave", "a.move 191,2", "a.up L 191,2"}));
  // Once the capture is released, moves go to the control under the pointer again.
  robot.MoveTo(*b, 3, 3);
  EXPECT_EQ(TakeLog(), (Log{"b.move 3,3"}));
}

TEST_F(MouseDispatch, CaptorGetsEnterWhenPointerComesBack) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  AddControl("b", form.get(), 200, 10, 100, 50);
  robot.MoveTo(*a, 5, 5);
  robot.Press(mbLeft);
  // Leaving a while it holds the capture gives a leave; coming back gives a enter again, and the
  // release inside a still clicks.
  robot.MoveTo(*form, 250, 20);
  robot.MoveTo(*a, 6, 6);
  robot.Release(mbLeft);
  EXPECT_EQ(TakeLog(), (Log{"a.enter", "a.down L 5,5", "a.leave", "a.enter", "a.click", "a.up L 6,6"}));
}

TEST_F(MouseDispatch, RightPressDoesNotCapture) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  TCustomControl* b = AddControl("b", form.get(), 200, 10, 100, 50);
  robot.MoveTo(*a, 5, 5);
  // A right press takes no capture, so the release goes to b under the pointer and no click fires.
  robot.Press(mbRight);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  robot.MoveTo(*b, 1, 2);
  robot.Release(mbRight);
  EXPECT_EQ(TakeLog(), (Log{"a.enter", "a.down R 5,5", "a.leave", "b.enter", "b.up R 1,2"}));
}

TEST_F(MouseDispatch, ControlWithoutCaptureStyleIsNotCaptured) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  // Without csCaptureMouse a left press leaves the capture unset.
  a->ControlStyle &= ~csCaptureMouse;
  robot.MoveTo(*a, 5, 5);
  robot.Press(mbLeft);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  robot.Release(mbLeft);
}

TEST_F(MouseDispatch, EnterAndLeaveFollowThePointer) {
  TCustomControl* panel = AddControl("panel", form.get(), 10, 10, 200, 100);
  TCustomControl* inner = AddControl("inner", panel, 50, 20, 40, 40);
  robot.MoveTo(*panel, 1, 1);
  robot.MoveTo(*panel, 2, 2);
  robot.MoveTo(*inner, 1, 1);
  robot.MoveTo(*panel, 1, 1);
  // Moving onto a child gives the parent leave and the child enter; LeaveWindow takes the pointer
  // off the form, giving panel its last leave.
  robot.LeaveWindow();
  EXPECT_EQ(TakeLog(),
            (Log{"panel.enter", "panel.leave", "inner.enter", "inner.leave", "panel.enter", "panel.leave"}));
}

TEST_F(MouseDispatch, MouseInControlFollowsThePointerAndCanBeSetWithoutEvents) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  TCustomControl* b = AddControl("b", form.get(), 200, 10, 100, 50);
  robot.MoveTo(*a, 5, 5);
  EXPECT_TRUE(a->GetMouseInControl());
  EXPECT_FALSE(b->GetMouseInControl());
  // A container marks another control as hovered: the flag moves, no enter or leave is fired.
  TakeLog();
  // Setting the flags directly fires no enter or leave.
  a->SetMouseInControl(false);
  b->SetMouseInControl(true);
  EXPECT_FALSE(a->GetMouseInControl());
  EXPECT_TRUE(b->GetMouseInControl());
  EXPECT_EQ(TakeLog(), Log{});
  // The dispatch still tells the truth when the pointer really moves.
  robot.MoveTo(*b, 5, 5);
  robot.LeaveWindow();
  EXPECT_FALSE(b->GetMouseInControl());
  // a still gets leave when the pointer moves to b, though its flag was cleared by hand.
  EXPECT_EQ(TakeLog(), (Log{"a.leave", "b.enter", "b.leave"}));
}

TEST_F(MouseDispatch, PressOnDisabledControlGoesToItsEnabledParent) {
  TCustomControl* panel = AddControl("panel", form.get(), 10, 10, 200, 100);
  TCustomControl* inner = AddControl("inner", panel, 50, 20, 40, 40);
  inner->SetEnabled(false);
  robot.Click(*inner, 1, 1);
  // The press goes to the enabled parent in its own coordinates: inner's 1,1 is panel's 51,21,
  // since inner sits at 50,20. Hovering still gives inner its enter.
  EXPECT_EQ(TakeLog(), (Log{"inner.enter", "panel.down L 51,21", "panel.click", "panel.up L 51,21"}));
}

TEST_F(MouseDispatch, HiddenControlIsNotHit) {
  TCustomControl* panel = AddControl("panel", form.get(), 10, 10, 200, 100);
  TCustomControl* inner = AddControl("inner", panel, 50, 20, 40, 40);
  inner->Hide();
  // With inner hidden, panel's 51,21 hits panel itself.
  robot.MoveTo(*panel, 51, 21);
  robot.Press(mbLeft);
  robot.Release(mbLeft);
  EXPECT_EQ(TakeLog(), (Log{"panel.enter", "panel.down L 51,21", "panel.click", "panel.up L 51,21"}));
}

TEST_F(MouseDispatch, ControlDestroyedInItsMouseDownGetsNothingMore) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  // a frees itself in its own OnMouseDown; no capture remains, and no up, click or move entry
  // follows.
  a->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { delete a; };
  robot.MoveTo(*form, 20, 20);
  robot.Press(mbLeft);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  robot.Release(mbLeft);
  robot.MoveTo(*form, 21, 20);
  EXPECT_EQ(TakeLog(), (Log{"a.enter"}));
}

TEST_F(MouseDispatch, ExceptionInAHandlerReachesTheBoxAndTheDispatchGoesOn) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  // The robot records the exception's message box, with a full stop added to the text. This
  // handler replaces the logging one, so no down entry appears, but the capture and the release's
  // click still happen.
  a->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int, int) { throw EConvertError("Bad value"); };
  robot.Click(*a, 5, 5);
  ASSERT_EQ(robot.MessageBoxes().size(), 1u);
  EXPECT_EQ(robot.MessageBoxes()[0].Text, "Bad value.");
  // The press still captured the mouse and its release freed it and clicked.
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(TakeLog(), (Log{"a.enter", "a.click", "a.up L 5,5"}));
}

// ---- Wheel ----

struct WheelLog {
  // Replaces the control's three wheel handlers with ones that log its name and report handled as
  // told.
  std::vector<std::string> entries;
  void Wire(TControl& C, bool handleWheel, bool handleSteps) {
    const std::string n = C.Name;
    // n, handleWheel and handleSteps are copied in; entries is reached through this, so the
    // WheelLog must outlive the control's wheel events.
    C.OnMouseWheel = [=, this](TObject*, TShiftState, int delta, TPoint, bool& handled) {
      entries.push_back(Format("%s.wheel %d", n.c_str(), delta));
      handled = handleWheel;
    };
    C.OnMouseWheelUp = [=, this](TObject*, TShiftState, TPoint, bool& handled) {
      entries.push_back(n + ".up");
      handled = handleSteps;
    };
    C.OnMouseWheelDown = [=, this](TObject*, TShiftState, TPoint, bool& handled) {
      entries.push_back(n + ".down");
      handled = handleSteps;
    };
  }
};

TEST_F(MouseDispatch, WheelStepsOf120) {
  struct Case {
    const char* name;
    std::vector<int> deltas;
    bool handleWheel;
    Log expected;
  };
  const Case cases[] = {
      {"one notch away", {120}, false, {"a.wheel 120", "a.up"}},
      {"one notch towards", {-120}, false, {"a.wheel -120", "a.down"}},
      {"two notches in one event", {240}, false, {"a.wheel 240", "a.up", "a.up"}},
      {"half notches add up", {60, 60}, false, {"a.wheel 60", "a.wheel 60", "a.up"}},
      {"handled by OnMouseWheel", {120}, true, {"a.wheel 120"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
    WheelLog wl;
    wl.Wire(*a, c.handleWheel, true);
    robot.MoveTo(*a, 5, 5);
    // A positive delta steps up and a negative one steps down.
    for (int d : c.deltas) robot.Wheel(d);
    EXPECT_EQ(wl.entries, c.expected);
    delete a;
  }
}

TEST_F(MouseDispatch, UnhandledWheelGoesToParent) {
  TCustomControl* panel = AddControl("panel", form.get(), 10, 10, 200, 100);
  TCustomControl* inner = AddControl("inner", panel, 50, 20, 40, 40);
  WheelLog wl;
  // inner handles neither event, so the same delta goes on to panel.
  wl.Wire(*inner, false, false);
  wl.Wire(*panel, false, true);
  robot.MoveTo(*inner, 5, 5);
  robot.Wheel(-120);
  EXPECT_EQ(wl.entries, (Log{"inner.wheel -120", "inner.down", "panel.wheel -120", "panel.down"}));
}

TEST_F(MouseDispatch, WheelGoesToFocusedControl) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  TCustomControl* b = AddControl("b", form.get(), 200, 10, 100, 50);
  b->SetFocus();
  WheelLog wl;
  // The wheel reaches b, the focused control, not a under the pointer; b handles it, so nothing
  // goes further.
  wl.Wire(*a, true, true);
  wl.Wire(*b, true, true);
  robot.MoveTo(*a, 5, 5);
  robot.Wheel(120);
  EXPECT_EQ(wl.entries, (Log{"b.wheel 120"}));
}

// ---- Context popup ----

class TRecordingMenu : public TPopupMenuBase {
 public:
  using TPopupMenuBase::TPopupMenuBase;
  // Records where a popup was asked for instead of showing anything.
  void Popup(int X, int Y) override { popups.push_back(TPoint{X, Y}); }
  std::vector<TPoint> popups;
};

TEST_F(MouseDispatch, RightReleasePopsUpBeforeMouseUp) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  auto* menu = new TRecordingMenu(form.get());
  a->SetPopupMenu(menu);
  a->OnContextPopup = [&](TObject*, TPoint p, bool&) { log.push_back(Format("a.context %d,%d", p.X, p.Y)); };
  robot.Click(*a, 5, 6, mbRight);
  // The popup comes on the right release, after OnContextPopup and before OnMouseUp.
  EXPECT_EQ(TakeLog(), (Log{"a.enter", "a.down R 5,6", "a.context 5,6", "a.up R 5,6"}));
  ASSERT_EQ(menu->popups.size(), 1u);
  // Screen coordinates: a's 5,6 is form 15,16, and the test takes the form's client origin to be
  // at 100,50 on the screen.
  EXPECT_EQ(menu->popups[0], (TPoint{100 + 10 + 5, 50 + 10 + 6}));
  EXPECT_EQ(menu->GetPopupComponent(), a);
}

TEST_F(MouseDispatch, ContextPopupHandledOrInheritedFromParent) {
  TCustomControl* panel = AddControl("panel", form.get(), 10, 10, 200, 100);
  TCustomControl* inner = AddControl("inner", panel, 50, 20, 40, 40);
  auto* menu = new TRecordingMenu(form.get());
  panel->SetPopupMenu(menu);
  // inner has no menu, so its parent's menu pops up with panel as the popup component.
  robot.Click(*inner, 1, 1, mbRight);
  EXPECT_EQ(menu->popups.size(), 1u);
  EXPECT_EQ(menu->GetPopupComponent(), panel);

  // handled = true stops the popup.
  inner->OnContextPopup = [](TObject*, TPoint, bool& handled) { handled = true; };
  robot.Click(*inner, 1, 1, mbRight);
  EXPECT_EQ(menu->popups.size(), 1u);

  // With AutoPopup off, a right click does not pop the menu up.
  menu->AutoPopup = false;
  inner->OnContextPopup = nullptr;
  robot.Click(*inner, 1, 1, mbRight);
  EXPECT_EQ(menu->popups.size(), 1u);
}

TEST_F(MouseDispatch, FreedPopupMenuLeavesTheControl) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  auto* menu = new TRecordingMenu(form.get());
  a->SetPopupMenu(menu);
  // Freeing the menu clears the control's reference, so the right click finds no menu.
  delete menu;
  EXPECT_EQ(a->GetPopupMenu(), nullptr);
  robot.Click(*a, 5, 6, mbRight);
}

// ---- Cursors ----

TEST_F(MouseDispatch, ShownCursorComesFromControlParentOrScreen) {
  TCustomControl* panel = AddControl("panel", form.get(), 10, 10, 200, 100);
  TCustomControl* inner = AddControl("inner", panel, 50, 20, 40, 40);
  panel->SetCursor(crHandPoint);
  robot.MoveTo(*inner, 1, 1);
  // inner sets no cursor, so panel's shows.
  EXPECT_EQ(robot.ShownCursor(), crHandPoint);
  // Changing the cursor of the control under the pointer updates the shown and window cursor at
  // once.
  inner->SetCursor(1780);
  EXPECT_EQ(robot.ShownCursor(), 1780);
  EXPECT_EQ(robot.WindowCursor(*form), 1780);
  // A screen cursor other than crDefault overrides the control's cursor.
  Screen.SetCursor(crHourGlass);
  EXPECT_EQ(robot.WindowCursor(*form), crHourGlass);
  Screen.SetCursor(crDefault);
  // With the screen cursor back at crDefault, the form's own point shows the default cursor.
  robot.MoveTo(*form, 1, 1);
  EXPECT_EQ(robot.WindowCursor(*form), crDefault);
}

TEST_F(MouseDispatch, NumberedCursorPictureReachesTheBackend) {
  TCustomControl* a = AddControl("a", form.get(), 10, 10, 100, 50);
  auto picture = std::make_shared<TVemBitmap32>();
  picture->SetSize(32, 32);
  // Registers a 32 by 32 picture with hot spot 16,16 under 1778; the backend's window record gets
  // both the number and the picture.
  Screen.SetCursorImage(1778, TCursorImage{picture, TPoint{16, 16}});
  a->SetCursor(1778);
  robot.MoveTo(*a, 5, 5);
  const auto* record = robot.Backend().Window(form->GetHandle());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Cursor, 1778);
  ASSERT_NE(record->CursorImage, nullptr);
  EXPECT_EQ(record->CursorImage->HotSpot, (TPoint{16, 16}));
  // Setting crArrow with an empty image raises EInvalidArgument.
  EXPECT_THROW(Screen.SetCursorImage(crArrow, TCursorImage{}), EInvalidArgument);
}

}  // namespace
