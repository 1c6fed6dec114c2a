#pragma once

// Track bar and progress bar.
//
// Change events: TTrackBar fires OnChange whenever Position really changes, set by the program or moved by
// the user (a drag, a click on the channel, the keys, the wheel). TProgressBar has none.

#include <cstdint>

#include "Classes.h"
#include "ControlDrawing.h"
#include "Controls.h"

enum TTrackBarOrientation { trHorizontal, trVertical };

// A slider from Min to Max. A drag of the thumb follows the pointer; a click on the channel beside the thumb
// moves it by PageSize towards the pointer; Left/Up and Right/Down move it by LineSize, Page Up/Down by
// PageSize, Home and End to the ends (vertical bars run from Min at the top).
class TTrackBar : public TCustomControl {
 public:
  explicit TTrackBar(TComponent* AOwner);

  int GetMin() const { return FMin; }
  int GetMax() const { return FMax; }
  int GetPosition() const { return FPosition; }
  // A Min above Max raises Max to it and the other way round; the position is kept inside the range.
  void SetMin(int Value);
  void SetMax(int Value);
  void SetPosition(int Value);
  void SetRange(int AMin, int AMax);
  TTrackBarOrientation GetOrientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation Value);
  int LineSize = 1;
  int PageSize = 2;
  int Frequency = 1;  // distance between tick marks (0: none)

  TNotifyEvent OnChange;
  virtual void Changed();  // OnChange

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  unsigned GetDialogCode() override { return dlgcWantArrows; }

  // The thumb in client coordinates.
  TRect ThumbRect() const;

 protected:
  void Paint() override;

 private:
  int Length() const;
  int PositionAt(int Pixel) const;  // position whose thumb centre is nearest to Pixel along the bar
  int PixelOf(int Position) const;  // thumb centre along the bar
  int FMin = 0;
  int FMax = 10;
  int FPosition = 0;
  TTrackBarOrientation FOrientation = trHorizontal;
  bool FDragging = false;
};

// A bar filled in proportion to Position between Min and Max.
class TProgressBar : public TGraphicControl {
 public:
  explicit TProgressBar(TComponent* AOwner);

  int GetMin() const { return FMin; }
  int GetMax() const { return FMax; }
  int GetPosition() const { return FPosition; }
  void SetMin(int Value);
  void SetMax(int Value);
  // Kept inside Min .. Max.
  void SetPosition(int Value);
  int Step = 10;
  // Moves the position by Step (or Delta), wrapping to Min past Max as the platform's bar does.
  void StepIt();
  void StepBy(int Delta);

 protected:
  void Paint() override;

 private:
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};
