/*
 * Keeps one process-wide message sink behind the hook lock; NotifyMessage calls a copy outside the
 * lock and falls back to stderr when the sink is empty.
 */
#include "Notify.h"

#include <cstdio>
#include <utility>

#include "Hooks.h"

namespace {
TMessageNotifier& Notifier() {
  static TMessageNotifier n;
  return n;
}
}  // namespace

TMessageNotifier SetMessageNotifier(TMessageNotifier n) {
  return ExchangeHook(Notifier(), std::move(n));
}

void NotifyMessage(const std::string& text) {
  const TMessageNotifier n = CurrentHook(Notifier());
  if (n) {
    n(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}
