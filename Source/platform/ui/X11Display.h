#pragma once

// One connection to an X server and the top-level windows made on it: UTF-8 titles, stay-on-top through
// _NET_WM_STATE_ABOVE, window regions through the Shape extension, close from the window manager through
// WM_DELETE_WINDOW, cursors, and 32-bit surfaces put into the windows with MIT-SHM where the server offers
// it and plain image transfer otherwise, and the CLIPBOARD selection shared with the other programs of the
// display (X11Selection.cpp). Xlib's types stay inside the backend's own files; windows are the server's ids.
//
// Not thread-safe: one thread (the GUI thread) uses a display.
//
// A connection that breaks (the server ends or the link is lost) ends the process at once with status 1 and
// one line on standard error: nothing can be shown or closed any more, and no teardown runs through it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "GraphicsTypes.h"

class TPixelStore;

namespace kestra::x11 {

class EX11Error : public Exception {
 public:
  explicit EX11Error(std::string message) : Exception(std::move(message)) {}
};

using TWindowId = unsigned long;

// Cursor shapes the server's cursor font offers, by what they show.
enum class TX11CursorShape {
  xcArrow,
  xcNone,
  xcCross,
  xcIBeam,
  xcWait,
  xcAppStarting,
  xcSizeAll,
  xcSizeNS,
  xcSizeWE,
  xcSizeNESW,
  xcSizeNWSE,
  xcUpArrow,
  xcHandPoint,
  xcHelp,
  xcNo,
  xcDrag,
  xcHSplit,
  xcVSplit
};

// What the server reported, already in the window layer's terms. Positions are in window coordinates
// (RootX/RootY on the screen); Button is 1 left, 2 middle, 3 right; WheelDelta is +120 per step away from
// the user; State holds the X modifier and button mask; Time is the server's millisecond time stamp.
struct TX11Event {
  enum TKind {
    xeNone,
    xeButtonPress,
    xeButtonRelease,
    xeMotion,
    xeWheel,
    xeKeyDown,
    xeKeyUp,
    xeEnter,
    xeLeave,
    xeFocusIn,
    xeFocusOut,
    xeExpose,
    xeConfigure,
    xeClose
  };
  TKind Kind = xeNone;
  TWindowId Window = 0;
  int X = 0, Y = 0;
  int RootX = 0, RootY = 0;
  int Button = 0;
  int WheelDelta = 0;
  unsigned State = 0;
  unsigned long Time = 0;
  unsigned VirtualKey = 0;  // key events
  std::string Text;         // key down: the characters the key types (UTF-8), may be empty
  bool AutoRepeat = false;  // key down sent while the key is held
  TRect Area;               // expose: the rectangle to show again; configure: the new bounds on the screen
};

// X modifier and button bits of TX11Event::State.
constexpr unsigned kX11ShiftMask = 1u << 0;
constexpr unsigned kX11LockMask = 1u << 1;
constexpr unsigned kX11ControlMask = 1u << 2;
constexpr unsigned kX11AltMask = 1u << 3;  // Mod1
constexpr unsigned kX11Button1Mask = 1u << 8;
constexpr unsigned kX11Button2Mask = 1u << 9;
constexpr unsigned kX11Button3Mask = 1u << 10;

// One form of what this connection offers as the owner of the clipboard: Target is the name of the form's
// atom ("UTF8_STRING", "image/png"), which is also the type its bytes go as; Make makes the bytes when a
// program first asks for them.
struct TSelectionOffer {
  std::string Target;
  std::function<std::vector<uint8_t>()> Make;
};

// What the clipboard's owner answered to a request for one form.
struct TSelectionData {
  enum TOutcome {
    sdRead,     // Bytes hold the answer
    sdRefused,  // no program owns the clipboard, or its owner does not offer the form
    sdFailed    // no answer in time, an answer larger than asked for, or a transfer broken off
  };
  TOutcome Outcome = sdRefused;
  std::vector<uint8_t> Bytes;
  // The name of the type the answer carries (that of its pieces, for one in pieces). It says how Bytes are
  // read, and need not be the form asked for.
  std::string Type;
};

class TX11Selection;

// The bounds of a read from another program's clipboard: the wait for each answer (the first one and each
// piece of a transfer in pieces), and the whole of one read (by default; SetClipboardReadBound), which may
// take several transfers (the list of forms, then a form) that share its deadline.
constexpr int kSelectionAnswerMs = 2000;
constexpr int kSelectionTransferMs = 10000;
// The properties of its own that a connection has the owner's answers written into, one per request; a
// request given up keeps its property until the owner has finished writing (or until all are so held: then
// the window that bears them is replaced, and the owners' late answers go nowhere).
constexpr int kSelectionProperties = 4;

// The time by which a read from another program's clipboard gives up.
using TSelectionDeadline = std::chrono::steady_clock::time_point;

class TX11Display {
 public:
  // Opens the display Name, or $DISPLAY when Name is empty. Raises EX11Error "Cannot open X display "%s""
  // when there is no server.
  explicit TX11Display(const std::string& Name = "");
  ~TX11Display();
  TX11Display(const TX11Display&) = delete;
  TX11Display& operator=(const TX11Display&) = delete;

  bool HasShm() const { return FShm; }
  bool HasShape() const { return FShape; }
  // Puts surfaces with plain image transfer from now on, even where MIT-SHM is offered.
  void DisableShm();
  TSize ScreenSize() const;

  // A top-level window, unmapped, at Bounds (screen coordinates, size at least 1 x 1). A pop-up (hints,
  // menus, tool windows) is placed by us alone: the window manager neither frames nor moves it. A borderless
  // window asks the window manager for no frame.
  TWindowId CreateWindow(const std::string& Title, const TRect& Bounds, bool StayOnTop, bool Popup = false,
                         bool Borderless = false);
  void DestroyWindow(TWindowId Window);
  void ShowWindow(TWindowId Window);  // maps and raises
  void HideWindow(TWindowId Window);
  void SetTitle(TWindowId Window, const std::string& Title);  // WM_NAME and _NET_WM_NAME
  void SetBounds(TWindowId Window, const TRect& Bounds);
  void SetStayOnTop(TWindowId Window, bool Value);
  // Lets the pointer pass through the window to what lies below it (an empty input shape), so that a hint
  // or magnifier under the pointer neither takes its presses nor makes the window below it see a leave.
  void SetInputTransparent(TWindowId Window);
  // Only the rectangles of Rects (window coordinates) are shown and take input; an empty list shows the whole
  // window again. Nothing without the Shape extension.
  void SetRegion(TWindowId Window, const std::vector<TRect>& Rects);
  void SetCursor(TWindowId Window, TX11CursorShape Shape);
  // A cursor made from a picture (Width x Height pixels of 0xAARRGGBB): pixels with alpha from 128 on are
  // shown, dark ones black and light ones white (the server's core cursors have two colours).
  void SetCursorImage(TWindowId Window, const uint32_t* Pixels, int Width, int Height, TPoint HotSpot);
  void RaiseWindow(TWindowId Window);
  void SetFocus(TWindowId Window);

  // Shows the rectangle Area of a surface (Width x Height pixels of 0xAARRGGBB, rows Stride pixels apart)
  // at the same place in Window; the alpha is ignored. Area is clipped to the surface. Returns once the
  // pixels are on their way. A surface in SurfaceStore's memory goes to the server from there, which reads
  // it after Present has returned: WaitUntilTaken before changing it. Any other surface may change at once.
  void Present(TWindowId Window, const uint32_t* Pixels, int Width, int Height, int Stride,
               const TRect& Area);
  // Returns once the server has taken the pixels of every Present from SurfaceStore's memory (at once when
  // none is under way).
  void WaitUntilTaken();

  // Memory shared with the server for window surfaces (TVemBitmap32::SetPixelStore): Present shows a surface
  // kept there without copying it on our side. Null when MIT-SHM is not used or the surface's pixels cannot
  // go to the server as they are (a visual of another format). Its blocks stay usable after the display is
  // gone.
  std::shared_ptr<TPixelStore> SurfaceStore();

  // Reads back the window's pixels as the server holds them, as 0xFFRRGGBB (tests).
  std::vector<uint32_t> Capture(TWindowId Window, int& Width, int& Height);

  // The connection's file descriptor, to wait on it in the application loop.
  int FileDescriptor() const;
  // Sends what is buffered.
  void Flush();
  // Waits until the server has handled every request sent.
  void Sync();
  // The next event of one of our windows, or false when none is queued (does not wait). Requests of other
  // programs for the clipboard we own are answered on the way.
  bool NextEvent(TX11Event& Event);
  // Waits up to TimeoutMs (negative: for ever) for an event to arrive; true when one is queued.
  bool WaitForEvent(int TimeoutMs);

  // ---- The CLIPBOARD selection ----
  // Makes this connection the clipboard's owner, offering Offers (none: an empty clipboard) besides TARGETS
  // and TIMESTAMP to every program that asks, until another program takes the clipboard; an answer larger
  // than 256 KiB (or one request) goes in pieces (INCR). Other forms are refused. False when the server did
  // not make us the owner.
  bool OwnClipboard(std::vector<TSelectionOffer> Offers);
  // Whether this connection still owns the clipboard.
  bool OwnsClipboard();
  // The deadline of a read from another program's clipboard that begins now: the read's bound from now.
  TSelectionDeadline ClipboardDeadline() const;
  // The bound of one read from another program's clipboard, in milliseconds (kSelectionTransferMs until
  // set; tests lower it).
  void SetClipboardReadBound(int Ms);
  // The forms the clipboard's owner offers (TARGETS); empty without an owner, an answer or one in time.
  std::vector<std::string> ClipboardTargets(TSelectionDeadline Deadline);
  std::vector<std::string> ClipboardTargets() { return ClipboardTargets(ClipboardDeadline()); }
  // The clipboard in the form Target, at most MaxBytes, read in pieces when the owner sends it so. Waits for
  // each answer of the owner within kSelectionAnswerMs and for all of them until Deadline (by default the
  // read's own bound); meanwhile the events of our windows stay queued for NextEvent and requests for our
  // own clipboard are answered, so a read of what this connection owns answers itself. The request (as that
  // of ClipboardTargets) is stamped with the time of the key or button event being handled (the one NextEvent
  // handed out last), else with the server's time now; an answer is taken only for it, never one that comes
  // after an earlier request was given up. What the owner of a request given up still writes is deleted as it
  // comes (also between reads, as events are taken): reads leave at most kSelectionProperties properties and
  // no new atom on the server, whatever their number.
  TSelectionData ReadClipboard(const std::string& Target, size_t MaxBytes, TSelectionDeadline Deadline);
  TSelectionData ReadClipboard(const std::string& Target, size_t MaxBytes) {
    return ReadClipboard(Target, MaxBytes, ClipboardDeadline());
  }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
  TX11Selection& Selection();
  bool FShm = false;
  bool FShape = false;
  int FClipboardReadMs = kSelectionTransferMs;
};

}  // namespace kestra::x11
