/*
 * Checks forms through the test robot and the backend's window records: the order of life-cycle
 * events, close actions and queries, modal loops, keys in dialogs, placement, window properties,
 * regions, configure events, a title-bar drag, stacking and popup windows. ShowModal takes its
 * result from what the robot queued: an answer from QueueModalResult, or an action from QueueModal
 * that sets a result, and with nothing usable queued it throws EInvalidOperation. Tests that
 * change the application's main form or terminated flag put them back before they end.
 */
#include <gtest/gtest.h>

#include "Dialogs.h"
#include "StdCtrls.h"
#include "Timer.h"
#include "UiTestSupport.h"

namespace {

using Forms = UiTest;

// Logs each event's name into L; the handlers hold L by reference, so the log must outlive the
// form.
class TLoggingForm : public TForm {
 public:
  TLoggingForm(TComponent* Owner, Log& L) : TForm(Owner) {
    OnCreate = [&L](TObject*) { L.push_back("create"); };
    OnShow = [&L](TObject*) { L.push_back("show"); };
    OnActivate = [&L](TObject*) { L.push_back("activate"); };
    OnDeactivate = [&L](TObject*) { L.push_back("deactivate"); };
    OnPaint = [&L](TObject*) { L.push_back("paint"); };
    OnHide = [&L](TObject*) { L.push_back("hide"); };
    OnClose = [&L](TObject*, TCloseAction&) { L.push_back("close"); };
    OnDestroy = [&L](TObject*) { L.push_back("destroy"); };
  }
};

TEST_F(Forms, LifeCycleEventsInOrder) {
  TLoggingForm* f = TForm::Create<TLoggingForm>(nullptr, log);
  f->Show();
  Application.ProcessMessages();
  f->Close();
  delete f;
  EXPECT_EQ(TakeLog(),
            (Log{"create", "show", "activate", "paint", "close", "hide", "deactivate", "destroy"}));
  // The fixture's form is active again.
  EXPECT_EQ(Screen.GetActiveForm(), form.get());
}

TEST_F(Forms, CloseActions) {
  struct Case {
    TCloseAction action;
    bool visibleAfter;
    bool freedAfterLoop;
  };
  // caNone keeps the form shown, caHide hides it, and caFree frees it only once the message loop
  // runs.
  const Case cases[] = {{caNone, true, false}, {caHide, false, false}, {caFree, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.action));
    TForm* f = new TForm(nullptr);
    bool freed = false;
    f->OnDestroy = [&](TObject*) { freed = true; };
    f->OnClose = [&](TObject*, TCloseAction& a) { a = c.action; };
    f->Show();
    f->Close();
    // Visibility is checked only for caNone and caHide.
    if (c.action != caFree) {
      EXPECT_EQ(f->GetVisible(), c.visibleAfter);
    }
    Application.ProcessMessages();
    EXPECT_EQ(freed, c.freedAfterLoop);
    // Forms that caFree did not free are deleted here.
    if (!freed) delete f;
  }
}

TEST_F(Forms, CloseQueryCanRefuse) {
  TForm f(nullptr);
  // Refusing in OnCloseQuery leaves the form shown.
  f.OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
  f.Show();
  f.Close();
  EXPECT_TRUE(f.GetVisible());
}

TEST_F(Forms, ClosingTheMainFormTerminates) {
  TForm main(nullptr);
  Application.SetMainForm(&main);
  main.Show();
  robot.CloseWindow(main);
  EXPECT_TRUE(Application.GetTerminated());
  // Clearing the main form and the terminated flag keeps later tests from inheriting them.
  Application.SetMainForm(nullptr);
  Application.ResetTerminated();
}

TEST_F(Forms, ShowModalAnswersTheQueuedResult) {
  TForm dialog(nullptr);
  dialog.SetCaption("Options");
  robot.QueueModalResult(mrOk);
  // ShowModal returns the queued result, then hides the dialog, ends its modal state and gives
  // activity back to the fixture form.
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_FALSE(dialog.GetVisible());
  EXPECT_FALSE(dialog.IsModal());
  EXPECT_EQ(Screen.GetActiveForm(), form.get());
}

TEST_F(Forms, ModalFormBlocksInputToOtherWindows) {
  TCustomControl* behind = AddControl("behind", form.get(), 10, 10, 50, 50);
  TForm dialog(nullptr);
  auto* button = new TCustomControl(&dialog);
  button->SetBounds(0, 0, 40, 20);
  button->SetParent(&dialog);
  // The click sets the modal result, which ends the loop with mrYes.
  button->OnClick = [&](TObject*) { dialog.SetModalResult(mrYes); };
  dialog.Position = poOwnerFormCenter;
  robot.QueueModal([&](TForm& f) {
    EXPECT_EQ(&f, &dialog);
    // Inside the loop the form behind cannot take focus.
    EXPECT_FALSE(behind->CanFocus());
    robot.Click(*behind, 5, 5);
    robot.Click(*button, 5, 5);
  });
  TakeLog();
  EXPECT_EQ(dialog.ShowModal(), mrYes);
  EXPECT_EQ(TakeLog(), Log{});  // the click on the window behind went nowhere
  // After the loop the form behind can take focus again.
  EXPECT_TRUE(behind->CanFocus());
}

TEST_F(Forms, CloseInsideModalLoopCancels) {
  TForm dialog(nullptr);
  // Close inside the loop ends it with mrCancel.
  robot.QueueModal([](TForm& f) { f.Close(); });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
}

// Escape in a dialog acts as its cancel button, or cancels it when it has none; Enter acts as its default
// button. Escape first closes an open drop list, and leaves a form that is not modal alone.
TEST_F(Forms, EscapeCancelsADialogAndEnterPressesItsDefaultButton) {
  struct Case {
    const char* Name;
    bool WithButtons;
    bool WithList;  // a combo box with its list dropped down has the keys
    std::vector<std::uint16_t> Keys;
    TModalResult Expected;
    Log Closes;
  };
  // Escape without buttons gives mrCancel; with a cancel button it clicks that button, whose
  // ModalResult, mrAbort, becomes the answer; Enter clicks the default button for mrOk; with the
  // list dropped, the first Escape only closes the list.
  const Case cases[] = {
      {"Escape, no buttons", false, false, {VK_ESCAPE}, mrCancel, {"close"}},
      {"Escape, a cancel button", true, false, {VK_ESCAPE}, mrAbort, {"cancel", "close"}},
      {"Enter, a default button", true, false, {VK_RETURN}, mrOk, {"ok", "close"}},
      {"Escape closes the list first",
       false,
       true,
       {VK_ESCAPE, VK_ESCAPE},
       mrCancel,
       {"list closed", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 300, 200);
    dialog.OnClose = [&](TObject*, TCloseAction&) { log.push_back("close"); };
    auto* edit = new TEdit(&dialog);
    edit->SetParent(&dialog);
    auto* combo = new TComboBox(&dialog);
    combo->SetBounds(10, 40, 150, 21);
    combo->SetParent(&dialog);
    combo->GetItems().Add("one");
    combo->OnCloseUp = [&](TObject*) { log.push_back("list closed"); };
    if (c.WithButtons) {
      for (const bool ok : {true, false}) {
        auto* b = new TButton(&dialog);
        b->SetBounds(ok ? 10 : 100, 100, 75, 25);
        b->SetParent(&dialog);
        b->ModalResult = ok ? mrOk : mrAbort;
        // The OK button becomes the default, the other the cancel button.
        ok ? b->SetDefault(true) : b->SetCancel(true);
        b->OnClick = [&, ok](TObject*) { log.push_back(ok ? "ok" : "cancel"); };
      }
    }
    robot.QueueModal([&](TForm&) {
      edit->SetFocus();
      if (c.WithList) combo->SetDroppedDown(true);
      // Each key is sent with its character, escape or carriage return.
      for (std::uint16_t key : c.Keys) robot.Key(key, 0, key == VK_ESCAPE ? "\x1b" : "\r");
    });
    EXPECT_EQ(dialog.ShowModal(), c.Expected);
    EXPECT_EQ(TakeLog(), c.Closes);
  }
  // The message dialogs: Enter is OK or Yes, Escape Cancel, else No.
  for (const bool escape : {false, true}) {
    std::unique_ptr<TForm> box(CreateMessageDialog("Go on?", mtConfirmation, {mbYes, mbNo}));
    robot.QueueModal([&](TForm&) { robot.Key(escape ? VK_ESCAPE : VK_RETURN, 0, escape ? "\x1b" : "\r"); });
    // With only Yes and No, Escape answers No and Enter Yes.
    EXPECT_EQ(box->ShowModal(), escape ? mrNo : mrYes);
  }
  // A form that is not modal stays.
  form->SetFocus();
  robot.Key(VK_ESCAPE, 0, "\x1b");
  EXPECT_TRUE(form->GetVisible());
}

TEST_F(Forms, WindowManagerCloseOfAModalFormCancelsIt) {
  TForm dialog(nullptr);
  robot.QueueModal([&](TForm& f) {
    robot.CloseWindow(form.operator*());  // the window behind is blocked
    EXPECT_TRUE(form->GetVisible());
    robot.CloseWindow(f);
  });
  // Closing the dialog's own window ends it with mrCancel.
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
}

TEST_F(Forms, ModalWithoutAnswerOrAlreadyVisibleRaises) {
  TForm dialog(nullptr);
  dialog.SetCaption("Options");
  try {
    dialog.ShowModal();
    FAIL();
  } catch (const EInvalidOperation& e) {
    // The message names the dialog by caption.
    EXPECT_STREQ(e.what(), "No answer queued for the modal window \"Options\"");
  }
  // The failed call leaves the dialog hidden.
  EXPECT_FALSE(dialog.GetVisible());
  robot.QueueModal([](TForm&) {});
  // A queued action that sets no result still ends in EInvalidOperation, and the dialog is not
  // modal after it.
  EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
  EXPECT_FALSE(dialog.IsModal());
  dialog.Show();
  try {
    dialog.ShowModal();
    FAIL();
  } catch (const EInvalidOperation& e) {
    // A form already shown cannot go modal.
    EXPECT_STREQ(e.what(), "Cannot make a visible window modal");
  }
}

TEST_F(Forms, OnCloseNoneKeepsTheModalLoopGoing) {
  TForm dialog(nullptr);
  int closes = 0;
  dialog.OnClose = [&](TObject*, TCloseAction& a) {
    // Only the first OnClose refuses, with caNone.
    if (++closes == 1) a = caNone;
  };
  TTimer timer(&dialog);
  timer.SetInterval(10);
  timer.SetOnTimer([&](TObject*) { dialog.SetModalResult(mrAbort); });
  robot.QueueModal([&](TForm& f) { f.SetModalResult(mrOk); });
  // The first result is refused; in the headless loop no second answer comes.
  EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
  // OnClose ran once, for the refused result.
  EXPECT_EQ(closes, 1);
}

TEST_F(Forms, PositionCentresOnScreenOrOwner) {
  struct Case {
    TPosition position;
    bool ownedByTestForm;
    TPoint expected;
  };
  // The screen is 1920 x 1080; the test form lies at (100, 50), 400 x 300.
  const Case cases[] = {
      {poDesigned, false, {7, 9}},
      {poScreenCenter, false, {(1920 - 200) / 2, (1080 - 100) / 2}},
      {poOwnerFormCenter, true, {100 + 100, 50 + 100}},
      {poOwnerFormCenter, false, {(1920 - 200) / 2, (1080 - 100) / 2}},
  };
  // Screen centre: (1920 - 200) / 2 = 860 and (1080 - 100) / 2 = 490; owner centre: 100 + (400 -
  // 200) / 2 = 200 and 50 + (300 - 100) / 2 = 150; an owner-centred form with no owner gets the
  // screen centre.
  for (const Case& c : cases) {
    TForm f(c.ownedByTestForm ? form.get() : nullptr);
    f.SetBounds(7, 9, 200, 100);
    f.Position = c.position;
    f.Show();
    EXPECT_EQ((TPoint{f.GetLeft(), f.GetTop()}), c.expected);
    // The backend window gets the same place at 200 x 100.
    const auto* record = robot.Backend().Window(f.GetHandle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Bounds, (TRect{c.expected.X, c.expected.Y, c.expected.X + 200, c.expected.Y + 100}));
    // Takes f off the test form's components before f, a stack object, is destroyed.
    if (c.ownedByTestForm) form->RemoveComponent(&f);
  }
}

TEST_F(Forms, WindowPropertiesReachTheBackend) {
  TForm f(nullptr);
  f.SetCaption("Kestra TWAIN");
  f.SetBorderStyle(bsNone);
  f.SetFormStyle(fsStayOnTop);
  f.SetBounds(0, 0, 64, 32);
  f.SetWindowRegion(RoundRectRegion(0, 0, 64, 32, 4, 4));
  f.Show();
  const auto* r = robot.Backend().Window(f.GetHandle());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Params.Title, "Kestra TWAIN");
  EXPECT_TRUE(r->Params.Borderless);
  EXPECT_TRUE(r->StayOnTop);
  EXPECT_TRUE(r->Visible);
  EXPECT_FALSE(r->Region.empty());
  f.SetCaption("Renamed");
  f.SetFormStyle(fsNormal);
  f.SetLeft(300);
  // The changes after Show reach the same backend record, read again through r.
  EXPECT_EQ(r->Params.Title, "Renamed");
  EXPECT_FALSE(r->StayOnTop);
  EXPECT_EQ(r->Bounds.Left, 300);
  const TNativeWindow h = f.GetHandle();
  f.Hide();
  // Hiding releases the native window: the handle becomes 0 and the backend drops the record.
  EXPECT_EQ(f.GetHandle(), 0u);
  EXPECT_EQ(robot.Backend().Window(h), nullptr);
}

TEST_F(Forms, RoundRectRegionCutsTheCorners) {
  const std::vector<TRect> r = RoundRectRegion(0, 0, 20, 10, 8, 8);
  ASSERT_FALSE(r.empty());
  // In a 20 x 10 rectangle with corners of 8, the top row is cut at both ends by the same amount.
  EXPECT_GT(r.front().Left, 0);  // top row cut at both ends
  EXPECT_EQ(r.front().Right, 20 - r.front().Left);
  EXPECT_EQ(r.front().Top, 0);
  EXPECT_EQ(r.back().Bottom, 10);
  bool fullRow = false;
  // At least one row spans the full width.
  for (const TRect& x : r) fullRow |= x.Left == 0 && x.Right == 20;
  EXPECT_TRUE(fullRow);
  // Zero corners give one rectangle for the whole area.
  EXPECT_EQ(RoundRectRegion(0, 0, 20, 10, 0, 0), (std::vector<TRect>{{0, 0, 20, 10}}));
  // A width of zero gives no rectangles.
  EXPECT_TRUE(RoundRectRegion(5, 5, 5, 10, 4, 4).empty());
}

TEST_F(Forms, BackendMovesAndResizesTheForm) {
  int resized = 0;
  form->OnResize = [&](TObject*) { ++resized; };
  TUiEvent e;
  e.Window = form->GetHandle();
  e.Kind = TUiEventKind::Configure;
  e.X = 10;
  e.Y = 20;
  e.Width = 500;
  e.Height = 200;
  Application.DispatchEvent(e);
  // The configure event sets place and size: 10 + 500 = 510 and 20 + 200 = 220.
  EXPECT_EQ(form->GetBoundsRect(), (TRect{10, 20, 510, 220}));
  EXPECT_EQ(resized, 1);
  // The drawing surface follows the new width.
  EXPECT_EQ(robot.Surface(*form).GetWidth(), 500);
}

TEST_F(Forms, TitleBarDragMovesTheWindow) {
  // The front end drags its borderless window by a title panel, with the capture on the panel.
  TCustomControl* title = AddControl("title", form.get(), 0, 0, 400, 40);
  bool dragging = false;
  int dragX = 0, dragY = 0;
  title->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
    if (b != mbLeft) return;
    dragging = true;
    // The press point in form coordinates: the title at 0,0 and a press at 10,10 give 10,10.
    dragX = x + title->GetLeft();
    dragY = y + title->GetTop();
    // Capture keeps the moves going to the title panel even when the pointer leaves it.
    title->SetMouseCapture(true);
  };
  title->OnMouseMove = [&](TObject*, TShiftState, int x, int y) {
    // With the form at 100,50, the move to 40,30 gives 40 + 100 - 10 = 130 and 30 + 50 - 10 = 70.
    if (dragging) form->SetBounds(x + form->GetLeft() - dragX, y + form->GetTop() - dragY, 400, 300);
  };
  title->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
    dragging = false;
    title->SetMouseCapture(false);
  };
  robot.MoveTo(*title, 10, 10);
  robot.Press(mbLeft);
  robot.MoveTo(*title, 40, 30);  // 30 right and 20 down of the press
  robot.Release(mbLeft);
  EXPECT_EQ((TPoint{form->GetLeft(), form->GetTop()}), (TPoint{130, 70}));
  EXPECT_EQ(robot.Backend().Window(form->GetHandle())->Bounds.Left, 130);
}

TEST_F(Forms, BringToFrontActivatesAndRaises) {
  TForm other(nullptr);
  other.Show();
  // A newly shown form becomes active.
  EXPECT_EQ(Screen.GetActiveForm(), &other);
  form->BringToFront();
  EXPECT_EQ(Screen.GetActiveForm(), form.get());
  EXPECT_EQ(robot.Backend().Stacking().back(), form->GetHandle());
  EXPECT_EQ(Screen.GetForm(0), form.get());
  EXPECT_EQ(Screen.GetFormCount(), 2);
}

TEST_F(Forms, PopupWindowFollowsItsParentAndLetsThePointerThrough) {
  TCustomControl* view = AddControl("view", form.get(), 10, 10, 200, 200);
  auto* hint = new TCustomControl(view);
  hint->SetPopupWindow(true);
  hint->SetMouseTransparent(true);
  hint->SetParent(view);
  // A popup window stays hidden until shown.
  EXPECT_FALSE(hint->GetVisible());
  // Screen coordinates: the form at 100,50, the view at 10,10 inside it, and 5 more put the hint
  // at 115,65, over the view's point 5,5.
  hint->SetBounds(100 + 10 + 5, 50 + 10 + 5, 60, 20);  // on the screen, over the view
  hint->Show();
  ASSERT_NE(hint->GetHandle(), 0u);
  EXPECT_TRUE(robot.Backend().Window(hint->GetHandle())->Params.InputTransparent);
  TakeLog();
  // The pointer at 6,6 of the view lies inside the hint, yet the mouse-transparent hint lets the
  // view get the events.
  robot.MoveTo(*view, 6, 6);
  robot.Press(mbLeft);
  robot.Release(mbLeft);
  EXPECT_EQ(TakeLog(), (Log{"view.enter", "view.down L 6,6", "view.click", "view.up L 6,6"}));
  form->Hide();
  // Hiding the form takes the popup's native window with it, and showing the form brings it back.
  EXPECT_EQ(hint->GetHandle(), 0u);
  form->Show();
  EXPECT_NE(hint->GetHandle(), 0u);
}

}  // namespace
