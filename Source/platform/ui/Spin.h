#pragma once

// The spin edit: an edit of a whole number with up and down buttons.
//
// Change events: OnChange after every change of the text (as TEdit), so also when the program sets Value
// to a new number.

#include <cstdint>

#include "StdCtrls.h"

// Value is the text read as a number, kept inside MinValue .. MaxValue unless both are 0 (no limits); text
// that is not a number reads as MinValue. Only digits and a sign can be typed. The buttons and the Up/Down
// keys step by Increment, Page Up/Down by PageSize.
class TSpinEdit : public TEdit {
 public:
  explicit TSpinEdit(TComponent* AOwner);

  int GetValue() const;
  void SetValue(int Value);
  int GetMinValue() const { return FMinValue; }
  int GetMaxValue() const { return FMaxValue; }
  void SetMinValue(int Value);
  void SetMaxValue(int Value);
  int Increment = 1;
  int PageSize = 10;

  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  void DoExit() override;

  // The up (or down) button in client coordinates.
  TRect ButtonRect(bool Up) const;

 protected:
  void Paint() override;
  bool IsValidChar(char32_t Key) const override;
  // Left of the buttons.
  TRect TextRect() const override;

 private:
  int CheckValue(int64_t Value) const;
  int FMinValue = 0;
  int FMaxValue = 0;
};
