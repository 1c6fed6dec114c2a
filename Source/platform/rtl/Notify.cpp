#include "Notify.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex& NotifierLock() {
  static std::mutex m;
  return m;
}
TMessageNotifier& Notifier() {
  static TMessageNotifier n;
  return n;
}
}  // namespace

TMessageNotifier SetMessageNotifier(TMessageNotifier n) {
  std::lock_guard lock(NotifierLock());
  return std::exchange(Notifier(), std::move(n));
}

void NotifyMessage(const std::string& text) {
  TMessageNotifier n;
  {
    std::lock_guard lock(NotifierLock());
    n = Notifier();
  }
  if (n) {
    n(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}
