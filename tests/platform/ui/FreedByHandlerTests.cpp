// A program may free a control, what holds it or its form in any event handler, a modal loop's included. One
// row per control, gesture and event; each row runs with a handler that frees the control the event is about,
// one that frees what holds it (its parent; for a popup menu, the control that owns the menu; for a button of
// a dialog, the dialog) and one that frees the form, each once returning and once raising afterwards. The
// window layer goes on only with what is still there once the handler returns or raises (the sanitizers and
// valgrind see any other access), and the rest of the gesture goes to whatever is left under the pointer
// while its window is there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Clock.h"
#include "ComCtrls.h"
#include "Exception.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "Picture.h"
#include "RangeBars.h"
#include "Spin.h"
#include "StdCtrls.h"
#include "TestRobot.h"

namespace {

enum class TFrees { Target, Holder, Form };
const char* const kFrees[] = {"frees the control", "frees what holds it", "frees the form"};

// What the handler raises after that, in the runs that raise.
class EHandlerRaised : public Exception {
 public:
  EHandlerRaised() : Exception("The handler raised") {}
};

// A form with a panel that takes the row's control at (10, 10), and an edit beside the panel that has the
// focus.
struct TScene {
  explicit TScene(TTestRobot& R) : Robot(R) {
    Form->SetBounds(100, 50, 400, 300);
    Panel = new TPanel(Form.get());
    Panel->SetParent(Form.get());
    Panel->SetBounds(10, 10, 300, 200);
    Other = new TEdit(Form.get());
    Other->SetParent(Form.get());
    Other->SetBounds(10, 250, 100, 21);
    Form->Show();
    Other->SetFocus();
    Holder = Panel;
  }

  // A new control of type T on the panel (100 x 50 unless it has a size of its own); the event is about it.
  template <class T>
  T& Add() {
    auto* c = new T(Form.get());
    c->SetParent(Panel);
    c->SetBounds(10, 10, c->GetWidth() > 0 ? c->GetWidth() : 100, c->GetHeight() > 0 ? c->GetHeight() : 50);
    Target = Control = c;
    Aim(*c);
    return *c;
  }

  // The points of the gesture from here on are client points of C, in the window C is in now.
  void Aim(TControl& C) {
    Window = C.GetTopLevel();
    Handle = Window->GetHandle();
    Origin = Window->ScreenToClient(C.ClientToScreen(TPoint{0, 0}));
  }
  // Client point (X, Y) of C as a point of the gesture.
  TPoint At(TControl& C, int X, int Y) const {
    const TPoint p = Window->ScreenToClient(C.ClientToScreen(TPoint{X, Y}));
    return TPoint{p.X - Origin.X, p.Y - Origin.Y};
  }
  bool WindowThere() { return Handle != 0 && Robot.Backend().Window(Handle) != nullptr; }

  // The steps of a gesture; each goes on while the window it aims at is there.
  void MoveTo(int X, int Y) {
    if (WindowThere()) Robot.MoveTo(*Window, Origin.X + X, Origin.Y + Y);
  }
  void Press(int X, int Y, TMouseButton Button = mbLeft) {
    MoveTo(X, Y);
    if (WindowThere()) Robot.Press(Button);
  }
  void Release(TMouseButton Button = mbLeft) {
    if (WindowThere()) Robot.Release(Button);
  }
  void Click(int X, int Y, TMouseButton Button = mbLeft) {
    Press(X, Y, Button);
    Release(Button);
    Robot.AdvanceTime(1000);
  }
  void DoubleClick(int X, int Y) {
    for (int i = 0; i < 2; ++i) {
      Press(X, Y);
      Release();
    }
    Robot.AdvanceTime(1000);
  }
  void Drag(int X1, int Y1, int X2, int Y2) {
    Press(X1, Y1);
    for (int i = 1; i <= 4; ++i) MoveTo(X1 + (X2 - X1) * i / 4, Y1 + (Y2 - Y1) * i / 4);
    Release();
    Robot.AdvanceTime(1000);
  }
  void Wheel(int X, int Y, int Delta) {
    MoveTo(X, Y);
    if (WindowThere()) Robot.Wheel(Delta);
  }
  // A key to the focused control of the active form.
  void Key(std::uint16_t Key, const std::string& Text = "", TShiftState Shift = 0) {
    if (WindowThere()) Robot.KeyDown(Key, Shift, Text);
    if (WindowThere()) Robot.KeyUp(Key, Shift);
  }
  // The window manager closes the form's window, or gives it a new size.
  void CloseWindow() {
    if (WindowThere()) Robot.CloseWindow(*Form);
  }
  void Resize(int Width, int Height) {
    if (!WindowThere()) return;
    Robot.ResizeWindow(*Window, Width, Height);
    Robot.ProcessMessages();
  }

  // Whether the row has something of that kind to free.
  bool Has(TFrees What) const {
    if (What == TFrees::Target) return Target != nullptr;
    if (What == TFrees::Holder) return Holder != nullptr && Holder != Form.get();
    return Target != Form.get();
  }
  void Free(TFrees What) {
    TComponent* victim = What == TFrees::Target ? Target : What == TFrees::Holder ? Holder : Form.get();
    if (victim == Form.get())
      Form.reset();
    else
      delete victim;
  }

  TTestRobot& Robot;
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TPanel* Panel = nullptr;
  TEdit* Other = nullptr;
  TControl* Control = nullptr;    // the control the gesture is on
  TComponent* Target = nullptr;   // what the event is about (the control, a menu, a dialog)
  TComponent* Holder = nullptr;   // what holds it
  TForm* Dialog = nullptr;        // a modal dialog of the form
  TWinControl* Window = nullptr;  // the window the gesture aims at
  TNativeWindow Handle = 0;
  TPoint Origin;
};

using THandler = std::function<void()>;
using TGesture = std::function<void(TScene&)>;

struct TRow {
  std::string Name;
  // Makes what the gesture needs and puts the program's handler where a program would.
  std::function<void(TScene&, const THandler&)> Wire;
  TGesture Gesture;
};

// GoogleTest names a row by its name (its own printing would read the row's bytes, padding included).
void PrintTo(const TRow& Row, std::ostream* Out) {
  *Out << Row.Name;
}

// The handler for any event's signature.
auto Any(const THandler& Handler) {
  return [Handler](auto&&...) { Handler(); };
}

// Event Member of a new control T, made ready by Setup, fired by Gesture.
template <class T, class E, class B>
TRow On(std::string Name, E B::*Member, TGesture Gesture, std::function<void(T&)> Setup = nullptr) {
  return TRow{std::move(Name),
              [Member, Setup](TScene& S, const THandler& H) {
                T& c = S.Add<T>();
                if (Setup) Setup(c);
                c.*Member = Any(H);
              },
              std::move(Gesture)};
}

template <class T>
void Focus(T& C) {
  C.SetFocus();
}

TGesture ClickAt(int X, int Y, TMouseButton Button = mbLeft) {
  return [=](TScene& S) { S.Click(X, Y, Button); };
}
TGesture DragFrom(int X1, int Y1, int X2, int Y2) {
  return [=](TScene& S) { S.Drag(X1, Y1, X2, Y2); };
}
TGesture KeyOf(std::uint16_t Key, std::string Text = "", TShiftState Shift = 0) {
  return [=](TScene& S) { S.Key(Key, Text, Shift); };
}
TGesture WheelOf(int Delta) {
  return [=](TScene& S) { S.Wheel(5, 5, Delta); };
}

// ---- What the rows need ----

// The edit dragged onto the row's control (the edit drags itself at a press).
void DragFromTheEdit(TScene& S) {
  const TPoint from = S.At(*S.Other, 5, 5);
  S.Drag(from.X, from.Y, 20, 20);
}

void ThreeItems(TComboBox& C) {
  for (const char* item : {"a", "b", "c"}) C.GetItems().Add(item);
}
void FocusedList(TComboBox& C) {
  ThreeItems(C);
  C.SetStyle(csDropDownList);
  C.SetFocus();
}
void FocusedText(TComboBox& C) {
  ThreeItems(C);
  C.SetFocus();
}
// The list dropped down by a click on the arrow, then a click on its second row.
void ClickSecondRow(TScene& S) {
  S.Click(135, 10);
  auto& combo = static_cast<TComboBox&>(*S.Control);
  TWinControl* list = combo.GetListWindow();
  if (list == nullptr) return;
  const int h = combo.ListRowHeight();
  S.Aim(*list);
  S.Click(10, 1 + h + h / 2);
}
void DropDownAndChoose(TScene& S) {
  S.Click(135, 10);
  S.Key(VK_DOWN);
  S.Key(VK_RETURN, "\r");
}

void HundredSteps(TScrollBar& C) {
  C.SetMax(100);
}
void FocusedBar(TScrollBar& C) {
  C.SetMax(100);
  C.SetFocus();
}
void RangeOfHundred(TRangeBar& C) {
  C.SetRange(100);
  C.SetWindow(10);
}

void ThreeChoices(TRadioGroup& C) {
  for (const char* item : {"a", "b", "c"}) C.GetItems().Add(item);
  C.ItemsChanged();
}
void ClickSecondChoice(TScene& S) {
  const TRect r = static_cast<TRadioGroup&>(*S.Control).ItemRect(1);
  S.Click(r.Left + 5, (r.Top + r.Bottom) / 2);
}

// A custom control with a popup menu of two items that it owns; Put puts the handler on the menu.
TRow Menu(std::string Name, std::function<void(TPopupMenu&, const THandler&)> Put, TGesture Gesture) {
  return TRow{std::move(Name),
              [Put](TScene& S, const THandler& H) {
                auto& c = S.Add<TCustomControl>();
                auto* menu = new TPopupMenu(&c);
                for (const char* caption : {"One", "Two"}) {
                  auto* item = new TMenuItem(nullptr);
                  item->Caption = caption;
                  menu->GetItems().Add(item);
                }
                c.SetPopupMenu(menu);
                S.Target = menu;
                S.Holder = &c;
                Put(*menu, H);
              },
              std::move(Gesture)};
}
void ClickFirstItem(TScene& S) {
  S.Click(5, 5, mbRight);
  auto* menu = static_cast<TPopupMenu*>(S.Target);
  if (menu->GetWindow() == nullptr) return;
  const TRect r = menu->ItemRect(0);
  S.Aim(*menu->GetWindow());
  S.Click(r.Left + 5, (r.Top + r.Bottom) / 2);
}

void CloseTheWindow(TScene& S) {
  S.CloseWindow();
}
void NewFormSize(TScene& S) {
  S.Resize(500, 400);
}

// Event Member of the form itself, fired by Gesture.
template <class E, class B>
TRow OfForm(std::string Name, E B::*Member, TGesture Gesture) {
  return TRow{std::move(Name),
              [Member](TScene& S, const THandler& H) {
                S.Target = S.Form.get();
                S.Holder = nullptr;
                S.Aim(*S.Form);
                S.Form.get()->*Member = Any(H);
              },
              std::move(Gesture)};
}

// A control aligned by Align on the panel, which fills the form, and the form given a new size by the window
// manager. The handler goes on the control, or on a control aligned above it.
TRow Aligned(std::string Name, TAlign Align, bool OnTheOneAbove) {
  return TRow{std::move(Name),
              [Align, OnTheOneAbove](TScene& S, const THandler& H) {
                S.Panel->SetAlign(alClient);
                auto* above = new TCustomControl(S.Form.get());
                above->SetParent(S.Panel);
                above->SetBounds(0, 0, 100, 20);
                above->SetAlign(alTop);
                auto& c = S.Add<TCustomControl>();
                c.SetAlign(Align);
                S.Aim(*S.Form);
                (OnTheOneAbove ? *above : static_cast<TControl&>(c)).OnResize = Any(H);
              },
              NewFormSize};
}

// A dialog that the form owns, with an OK button, shown modally; the answer clicks OK. The event is about the
// button (its holder: the dialog) or about the dialog.
TRow Modal(std::string Name, bool AboutButton, std::function<void(TForm&, TButton&, const THandler&)> Put) {
  return TRow{std::move(Name),
              [AboutButton, Put](TScene& S, const THandler& H) {
                S.Dialog = new TForm(S.Form.get());
                S.Dialog->SetBounds(150, 100, 200, 100);
                auto* ok = new TButton(S.Dialog);
                ok->SetParent(S.Dialog);
                ok->SetBounds(10, 10, 75, 25);
                ok->ModalResult = mrOk;
                S.Control = ok;
                S.Target = AboutButton ? static_cast<TComponent*>(ok) : S.Dialog;
                S.Holder = AboutButton ? S.Dialog : nullptr;
                Put(*S.Dialog, *ok, H);
              },
              [](TScene& S) {
                S.Robot.QueueModal([&S](TForm&) {
                  S.Aim(*S.Control);
                  S.Click(10, 10);
                });
                // What the dialog's own handlers raise reaches the program that called ShowModal, and so does
                // the headless loop's error for a dialog left without a result (its button's handler raised).
                try {
                  S.Dialog->ShowModal();
                } catch (const Exception&) {
                }
              }};
}

std::vector<TRow> Rows() {
  using S_ = TScene;
  using TCustom = TCustomControl;
  return {
      // ---- Any control: the dispatch and the wheel ----
      On<TCustom>("custom control OnMouseWheel of a turn", &TControl::OnMouseWheel, WheelOf(120),
                  Focus<TCustom>),
      On<TCustom>("custom control OnMouseWheelUp of a turn by two notches", &TControl::OnMouseWheelUp,
                  WheelOf(240), Focus<TCustom>),
      On<TCustom>("custom control OnMouseWheelDown of a turn by two notches", &TControl::OnMouseWheelDown,
                  WheelOf(-240), Focus<TCustom>),
      On<TCustom>("custom control OnMouseEnter of a click", &TControl::OnMouseEnter, ClickAt(5, 5)),
      On<TCustom>("custom control OnMouseLeave of the pointer moving off", &TControl::OnMouseLeave,
                  DragFrom(5, 5, 150, 5)),
      On<TCustom>("custom control OnMouseDown of a click", &TControl::OnMouseDown, ClickAt(5, 5)),
      On<TCustom>("custom control OnMouseMove of a drag", &TControl::OnMouseMove, DragFrom(5, 5, 40, 20)),
      On<TCustom>("custom control OnMouseUp of a click", &TControl::OnMouseUp, ClickAt(5, 5)),
      On<TCustom>("custom control OnClick of a click", &TControl::OnClick, ClickAt(5, 5)),
      On<TCustom>("custom control OnDblClick of a double click", &TControl::OnDblClick,
                  [](S_& S) { S.DoubleClick(5, 5); }),
      On<TCustom>("custom control OnContextPopup of a right click", &TControl::OnContextPopup,
                  ClickAt(5, 5, mbRight)),
      On<TCustom>("custom control OnKeyDown of a key", &TWinControl::OnKeyDown, KeyOf('A', "a"),
                  Focus<TCustom>),
      On<TCustom>("custom control OnKeyPress of a key", &TWinControl::OnKeyPress, KeyOf('A', "a"),
                  Focus<TCustom>),
      On<TCustom>("custom control OnKeyUp of a key", &TWinControl::OnKeyUp, KeyOf('A', "a"), Focus<TCustom>),
      On<TCustom>("custom control OnStartDrag of a press", &TControl::OnStartDrag, ClickAt(5, 5),
                  [](TCustom& C) { C.DragMode = dmAutomatic; }),
      On<TCustom>(
          "custom control OnEndDrag of a drop on the edit", &TControl::OnEndDrag,
          [](S_& S) {
            const TPoint to = S.At(*S.Other, 5, 5);
            S.Drag(5, 5, to.X, to.Y);
          },
          [](TCustom& C) { C.DragMode = dmAutomatic; }),
      {"custom control OnDragOver of a drag from the edit",
       [](S_& S, const THandler& H) {
         auto& c = S.Add<TCustom>();
         S.Other->DragMode = dmAutomatic;
         c.OnDragOver = Any(H);
       },
       DragFromTheEdit},
      {"custom control OnDragDrop of a drop from the edit",
       [](S_& S, const THandler& H) {
         auto& c = S.Add<TCustom>();
         S.Other->DragMode = dmAutomatic;
         c.OnDragOver = [](TObject*, TObject*, int, int, TDragState, bool& Accept) { Accept = true; };
         c.OnDragDrop = Any(H);
       },
       DragFromTheEdit},
      {"custom control OnMouseEnter of a press once it shows under the resting pointer",
       [](S_& S, const THandler& H) {
         S.Add<TCustom>().Hide();
         S.Control->OnMouseEnter = Any(H);
       },
       [](S_& S) {
         S.MoveTo(5, 5);
         S.Control->Show();
         if (S.WindowThere()) S.Robot.Press(mbLeft);
         S.Release();
       }},
      {"form OnActivate of a press on a control while another form is active",
       [](S_& S, const THandler& H) {
         S.Add<TCustom>();
         auto* other = new TForm(S.Form.get());
         other->SetBounds(600, 50, 100, 100);
         other->Show();
         S.Form->OnActivate = Any(H);
       },
       ClickAt(5, 5)},
      {"edit OnExit of Tab to a control",
       [](S_& S, const THandler& H) {
         S.Add<TCustom>().SetTabStop(true);
         S.Other->OnExit = Any(H);
       },
       KeyOf(VK_TAB)},
      {"edit OnExit of a press on a button",
       [](S_& S, const THandler& H) {
         S.Add<TButton>();
         S.Other->OnExit = Any(H);
       },
       ClickAt(10, 10)},

      // ---- Button and check box ----
      On<TButton>("button OnClick of a click", &TControl::OnClick, ClickAt(10, 10),
                  [](TButton& C) { C.ModalResult = mrOk; }),
      On<TButton>("button OnEnter of a press", &TWinControl::OnEnter, ClickAt(10, 10)),
      On<TButton>("button OnClick of Enter on the default button", &TControl::OnClick, KeyOf(VK_RETURN, "\r"),
                  [](TButton& C) {
                    C.ModalResult = mrOk;
                    C.SetDefault(true);
                  }),
      On<TButton>("button OnKeyDown of Space", &TWinControl::OnKeyDown, KeyOf(VK_SPACE, " "), Focus<TButton>),
      On<TButton>("button OnKeyUp of Space", &TWinControl::OnKeyUp, KeyOf(VK_SPACE, " "), Focus<TButton>),
      On<TButton>("button OnClick of Space", &TControl::OnClick, KeyOf(VK_SPACE, " "),
                  [](TButton& C) {
                    C.ModalResult = mrOk;
                    C.SetFocus();
                  }),
      On<TCheckBox>("check box OnClick of a click", &TControl::OnClick, ClickAt(5, 8)),
      On<TCheckBox>("check box OnEnter of a click", &TWinControl::OnEnter, ClickAt(5, 8)),
      On<TCheckBox>("check box OnKeyPress of Space", &TWinControl::OnKeyPress, KeyOf(VK_SPACE, " "),
                    Focus<TCheckBox>),

      // ---- Edit and spin edit ----
      On<TEdit>("edit OnChange of typing", &TEdit::OnChange, KeyOf('A', "a"), Focus<TEdit>),
      On<TEdit>("edit OnKeyDown of typing", &TWinControl::OnKeyDown, KeyOf('A', "a"), Focus<TEdit>),
      On<TEdit>("edit OnKeyPress of typing", &TWinControl::OnKeyPress, KeyOf('A', "a"), Focus<TEdit>),
      On<TEdit>("edit OnChange of Ctrl V", &TEdit::OnChange, KeyOf('V', "", ssCtrl),
                [](TEdit& C) {
                  Clipboard().SetAsText("pasted");
                  C.SetFocus();
                }),
      On<TEdit>("edit OnEnter of a press", &TWinControl::OnEnter, ClickAt(20, 10)),
      On<TSpinEdit>("spin edit OnChange of Up", &TEdit::OnChange, KeyOf(VK_UP), Focus<TSpinEdit>),
      On<TSpinEdit>("spin edit OnKeyDown of Up", &TWinControl::OnKeyDown, KeyOf(VK_UP), Focus<TSpinEdit>),
      On<TSpinEdit>("spin edit OnChange of a press on the up button", &TEdit::OnChange, ClickAt(113, 4)),
      On<TSpinEdit>("spin edit OnEnter of a press on the up button", &TWinControl::OnEnter, ClickAt(113, 4)),
      On<TSpinEdit>("spin edit OnMouseWheel of a turn", &TControl::OnMouseWheel, WheelOf(120),
                    Focus<TSpinEdit>),
      On<TSpinEdit>("spin edit OnChange of a wheel turn", &TEdit::OnChange, WheelOf(120), Focus<TSpinEdit>),
      On<TSpinEdit>("spin edit OnChange of Tab out of text that is no number", &TEdit::OnChange,
                    KeyOf(VK_TAB),
                    [](TSpinEdit& C) {
                      C.SetFocus();
                      C.SetText("x");
                    }),

      // ---- Combo box ----
      On<TComboBox>("combo box OnDropDown of a press", &TComboBox::OnDropDown, ClickAt(135, 10), ThreeItems),
      On<TComboBox>("combo box OnEnter of a press", &TWinControl::OnEnter, ClickAt(135, 10), ThreeItems),
      On<TComboBox>("combo box OnChange of Down", &TComboBox::OnChange, KeyOf(VK_DOWN), FocusedList),
      On<TComboBox>("combo box OnSelect of Down", &TComboBox::OnSelect, KeyOf(VK_DOWN), FocusedList),
      On<TComboBox>("combo box OnKeyDown of Down", &TWinControl::OnKeyDown, KeyOf(VK_DOWN), FocusedList),
      On<TComboBox>("combo box OnCloseUp of Enter in the list", &TComboBox::OnCloseUp, DropDownAndChoose,
                    ThreeItems),
      On<TComboBox>("combo box OnChange of Enter in the list", &TComboBox::OnChange, DropDownAndChoose,
                    ThreeItems),
      On<TComboBox>("combo box OnCloseUp of a click on a row of the list", &TComboBox::OnCloseUp,
                    ClickSecondRow, ThreeItems),
      On<TComboBox>("combo box OnChange of a click on a row of the list", &TComboBox::OnChange,
                    ClickSecondRow, ThreeItems),
      On<TComboBox>(
          "combo box OnCloseUp of a press outside the list", &TComboBox::OnCloseUp,
          [](S_& S) {
            S.Click(135, 10);
            S.Click(135, 150);
          },
          ThreeItems),
      On<TComboBox>("combo box OnChange of typing into the text", &TComboBox::OnChange, KeyOf('A', "a"),
                    FocusedText),
      On<TComboBox>("combo box OnKeyPress of typing into the text", &TWinControl::OnKeyPress, KeyOf('A', "a"),
                    FocusedText),
      On<TComboBox>("combo box OnMouseWheel of a turn", &TControl::OnMouseWheel, WheelOf(-120), FocusedList),
      On<TComboBox>("combo box OnChange of a wheel turn", &TComboBox::OnChange, WheelOf(-120), FocusedList),

      // ---- Scroll bar, range bar, track bar, radio group ----
      On<TScrollBar>("scroll bar OnScroll of a press on an arrow", &TScrollBar::OnScroll, ClickAt(113, 8),
                     HundredSteps),
      On<TScrollBar>("scroll bar OnChange of a press on an arrow", &TScrollBar::OnChange, ClickAt(113, 8),
                     HundredSteps),
      On<TScrollBar>("scroll bar OnMouseDown of a press", &TControl::OnMouseDown, ClickAt(113, 8),
                     HundredSteps),
      On<TScrollBar>("scroll bar OnEnter of a press", &TWinControl::OnEnter, ClickAt(113, 8), HundredSteps),
      On<TScrollBar>("scroll bar OnScroll of a press on the track", &TScrollBar::OnScroll, ClickAt(80, 8),
                     HundredSteps),
      On<TScrollBar>("scroll bar OnScroll of a thumb drag", &TScrollBar::OnScroll, DragFrom(20, 8, 60, 8),
                     HundredSteps),
      On<TScrollBar>("scroll bar OnMouseMove of a thumb drag", &TControl::OnMouseMove, DragFrom(20, 8, 60, 8),
                     HundredSteps),
      On<TScrollBar>("scroll bar OnChange of a thumb drag", &TScrollBar::OnChange, DragFrom(20, 8, 60, 8),
                     HundredSteps),
      {"scroll bar OnScroll at the release of the thumb",
       [](S_& S, const THandler& H) {
         auto& c = S.Add<TScrollBar>();
         c.SetMax(100);
         c.OnScroll = [H](TObject*, TScrollCode Code, int&) {
           if (Code == scEndScroll) H();
         };
       },
       ClickAt(20, 8)},
      On<TScrollBar>("scroll bar OnScroll of Down", &TScrollBar::OnScroll, KeyOf(VK_DOWN), FocusedBar),
      On<TScrollBar>("scroll bar OnKeyDown of Down", &TWinControl::OnKeyDown, KeyOf(VK_DOWN), FocusedBar),
      On<TRangeBar>("range bar OnChange of a press on an arrow", &TRangeBar::OnChange, ClickAt(8, 145),
                    RangeOfHundred),
      On<TRangeBar>("range bar OnUserChange of a press on an arrow", &TRangeBar::OnUserChange,
                    ClickAt(8, 145), RangeOfHundred),
      On<TRangeBar>("range bar OnMouseDown of a press", &TControl::OnMouseDown, ClickAt(8, 145),
                    RangeOfHundred),
      On<TRangeBar>("range bar OnChange of a thumb drag", &TRangeBar::OnChange, DragFrom(8, 20, 8, 60),
                    RangeOfHundred),
      On<TRangeBar>("range bar OnMouseMove of a thumb drag", &TControl::OnMouseMove, DragFrom(8, 20, 8, 60),
                    RangeOfHundred),
      On<TRangeBar>("range bar OnUserChange of a thumb drag", &TRangeBar::OnUserChange,
                    DragFrom(8, 20, 8, 60), RangeOfHundred),
      On<TTrackBar>("track bar OnChange of a press on the channel", &TTrackBar::OnChange, ClickAt(100, 10)),
      On<TTrackBar>("track bar OnEnter of a press", &TWinControl::OnEnter, ClickAt(100, 10)),
      On<TTrackBar>("track bar OnMouseDown of a press", &TControl::OnMouseDown, ClickAt(100, 10)),
      On<TTrackBar>("track bar OnChange of a thumb drag", &TTrackBar::OnChange, DragFrom(8, 10, 80, 10)),
      On<TTrackBar>("track bar OnMouseMove of a thumb drag", &TControl::OnMouseMove, DragFrom(8, 10, 80, 10)),
      On<TTrackBar>("track bar OnChange of Right", &TTrackBar::OnChange, KeyOf(VK_RIGHT), Focus<TTrackBar>),
      On<TTrackBar>("track bar OnKeyDown of Right", &TWinControl::OnKeyDown, KeyOf(VK_RIGHT),
                    Focus<TTrackBar>),
      On<TTrackBar>("track bar OnMouseWheel of a turn", &TControl::OnMouseWheel, WheelOf(-120),
                    Focus<TTrackBar>),
      On<TTrackBar>("track bar OnChange of a wheel turn", &TTrackBar::OnChange, WheelOf(-120),
                    Focus<TTrackBar>),
      On<TRadioGroup>("radio group OnClick of a press on a choice", &TControl::OnClick, ClickSecondChoice,
                      ThreeChoices),
      On<TRadioGroup>("radio group OnEnter of a press on a choice", &TWinControl::OnEnter, ClickSecondChoice,
                      ThreeChoices),
      On<TRadioGroup>("radio group OnKeyDown of Down", &TWinControl::OnKeyDown, KeyOf(VK_DOWN),
                      [](TRadioGroup& C) {
                        ThreeChoices(C);
                        C.SetFocus();
                      }),
      On<TRadioGroup>("radio group OnClick of Down", &TControl::OnClick, KeyOf(VK_DOWN),
                      [](TRadioGroup& C) {
                        ThreeChoices(C);
                        C.SetFocus();
                      }),

      // ---- Popup menu ----
      Menu(
          "popup menu OnPopup of a right click", [](TPopupMenu& M, const THandler& H) { M.OnPopup = Any(H); },
          ClickAt(5, 5, mbRight)),
      Menu(
          "popup menu OnClick of an item chosen with the keys",
          [](TPopupMenu& M, const THandler& H) { M.GetItems().GetItem(1)->OnClick = Any(H); },
          [](S_& S) {
            S.Click(5, 5, mbRight);
            S.Key(VK_DOWN);
            S.Key(VK_DOWN);
            S.Key(VK_RETURN, "\r");
          }),
      Menu(
          "popup menu OnClick of an item clicked",
          [](TPopupMenu& M, const THandler& H) { M.GetItems().GetItem(0)->OnClick = Any(H); },
          ClickFirstItem),

      // ---- Forms: the window manager and the modal loop ----
      OfForm("form OnCloseQuery of closing the window", &TForm::OnCloseQuery, CloseTheWindow),
      OfForm("form OnClose of closing the window", &TForm::OnClose, CloseTheWindow),
      OfForm("form OnHide of closing the window", &TForm::OnHide, CloseTheWindow),
      OfForm("form OnDeactivate of closing the window", &TForm::OnDeactivate, CloseTheWindow),
      OfForm("form OnCanResize of a new size from the window manager", &TForm::OnCanResize, NewFormSize),
      OfForm("form OnResize of a new size from the window manager", &TForm::OnResize, NewFormSize),
      Aligned("control aligned to the client OnResize of a new size of the form from the window manager",
              alClient, false),
      Aligned("control aligned to the top OnResize of a new size of the form from the window manager", alTop,
              false),
      Aligned("control aligned to the top OnResize of the control aligned above it", alTop, true),
      Modal("dialog button OnClick of a click in the modal dialog", true,
            [](TForm&, TButton& B, const THandler& H) { B.OnClick = Any(H); }),
      Modal("dialog OnShow of the modal dialog", false,
            [](TForm& D, TButton&, const THandler& H) { D.OnShow = Any(H); }),
      Modal("dialog OnCloseQuery of a click on OK in the modal dialog", false,
            [](TForm& D, TButton&, const THandler& H) { D.OnCloseQuery = Any(H); }),
      Modal("dialog OnClose of a click on OK in the modal dialog", false,
            [](TForm& D, TButton&, const THandler& H) { D.OnClose = Any(H); }),
      Modal("dialog OnHide of a click on OK in the modal dialog", false,
            [](TForm& D, TButton&, const THandler& H) { D.OnHide = Any(H); }),
  };
}

// On a clock of its own, so that the presses of a double click stay within its time on a loaded machine.
class FreedByHandler : public ::testing::TestWithParam<TRow> {
 protected:
  TManualClock Clock;
  TClockScope ClockScope{Clock};
};

TEST_P(FreedByHandler, TheLayerGoesOnOnlyWithWhatIsStillThere) {
  const TRow& row = GetParam();
  for (const TFrees frees : {TFrees::Target, TFrees::Holder, TFrees::Form}) {
    for (const bool raises : {false, true}) {
      SCOPED_TRACE(std::string(kFrees[int(frees)]) + (raises ? ", then raises" : ""));
      TTestRobot robot;
      TScene scene(robot);
      int runs = 0;
      row.Wire(scene, [&] {
        if (runs++ > 0) return;
        // This handler goes with what it frees: nothing of it is read afterwards.
        const bool raise = raises;
        scene.Free(frees);
        if (raise) throw EHandlerRaised();
      });
      if (!scene.Has(frees)) continue;
      row.Gesture(scene);
      robot.ProcessMessages();
      if (scene.Form != nullptr && scene.Form->GetHandle() != 0) robot.Surface(*scene.Form);
      EXPECT_GE(runs, 1) << "the gesture did not fire the event";
    }
  }
}

std::string RowName(const ::testing::TestParamInfo<TRow>& Info) {
  std::string name;
  bool upper = true;
  for (const char c : Info.param.Name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
      continue;
    }
    name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Events, FreedByHandler, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
