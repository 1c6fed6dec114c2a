/*
 * Opens a second Xlib connection and, in Click, builds a left-button press and then a release for
 * a window. Each event gets the client point, its root position and the caller's time stamp, and
 * is sent with XSendEvent; a sync at the end waits for the server. The Display pointer sits in an
 * opaque struct so the header needs no X11 include.
 */
#include "InputPeer.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace kestra::testing {

struct TInputPeer::TDisplay {
  ::Display* Dpy = nullptr;
};

TInputPeer::TInputPeer() {
  ::Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) throw std::runtime_error("the input peer cannot open the display");
  FDisplay = new TDisplay{d};
}

TInputPeer::~TInputPeer() {
  XCloseDisplay(FDisplay->Dpy);
  delete FDisplay;
}

void TInputPeer::Click(std::uint64_t Window, int X, int Y, std::uint32_t Time) {
  ::Display* d = FDisplay->Dpy;
  const ::Window w = ::Window(Window);
  ::Window child = 0;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), X, Y, &rootX, &rootY, &child);
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent ev{};
    XButtonEvent& b = ev.xbutton;
    b.type = type;
    b.window = w;
    b.root = DefaultRootWindow(d);
    b.time = Time;
    b.x = X;
    b.y = Y;
    b.x_root = rootX;
    b.y_root = rootY;
    // Under X the state field gives the buttons held just before the event, so the release shows
    // Button1 held and the press shows none.
    b.state = type == ButtonRelease ? Button1Mask : 0;
    b.button = Button1;
    b.same_screen = True;
    // No event mask: the event goes to the client that made the window.
    if (XSendEvent(d, w, False, NoEventMask, &ev) == 0) throw std::runtime_error("XSendEvent failed");
  }
  XSync(d, False);
}

}  // namespace kestra::testing
