#include "StdCtrls.h"

#include <algorithm>

#include "DCM32.h"
#include "Exception.h"
#include "Utf8.h"

using namespace ControlDrawing;

namespace {

TForm* FormOf(TControl& Control) {
  return dynamic_cast<TForm*>(Control.GetTopLevel());
}

void FocusOnPress(TWinControl& Control) {
  if (!Control.Focused() && Control.CanFocus()) Control.SetFocus();
}

}  // namespace

// ---- TLabel ----

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle = csReplicatable | csSetCaption | csClickEvents | csDoubleClicks;
  SetBounds(0, 0, 65, 17);
  SetAutoSize(true);
}

void TLabel::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout Value) {
  if (FLayout == Value) return;
  FLayout = Value;
  Invalidate();
}

void TLabel::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Invalidate();
}

bool TLabel::CanAutoSize(int& NewWidth, int& NewHeight) {
  TVemBitmap32 probe;
  probe.SetFont(GetFont());
  const TSize ext = probe.TextExtent(GetCaption().empty() ? std::string(" ") : GetCaption());
  NewWidth = GetCaption().empty() ? 0 : ext.cx;
  NewHeight = ext.cy;
  return true;
}

void TLabel::TextChanged() {
  if (GetAutoSize()) AdjustSize();
  Invalidate();
}

void TLabel::Paint() {
  TCanvas& c = GetCanvas();
  if (!FTransparent) Fill(c, GetClientRect(), GetColor());
  c.SetFont(GetFont());
  Caption(c, GetClientRect(), GetCaption(), FAlignment, FLayout, IsEnabledInTree());
}

// ---- TButton ----

TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void TButton::Click() {
  // The form may be freed by the handler; take what is needed first.
  TForm* form = FormOf(*this);
  const TModalResult result = ModalResult;
  TControl::Click();
  if (form != nullptr && result != mrNone) form->SetModalResult(result);
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    FocusOnPress(*this);
    FMouseTracking = true;
    FPressed = true;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseMove(TShiftState Shift, int X, int Y) {
  if (FMouseTracking) {
    const bool inside = X >= 0 && Y >= 0 && X < GetWidth() && Y < GetHeight();
    if (inside != FPressed) {
      FPressed = inside;
      Invalidate();
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && FMouseTracking) {
    FMouseTracking = false;
    FPressed = false;
    Invalidate();
  }
  // The click itself comes from the dispatch (csClickEvents) when the release is inside.
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButton::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE) {
    FKeyDown = true;
    FPressed = true;
    Invalidate();
  } else if (Key == VK_RETURN) {
    Key = 0;
    Click();
  }
}

void TButton::KeyUp(std::uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  if (Key == VK_SPACE && FKeyDown) {
    FKeyDown = false;
    FPressed = false;
    Invalidate();
    Click();
  }
}

bool TButton::CMDialogKey(std::uint16_t Key, TShiftState Shift) {
  if (Shift == 0 && ((Key == VK_RETURN && FDefault) || (Key == VK_ESCAPE && FCancel)) && IsShowing() &&
      IsEnabledInTree()) {
    Click();
    return true;
  }
  return TCustomControl::CMDialogKey(Key, Shift);
}

void TButton::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TButton::DoExit() {
  FPressed = FKeyDown = false;
  Invalidate();
  TCustomControl::DoExit();
}

void TButton::Paint() {
  TCanvas& c = GetCanvas();
  TRect r = GetClientRect();
  if (FDefault || Focused()) r = Frame3D(c, r, kDarkShadow, kDarkShadow);
  r = FPressed ? Frame3D(c, r, kShadow, kShadow) : RaisedEdge(c, r);
  Fill(c, r, GetColor());
  c.SetFont(GetFont());
  TRect text = r;
  if (FPressed) text = TRect{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  Caption(c, text, GetCaption(), taCenter, tlCenter, IsEnabledInTree());
  if (Focused()) c.DrawFocusRect(TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2});
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetChecked(bool Value) {
  if (FChecked == Value) return;
  FChecked = Value;
  Invalidate();
  TControl::Click();
}

void TCheckBox::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}

void TCheckBox::Click() {
  FocusOnPress(*this);
  // SetChecked fires OnClick.
  SetChecked(!FChecked);
}

void TCheckBox::KeyPress(char32_t& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == U' ') {
    Key = 0;
    Click();
  }
}

void TCheckBox::Paint() {
  TCanvas& c = GetCanvas();
  constexpr int box = 13;
  const int top = (GetHeight() - box) / 2;
  const int left = FAlignment == taLeftJustify ? GetWidth() - box : 0;
  TRect inner = SunkenEdge(c, TRect{left, top, left + box, top + box});
  Fill(c, inner, IsEnabledInTree() ? kWindow : kFace);
  if (FChecked) {
    // A tick of two strokes, three pixels thick.
    TPen saved = c.GetPen();
    c.GetPen().SetColor(IsEnabledInTree() ? clBlack : kDisabledText);
    c.GetPen().SetMode(pmCopy);
    c.GetPen().SetWidth(1);
    for (int k = 0; k < 3; ++k) {
      c.MoveTo(inner.Left + 1, inner.Top + 3 + k);
      c.LineTo(inner.Left + 3, inner.Top + 5 + k);
      c.LineTo(inner.Left + 8, inner.Top + k);
    }
    c.GetPen() = saved;
  }
  c.SetFont(GetFont());
  const TRect text = FAlignment == taLeftJustify ? TRect{0, 0, left - 4, GetHeight()}
                                                 : TRect{box + 4, 0, GetWidth(), GetHeight()};
  Caption(c, text, GetCaption(), taLeftJustify, tlCenter, IsEnabledInTree());
  if (Focused() && !GetCaption().empty()) {
    const int w = std::min(text.Width(), c.TextWidth(GetCaption()) + 2);
    const int h = c.TextHeight(GetCaption());
    const int y = (GetHeight() - h) / 2;
    c.DrawFocusRect(TRect{text.Left - 1, y, text.Left - 1 + w, y + h});
  }
}

// ---- TEdit ----

TEdit::TEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  SetTabStop(true);
  SetColor(clWhite);
  SetCursor(crIBeam);
  SetBounds(0, 0, 121, 21);
}

std::u32string TEdit::Chars() const {
  return Utf8Decode(GetText());
}

void TEdit::SetPasswordChar(char32_t Value) {
  if (FPasswordChar == Value) return;
  FPasswordChar = Value;
  Invalidate();
}

void TEdit::SetSelStart(int Value) {
  FCaret = std::clamp(Value, 0, int(Chars().size()));
  Invalidate();
}

std::string TEdit::DisplayText() const {
  if (FPasswordChar == 0) return GetText();
  return Utf8Encode(std::u32string(Chars().size(), FPasswordChar));
}

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

void TEdit::TextChanged() {
  // Text set by the program puts the caret at the end unless the edit itself is replacing it.
  if (!FSettingText) FCaret = int(Chars().size());
  Invalidate();
  Change();
}

void TEdit::ReplaceText(const std::u32string& Text, int Caret) {
  FSettingText = true;
  FCaret = Caret;
  try {
    SetText(Utf8Encode(Text));
  } catch (...) {
    FSettingText = false;
    throw;
  }
  FSettingText = false;
  Invalidate();
}

void TEdit::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  std::u32string chars = Chars();
  FCaret = std::clamp(FCaret, 0, int(chars.size()));
  switch (Key) {
    case VK_LEFT:
      if (FCaret > 0) --FCaret;
      break;
    case VK_RIGHT:
      if (FCaret < int(chars.size())) ++FCaret;
      break;
    case VK_HOME:
      FCaret = 0;
      break;
    case VK_END:
      FCaret = int(chars.size());
      break;
    case VK_DELETE:
      if (!FReadOnly && FCaret < int(chars.size())) {
        chars.erase(size_t(FCaret), 1);
        ReplaceText(chars, FCaret);
      }
      break;
    default:
      return;
  }
  Invalidate();
}

void TEdit::KeyPress(char32_t& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0 || FReadOnly) return;
  std::u32string chars = Chars();
  FCaret = std::clamp(FCaret, 0, int(chars.size()));
  if (Key == 8) {  // Backspace
    if (FCaret > 0) {
      chars.erase(size_t(FCaret - 1), 1);
      ReplaceText(chars, FCaret - 1);
    }
    return;
  }
  if (!IsValidChar(Key)) return;
  if (FMaxLength > 0 && int(chars.size()) >= FMaxLength) return;
  chars.insert(size_t(FCaret), 1, Key);
  ReplaceText(chars, FCaret + 1);
}

void TEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    FocusOnPress(*this);
    // The caret goes to the character boundary nearest to the pointer.
    TCanvas& c = GetCanvas();
    c.SetFont(GetFont());
    const std::u32string shown = Utf8Decode(DisplayText());
    int best = 0, bestDist = std::abs(X - 3);
    for (size_t i = 1; i <= shown.size(); ++i) {
      const int w = c.TextWidth(Utf8Encode(shown.substr(0, i)));
      const int d = std::abs(X - 3 - w);
      if (d < bestDist) best = int(i), bestDist = d;
    }
    FCaret = best;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TEdit::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TEdit::DoExit() {
  Invalidate();
  TCustomControl::DoExit();
}

void TEdit::Paint() {
  TCanvas& c = GetCanvas();
  TRect r = SunkenEdge(c, GetClientRect());
  Fill(c, r, IsEnabledInTree() ? GetColor() : kFace);
  c.SetFont(GetFont());
  const std::string shown = DisplayText();
  const TRect text{r.Left + 1, r.Top, r.Right - 1, r.Bottom};
  Caption(c, text, shown, taLeftJustify, tlCenter, IsEnabledInTree());
  if (Focused()) {
    const std::u32string chars = Utf8Decode(shown);
    const int caret = std::clamp(FCaret, 0, int(chars.size()));
    const int x = text.Left + c.TextWidth(Utf8Encode(chars.substr(0, size_t(caret))));
    const int h = c.TextHeight("Ag");
    const int y = text.Top + (text.Height() - h) / 2;
    Fill(c, TRect{x, y, x + 1, y + h}, clBlack);
  }
}

// ---- TComboBox and its drop-down list ----

// The dropped-down list: a pop-up window under the combo box, one row per entry, the entry under the pointer
// highlighted; a release on a row chooses it.
class TComboListWindow : public TCustomControl {
 public:
  explicit TComboListWindow(TComboBox& Combo) : TCustomControl(&Combo), FCombo(Combo) {
    ControlStyle = csCaptureMouse | csClickEvents | csOpaque;
    SetPopupWindow(true);
    SetColor(clWhite);
    FHot = Combo.GetItemIndex();
  }

  int RowHeight() {
    TCanvas& c = GetCanvas();
    c.SetFont(FCombo.GetFont());
    return c.TextHeight("Ag") + 2;
  }
  int RowAt(int Y) {
    const int h = RowHeight();
    if (Y < 1 || h <= 0) return -1;
    const int row = FTop + (Y - 1) / h;
    return row < FCombo.GetItems().GetCount() ? row : -1;
  }
  void Place() {
    // Each drop-down starts on the current entry.
    FHot = FCombo.GetItemIndex();
    FTop = 0;
    const int count = FCombo.GetItems().GetCount();
    const int rows = std::max(1, std::min(count, std::max(1, FCombo.DropDownCount)));
    FVisibleRows = rows;
    if (FHot >= rows) FTop = FHot - rows + 1;
    const TPoint p = FCombo.ClientToScreen(TPoint{0, FCombo.GetHeight()});
    SetBounds(p.X, p.Y, FCombo.GetWidth(), rows * RowHeight() + 2);
  }

  void MouseMove(TShiftState Shift, int X, int Y) override {
    const int row = RowAt(Y);
    if (row >= 0 && row != FHot) {
      FHot = row;
      Invalidate();
    }
    TCustomControl::MouseMove(Shift, X, Y);
  }
  // The list holds the mouse capture while dropped down: a press outside it closes it, a release after a
  // press inside chooses the row under the pointer.
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (X < 0 || Y < 0 || X >= GetWidth() || Y >= GetHeight()) {
      FCombo.SetDroppedDown(false);
      return;
    }
    FPressed = true;
    SetMouseCapture(true);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (!FPressed || Button != mbLeft) {
      // The release of the press that dropped the list down.
      if (FCombo.GetDroppedDown()) SetMouseCapture(true);
      return;
    }
    FPressed = false;
    const int row = (X >= 0 && X < GetWidth()) ? RowAt(Y) : -1;
    TComboBox& combo = FCombo;
    combo.SetDroppedDown(false);  // only hides this window
    if (row >= 0) combo.SelectByUser(row);
  }
  void Opened() {
    FPressed = false;
    SetMouseCapture(true);
  }
  bool DoMouseWheel(TShiftState, int WheelDelta, TPoint) override {
    const int count = FCombo.GetItems().GetCount();
    FTop = std::clamp(FTop + (WheelDelta < 0 ? 1 : -1), 0, std::max(0, count - FVisibleRows));
    Invalidate();
    return true;
  }
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override {
    TCustomControl::KeyDown(Key, Shift);
    if (Key == VK_ESCAPE) {
      Key = 0;
      FCombo.SetDroppedDown(false);
    } else if (Key == VK_RETURN) {
      Key = 0;
      TComboBox& combo = FCombo;
      const int row = FHot;
      combo.SetDroppedDown(false);
      if (row >= 0) combo.SelectByUser(row);
    } else if (Key == VK_UP || Key == VK_DOWN) {
      const int count = FCombo.GetItems().GetCount();
      if (count > 0) FHot = std::clamp(FHot + (Key == VK_UP ? -1 : 1), 0, count - 1);
      if (FHot < FTop) FTop = FHot;
      if (FHot >= FTop + FVisibleRows) FTop = FHot - FVisibleRows + 1;
      Key = 0;
      Invalidate();
    }
  }
  unsigned GetDialogCode() override { return dlgcWantArrows | dlgcWantAllKeys; }
  int GetHot() const { return FHot; }

 protected:
  void Deactivated() override {
    if (FCombo.GetDroppedDown()) FCombo.SetDroppedDown(false);
  }
  void Paint() override {
    TCanvas& c = GetCanvas();
    TRect r = Frame3D(c, GetClientRect(), kDarkShadow, kDarkShadow);
    Fill(c, r, GetColor());
    c.SetFont(FCombo.GetFont());
    const int h = RowHeight();
    const TStringList& items = FCombo.GetItems();
    for (int i = FTop; i < items.GetCount() && i < FTop + FVisibleRows; ++i) {
      const TRect row{r.Left, r.Top + (i - FTop) * h, r.Right, r.Top + (i - FTop + 1) * h};
      const TColor font = c.GetFont().GetColor();
      if (i == FHot) {
        Fill(c, row, kSelection);
        c.GetFont().SetColor(clWhite);
      }
      Caption(c, TRect{row.Left + 2, row.Top, row.Right, row.Bottom}, items[i], taLeftJustify, tlCenter);
      c.GetFont().SetColor(font);
    }
  }

 private:
  TComboBox& FCombo;
  int FHot = -1;
  int FTop = 0;
  int FVisibleRows = 1;
  bool FPressed = false;
};

TComboBox::TComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  SetTabStop(true);
  SetColor(clWhite);
  SetBounds(0, 0, 145, 21);
}

TComboBox::~TComboBox() {
  // The list is an owned component and goes with the combo box; nothing may reach it from here on.
  FList = nullptr;
}

void TComboBox::SetItemIndex(int Value) {
  if (Value < 0 || Value >= FItems.GetCount()) Value = -1;
  FItemIndex = Value;
  SetText(Value >= 0 ? FItems[Value] : std::string());
  Invalidate();
}

void TComboBox::SetStyle(TComboBoxStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Invalidate();
}

bool TComboBox::GetDroppedDown() const {
  return FList != nullptr && FList->GetVisible();
}

void TComboBox::SetDroppedDown(bool Value) {
  if (Value == GetDroppedDown()) return;
  if (Value) {
    if (OnDropDown) OnDropDown(this);
    if (!FList) FList = new TComboListWindow(*this);
    FList->Place();
    FList->Show();
    FList->Opened();
    Invalidate();
    return;
  }
  // The list may be the one handling the current event: it is only hidden, and kept for the next drop-down
  // (the combo box owns it).
  if (FList->GetMouseCapture()) FList->SetMouseCapture(false);
  FList->Hide();
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

TWinControl* TComboBox::GetListWindow() const {
  return GetDroppedDown() ? FList : nullptr;
}

int TComboBox::ListRowHeight() const {
  return FList ? FList->RowHeight() : 0;
}

void TComboBox::SelectByUser(int Index) {
  if (Index < -1 || Index >= FItems.GetCount() || Index == GetItemIndex()) return;
  SetItemIndex(Index);
  if (OnChange) OnChange(this);
  if (OnSelect) OnSelect(this);
}

void TComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    FocusOnPress(*this);
    SetDroppedDown(!GetDroppedDown());
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TComboBox::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int count = FItems.GetCount();
  if ((Key == VK_DOWN && (Shift & ssAlt)) || Key == VK_F1 + 3) {
    Key = 0;
    SetDroppedDown(!GetDroppedDown());
  } else if (Key == VK_UP || Key == VK_DOWN) {
    if (count > 0) SelectByUser(std::clamp(GetItemIndex() + (Key == VK_UP ? -1 : 1), 0, count - 1));
    Key = 0;
  } else if (Key == VK_HOME || Key == VK_END) {
    if (count > 0) SelectByUser(Key == VK_HOME ? 0 : count - 1);
    Key = 0;
  } else if (Key == VK_ESCAPE && GetDroppedDown()) {
    Key = 0;
    SetDroppedDown(false);
  }
}

bool TComboBox::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  const int count = FItems.GetCount();
  if (count > 0 && Focused())
    SelectByUser(std::clamp(GetItemIndex() + (WheelDelta < 0 ? 1 : -1), 0, count - 1));
  return true;
}

void TComboBox::DoExit() {
  if (GetDroppedDown()) SetDroppedDown(false);
  Invalidate();
  TCustomControl::DoExit();
}

void TComboBox::Paint() {
  TCanvas& c = GetCanvas();
  TRect r = SunkenEdge(c, GetClientRect());
  const int button = std::min(r.Width(), 17);
  const TRect field{r.Left, r.Top, r.Right - button, r.Bottom};
  const TRect arrow{r.Right - button, r.Top, r.Right, r.Bottom};
  const bool focused = Focused() && !GetDroppedDown();
  Fill(c, field, IsEnabledInTree() ? GetColor() : kFace);
  c.SetFont(GetFont());
  const TRect text{field.Left + 2, field.Top + 1, field.Right - 1, field.Bottom - 1};
  // A list-only combo shows the entry chosen, also after its items were edited.
  const int index = GetItemIndex();
  const std::string shown =
      FStyle == csDropDownList ? (index >= 0 ? FItems[index] : std::string()) : GetText();
  if (focused && FStyle == csDropDownList) {
    Fill(c, text, kSelection);
    const TColor font = c.GetFont().GetColor();
    c.GetFont().SetColor(clWhite);
    Caption(c, TRect{text.Left + 1, text.Top, text.Right, text.Bottom}, shown, taLeftJustify, tlCenter);
    c.GetFont().SetColor(font);
  } else {
    Caption(c, TRect{text.Left + 1, text.Top, text.Right, text.Bottom}, shown, taLeftJustify, tlCenter,
            IsEnabledInTree());
  }
  const TRect inner = GetDroppedDown() ? Frame3D(c, arrow, kShadow, kShadow) : RaisedEdge(c, arrow);
  Fill(c, inner, kFace);
  Arrow(c, inner, true, IsEnabledInTree() ? clBlack : kDisabledText);
}

// ---- TScrollBar ----

int HorzScrollBarHeight() {
  return 16;
}

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csCaptureMouse | csDoubleClicks | csOpaque;
  SetTabStop(true);
  SetBounds(0, 0, 121, HorzScrollBarHeight());
}

void TScrollBar::SetKind(TScrollBarKind Value) {
  if (FKind == Value) return;
  FKind = Value;
  SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
  Invalidate();
}

int TScrollBar::MaxPosition() const {
  return FPageSize > 0 ? std::max(FMin, FMax - FPageSize + 1) : FMax;
}

void TScrollBar::SetParams(int APosition, int AMin, int AMax) {
  if (AMax < AMin || (FPageSize > 0 && int64_t(FPageSize) > int64_t(AMax) - AMin + 1))
    throw EInvalidOperation("Scroll bar property out of range");
  FMin = AMin;
  FMax = AMax;
  const int old = FPosition;
  FPosition = std::clamp(APosition, FMin, MaxPosition());
  Invalidate();
  if (FPosition != old && OnChange) OnChange(this);
}

void TScrollBar::SetPageSize(int Value) {
  if (Value < 0 || int64_t(Value) > int64_t(FMax) - FMin + 1)
    throw EInvalidOperation("Scroll bar property out of range");
  FPageSize = Value;
  SetParams(FPosition, FMin, FMax);
}

void TScrollBar::Scroll(TScrollCode Code, int Pos) {
  int pos = std::clamp(Pos, FMin, MaxPosition());
  if (OnScroll) OnScroll(this, Code, pos);
  SetPosition(pos);
}

int TScrollBar::ArrowSize() const {
  const int length = FKind == sbHorizontal ? GetWidth() : GetHeight();
  const int thick = FKind == sbHorizontal ? GetHeight() : GetWidth();
  return std::min(thick, length / 2);
}

// The thumb along the track between the arrows: at least 8 pixels, proportional to the page when one is set.
TRect TScrollBar::ThumbRect() const {
  const int length = FKind == sbHorizontal ? GetWidth() : GetHeight();
  const int thick = FKind == sbHorizontal ? GetHeight() : GetWidth();
  const int a = ArrowSize();
  const int track = length - 2 * a;
  const int64_t range = int64_t(FMax) - FMin + 1;
  int size =
      FPageSize > 0 ? int(std::max<int64_t>(8, int64_t(track) * FPageSize / range)) : std::min(thick, 16);
  size = std::min(size, track);
  if (track <= 0 || size <= 0) return TRect{};
  const int64_t span = int64_t(MaxPosition()) - FMin;
  const int offset = span > 0 ? int(int64_t(track - size) * (int64_t(FPosition) - FMin) / span) : 0;
  const int start = a + offset;
  return FKind == sbHorizontal ? TRect{start, 0, start + size, thick} : TRect{0, start, thick, start + size};
}

void TScrollBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  if (GetTabStop()) FocusOnPress(*this);
  const int p = FKind == sbHorizontal ? X : Y;
  const int length = FKind == sbHorizontal ? GetWidth() : GetHeight();
  const int a = ArrowSize();
  const TRect thumb = ThumbRect();
  const int t0 = FKind == sbHorizontal ? thumb.Left : thumb.Top;
  const int t1 = FKind == sbHorizontal ? thumb.Right : thumb.Bottom;
  if (p < a) {
    Scroll(scLineUp, FPosition - SmallChange);
  } else if (p >= length - a) {
    Scroll(scLineDown, FPosition + SmallChange);
  } else if (!thumb.IsEmpty() && p >= t0 && p < t1) {
    FDragging = true;
    FDragOffset = p - t0;
  } else if (p < t0) {
    Scroll(scPageUp, FPosition - LargeChange);
  } else {
    Scroll(scPageDown, FPosition + LargeChange);
  }
}

void TScrollBar::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  const TRect thumb = ThumbRect();
  const int size = FKind == sbHorizontal ? thumb.Width() : thumb.Height();
  const int length = FKind == sbHorizontal ? GetWidth() : GetHeight();
  const int track = length - 2 * ArrowSize() - size;
  if (track <= 0) return;
  const int p = (FKind == sbHorizontal ? X : Y) - FDragOffset - ArrowSize();
  const int64_t span = int64_t(MaxPosition()) - FMin;
  const int pos = int(FMin + (std::clamp(int64_t(p), int64_t(0), int64_t(track)) * span + track / 2) / track);
  if (pos != FPosition) Scroll(scTrack, pos);
}

void TScrollBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && FDragging) {
    FDragging = false;
    Scroll(scEndScroll, FPosition);
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TScrollBar::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  switch (Key) {
    case VK_LEFT:
    case VK_UP:
      Scroll(scLineUp, FPosition - SmallChange);
      break;
    case VK_RIGHT:
    case VK_DOWN:
      Scroll(scLineDown, FPosition + SmallChange);
      break;
    case VK_PRIOR:
      Scroll(scPageUp, FPosition - LargeChange);
      break;
    case VK_NEXT:
      Scroll(scPageDown, FPosition + LargeChange);
      break;
    case VK_HOME:
      Scroll(scTop, FMin);
      break;
    case VK_END:
      Scroll(scBottom, MaxPosition());
      break;
    default:
      return;
  }
  Key = 0;
}

void TScrollBar::Paint() {
  TCanvas& c = GetCanvas();
  Fill(c, GetClientRect(), IsEnabledInTree() ? RGB(0xE0, 0xE0, 0xE0) : kFace);
  const int a = ArrowSize();
  const bool horizontal = FKind == sbHorizontal;
  const TRect first = horizontal ? TRect{0, 0, a, GetHeight()} : TRect{0, 0, GetWidth(), a};
  const TRect last = horizontal ? TRect{GetWidth() - a, 0, GetWidth(), GetHeight()}
                                : TRect{0, GetHeight() - a, GetWidth(), GetHeight()};
  const TColor arrow = IsEnabledInTree() ? clBlack : kDisabledText;
  for (int k = 0; k < 2; ++k) {
    const TRect inner = RaisedEdge(c, k == 0 ? first : last);
    Fill(c, inner, kFace);
    if (horizontal) {
      // A horizontal arrow: a triangle pointing left or right.
      const int size = std::max(1, std::min(inner.Width(), inner.Height()) / 3);
      const int cx = inner.Left + (inner.Width() - size) / 2, cy = inner.Top + inner.Height() / 2;
      for (int i = 0; i < size; ++i) {
        const int half = k == 0 ? i : size - 1 - i;
        Fill(c, TRect{cx + i, cy - half, cx + i + 1, cy + half + 1}, arrow);
      }
    } else {
      Arrow(c, inner, k == 1, arrow);
    }
  }
  const TRect thumb = ThumbRect();
  if (!thumb.IsEmpty() && IsEnabledInTree()) Fill(c, RaisedEdge(c, thumb), kFace);
}
