#include "X11Display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "DCM32.h"
#include "X11Keys.h"
#include "X11Selection.h"

namespace kestra::x11 {

namespace {

// Xlib's default error handler ends the process. Ours records the last error so that a failed request
// (an MIT-SHM attach refused by a remote server, a window that went away) is noticed after a sync instead.
int gLastErrorCode = 0;

int RecordError(Display*, XErrorEvent* Error) {
  gLastErrorCode = Error->error_code;
  return 0;
}

// The connection to the server is gone (the server ended or the link broke). Xlib's own handler calls exit,
// whose destructors would then tear down windows through the dead connection and re-enter this handler; no
// window can be drawn or closed any more, so the process ends here without them.
int ConnectionLost(Display* Dpy) {
  std::fprintf(stderr, "X connection to \"%s\" lost\n", Dpy != nullptr ? DisplayString(Dpy) : "");
  std::fflush(stderr);
  _exit(1);
}

int MaskShift(unsigned long Mask) {
  int shift = 0;
  while (Mask != 0 && (Mask & 1) == 0) {
    Mask >>= 1;
    ++shift;
  }
  return shift;
}

int MaskBits(unsigned long Mask) {
  Mask >>= MaskShift(Mask);
  int bits = 0;
  while (Mask & 1) {
    Mask >>= 1;
    ++bits;
  }
  return bits;
}

// Scales an 8-bit channel into a visual's channel of Bits bits at Shift.
unsigned long PackChannel(uint32_t Value8, int Shift, int Bits) {
  unsigned long v = Bits >= 8 ? (Value8 << (Bits - 8)) : (Value8 >> (8 - Bits));
  return v << Shift;
}

uint32_t UnpackChannel(unsigned long Pixel, int Shift, int Bits) {
  if (Bits <= 0) return 0;
  unsigned long v = (Pixel >> Shift) & ((1ul << Bits) - 1);
  if (Bits >= 8) return uint32_t(v >> (Bits - 8));
  return uint32_t((v * 255) / ((1ul << Bits) - 1));
}

unsigned FontCursorOf(TX11CursorShape Shape) {
  switch (Shape) {
    case TX11CursorShape::xcArrow:
      return XC_left_ptr;
    case TX11CursorShape::xcNone:
      return XC_left_ptr;
    case TX11CursorShape::xcCross:
      return XC_crosshair;
    case TX11CursorShape::xcIBeam:
      return XC_xterm;
    case TX11CursorShape::xcWait:
      return XC_watch;
    case TX11CursorShape::xcAppStarting:
      return XC_watch;
    case TX11CursorShape::xcSizeAll:
      return XC_fleur;
    case TX11CursorShape::xcSizeNS:
      return XC_sb_v_double_arrow;
    case TX11CursorShape::xcSizeWE:
      return XC_sb_h_double_arrow;
    case TX11CursorShape::xcSizeNESW:
      return XC_bottom_left_corner;
    case TX11CursorShape::xcSizeNWSE:
      return XC_bottom_right_corner;
    case TX11CursorShape::xcUpArrow:
      return XC_sb_up_arrow;
    case TX11CursorShape::xcHandPoint:
      return XC_hand2;
    case TX11CursorShape::xcHelp:
      return XC_question_arrow;
    case TX11CursorShape::xcNo:
      return XC_X_cursor;
    case TX11CursorShape::xcDrag:
      return XC_dotbox;
    case TX11CursorShape::xcHSplit:
      return XC_sb_h_double_arrow;
    case TX11CursorShape::xcVSplit:
      return XC_sb_v_double_arrow;
  }
  return XC_left_ptr;
}

// Pointer position, modifier state and time of a button, motion, key or crossing event (the four share
// these field names).
template <typename XPointerEvent>
void TakePointer(TX11Event& Out, const XPointerEvent& E) {
  Out.X = E.x;
  Out.Y = E.y;
  Out.RootX = E.x_root;
  Out.RootY = E.y_root;
  Out.State = E.state;
  Out.Time = E.time;
}

// Blocks of memory shared with the server, one attached segment each, for surfaces that live there. The
// store outlives the display when bitmaps still hold blocks: the segments are then only ours.
class TSharedSurfaceStore : public TPixelStore {
 public:
  explicit TSharedSurfaceStore(Display* Dpy) : FDpy(Dpy) {}

  void* Allocate(size_t Bytes) override {
    if (FDpy == nullptr || FRefused || Bytes == 0) return nullptr;
    XShmSegmentInfo info{};
    info.shmid = shmget(IPC_PRIVATE, Bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return nullptr;
    void* addr = shmat(info.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(info.shmid, IPC_RMID, nullptr);
      return nullptr;
    }
    info.shmaddr = static_cast<char*>(addr);
    info.readOnly = True;  // the server only reads surfaces
    gLastErrorCode = 0;
    XShmAttach(FDpy, &info);
    XSync(FDpy, False);
    // Marked for removal now, so that the segment goes away with the last detach even if we crash.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (gLastErrorCode != 0) {
      // A server that cannot attach (on another machine) will not attach the next one either.
      FRefused = true;
      shmdt(addr);
      return nullptr;
    }
    FSegments[addr] = TSegment{info, Bytes};
    return addr;
  }

  bool Free(void* Block, size_t) noexcept override {
    auto it = FSegments.find(Block);
    if (it == FSegments.end()) return false;
    if (FDpy != nullptr) {
      // The detach follows any put from the block that is still under way, and the sync waits for both.
      XShmDetach(FDpy, &it->second.Info);
      XSync(FDpy, False);
    }
    shmdt(Block);
    FSegments.erase(it);
    return true;
  }

  // The segment that starts at Pixels and holds at least Bytes, or null.
  XShmSegmentInfo* Segment(const void* Pixels, size_t Bytes) {
    auto it = FSegments.find(Pixels);
    return it != FSegments.end() && it->second.Bytes >= Bytes ? &it->second.Info : nullptr;
  }

  // The server reads a block for the request numbered Request (a put); until it has handled that request,
  // no block may change.
  void MarkRead(unsigned long Request) { FLastRead = Request; }

  // Returns once the server has handled every put from the blocks (at once when there is none under way;
  // the drawing code asks before every change).
  void WaitUntilRead() {
    if (FLastRead == 0) return;
    if (FDpy != nullptr && LastKnownRequestProcessed(FDpy) < FLastRead) XSync(FDpy, False);
    FLastRead = 0;
  }

  // The connection closes: the server lets go of every segment; the memory stays with the bitmaps.
  void DisplayClosing() {
    if (FDpy == nullptr) return;
    for (auto& [addr, segment] : FSegments) XShmDetach(FDpy, &segment.Info);
    XSync(FDpy, False);
    FDpy = nullptr;
  }

 private:
  struct TSegment {
    XShmSegmentInfo Info;
    size_t Bytes;
  };
  Display* FDpy;
  bool FRefused = false;
  unsigned long FLastRead = 0;  // the last put from a block, 0 once the server has handled it
  std::map<const void*, TSegment> FSegments;
};

// The image a window's surface is put through: a shared-memory image while MIT-SHM is used, else a
// client-side buffer in the visual's format (or none at all when the surface's own bytes already are).
struct TWindowImage {
  XImage* Image = nullptr;
  XShmSegmentInfo Shm{};
  bool Shared = false;
  std::vector<uint32_t> Plain;
};

}  // namespace

struct TX11Display::TImpl {
  Display* Dpy = nullptr;
  int Screen = 0;
  Visual* Vis = nullptr;
  int Depth = 0;
  Window Root = 0;
  GC Gc = nullptr;
  // The surface's 0xAARRGGBB words can go to the server as they are: 32 bits per pixel, red, green and blue
  // masks FF0000, FF00, FF, and the server's byte order ours.
  bool NativeFormat = false;
  int RShift = 0, GShift = 0, BShift = 0, RBits = 0, GBits = 0, BBits = 0;
  Atom WmProtocols = 0, WmDeleteWindow = 0, NetWmName = 0, Utf8String = 0, NetWmState = 0,
       NetWmStateAbove = 0, NetWmPid = 0;
  std::set<Window> Windows;
  std::map<Window, TWindowImage> Images;
  std::map<TX11CursorShape, Cursor> Cursors;
  std::bitset<256> KeysDown;
  std::shared_ptr<TSharedSurfaceStore> Store;
  std::unique_ptr<TX11Selection> Selection;  // made on the first use of the clipboard
  // The server's time of the key or button event that NextEvent handed out last, while it is handled (until
  // the next call); CurrentTime for any other event. Requests for the clipboard go out stamped with it.
  Time InputTime = CurrentTime;

  void DropImage(TWindowImage& Img) {
    if (Img.Image == nullptr) return;
    if (Img.Shared) {
      XShmDetach(Dpy, &Img.Shm);
      XSync(Dpy, False);
      shmdt(Img.Shm.shmaddr);
    }
    Img.Image->data = nullptr;  // the pixels belong to the segment or to Plain
    XDestroyImage(Img.Image);
    Img = TWindowImage{};
  }

  bool MakeSharedImage(TWindowImage& Img, int Width, int Height) {
    XImage* image = XShmCreateImage(Dpy, Vis, unsigned(Depth), ZPixmap, nullptr, &Img.Shm, unsigned(Width),
                                    unsigned(Height));
    if (image == nullptr) return false;
    size_t bytes = size_t(image->bytes_per_line) * size_t(Height);
    Img.Shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (Img.Shm.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    void* addr = shmat(Img.Shm.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(Img.Shm.shmid, IPC_RMID, nullptr);
      XDestroyImage(image);
      return false;
    }
    Img.Shm.shmaddr = image->data = static_cast<char*>(addr);
    Img.Shm.readOnly = False;
    gLastErrorCode = 0;
    XShmAttach(Dpy, &Img.Shm);
    XSync(Dpy, False);
    // Marked for removal now, so that the segment goes away with the last detach even if we crash.
    shmctl(Img.Shm.shmid, IPC_RMID, nullptr);
    if (gLastErrorCode != 0) {
      shmdt(addr);
      image->data = nullptr;
      XDestroyImage(image);
      return false;
    }
    Img.Image = image;
    Img.Shared = true;
    return true;
  }

  void MakePlainImage(TWindowImage& Img, int Width, int Height) {
    Img.Plain.assign(size_t(Width) * size_t(Height), 0);
    Img.Image = XCreateImage(Dpy, Vis, unsigned(Depth), ZPixmap, 0, reinterpret_cast<char*>(Img.Plain.data()),
                             unsigned(Width), unsigned(Height), 32, Width * 4);
    if (Img.Image == nullptr) throw EX11Error("Cannot create an X image");
  }

  // Converts Count surface pixels into the visual's pixel values in the image's row.
  void ConvertRow(XImage* Image, int X, int Y, const uint32_t* Src, int Count) {
    for (int i = 0; i < Count; ++i) {
      uint32_t c = Src[i];
      unsigned long pixel = PackChannel((c >> 16) & 0xFF, RShift, RBits) |
                            PackChannel((c >> 8) & 0xFF, GShift, GBits) |
                            PackChannel(c & 0xFF, BShift, BBits);
      XPutPixel(Image, X + i, Y, pixel);
    }
  }

  Cursor CursorOf(TX11CursorShape Shape) {
    auto it = Cursors.find(Shape);
    if (it != Cursors.end()) return it->second;
    Cursor c;
    if (Shape == TX11CursorShape::xcNone) {
      static const char kBlank[1] = {0};
      Pixmap empty = XCreateBitmapFromData(Dpy, Root, kBlank, 1, 1);
      XColor black{};
      c = XCreatePixmapCursor(Dpy, empty, empty, &black, &black, 0, 0);
      XFreePixmap(Dpy, empty);
    } else {
      c = XCreateFontCursor(Dpy, FontCursorOf(Shape));
    }
    Cursors[Shape] = c;
    return c;
  }

  void CheckWindow(TWindowId W) const {
    if (Windows.count(W) == 0) throw EX11Error("Unknown X window");
  }
};

TX11Display::TX11Display(const std::string& Name) : F(std::make_unique<TImpl>()) {
  XSetErrorHandler(RecordError);
  XSetIOErrorHandler(ConnectionLost);
  F->Dpy = XOpenDisplay(Name.empty() ? nullptr : Name.c_str());
  if (F->Dpy == nullptr) {
    const char* env = std::getenv("DISPLAY");
    std::string shown = !Name.empty() ? Name : (env ? env : "");
    throw EX11Error("Cannot open X display \"" + shown + "\"");
  }
  Display* d = F->Dpy;
  F->Screen = DefaultScreen(d);
  F->Vis = DefaultVisual(d, F->Screen);
  F->Depth = DefaultDepth(d, F->Screen);
  F->Root = RootWindow(d, F->Screen);
  F->Gc = XCreateGC(d, F->Root, 0, nullptr);
  XSetGraphicsExposures(d, F->Gc, False);
  F->RShift = MaskShift(F->Vis->red_mask);
  F->GShift = MaskShift(F->Vis->green_mask);
  F->BShift = MaskShift(F->Vis->blue_mask);
  F->RBits = MaskBits(F->Vis->red_mask);
  F->GBits = MaskBits(F->Vis->green_mask);
  F->BBits = MaskBits(F->Vis->blue_mask);

  int formats = 0;
  XPixmapFormatValues* fv = XListPixmapFormats(d, &formats);
  int bpp = 0;
  for (int i = 0; i < formats; ++i)
    if (fv[i].depth == F->Depth) bpp = fv[i].bits_per_pixel;
  if (fv) XFree(fv);
  const int one = 1;
  const bool little = *reinterpret_cast<const char*>(&one) == 1;
  F->NativeFormat = bpp == 32 && (F->Depth == 24 || F->Depth == 32) && F->Vis->red_mask == 0xFF0000 &&
                    F->Vis->green_mask == 0xFF00 && F->Vis->blue_mask == 0xFF &&
                    (ImageByteOrder(d) == LSBFirst) == little;

  const char* names[] = {"WM_PROTOCOLS",  "WM_DELETE_WINDOW",    "_NET_WM_NAME", "UTF8_STRING",
                         "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_PID"};
  Atom atoms[7];
  XInternAtoms(d, const_cast<char**>(names), 7, False, atoms);
  F->WmProtocols = atoms[0];
  F->WmDeleteWindow = atoms[1];
  F->NetWmName = atoms[2];
  F->Utf8String = atoms[3];
  F->NetWmState = atoms[4];
  F->NetWmStateAbove = atoms[5];
  F->NetWmPid = atoms[6];

  int major = 0, minor = 0;
  Bool pixmaps = False;
  // A server on another machine cannot read our memory; the attach test in MakeSharedImage finds out.
  FShm = XShmQueryVersion(d, &major, &minor, &pixmaps) == True;
  int shapeEvent = 0, shapeError = 0;
  FShape = XShapeQueryExtension(d, &shapeEvent, &shapeError) == True;
  // Held keys repeat as presses only, so that a repeat is told from a new press without a release between.
  XkbSetDetectableAutoRepeat(d, True, nullptr);
}

TX11Display::~TX11Display() {
  if (F->Dpy == nullptr) return;
  F->Selection.reset();
  for (auto& [w, img] : F->Images) F->DropImage(img);
  for (Window w : F->Windows) XDestroyWindow(F->Dpy, w);
  for (auto& [shape, c] : F->Cursors) XFreeCursor(F->Dpy, c);
  if (F->Store) F->Store->DisplayClosing();
  XFreeGC(F->Dpy, F->Gc);
  XCloseDisplay(F->Dpy);
}

void TX11Display::DisableShm() {
  for (auto& [w, img] : F->Images) F->DropImage(img);
  FShm = false;
}

std::shared_ptr<TPixelStore> TX11Display::SurfaceStore() {
  if (!FShm || !F->NativeFormat) return nullptr;
  if (!F->Store) F->Store = std::make_shared<TSharedSurfaceStore>(F->Dpy);
  return F->Store;
}

TSize TX11Display::ScreenSize() const {
  return TSize{DisplayWidth(F->Dpy, F->Screen), DisplayHeight(F->Dpy, F->Screen)};
}

TWindowId TX11Display::CreateWindow(const std::string& Title, const TRect& Bounds, bool StayOnTop, bool Popup,
                                    bool Borderless) {
  Display* d = F->Dpy;
  XSetWindowAttributes attrs{};
  // No background: the server leaves exposed areas alone and the next Present fills them, without flicker.
  attrs.background_pixmap = None;
  attrs.bit_gravity = NorthWestGravity;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                     StructureNotifyMask;
  const unsigned w = unsigned(std::max(1, Bounds.Width()));
  const unsigned h = unsigned(std::max(1, Bounds.Height()));
  attrs.override_redirect = Popup ? True : False;
  attrs.save_under = Popup ? True : False;
  Window win =
      XCreateWindow(d, F->Root, Bounds.Left, Bounds.Top, w, h, 0, F->Depth, InputOutput, F->Vis,
                    CWBackPixmap | CWBitGravity | CWEventMask | CWOverrideRedirect | CWSaveUnder, &attrs);
  F->Windows.insert(win);
  if (Borderless && !Popup) {
    // _MOTIF_WM_HINTS: flags = decorations, decorations = none; read by every common window manager.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom hintsAtom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, win, hintsAtom, hintsAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
  }

  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = Bounds.Left;
  hints.y = Bounds.Top;
  hints.width = int(w);
  hints.height = int(h);
  XSetWMNormalHints(d, win, &hints);
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(d, win, &wm);
  XClassHint cls{const_cast<char*>("kestra"), const_cast<char*>("Kestra")};
  XSetClassHint(d, win, &cls);
  XSetWMProtocols(d, win, &F->WmDeleteWindow, 1);
  long pid = long(getpid());
  XChangeProperty(d, win, F->NetWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  SetTitle(win, Title);
  if (StayOnTop) SetStayOnTop(win, true);
  return win;
}

void TX11Display::DestroyWindow(TWindowId Window) {
  if (F->Windows.erase(Window) == 0) return;
  auto it = F->Images.find(Window);
  if (it != F->Images.end()) {
    F->DropImage(it->second);
    F->Images.erase(it);
  }
  XDestroyWindow(F->Dpy, Window);
  XFlush(F->Dpy);
}

void TX11Display::ShowWindow(TWindowId Window) {
  F->CheckWindow(Window);
  XMapRaised(F->Dpy, Window);
  XFlush(F->Dpy);
}

void TX11Display::HideWindow(TWindowId Window) {
  F->CheckWindow(Window);
  XUnmapWindow(F->Dpy, Window);
  XFlush(F->Dpy);
}

void TX11Display::SetTitle(TWindowId Window, const std::string& Title) {
  F->CheckWindow(Window);
  Display* d = F->Dpy;
  auto bytes = reinterpret_cast<const unsigned char*>(Title.data());
  XChangeProperty(d, Window, F->NetWmName, F->Utf8String, 8, PropModeReplace, bytes, int(Title.size()));
  // WM_NAME for programs that do not read _NET_WM_NAME: Latin-1 when the title fits, else compound text.
  char* list[] = {const_cast<char*>(Title.c_str())};
  XTextProperty prop{};
  if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &prop) >= Success) {
    XSetWMName(d, Window, &prop);
    XFree(prop.value);
  }
  XFlush(d);
}

void TX11Display::SetBounds(TWindowId Window, const TRect& Bounds) {
  F->CheckWindow(Window);
  XMoveResizeWindow(F->Dpy, Window, Bounds.Left, Bounds.Top, unsigned(std::max(1, Bounds.Width())),
                    unsigned(std::max(1, Bounds.Height())));
  XFlush(F->Dpy);
}

void TX11Display::SetStayOnTop(TWindowId Window, bool Value) {
  F->CheckWindow(Window);
  Display* d = F->Dpy;
  // The property is read by a window manager when the window is mapped; the message changes a mapped one.
  if (Value)
    XChangeProperty(d, Window, F->NetWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&F->NetWmStateAbove), 1);
  else
    XDeleteProperty(d, Window, F->NetWmState);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = Window;
  ev.xclient.message_type = F->NetWmState;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = Value ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  ev.xclient.data.l[1] = long(F->NetWmStateAbove);
  ev.xclient.data.l[3] = 1;  // from an application
  XSendEvent(d, F->Root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

void TX11Display::SetRegion(TWindowId Window, const std::vector<TRect>& Rects) {
  F->CheckWindow(Window);
  if (!FShape) return;
  if (Rects.empty()) {
    XShapeCombineMask(F->Dpy, Window, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> xr;
    xr.reserve(Rects.size());
    for (const TRect& r : Rects) {
      if (r.IsEmpty()) continue;
      xr.push_back(XRectangle{
          short(std::clamp(r.Left, -32768, 32767)), short(std::clamp(r.Top, -32768, 32767)),
          (unsigned short)std::min(r.Width(), 65535), (unsigned short)std::min(r.Height(), 65535)});
    }
    XShapeCombineRectangles(F->Dpy, Window, ShapeBounding, 0, 0, xr.data(), int(xr.size()), ShapeSet,
                            Unsorted);
  }
  XFlush(F->Dpy);
}

void TX11Display::SetInputTransparent(TWindowId Window) {
  F->CheckWindow(Window);
  if (!FShape) return;
  XShapeCombineRectangles(F->Dpy, Window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XFlush(F->Dpy);
}

void TX11Display::SetCursor(TWindowId Window, TX11CursorShape Shape) {
  F->CheckWindow(Window);
  XDefineCursor(F->Dpy, Window, F->CursorOf(Shape));
  XFlush(F->Dpy);
}

void TX11Display::SetCursorImage(TWindowId Window, const uint32_t* Pixels, int Width, int Height,
                                 TPoint HotSpot) {
  F->CheckWindow(Window);
  if (Pixels == nullptr || Width <= 0 || Height <= 0 || Width > 256 || Height > 256) {
    SetCursor(Window, TX11CursorShape::xcArrow);
    return;
  }
  Display* d = F->Dpy;
  const int bpl = (Width + 7) / 8;
  std::vector<char> source(size_t(bpl) * size_t(Height), 0), mask(source.size(), 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const uint32_t c = Pixels[size_t(y) * size_t(Width) + size_t(x)];
      const size_t at = size_t(y) * size_t(bpl) + size_t(x / 8);
      const char bit = char(1 << (x % 8));
      if ((c >> 24) >= 128) mask[at] |= bit;
      const unsigned luma = (((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114) / 1000;
      if (luma < 128) source[at] |= bit;  // foreground (black)
    }
  Pixmap src = XCreateBitmapFromData(d, Window, source.data(), unsigned(Width), unsigned(Height));
  Pixmap msk = XCreateBitmapFromData(d, Window, mask.data(), unsigned(Width), unsigned(Height));
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  white.flags = black.flags = DoRed | DoGreen | DoBlue;
  Cursor c = XCreatePixmapCursor(d, src, msk, &black, &white, unsigned(std::clamp(HotSpot.X, 0, Width - 1)),
                                 unsigned(std::clamp(HotSpot.Y, 0, Height - 1)));
  XFreePixmap(d, src);
  XFreePixmap(d, msk);
  XDefineCursor(d, Window, c);
  // The server keeps the cursor while the window uses it.
  XFreeCursor(d, c);
  XFlush(d);
}

void TX11Display::RaiseWindow(TWindowId Window) {
  F->CheckWindow(Window);
  XRaiseWindow(F->Dpy, Window);
  XFlush(F->Dpy);
}

void TX11Display::SetFocus(TWindowId Window) {
  F->CheckWindow(Window);
  XWindowAttributes wa{};
  // Focusing an unmapped window is an error of the request; the focus goes to it when it is shown.
  if (XGetWindowAttributes(F->Dpy, Window, &wa) && wa.map_state == IsViewable)
    XSetInputFocus(F->Dpy, Window, RevertToParent, CurrentTime);
  XFlush(F->Dpy);
}

void TX11Display::Present(TWindowId Window, const uint32_t* Pixels, int Width, int Height, int Stride,
                          const TRect& Area) {
  F->CheckWindow(Window);
  if (Pixels == nullptr || Width <= 0 || Height <= 0 || Stride < Width) return;
  const TRect r = IntersectRect(Area, TRect{0, 0, Width, Height});
  if (r.IsEmpty()) return;
  Display* d = F->Dpy;
  TWindowImage& img = F->Images[Window];
  // A surface that lives in a shared segment goes to the server straight from there.
  XShmSegmentInfo* segment =
      FShm && F->NativeFormat && F->Store && Stride == Width
          ? F->Store->Segment(Pixels, size_t(Width) * size_t(Height) * sizeof(uint32_t))
          : nullptr;
  if (segment != nullptr) {
    XImage* image = XShmCreateImage(d, F->Vis, unsigned(F->Depth), ZPixmap,
                                    reinterpret_cast<char*>(const_cast<uint32_t*>(Pixels)), segment,
                                    unsigned(Width), unsigned(Height));
    if (image != nullptr && image->bytes_per_line == Width * 4) {
      F->DropImage(img);
      const unsigned long request = NextRequest(d);
      XShmPutImage(d, Window, F->Gc, image, r.Left, r.Top, r.Left, r.Top, unsigned(r.Width()),
                   unsigned(r.Height()), False);
      image->data = nullptr;
      XDestroyImage(image);
      // The server copies the pixels while we go on; WaitUntilTaken holds the next drawing back until then.
      F->Store->MarkRead(request);
      XFlush(d);
      return;
    }
    if (image != nullptr) {
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
  if (img.Image != nullptr && (img.Image->width != Width || img.Image->height != Height)) F->DropImage(img);

  if (FShm && img.Image == nullptr && !F->MakeSharedImage(img, Width, Height)) FShm = false;
  if (img.Shared) {
    char* base = img.Image->data;
    const int bpl = img.Image->bytes_per_line;
    for (int y = r.Top; y < r.Bottom; ++y) {
      const uint32_t* src = Pixels + size_t(y) * size_t(Stride) + size_t(r.Left);
      if (F->NativeFormat)
        std::memcpy(base + size_t(y) * size_t(bpl) + size_t(r.Left) * 4, src, size_t(r.Width()) * 4);
      else
        F->ConvertRow(img.Image, r.Left, y, src, r.Width());
    }
    XShmPutImage(d, Window, F->Gc, img.Image, r.Left, r.Top, r.Left, r.Top, unsigned(r.Width()),
                 unsigned(r.Height()), False);
    // The segment is ours again once the server has answered.
    XSync(d, False);
    return;
  }

  if (F->NativeFormat) {
    // The surface's own rows go out as they are; no copy on this side.
    XImage* image = XCreateImage(d, F->Vis, unsigned(F->Depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(Pixels)), unsigned(Width),
                                 unsigned(Height), 32, Stride * 4);
    if (image == nullptr) throw EX11Error("Cannot create an X image");
    XPutImage(d, Window, F->Gc, image, r.Left, r.Top, r.Left, r.Top, unsigned(r.Width()),
              unsigned(r.Height()));
    image->data = nullptr;
    XDestroyImage(image);
  } else {
    if (img.Image == nullptr) F->MakePlainImage(img, Width, Height);
    for (int y = r.Top; y < r.Bottom; ++y)
      F->ConvertRow(img.Image, r.Left, y, Pixels + size_t(y) * size_t(Stride) + size_t(r.Left), r.Width());
    XPutImage(d, Window, F->Gc, img.Image, r.Left, r.Top, r.Left, r.Top, unsigned(r.Width()),
              unsigned(r.Height()));
  }
  // The request carries the pixels themselves: once it is sent, the surface may change again.
  XFlush(d);
}

std::vector<uint32_t> TX11Display::Capture(TWindowId Window, int& Width, int& Height) {
  F->CheckWindow(Window);
  Display* d = F->Dpy;
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(d, Window, &wa)) throw EX11Error("Cannot read X window attributes");
  Width = wa.width;
  Height = wa.height;
  gLastErrorCode = 0;
  XImage* image = XGetImage(d, Window, 0, 0, unsigned(Width), unsigned(Height), AllPlanes, ZPixmap);
  if (image == nullptr) throw EX11Error("Cannot read the pixels of an X window");
  std::vector<uint32_t> out(size_t(Width) * size_t(Height));
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      out[size_t(y) * size_t(Width) + size_t(x)] =
          0xFF000000u | (UnpackChannel(p, F->RShift, F->RBits) << 16) |
          (UnpackChannel(p, F->GShift, F->GBits) << 8) | UnpackChannel(p, F->BShift, F->BBits);
    }
  XDestroyImage(image);
  return out;
}

int TX11Display::FileDescriptor() const {
  return XConnectionNumber(F->Dpy);
}

void TX11Display::WaitUntilTaken() {
  if (F->Store) F->Store->WaitUntilRead();
}

void TX11Display::Flush() {
  XFlush(F->Dpy);
}

void TX11Display::Sync() {
  XSync(F->Dpy, False);
}

bool TX11Display::WaitForEvent(int TimeoutMs) {
  if (XPending(F->Dpy) > 0) return true;
  pollfd fd{XConnectionNumber(F->Dpy), POLLIN, 0};
  if (poll(&fd, 1, TimeoutMs) <= 0) return false;
  return XPending(F->Dpy) > 0;
}

bool TX11Display::NextEvent(TX11Event& Out) {
  Display* d = F->Dpy;
  F->InputTime = CurrentTime;
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (F->Selection && F->Selection->Handle(ev)) continue;
    if (F->Windows.count(ev.xany.window) == 0) continue;
    Out = TX11Event{};
    Out.Window = ev.xany.window;
    switch (ev.type) {
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = ev.xbutton;
        TakePointer(Out, b);
        if (b.button == Button4 || b.button == Button5) {
          if (ev.type == ButtonRelease) continue;  // a wheel step is its press
          Out.Kind = TX11Event::xeWheel;
          Out.WheelDelta = b.button == Button4 ? 120 : -120;
          return true;
        }
        if (b.button > Button3) continue;  // horizontal wheel and extra buttons
        F->InputTime = b.time;
        Out.Kind = ev.type == ButtonPress ? TX11Event::xeButtonPress : TX11Event::xeButtonRelease;
        Out.Button = int(b.button);
        return true;
      }
      case MotionNotify: {
        // Only the newest position of a burst of moves matters to the controls. Only moves that follow one
        // another are merged: a move taken from behind a press or release would reach the controls before it.
        while (XEventsQueued(d, QueuedAlready) > 0) {
          XEvent next;
          XPeekEvent(d, &next);
          if (next.type != MotionNotify || next.xany.window != ev.xany.window) break;
          XNextEvent(d, &ev);
        }
        const XMotionEvent& m = ev.xmotion;
        Out.Kind = TX11Event::xeMotion;
        TakePointer(Out, m);
        return true;
      }
      case KeyPress:
      case KeyRelease: {
        XKeyEvent& k = ev.xkey;
        Out.Kind = ev.type == KeyPress ? TX11Event::xeKeyDown : TX11Event::xeKeyUp;
        TakePointer(Out, k);
        F->InputTime = k.time;
        Out.VirtualKey = KeySymToVirtualKey(XLookupKeysym(&k, 0));
        const unsigned code = k.keycode & 0xFF;
        if (ev.type == KeyPress) {
          Out.AutoRepeat = F->KeysDown.test(code);
          F->KeysDown.set(code);
          KeySym sym = NoSymbol;
          char buf[32];
          XLookupString(&k, buf, sizeof buf, &sym, nullptr);
          if (k.state & kX11AltMask) {
            // Alt combinations are menu keys and type nothing.
          } else if ((k.state & kX11ControlMask) &&
                     ((sym >= 'a' && sym <= 'z') || (sym >= 'A' && sym <= 'Z'))) {
            Out.Text = std::string(1, char(sym & 0x1F));  // Ctrl+C types ETX, as on the platform
          } else {
            Out.Text = KeySymToUtf8(sym);
          }
        } else {
          F->KeysDown.reset(code);
        }
        return true;
      }
      case EnterNotify:
      case LeaveNotify: {
        const XCrossingEvent& c = ev.xcrossing;
        if (c.mode != NotifyNormal || c.detail == NotifyInferior) continue;
        Out.Kind = ev.type == EnterNotify ? TX11Event::xeEnter : TX11Event::xeLeave;
        TakePointer(Out, c);
        return true;
      }
      case FocusIn:
      case FocusOut:
        if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab ||
            ev.xfocus.detail == NotifyPointer)
          continue;
        if (ev.type == FocusOut) F->KeysDown.reset();
        Out.Kind = ev.type == FocusIn ? TX11Event::xeFocusIn : TX11Event::xeFocusOut;
        return true;
      case Expose: {
        const XExposeEvent& e = ev.xexpose;
        Out.Kind = TX11Event::xeExpose;
        Out.Area = TRect{e.x, e.y, e.x + e.width, e.y + e.height};
        return true;
      }
      case ConfigureNotify: {
        const XConfigureEvent& c = ev.xconfigure;
        int x = c.x, y = c.y;
        if (!c.send_event) {
          // A real configure event is relative to the parent, which a window manager may have put around us.
          Window child = 0;
          XTranslateCoordinates(d, c.window, F->Root, 0, 0, &x, &y, &child);
        }
        Out.Kind = TX11Event::xeConfigure;
        Out.Area = TRect{x, y, x + c.width, y + c.height};
        return true;
      }
      case ClientMessage:
        if (ev.xclient.message_type == F->WmProtocols && Atom(ev.xclient.data.l[0]) == F->WmDeleteWindow) {
          Out.Kind = TX11Event::xeClose;
          return true;
        }
        continue;
      default:
        continue;
    }
  }
  return false;
}

TX11Selection& TX11Display::Selection() {
  if (!F->Selection) F->Selection = std::make_unique<TX11Selection>(F->Dpy);
  return *F->Selection;
}

bool TX11Display::OwnClipboard(std::vector<TSelectionOffer> Offers) {
  return Selection().Own(std::move(Offers));
}

bool TX11Display::OwnsClipboard() {
  return F->Selection && F->Selection->Owns();
}

TSelectionDeadline TX11Display::ClipboardDeadline() const {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(FClipboardReadMs);
}

void TX11Display::SetClipboardReadBound(int Ms) {
  FClipboardReadMs = Ms;
}

std::vector<std::string> TX11Display::ClipboardTargets(TSelectionDeadline Deadline) {
  return Selection().Targets(Deadline, F->InputTime);
}

TSelectionData TX11Display::ReadClipboard(const std::string& Target, size_t MaxBytes,
                                          TSelectionDeadline Deadline) {
  return Selection().Read(Target, MaxBytes, Deadline, F->InputTime);
}

}  // namespace kestra::x11
