#pragma once

// The busy circle: a ring of dots with one dot running round while it is started.

#include "Controls.h"

class TTimer;

class TBusyIndicator : public TGraphicControl {
 public:
  explicit TBusyIndicator(TComponent* AOwner);
  ~TBusyIndicator() override;

  // The step time of the running dot in milliseconds (0 stops the turning).
  unsigned GetInterval() const;
  void SetInterval(unsigned Value);
  void Start();
  void Stop();
  bool IsRunning() const;
  // The dot that leads (0 .. DotCount - 1), one further each Interval while running.
  int GetFrame() const { return FFrame; }
  static constexpr int DotCount = 12;

 protected:
  void Paint() override;

 private:
  void Step();
  TTimer* FTimer = nullptr;  // owned as a component
  int FFrame = 0;
};
