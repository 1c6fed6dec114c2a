#pragma once

// State shared by the controls, the forms and the dispatch; not part of the layer's interface.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "DCM32.h"
#include "Forms.h"

struct TWinControl::TWindowState {
  TNativeWindow Handle = 0;
  TVemBitmap32 Surface;
  TRect Dirty;  // to paint again (surface coordinates)
  TRect Shown;  // changed since the last Present
  bool MovedByBackend = false;
};

struct TMessageBoxRecord {
  std::string Text;
  std::string Caption;
  unsigned Flags = 0;
  int Answer = 0;
};

struct TApplication::TDispatchState {
  TControl* Capture = nullptr;
  TControl* MouseControl = nullptr;  // under the pointer, for enter and leave
  TNativeWindow PointerWindow = 0;
  TPoint PointerScreen;
  bool PointerInWindow = false;

  // The last press, for double clicks.
  TControl* LastPressControl = nullptr;
  TUiButton LastPressButton = TUiButton::None;
  std::int64_t LastPressTime = 0;
  TUiClock LastPressClock = TUiClock::Process;
  TPoint LastPressScreen;
  TControl* Clicked = nullptr;  // a left press that becomes a click at its release

  // Drag and drop.
  TControl* DragSource = nullptr;
  TDragObject* DragObject = nullptr;
  bool DragPending = false;
  bool DragActive = false;
  TPoint DragStart;
  int DragThreshold = DragThresholdPixels;
  TControl* DragTarget = nullptr;
  bool DragAccepted = false;

  // Pointers to controls that an event handler may destroy; cleared when the control goes.
  std::vector<TControl**> Watches;

  std::vector<TForm*> ModalStack;
  std::deque<std::function<void(TForm&)>> ModalAnswers;
  std::deque<int> MessageBoxAnswers;
  std::vector<TMessageBoxRecord> MessageBoxes;
  std::vector<TControl*> Released;  // freed at the next round of the loop

  TNativeWindow CursorWindow = 0;
  TCursor CursorShown = crDefault;
  bool CursorValid = false;
};

// Keeps a pointer to a control valid for one scope: it becomes nullptr when the control is destroyed.
class TControlWatch {
 public:
  TControlWatch(TApplication::TDispatchState& State, TControl*& Watched);
  // Watches Control itself (nullptr: nothing), across an event to the program, which may free it.
  explicit TControlWatch(TControl* Control);
  ~TControlWatch();
  TControlWatch(const TControlWatch&) = delete;
  TControlWatch& operator=(const TControlWatch&) = delete;
  // True once the control watched is destroyed (and for nothing watched).
  bool Gone() const { return *FWatched == nullptr; }

 private:
  TApplication::TDispatchState& FState;
  TControl* FOwn = nullptr;
  TControl** FWatched;
};

// Small rectangle helpers of the layer.
TRect UnionRects(const TRect& A, const TRect& B);
inline bool PointInRect(const TRect& R, TPoint P) {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}
inline TRect OffsetRectBy(const TRect& R, TPoint D) {
  return TRect{R.Left + D.X, R.Top + D.Y, R.Right + D.X, R.Bottom + D.Y};
}
