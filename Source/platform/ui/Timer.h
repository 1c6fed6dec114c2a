#pragma once

#include <cstdint>

#include "Classes.h"

// A timer on the clock of the process (Clock.h). It fires OnTimer in a round of the application loop
// (ProcessMessages, HandleMessage, Run, a modal loop) once the clock has reached its due time, at most once
// per round however far the clock moved, and is then due Interval milliseconds later. Enabling it, or
// changing Interval or OnTimer, starts the interval anew. It runs only while Enabled, Interval > 0 and
// OnTimer is assigned.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  unsigned GetInterval() const { return FInterval; }
  void SetInterval(unsigned Value);
  const TNotifyEvent& GetOnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value);

 private:
  friend class TApplication;
  void Restart();
  bool Running() const { return FEnabled && FInterval > 0 && FOnTimer; }
  bool FEnabled = true;
  unsigned FInterval = 1000;
  TNotifyEvent FOnTimer;
  std::int64_t FDue = 0;
};
