/*
 * Checks keyboard focus and key routing: which control takes the focus when a form shows, how Tab,
 * arrows, Enter and Escape act as dialog keys or reach the focused control, and what happens when
 * the focused control is hidden, freed or cannot focus. TKeyControl appends each focus change and
 * key event to the fixture's log. Each test clears the log with TakeLog just before the action it
 * checks, so only that action's events are compared.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

// A focusable control that logs its keys and focus changes and answers the dialog-key queries as told.
class TKeyControl : public TCustomControl {
 public:
  // Every new control is a tab stop; the tests turn this off where a control must be skipped.
  TKeyControl(TComponent* Owner, Log& L) : TCustomControl(Owner), log(L) { SetTabStop(true); }
  // Returned by GetDialogCode. Flags such as dlgcWantArrows, dlgcWantTab or dlgcWantAllKeys keep
  // with the control keys that would otherwise act as dialog keys.
  unsigned dialogCode = 0;
  bool wantAll = false;
  bool takesEnter = false;  // uses Enter offered to the window, as a default button does
  Log& log;

  unsigned GetDialogCode() override { return dialogCode; }
  // wantAll claims every special key; otherwise the base class decides.
  bool CMWantSpecialKey(std::uint16_t Key, TShiftState Shift) override {
    return wantAll || TCustomControl::CMWantSpecialKey(Key, Shift);
  }
  // Returning true uses up Enter, so the focused control then gets only the keyup, as in
  // "b.dialogkey", "a.keyup 13".
  bool CMDialogKey(std::uint16_t Key, TShiftState Shift) override {
    if (takesEnter && Key == VK_RETURN) {
      log.push_back(Name + ".dialogkey");
      return true;
    }
    return TCustomControl::CMDialogKey(Key, Shift);
  }
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override {
    log.push_back(Format("%s.keydown %d", Name.c_str(), int(Key)));
    TCustomControl::KeyDown(Key, Shift);
  }
  void KeyPress(char32_t& Key) override {
    log.push_back(Format("%s.keypress %d", Name.c_str(), int(Key)));
    TCustomControl::KeyPress(Key);
  }
  void KeyUp(std::uint16_t& Key, TShiftState Shift) override {
    log.push_back(Format("%s.keyup %d", Name.c_str(), int(Key)));
    TCustomControl::KeyUp(Key, Shift);
  }
  void DoEnter() override { log.push_back(Name + ".enter"); }
  void DoExit() override { log.push_back(Name + ".exit"); }
};

class KeyFocus : public UiTest {
 protected:
  // The form owns each control, so it is freed with the form unless a test deletes it first. L is
  // the left edge; every control sits at top 10 with size 50 by 20.
  TKeyControl* Add(const std::string& Name, TWinControl* Parent, int L) {
    auto* c = new TKeyControl(form.get(), log);
    c->Name = Name;
    c->SetBounds(L, 10, 50, 20);
    c->SetParent(Parent);
    return c;
  }
};

TEST_F(KeyFocus, ShowingAFormFocusesItsFirstTabStop) {
  form->Hide();
  TKeyControl* a = Add("a", form.get(), 10);
  Add("b", form.get(), 80);
  // a comes first but loses its tab stop, so showing the form focuses b.
  a->SetTabStop(false);
  form->Show();
  EXPECT_EQ(TakeLog(), (Log{"b.enter"}));
}

TEST_F(KeyFocus, TabMovesInTabOrderSkippingWhatCannotTakeFocus) {
  TKeyControl* a = Add("a", form.get(), 10);
  TKeyControl* b = Add("b", form.get(), 80);
  TKeyControl* c = Add("c", form.get(), 150);
  TKeyControl* d = Add("d", form.get(), 220);
  b->SetTabStop(false);
  c->SetEnabled(false);
  // TabOrder 0 puts d first. From a, Tab skips b (no tab stop) and c (disabled) and wraps to d;
  // the next Tab goes to a, and Shift+Tab goes back to d.
  d->SetTabOrder(0);
  a->SetFocus();
  TakeLog();
  robot.Key(VK_TAB);
  EXPECT_TRUE(d->Focused());
  robot.Key(VK_TAB);
  EXPECT_TRUE(a->Focused());
  robot.Key(VK_TAB, ssShift);
  EXPECT_TRUE(d->Focused());
  // Tab is a dialog key: the control gets no KeyDown or KeyPress for it.
  EXPECT_EQ(TakeLog(), (Log{"a.exit", "d.enter", "d.keyup 9", "d.exit", "a.enter", "a.keyup 9", "a.exit",
                            "d.enter", "d.keyup 9"}));
}

TEST_F(KeyFocus, KeysGoToFocusedControlDownPressUp) {
  Add("a", form.get(), 10);
  TKeyControl* b = Add("b", form.get(), 80);
  b->SetFocus();
  TakeLog();
  robot.Type("x");
  robot.Key(VK_F1);
  EXPECT_EQ(TakeLog(), (Log{"b.keydown 88", "b.keypress 120", "b.keyup 88", "b.keydown 112", "b.keyup 112"}));
}

TEST_F(KeyFocus, NonAsciiTextArrivesAsOneCharacter) {
  TKeyControl* a = Add("a", form.get(), 10);
  a->SetFocus();
  TakeLog();
  // The two UTF-8 bytes of é give key code 0 and a single KeyPress of code point 233.
  robot.Key(0, 0, "\xC3\xA9");  // é
  EXPECT_EQ(TakeLog(), (Log{"a.keydown 0", "a.keypress 233", "a.keyup 0"}));
}

TEST_F(KeyFocus, DialogKeysAndTheControlsThatWantThem) {
  struct Case {
    const char* name;
    std::uint16_t key;
    unsigned dialogCode;
    bool wantAll;
    Log expected;  // a has the focus; b is next in tab order and takes Enter
  };
  const Case cases[] = {
      {"arrow moves the focus", VK_RIGHT, 0, false, {"a.exit", "b.enter", "b.keyup 39"}},
      {"want arrows keeps it", VK_RIGHT, dlgcWantArrows, false, {"a.keydown 39", "a.keyup 39"}},
      {"special key claimed", VK_DOWN, 0, true, {"a.keydown 40", "a.keyup 40"}},
      {"enter goes to the window", VK_RETURN, 0, false, {"b.dialogkey", "a.keyup 13"}},
      {"enter wanted", VK_RETURN, dlgcWantAllKeys, false, {"a.keydown 13", "a.keypress 13", "a.keyup 13"}},
      {"tab wanted", VK_TAB, dlgcWantTab, false, {"a.keydown 9", "a.keypress 9", "a.keyup 9"}},
      {"escape unused by the window", VK_ESCAPE, 0, false, {"a.keydown 27", "a.keypress 27", "a.keyup 27"}},
  };
  // Each case builds a fresh a and b and deletes them at its end, so the cases share no focus or
  // flags.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKeyControl* a = Add("a", form.get(), 10);
    TKeyControl* b = Add("b", form.get(), 80);
    b->takesEnter = true;
    a->dialogCode = c.dialogCode;
    a->wantAll = c.wantAll;
    a->SetFocus();
    TakeLog();
    robot.Key(c.key);
    EXPECT_EQ(TakeLog(), c.expected);
    delete a;
    delete b;
  }
}

TEST_F(KeyFocus, SetFocusOnHiddenOrDisabledControlRaises) {
  TKeyControl* a = Add("a", form.get(), 10);
  a->SetEnabled(false);
  EXPECT_THROW(a->SetFocus(), EInvalidOperation);
  a->SetEnabled(true);
  a->Hide();
  EXPECT_FALSE(a->CanFocus());
  // The try/catch lets the test check the message text, which EXPECT_THROW cannot.
  try {
    a->SetFocus();
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Cannot focus a disabled or invisible window");
  }
}

TEST_F(KeyFocus, HidingOrFreeingTheFocusedControlDropsTheFocus) {
  TKeyControl* a = Add("a", form.get(), 10);
  a->SetFocus();
  a->Hide();
  EXPECT_EQ(form->GetActiveControl(), nullptr);
  // With no active control the key goes to the form; the test only needs it to pass without
  // reaching a.
  robot.Key('A', 0, "a");  // to the form itself now
  a->Show();
  a->SetFocus();
  delete a;
  EXPECT_EQ(form->GetActiveControl(), nullptr);
  robot.Key('A', 0, "a");
}

TEST_F(KeyFocus, FocusInsideAContainerAndFormKeysWithoutFocus) {
  TCustomControl* panel = AddControl("panel", form.get(), 0, 0, 300, 100);
  TKeyControl* inner = Add("inner", panel, 10);
  TKeyControl* outer = Add("outer", form.get(), 10);
  outer->SetTop(150);
  inner->SetFocus();
  TakeLog();
  robot.Key(VK_TAB);
  EXPECT_TRUE(outer->Focused());
  // With no active control, the next key reaches the form's OnKeyDown.
  form->SetActiveControl(nullptr);
  std::uint16_t formKey = 0;
  form->OnKeyDown = [&](TObject*, std::uint16_t& k, TShiftState) { formKey = k; };
  robot.Key(VK_F1 + 1);
  EXPECT_EQ(formKey, VK_F1 + 1);
}

TEST_F(KeyFocus, HiddenFormGetsItsFocusedControlBackWhenShownAgain) {
  Add("a", form.get(), 10);
  TKeyControl* b = Add("b", form.get(), 80);
  b->SetFocus();
  form->Hide();
  form->Show();
  EXPECT_TRUE(b->Focused());
}

}  // namespace
