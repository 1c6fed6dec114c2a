#pragma once

// A top-level X11 window with a title, as the outside programs of the front end show them: the front end
// only looks for the title, so the window is a plain one. It goes when the object goes (the connection to
// the X server closes with it).

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

class TStandInWindow {
 public:
  TStandInWindow(const std::string& Title, bool Mapped) {
    FDisplay = XOpenDisplay(nullptr);
    if (FDisplay == nullptr) {
      std::fprintf(stderr, "stand-in: no X display\n");
      return;
    }
    const int screen = DefaultScreen(FDisplay);
    FWindow = XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, screen), 40, 40, 320, 120, 1,
                                  BlackPixel(FDisplay, screen), WhitePixel(FDisplay, screen));
    XStoreName(FDisplay, FWindow, Title.c_str());
    const Atom netName = XInternAtom(FDisplay, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(FDisplay, "UTF8_STRING", False);
    XChangeProperty(FDisplay, FWindow, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Title.data()), static_cast<int>(Title.size()));
    if (Mapped) XMapWindow(FDisplay, FWindow);
    XSync(FDisplay, False);
  }
  ~TStandInWindow() {
    if (FDisplay == nullptr) return;
    XDestroyWindow(FDisplay, FWindow);
    XSync(FDisplay, False);
    XCloseDisplay(FDisplay);
  }
  TStandInWindow(const TStandInWindow&) = delete;
  TStandInWindow& operator=(const TStandInWindow&) = delete;

  bool Open() const { return FDisplay != nullptr; }

 private:
  Display* FDisplay = nullptr;
  Window FWindow = 0;
};
