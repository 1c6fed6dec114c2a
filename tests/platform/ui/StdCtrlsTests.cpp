#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "ComCtrls.h"
#include "DCM32.h"
#include "ExtCtrls.h"
#include "Picture.h"
#include "RangeBars.h"
#include "Spin.h"
#include "StdCtrls.h"
#include "UiTestSupport.h"

namespace {

class StdControls : public UiTest {
 protected:
  template <class T>
  T* Make(int L, int T_, int W, int H, TWinControl* Parent = nullptr) {
    auto* c = new T(form.get());
    c->SetBounds(L, T_, W, H);
    c->SetParent(Parent ? Parent : form.get());
    return c;
  }
  TNotifyEvent Note(const std::string& What) {
    return [this, What](TObject*) { log.push_back(What); };
  }
};

// ---- TButton ----

TEST_F(StdControls, ButtonClicksOnAReleaseInsideAndSetsTheModalResult) {
  auto* b = Make<TButton>(10, 10, 75, 25);
  b->OnClick = Note("click");
  b->ModalResult = mrYes;
  robot.Click(*b, 5, 5);
  EXPECT_EQ(TakeLog(), (Log{"click"}));
  EXPECT_EQ(form->GetModalResult(), mrYes);
  // Pressed inside, released outside: no click.
  form->SetModalResult(mrNone);
  robot.MoveTo(*b, 5, 5);
  robot.Press(mbLeft);
  EXPECT_TRUE(b->IsPressed());
  robot.MoveTo(*b, 200, 5);
  EXPECT_FALSE(b->IsPressed());
  robot.Release(mbLeft);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(form->GetModalResult(), mrNone);
}

TEST_F(StdControls, ButtonKeysSpaceOnReleaseEnterForDefaultEscapeForCancel) {
  auto* ok = Make<TButton>(10, 10, 75, 25);
  auto* cancel = Make<TButton>(100, 10, 75, 25);
  auto* edit = Make<TEdit>(10, 50, 100, 21);
  ok->OnClick = Note("ok");
  cancel->OnClick = Note("cancel");
  ok->SetDefault(true);
  cancel->SetCancel(true);
  ok->SetFocus();
  robot.KeyDown(VK_SPACE, 0, " ");
  EXPECT_TRUE(TakeLog().empty());
  robot.KeyUp(VK_SPACE);
  EXPECT_EQ(TakeLog(), (Log{"ok"}));
  edit->SetFocus();
  robot.Key(VK_RETURN, 0, "\r");
  robot.Key(VK_ESCAPE, 0, "\x1b");
  EXPECT_EQ(TakeLog(), (Log{"ok", "cancel"}));
  EXPECT_EQ(edit->GetText(), "");
}

// ---- TEdit ----

TEST_F(StdControls, EditTypesThroughOnKeyPressAndFiresOnChangePerChange) {
  auto* e = Make<TEdit>(10, 10, 120, 21);
  e->OnChange = [this](TObject* s) { log.push_back("change " + static_cast<TEdit*>(s)->GetText()); };
  e->OnKeyPress = [](TObject*, char32_t& k) {
    if (k == U'x') k = 0;  // swallowed
    if (k == U'a') k = U'A';
  };
  robot.Click(*e, 5, 5);
  ASSERT_TRUE(e->Focused());
  robot.Type("axb");
  EXPECT_EQ(e->GetText(), "Ab");
  EXPECT_EQ(TakeLog(), (Log{"change A", "change Ab"}));
  robot.Key(VK_BACK, 0, "\b");
  robot.Key(VK_HOME);
  robot.Type("c");
  EXPECT_EQ(e->GetText(), "cA");
  robot.Key(VK_DELETE);
  EXPECT_EQ(e->GetText(), "c");
  TakeLog();
  e->SetText("set");
  e->SetText("set");
  EXPECT_EQ(TakeLog(), (Log{"change set"}));
  EXPECT_EQ(e->GetSelStart(), 3);
}

TEST_F(StdControls, EditPasswordMaxLengthAndEnterReachesOnKeyPressOnly) {
  auto* e = Make<TEdit>(10, 10, 120, 21);
  e->SetPasswordChar(U'*');
  e->SetMaxLength(4);
  std::u32string pressed;
  e->OnKeyPress = [&](TObject*, char32_t& k) { pressed += k; };
  e->SetFocus();
  robot.Type("sécret");
  EXPECT_EQ(e->GetText(),
            "séc"
            "r");
  EXPECT_EQ(e->DisplayText(), "****");
  robot.Key(VK_RETURN, 0, "\r");
  EXPECT_EQ(pressed.back(), U'\r');
  EXPECT_EQ(e->GetText(), "sécr");
  e->SetReadOnly(true);
  robot.Type("z");
  robot.Key(VK_BACK, 0, "\b");
  EXPECT_EQ(e->GetText(), "sécr");
}

// The edit counts, moves over and masks characters as the text decodes: one per code point of valid UTF-8
// (a character beyond the basic plane is one), and one per byte of a sequence that is not valid.
TEST_F(StdControls, EditCountsCharactersAsItsTextDecodes) {
  auto* e = Make<TEdit>(10, 10, 120, 21);
  e->SetPasswordChar(U'*');
  const struct {
    const char* what;
    const char* text;
    int chars;
  } cases[] = {
      {"ASCII and two-byte", "a\xC3\xA9", 2},
      {"beyond the basic plane", "a\xF0\x9F\x98\x80z", 3},
      {"surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB8\x80", 6},
      {"overlong NUL", "\xC0\x80", 2},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"truncated", "a\xE2\x82", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e->SetText(c.text);
    EXPECT_EQ(e->GetSelStart(), c.chars);
    EXPECT_EQ(e->DisplayText(), std::string(size_t(c.chars), '*'));
  }
  // Backspace takes a character beyond the basic plane whole.
  e->SetText("a\xF0\x9F\x98\x80");
  e->SetFocus();
  robot.Key(VK_BACK, 0, "\b");
  EXPECT_EQ(e->GetText(), "a");
}

// ---- Selection in the edit controls ----

struct KeyStep {
  std::uint16_t Key;
  TShiftState Shift;
  const char* Text;
};
const KeyStep kCtrlA{'A', ssCtrl, "\x01"}, kCtrlC{'C', ssCtrl, "\x03"}, kCtrlX{'X', ssCtrl, "\x18"},
    kCtrlV{'V', ssCtrl, "\x16"}, kBack{VK_BACK, 0, "\b"}, kDelete{VK_DELETE, 0, ""}, kHome{VK_HOME, 0, ""},
    kEnd{VK_END, 0, ""}, kLeft{VK_LEFT, 0, ""}, kRight{VK_RIGHT, 0, ""}, kShiftHome{VK_HOME, ssShift, ""},
    kShiftEnd{VK_END, ssShift, ""}, kShiftLeft{VK_LEFT, ssShift, ""}, kShiftRight{VK_RIGHT, ssShift, ""};
KeyStep Typed(const char* Digit) {
  return KeyStep{std::uint16_t(Digit[0]), 0, Digit};
}

// Every edit control of the layer (the edit, the spin edit and the text part of an editable combo box)
// selects with Shift and the keys that move the caret or with Ctrl+A; typing, Backspace and Delete replace
// the selection; Ctrl+C, Ctrl+X and Ctrl+V go through the clipboard.
TEST_F(StdControls, EveryEditControlSelectsByKeysAndReplacesTheSelection) {
  struct Case {
    const char* Name;
    std::vector<KeyStep> Steps;
    const char* Expected;
  };
  const Case cases[] = {
      {"select all, type over", {kCtrlA, Typed("9"), Typed("8")}, "98"},
      {"Shift+Home, type over", {kShiftHome, Typed("7")}, "7"},
      {"Shift+Left twice, Backspace", {kShiftLeft, kShiftLeft, kBack}, "1234"},
      {"Shift+Right twice from Home, Delete", {kHome, kShiftRight, kShiftRight, kDelete}, "3456"},
      {"Left ends a selection at its start", {kHome, kShiftEnd, kLeft, Typed("0")}, "0123456"},
      {"Right ends a selection at its end", {kHome, kShiftRight, kShiftRight, kRight, Typed("0")}, "1203456"},
      {"Shift+Right shrinks a selection made leftwards",
       {kShiftLeft, kShiftLeft, kShiftLeft, kShiftRight, Typed("0")},
       "12340"},
      {"no selection: Backspace and Delete take one", {kLeft, kLeft, kBack, kDelete}, "1236"},
      {"copy all, paste at the end", {kCtrlA, kCtrlC, kEnd, kCtrlV}, "123456123456"},
      {"cut two, paste at the end", {kHome, kShiftRight, kShiftRight, kCtrlX, kEnd, kCtrlV}, "345612"},
      {"paste over a selection", {kShiftLeft, kCtrlC, kCtrlA, kCtrlV}, "6"},
  };
  auto* edit = Make<TEdit>(10, 10, 120, 21);
  auto* spin = Make<TSpinEdit>(10, 40, 120, 21);
  auto* combo = Make<TComboBox>(10, 70, 150, 21);
  combo->GetItems().Add("1");
  struct Field {
    const char* Name;
    TWinControl* Control;
  };
  for (const Field& f : {Field{"edit", edit}, Field{"spin edit", spin}, Field{"combo box", combo}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.Name) + ": " + c.Name);
      Clipboard().Clear();
      f.Control->SetText("123456");
      f.Control->SetFocus();
      for (const KeyStep& k : c.Steps) robot.Key(k.Key, k.Shift, k.Text);
      EXPECT_EQ(f.Control->GetText(), c.Expected);
    }
  }
  // Shift+End from the start selects the whole text; the selection is what Ctrl+C copies.
  edit->SetText("192.168.10.100");
  edit->SetFocus();
  robot.Key(VK_HOME);
  robot.Key(VK_RIGHT, ssShift);
  robot.Key(VK_RIGHT, ssShift);
  robot.Key(VK_RIGHT, ssShift);
  EXPECT_EQ(edit->GetSelStart(), 0);
  EXPECT_EQ(edit->GetSelText(), "192");
  robot.Key('C', ssCtrl, "\x03");
  EXPECT_EQ(Clipboard().GetAsText(), "192");
  EXPECT_EQ(edit->GetText(), "192.168.10.100");
  // A combo box's text typed over chooses no entry and fires OnChange with each change.
  combo->SetItemIndex(0);
  combo->OnChange = [&](TObject*) { log.push_back("change " + combo->GetText()); };
  combo->SetFocus();
  robot.Key('A', ssCtrl, "\x01");
  robot.Type("42");
  EXPECT_EQ(combo->GetItemIndex(), -1);
  EXPECT_EQ(TakeLog(), (Log{"change 4", "change 42"}));
}

// The clipboard's refusals: a password is never copied or cut, a read-only text is copied but not cut or
// pasted over, and a paste keeps only what could be typed of the first line, up to MaxLength.
TEST_F(StdControls, EditClipboardKeepsPasswordsReadOnlyTextAndTheLimits) {
  auto* e = Make<TEdit>(10, 10, 120, 21);
  auto* spin = Make<TSpinEdit>(10, 40, 120, 21);
  e->SetText("secret");
  e->SetPasswordChar(U'*');
  e->SetFocus();
  Clipboard().SetAsText("before");
  robot.Key('A', ssCtrl, "\x01");
  robot.Key('C', ssCtrl, "\x03");
  robot.Key('X', ssCtrl, "\x18");
  EXPECT_EQ(Clipboard().GetAsText(), "before");
  EXPECT_EQ(e->GetText(), "secret");

  e->SetPasswordChar(0);
  e->SetReadOnly(true);
  robot.Key('A', ssCtrl, "\x01");
  robot.Key('X', ssCtrl, "\x18");
  robot.Key('V', ssCtrl, "\x16");
  robot.Key(VK_DELETE);
  robot.Key(VK_BACK, 0, "\b");
  EXPECT_EQ(e->GetText(), "secret");
  EXPECT_EQ(Clipboard().GetAsText(), "before");
  robot.Key('C', ssCtrl, "\x03");
  EXPECT_EQ(Clipboard().GetAsText(), "secret");

  e->SetReadOnly(false);
  e->SetMaxLength(8);
  e->SetText("ab");
  // Of several lines, the first.
  Clipboard().SetAsText("l\tine\r\ntwo");
  robot.Key('V', ssCtrl, "\x16");
  EXPECT_EQ(e->GetText(), "abline");
  Clipboard().SetAsText("12345");
  robot.Key('V', ssCtrl, "\x16");
  EXPECT_EQ(e->GetText(), "abline12");
  Clipboard().SetAsText("9a0\n1-");
  spin->SetFocus();
  robot.Key('A', ssCtrl, "\x01");
  robot.Key('V', ssCtrl, "\x16");
  EXPECT_EQ(spin->GetText(), "90");
  // Nothing to paste leaves the selection.
  Clipboard().SetAsText("abc");
  robot.Key('A', ssCtrl, "\x01");
  robot.Key('V', ssCtrl, "\x16");
  EXPECT_EQ(spin->GetText(), "90");
}

// The mouse selects in the edit and in a combo box's text part: a drag from one character to another, a
// double click on a word, Shift with a press to extend; the selection is painted while focused.
TEST_F(StdControls, EditSelectsByMouseAndPaintsTheSelection) {
  auto* edit = Make<TEdit>(10, 10, 200, 21);
  auto* combo = Make<TComboBox>(10, 40, 200, 21);
  const std::string text = "10.1.2.3 and more";
  for (TCustomControl* c : {static_cast<TCustomControl*>(edit), static_cast<TCustomControl*>(combo)}) {
    const bool isEdit = c == edit;
    SCOPED_TRACE(isEdit ? "edit" : "combo box");
    c->SetText(text);
    const auto selection = [&] {
      return isEdit ? edit->GetSelText()
                    : text.substr(size_t(combo->GetEditor().GetSelStart()),
                                  size_t(combo->GetEditor().GetSelLength()));
    };
    // The left edge of the text and the place of character boundary I.
    const int left = isEdit ? 3 : 5;
    TCanvas& canvas = c->GetCanvas();
    canvas.SetFont(c->GetFont());
    const auto at = [&](size_t I) { return left + canvas.TextWidth(text.substr(0, I)); };

    robot.Drag(*c, at(3), 10, *c, at(8), 10);
    EXPECT_TRUE(c->Focused());
    EXPECT_EQ(selection(), "1.2.3");
    robot.AdvanceTime(1000);
    robot.DoubleClick(*c, (at(9) + at(12)) / 2, 10);
    EXPECT_EQ(selection(), "and");
    robot.AdvanceTime(1000);
    robot.Click(*c, at(14), 10, mbLeft, ssShift);
    EXPECT_EQ(selection(), "and m");
    EXPECT_FALSE(combo->GetDroppedDown());
    // Painted: the selection in the selection colour, nothing else of the text.
    const auto navy = [&](size_t From, size_t To) {
      int n = 0;
      for (int x = at(From); x < at(To); ++x)
        for (int y = 0; y < c->GetHeight(); ++y) n += robot.Pixel(*c, x, y) == Color32(clNavy);
      return n;
    };
    EXPECT_GT(navy(9, 14), (at(14) - at(9)) * 8);
    EXPECT_EQ(navy(0, 9), 0);
    robot.Type("x");
    EXPECT_EQ(c->GetText(), "10.1.2.3 xore");
  }
}

// ---- Scrolling in the edit controls ----

// The three edit controls, each with where its text lies: from Left pixels past the control's left edge to
// RightMargin pixels before its right edge (the spin edit's buttons and the combo box's arrow take the rest).
struct EditKind {
  const char* Name;
  TCustomControl* (*Create)(TComponent* Owner);
  int Left;
  int RightMargin;
};
const EditKind kEditKinds[] = {
    {"edit", [](TComponent* Owner) -> TCustomControl* { return new TEdit(Owner); }, 3, 3},
    {"spin edit", [](TComponent* Owner) -> TCustomControl* { return new TSpinEdit(Owner); }, 3, 16},
    {"combo box", [](TComponent* Owner) -> TCustomControl* { return new TComboBox(Owner); }, 5, 20},
};
// Digits that no edit control refuses and in which no run repeats.
const std::string kPi = "31415926535897932384626433832795028841971693993751058209749445923078164062862089";

// A control's pixels as its window shows them, with the text it had then.
struct FieldShot {
  std::vector<TColor32> Pixels;
  int Width = 0;
  int Height = 0;
  std::string Text;
  TColor32 At(int X, int Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)] & 0xFFFFFF; }
  // The caret's column between Left and Right: black over a whole line's height, which no digit is.
  int Caret(int LineHeight, int Left, int Right) const {
    for (int x = Left; x < Right; ++x) {
      int black = 0;
      for (int y = 0; y < Height; ++y) black += At(x, y) == 0;
      if (black >= LineHeight) return x;
    }
    return -1;
  }
};

class EditScrolling : public StdControls {
 protected:
  TCustomControl* MakeField(const EditKind& Kind, int Top, int Width) {
    TCustomControl* c = Kind.Create(form.get());
    c->SetBounds(60, Top, Width, 21);
    c->SetParent(form.get());
    return c;
  }
  FieldShot Shoot(TCustomControl& Field) {
    FieldShot shot;
    const TVemBitmap32& surface = robot.Surface(Field);
    const TPoint o = Field.SurfaceOrigin();
    shot.Width = Field.GetWidth();
    shot.Height = Field.GetHeight();
    for (int y = 0; y < shot.Height; ++y)
      for (int x = 0; x < shot.Width; ++x) shot.Pixels.push_back(surface.GetPixelS(o.X + x, o.Y + y));
    shot.Text = Field.GetText();
    return shot;
  }
  int TextWidth(TCustomControl& Field, const std::string& Text) {
    TCanvas& c = Field.GetCanvas();
    c.SetFont(Field.GetFont());
    return c.TextWidth(Text);
  }
  int LineHeight(TCustomControl& Field) {
    TCanvas& c = Field.GetCanvas();
    c.SetFont(Field.GetFont());
    return c.TextHeight("Ag");
  }
  // The selection's start and length (the caret when nothing is selected).
  static std::pair<int, int> Selection(TCustomControl& Field) {
    if (auto* combo = dynamic_cast<TComboBox*>(&Field))
      return {combo->GetEditor().GetSelStart(), combo->GetEditor().GetSelLength()};
    auto& edit = dynamic_cast<TEdit&>(Field);
    return {edit.GetSelStart(), edit.GetSelLength()};
  }
};

// Every edit control scrolls its text so that the caret shows, whatever moved it: the program setting the
// text, Home and End, the arrows past an edge, typing, selecting by keys, a paste, the field resized. What
// a narrow field shows is then always the same text, caret and selection that a field wide enough for all
// of it paints, shifted by the scroll; and no room is left after the end while the start is hidden.
TEST_F(EditScrolling, EveryEditControlKeepsTheCaretInViewAndShowsTheTextAroundIt) {
  using Action = std::function<void(TCustomControl & Field, bool Narrow)>;
  const auto keys = [this](std::vector<KeyStep> Keys) -> Action {
    return [this, Keys](TCustomControl&, bool) {
      for (const KeyStep& k : Keys) robot.Key(k.Key, k.Shift, k.Text);
    };
  };
  const auto typed = [this](const char* Text) -> Action {
    return [this, Text](TCustomControl&, bool) { robot.Type(Text); };
  };
  // Only the narrow field is resized; the wide one shows everything at any time.
  const auto resized = [](int Width) -> Action {
    return [Width](TCustomControl& f, bool Narrow) {
      if (Narrow) f.SetBounds(f.GetLeft(), f.GetTop(), Width, f.GetHeight());
    };
  };
  const struct Step {
    const char* Name;
    Action Do;
  } steps[] = {
      {"set by the program", [&](TCustomControl& f, bool) { f.SetText(kPi); }},
      {"Home", keys({kHome})},
      {"Right past the right edge", keys(std::vector<KeyStep>(25, kRight))},
      {"typed in the middle", typed("00")},
      {"End", keys({kEnd})},
      {"typed at the end", typed("4444")},
      {"Left past the left edge", keys(std::vector<KeyStep>(30, kLeft))},
      {"Shift+End", keys({kShiftEnd})},
      {"Shift+Home", keys({kShiftHome})},
      {"pasted at the end", keys({kEnd, kCtrlV})},
      {"made wider", resized(260)},
      {"made narrower", resized(70)},
      {"Backspace at the end", keys({kBack, kBack, kBack})},
      {"all typed over",
       [&](TCustomControl& f, bool n) {
         keys({kCtrlA})(f, n);
         robot.Type("5");
       }},
  };
  form->SetBounds(0, 0, 1200, 100);
  for (const EditKind& kind : kEditKinds) {
    SCOPED_TRACE(kind.Name);
    Clipboard().SetAsText("2718281828459045");
    TCustomControl* narrow = MakeField(kind, 10, 120);
    TCustomControl* wide = MakeField(kind, 40, 1100);
    std::vector<FieldShot> shots[2];
    for (TCustomControl* f : {narrow, wide}) {
      f->SetFocus();
      for (const Step& step : steps) {
        step.Do(*f, f == narrow);
        shots[f == wide].push_back(Shoot(*f));
      }
    }
    const int h = LineHeight(*narrow);
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(steps[i].Name);
      const FieldShot& n = shots[0][i];
      const FieldShot& w = shots[1][i];
      ASSERT_EQ(n.Text, w.Text);
      const int left = kind.Left, right = n.Width - kind.RightMargin;
      const int shown = w.Caret(h, left, w.Width - kind.RightMargin);
      ASSERT_GE(shown, left);
      const int caret = n.Caret(h, left, right);
      ASSERT_GE(caret, left) << "no caret in view";
      const int scroll = shown - caret;
      ASSERT_GE(scroll, 0);
      int wrong = 0;
      for (int y = 0; y < n.Height; ++y)
        for (int x = left; x < right; ++x) wrong += n.At(x, y) != w.At(x + scroll, y);
      EXPECT_EQ(wrong, 0) << "scrolled by " << scroll;
      if (scroll > 0) {
        EXPECT_GE(left + TextWidth(*narrow, n.Text) - scroll, right - 1) << "room left after the end";
      }
    }
    delete narrow;
    delete wide;
  }
}

// A press places the caret on the character shown under the pointer, through the scroll. A drag held beyond
// an edge keeps scrolling and extending the selection while the pointer stays there, and stops when the
// pointer comes back inside or the button is released: a drag from the start to well past the right edge
// selects the whole text, which a typed character then replaces.
TEST_F(EditScrolling, EveryEditControlMapsThePointerThroughTheScrollAndScrollsADragHeldBeyondAnEdge) {
  const int length = int(kPi.size());
  const int y = 10;
  for (const EditKind& kind : kEditKinds) {
    SCOPED_TRACE(kind.Name);
    TCustomControl* f = MakeField(kind, 10, 120);
    const int left = kind.Left, right = f->GetWidth() - kind.RightMargin;
    const auto selection = [&] { return Selection(*f); };
    // Runs the timers as the clock goes on, until Done or Most rounds have passed; answers the rounds.
    const auto ticksUntil = [&](const std::function<bool()>& Done, int Most = 100) {
      int ticks = 0;
      for (; !Done() && ticks < Most; ++ticks) {
        clock.Advance(50);
        robot.ProcessMessages();
      }
      return ticks;
    };

    // The end shows; a click left in the field takes the character shown there.
    f->SetFocus();
    f->SetText(kPi);
    const int caret = Shoot(*f).Caret(LineHeight(*f), left, right);
    const int scroll = left + TextWidth(*f, kPi) - caret;
    ASSERT_GT(scroll, 0);
    robot.Click(*f, left + 30, y);
    int nearest = 0;
    for (int i = 0; i <= length; ++i)
      if (std::abs(TextWidth(*f, kPi.substr(0, size_t(i))) - scroll - 30) <
          std::abs(TextWidth(*f, kPi.substr(0, size_t(nearest))) - scroll - 30))
        nearest = i;
    EXPECT_EQ(selection(), std::make_pair(nearest, 0));

    // Held beyond an edge, far or just past it: the whole text gets selected, and a typed character
    // replaces it.
    const struct {
      const char* Name;
      bool FromEnd;
      int X;  // where the pointer is held
    } drags[] = {
        {"90 pixels past the right edge", false, right + 90},
        {"just past the right edge", false, right},
        {"left of the field", true, -30},
        {"just left of the text", true, left - 1},
    };
    for (const auto& d : drags) {
      SCOPED_TRACE(d.Name);
      robot.AdvanceTime(1000);  // no double click
      f->SetText(kPi);
      if (!d.FromEnd) robot.Key(VK_HOME);
      robot.MoveTo(*f, d.FromEnd ? right - 1 : left, y);
      robot.Press(mbLeft);
      ASSERT_EQ(selection(), std::make_pair(d.FromEnd ? length : 0, 0));
      robot.MoveTo(*f, d.X, y);
      const auto reached = selection();
      EXPECT_GT(reached.second, 0);
      EXPECT_LT(reached.second, length);
      const int ticks = ticksUntil([&] { return selection().second == length; }, 200);
      EXPECT_EQ(selection(), std::make_pair(0, length));
      EXPECT_GT(ticks, 0);
      robot.Release(mbLeft);
      robot.Type("7");
      EXPECT_EQ(f->GetText(), "7");
    }

    // Back inside, or released, the scrolling stops.
    for (const bool release : {false, true}) {
      SCOPED_TRACE(release ? "released" : "back inside");
      robot.AdvanceTime(1000);
      f->SetText(kPi);
      robot.Key(VK_HOME);
      robot.MoveTo(*f, left, y);
      robot.Press(mbLeft);
      robot.MoveTo(*f, right + 20, y);
      ticksUntil([] { return false; }, 2);
      if (release)
        robot.Release(mbLeft);
      else
        robot.MoveTo(*f, right - 20, y);
      const auto held = selection();
      EXPECT_GT(held.second, 0);
      EXPECT_LT(held.second, length);
      ticksUntil([] { return false; });
      EXPECT_EQ(selection(), held);
      if (!release) robot.Release(mbLeft);
    }
    delete f;
  }
}

// A field's length limit counts the text that a typed or pasted text replaces: a full field takes what
// replaces its selection, as much as the selection makes room for.
TEST_F(StdControls, EditLengthLimitCountsTheSelectionItReplaces) {
  struct Case {
    const char* Name;
    std::vector<KeyStep> Steps;
    const char* Expected;
  };
  const Case cases[] = {
      {"full: typing adds nothing", {Typed("9")}, "1234"},
      {"all selected, typed over", {kCtrlA, Typed("9"), Typed("8")}, "98"},
      {"two selected, three typed", {kShiftLeft, kShiftLeft, Typed("7"), Typed("8"), Typed("9")}, "1278"},
      {"one selected, pasted over", {kShiftLeft, kCtrlV}, "1235"},
      {"all selected, pasted over", {kCtrlA, kCtrlV}, "5678"},
  };
  auto* edit = Make<TEdit>(10, 10, 120, 21);
  auto* spin = Make<TSpinEdit>(10, 40, 120, 21);
  for (TEdit* f : {edit, static_cast<TEdit*>(spin)}) {
    f->SetMaxLength(4);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f == edit ? "edit: " : "spin edit: ") + c.Name);
      Clipboard().SetAsText("56789");
      f->SetText("1234");
      f->SetFocus();
      for (const KeyStep& k : c.Steps) robot.Key(k.Key, k.Shift, k.Text);
      EXPECT_EQ(f->GetText(), c.Expected);
    }
  }
}

// ---- TCheckBox ----

TEST_F(StdControls, CheckBoxTogglesOnClickAndSpaceAndFiresOnClickOnlyOnARealChange) {
  auto* c = Make<TCheckBox>(10, 10, 120, 17);
  c->OnClick = [this](TObject* s) { log.push_back(static_cast<TCheckBox*>(s)->GetChecked() ? "on" : "off"); };
  robot.Click(*c, 3, 3);
  EXPECT_TRUE(c->GetChecked());
  robot.Key(VK_SPACE, 0, " ");
  EXPECT_FALSE(c->GetChecked());
  c->SetChecked(false);
  c->SetChecked(true);
  EXPECT_EQ(TakeLog(), (Log{"on", "off", "on"}));
}

// ---- TComboBox ----

// A point on the arrow of a combo box 150 pixels wide.
constexpr int kArrowX = 150 - 8;

TEST_F(StdControls, ComboIndexSetByCodeFiresNothingAndAUserChoiceFiresChangeAndSelect) {
  auto* c = Make<TComboBox>(10, 10, 150, 21);
  for (const char* s : {"NONE", "Soft", "Sharp"}) c->GetItems().Add(s);
  c->OnChange = Note("change");
  c->OnSelect = Note("select");
  c->SetItemIndex(1);
  EXPECT_EQ(c->GetText(), "Soft");
  c->SetItemIndex(7);
  EXPECT_EQ(c->GetItemIndex(), -1);
  EXPECT_EQ(c->GetText(), "");
  c->SetItemIndex(0);
  EXPECT_TRUE(TakeLog().empty());

  robot.Click(*c, kArrowX, 5);
  ASSERT_TRUE(c->GetDroppedDown());
  TWinControl* list = c->GetListWindow();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetTop(), c->ClientToScreen(TPoint{0, c->GetHeight()}).Y);
  robot.Click(*list, 10, 1 + 2 * c->ListRowHeight() + 2);
  EXPECT_FALSE(c->GetDroppedDown());
  EXPECT_EQ(c->GetItemIndex(), 2);
  EXPECT_EQ(TakeLog(), (Log{"change", "select"}));

  // The same entry again changes nothing; the arrow keys choose as the user.
  robot.Click(*c, kArrowX, 5);
  robot.Click(*c->GetListWindow(), 10, 1 + 2 * c->ListRowHeight() + 2);
  EXPECT_TRUE(TakeLog().empty());
  // A press outside the dropped list closes it without a choice.
  robot.Click(*c, kArrowX, 5);
  ASSERT_TRUE(c->GetDroppedDown());
  robot.Click(*form, 350, 250);
  EXPECT_FALSE(c->GetDroppedDown());
  EXPECT_EQ(c->GetItemIndex(), 2);
  robot.Key(VK_UP);
  EXPECT_EQ(c->GetItemIndex(), 1);
  robot.Key(VK_UP);
  robot.Key(VK_UP);
  EXPECT_EQ(c->GetItemIndex(), 0);
  EXPECT_EQ(TakeLog(), (Log{"change", "select", "change", "select"}));
}

TEST_F(StdControls, DroppedDownListTakesTheKeysAndChoosesWithEnter) {
  auto* c = Make<TComboBox>(10, 10, 150, 21);
  for (const char* s : {"NONE", "Soft", "Sharp"}) c->GetItems().Add(s);
  c->SetItemIndex(0);
  c->OnChange = Note("change");
  c->OnCloseUp = Note("close");
  struct Case {
    const char* Name;
    std::vector<std::uint16_t> Keys;
    int Index;
    Log Expected;
  };
  // The keys arrive for the form; while the list is down, the combo box itself does not choose on them.
  const Case cases[] = {{"down twice, enter", {VK_DOWN, VK_DOWN, VK_RETURN}, 2, {"close", "change"}},
                        {"up, escape", {VK_UP, VK_ESCAPE}, 2, {"close"}},
                        {"up, enter", {VK_UP, VK_RETURN}, 1, {"close", "change"}}};
  for (const Case& k : cases) {
    robot.Click(*c, kArrowX, 5);
    ASSERT_TRUE(c->GetDroppedDown()) << k.Name;
    for (std::uint16_t key : k.Keys) robot.Key(key);
    EXPECT_FALSE(c->GetDroppedDown()) << k.Name;
    EXPECT_EQ(c->GetItemIndex(), k.Index) << k.Name;
    EXPECT_EQ(TakeLog(), k.Expected) << k.Name;
  }
}

// An editable combo box: a press on the text part places the caret and drops nothing down; the arrow and
// Alt+Down open the list; keys typed while it is open go to the text, and Enter then keeps the text. A
// list-only box drops down on a press anywhere.
TEST_F(StdControls, EditableComboTakesPressesAndKeysInItsTextPart) {
  auto* c = Make<TComboBox>(10, 10, 150, 21);
  for (const char* s : {"apex", "crown"}) c->GetItems().Add(s);
  c->SetText("root");
  c->OnChange = [&](TObject*) { log.push_back("change " + c->GetText()); };
  TCanvas& canvas = c->GetCanvas();
  canvas.SetFont(c->GetFont());
  robot.Click(*c, 5 + canvas.TextWidth("ro"), 10);
  EXPECT_TRUE(c->Focused());
  EXPECT_FALSE(c->GetDroppedDown());
  EXPECT_EQ(c->GetEditor().GetCaret(), 2);
  robot.Type("o");
  EXPECT_EQ(c->GetText(), "rooot");

  // Alt+Down opens the list; a choice there replaces the text.
  robot.Key(VK_DOWN, ssAlt);
  ASSERT_TRUE(c->GetDroppedDown());
  robot.Key(VK_DOWN);
  robot.Key(VK_RETURN, 0, "\r");
  EXPECT_EQ(c->GetText(), "apex");
  EXPECT_EQ(c->GetItemIndex(), 0);

  // Typed while the list is open: the text changes, the entry is no longer chosen, and Enter keeps the text.
  robot.Click(*c, kArrowX, 10);
  ASSERT_TRUE(c->GetDroppedDown());
  robot.Key(VK_END);
  robot.Type("s");
  robot.Key(VK_BACK, 0, "\b");
  robot.Type("x");
  EXPECT_TRUE(c->GetDroppedDown());
  EXPECT_EQ(c->GetText(), "apexx");
  robot.Key(VK_RETURN, 0, "\r");
  EXPECT_FALSE(c->GetDroppedDown());
  EXPECT_EQ(c->GetText(), "apexx");
  EXPECT_EQ(c->GetItemIndex(), -1);
  EXPECT_EQ(TakeLog(), (Log{"change rooot", "change apex", "change apexs", "change apex", "change apexx"}));

  c->SetStyle(csDropDownList);
  robot.Click(*c, 10, 10);
  EXPECT_TRUE(c->GetDroppedDown());
  robot.Type("z");
  robot.Key(VK_ESCAPE, 0, "\x1b");
  EXPECT_FALSE(c->GetDroppedDown());
  EXPECT_EQ(c->GetText(), "apexx");
}

// The list opens below its box when its rows fit there, above otherwise (on the side with more room when
// they fit on neither, shortened to it with a scroll bar), never off the screen, and as wide as its widest
// entry up to the screen's width.
TEST_F(StdControls, DropListStaysOnTheScreenAndShowsItsEntriesWhole) {
  const int screenWidth = Screen.GetWidth(), screenHeight = Screen.GetHeight();
  const std::string wide = "Filter 01 ________________________________________ [F01]";
  const std::string huge(400, 'W');
  struct Case {
    const char* Name;
    int FormTop;    // on the screen
    int ComboLeft;  // in the form
    int Count;
    int DropDownCount;
    const std::string* Widest;  // nullptr: short entries only
    bool Above;
    bool Scrolls;
  };
  const Case cases[] = {
      {"fits below", 50, 10, 5, 8, nullptr, false, false},
      {"more entries than rows", 50, 10, 33, 16, &wide, false, true},
      {"too low: above", screenHeight - 150, 10, 33, 16, &wide, true, true},
      {"a few rows fit below a low box", screenHeight - 150, 10, 3, 8, nullptr, false, false},
      {"fits nowhere whole: the larger side", screenHeight - 370, 10, 200, 200, nullptr, true, true},
      {"near the right edge", 50, 380, 5, 8, &wide, false, false},
      {"wider than the screen", 50, 10, 5, 8, &huge, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    form->SetBounds(screenWidth - 420 - (k.ComboLeft > 100 ? 0 : screenWidth - 840), k.FormTop, 400, 100);
    auto* c = Make<TComboBox>(k.ComboLeft, 10, 150, 21);
    c->SetStyle(csDropDownList);
    c->DropDownCount = k.DropDownCount;
    for (int i = 0; i < k.Count; ++i)
      c->GetItems().Add(i == 1 && k.Widest != nullptr ? *k.Widest : "Entry " + std::to_string(i));
    robot.Click(*c, 10, 10);
    TWinControl* list = c->GetListWindow();
    ASSERT_NE(list, nullptr);
    const TPoint box = c->ClientToScreen(TPoint{0, 0});
    if (k.Above) {
      EXPECT_EQ(list->GetTop() + list->GetHeight(), box.Y);
    } else {
      EXPECT_EQ(list->GetTop(), box.Y + c->GetHeight());
    }
    EXPECT_GE(list->GetTop(), 0);
    EXPECT_LE(list->GetTop() + list->GetHeight(), screenHeight);
    EXPECT_GE(list->GetLeft(), 0);
    EXPECT_LE(list->GetLeft() + list->GetWidth(), screenWidth);
    const int rows = (list->GetHeight() - 2) / c->ListRowHeight();
    EXPECT_EQ(rows < k.Count, k.Scrolls);
    EXPECT_EQ(rows, k.Scrolls ? rows : k.Count);
    // The widest entry whole (or the list as wide as the screen).
    TCanvas& canvas = c->GetCanvas();
    canvas.SetFont(c->GetFont());
    const int widest = k.Widest != nullptr ? canvas.TextWidth(*k.Widest) : 0;
    const int bar = k.Scrolls ? HorzScrollBarHeight() : 0;
    if (widest + 8 + bar > screenWidth) {
      EXPECT_EQ(list->GetWidth(), screenWidth);
    } else {
      EXPECT_GE(list->GetWidth(), std::max(150, widest + 4 + bar));
    }
    if (k.Scrolls) {
      // A press on the bar's lower arrow moves the rows up by one and keeps the list open; a click on the
      // first row then chooses the second entry.
      robot.Click(*list, list->GetWidth() - bar / 2 - 1, list->GetHeight() - 4);
      ASSERT_TRUE(c->GetDroppedDown());
      robot.Click(*list, 10, 1 + c->ListRowHeight() / 2);
      EXPECT_FALSE(c->GetDroppedDown());
      EXPECT_EQ(c->GetItemIndex(), 1);
    } else {
      robot.Key(VK_ESCAPE, 0, "\x1b");
    }
    delete c;
  }
}

// ---- TTrackBar and TScrollBar ----

TEST_F(StdControls, TrackBarPositionByCodeFiresOnARealChangeAndIsKeptInRange) {
  auto* t = Make<TTrackBar>(10, 10, 200, 30);
  t->SetRange(20, 900);
  t->OnChange = [this](TObject* s) {
    log.push_back(std::to_string(static_cast<TTrackBar*>(s)->GetPosition()));
  };
  t->SetPosition(100);
  t->SetPosition(100);
  t->SetPosition(5000);
  t->SetMax(500);
  EXPECT_EQ(TakeLog(), (Log{"100", "900", "500"}));
  t->SetFocus();
  robot.Key(VK_LEFT);
  robot.Key(VK_HOME);
  robot.Key(VK_HOME);
  EXPECT_EQ(TakeLog(), (Log{"499", "20"}));
  // Dragging the thumb to the right end.
  const TRect thumb = t->ThumbRect();
  robot.Drag(*t, (thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2, *t, 199, 10);
  EXPECT_EQ(t->GetPosition(), 500);
}

TEST_F(StdControls, ScrollBarTakesTheLayersScrollBarMetric) {
  EXPECT_GT(HorzScrollBarHeight(), 0);
  TScrollBar s(nullptr);
  EXPECT_EQ(s.GetHeight(), HorzScrollBarHeight());
  s.SetKind(sbVertical);
  EXPECT_EQ(s.GetWidth(), HorzScrollBarHeight());
}

TEST_F(StdControls, ScrollBarRefusesBadParamsAndTheUserScrollsThroughOnScroll) {
  auto* s = Make<TScrollBar>(10, 10, 200, 16);
  EXPECT_THROW(s->SetParams(0, 10, 5), EInvalidOperation);
  try {
    s->SetPageSize(1000);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Scroll bar property out of range");
  }
  s->SetParams(0, 0, 10);
  s->LargeChange = 4;
  s->OnChange = [this](TObject*) { log.push_back("change"); };
  s->OnScroll = [this](TObject*, TScrollCode code, int& pos) {
    log.push_back("scroll " + std::to_string(int(code)) + " " + std::to_string(pos));
    if (code == scPageDown) pos = 7;
  };
  robot.Click(*s, 195, 8);  // the right arrow
  robot.Click(*s, 150, 8);  // the track right of the thumb
  s->SetPosition(7);
  s->SetPosition(-3);
  EXPECT_EQ(TakeLog(), (Log{"scroll 1 1", "change", "scroll 3 5", "change", "change"}));
  EXPECT_EQ(s->GetPosition(), 0);
}

TEST_F(StdControls, RangeBarKeepsItsPositionInsideRangeMinusWindow) {
  auto* r = Make<TRangeBar>(10, 10, 16, 150);
  r->OnChange = Note("change");
  r->OnUserChange = Note("user");
  r->SetRange(10);
  r->SetWindow(1);
  r->SetPosition(20);
  EXPECT_EQ(r->GetPosition(), 9);
  r->SetPosition(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(r->GetPosition(), 0);
  r->SetPosition(3);
  r->SetWindow(20);  // the window covers everything
  EXPECT_EQ(r->GetPosition(), 0);
  EXPECT_EQ(TakeLog(), (Log{"change", "change", "change", "change"}));
  r->SetWindow(1);
  r->Increment = 2;
  robot.Click(*r, 8, 145);  // the lower button
  EXPECT_EQ(r->GetPosition(), 2);
  EXPECT_EQ(TakeLog(), (Log{"change", "user"}));
}

// ---- TSpinEdit ----

TEST_F(StdControls, SpinEditKeepsItsValueInRangeAndTakesOnlyNumbers) {
  auto* s = Make<TSpinEdit>(10, 10, 80, 21);
  s->SetMinValue(20);
  s->SetMaxValue(900);
  s->PageSize = 50;
  EXPECT_EQ(s->GetValue(), 20);
  s->SetValue(1000);
  EXPECT_EQ(s->GetText(), "900");
  s->OnChange = [this](TObject* o) { log.push_back(static_cast<TSpinEdit*>(o)->GetText()); };
  s->SetFocus();
  robot.Key(VK_NEXT);
  robot.Key(VK_DOWN);
  EXPECT_EQ(s->GetValue(), 849);
  robot.Key(VK_END);
  robot.Type("a5");
  EXPECT_EQ(s->GetText(), "8495");
  EXPECT_EQ(s->GetValue(), 900);  // read limited
  s->SetText("abc");
  EXPECT_EQ(s->GetValue(), 20);
  s->SetText("99999999999999999999");
  EXPECT_EQ(s->GetValue(), 20);
  EXPECT_EQ(TakeLog(), (Log{"850", "849", "8495", "abc", "99999999999999999999"}));
  // Without limits (both 0) any int is kept.
  s->SetMinValue(0);
  s->SetMaxValue(0);
  s->SetValue(-70000);
  EXPECT_EQ(s->GetValue(), -70000);
  robot.Click(*s, s->ButtonRect(true).Left + 2, 2);
  EXPECT_EQ(s->GetValue(), -69999);
}

// ---- TRadioGroup, TProgressBar, TLabel, TPanel ----

TEST_F(StdControls, RadioGroupFiresOnClickWhenTheChoiceReallyChanges) {
  auto* g = Make<TRadioGroup>(10, 10, 150, 100);
  for (const char* s : {"A", "B", "C"}) g->GetItems().Add(s);
  g->ItemsChanged();
  g->OnClick = [this](TObject* s) {
    log.push_back(std::to_string(static_cast<TRadioGroup*>(s)->GetItemIndex()));
  };
  const TRect second = g->ItemRect(1);
  robot.Click(*g, second.Left + 3, (second.Top + second.Bottom) / 2);
  robot.Click(*g, second.Left + 3, (second.Top + second.Bottom) / 2);
  g->SetItemIndex(1);
  g->SetItemIndex(5);
  robot.Key(VK_DOWN);
  EXPECT_EQ(TakeLog(), (Log{"1", "-1", "0"}));
  g->GetItems().Clear();
  g->ItemsChanged();
  EXPECT_EQ(g->GetItemIndex(), -1);
  EXPECT_TRUE(g->ItemRect(0).IsEmpty());
}

TEST_F(StdControls, ProgressBarStepsAndWrapsPastItsMaximum) {
  auto* p = Make<TProgressBar>(10, 10, 100, 16);
  p->SetPosition(95);
  p->StepIt();
  EXPECT_EQ(p->GetPosition(), 4);  // 105 wraps to 4 past 100
  p->SetPosition(-5);
  EXPECT_EQ(p->GetPosition(), 0);
  p->SetMax(50);
  p->SetPosition(60);
  EXPECT_EQ(p->GetPosition(), 50);
  robot.Surface(*p);
  EXPECT_EQ(robot.Pixel(*p, 50, 8), Color32(clNavy));
}

TEST_F(StdControls, LabelSizesToItsTextAndPanelPaintsItsColour) {
  auto* panel = Make<TPanel>(0, 0, 300, 200);
  panel->SetColor(clWhite);
  panel->SetBevelOuter(bvNone);
  auto* l = Make<TLabel>(10, 10, 1, 1, panel);
  l->SetCaption("Image acquisition");
  TVemBitmap32 probe;
  probe.SetFont(l->GetFont());
  EXPECT_EQ(l->GetWidth(), probe.TextWidth("Image acquisition"));
  EXPECT_EQ(l->GetHeight(), probe.TextHeight("Image acquisition"));
  l->SetTransparent(true);
  EXPECT_EQ(robot.Pixel(*panel, 250, 150), 0xFFFFFFFFu);
  // The text is drawn in the font colour somewhere inside the label only.
  int dark = 0;
  for (int y = 0; y < l->GetHeight(); ++y)
    for (int x = 0; x < l->GetWidth(); ++x) dark += (robot.Pixel(*l, x, y) & 0xFF) < 0x80;
  EXPECT_GT(dark, 10);
}

// Every control paints at every size, also zero and one pixel, and with empty or huge settings.
TEST_F(StdControls, EveryControlPaintsAtDegenerateSizes) {
  std::vector<TControl*> controls = {
      Make<TLabel>(0, 0, 10, 10),       Make<TButton>(0, 0, 10, 10),     Make<TCheckBox>(0, 0, 10, 10),
      Make<TEdit>(0, 0, 10, 10),        Make<TComboBox>(0, 0, 10, 10),   Make<TScrollBar>(0, 0, 10, 10),
      Make<TPanel>(0, 0, 10, 10),       Make<TRadioGroup>(0, 0, 10, 10), Make<TTrackBar>(0, 0, 10, 10),
      Make<TProgressBar>(0, 0, 10, 10), Make<TSpinEdit>(0, 0, 10, 10),   Make<TRangeBar>(0, 0, 10, 10)};
  auto* radio = static_cast<TRadioGroup*>(controls[7]);
  for (int i = 0; i < 40; ++i) radio->GetItems().Add("item");
  radio->SetColumns(1000);
  auto* track = static_cast<TTrackBar*>(controls[8]);
  track->SetRange(INT32_MIN, INT32_MAX);
  track->SetPosition(INT32_MAX);
  auto* range = static_cast<TRangeBar*>(controls[11]);
  range->SetRange(INT32_MAX);
  range->SetPosition(1e300);
  for (int size : {0, 1, 3, 37}) {
    for (TControl* c : controls) {
      c->SetBounds(0, 0, size, size);
      c->Invalidate();
    }
    robot.ProcessMessages();
  }
  robot.Surface(*form);
}

}  // namespace

namespace {

TEST_F(StdControls, ChoicesWhoseEntryWasDeletedReadAsNone) {
  auto* c = Make<TComboBox>(10, 10, 150, 21);
  auto* g = Make<TRadioGroup>(10, 40, 150, 100);
  for (const char* s : {"A", "B", "C"}) {
    c->GetItems().Add(s);
    g->GetItems().Add(s);
  }
  c->SetItemIndex(2);
  g->SetItemIndex(2);
  c->GetItems().Delete(2);
  g->GetItems().Delete(2);
  EXPECT_EQ(c->GetItemIndex(), -1);
  EXPECT_EQ(g->GetItemIndex(), -1);
  g->OnClick = Note("click");
  g->SetItemIndex(-1);
  EXPECT_TRUE(TakeLog().empty());
  c->OnChange = Note("change");
  c->SetFocus();
  robot.Key(VK_DOWN);
  EXPECT_EQ(c->GetItemIndex(), 0);
  EXPECT_EQ(TakeLog(), (Log{"change"}));
  robot.ProcessMessages();
}

}  // namespace

namespace {

// The view draws its selection rectangle and cross lines on its own canvas, outside Paint, in not mode, so
// that drawing the same figure again erases it.
TEST_F(StdControls, NotModeFiguresOnAControlCanvasEraseThemselvesAndStayInsideTheControl) {
  auto* panel = Make<TPanel>(20, 20, 200, 150);
  panel->SetColor(clTeal);
  auto* view = new TCustomControl(form.get());
  view->SetBounds(30, 40, 100, 60);
  view->SetParent(panel);
  view->SetColor(clMaroon);
  const TVemBitmap32& surface = robot.Surface(*form);
  const std::vector<TColor32> before(surface.GetBits(),
                                     surface.GetBits() + surface.GetWidth() * surface.GetHeight());
  auto draw = [&] {
    TCanvas& c = view->GetCanvas();
    c.GetPen().SetMode(pmNot);
    c.GetPen().SetWidth(1);
    c.GetBrush().SetStyle(bsClear);
    const TPoint outline[] = {{10, 10}, {300, 10}, {300, 200}, {10, 200}, {10, 10}};
    c.Polyline(outline, 5);
    c.MoveTo(0, 25);
    c.LineTo(view->GetWidth(), 25);
    c.MoveTo(50, -20);
    c.LineTo(50, 500);
  };
  draw();
  const TPoint origin = view->SurfaceOrigin();
  int changed = 0;
  for (int y = 0; y < surface.GetHeight(); ++y)
    for (int x = 0; x < surface.GetWidth(); ++x) {
      const size_t i = size_t(y) * size_t(surface.GetWidth()) + size_t(x);
      if (surface.GetBits()[i] == before[i]) continue;
      ++changed;
      EXPECT_EQ(surface.GetBits()[i], before[i] ^ 0x00FFFFFFu);
      EXPECT_TRUE(x >= origin.X && x < origin.X + 100 && y >= origin.Y && y < origin.Y + 60) << x << "," << y;
    }
  EXPECT_GT(changed, 100);
  draw();
  EXPECT_EQ(std::vector<TColor32>(surface.GetBits(), surface.GetBits() + before.size()), before);
}

}  // namespace
