/*
 * Implements a whole-number edit on top of TEdit whose value is always read back from its text and
 * written back as decimal text. Each step from the keys, the buttons or the wheel follows the same
 * path: GetValue, a 64-bit addition, CheckValue, then SetValue. Two stacked buttons take the
 * rightmost kButtonWidth pixels, and TextRect keeps the editing area left of them.
 */
#include "Spin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "UiState.h"

using namespace ControlDrawing;

namespace {

constexpr int kButtonWidth = 15;

}  // namespace

TSpinEdit::TSpinEdit(TComponent* AOwner) : TEdit(AOwner) {
  SetText("0");
}

// Limits apply unless both are 0, and the result is always clamped to int32. Example: limits -5 to
// 5 turn 9 into 5; with no limits, 3000000000 becomes INT32_MAX.
int TSpinEdit::CheckValue(int64_t Value) const {
  if (FMaxValue != FMinValue || FMinValue != 0) Value = std::clamp<int64_t>(Value, FMinValue, FMaxValue);
  return int(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

int TSpinEdit::GetValue() const {
  const std::string& text = GetText();
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Empty text, a lone sign, trailing characters such as "12a", or a number out of long long range
  // all read as MinValue.
  if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE) return FMinValue;
  return CheckValue(v);
}

void TSpinEdit::SetValue(int Value) {
  SetText(std::to_string(CheckValue(Value)));
}

// Raising the minimum above the maximum lifts the maximum to match, then the text is re-clamped,
// which can fire OnChange. Example: SetMinValue(5) with maximum 0 leaves limits 5 to 5.
void TSpinEdit::SetMinValue(int Value) {
  FMinValue = Value;
  if (FMaxValue < FMinValue) FMaxValue = FMinValue;
  SetValue(GetValue());
}

void TSpinEdit::SetMaxValue(int Value) {
  FMaxValue = Value;
  if (FMinValue > FMaxValue) FMinValue = FMaxValue;
  SetValue(GetValue());
}

// Signs are accepted at any place, so typed text such as "1-2" reads as MinValue.
bool TSpinEdit::IsValidChar(char32_t Key) const {
  return (Key >= U'0' && Key <= U'9') || Key == U'-' || Key == U'+';
}

TRect TSpinEdit::ButtonRect(bool Up) const {
  // Example: a height of 21 splits into an up button over rows 0 to 9 and a down button over rows
  // 10 to 20.
  const int half = GetHeight() / 2;
  const int left = std::max(0, GetWidth() - kButtonWidth);
  return Up ? TRect{left, 0, GetWidth(), half} : TRect{left, half, GetWidth(), GetHeight()};
}

TRect TSpinEdit::TextRect() const {
  TRect r = TEdit::TextRect();
  r.Right = std::max(r.Left, std::min(r.Right, ButtonRect(true).Left - 1));
  return r;
}

void TSpinEdit::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  int64_t step = 0;
  if (Key == VK_UP) step = Increment;
  if (Key == VK_DOWN) step = -int64_t(Increment);
  if (Key == VK_PRIOR) step = PageSize;
  if (Key == VK_NEXT) step = -int64_t(PageSize);
  if (step != 0) {
    TControlWatch alive(this);
    // OnKeyDown sees the step keys first. A handler that sets Key to 0, or frees the control,
    // cancels the step.
    TWinControl::KeyDown(Key, Shift);  // OnKeyDown
    if (alive.Gone() || Key == 0) return;
    SetValue(CheckValue(int64_t(GetValue()) + step));
    Key = 0;
    return;
  }
  TEdit::KeyDown(Key, Shift);
}

void TSpinEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && X >= ButtonRect(true).Left) {
    // The handlers of the focus and OnChange may free the control.
    TControlWatch alive(this);
    if (!Focused() && CanFocus()) SetFocus();
    if (alive.Gone()) return;
    // Presses on the button column step the value and then go to TWinControl::MouseDown, so the
    // line editor never gets them.
    const bool up = Y < ButtonRect(true).Bottom;
    SetValue(CheckValue(int64_t(GetValue()) + (up ? int64_t(Increment) : -int64_t(Increment))));
    if (alive.Gone()) return;
    TWinControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  TEdit::MouseDown(Button, Shift, X, Y);
}

bool TSpinEdit::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  if (TEdit::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // One step per 120 of wheel delta, truncated toward zero: 240 gives two steps and 60 gives none.
  // The wheel is taken either way.
  SetValue(CheckValue(int64_t(GetValue()) + int64_t(Increment) * (WheelDelta / 120)));
  return true;
}

void TSpinEdit::DoExit() {
  // Leaving the field writes back the number it holds (limited, or MinValue for text that is none).
  const std::string checked = std::to_string(GetValue());
  if (checked != GetText()) {
    TControlWatch alive(this);
    SetText(checked);  // OnChange
    if (alive.Gone()) return;
  }
  TEdit::DoExit();
}

void TSpinEdit::Paint() {
  TEdit::Paint();
  TCanvas& c = GetCanvas();
  for (bool up : {true, false}) {
    const TRect inner = RaisedEdge(c, ButtonRect(up));
    Fill(c, inner, kFace);
    Arrow(c, inner, !up, IsEnabledInTree() ? clBlack : kDisabledText);
  }
}
