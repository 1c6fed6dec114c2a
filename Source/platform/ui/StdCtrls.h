#pragma once

// The standard controls: label, button, check box, edit, combo box and scroll bar.
//
// Change events, by control (a change made by the program fires only where the platform's controls did):
// - TEdit: OnChange after every change of the text, typed or set by the program.
// - TCheckBox: setting Checked to a new value fires OnClick, as a click does.
// - TComboBox: OnChange and OnSelect only when the user picks an entry (list or arrow keys); setting
//   ItemIndex or Text by the program fires nothing.
// - TScrollBar: OnChange whenever Position really changes (by the program or the user); OnScroll only for
//   the user's scrolling, before the position is taken.
// - TButton, TLabel: no change events.

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "ControlDrawing.h"
#include "Controls.h"
#include "Forms.h"

// ---- TLabel ----

// A caption drawn on its parent. With AutoSize (the default) it takes the size of its text; it never takes
// the focus. Transparent leaves the parent's picture behind the text.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);

  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout GetLayout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool Value);

  bool CanAutoSize(int& NewWidth, int& NewHeight) override;
  void TextChanged() override;

 protected:
  void Paint() override;

 private:
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FTransparent = false;
};

// ---- TButton ----

// A push button. A click (mouse release inside, Space or Enter while focused, Enter when Default, Escape
// when Cancel) fires OnClick and then, when ModalResult is not mrNone, sets it as the form's modal result.
class TButton : public TCustomControl {
 public:
  explicit TButton(TComponent* AOwner);

  TModalResult ModalResult = mrNone;
  bool GetDefault() const { return FDefault; }
  void SetDefault(bool Value) { FDefault = Value; }
  bool GetCancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  bool IsPressed() const { return FPressed; }

  void Click() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  void KeyUp(std::uint16_t& Key, TShiftState Shift) override;
  bool CMDialogKey(std::uint16_t Key, TShiftState Shift) override;
  void DoEnter() override;
  void DoExit() override;

 protected:
  void Paint() override;

 private:
  bool FDefault = false;
  bool FCancel = false;
  bool FPressed = false;        // drawn pushed in
  bool FMouseTracking = false;  // left button went down on the button
  bool FKeyDown = false;        // Space went down on the button
};

// ---- TCheckBox ----

class TCheckBox : public TCustomControl {
 public:
  explicit TCheckBox(TComponent* AOwner);

  bool GetChecked() const { return FChecked; }
  // A new value fires OnClick.
  void SetChecked(bool Value);
  TAlignment GetAlignment() const { return FAlignment; }  // taLeftJustify: caption left of the box
  void SetAlignment(TAlignment Value);

  // A click (mouse or Space) toggles Checked, which fires OnClick.
  void Click() override;
  void KeyPress(char32_t& Key) override;

 protected:
  void Paint() override;

 private:
  bool FChecked = false;
  TAlignment FAlignment = taRightJustify;
};

// ---- TEdit ----

// One line of editable text (UTF-8). The caret sits between characters (SelStart counts code points). Typed
// characters pass OnKeyPress first (a handler may change or swallow them); Backspace and Delete remove the
// character before or after the caret; Left, Right, Home and End move it. MaxLength (0: no limit) limits
// typed text in characters. With PasswordChar set, every character shows as that one.
class TEdit : public TCustomControl {
 public:
  explicit TEdit(TComponent* AOwner);

  char32_t GetPasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char32_t Value);
  int GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(int Value) { FMaxLength = Value < 0 ? 0 : Value; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  int GetSelStart() const { return FCaret; }
  void SetSelStart(int Value);
  // The text as it is shown (password characters in place of the text).
  std::string DisplayText() const;

  TNotifyEvent OnChange;
  virtual void Change();  // OnChange

  void TextChanged() override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  unsigned GetDialogCode() override { return dlgcWantArrows | dlgcWantChars; }
  void DoEnter() override;
  void DoExit() override;

 protected:
  void Paint() override;
  // Whether a typed character may enter the text (the spin edit takes digits only).
  virtual bool IsValidChar(char32_t Key) const { return Key >= 32 && Key != 127; }

 private:
  void ReplaceText(const std::u32string& Text, int Caret);
  std::u32string Chars() const;
  char32_t FPasswordChar = 0;
  int FMaxLength = 0;
  bool FReadOnly = false;
  int FCaret = 0;
  bool FSettingText = false;
};

// ---- TComboBox ----

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboListWindow;

// A list of entries of which one may be chosen. The list drops down as a pop-up window under the control on a
// click (or Alt+Down / F4), holding the mouse capture, and closes on a choice, a press outside it, Escape or
// the combo box losing the focus; the Up and Down keys choose the previous or next entry without dropping
// the list down. While the list is dropped down it takes the keys: Up and Down move its highlight, Enter
// chooses the highlighted entry and Escape closes it. ItemIndex -1 is no choice. Both styles choose from the
// list only (no typing into the text).
class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;

  TStringList& GetItems() { return FItems; }
  const TStringList& GetItems() const { return FItems; }
  // -1 also when the entry chosen has since been deleted from the items.
  int GetItemIndex() const { return FItemIndex < FItems.GetCount() ? FItemIndex : -1; }
  // By the program: fires nothing; an index outside the items chooses nothing (-1).
  void SetItemIndex(int Value);
  TComboBoxStyle GetStyle() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  int DropDownCount = 8;
  bool GetDroppedDown() const;
  void SetDroppedDown(bool Value);
  // The dropped-down list window (nullptr when closed); for tests and the robot. Row i of the list is
  // ListRowHeight() pixels high from y = 1.
  TWinControl* GetListWindow() const;
  int ListRowHeight() const;
  // The choice of a user (as a click in the list): sets ItemIndex and fires OnChange and OnSelect when it
  // changed. Used by the list window and the keys.
  void SelectByUser(int Index);

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  unsigned GetDialogCode() override { return dlgcWantArrows; }
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  void DoExit() override;

 protected:
  void Paint() override;

 private:
  friend class TComboListWindow;
  TStringList FItems;
  int FItemIndex = -1;
  TComboBoxStyle FStyle = csDropDown;
  TComboListWindow* FList = nullptr;  // owned as a component; kept hidden between drop-downs
};

// ---- TScrollBar ----

enum TScrollBarKind { sbHorizontal, sbVertical };
enum TScrollCode {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};
using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

// The height of a horizontal scroll bar (and the width of a vertical one): the layer's metric, which a new
// scroll bar takes and which controls that keep room for one reserve.
int HorzScrollBarHeight();

// A scroll bar with arrow buttons at both ends and a thumb. Position runs from Min to Max - PageSize + 1
// (Max when PageSize is 0). The arrows move it by SmallChange, a click on the track by LargeChange, the
// thumb follows a drag; the arrow keys and Page Up/Down do the same while it is focused.
class TScrollBar : public TCustomControl {
 public:
  explicit TScrollBar(TComponent* AOwner);

  TScrollBarKind GetKind() const { return FKind; }
  void SetKind(TScrollBarKind Value);
  int GetMin() const { return FMin; }
  int GetMax() const { return FMax; }
  int GetPosition() const { return FPosition; }
  int GetPageSize() const { return FPageSize; }
  void SetMin(int Value) { SetParams(FPosition, Value, FMax); }
  void SetMax(int Value) { SetParams(FPosition, FMin, Value); }
  void SetPosition(int Value) { SetParams(Value, FMin, FMax); }
  // Raises EInvalidOperation "Scroll bar property out of range" when Max < Min or PageSize is above the
  // range; the position is kept inside the range.
  void SetParams(int APosition, int AMin, int AMax);
  void SetPageSize(int Value);
  int SmallChange = 1;
  int LargeChange = 1;

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  unsigned GetDialogCode() override { return dlgcWantArrows; }

 protected:
  void Paint() override;
  // The user's scrolling: OnScroll may change the position, which is then taken (OnChange when it changed).
  void Scroll(TScrollCode Code, int Pos);

 private:
  int MaxPosition() const;
  int ArrowSize() const;
  TRect ThumbRect() const;
  TScrollBarKind FKind = sbHorizontal;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  int FPageSize = 0;
  bool FDragging = false;
  int FDragOffset = 0;
};
