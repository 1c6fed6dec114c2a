#pragma once

// The range bar: a scroll bar over a floating-point position.
//
// Change events: OnChange whenever Position really changes, set by the program or moved by the user;
// OnUserChange in addition when the user moved it.

#include <cstdint>

#include "Controls.h"
#include "StdCtrls.h"

// Position runs from 0 to Range - Window (0 when Window covers the range). The arrow buttons move it by
// Increment, a click on the track beside the thumb by Window, a drag of the thumb follows the pointer;
// the thumb's length shows Window against Range.
class TRangeBar : public TCustomControl {
 public:
  explicit TRangeBar(TComponent* AOwner);

  TScrollBarKind GetKind() const { return FKind; }
  void SetKind(TScrollBarKind Value);
  int GetRange() const { return FRange; }
  void SetRange(int Value);  // negative counts as 0
  int GetWindow() const { return FWindow; }
  void SetWindow(int Value);  // negative counts as 0
  double GetPosition() const { return FPosition; }
  // Kept inside 0 .. Range - Window; NaN counts as 0.
  void SetPosition(double Value);
  int Increment = 8;

  TNotifyEvent OnChange;
  TNotifyEvent OnUserChange;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

  // The thumb in client coordinates (empty when there is nothing to scroll).
  TRect ThumbRect() const;

 protected:
  void Paint() override;

 private:
  double MaxPosition() const;
  int ButtonSize() const;
  int Track() const;
  void UserPosition(double Value);
  TScrollBarKind FKind = sbVertical;
  int FRange = 0;
  int FWindow = 0;
  double FPosition = 0;
  bool FDragging = false;
  int FDragStart = 0;
  double FDragPosition = 0;
};
