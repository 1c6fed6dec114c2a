#pragma once

// The test robot: acts as the user on the headless backend. It sends presses, moves, releases, double clicks,
// wheel turns, keys and drags through the application's one dispatch, exactly as a backend's pump would, and
// reads back surfaces, cursors, message boxes and modal results.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Forms.h"
#include "HeadlessBackend.h"
#include "UiState.h"

class TTestRobot {
 public:
  // Puts a fresh headless backend in place and clears the dispatch (no window may be shown).
  TTestRobot();
  ~TTestRobot();
  TTestRobot(const TTestRobot&) = delete;
  TTestRobot& operator=(const TTestRobot&) = delete;

  THeadlessBackend& Backend() { return *FBackend; }

  // ---- Pointer ----
  // Moves the pointer to client point (X, Y) of Control (a motion event of its window).
  void MoveTo(TControl& Control, int X, int Y, TShiftState Shift = 0);
  // The pointer leaves the window it is in.
  void LeaveWindow();
  void Press(TMouseButton Button, TShiftState Shift = 0);
  void Release(TMouseButton Button, TShiftState Shift = 0);
  // Move, press and release; then the time moves past the double-click time, so that the next click is a
  // single one.
  void Click(TControl& Control, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = 0);
  // Two presses and releases at the same place and time.
  void DoubleClick(TControl& Control, int X, int Y, TShiftState Shift = 0);
  // Press on From at (X1, Y1), moves in Steps steps to To at (X2, Y2), release.
  void Drag(TControl& From, int X1, int Y1, TControl& To, int X2, int Y2, int Steps = 4,
            TMouseButton Button = mbLeft);
  // A wheel turn at the pointer (multiples of 120, positive away from the user).
  void Wheel(int Delta, TShiftState Shift = 0);

  // ---- Keys ----
  // Key down (with the text it produces) and key up, to the active window.
  void KeyDown(std::uint16_t Key, TShiftState Shift = 0, const std::string& Text = "");
  void KeyUp(std::uint16_t Key, TShiftState Shift = 0);
  void Key(std::uint16_t Key, TShiftState Shift = 0, const std::string& Text = "");
  // Types UTF-8 text: a key down and up for each character (letters and digits with their key codes).
  void Type(const std::string& Text);

  // ---- Windows ----
  // The window manager asks the form's window to close.
  void CloseWindow(TForm& Form);
  // The window manager gives the window of Window (a top-level control) a new size, at its place.
  void ResizeWindow(TWinControl& Window, int Width, int Height);
  // Runs the application's loop once without waiting.
  void ProcessMessages() { Application.ProcessMessages(); }

  // ---- Reading back ----
  // The surface of Control's window after painting what is pending.
  const TVemBitmap32& Surface(TControl& Control);
  // The colour at client point (X, Y) of Control, after painting what is pending.
  TColor32 Pixel(TControl& Control, int X, int Y);
  TCursor ShownCursor() const { return Screen.GetShownCursor(); }
  // The cursor last set on the window of Control.
  TCursor WindowCursor(TControl& Control) const;

  // ---- Modal windows and message boxes ----
  // The next ShowModal runs Answer with its form (which then clicks, types or sets ModalResult).
  void QueueModal(std::function<void(TForm&)> Answer);
  void QueueModalResult(TModalResult Result);
  // The next message box answers Answer (IDOK ...).
  void QueueMessageBoxAnswer(int Answer);
  const std::vector<TMessageBoxRecord>& MessageBoxes() const;

  // The time stamp of the next event; it never runs behind the clock.
  std::int64_t Time();
  void AdvanceTime(std::int64_t Ms) { FTimeOffset += Ms; }

 private:
  void Send(TUiEvent Event);
  TUiEvent ButtonEvent(TUiEventKind Kind, TMouseButton Button, TShiftState Shift);
  TNativeWindow PointerWindow() const;
  THeadlessBackend* FBackend = nullptr;
  TNativeWindow FWindow = 0;
  TPoint FClient;
  unsigned FButtons = 0;
  std::int64_t FTimeOffset = 0;
  std::int64_t FLastTime = 0;
};
