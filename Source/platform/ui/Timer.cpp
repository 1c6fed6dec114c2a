/*
 * Registers each timer in the application's timer list for its lifetime and sets its due time to
 * the clock plus Interval. SetEnabled and SetInterval restart that count only when the value
 * changes; SetOnTimer restarts it on every call.
 */
#include "Timer.h"

#include <algorithm>

#include "Clock.h"
#include "Forms.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  Application.FTimers.push_back(this);
  Restart();
}

TTimer::~TTimer() {
  auto& timers = Application.FTimers;
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void TTimer::Restart() {
  FDue = GetTickMs() + FInterval;
}

void TTimer::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Restart();
}

void TTimer::SetInterval(unsigned Value) {
  if (FInterval == Value) return;
  FInterval = Value;
  Restart();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  Restart();
}
