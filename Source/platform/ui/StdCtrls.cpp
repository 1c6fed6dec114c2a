/*
 * Draws and drives the basic controls, each painting itself with the ControlDrawing helpers and
 * reacting to mouse and key events. TLineEditor holds the single-line editing shared by TEdit and
 * TComboBox. It keeps anchor and caret as character indices over the owner's UTF-8 text and writes
 * each edit back through the owner's SetText; its editing flag lets the owner's TextChanged tell
 * typed edits from text set by the program. The combo box creates its pop-up list on the first
 * drop-down and afterwards only hides it; while open, the list holds the mouse capture and hands
 * presses on its scroll bar to the bar.
 */
#include "StdCtrls.h"

#include <algorithm>
#include <map>

#include "DCM32.h"
#include "Exception.h"
#include "Picture.h"
#include "Timer.h"
#include "UiState.h"
#include "Utf8.h"

using namespace ControlDrawing;

namespace {

// Null when the top-level control is not a TForm.
TForm* FormOf(TControl& Control) {
  return dynamic_cast<TForm*>(Control.GetTopLevel());
}

// Answers whether the control is still there: the handlers of the focus moving (OnExit, OnEnter) may free it.
bool FocusOnPress(TWinControl& Control) {
  // Nothing to do when the control already has the focus or cannot take it; that counts as still
  // there.
  if (Control.Focused() || !Control.CanFocus()) return true;
  TControlWatch alive(&Control);
  Control.SetFocus();
  return !alive.Gone();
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
  // An empty caption is measured as one space, so the label keeps the height of a line while its
  // width becomes 0.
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
  // A transparent label leaves whatever is behind it and draws only its caption.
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
  // The handler may free the button or its form: what is needed is taken first, and the result goes to the
  // form while it is there.
  TForm* form = FormOf(*this);
  TControlWatch formThere(form);
  const TModalResult result = ModalResult;
  TControl::Click();
  // mrNone leaves the form's modal result untouched, so an ordinary button does not close a modal
  // form.
  if (!formThere.Gone() && result != mrNone) form->SetModalResult(result);
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    // If a focus handler freed the button, nothing more is touched, not even the inherited
    // handler.
    if (!FocusOnPress(*this)) return;
    FMouseTracking = true;
    FPressed = true;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseMove(TShiftState Shift, int X, int Y) {
  if (FMouseTracking) {
    // With the mouse captured, moves keep arriving outside the button. The pressed look follows
    // whether the pointer is inside, and a release outside does not click.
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
  TControlWatch alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (alive.Gone()) return;
  // Space only shows the press; the click comes from KeyUp. Return clicks at once and consumes the
  // key. An OnKeyDown handler that zeroes Key stops both.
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
  TControlWatch alive(this);
  TCustomControl::KeyUp(Key, Shift);
  if (alive.Gone()) return;
  // FKeyDown restricts the click to a Space whose press this button saw. DoExit clears it, so a
  // Space released after the focus moved does not click.
  if (Key == VK_SPACE && FKeyDown) {
    FKeyDown = false;
    FPressed = false;
    Invalidate();
    Click();
  }
}

bool TButton::CMDialogKey(std::uint16_t Key, TShiftState Shift) {
  // Enter reaches only the default button and Escape only the cancel button. No modifier may be
  // held, and the button must be showing and enabled.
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
  // Once the focus is gone, the release of a held Space goes elsewhere, so the pressed state is
  // dropped here.
  FPressed = FKeyDown = false;
  Invalidate();
  TCustomControl::DoExit();
}

void TButton::Paint() {
  TCanvas& c = GetCanvas();
  TRect r = GetClientRect();
  // The default or focused button gets an extra dark frame. A pressed button gets a flat shadow
  // frame instead of the raised edge, and its caption moves one pixel right and down.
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
  // Each real change fires OnClick, whether set by the program or by the user; setting the same
  // value fires nothing.
  TControl::Click();
}

void TCheckBox::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}

void TCheckBox::Click() {
  // The focus is taken before toggling. If its handlers free the box, no toggle happens.
  if (!FocusOnPress(*this)) return;
  // SetChecked fires OnClick.
  SetChecked(!FChecked);
}

void TCheckBox::KeyPress(char32_t& Key) {
  TControlWatch alive(this);
  TCustomControl::KeyPress(Key);
  if (alive.Gone()) return;
  // Space toggles on the character rather than on the key; an OnKeyPress handler can consume it by
  // zeroing Key.
  if (Key == U' ') {
    Key = 0;
    Click();
  }
}

void TCheckBox::Paint() {
  TCanvas& c = GetCanvas();
  constexpr int box = 13;
  const int top = (GetHeight() - box) / 2;
  // taLeftJustify puts the 13-pixel box at the right edge with the caption to its left; otherwise
  // the box is at the left and the caption starts 4 pixels after it.
  const int left = FAlignment == taLeftJustify ? GetWidth() - box : 0;
  TRect inner = SunkenEdge(c, TRect{left, top, left + box, top + box});
  Fill(c, inner, IsEnabledInTree() ? kWindow : kFace);
  if (FChecked) {
    // A tick of two strokes, three pixels thick.
    TPen saved = c.GetPen();
    c.GetPen().SetColor(IsEnabledInTree() ? clBlack : kDisabledText);
    c.GetPen().SetMode(pmCopy);
    c.GetPen().SetWidth(1);
    // Each pass draws both strokes one row lower, giving the three-pixel thickness.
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
    // The focus rectangle hugs the caption but never reaches beyond the text area.
    const int w = std::min(text.Width(), c.TextWidth(GetCaption()) + 2);
    const int h = c.TextHeight(GetCaption());
    const int y = (GetHeight() - h) / 2;
    c.DrawFocusRect(TRect{text.Left - 1, y, text.Left - 1 + w, y + h});
  }
}

// ---- TLineEditor ----

namespace {

bool IsBlank(char32_t C) {
  // 0xA0 is the no-break space.
  return C == U' ' || C == U'\t' || C == 0xA0;
}

}  // namespace

// The editor stores no text of its own: it works on the owner's text and keeps only the selection,
// scroll offset, drag state and options. TextArea is read on every use, so it follows the owner's
// size.
TLineEditor::TLineEditor(TCustomControl& Owner, std::function<TRect()> TextArea)
    : FOwner(Owner), FTextArea(std::move(TextArea)) {}

TLineEditor::~TLineEditor() = default;

// Each call decodes the whole text, and Length does the same.
std::u32string TLineEditor::Chars() const {
  return Utf8Decode(FOwner.GetText());
}

int TLineEditor::Length() const {
  return int(Chars().size());
}

// A start past the end gives an empty string, and substr cuts the length at the end of the text.
std::string TLineEditor::GetSelText() const {
  const std::u32string chars = Chars();
  const size_t start = std::min(size_t(GetSelStart()), chars.size());
  return Utf8Encode(chars.substr(start, size_t(GetSelLength())));
}

void TLineEditor::Select(int Anchor, int Caret) {
  const int length = Length();
  FAnchor = std::clamp(Anchor, 0, length);
  FCaret = std::clamp(Caret, 0, length);
  FOwner.Invalidate();
}

// A password field shows one PasswordChar per character, however many bytes the text takes.
std::string TLineEditor::DisplayText() const {
  if (PasswordChar == 0) return FOwner.GetText();
  return Utf8Encode(std::u32string(Chars().size(), PasswordChar));
}

void TLineEditor::TextChanged() {
  // Text set by the program puts the caret at the end with no selection. Edits made through
  // SetText keep the caret it placed.
  if (!FEditing) FAnchor = FCaret = Length();
}

void TLineEditor::SetText(const std::u32string& Text, int Caret) {
  FEditing = true;
  // The caret is set before the owner's SetText, because the owner's TextChanged and OnChange run
  // inside that call and must already see the new caret. FEditing marks the change as typed.
  FAnchor = FCaret = Caret;
  // The control's OnChange may free it, and this editor with it.
  TControlWatch alive(&FOwner);
  try {
    FOwner.SetText(Utf8Encode(Text));
  } catch (...) {
    if (!alive.Gone()) FEditing = false;
    throw;
  }
  // If a handler freed the owner, this editor is gone as well, and no member may be touched.
  if (alive.Gone()) return;
  FEditing = false;
  FOwner.Invalidate();
}

void TLineEditor::ReplaceSelection(const std::u32string& Text) {
  if (ReadOnly) return;
  std::u32string chars = Chars();
  const size_t start = size_t(std::clamp(GetSelStart(), 0, int(chars.size())));
  // The count is cut at the end of the text; a selection start past the end is clamped to it.
  const size_t count = std::min(size_t(GetSelLength()), chars.size() - start);
  std::u32string insert;
  for (char32_t c : Text)
    if (ValidChar ? ValidChar(c) : c >= 32 && c != 127) insert.push_back(c);
  if (MaxLength > 0) {
    // Room is MaxLength minus what stays after removing the selection. Example: MaxLength 10, 8
    // characters, 2 selected leaves room 4, so pasting "abcdef" inserts "abcd".
    const size_t room =
        chars.size() - count < size_t(MaxLength) ? size_t(MaxLength) - (chars.size() - count) : 0;
    if (insert.size() > room) insert.resize(room);
  }
  // Nothing that could be typed (or no room for it) leaves the selection as it is.
  if (insert.empty() && (count == 0 || !Text.empty())) return;
  // An empty insert over a selection with empty Text is a deletion (Backspace, Delete, cut). Typed
  // characters that were all filtered out keep the selection, as the check above returns.
  chars.replace(start, count, insert);
  SetText(chars, int(start + insert.size()));
}

bool TLineEditor::KeyDown(std::uint16_t Key, TShiftState Shift) {
  const int length = Length();
  // The text may have changed since the last key, so the selection is clamped first.
  FAnchor = std::clamp(FAnchor, 0, length);
  FCaret = std::clamp(FCaret, 0, length);
  const bool shift = (Shift & ssShift) != 0;
  // Ctrl counts only without Alt, so Ctrl+Alt combinations reach the shortcuts below as unhandled.
  const bool ctrl = (Shift & (ssCtrl | ssAlt)) == ssCtrl;
  // Without Shift a move ends the selection; Left and Right from a selection go to its ends.
  const auto moveTo = [&](int Caret) {
    FCaret = std::clamp(Caret, 0, length);
    if (!shift) FAnchor = FCaret;
    FOwner.Invalidate();
    return true;
  };
  switch (Key) {
    case VK_LEFT:
      // Left or Right without Shift collapses a selection to its start or end instead of moving
      // one character from the caret.
      return moveTo(!shift && GetSelLength() > 0 ? GetSelStart() : FCaret - 1);
    case VK_RIGHT:
      return moveTo(!shift && GetSelLength() > 0 ? GetSelStart() + GetSelLength() : FCaret + 1);
    case VK_HOME:
      return moveTo(0);
    case VK_END:
      return moveTo(length);
    case VK_DELETE:
      if (ReadOnly) return true;
      // With no selection, Delete first selects the character after the caret. At the end of the
      // text nothing is selected, and ReplaceSelection leaves the text alone.
      if (GetSelLength() == 0 && FCaret < length) FAnchor = FCaret + 1;
      ReplaceSelection(U"");
      return true;
    default:
      break;
  }
  if (!ctrl) return false;
  switch (Key) {
    case 'A':
      SelectAll();
      return true;
    case 'C':
    case 'X':
      // Copying and cutting are refused for password fields and empty selections, and cutting also
      // for read-only ones. The key still counts as handled.
      if (PasswordChar != 0 || GetSelLength() == 0 || (Key == 'X' && ReadOnly)) return true;
      Clipboard().SetAsText(GetSelText());
      if (Key == 'X') ReplaceSelection(U"");
      return true;
    case 'V': {
      // A field holds one line: of several, the first. Nothing read (no text, or another program that did not
      // answer) leaves the selection. One read, so that one bound of time holds for the whole paste from
      // another program.
      const std::string text = Clipboard().GetAsText();
      // With no line break, find_first_of gives npos and the whole text is kept.
      const std::string line = text.substr(0, text.find_first_of("\r\n"));
      if (!line.empty()) ReplaceSelection(Utf8Decode(line));
      return true;
    }
    default:
      return false;
  }
}

bool TLineEditor::KeyPress(char32_t Key) {
  // Backspace with no selection selects the character before the caret and deletes it. At the
  // start of the text it does nothing but is still handled.
  if (Key == 8) {  // Backspace
    if (ReadOnly) return true;
    if (GetSelLength() == 0) {
      const int caret = std::clamp(FCaret, 0, Length());
      if (caret == 0) return true;
      FAnchor = caret - 1;
      FCaret = caret;
    }
    ReplaceSelection(U"");
    return true;
  }
  // The same filter as ReplaceSelection. False tells the owner the character was not taken.
  if (!(ValidChar ? ValidChar(Key) : Key >= 32 && Key != 127)) return false;
  ReplaceSelection(std::u32string(1, Key));
  return true;
}

std::vector<int> TLineEditor::Boundaries() const {
  TCanvas& c = FOwner.GetCanvas();
  c.SetFont(FOwner.GetFont());
  const std::u32string shown = Utf8Decode(DisplayText());
  // A line's width is the sum of its characters' advances (no kerning), so each distinct character is
  // measured once.
  std::map<char32_t, int> advances;
  // bounds[i] is the x offset of the boundary before character i, so there are length + 1 entries.
  // Example: advances a = 7, space = 3 and b = 7 make "aa b" give 0, 7, 14, 17, 24.
  std::vector<int> bounds(shown.size() + 1, 0);
  for (size_t i = 0; i < shown.size(); ++i) {
    auto [at, added] = advances.try_emplace(shown[i], 0);
    if (added) at->second = c.TextWidth(Utf8Encode(shown.substr(i, 1)));
    bounds[i + 1] = bounds[i] + at->second;
  }
  return bounds;
}

int TLineEditor::Scroll(const TRect& Area, const std::vector<int>& Bounds) const {
  const int width = Area.Width();
  const int caret = Bounds[size_t(std::clamp(FCaret, 0, int(Bounds.size()) - 1))];
  // No room after the end while the start is hidden (the text got shorter or the area wider); then the
  // caret, one pixel wide, inside the area.
  int scroll = std::min(FScroll, std::max(0, Bounds.back() + 1 - width));
  // Example: width 100, text 150 wide, FScroll 0 and caret at 120. The first step keeps 0; then
  // the caret needs at least 120 - 99 = 21, so the scroll is 21 and the caret sits on the last
  // visible column.
  scroll = std::min(std::max(scroll, caret - (width - 1)), caret);
  FScroll = std::max(0, scroll);
  return FScroll;
}

namespace {

// The boundary in Bounds nearest to X.
int NearestBoundary(const std::vector<int>& Bounds, int X) {
  // Ties go to the earlier boundary, since only a strictly nearer one replaces the best.
  int best = 0;
  for (size_t i = 1; i < Bounds.size(); ++i)
    if (std::abs(X - Bounds[i]) < std::abs(X - Bounds[size_t(best)])) best = int(i);
  return best;
}

// How often a drag held beyond an edge scrolls, in milliseconds.
constexpr unsigned kDragScrollInterval = 50;

}  // namespace

int TLineEditor::CharAt(int X) const {
  const TRect area = FTextArea();
  const std::vector<int> bounds = Boundaries();
  // X is shifted into text coordinates: minus the area's left edge, plus the current scroll.
  return NearestBoundary(bounds, X - area.Left + Scroll(area, bounds));
}

void TLineEditor::MouseDown(TShiftState Shift, int X) {
  const int at = CharAt(X);
  if (Shift & ssDouble) {
    // The word under the pointer, or the run of blanks there.
    const std::u32string chars = Chars();
    const int length = int(chars.size());
    // The run is chosen by the character under the caret position, or by the one before it at the
    // end of the text. A double click selects without starting a drag.
    int start = std::min(at, length), end = start;
    const bool blank =
        start < length ? IsBlank(chars[size_t(start)]) : start > 0 && IsBlank(chars[size_t(start - 1)]);
    while (start > 0 && IsBlank(chars[size_t(start - 1)]) == blank) --start;
    while (end < length && IsBlank(chars[size_t(end)]) == blank) ++end;
    Select(start, end);
    FMouseSelecting = false;
    return;
  }
  // Shift keeps the anchor and extends the selection to the pointer. A plain press collapses it
  // there and starts a drag.
  Select(Shift & ssShift ? FAnchor : at, at);
  FMouseSelecting = true;
}

void TLineEditor::MouseMove(int X) {
  if (FMouseSelecting) DragTo(X);
}

void TLineEditor::MouseUp() {
  FMouseSelecting = false;
  if (FScrollTimer) FScrollTimer->SetEnabled(false);
}

void TLineEditor::DragTo(int X) {
  const TRect area = FTextArea();
  const std::vector<int> bounds = Boundaries();
  const int scroll = Scroll(area, bounds);
  const int last = int(bounds.size()) - 1;
  // Scroll runs before the nearest boundary is found, so X maps through the offset currently
  // painted.
  int at = NearestBoundary(bounds, X - area.Left + scroll);
  // Beyond an edge the caret goes at least to the first boundary out of view on that side, so that the
  // text scrolls by a character or more each time.
  const bool beyond = X < area.Left || X >= area.Right;
  // Right of the area, the caret moves past every boundary still in view. Select and the next
  // paint then scroll the text left by at least one character.
  if (X >= area.Right)
    while (at < last && bounds[size_t(at)] - scroll <= area.Width() - 1) ++at;
  // Left of the area, the caret moves to the first boundary before the scroll offset, which is
  // hidden on the left.
  if (X < area.Left)
    while (at > 0 && bounds[size_t(at)] >= scroll) --at;
  Select(FAnchor, at);
  FPointerX = X;
  if (!beyond) {
    if (FScrollTimer) FScrollTimer->SetEnabled(false);
    return;
  }
  // The timer is created once, with no owner, and only when a drag first leaves the area. It is
  // enabled only while the pointer stays beyond an edge.
  if (!FScrollTimer) {
    FScrollTimer = std::make_unique<TTimer>(nullptr);
    FScrollTimer->SetEnabled(false);
    FScrollTimer->SetInterval(kDragScrollInterval);
    // The timer repeats DragTo with the last pointer x, so a pointer held still beyond an edge
    // keeps scrolling every 50 milliseconds.
    FScrollTimer->SetOnTimer([this](TObject*) {
      // A drag whose capture was taken away meanwhile has ended.
      if (FMouseSelecting && FOwner.GetMouseCapture())
        DragTo(FPointerX);
      else
        MouseUp();
    });
  }
  FScrollTimer->SetEnabled(true);
}

void TLineEditor::Paint(TCanvas& Canvas, bool Focused, bool Enabled) const {
  TCanvas& c = Canvas;
  const TRect area = FTextArea();
  if (area.IsEmpty()) return;
  const std::vector<int> bounds = Boundaries();
  // origin is where the first character is drawn; it lies left of the area when the text is
  // scrolled.
  const int origin = area.Left - Scroll(area, bounds);
  const std::string shown = DisplayText();
  CaptionAt(c, area, origin, shown, tlCenter, Enabled);
  if (!Focused) return;
  const int last = int(bounds.size()) - 1;
  const int h = c.TextHeight("Ag");
  const int y = area.Top + (area.Height() - h) / 2;
  // The selection and caret are drawn only with the focus. The highlight is cut to the text area,
  // so a selection partly out of view shows only its visible part.
  if (GetSelLength() > 0) {
    const int start = std::clamp(GetSelStart(), 0, last);
    const int end = std::clamp(GetSelStart() + GetSelLength(), 0, last);
    const int x0 = std::max(origin + bounds[size_t(start)], int(area.Left));
    const int x1 = std::min(origin + bounds[size_t(end)], int(area.Right));
    if (x1 > x0) {
      Fill(c, TRect{x0, y, x1, y + h}, kSelection);
      // The same text again, white and only inside the selection, so that every glyph stays in place.
      const TColor font = c.GetFont().GetColor();
      c.GetFont().SetColor(clWhite);
      CaptionAt(c, TRect{x0, area.Top, x1, area.Bottom}, origin, shown, tlCenter);
      c.GetFont().SetColor(font);
    }
  }
  // The caret is a one-pixel line, drawn only when its column is inside the area.
  const int x = origin + bounds[size_t(std::clamp(FCaret, 0, last))];
  if (x >= area.Left && x < area.Right) Fill(c, TRect{x, y, x + 1, y + h}, clBlack);
}

// ---- TEdit ----

TEdit::TEdit(TComponent* AOwner) : TCustomControl(AOwner), FEditor(*this, [this] { return TextRect(); }) {
  // The editor's text area comes from the virtual TextRect, so derived controls that narrow it
  // (such as the spin edit) narrow the editing area too. Character filtering goes through the
  // virtual IsValidChar.
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  SetTabStop(true);
  SetColor(clWhite);
  SetCursor(crIBeam);
  SetBounds(0, 0, 121, 21);
  FEditor.ValidChar = [this](char32_t Key) { return IsValidChar(Key); };
}

void TEdit::SetPasswordChar(char32_t Value) {
  if (FEditor.PasswordChar == Value) return;
  FEditor.PasswordChar = Value;
  Invalidate();
}

void TEdit::SetSelStart(int Value) {
  FEditor.Select(Value, Value);
}

// A negative length counts as 0; Select cuts an end past the text.
void TEdit::SetSelLength(int Value) {
  const int start = FEditor.GetSelStart();
  FEditor.Select(start, start + std::max(0, Value));
}

void TEdit::SelectAll() {
  FEditor.SelectAll();
}

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

void TEdit::TextChanged() {
  // The editor must reset its caret before OnChange runs, so handlers see the selection that
  // belongs to the new text.
  FEditor.TextChanged();
  Invalidate();
  Change();
}

TRect TEdit::TextRect() const {
  // Inside the sunken edge, one pixel in.
  return TRect{3, 2, std::max(3, GetWidth() - 3), std::max(2, GetHeight() - 2)};
}

void TEdit::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TControlWatch alive(this);
  TCustomControl::KeyDown(Key, Shift);
  // OnKeyDown comes first. A zeroed key, or a control freed by the handler, skips the editor.
  if (!alive.Gone() && Key != 0 && FEditor.KeyDown(Key, Shift)) Key = 0;
}

void TEdit::KeyPress(char32_t& Key) {
  TControlWatch alive(this);
  TCustomControl::KeyPress(Key);
  // A read-only edit passes no characters to the editor, not even Backspace.
  if (!alive.Gone() && Key != 0 && !FEditor.ReadOnly) FEditor.KeyPress(Key);
}

void TEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (!FocusOnPress(*this)) return;
    // The editor sees the press only after the focus is taken and the control is known to survive
    // it.
    FEditor.MouseDown(Shift, X);
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TEdit::MouseMove(TShiftState Shift, int X, int Y) {
  FEditor.MouseMove(X);
  TCustomControl::MouseMove(Shift, X, Y);
}

void TEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) FEditor.MouseUp();
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TEdit::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TEdit::DoExit() {
  // Leaving the field ends any drag selection and stops its scroll timer.
  FEditor.MouseUp();
  Invalidate();
  TCustomControl::DoExit();
}

void TEdit::Paint() {
  TCanvas& c = GetCanvas();
  TRect r = SunkenEdge(c, GetClientRect());
  Fill(c, r, IsEnabledInTree() ? GetColor() : kFace);
  c.SetFont(GetFont());
  FEditor.Paint(c, Focused(), IsEnabledInTree());
}

// ---- TComboBox and its drop-down list ----

// The dropped-down list: a pop-up window under (or over) the combo box, one row per entry, the entry under
// the pointer highlighted; a release on a row chooses it. When not all rows fit, a vertical scroll bar on the
// right moves them; the list holds the mouse capture, so it hands the presses on the bar to the bar.
class TComboListWindow : public TCustomControl {
 public:
  // The combo box is the owner, so the list goes with it. The scroll bar is hidden until Place
  // finds that not all rows fit.
  explicit TComboListWindow(TComboBox& Combo) : TCustomControl(&Combo), FCombo(Combo) {
    ControlStyle = csCaptureMouse | csClickEvents | csOpaque;
    SetPopupWindow(true);
    SetColor(clWhite);
    FHot = Combo.GetItemIndex();
    FScrollBar = new TScrollBar(this);
    FScrollBar->SetKind(sbVertical);
    FScrollBar->SetTabStop(false);
    FScrollBar->SetVisible(false);
    FScrollBar->SetParent(this);
    // The bar drives FTop here. SetTop sets the bar's position in turn, which lands back here with
    // the same value.
    FScrollBar->OnChange = [this](TObject*) {
      FTop = FScrollBar->GetPosition();
      Invalidate();
    };
  }

  int RowHeight() {
    TCanvas& c = GetCanvas();
    c.SetFont(FCombo.GetFont());
    // Two extra pixels per row on top of the font's height.
    return c.TextHeight("Ag") + 2;
  }
  int RowAt(int Y) {
    const int h = RowHeight();
    if (Y < 1 || h <= 0) return -1;
    // The first pixel row is the frame. Example: row height 18 and Y 37 give FTop + 2; Y 0 or a
    // row past the last entry gives -1.
    const int row = FTop + (Y - 1) / h;
    return row < FCombo.GetItems().GetCount() ? row : -1;
  }
  void Place() {
    // Each drop-down starts on the current entry.
    FHot = FCombo.GetItemIndex();
    const int count = FCombo.GetItems().GetCount();
    const int h = std::max(1, RowHeight());
    // Rows start as DropDownCount, at least 1, and no more than the entries, but never fewer than
    // 1 even with no entries.
    int rows = std::max(1, std::min(count, std::max(1, FCombo.DropDownCount)));
    // Below the box when the rows fit there, else on the side with more room; no more rows than fit.
    const TPoint top = FCombo.ClientToScreen(TPoint{0, 0});
    const int below = top.Y + FCombo.GetHeight();
    const int roomBelow = Screen.GetHeight() - below, roomAbove = top.Y;
    // Example: 8 rows of 18 need 146 pixels. With 100 free below and 600 above, the list opens
    // upward. The row count is then cut to what fits, here min(8, 598 / 18) = 8.
    const bool up = rows * h + 2 > roomBelow && roomAbove > roomBelow;
    rows = std::max(1, std::min(rows, ((up ? roomAbove : roomBelow) - 2) / h));
    FVisibleRows = rows;
    // The current entry shows on the last visible row when it lies beyond the first rows: with 8
    // rows, entry 12 shows rows 5 to 12.
    FTop = FHot >= rows ? FHot - rows + 1 : 0;
    const bool scrolls = rows < count;
    const int bar = scrolls ? HorzScrollBarHeight() : 0;
    // As wide as the widest entry (with the frame, the margins and the bar), at least as the box, at most
    // as the screen, and kept on the screen.
    TCanvas& c = GetCanvas();
    c.SetFont(FCombo.GetFont());
    int widest = 0;
    for (int i = 0; i < count; ++i) widest = std::max(widest, c.TextWidth(FCombo.GetItems()[i]));
    const int screenWidth = Screen.GetWidth();
    const int width = std::min(std::max(FCombo.GetWidth(), widest + 2 + 2 + 4 + bar), screenWidth);
    // The left edge is moved just enough to keep the whole width on screen.
    const int left = std::clamp(top.X, 0, std::max(0, screenWidth - width));
    const int height = rows * h + 2;
    SetBounds(left, up ? top.Y - height : below, width, height);
    FScrollBar->SetVisible(scrolls);
    if (scrolls) {
      FScrollBar->SetBounds(width - 1 - bar, 1, bar, height - 2);
      // The page size is cleared first because SetParams throws when the old page is larger than
      // the new range, as after entries were removed. With the page set to the row count, the bar
      // runs from 0 to count - rows.
      FScrollBar->SetPageSize(0);
      FScrollBar->SetParams(FTop, 0, count - 1);
      FScrollBar->SetPageSize(rows);
      FScrollBar->LargeChange = rows;
    }
  }
  // The first row shown.
  void SetTop(int Top) {
    // Example: 20 entries and 8 visible rows allow a first row of 0 to 12.
    const int count = FCombo.GetItems().GetCount();
    FTop = std::clamp(Top, 0, std::max(0, count - FVisibleRows));
    if (FScrollBar->GetVisible()) FScrollBar->SetPosition(FTop);
    Invalidate();
  }
  bool OnScrollBar(int X, int Y) const {
    const TRect r = FScrollBar->GetBoundsRect();
    return FScrollBar->GetVisible() && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom;
  }

  void MouseMove(TShiftState Shift, int X, int Y) override {
    // While a press on the bar is being handed on, moves go to the bar in its own coordinates and
    // the highlighted row stays put.
    if (FScrolling) {
      FScrollBar->MouseMove(Shift, X - FScrollBar->GetLeft(), Y - FScrollBar->GetTop());
      return;
    }
    // Only the column left of the bar tracks rows; over the bar, the highlight is kept.
    const int row =
        X < GetWidth() - (FScrollBar->GetVisible() ? FScrollBar->GetWidth() + 1 : 0) ? RowAt(Y) : -1;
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
    // The list keeps the capture, so presses outside it still arrive here and close it.
    SetMouseCapture(true);
    if (Button == mbLeft && OnScrollBar(X, Y)) {
      FScrolling = true;
      FScrollBar->MouseDown(Button, Shift, X - FScrollBar->GetLeft(), Y - FScrollBar->GetTop());
      return;
    }
    FPressed = true;
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (FScrolling && Button == mbLeft) {
      FScrolling = false;
      FScrollBar->MouseUp(Button, Shift, X - FScrollBar->GetLeft(), Y - FScrollBar->GetTop());
      // The capture is taken again while the list stays open, so the next press outside still
      // closes it.
      if (FCombo.GetDroppedDown()) SetMouseCapture(true);
      return;
    }
    if (!FPressed || Button != mbLeft) {
      // The release of the press that dropped the list down.
      if (FCombo.GetDroppedDown()) SetMouseCapture(true);
      return;
    }
    FPressed = false;
    // A release outside the rows, or on the bar, closes the list without choosing.
    CloseAndChoose((X >= 0 && X < GetWidth() && !OnScrollBar(X, Y)) ? RowAt(Y) : -1);
  }
  // Closes the list (it is only hidden), then chooses Row (-1: nothing) unless OnCloseUp freed the combo box,
  // and this list with it.
  void CloseAndChoose(int Row) {
    // The combo box is taken into a local before closing, since OnCloseUp may free the combo box
    // and this list with it. No member is read afterwards.
    TComboBox& combo = FCombo;
    TControlWatch alive(&combo);
    combo.SetDroppedDown(false);
    if (Row >= 0 && !alive.Gone()) combo.SelectByUser(Row);
  }
  void Opened() {
    // Press state left over from an earlier drop-down is cleared before the capture is taken.
    FPressed = false;
    FScrolling = false;
    SetMouseCapture(true);
  }
  bool DoMouseWheel(TShiftState, int WheelDelta, TPoint) override {
    // One row per wheel event, whatever the size of the delta.
    SetTop(FTop + (WheelDelta < 0 ? 1 : -1));
    return true;
  }
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override {
    TCustomControl::KeyDown(Key, Shift);
    if (Key == VK_ESCAPE) {
      Key = 0;
      FCombo.SetDroppedDown(false);
    } else if (Key == VK_RETURN) {
      Key = 0;
      CloseAndChoose(FHot);
    } else if ((Key == VK_UP || Key == VK_DOWN) && !(Shift & ssAlt)) {
      // Up and Down move the highlight without choosing, and scroll just enough to keep it
      // visible. Enter chooses it.
      const int count = FCombo.GetItems().GetCount();
      if (count > 0) FHot = std::clamp(FHot + (Key == VK_UP ? -1 : 1), 0, count - 1);
      if (FHot < FTop) SetTop(FHot);
      if (FHot >= FTop + FVisibleRows) SetTop(FHot - FVisibleRows + 1);
      Key = 0;
      Invalidate();
    } else if (Key != 0 && FCombo.GetStyle() == csDropDown) {
      // The other keys belong to the text part.
      FCombo.KeyDown(Key, Shift);
    }
  }
  void KeyPress(char32_t& Key) override {
    TCustomControl::KeyPress(Key);
    if (Key != 0 && FCombo.GetStyle() == csDropDown) FCombo.KeyPress(Key);
  }
  // The list asks for arrows and all keys, so Enter and Escape come here instead of acting as
  // dialog keys.
  unsigned GetDialogCode() override { return dlgcWantArrows | dlgcWantAllKeys; }
  int GetHot() const { return FHot; }
  // Text typed into the box while the list is open is no entry: Enter then keeps it.
  void ClearHot() {
    FHot = -1;
    Invalidate();
  }

 protected:
  void Deactivated() override {
    // Losing activation, for example to another window, closes the list.
    if (FCombo.GetDroppedDown()) FCombo.SetDroppedDown(false);
  }
  void Paint() override {
    TCanvas& c = GetCanvas();
    TRect r = Frame3D(c, GetClientRect(), kDarkShadow, kDarkShadow);
    if (FScrollBar->GetVisible()) r.Right = FScrollBar->GetLeft();
    Fill(c, r, GetColor());
    c.SetFont(FCombo.GetFont());
    const int h = RowHeight();
    const TStringList& items = FCombo.GetItems();
    // Only the visible rows from FTop are drawn, the highlighted one in white on the selection
    // colour.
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
  TScrollBar* FScrollBar = nullptr;  // owned by the list
  int FHot = -1;
  int FTop = 0;
  int FVisibleRows = 1;
  bool FPressed = false;
  bool FScrolling = false;  // a press on the scroll bar is being handed on
};

// Style, dropped-down state and the list itself start out unset; the list is created on the first
// drop-down.
TComboBox::TComboBox(TComponent* AOwner)
    : TCustomControl(AOwner), FEditor(*this, [this] { return TextRect(); }) {
  ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  SetTabStop(true);
  SetColor(clWhite);
  SetBounds(0, 0, 145, 21);
}

TComboBox::~TComboBox() {
  // The list is an owned component and goes with the combo box; nothing may reach it from here on.
  FList = nullptr;
}

// An out-of-range index becomes -1 with empty text. The text is set with the editor not editing,
// so TextChanged keeps FItemIndex and fires no OnChange.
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

// Opening runs OnDropDown first, so a handler can fill the entries before the list measures them.
// Place sizes the list, Show displays it, and Opened takes the capture. Closing releases the
// capture before hiding, and OnCloseUp comes last.
void TComboBox::SetDroppedDown(bool Value) {
  if (Value == GetDroppedDown()) return;
  if (Value) {
    if (OnDropDown) {
      TControlWatch alive(this);
      OnDropDown(this);
      if (alive.Gone()) return;
    }
    // The list is created once and reused for every later drop-down.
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
  // -1, which clears the choice, is allowed. The current index and out-of-range indexes do
  // nothing.
  if (Index < -1 || Index >= FItems.GetCount() || Index == GetItemIndex()) return;
  SetItemIndex(Index);
  // OnChange may free the combo box; OnSelect runs only if it survived.
  TControlWatch alive(this);
  if (OnChange) OnChange(this);
  if (!alive.Gone() && OnSelect) OnSelect(this);
}

int TComboBox::ButtonWidth() const {
  // At most 17 pixels and never more than the width minus 4: a width of 145 gives 17, a width of
  // 10 gives 6.
  return std::min(std::max(0, GetWidth() - 4), 17);
}

TRect TComboBox::TextRect() const {
  // Inside the sunken edge, left of the arrow, a few pixels in.
  return TRect{5, 3, std::max(5, GetWidth() - 3 - ButtonWidth()), std::max(3, GetHeight() - 3)};
}

void TComboBox::TextChanged() {
  FEditor.TextChanged();
  Invalidate();
  // A change typed into the text part is no longer the entry chosen.
  if (FEditor.Editing()) {
    FItemIndex = -1;
    if (GetDroppedDown()) FList->ClearHot();
    if (OnChange) OnChange(this);
  }
}

void TComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (!FocusOnPress(*this)) return;
    // In an editable combo, a press on the text part goes to the line editor; elsewhere, and in a
    // list-only combo, a press opens or closes the list.
    if (FStyle == csDropDown && X < GetWidth() - 2 - ButtonWidth()) {
      FEditor.MouseDown(Shift, X);
    } else {
      TControlWatch alive(this);
      SetDroppedDown(!GetDroppedDown());
      if (alive.Gone()) return;
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TComboBox::MouseMove(TShiftState Shift, int X, int Y) {
  FEditor.MouseMove(X);
  TCustomControl::MouseMove(Shift, X, Y);
}

void TComboBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) FEditor.MouseUp();
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TComboBox::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TControlWatch alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (alive.Gone()) return;
  const int count = FItems.GetCount();
  // Alt+Down or VK_F1 + 3 toggles the list. Up and Down alone choose the neighbouring entry
  // without opening it, and stop at the first and last entries.
  if ((Key == VK_DOWN && (Shift & ssAlt)) || Key == VK_F1 + 3) {
    Key = 0;
    SetDroppedDown(!GetDroppedDown());
  } else if (Key == VK_UP || Key == VK_DOWN) {
    if (count > 0) SelectByUser(std::clamp(GetItemIndex() + (Key == VK_UP ? -1 : 1), 0, count - 1));
    Key = 0;
  } else if (Key == VK_ESCAPE && GetDroppedDown()) {
    Key = 0;
    SetDroppedDown(false);
  } else if (FStyle == csDropDown) {
    // An editable combo hands the remaining keys to its line editor.
    if (Key != 0 && FEditor.KeyDown(Key, Shift)) Key = 0;
  } else if (Key == VK_HOME || Key == VK_END) {
    // A list-only combo has no caret, so Home and End choose the first and last entries.
    if (count > 0) SelectByUser(Key == VK_HOME ? 0 : count - 1);
    Key = 0;
  }
}

void TComboBox::KeyPress(char32_t& Key) {
  TControlWatch alive(this);
  TCustomControl::KeyPress(Key);
  // Only an editable combo takes typed characters.
  if (!alive.Gone() && Key != 0 && FStyle == csDropDown) FEditor.KeyPress(Key);
}

bool TComboBox::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  const int count = FItems.GetCount();
  // The wheel changes the entry only while the box has the focus, but it is always consumed.
  if (count > 0 && Focused())
    SelectByUser(std::clamp(GetItemIndex() + (WheelDelta < 0 ? 1 : -1), 0, count - 1));
  return true;
}

void TComboBox::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TComboBox::DoExit() {
  // Leaving the box closes its list and ends any drag selection.
  if (GetDroppedDown()) SetDroppedDown(false);
  FEditor.MouseUp();
  Invalidate();
  TCustomControl::DoExit();
}

void TComboBox::Paint() {
  TCanvas& c = GetCanvas();
  TRect r = SunkenEdge(c, GetClientRect());
  const int button = std::min(r.Width(), 17);
  const TRect field{r.Left, r.Top, r.Right - button, r.Bottom};
  const TRect arrow{r.Right - button, r.Top, r.Right, r.Bottom};
  // The field is painted as focused only while the list is closed; a list-only combo then shows
  // its entry highlighted.
  const bool focused = Focused() && !GetDroppedDown();
  Fill(c, field, IsEnabledInTree() ? GetColor() : kFace);
  c.SetFont(GetFont());
  const TRect text{field.Left + 2, field.Top + 1, field.Right - 1, field.Bottom - 1};
  // A list-only combo shows the entry chosen, also after its items were edited.
  const int index = GetItemIndex();
  if (FStyle == csDropDown) {
    FEditor.Paint(c, Focused(), IsEnabledInTree());
  } else if (focused) {
    Fill(c, text, kSelection);
    const TColor font = c.GetFont().GetColor();
    c.GetFont().SetColor(clWhite);
    Caption(c, TRect{text.Left + 1, text.Top, text.Right, text.Bottom},
            index >= 0 ? FItems[index] : std::string(), taLeftJustify, tlCenter);
    c.GetFont().SetColor(font);
  } else {
    Caption(c, TRect{text.Left + 1, text.Top, text.Right, text.Bottom},
            index >= 0 ? FItems[index] : std::string(), taLeftJustify, tlCenter, IsEnabledInTree());
  }
  // While dropped down, the arrow button is drawn pressed, with a flat shadow frame.
  const TRect inner = GetDroppedDown() ? Frame3D(c, arrow, kShadow, kShadow) : RaisedEdge(c, arrow);
  Fill(c, inner, kFace);
  Arrow(c, inner, true, IsEnabledInTree() ? clBlack : kDisabledText);
}

// ---- TScrollBar ----

int HorzScrollBarHeight() {
  // This thickness also sizes the combo list's vertical bar.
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
  // Width and height are swapped, so the default 121 by 16 bar becomes 16 by 121 when made
  // vertical.
  SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
  Invalidate();
}

int TScrollBar::MaxPosition() const {
  // With a page, the last position still shows a full page. Example: Min 0, Max 19 and page 8 give
  // 12. Without a page, the result is Max.
  return FPageSize > 0 ? std::max(FMin, FMax - FPageSize + 1) : FMax;
}

void TScrollBar::SetParams(int APosition, int AMin, int AMax) {
  // A page larger than the new range, or Max below Min, throws and leaves the bar unchanged.
  if (AMax < AMin || (FPageSize > 0 && int64_t(FPageSize) > int64_t(AMax) - AMin + 1))
    throw EInvalidOperation("Scroll bar property out of range");
  FMin = AMin;
  FMax = AMax;
  const int old = FPosition;
  FPosition = std::clamp(APosition, FMin, MaxPosition());
  Invalidate();
  // OnChange fires only when the clamped position differs from the old one.
  if (FPosition != old && OnChange) OnChange(this);
}

void TScrollBar::SetPageSize(int Value) {
  if (Value < 0 || int64_t(Value) > int64_t(FMax) - FMin + 1)
    throw EInvalidOperation("Scroll bar property out of range");
  FPageSize = Value;
  // The new page size re-clamps the position, which can fire OnChange.
  SetParams(FPosition, FMin, FMax);
}

void TScrollBar::Scroll(TScrollCode Code, int Pos) {
  // OnScroll receives the value already clamped to the valid range. If its handler frees the bar,
  // no position is set.
  int pos = std::clamp(Pos, FMin, MaxPosition());
  if (OnScroll) {
    TControlWatch alive(this);
    OnScroll(this, Code, pos);
    if (alive.Gone()) return;
  }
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
  // Example: 16 by 121 vertical gives arrows 16 and a track of 89. Range 20 with page 8 gives a
  // thumb of 89 * 8 / 20 = 35; span 12 at position 6 gives an offset of 54 * 6 / 12 = 27, so the
  // thumb starts at 43.
  const int64_t range = int64_t(FMax) - FMin + 1;
  int size =
      FPageSize > 0 ? int(std::max<int64_t>(8, int64_t(track) * FPageSize / range)) : std::min(thick, 16);
  size = std::min(size, track);
  // With no track (a bar too short), the thumb is empty and presses between the arrows page
  // instead.
  if (track <= 0 || size <= 0) return TRect{};
  const int64_t span = int64_t(MaxPosition()) - FMin;
  const int offset = span > 0 ? int(int64_t(track - size) * (int64_t(FPosition) - FMin) / span) : 0;
  const int start = a + offset;
  return FKind == sbHorizontal ? TRect{start, 0, start + size, thick} : TRect{0, start, thick, start + size};
}

void TScrollBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControlWatch alive(this);
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (alive.Gone() || Button != mbLeft) return;
  // Only a tab-stop bar takes the focus. The combo list's bar has none, so presses handed on by
  // the list leave the focus where it is.
  if (GetTabStop() && !FocusOnPress(*this)) return;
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
    // The grab point inside the thumb is kept, so the thumb does not jump to the pointer while
    // dragging.
    FDragOffset = p - t0;
  } else if (p < t0) {
    Scroll(scPageUp, FPosition - LargeChange);
  } else {
    Scroll(scPageDown, FPosition + LargeChange);
  }
}

void TScrollBar::MouseMove(TShiftState Shift, int X, int Y) {
  TControlWatch alive(this);
  TCustomControl::MouseMove(Shift, X, Y);
  if (alive.Gone() || !FDragging) return;
  const TRect thumb = ThumbRect();
  const int size = FKind == sbHorizontal ? thumb.Width() : thumb.Height();
  const int length = FKind == sbHorizontal ? GetWidth() : GetHeight();
  const int track = length - 2 * ArrowSize() - size;
  if (track <= 0) return;
  const int p = (FKind == sbHorizontal ? X : Y) - FDragOffset - ArrowSize();
  const int64_t span = int64_t(MaxPosition()) - FMin;
  // The pointer is clamped to the travel and rounded to the nearest position. Example: travel 54,
  // span 12 and p 27 give (27 * 12 + 27) / 54 = 6.
  const int pos = int(FMin + (std::clamp(int64_t(p), int64_t(0), int64_t(track)) * span + track / 2) / track);
  if (pos != FPosition) Scroll(scTrack, pos);
}

void TScrollBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && FDragging) {
    FDragging = false;
    TControlWatch alive(this);
    // A drag ends with scEndScroll at the final position; if that handler frees the bar, the
    // inherited handler is skipped.
    Scroll(scEndScroll, FPosition);
    if (alive.Gone()) return;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TScrollBar::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  TControlWatch alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (alive.Gone()) return;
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
      // Unhandled keys keep their code; handled ones are zeroed below.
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
      // The triangle is size columns wide, centred. Each column is 2 * half + 1 pixels tall,
      // growing toward the right for the left arrow: with size 3, heights 1, 3, 5 point left.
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
  // A disabled bar shows no thumb.
  if (!thumb.IsEmpty() && IsEnabledInTree()) Fill(c, RaisedEdge(c, thumb), kFace);
}
