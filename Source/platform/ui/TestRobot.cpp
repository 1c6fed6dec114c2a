/*
 * Drives the application as a user would: each action builds a TUiEvent, stamps it through Time
 * and hands it straight to Application.DispatchEvent, with no backend pump in between. The robot
 * keeps its own pointer state: the window it is over (FWindow), the client point there (FClient)
 * and the held buttons (FButtons). Every later pointer event reuses that state, so a MoveTo must
 * come before Press, Release, Wheel or LeaveWindow. Key events go to the active form instead.
 * Modal and message-box answers are queued on the application's shared dispatch state, which the
 * constructor resets and the destructor empties.
 */
#include "TestRobot.h"

#include "Clock.h"
#include "SysUtils.h"
#include "Utf8.h"

TTestRobot::TTestRobot() {
  auto backend = std::make_unique<THeadlessBackend>();
  // The raw pointer is taken before the unique_ptr is moved into the application, because after
  // the move backend is empty.
  FBackend = backend.get();
  Application.SetBackend(std::move(backend));
  *Application.FDispatch = TApplication::TDispatchState{};
  Screen.SetCursor(crDefault);
  Application.ResetTerminated();
}

// Empties only the answer queues and the message-box record; the backend stays with the
// application.
TTestRobot::~TTestRobot() {
  auto& s = *Application.FDispatch;
  s.ModalAnswers.clear();
  s.MessageBoxAnswers.clear();
  s.MessageBoxes.clear();
}

std::int64_t TTestRobot::Time() {
  // Takes the larger of the last stamp and the clock plus what AdvanceTime added, so stamps never
  // go backwards. For example, with last 5000, clock 4990 and offset 0 it returns 5000 again;
  // after AdvanceTime(600) it returns 5590.
  FLastTime = std::max(FLastTime, GetTickMs() + FTimeOffset);
  return FLastTime;
}

void TTestRobot::Send(TUiEvent Event) {
  Event.Time = Time();
  Application.DispatchEvent(Event);
}

TNativeWindow TTestRobot::PointerWindow() const {
  // Throws when no MoveTo has set a window yet, or when the backend no longer knows that window.
  if (FWindow == 0 || FBackend->Window(FWindow) == nullptr) {
    throw EInvalidOperation("The robot's pointer is not over a window: move it first");
  }
  return FWindow;
}

void TTestRobot::MoveTo(TControl& Control, int X, int Y, TShiftState Shift) {
  TWinControl* top = Control.GetTopLevel();
  if (top == nullptr || top->GetHandle() == 0) {
    throw EInvalidOperation("The robot cannot reach a control that is not shown");
  }
  const TPoint screen = Control.ClientToScreen(TPoint{X, Y});
  const TNativeWindow window = top->GetHandle();
  // A Leave for the old window is sent only when the pointer crosses to a different live window
  // with no button held; during a drag no Leave is sent.
  if (FWindow != 0 && FWindow != window && FBackend->Window(FWindow) != nullptr && FButtons == 0) {
    TUiEvent leave;
    leave.Window = FWindow;
    leave.Kind = TUiEventKind::Leave;
    leave.X = FClient.X;
    leave.Y = FClient.Y;
    Send(leave);
  }
  // While a button is held the pointer stays grabbed by the window it went down in.
  if (FButtons == 0 || FWindow == 0 || FBackend->Window(FWindow) == nullptr) FWindow = window;
  TWinControl* reporting = Application.WindowOf(FWindow);
  // The screen point is converted into the client coordinates of the window that holds the
  // pointer, which during a grab can differ from Control's own window.
  FClient = reporting->ScreenToClient(screen);
  TUiEvent e;
  e.Window = FWindow;
  e.Kind = TUiEventKind::Motion;
  e.X = FClient.X;
  e.Y = FClient.Y;
  // Held buttons go into the modifiers, so handlers of the motion see the drag.
  e.Modifiers = Shift | FButtons;
  Send(e);
}

void TTestRobot::LeaveWindow() {
  TUiEvent e;
  e.Window = PointerWindow();
  e.Kind = TUiEventKind::Leave;
  e.X = FClient.X;
  e.Y = FClient.Y;
  e.Modifiers = FButtons;
  Send(e);
}

namespace {
TUiButton UiButtonOf(TMouseButton B) {
  return B == mbLeft ? TUiButton::Left : B == mbRight ? TUiButton::Right : TUiButton::Middle;
}
unsigned ButtonBit(TMouseButton B) {
  return B == mbLeft ? ssLeft : B == mbRight ? ssRight : ssMiddle;
}

// The key code of a typed character, where one key makes it.
std::uint16_t KeyOfChar(char32_t C) {
  if (C >= 'a' && C <= 'z') return static_cast<std::uint16_t>(C - 'a' + 'A');
  if ((C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == ' ') return static_cast<std::uint16_t>(C);
  if (C == '\r' || C == '\n') return VK_RETURN;
  if (C == '\t') return VK_TAB;
  if (C == ',') return VK_OEM_COMMA;
  if (C == '.') return VK_OEM_PERIOD;
  if (C == '-') return VK_OEM_MINUS;
  return 0;
}
}  // namespace

// A press or release at the pointer; the modifiers carry the buttons held before it.
TUiEvent TTestRobot::ButtonEvent(TUiEventKind Kind, TMouseButton Button, TShiftState Shift) {
  TUiEvent e;
  e.Window = PointerWindow();
  e.Kind = Kind;
  e.X = FClient.X;
  e.Y = FClient.Y;
  e.Button = UiButtonOf(Button);
  e.Modifiers = Shift | FButtons;
  return e;
}

void TTestRobot::Press(TMouseButton Button, TShiftState Shift) {
  // The event is built before FButtons changes, so a press does not yet carry its own button.
  const TUiEvent e = ButtonEvent(TUiEventKind::ButtonPress, Button, Shift);
  FButtons |= ButtonBit(Button);
  Send(e);
}

void TTestRobot::Release(TMouseButton Button, TShiftState Shift) {
  // Built before the bit is cleared, so the release still carries the button being released.
  const TUiEvent e = ButtonEvent(TUiEventKind::ButtonRelease, Button, Shift);
  FButtons &= ~ButtonBit(Button);
  Send(e);
}

void TTestRobot::Click(TControl& Control, int X, int Y, TMouseButton Button, TShiftState Shift) {
  MoveTo(Control, X, Y, Shift);
  Press(Button, Shift);
  Release(Button, Shift);
  // Adds DoubleClickTimeMs + 1 to the offset, so the next event's stamp lies at least that far
  // after this release.
  AdvanceTime(DoubleClickTimeMs + 1);
}

void TTestRobot::DoubleClick(TControl& Control, int X, int Y, TShiftState Shift) {
  MoveTo(Control, X, Y, Shift);
  Press(mbLeft, Shift);
  Release(mbLeft, Shift);
  // No offset is added between the two clicks, so the second press is stamped within the
  // double-click time of the first.
  Press(mbLeft, Shift);
  Release(mbLeft, Shift);
  AdvanceTime(DoubleClickTimeMs + 1);
}

void TTestRobot::Drag(TControl& From, int X1, int Y1, TControl& To, int X2, int Y2, int Steps,
                      TMouseButton Button) {
  MoveTo(From, X1, Y1);
  Press(Button);
  // Both ends are taken in screen coordinates, so From and To may be different controls.
  const TPoint a = From.ClientToScreen(TPoint{X1, Y1});
  const TPoint b = To.ClientToScreen(TPoint{X2, Y2});
  // A step count below 1 becomes a single move straight to the end.
  if (Steps < 1) Steps = 1;
  TWinControl* top = From.GetTopLevel();
  for (int i = 1; i <= Steps; ++i) {
    // Integer steps end exactly at b on the last one; for example, from x 10 to 30 in 4 steps
    // gives 15, 20, 25 and 30.
    const TPoint p{a.X + (b.X - a.X) * i / Steps, a.Y + (b.Y - a.Y) * i / Steps};
    const TPoint c = top->ScreenToClient(p);
    // With the button held, MoveTo keeps FWindow on the window of the press, so every step reports
    // there.
    MoveTo(*top, c.X, c.Y);
  }
  Release(Button);
  AdvanceTime(DoubleClickTimeMs + 1);
}

void TTestRobot::Wheel(int Delta, TShiftState Shift) {
  TUiEvent e;
  e.Window = PointerWindow();
  e.Kind = TUiEventKind::Wheel;
  e.X = FClient.X;
  e.Y = FClient.Y;
  e.WheelDelta = Delta;
  e.Modifiers = Shift | FButtons;
  Send(e);
}

namespace {
TNativeWindow KeyWindow() {
  TForm* form = Screen.GetActiveForm();
  // Keys go to the active form's window rather than to the pointer's window.
  if (form == nullptr || form->GetHandle() == 0) throw EInvalidOperation("No active window takes the keys");
  return form->GetHandle();
}
}  // namespace

void TTestRobot::KeyDown(std::uint16_t Key, TShiftState Shift, const std::string& Text) {
  TUiEvent e;
  e.Window = KeyWindow();
  e.Kind = TUiEventKind::KeyDown;
  e.Key = Key;
  e.Text = Text;
  e.Modifiers = Shift | FButtons;
  Send(e);
}

void TTestRobot::KeyUp(std::uint16_t Key, TShiftState Shift) {
  TForm* form = Screen.GetActiveForm();
  if (form == nullptr || form->GetHandle() == 0) return;  // the window went while the key was down
  TUiEvent e;
  e.Window = form->GetHandle();
  e.Kind = TUiEventKind::KeyUp;
  e.Key = Key;
  e.Modifiers = Shift | FButtons;
  Send(e);
}

void TTestRobot::Key(std::uint16_t Key, TShiftState Shift, const std::string& Text) {
  KeyDown(Key, Shift, Text);
  KeyUp(Key, Shift);
}

void TTestRobot::Type(const std::string& Text) {
  for (const char32_t c : Utf8Decode(Text)) {
    std::string ch;
    Utf8Append(ch, c);
    // Only ASCII characters can get a key code; others, and the ASCII characters KeyOfChar does
    // not map, are sent as key 0 with just their text.
    const std::uint16_t key = KeyOfChar(c < 0x80 ? c : 0);
    // Only capital Latin letters add Shift; symbols such as ',' are sent without it.
    const TShiftState shift = (c >= U'A' && c <= U'Z') ? ssShift : 0;
    // A line feed is sent with CR as its text, next to the key code VK_RETURN.
    Key(key, shift, ch == "\n" ? "\r" : ch);
  }
}

void TTestRobot::CloseWindow(TForm& Form) {
  if (Form.GetHandle() == 0) throw EInvalidOperation("The robot cannot close a form that is not shown");
  TUiEvent e;
  e.Window = Form.GetHandle();
  e.Kind = TUiEventKind::Close;
  Send(e);
}

void TTestRobot::ResizeWindow(TWinControl& Window, int Width, int Height) {
  if (Window.GetHandle() == 0) throw EInvalidOperation("The robot cannot resize a window that is not shown");
  TUiEvent e;
  e.Window = Window.GetHandle();
  e.Kind = TUiEventKind::Configure;
  // The Configure repeats the window's current position, so only its size changes.
  e.X = Window.GetLeft();
  e.Y = Window.GetTop();
  e.Width = Width;
  e.Height = Height;
  Send(e);
}

const TVemBitmap32& TTestRobot::Surface(TControl& Control) {
  TWinControl* top = Control.GetTopLevel();
  if (top == nullptr || top->GetHandle() == 0) throw EInvalidOperation("The control has no shown window");
  Application.PaintWindows();
  // The reference points into the window's surface, so later painting changes what it reads.
  return *Control.WindowSurface();
}

TColor32 TTestRobot::Pixel(TControl& Control, int X, int Y) {
  const TVemBitmap32& s = Surface(Control);
  // Adds the control's origin on its window's surface to the client point; for example, origin (8,
  // 30) and point (2, 3) read surface pixel (10, 33).
  const TPoint o = Control.SurfaceOrigin();
  return s.GetPixelS(o.X + X, o.Y + Y);
}

TCursor TTestRobot::WindowCursor(TControl& Control) const {
  TWinControl* top = Control.GetTopLevel();
  const auto* r = top != nullptr ? FBackend->Window(top->GetHandle()) : nullptr;
  // Returns crDefault when Control has no top-level control or the backend keeps no record for its
  // window.
  return r != nullptr ? r->Cursor : crDefault;
}

void TTestRobot::QueueModal(std::function<void(TForm&)> Answer) {
  Application.FDispatch->ModalAnswers.push_back(std::move(Answer));
}

void TTestRobot::QueueModalResult(TModalResult Result) {
  // Result is captured by value, so the answer outlives this call.
  QueueModal([Result](TForm& f) { f.SetModalResult(Result); });
}

void TTestRobot::QueueMessageBoxAnswer(int Answer) {
  Application.FDispatch->MessageBoxAnswers.push_back(Answer);
}

const std::vector<TMessageBoxRecord>& TTestRobot::MessageBoxes() const {
  return Application.FDispatch->MessageBoxes;
}
