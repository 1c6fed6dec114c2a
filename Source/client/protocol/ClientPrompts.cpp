#include "ClientPrompts.h"

#include <utility>

#include "Hooks.h"
#include "Notify.h"

namespace {

// Made on first use, so that a registration from a static initializer finds it in place.
TClientPrompts& Installed() {
  static TClientPrompts prompts;
  return prompts;
}

}  // namespace

TClientPrompts SetClientPrompts(TClientPrompts Prompts) {
  return ExchangeHook(Installed(), std::move(Prompts));
}

void PromptMessage(const std::string& Text) {
  // A copy: the box may install other prompts while it is open.
  const auto show = CurrentHook(Installed()).ShowMessage;
  if (show) {
    show(Text);
  } else {
    NotifyMessage(Text);
  }
}

TPromptAnswer PromptAbortRetryIgnore(const std::string& Text) {
  const auto ask = CurrentHook(Installed()).AbortRetryIgnore;
  if (ask) return ask(Text);
  NotifyMessage(Text);
  return paAbort;
}
