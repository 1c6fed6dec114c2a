/*
 * Adapts a TX11Display to the neutral backend interface. The constructor installs an X clipboard
 * in place of the desktop clipboard and keeps the one it replaced, which the destructor puts back.
 * Window, cursor and drawing calls forward to the display. Pump drains the display's queue through
 * Translate and hands each neutral event to the dispatch.
 */
#include "X11Backend.h"

#include "Clock.h"
#include "Controls.h"
#include "DCM32.h"
#include "Forms.h"
#include "X11Clipboard.h"

using kestra::x11::TX11CursorShape;
using kestra::x11::TX11Display;
using kestra::x11::TX11Event;

namespace {

// Several cursor constants share one X shape; any constant not listed, crDefault among them, shows
// the arrow.
TX11CursorShape ShapeOf(int Cursor) {
  switch (Cursor) {
    case crNone:
      return TX11CursorShape::xcNone;
    case crCross:
      return TX11CursorShape::xcCross;
    case crIBeam:
      return TX11CursorShape::xcIBeam;
    case crSizeNESW:
      return TX11CursorShape::xcSizeNESW;
    case crSizeNS:
      return TX11CursorShape::xcSizeNS;
    case crSizeNWSE:
      return TX11CursorShape::xcSizeNWSE;
    case crSizeWE:
      return TX11CursorShape::xcSizeWE;
    case crUpArrow:
      return TX11CursorShape::xcUpArrow;
    case crHourGlass:
    case crSQLWait:
      return TX11CursorShape::xcWait;
    case crDrag:
    case crMultiDrag:
      return TX11CursorShape::xcDrag;
    case crNoDrop:
    case crNo:
      return TX11CursorShape::xcNo;
    case crHSplit:
      return TX11CursorShape::xcHSplit;
    case crVSplit:
      return TX11CursorShape::xcVSplit;
    case crAppStart:
      return TX11CursorShape::xcAppStarting;
    case crHelp:
      return TX11CursorShape::xcHelp;
    case crHandPoint:
      return TX11CursorShape::xcHandPoint;
    case crSizeAll:
      return TX11CursorShape::xcSizeAll;
    default:
      return TX11CursorShape::xcArrow;
  }
}

// Held buttons count as modifiers, so a move with the left button down carries UiModifier::Left.
unsigned ModifiersOf(unsigned State) {
  unsigned m = 0;
  if (State & kestra::x11::kX11ShiftMask) m |= UiModifier::Shift;
  if (State & kestra::x11::kX11ControlMask) m |= UiModifier::Ctrl;
  if (State & kestra::x11::kX11AltMask) m |= UiModifier::Alt;
  if (State & kestra::x11::kX11Button1Mask) m |= UiModifier::Left;
  if (State & kestra::x11::kX11Button2Mask) m |= UiModifier::Middle;
  if (State & kestra::x11::kX11Button3Mask) m |= UiModifier::Right;
  return m;
}

}  // namespace

TX11Backend::TX11Backend()
    : FDisplay(std::make_unique<TX11Display>()), FClipboard(std::make_shared<TX11Clipboard>(*FDisplay)) {
  // SetDesktopClipboard returns the clipboard it displaces, kept here for the destructor.
  FReplacedClipboard = SetDesktopClipboard(FClipboard);
}

TX11Backend::~TX11Backend() {
  // Other holders of the shared clipboard may keep it past this point, while the display goes with
  // FDisplay; once detached it offers and reads nothing.
  FClipboard->Detach();
  // A clipboard installed after ours stays.
  auto current = SetDesktopClipboard(FReplacedClipboard);
  // What comes out is ours unless another was installed later; that one goes straight back, so
  // only our own clipboard is removed.
  if (current != FClipboard) SetDesktopClipboard(std::move(current));
}

TSize TX11Backend::ScreenSize() const {
  return FDisplay->ScreenSize();
}

TNativeWindow TX11Backend::CreateWindow(const TNativeWindowParams& Params) {
  const auto window =
      FDisplay->CreateWindow(Params.Title, Params.Bounds, Params.StayOnTop, Params.Popup, Params.Borderless);
  if (Params.InputTransparent) FDisplay->SetInputTransparent(window);
  return window;
}

void TX11Backend::DestroyWindow(TNativeWindow Window) {
  FDisplay->DestroyWindow(Window);
}

void TX11Backend::ShowWindow(TNativeWindow Window, bool Visible) {
  if (Visible)
    FDisplay->ShowWindow(Window);
  else
    FDisplay->HideWindow(Window);
}

void TX11Backend::SetTitle(TNativeWindow Window, const std::string& Title) {
  FDisplay->SetTitle(Window, Title);
}

void TX11Backend::SetBounds(TNativeWindow Window, const TRect& Bounds) {
  FDisplay->SetBounds(Window, Bounds);
}

void TX11Backend::SetStayOnTop(TNativeWindow Window, bool StayOnTop) {
  FDisplay->SetStayOnTop(Window, StayOnTop);
}

void TX11Backend::SetRegion(TNativeWindow Window, const std::vector<TRect>& Rects) {
  FDisplay->SetRegion(Window, Rects);
}

void TX11Backend::BringToFront(TNativeWindow Window) {
  FDisplay->RaiseWindow(Window);
  // The display sets the focus only on a window already viewable.
  FDisplay->SetFocus(Window);
}

void TX11Backend::Present(TNativeWindow Window, const TVemBitmap32& Surface, const TRect& Area) {
  // The surface's rows are packed, so its stride in pixels is its width.
  FDisplay->Present(Window, Surface.GetBits(), Surface.GetWidth(), Surface.GetHeight(), Surface.GetWidth(),
                    Area);
}

void TX11Backend::SurfaceWillChange(const TVemBitmap32& Surface) {
  // Only a surface in the shared store is read by the server after the put returns; others went
  // out inside the request.
  if (Surface.GetPixelStore()) FDisplay->WaitUntilTaken();
}

std::shared_ptr<TPixelStore> TX11Backend::SurfaceStore() {
  return FDisplay->SurfaceStore();
}

void TX11Backend::SetCursor(TNativeWindow Window, int Cursor, const TCursorImage* Image) {
  // A picture that is missing or empty falls back to the stock shape of Cursor.
  if (Image != nullptr && Image->Picture && !Image->Picture->Empty()) {
    const TVemBitmap32& p = *Image->Picture;
    FDisplay->SetCursorImage(Window, p.GetBits(), p.GetWidth(), p.GetHeight(), Image->HotSpot);
    return;
  }
  FDisplay->SetCursor(Window, ShapeOf(Cursor));
}

bool TX11Backend::Translate(const TX11Event& In, TUiEvent& Out) {
  // Cleared because Pump reuses one event, so no field of the last event stays behind.
  Out = TUiEvent{};
  Out.Window = In.Window;
  Out.X = In.X;
  Out.Y = In.Y;
  Out.Modifiers = ModifiersOf(In.State);
  if (In.Time != 0) {
    // X time stamps are 32-bit unsigned milliseconds; going through uint32_t keeps them positive,
    // so 0xFFFFFFF0 becomes 4294967280 and not -16.
    Out.Time = std::int64_t(std::uint32_t(In.Time));
    Out.Clock = TUiClock::Server;
  } else {
    Out.Time = GetTickMs();
  }
  switch (In.Kind) {
    case TX11Event::xeButtonPress:
    case TX11Event::xeButtonRelease:
      Out.Kind =
          In.Kind == TX11Event::xeButtonPress ? TUiEventKind::ButtonPress : TUiEventKind::ButtonRelease;
      // NextEvent hands out only buttons 1 to 3, so anything else here is button 3.
      Out.Button = In.Button == 1 ? TUiButton::Left : In.Button == 2 ? TUiButton::Middle : TUiButton::Right;
      return true;
    case TX11Event::xeMotion:
      Out.Kind = TUiEventKind::Motion;
      return true;
    case TX11Event::xeWheel:
      Out.Kind = TUiEventKind::Wheel;
      Out.WheelDelta = In.WheelDelta;
      return true;
    case TX11Event::xeKeyDown:
    case TX11Event::xeKeyUp:
      Out.Kind = In.Kind == TX11Event::xeKeyDown ? TUiEventKind::KeyDown : TUiEventKind::KeyUp;
      // Out.Text carries what the key types, already mapped by NextEvent for Ctrl and Alt.
      Out.Key = std::uint16_t(In.VirtualKey);
      Out.Text = In.Text;
      return true;
    case TX11Event::xeEnter:
      Out.Kind = TUiEventKind::Enter;
      return true;
    case TX11Event::xeLeave:
      Out.Kind = TUiEventKind::Leave;
      return true;
    case TX11Event::xeFocusIn:
      Out.Kind = TUiEventKind::FocusIn;
      return true;
    case TX11Event::xeFocusOut:
      Out.Kind = TUiEventKind::FocusOut;
      return true;
    case TX11Event::xeExpose:
    case TX11Event::xeConfigure:
      Out.Kind = In.Kind == TX11Event::xeExpose ? TUiEventKind::Expose : TUiEventKind::Configure;
      // Expose gives an area inside the window; Configure gives the window's bounds on the screen.
      // Either replaces the pointer position copied above.
      Out.X = In.Area.Left;
      Out.Y = In.Area.Top;
      Out.Width = In.Area.Width();
      Out.Height = In.Area.Height();
      return true;
    case TX11Event::xeClose:
      Out.Kind = TUiEventKind::Close;
      return true;
    case TX11Event::xeNone:
      break;
  }
  // Events of no kind the dispatch takes return false, and Pump skips them.
  return false;
}

bool TX11Backend::Pump(const std::function<void(const TUiEvent&)>& Deliver, int TimeoutMs) {
  // Blocks only for a positive timeout; zero or less drains what is already queued.
  if (TimeoutMs > 0) FDisplay->WaitForEvent(TimeoutMs);
  bool delivered = false;
  TX11Event in;
  TUiEvent out;
  // One event at a time: a handler may pump again (a modal loop) and take the rest of the queue itself.
  while (FDisplay->NextEvent(in)) {
    // Skipped events leave delivered unchanged, so a queue of only those reads as idle.
    if (!Translate(in, out)) continue;
    delivered = true;
    Deliver(out);
  }
  // True once any event reached Deliver, even if a nested pump took the rest.
  return delivered;
}

std::unique_ptr<TUiBackend> CreateX11Backend() {
  return std::make_unique<TX11Backend>();
}

void TApplication::UseX11() {
  // The backend opens the display in its constructor; when that throws, SetBackend is never
  // reached and the current backend stays.
  SetBackend(CreateX11Backend());
}
