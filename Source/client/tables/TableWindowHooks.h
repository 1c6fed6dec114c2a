// What the study tables need of the window layer besides message boxes (ClientPrompts.h): the hourglass
// while a table refreshes, and the timer that lets a detail table follow its master once the master has
// been still a while. The tables sit below the window layer, so the client dialogs library installs both
// at start-up (RegisterClientDialogs).
#pragma once

#include <functional>
#include <memory>

// A repeating timer run by the application loop.
class TTableTimer {
 public:
  virtual ~TTableTimer() = default;
  // Enabling starts the interval anew; a disabled timer does not fire.
  virtual void SetEnabled(bool Value) = 0;
};

struct TTableWindowHooks {
  // Shows the hourglass and answers what puts the cursor back as it was.
  std::function<std::function<void()>()> ShowHourGlass;
  // A timer, disabled, that calls OnTimer every IntervalMs milliseconds once enabled.
  std::function<std::unique_ptr<TTableTimer>(unsigned IntervalMs, std::function<void()> OnTimer)> MakeTimer;
};

// Installs Hooks and answers the ones installed before. Without ShowHourGlass a refresh shows nothing;
// without MakeTimer there is no application loop to wait in, so a detail table follows its master at once,
// as with ImmediateDetailRefresh.
TTableWindowHooks SetTableWindowHooks(TTableWindowHooks Hooks);
// A copy of the installed hooks.
TTableWindowHooks TableWindowHooks();
