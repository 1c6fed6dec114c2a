#pragma once

// The program's backend: real top-level windows on an X server (X11Display.h), their input fed into the
// one dispatch through Pump, and the program's clipboard shared with the other programs of the display
// (X11Clipboard.h) while it runs. Chosen with Application.UseX11(); the tests' default is the
// headless backend.

#include <memory>

#include "UiBackend.h"
#include "X11Display.h"

class TDesktopClipboard;
class TX11Clipboard;

class TX11Backend : public TUiBackend {
 public:
  // Opens the display named by DISPLAY; raises kestra::x11::EX11Error when there is none.
  TX11Backend();
  ~TX11Backend() override;

  TSize ScreenSize() const override;
  TNativeWindow CreateWindow(const TNativeWindowParams& Params) override;
  void DestroyWindow(TNativeWindow Window) override;
  void ShowWindow(TNativeWindow Window, bool Visible) override;
  void SetTitle(TNativeWindow Window, const std::string& Title) override;
  void SetBounds(TNativeWindow Window, const TRect& Bounds) override;
  void SetStayOnTop(TNativeWindow Window, bool StayOnTop) override;
  void SetRegion(TNativeWindow Window, const std::vector<TRect>& Rects) override;
  void BringToFront(TNativeWindow Window) override;
  void Present(TNativeWindow Window, const TVemBitmap32& Surface, const TRect& Area) override;
  void SurfaceWillChange(const TVemBitmap32& Surface) override;
  // Memory shared with the server while MIT-SHM is used.
  std::shared_ptr<TPixelStore> SurfaceStore() override;
  void SetCursor(TNativeWindow Window, int Cursor, const TCursorImage* Image) override;
  bool Pump(const std::function<void(const TUiEvent&)>& Deliver, int TimeoutMs) override;
  bool IsHeadless() const override { return false; }

  // The connection itself (tests read pixels back through it).
  kestra::x11::TX11Display& Display() { return *FDisplay; }

  // The neutral event of a server event; false for one the dispatch does not take. An event keeps the
  // server's time stamp, which tells when the user acted however late the program takes the event; one
  // without (CurrentTime, as a program that sends events itself may leave it) is stamped with the process
  // clock.
  static bool Translate(const kestra::x11::TX11Event& In, TUiEvent& Out);

 private:
  std::unique_ptr<kestra::x11::TX11Display> FDisplay;
  std::shared_ptr<TX11Clipboard> FClipboard;
  std::shared_ptr<TDesktopClipboard> FReplacedClipboard;  // installed before ours, put back at the end
};
