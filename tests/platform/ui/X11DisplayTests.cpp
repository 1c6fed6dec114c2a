// The X11 display against a real X server (DISPLAY, or a private Xvfb): windows and their properties as
// other programs see them, surfaces put and read back, and input sent from outside the process with xdotool.
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DCM32.h"
#include "KeyCodes.h"
#include "X11Display.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::TXvfbServer;
using kestra::x11::TWindowId;
using kestra::x11::TX11Display;
using kestra::x11::TX11Event;

class X11Display : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started by the first test that needs it, not by every run of the executable (listing tests included).
    static TXvfbServer server;
    KESTRA_NEED_X_SERVER(server);
    // Kept open for the whole run: a server that resets when its last client leaves refuses connections
    // for a moment, and the next test would find no server.
    if (Peer == nullptr) {
      Peer = TXvfbServer::Retry([] {
        ::Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) throw std::runtime_error("no display");
        return d;
      });
    }
    Display = TXvfbServer::Retry([] { return std::make_unique<TX11Display>(); });
  }

  // Shows a new window and waits until the server has exposed it.
  TWindowId ShowNewWindow(const std::string& Title, const TRect& Bounds, bool StayOnTop = false) {
    TWindowId w = Display->CreateWindow(Title, Bounds, StayOnTop);
    Display->ShowWindow(w);
    Next(TX11Event::xeExpose, 5000);
    return w;
  }

  // Collects events until one of Kind arrives (answers it) or TimeoutMs pass (answers xeNone).
  TX11Event Next(TX11Event::TKind Kind, int TimeoutMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    TX11Event e;
    while (std::chrono::steady_clock::now() < end) {
      Display->WaitForEvent(50);
      while (Display->NextEvent(e)) {
        Seen.push_back(e);
        if (e.Kind == Kind) return e;
      }
    }
    return TX11Event{};
  }

  std::vector<unsigned char> Property(TWindowId Window, const char* Name, Atom& Type) {
    Atom prop = XInternAtom(Peer, Name, False);
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    if (XGetWindowProperty(Peer, Window, prop, 0, 1024, False, AnyPropertyType, &Type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      out.assign(data, data + count * (format == 32 ? sizeof(long) : format / 8));
      XFree(data);
    }
    return out;
  }

  static std::vector<uint32_t> Pattern(int Width, int Height, uint32_t Seed) {
    std::vector<uint32_t> p(size_t(Width) * size_t(Height));
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint32_t((i + Seed) * 2654435761u) >> 8;  // alpha 0: ignored
    return p;
  }

  std::unique_ptr<TX11Display> Display;
  static ::Display* Peer;
  std::vector<TX11Event> Seen;
};

::Display* X11Display::Peer = nullptr;

TEST_F(X11Display, SurfaceReadBackEqualsWhatWasPut) {
  const int w = 97, h = 61;  // odd sizes: no row padding hides a fault
  TWindowId win = ShowNewWindow("Kestra surface", TRect{30, 40, 30 + w, 40 + h});
  for (bool shm : {true, false}) {
    if (!shm) Display->DisableShm();
    const std::vector<uint32_t> first = Pattern(w, h, shm ? 1 : 2);
    Display->Present(win, first.data(), w, h, w, TRect{0, 0, w, h});
    int cw = 0, ch = 0;
    std::vector<uint32_t> got = Display->Capture(win, cw, ch);
    ASSERT_EQ(cw, w);
    ASSERT_EQ(ch, h);
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != (first[i] | 0xFF000000u)) ++wrong;
    EXPECT_EQ(wrong, 0u) << (shm ? "MIT-SHM" : "plain");

    // Only the given area changes; an area reaching outside the surface is clipped.
    const std::vector<uint32_t> second = Pattern(w, h, 77);
    const TRect area{50, 30, 200, 200};
    Display->Present(win, second.data(), w, h, w, area);
    got = Display->Capture(win, cw, ch);
    wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const bool inside = x >= 50 && y >= 30;
        if (got[i] != ((inside ? second[i] : first[i]) | 0xFF000000u)) ++wrong;
      }
    EXPECT_EQ(wrong, 0u) << (shm ? "MIT-SHM" : "plain");
  }
}

// True when Address lies in a System V shared-memory mapping of this process.
bool InSharedMemory(const void* Address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto a = reinterpret_cast<uintptr_t>(Address);
  while (std::getline(maps, line)) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && a >= from && a < to)
      return line.find("SYSV") != std::string::npos;
  }
  return false;
}

// The System V shared-memory mappings of this process.
int SharedMappings() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int count = 0;
  while (std::getline(maps, line)) count += line.find("SYSV") != std::string::npos;
  return count;
}

TEST_F(X11Display, SurfaceInSharedMemoryIsShownFromThere) {
  if (!Display->HasShm()) GTEST_SKIP() << "the server offers no MIT-SHM";
  ASSERT_NE(Display->SurfaceStore(), nullptr);
  auto surface = std::make_unique<TVemBitmap32>();
  surface->SetPixelStore(Display->SurfaceStore());
  int w = 83, h = 45;
  surface->SetSize(w, h);
  if (!InSharedMemory(surface->GetBits())) GTEST_SKIP() << "the server cannot attach our shared memory";
  TWindowId win = ShowNewWindow("Kestra shared surface", TRect{30, 40, 30 + 120, 40 + 90});
  auto shows = [&](const char* Step) {
    int cw = 0, ch = 0;
    const std::vector<uint32_t> got = Display->Capture(win, cw, ch);
    size_t wrong = 0;
    for (int y = 0; y < std::min(h, ch); ++y)
      for (int x = 0; x < std::min(w, cw); ++x)
        wrong += got[size_t(y) * size_t(cw) + size_t(x)] != (surface->GetPixelS(x, y) | 0xFF000000u);
    EXPECT_EQ(wrong, 0u) << Step;
  };
  auto paint = [&](uint32_t Seed) {
    const std::vector<uint32_t> p = Pattern(w, h, Seed);
    std::copy(p.begin(), p.end(), surface->GetBits());
  };
  paint(3);
  const int mappings = SharedMappings();
  Display->Present(win, surface->GetBits(), w, h, w, TRect{0, 0, w, h});
  shows("whole surface");
  EXPECT_EQ(SharedMappings(), mappings) << "no segment to copy the surface into";
  // Present returns while the server may still be reading the segment; once WaitUntilTaken has returned, a
  // change of the surface stays off the window until the next Present.
  paint(5);
  const std::vector<uint32_t> presented(surface->GetBits(), surface->GetBits() + w * h);
  Display->Present(win, surface->GetBits(), w, h, w, TRect{0, 0, w, h});
  Display->WaitUntilTaken();
  paint(6);
  {
    int cw = 0, ch = 0;
    const std::vector<uint32_t> got = Display->Capture(win, cw, ch);
    size_t wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        wrong += got[size_t(y) * size_t(cw) + size_t(x)] !=
                 (presented[size_t(y) * size_t(w) + size_t(x)] | 0xFF000000u);
    EXPECT_EQ(wrong, 0u) << "the window shows what was presented";
  }
  Display->WaitUntilTaken();  // nothing under way: returns at once
  Display->Present(win, surface->GetBits(), w, h, w, TRect{0, 0, w, h});
  shows("the change after the next present");
  // Only the given area is taken from the segment.
  const std::vector<uint32_t> before(surface->GetBits(), surface->GetBits() + w * h);
  paint(9);
  Display->Present(win, surface->GetBits(), w, h, w, TRect{10, 5, 40, 30});
  int cw = 0, ch = 0;
  const std::vector<uint32_t> got = Display->Capture(win, cw, ch);
  EXPECT_EQ(got[size_t(5) * size_t(cw) + 10], surface->GetPixelS(10, 5) | 0xFF000000u);
  EXPECT_EQ(got[size_t(30) * size_t(cw) + 40], before[size_t(30) * size_t(w) + 40] | 0xFF000000u);
  // A new size is a new segment; plain transfer still shows the same memory.
  w = 120;
  h = 90;
  surface->SetSize(w, h);
  EXPECT_TRUE(InSharedMemory(surface->GetBits()));
  paint(11);
  Display->Present(win, surface->GetBits(), w, h, w, TRect{0, 0, w, h});
  shows("after a new size");
  Display->DisableShm();
  EXPECT_EQ(Display->SurfaceStore(), nullptr);
  paint(12);
  Display->Present(win, surface->GetBits(), w, h, w, TRect{0, 0, w, h});
  shows("plain transfer");
  // The display may go first: the surface keeps its memory and lets it go later.
  Display.reset();
  surface->SetPixelS(1, 1, 0xFF010203);
  EXPECT_EQ(surface->GetPixelS(1, 1), 0xFF010203u);
  surface.reset();
}

TEST_F(X11Display, WindowPropertiesAsOtherProgramsSeeThem) {
  const std::string title = "Kestra \xC3\xA4\xE6\xB5\x8B";  // a umlaut and a CJK character
  TWindowId win = ShowNewWindow(title, TRect{10, 10, 110, 90}, true);

  Atom type = 0;
  std::vector<unsigned char> name = Property(win, "_NET_WM_NAME", type);
  EXPECT_EQ(std::string(name.begin(), name.end()), title);
  EXPECT_EQ(type, XInternAtom(Peer, "UTF8_STRING", False));
  EXPECT_EQ(TXvfbServer::Xdotool({"search", "--name", "^Kestra "}, true), 0);

  std::vector<unsigned char> state = Property(win, "_NET_WM_STATE", type);
  ASSERT_EQ(state.size(), sizeof(long));
  EXPECT_EQ(Atom(*reinterpret_cast<long*>(state.data())), XInternAtom(Peer, "_NET_WM_STATE_ABOVE", False));
  Display->SetStayOnTop(win, false);
  XSync(Peer, False);
  Display->Sync();
  EXPECT_TRUE(Property(win, "_NET_WM_STATE", type).empty());

  Atom* protocols = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(Peer, win, &protocols, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(protocols[0], XInternAtom(Peer, "WM_DELETE_WINDOW", False));
  XFree(protocols);

  if (Display->HasShape()) {
    Display->SetRegion(win, {TRect{0, 0, 40, 30}, TRect{60, 50, 100, 80}});
    Display->Sync();
    int n = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(Peer, win, ShapeBounding, &n, &ordering);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(rects[0].x + rects[0].width + rects[1].x + rects[1].width, 40 + 60 + 40);
    XFree(rects);
    Display->SetRegion(win, {});
    Display->Sync();
    rects = XShapeGetRectangles(Peer, win, ShapeBounding, &n, &ordering);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rects[0].width, 100);
    EXPECT_EQ(rects[0].height, 80);
    XFree(rects);
  }
}

TEST_F(X11Display, CloseFromTheWindowManagerArrivesAsClose) {
  TWindowId win = ShowNewWindow("Kestra close", TRect{0, 0, 50, 50});
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(Peer, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(Peer, "WM_DELETE_WINDOW", False));
  XSendEvent(Peer, win, False, NoEventMask, &ev);
  XFlush(Peer);
  TX11Event e = Next(TX11Event::xeClose);
  EXPECT_EQ(e.Kind, TX11Event::xeClose);
  EXPECT_EQ(e.Window, win);
}

TEST_F(X11Display, InputFromOutsideTheProcess) {
  TWindowId win = ShowNewWindow("Kestra input", TRect{100, 100, 300, 250});
  Display->SetFocus(win);
  Next(TX11Event::xeFocusIn, 1000);
  const std::string id = std::to_string(win);

  ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, "20", "30"}), 0);
  TX11Event e = Next(TX11Event::xeMotion);
  EXPECT_EQ(e.X, 20);
  EXPECT_EQ(e.Y, 30);
  EXPECT_EQ(e.RootX, 120);
  EXPECT_EQ(e.RootY, 130);

  ASSERT_EQ(TXvfbServer::Xdotool({"click", "3"}), 0);
  e = Next(TX11Event::xeButtonPress);
  EXPECT_EQ(e.Button, 3);
  EXPECT_EQ(e.X, 20);
  e = Next(TX11Event::xeButtonRelease);
  EXPECT_EQ(e.Button, 3);
  EXPECT_NE(e.State & kestra::x11::kX11Button3Mask, 0u);  // held before the release

  ASSERT_EQ(TXvfbServer::Xdotool({"click", "4"}), 0);
  e = Next(TX11Event::xeWheel);
  EXPECT_EQ(e.WheelDelta, 120);
  ASSERT_EQ(TXvfbServer::Xdotool({"click", "5"}), 0);
  e = Next(TX11Event::xeWheel);
  EXPECT_EQ(e.WheelDelta, -120);

  ASSERT_EQ(TXvfbServer::Xdotool({"key", "shift+a"}), 0);
  e = Next(TX11Event::xeKeyDown);
  EXPECT_EQ(e.VirtualKey, VK_SHIFT);
  e = Next(TX11Event::xeKeyDown);
  EXPECT_EQ(e.VirtualKey, 'A');
  EXPECT_EQ(e.Text, "A");
  EXPECT_NE(e.State & kestra::x11::kX11ShiftMask, 0u);
  EXPECT_FALSE(e.AutoRepeat);
  // xdotool lets the keys go in an order of its own.
  std::set<unsigned> ups;
  for (int i = 0; i < 2; ++i) ups.insert(Next(TX11Event::xeKeyUp).VirtualKey);
  EXPECT_EQ(ups, (std::set<unsigned>{VK_SHIFT, 'A'}));

  ASSERT_EQ(TXvfbServer::Xdotool({"key", "ctrl+c", "Return", "Left"}), 0);
  std::vector<std::pair<unsigned, std::string>> downs;
  for (int i = 0; i < 4; ++i) {
    e = Next(TX11Event::xeKeyDown);
    downs.emplace_back(e.VirtualKey, e.Text);
  }
  const std::vector<std::pair<unsigned, std::string>> expected = {
      {VK_CONTROL, ""}, {'C', "\x03"}, {VK_RETURN, "\r"}, {VK_LEFT, ""}};
  EXPECT_EQ(downs, expected);

  ASSERT_EQ(TXvfbServer::Xdotool({"mousemove", "--sync", "500", "500"}), 0);
  e = Next(TX11Event::xeLeave);
  EXPECT_EQ(e.Kind, TX11Event::xeLeave);
}

}  // namespace
