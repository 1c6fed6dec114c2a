#pragma once

// Forms, the screen and the application: top-level windows, the modal loop, the message loop with posted
// calls and timers, the cursor table and the default exception box.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "UiBackend.h"

// ---- Modal results and message-box answers ----

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

// Message-box flags (buttons in the low nibble, icon in the next) and answers.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_RETRYCANCEL = 0x05;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// ---- TForm ----

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition {
  poDesigned,
  poDefault,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsStayOnTop };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// A top-level window. Left and Top are its place on the screen; its size is its client size (the window
// manager's frame is not counted).
//
// Life cycle: build the form's controls in the constructor of a derived form, then create it through
// TForm::Create<T>(Owner, ...) (or Application.CreateForm), which fires OnCreate once the derived constructor
// has run. OnDestroy fires from TForm's destructor, after a derived form's destructor body; a derived form
// whose OnDestroy needs its members calls DoDestroy() at the start of its own destructor (it fires once).
class TForm : public TCustomControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  template <class T, class... A>
  static T* Create(TComponent* AOwner, A&&... Args) {
    T* form = new T(AOwner, std::forward<A>(Args)...);
    form->DoCreate();
    return form;
  }

  // ---- Appearance ----
  TPosition Position = poDesigned;
  // The border style is taken when the window is created (the next Show); the form style at once.
  TFormBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TFormStyle GetFormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle Value);

  // ---- Showing and closing ----
  // Show places the form by Position the first time it is shown, then shows and activates it.
  void SetVisible(bool Value) override;
  // Asks OnCloseQuery and OnClose (Action caHide by default); caHide hides the form, caFree frees it after
  // the current event (Release), caNone keeps it. Closing the main form terminates the application. Closing
  // a modal form sets ModalResult to mrCancel and lets the modal loop close it.
  void Close();
  // Shows the form modally: the other windows are disabled until ModalResult becomes non-zero (a button with
  // a modal result, Close, Escape that no cancel button took, or code); answers it. Raises EInvalidOperation "Cannot make a visible window
  // modal" for a visible form. In the headless backend the answer comes from the queue of the test robot.
  TModalResult ShowModal();
  TModalResult GetModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool IsModal() const { return FModal; }
  // Frees the form after the events being handled (a posted call).
  void Release();
  bool GetActive() const { return FActive; }
  // The control focused when the form is active.
  TWinControl* GetActiveControl() const { return GetFocusedControl(); }
  void SetActiveControl(TWinControl* Control);
  // Moves the focus to the next (or previous) control in tab order that can take it.
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  // Raises the window above the others and activates it.
  void BringToFront();

  // ---- Events ----
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  void DoCreate();   // OnCreate
  void DoDestroy();  // OnDestroy, once
  virtual bool CloseQuery();

  bool IsTopLevelWindow() const override { return FParent == nullptr || IsPopupWindow(); }
  bool CMDialogKey(std::uint16_t Key, TShiftState Shift) override;

 protected:
  void Paint() override;  // OnPaint
  bool NativeStayOnTop() const override { return FFormStyle == fsStayOnTop; }
  bool NativeBorderless() const override { return FBorderStyle == bsNone; }
  void Activated() override;
  void Deactivated() override;
  virtual void DoShow();
  virtual void DoHide();

 private:
  friend class TApplication;
  friend class TScreen;
  void PlaceByPosition();
  TFormBorderStyle FBorderStyle = bsSizeable;
  TFormStyle FFormStyle = fsNormal;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FActive = false;
  bool FPlaced = false;
  bool FDestroyFired = false;
  bool FCreated = false;
};

// ---- TScreen ----

class TScreen {
 public:
  int GetWidth() const;
  int GetHeight() const;
  // The cursor shown everywhere while it is not crDefault (crHourGlass while busy, crNone to hide the
  // pointer).
  TCursor GetCursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  // The cursor pictures of the program, by number (above 0). A number without a picture shows the arrow.
  void SetCursorImage(TCursor Number, TCursorImage Image);
  const TCursorImage* GetCursorImage(TCursor Number) const;
  // The cursor shown now: the screen's override, the drag cursor, or the cursor of the control under the
  // pointer (its parents' when it has crDefault).
  TCursor GetShownCursor() const { return FShownCursor; }
  // The shown forms, the topmost first.
  int GetFormCount() const;
  TForm* GetForm(int I) const;
  TForm* GetActiveForm() const { return FActiveForm; }
  // The focused control of the active form (nullptr when none).
  TWinControl* GetActiveControl() const;
  // The pointer's last position on the screen.
  TPoint GetCursorPos() const { return FCursorPos; }

 private:
  friend class TApplication;
  friend class TControl;
  friend class TWinControl;
  friend class TForm;
  TCursor FCursor = crDefault;
  TCursor FShownCursor = crDefault;
  std::map<TCursor, TCursorImage> FCursorImages;
  TForm* FActiveForm = nullptr;
  TPoint FCursorPos;
};

// ---- TApplication ----

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
using TMessageBoxHandler =
    std::function<int(const std::string& Text, const std::string& Caption, unsigned Flags)>;

class TTimer;
class TTestRobot;

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // ---- Backend ----
  // The backend in use. Unless one was set, the first use makes it: the X11 backend when the environment
  // variable KESTRA_UI is "x11" (any case; raises when no display opens), else the headless one.
  TUiBackend& Backend();
  // Replaces the backend; only while no window is shown (raises EInvalidOperation otherwise). Null makes the
  // next use choose again.
  void SetBackend(std::unique_ptr<TUiBackend> Backend);
  // Switches to the X11 backend (X11Backend.cpp).
  void UseX11();

  // ---- Forms ----
  std::string Title;
  template <class T, class... A>
  T* CreateForm(A&&... Args) {
    T* form = TForm::Create<T>(this, std::forward<A>(Args)...);
    if (!FMainForm) FMainForm = form;
    return form;
  }
  TForm* GetMainForm() const { return FMainForm; }
  void SetMainForm(TForm* Form) { FMainForm = Form; }

  // ---- Loop ----
  // Shows the main form and handles events until Terminate or the main form closes.
  void Run();
  // Handles every pending event, the posted calls, the timers that are due on the clock, and paints what
  // was invalidated; returns without waiting.
  void ProcessMessages();
  // One round of the loop: as ProcessMessages, but first waits for an event or the next due timer when
  // nothing is pending (the headless backend never waits).
  void HandleMessage();
  void Terminate() { FTerminated = true; }
  bool GetTerminated() const { return FTerminated; }
  // Clears the terminated mark (tests that run several loops).
  void ResetTerminated() { FTerminated = false; }
  // Runs Call at the next round of the loop.
  void Post(std::function<void()> Call);
  // Raises the active (or main) form above the other windows.
  void BringToFront();

  // ---- Errors ----
  // The handler of an exception that leaves an event: OnException when set, else ShowException.
  TExceptionEvent OnException;
  void HandleException(TObject* Sender, const std::exception& E);
  // The default exception box: MessageBox with the exception's text, Title as caption, MB_OK | MB_ICONSTOP.
  void ShowException(const std::exception& E);
  // Shows a message box and answers the button pressed (IDOK ...). The dialogs install the visible box as
  // MessageBoxHandler; without one, the answer comes from the robot's queue (the first button by default)
  // and the text is recorded for it.
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);
  TMessageBoxHandler MessageBoxHandler;

  // ---- The dispatch ----
  // Feeds one event of the backend into the controls (the backend's pump and the test robot call it).
  void DispatchEvent(const TUiEvent& Event);

  // The state of the dispatch (UiState.h); internal to the layer.
  struct TDispatchState;

 private:
  friend class TForm;
  friend class TWinControl;
  friend class TControl;
  friend class TTimer;
  friend class TTestRobot;
  friend class TScreen;
  friend class TControlWatch;
  friend TControl* GetCaptureControl();
  friend void SetCaptureControl(TControl* Control);

  void PumpBackend(int TimeoutMs);
  bool RunPosted();
  bool RunTimers();
  void PaintWindows();
  void PaintWindow(TWinControl& Window);
  std::int64_t MillisecondsToNextTimer() const;
  void CreateNativeWindow(TWinControl& Window);
  void DropWindow(TWinControl& Window);
  void ActivateWindow(TForm* Form);
  void ActivateNextForm(TForm* Leaving);
  bool WindowTakesInput(const TWinControl* Window) const;
  TWinControl* WindowOf(TNativeWindow Handle) const;
  // The topmost window at a screen point that the pointer does not pass through.
  TWinControl* WindowAt(TPoint ScreenPoint) const;
  void DeliverMouse(TWinControl& Window, const TUiEvent& Event);
  void DeliverKey(TWinControl& Window, const TUiEvent& Event);
  void DeliverWheel(TWinControl& Window, const TUiEvent& Event);
  TControl* ControlUnder(TWinControl& Window, TPoint ClientPoint, TPoint& LocalPoint) const;
  void UpdateMouseControl(TControl* Under);
  void UpdateShownCursor();
  void BeginDrag(TControl* Source, bool Immediate, int Threshold);
  void DragMove(TPoint Screen);
  void FinishDrag(bool Drop);
  void ContextPopup(TControl* Target, TPoint Screen);
  void ControlHidden(TControl* Control);
  void ControlGone(TControl* Control);
  void Guarded(TObject* Sender, const std::function<void()>& Call);

  std::unique_ptr<TUiBackend> FBackend;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  std::deque<std::function<void()>> FPosted;
  std::vector<TTimer*> FTimers;
  std::unique_ptr<TDispatchState> FDispatch;
  std::vector<TWinControl*> FWindows;  // shown top-level windows, bottom first
};

extern TScreen Screen;
extern TApplication Application;
