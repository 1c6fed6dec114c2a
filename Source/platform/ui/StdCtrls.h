#pragma once

// The standard controls: label, button, check box, edit, combo box and scroll bar.
//
// Change events, by control (a change made by the program fires only where the platform's controls did):
// - TEdit: OnChange after every change of the text, typed or set by the program.
// - TCheckBox: setting Checked to a new value fires OnClick, as a click does.
// - TComboBox: OnChange and OnSelect only when the user picks an entry (list or arrow keys), and OnChange
// when
//   the user edits the text of a csDropDown box; setting ItemIndex or Text by the program fires nothing.
// - TScrollBar: OnChange whenever Position really changes (by the program or the user); OnScroll only for
//   the user's scrolling, before the position is taken.
// - TButton, TLabel: no change events.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class TTimer;

// The editing of one line of text that the edit controls share (the edit, the spin edit and the text part of
// an editable combo box): the caret and the selection, counted in characters (code points); the keys, the
// mouse, the clipboard and the painting. It edits the text of its control; the control calls it from its
// handlers and learns of a change through its TextChanged (Editing() tells a change by the user from one by
// the program, which puts the caret at the end and selects nothing).
//
// Keys: Left, Right, Home and End move the caret, with Shift they extend the selection; Ctrl+A selects all;
// typing, Backspace and Delete replace the selection (or the character before or after the caret);
// Ctrl+C and Ctrl+X copy and cut the selection to the clipboard, Ctrl+V pastes over it (characters the
// control does not take are left out). Mouse: a press places the caret (Shift+press extends the selection),
// a drag selects, a double click selects the word (a run of characters between blanks) under the pointer.
// A read-only text can be selected and copied; a password is never copied or cut.
//
// The text scrolls sideways inside its area so that the caret always shows: whatever moved the caret (keys,
// typing, a paste, the mouse, the program setting the text) or changed the area (the control resized), the
// text is shown from the offset nearest to the last one that keeps the caret inside and leaves no room after
// the text's end while its start is hidden. A drag held beyond the left or right edge keeps scrolling and
// extending the selection, faster the farther the pointer is, until the pointer comes back or is released.
class TLineEditor {
 public:
  // TextArea answers where the text lies in the control (client coordinates).
  TLineEditor(TCustomControl& Owner, std::function<TRect()> TextArea);
  ~TLineEditor();

  char32_t PasswordChar = 0;
  int MaxLength = 0;  // characters that typing and pasting may reach; 0: no limit
  bool ReadOnly = false;
  // Whether a typed or pasted character may enter the text (by default any but the control characters).
  std::function<bool(char32_t)> ValidChar;

  int GetCaret() const { return FCaret; }
  int GetSelStart() const { return std::min(FAnchor, FCaret); }
  int GetSelLength() const { return std::abs(FCaret - FAnchor); }
  std::string GetSelText() const;
  // Selects from Anchor to Caret (each kept inside the text); equal values place the caret.
  void Select(int Anchor, int Caret);
  void SelectAll() { Select(0, Length()); }
  int Length() const;
  // The text as it is shown (password characters in place of the text).
  std::string DisplayText() const;
  // True while the editor itself replaces the text.
  bool Editing() const { return FEditing; }
  // The control's TextChanged: text set by the program puts the caret at the end.
  void TextChanged();
  // Replaces the selection by Text as the user does (limited by MaxLength and ValidChar).
  void ReplaceSelection(const std::u32string& Text);

  // Answer whether the key or press was theirs. X is in the control's client coordinates.
  bool KeyDown(std::uint16_t Key, TShiftState Shift);
  bool KeyPress(char32_t Key);
  void MouseDown(TShiftState Shift, int X);
  void MouseMove(int X);
  void MouseUp();
  // Draws the text in its area, centred in height; with Focused the selection and the caret.
  void Paint(TCanvas& Canvas, bool Focused, bool Enabled) const;

 private:
  std::u32string Chars() const;
  // Where each character boundary of the shown text lies, in pixels from the text's start (0 first).
  std::vector<int> Boundaries() const;
  // The scroll for the area, the boundaries and the caret as they are now (kept for the next time).
  int Scroll(const TRect& Area, const std::vector<int>& Bounds) const;
  int CharAt(int X) const;
  void DragTo(int X);
  void SetText(const std::u32string& Text, int Caret);
  TCustomControl& FOwner;
  std::function<TRect()> FTextArea;
  int FAnchor = 0;
  int FCaret = 0;
  // The scroll follows the caret and the area whenever it is read; it only remembers where it was.
  mutable int FScroll = 0;
  bool FEditing = false;
  bool FMouseSelecting = false;
  int FPointerX = 0;                     // the last pointer position of a drag
  std::unique_ptr<TTimer> FScrollTimer;  // runs while a drag is held beyond an edge
};

// One line of editable text (UTF-8), edited as TLineEditor says. Typed characters pass OnKeyPress first (a
// handler may change or swallow them). MaxLength (0: no limit) limits typed text in characters. With
// PasswordChar set, every character shows as that one.
class TEdit : public TCustomControl {
 public:
  explicit TEdit(TComponent* AOwner);

  char32_t GetPasswordChar() const { return FEditor.PasswordChar; }
  void SetPasswordChar(char32_t Value);
  int GetMaxLength() const { return FEditor.MaxLength; }
  void SetMaxLength(int Value) { FEditor.MaxLength = Value < 0 ? 0 : Value; }
  bool GetReadOnly() const { return FEditor.ReadOnly; }
  void SetReadOnly(bool Value) { FEditor.ReadOnly = Value; }
  // The start of the selection (the caret when nothing is selected); setting it places the caret there.
  int GetSelStart() const { return FEditor.GetSelStart(); }
  void SetSelStart(int Value);
  int GetSelLength() const { return FEditor.GetSelLength(); }
  // Selects Value characters from SelStart.
  void SetSelLength(int Value);
  std::string GetSelText() const { return FEditor.GetSelText(); }
  void SelectAll();
  // The text as it is shown (password characters in place of the text).
  std::string DisplayText() const { return FEditor.DisplayText(); }

  TNotifyEvent OnChange;
  virtual void Change();  // OnChange

  void TextChanged() override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  unsigned GetDialogCode() override { return dlgcWantArrows | dlgcWantChars; }
  void DoEnter() override;
  void DoExit() override;

 protected:
  void Paint() override;
  // Whether a typed character may enter the text (the spin edit takes digits only).
  virtual bool IsValidChar(char32_t Key) const { return Key >= 32 && Key != 127; }
  // Where the text lies in the control.
  virtual TRect TextRect() const;

 private:
  TLineEditor FEditor;
};

// ---- TComboBox ----

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboListWindow;

// A list of entries of which one may be chosen. The list drops down as a pop-up window on a click on the
// arrow (on a csDropDownList box anywhere on it) or Alt+Down / F4, holding the mouse capture, and closes on a
// choice, a press outside it, Escape or the combo box losing the focus; the Up and Down keys choose the
// previous or next entry without dropping the list down. While the list is dropped down it takes the keys:
// Up and Down move its highlight, Enter chooses the highlighted entry and Escape closes it. The list opens
// below the box when it fits on the screen, above it otherwise, with no more rows than fit (a scroll bar
// then shows where they are), and is as wide as its widest entry up to the screen's width. ItemIndex -1 is
// no choice.
// csDropDownList chooses from the list only. csDropDown has a text part edited as TLineEditor says: a press
// on it places the caret, and the keys that the open list does not use go to it; a change there by the user
// chooses no entry (ItemIndex -1) and fires OnChange.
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

  void TextChanged() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  unsigned GetDialogCode() override {
    return FStyle == csDropDown ? dlgcWantArrows | dlgcWantChars : dlgcWantArrows;
  }
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  void DoEnter() override;
  void DoExit() override;
  // The text part of a csDropDown box: its caret and selection.
  const TLineEditor& GetEditor() const { return FEditor; }

 protected:
  void Paint() override;

 private:
  friend class TComboListWindow;
  int ButtonWidth() const;
  TRect TextRect() const;
  TLineEditor FEditor;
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
