#pragma once

// The boundary between the window layer's one dispatch and the system that shows its windows. A backend
// owns native top-level windows, shows 32-bit surfaces in them and turns what the user does into neutral
// input events, which its pump hands to the dispatch. Two backends implement it: the headless one (the
// tests' default, HeadlessBackend.h) and the X11 one (the program's).
//
// Coordinates: screen positions are pixels of the (virtual) screen, top-left origin; event positions are
// pixels of the window's client area, which is the whole surface (the window manager's frame is not part
// of it).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GraphicsTypes.h"

class TPixelStore;
class TVemBitmap32;

// A native top-level window; 0 is no window.
using TNativeWindow = std::uint64_t;

enum class TUiEventKind {
  ButtonPress,
  ButtonRelease,
  Motion,
  Wheel,
  KeyDown,
  KeyUp,
  Enter,    // the pointer entered the window
  Leave,    // the pointer left the window
  FocusIn,  // the window became the active (keyboard) window
  FocusOut,
  Expose,     // part of the window must be shown again: X, Y, Width, Height
  Configure,  // the window was moved or resized: X, Y in screen pixels, Width, Height
  Close       // the user or the window manager asked to close the window
};

enum class TUiButton { None, Left, Right, Middle };

// The clock an event's time stamp is read on. Stamps of different clocks are never compared.
enum class TUiClock {
  Process,  // the process's tick count (GetTickMs)
  Server    // the X server's: milliseconds in 32 bits, which wrap round every 49.7 days
};

// Modifier and button state of an event, as bits (the same values as the controls' TShiftState).
namespace UiModifier {
inline constexpr unsigned Shift = 1u << 0;
inline constexpr unsigned Alt = 1u << 1;
inline constexpr unsigned Ctrl = 1u << 2;
inline constexpr unsigned Left = 1u << 3;
inline constexpr unsigned Right = 1u << 4;
inline constexpr unsigned Middle = 1u << 5;
}  // namespace UiModifier

struct TUiEvent {
  TNativeWindow Window = 0;
  TUiEventKind Kind = TUiEventKind::Motion;
  int X = 0;  // pointer position in the window's client area (Configure: the window's screen position)
  int Y = 0;
  int Width = 0;  // Expose and Configure
  int Height = 0;
  TUiButton Button = TUiButton::None;  // ButtonPress, ButtonRelease
  unsigned Modifiers = 0;              // UiModifier bits held before the event
  int WheelDelta = 0;                  // Wheel: multiples of 120, positive when turned away from the user
  std::uint16_t Key = 0;               // KeyDown, KeyUp: Windows virtual-key code (KeyCodes.h)
  std::string Text;                    // KeyDown: the UTF-8 text the key produces (empty for none)
  std::int64_t Time = 0;               // when it happened, in milliseconds on Clock
  TUiClock Clock = TUiClock::Process;
};

// How a new top-level window looks.
struct TNativeWindowParams {
  std::string Title;   // UTF-8
  TRect Bounds;        // screen position and size of the client area
  bool Popup = false;  // a borderless pop-up (tool windows, menus, hints): no frame, no taskbar entry
  bool StayOnTop = false;
  bool Borderless = false;        // a form without a frame of the window manager
  bool InputTransparent = false;  // the pointer acts on what lies below (hint and magnifier windows)
};

// A cursor picture: a 32-bit image and its hot spot (the numbered cursors that a program registers).
struct TCursorImage {
  std::shared_ptr<const TVemBitmap32> Picture;
  TPoint HotSpot;
};

class TUiBackend {
 public:
  virtual ~TUiBackend() = default;

  // Size of the screen in pixels.
  virtual TSize ScreenSize() const = 0;

  virtual TNativeWindow CreateWindow(const TNativeWindowParams& Params) = 0;
  virtual void DestroyWindow(TNativeWindow Window) = 0;
  virtual void ShowWindow(TNativeWindow Window, bool Visible) = 0;
  virtual void SetTitle(TNativeWindow Window, const std::string& Title) = 0;
  // Moves and sizes the window's client area (screen pixels).
  virtual void SetBounds(TNativeWindow Window, const TRect& Bounds) = 0;
  virtual void SetStayOnTop(TNativeWindow Window, bool StayOnTop) = 0;
  // Limits the visible part of the window to the union of Rects (client coordinates); an empty list shows
  // the whole window again.
  virtual void SetRegion(TNativeWindow Window, const std::vector<TRect>& Rects) = 0;
  // Raises the window above the others and gives it the keyboard focus.
  virtual void BringToFront(TNativeWindow Window) = 0;

  // Shows the part Area (client coordinates, clipped to the surface) of Surface in the window. The surface
  // has the window's size; its pixels are 0xAARRGGBB and shown as opaque.
  virtual void Present(TNativeWindow Window, const TVemBitmap32& Surface, const TRect& Area) = 0;
  // Called before the program draws on a window's surface again: a backend that shows surfaces without
  // copying them returns once the last Present of Surface has been taken.
  virtual void SurfaceWillChange(const TVemBitmap32& Surface) { (void)Surface; }

  // Memory for the windows' surfaces that Present shows without a copy (TVemBitmap32::SetPixelStore), or
  // null for the surfaces' own memory.
  virtual std::shared_ptr<TPixelStore> SurfaceStore() { return nullptr; }

  // Shows Cursor over the window: a standard shape (a cursor number of Controls.h below 0, crDefault for the
  // arrow) or, when Image is given, that picture.
  virtual void SetCursor(TNativeWindow Window, int Cursor, const TCursorImage* Image) = 0;

  // Hands every pending input event to Deliver, in order; when none is pending, first waits for one at most
  // TimeoutMs milliseconds (0: do not wait). Answers whether any event was delivered. Deliver may run the
  // whole dispatch, including nested pumps (modal loops).
  virtual bool Pump(const std::function<void(const TUiEvent&)>& Deliver, int TimeoutMs) = 0;

  // True for the headless backend: nothing is shown and nothing can arrive from outside the process, so a
  // loop waiting for input would wait for ever.
  virtual bool IsHeadless() const = 0;
};

// The X11 backend on the display named by DISPLAY (X11Backend.cpp); raises Exception when no display opens.
std::unique_ptr<TUiBackend> CreateX11Backend();
