/*
 * Answers whether any window on the default X display has a given title, compared without regard
 * to case. TopLevelWindowExists opens its own connection and installs an error handler that
 * ignores errors. It then walks each screen's root children, and looks one level deeper below a
 * child that has no name. XSync before the old handler is restored makes pending errors reach the
 * ignoring one.
 */
#include "TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <string>

#include "SysUtils.h"
#include "Utf8.h"

namespace {

// A window may be destroyed between listing it and reading its title; Xlib's default handler would end the
// process for that.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

std::string Latin1ToUtf8(const unsigned char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) Utf8Append(out, s[i]);  // Latin-1 bytes are the first 256 code points
  return out;
}

class TitleReader {
 public:
  explicit TitleReader(Display* dpy)
      : dpy_(dpy),
        netWmName_(XInternAtom(dpy, "_NET_WM_NAME", False)),
        utf8_(XInternAtom(dpy, "UTF8_STRING", False)) {}

  // Prefers _NET_WM_NAME as UTF8_STRING, read up to 4096 32-bit units. Otherwise it uses WM_NAME
  // as Latin-1, as UTF-8, or through Xlib's conversion. nullopt means no name could be read.
  std::optional<std::string> Title(Window w) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, netWmName_, 0, 4096, False, utf8_, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      std::optional<std::string> title;
      if (type == utf8_ && format == 8) title = std::string(reinterpret_cast<const char*>(data), count);
      XFree(data);
      if (title) return title;
    }
    XTextProperty tp{};
    if (XGetWMName(dpy_, w, &tp) == 0 || tp.value == nullptr) return std::nullopt;
    std::optional<std::string> title;
    if (tp.format == 8 && tp.encoding == XA_STRING) {
      title = Latin1ToUtf8(tp.value, tp.nitems);
    } else if (tp.format == 8 && tp.encoding == utf8_) {
      title = std::string(reinterpret_cast<const char*>(tp.value), tp.nitems);
    } else {
      char** list = nullptr;
      int n = 0;
      // The call returns a negative code on failure and otherwise the count of unconvertible
      // characters, so any value from Success up gives text. On failure the raw 8-bit bytes are
      // kept.
      if (Xutf8TextPropertyToTextList(dpy_, &tp, &list, &n) >= Success && list != nullptr && n > 0)
        title = std::string(list[0]);
      if (list != nullptr) XFreeStringList(list);
      if (!title && tp.format == 8) title = std::string(reinterpret_cast<const char*>(tp.value), tp.nitems);
    }
    XFree(tp.value);
    return title;
  }

 private:
  Display* dpy_;
  Atom netWmName_;
  Atom utf8_;
};

// The children of w, oldest first; empty when w is gone.
template <class F>
bool AnyChild(Display* dpy, Window w, F&& test) {
  // Tests children in the order XQueryTree lists them and stops at the first hit. A window that
  // cannot be queried gives false.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n) == 0) return false;
  bool hit = false;
  for (unsigned int i = 0; i < n && !hit; ++i) hit = test(children[i]);
  if (children != nullptr) XFree(children);
  return hit;
}

}  // namespace

bool TopLevelWindowExists(std::string_view Title) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  const XErrorHandler previous = XSetErrorHandler(IgnoreXErrors);
  const TitleReader reader(dpy);
  auto matches = [&](Window w) {
    const std::optional<std::string> title = reader.Title(w);
    return title && SameText(*title, Title);
  };
  bool found = false;
  for (int s = 0; s < ScreenCount(dpy) && !found; ++s) {
    found = AnyChild(dpy, RootWindow(dpy, s), [&](Window top) {
      const std::optional<std::string> title = reader.Title(top);
      // Only a child with no name is searched one level deeper. A named child that does not match
      // ends its branch.
      return title ? SameText(*title, Title) : AnyChild(dpy, top, matches);
    });
  }
  XSync(dpy, False);  // errors of this lookup reach the ignoring handler, not the one restored below
  XSetErrorHandler(previous);
  XCloseDisplay(dpy);
  return found;
}
