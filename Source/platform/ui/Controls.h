#pragma once

// Controls: the base classes of everything shown in a window, and the one input dispatch.
//
// A control has a parent (a windowed control) and bounds in its parent's client area; a form is a top-level
// window with bounds on the screen. Every top-level window (a form or a pop-up tool window) owns one 32-bit
// surface; its controls paint into that surface through their canvas, moved to their place and clipped to
// what is visible of them. The backend (UiBackend.h) shows the surface and feeds input back into the dispatch
// (Forms.h: TApplication), which applies the rules below.
//
// Input rules of the dispatch:
// - Mouse positions handed to a control are in its client coordinates. A press goes to the enabled control
//   under the pointer (a disabled control's press goes to its nearest enabled parent), or to the control that
//   holds the mouse capture. A left press on a control with csCaptureMouse captures the mouse until the left
//   release; the captor receives every move and release, wherever the pointer is.
// - A single click: MouseDown, then at the release Click (csClickEvents, pointer still inside) and MouseUp.
//   A second press of the same button within the double-click time (500 ms) and 2 pixels of the first, on a
//   control with csDoubleClicks: MouseDown, MouseUp, then DblClick, MouseDown with ssDouble, MouseUp (no
//   second Click). The time is that of the presses' time stamps (the X server's for its presses), not when
//   the program gets to them.
// - A press does not move the keyboard focus by itself: a control that takes the focus when clicked does so
//   in its MouseDown. A press on another form activates that form.
// - Enter and leave: the control under the pointer gets CMMouseEnter when the pointer arrives and
//   CMMouseLeave when it goes (leaving the window included). While a control holds the capture only the
//   captor gets them: leave when the pointer moves off it, enter when it comes back.
// - Wheel: to the focused control of the window, else to the control under the pointer; DoMouseWheel fires
//   OnMouseWheel, then (when not handled) OnMouseWheelUp/OnMouseWheelDown once per 120 accumulated; an
//   unhandled wheel goes on to the parent.
// - Keys go to the focused control. Tab, the arrows, Enter and Escape are dialog keys: unless the control
//   claims them (GetDialogCode, CMWantSpecialKey), the form gets CMDialogKey first (Tab and arrows move the
//   focus; buttons take Enter and Escape, and Escape that none took closes a modal form as cancelled); a
//   key the form used goes no further. Otherwise KeyDown (OnKeyDown), then for keys that produce text
//   KeyPress (OnKeyPress) with each character, and KeyUp at the release. A handler that sets the key to 0
//   stops its default processing.
// - A right release fires DoContextPopup (OnContextPopup) before MouseUp; unless handled, the control's
//   popup menu (or its nearest parent's) pops up at the pointer.
// - Drag and drop: BeginDrag starts at once or once the pointer has moved the threshold (5 pixels) with the
//   button down. While dragging, the control under the pointer gets DragOver with dsDragEnter, dsDragMove and
//   dsDragLeave; its Accept chooses the cursor (the source's DragCursor or crNoDrop). At the left release the
//   target gets DragOver with dsDragLeave, then DragDrop when it accepted; the source always gets DoEndDrag
//   (OnEndDrag) with the target, or nullptr when nothing accepted. Escape cancels the drag.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "GraphicsTypes.h"
#include "KeyCodes.h"

class TVemBitmap32;
class TControl;
class TWinControl;
class TForm;
class TControlCanvas;

// ---- Cursors ----

// A cursor number: the standard shapes are below 0; numbers above 0 are the program's own pictures in
// Screen's cursor table (Forms.h).
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;
inline constexpr TCursor crSize = -22;

// ---- Input types ----

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state: keys and buttons held, as bits.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1u << 0;
inline constexpr TShiftState ssAlt = 1u << 1;
inline constexpr TShiftState ssCtrl = 1u << 2;
inline constexpr TShiftState ssLeft = 1u << 3;
inline constexpr TShiftState ssRight = 1u << 4;
inline constexpr TShiftState ssMiddle = 1u << 5;
inline constexpr TShiftState ssDouble = 1u << 6;

// What a control answers to the dialog-code query (GetDialogCode): the dialog keys it handles itself.
inline constexpr unsigned dlgcWantArrows = 0x0001;
inline constexpr unsigned dlgcWantTab = 0x0002;
inline constexpr unsigned dlgcWantAllKeys = 0x0004;
inline constexpr unsigned dlgcWantChars = 0x0080;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// Control style bits.
using TControlStyle = unsigned;
inline constexpr TControlStyle csAcceptsControls = 1u << 0;
inline constexpr TControlStyle csCaptureMouse = 1u << 1;
inline constexpr TControlStyle csClickEvents = 1u << 2;
inline constexpr TControlStyle csDoubleClicks = 1u << 3;
inline constexpr TControlStyle csOpaque = 1u << 4;  // Paint covers the whole control: no background fill
inline constexpr TControlStyle csReplicatable = 1u << 5;
inline constexpr TControlStyle csSetCaption = 1u << 6;
inline constexpr TControlStyle csNoStdEvents = 1u << 7;  // no OnMouse*/OnKey* events

// An object that a drag carries instead of its source control (set by OnStartDrag).
class TDragObject : public TObject {};

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// MousePos is in screen coordinates.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent =
    std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
// Key is one character (a Unicode code point); 0 swallows it.
using TKeyPressEvent = std::function<void(TObject* Sender, char32_t& Key)>;
// MousePos is in client coordinates; (-1, -1) when the popup was asked for from the keyboard.
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;
using TCanResizeEvent = std::function<void(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)>;

// What the dispatch needs of a popup menu (the menu control derives from it): pop up at a screen position.
class TPopupMenuBase : public TComponent {
 public:
  using TComponent::TComponent;
  virtual void Popup(int X, int Y) = 0;
  // The control whose right click popped the menu up (nullptr when popped up by code, and once that control
  // is freed).
  TControl* GetPopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TControl* Value);
  bool AutoPopup = true;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TControl* FPopupComponent = nullptr;
};

// ---- TControl ----

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // ---- Parent and place ----
  TWinControl* GetParent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  int GetLeft() const { return FLeft; }
  int GetTop() const { return FTop; }
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  // Moves and sizes the control (negative sizes count as 0); OnCanResize may change or refuse a new size;
  // a new size calls Resize (OnResize) and realigns the children.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect GetBoundsRect() const { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  // The client area is the whole control.
  int GetClientWidth() const { return FWidth; }
  int GetClientHeight() const { return FHeight; }
  void SetClientWidth(int Value) { SetWidth(Value); }
  void SetClientHeight(int Value) { SetHeight(Value); }
  TRect GetClientRect() const { return TRect{0, 0, FWidth, FHeight}; }
  // Screen position of client point (0, 0).
  TPoint GetClientOrigin() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  // ---- State ----
  bool GetVisible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and all its parents, up to a top-level window that is shown.
  bool IsShowing() const;
  bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);
  // Enabled itself and all its parents.
  bool IsEnabledInTree() const;
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  TAlign GetAlign() const { return FAlign; }
  void SetAlign(TAlign Value);
  bool GetAutoSize() const { return FAutoSize; }
  virtual void SetAutoSize(bool Value);
  TCursor GetCursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  TFont& GetFont() { return FFont; }
  void SetFont(const TFont& Value);
  // Caption and text are one string (UTF-8); a change calls TextChanged.
  const std::string& GetText() const { return FText; }
  void SetText(const std::string& Value);
  const std::string& GetCaption() const { return FText; }
  void SetCaption(const std::string& Value) { SetText(Value); }
  TPopupMenuBase* GetPopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenuBase* Value);
  TControlStyle ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TCursor DragCursor = crDrag;
  TDragMode DragMode = dmManual;
  int Tag = 0;

  // ---- Painting ----
  // Marks the control to be painted again at the next round of the loop (ProcessMessages).
  virtual void Invalidate();
  // Paints the control now (and shows it).
  virtual void Repaint();
  void Refresh() { Repaint(); }
  // Paints whatever is marked in the control's window now.
  virtual void Update();
  // Top of the siblings / bottom of them.
  void BringToFront();
  void SendToBack();

  // ---- Mouse ----
  bool GetMouseCapture() const;
  void SetMouseCapture(bool Value);

  // ---- Drag and drop ----
  // Starts dragging this control: at once, or after the pointer has moved Threshold pixels (-1: 5) with the
  // button down.
  void BeginDrag(bool Immediate, int Threshold = -1);
  // Ends a drag of this control: with Drop on the current target when it accepts, else cancelled.
  void EndDrag(bool Drop);
  bool Dragging() const;

  // ---- Sizing ----
  // Asks for the size that AutoSize sets; answers whether it may change (the default: false).
  virtual bool CanAutoSize(int& NewWidth, int& NewHeight);
  // Applies AutoSize now.
  virtual void AdjustSize();

  // ---- Events ----
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TContextPopupEvent OnContextPopup;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  TStartDragEvent OnStartDrag;
  TNotifyEvent OnResize;
  TCanResizeEvent OnCanResize;

  // ---- Handlers the dispatch calls ----
  // An override that keeps the event calls the inherited handler.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);  // OnMouseDown
  virtual void MouseMove(TShiftState Shift, int X, int Y);                       // OnMouseMove
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);    // OnMouseUp
  virtual void Click();                                                          // OnClick
  virtual void DblClick();                                                       // OnDblClick
  // Answers whether the wheel was handled, or a handler freed the control (an override goes on with the
  // control only when it answers false). MousePos in screen coordinates.
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);  // OnMouseWheelDown
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);    // OnMouseWheelUp
  virtual void DoContextPopup(TPoint MousePos, bool& Handled);        // OnContextPopup
  virtual void CMMouseEnter();                                        // OnMouseEnter
  virtual void CMMouseLeave();                                        // OnMouseLeave
  // Whether the pointer is over the control: set by CMMouseEnter and cleared by CMMouseLeave of this class
  // (an override that skips the inherited handler leaves it as it was).
  bool GetMouseInControl() const { return FMouseInControl; }
  // Sets the flag without entering or leaving: a container that shows the hover on one of its controls
  // moves the mark from another one, whose enter and leave events must not fire.
  void SetMouseInControl(bool Value) { FMouseInControl = Value; }
  // Accept starts false; the default sets it true when OnDragOver is assigned and lets OnDragOver decide.
  virtual void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int X, int Y);   // OnDragDrop
  virtual void DoStartDrag(TDragObject*& DragObject);     // OnStartDrag
  virtual void DoEndDrag(TObject* Target, int X, int Y);  // OnEndDrag
  virtual void Resize();                                  // OnResize
  virtual void TextChanged() { Invalidate(); }

  // ---- For the dispatch, the painter and the controls built on this one ----
  // The top-level window the control lives in (nullptr when it has none).
  TWinControl* GetTopLevel() const;
  // The control's position in its window's surface.
  TPoint SurfaceOrigin() const;
  // The part of the control visible in its window's surface (surface coordinates; empty when hidden).
  TRect SurfaceVisibleRect() const;
  // The window's surface (nullptr when the control has no shown window).
  TVemBitmap32* WindowSurface() const;
  // The window's surface to draw on: returns once the surface's last Present has been taken.
  TVemBitmap32* SurfaceToDraw() const;
  // Paints this control (and its children) into its window's surface; called by the painter with the part
  // of the surface to redo.
  virtual void PaintTo(const TRect& SurfaceDirty);

 protected:
  // The background fill and Paint of this control alone (not its children).
  virtual void PaintSelf(const TRect& SurfaceDirty);
  // Called by SetParent before and after the change.
  virtual void ParentChanged() {}
  virtual void VisibleChanged();
  virtual void EnabledChanged();
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TWinControl* FParent = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;

 private:
  friend class TWinControl;
  friend class TApplication;
  friend class TForm;
  bool FVisible = true;
  bool FEnabled = true;
  bool FAutoSize = false;
  TColor FColor = clSilver;
  TAlign FAlign = alNone;
  TCursor FCursor = crDefault;
  TFont FFont;
  std::string FText;
  TPopupMenuBase* FPopupMenu = nullptr;
  int FWheelAccumulator = 0;
  bool FMouseInControl = false;
};

// ---- TWinControl ----

// A control that can hold other controls and take the keyboard focus. A windowed control without a parent
// that is shown becomes a top-level window (TForm, or a pop-up tool window when SetPopupWindow is set).
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int GetControlCount() const { return static_cast<int>(FControls.size()); }
  // Child I in paint order (the last is on top); raises EListError "List index out of bounds (%d)".
  TControl* GetControl(int I) const;
  // The enabled (or any, with AllowDisabled) visible child at client point P, the topmost first; with
  // AllowWinControls false only graphic (non-windowed) children count. nullptr when none.
  TControl* ControlAtPos(TPoint P, bool AllowDisabled, bool AllowWinControls = true) const;
  // Lays the children out by their Align.
  virtual void AlignControls();

  // ---- Focus ----
  bool GetTabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  int GetTabOrder() const;
  void SetTabOrder(int Value);
  // Showing and enabled, itself and all parents, in a window that is not disabled by a modal form.
  virtual bool CanFocus() const;
  bool Focused() const;
  // Makes this control the focused one of its form; raises EInvalidOperation "Cannot focus a disabled or
  // invisible window" when it cannot take the focus.
  virtual void SetFocus();
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  virtual void DoEnter();  // OnEnter
  virtual void DoExit();   // OnExit

  // ---- Keys ----
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  virtual void KeyDown(std::uint16_t& Key, TShiftState Shift);  // OnKeyDown
  virtual void KeyUp(std::uint16_t& Key, TShiftState Shift);    // OnKeyUp
  virtual void KeyPress(char32_t& Key);                         // OnKeyPress
  // The dialog keys the control handles itself (dlgc* bits; none by default).
  virtual unsigned GetDialogCode();
  // Answers true to claim a dialog key for KeyDown (the default: false).
  virtual bool CMWantSpecialKey(std::uint16_t Key, TShiftState Shift);
  // A dialog key offered to the window: the default offers it to each child; answers true when one used it.
  virtual bool CMDialogKey(std::uint16_t Key, TShiftState Shift);

  // ---- Top-level windows ----
  // A windowed control shown as a borderless pop-up tool window of its own (hints, magnifiers, menus); its
  // Left and Top are screen positions. With a parent it is shown only while its parent is, but it is not
  // painted or hit inside the parent. Setting it hides the control.
  void SetPopupWindow(bool Value);
  bool IsPopupWindow() const { return FPopupWindow; }
  // A pop-up window that the pointer passes through to what lies below it. Set before it is shown.
  void SetMouseTransparent(bool Value) { FMouseTransparent = Value; }
  bool IsMouseTransparent() const { return FMouseTransparent; }
  // True for a control that is its own top-level window.
  virtual bool IsTopLevelWindow() const { return FPopupWindow; }
  // The native window of a top-level window that is shown (0 otherwise).
  std::uint64_t GetHandle() const;
  // Limits the visible part of a top-level window to the rectangles (client coordinates); empty: all.
  void SetWindowRegion(const std::vector<TRect>& Rects);
  const std::vector<TRect>& GetWindowRegion() const { return FRegion; }
  // The focused control inside this top-level window (nullptr when none).
  TWinControl* GetFocusedControl() const { return FFocusedControl; }

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Invalidate() override;
  void PaintTo(const TRect& SurfaceDirty) override;
  void TextChanged() override;

 protected:
  void VisibleChanged() override;
  void EnabledChanged() override;
  // Creates or drops the native window as the control's showing state changes.
  void UpdateNativeWindow();
  void UpdatePopupsInside();
  // The title of the native window (a form's caption).
  virtual std::string NativeTitle() const { return GetText(); }
  virtual bool NativeStayOnTop() const { return false; }
  virtual bool NativeBorderless() const { return FPopupWindow; }
  // Called when the window becomes or stops being the active window.
  virtual void Activated() {}
  virtual void Deactivated() {}

 private:
  friend class TControl;
  friend class TApplication;
  friend class TForm;
  friend class TScreen;
  friend class TControlCanvas;
  struct TWindowState;

  void InsertChild(TControl* C);
  void RemoveChild(TControl* C);
  void ChildGone(TControl* C);
  void SetFocusedControl(TWinControl* C);

  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  bool FTabStop = false;
  bool FPopupWindow = false;
  bool FMouseTransparent = false;
  bool FAligning = false;
  std::vector<TRect> FRegion;
  TWinControl* FFocusedControl = nullptr;  // top-level windows only
  std::unique_ptr<TWindowState> FWindow;   // top-level windows while shown
};

// ---- Canvas of a control ----

// Draws into the surface of the control's window at the control's place, clipped to what is visible of the
// control (the rest of the TCanvas interface is the graphics canvas). Valid for painting at any time while
// the control is shown; drawing outside Paint is shown at the next round of the loop.
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl& Control) : FControl(Control) {}
  // Moves the origin and clip to the control's current place (done before each Paint and each draw).
  void Prepare();
  int SurfaceWidth() const override;
  int SurfaceHeight() const override;
  void FillSpan(int X1, int X2, int Y, TColor32 Color) override;
  void WriteRow(int X, int Y, const TColor32* Colors, int Count) override;
  void ReadRow(int X, int Y, TColor32* Colors, int Count) const override;
  void SurfaceChanged() override;
  // Set while the control's Paint runs: the clip then stays on the part being painted.
  bool Painting = false;

 private:
  TControl& FControl;
};

// A windowed control that paints itself on its canvas.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  // The canvas at the control's place in its window (prepared on each access).
  TCanvas& GetCanvas();

 protected:
  // Draws the control; the default draws nothing (the background is filled with Color first unless the
  // control is csOpaque).
  virtual void Paint() {}
  void PaintSelf(const TRect& SurfaceDirty) override;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

// A control without a window of its own that paints on its parent's surface.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas& GetCanvas();

 protected:
  virtual void Paint() {}
  void PaintSelf(const TRect& SurfaceDirty) override;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

// A window region: the rectangle (X1, Y1)-(X2, Y2) (right and bottom outside) with its corners rounded by an
// ellipse W wide and H high, as one rectangle per run of equal rows. A pixel row belongs where its centre
// lies inside the rounded shape.
std::vector<TRect> RoundRectRegion(int X1, int Y1, int X2, int Y2, int W, int H);

// The capture holder (nullptr when none) and setting it directly.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* Control);
// The double-click time in milliseconds, how far (in pixels, on each axis) a second press may be from the
// first to make a double click, and the drag threshold in pixels.
inline constexpr int DoubleClickTimeMs = 500;
inline constexpr int DoubleClickDistancePixels = 2;
inline constexpr int DragThresholdPixels = 5;
