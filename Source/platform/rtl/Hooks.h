#pragma once

// The process-wide hooks through which a lower layer calls a higher one (the image factory of the element
// list, the window layer's message boxes for the client, ...). Every hook follows one rule: its setter
// installs the new value under HookLock() and answers the value it replaced (an empty value restores the
// default), and a caller takes a copy under the same lock and calls the copy after releasing it, so that a
// hook may install hooks and run on any thread while another is being installed.

#include <mutex>
#include <utility>

// The one lock of every hook of the process.
std::mutex& HookLock();

// Installs Value into Slot; answers the value it replaced.
template <typename T>
T ExchangeHook(T& Slot, T Value) {
  std::lock_guard lock(HookLock());
  return std::exchange(Slot, std::move(Value));
}

// A copy of the hook in Slot, to be called outside the lock.
template <typename T>
T CurrentHook(const T& Slot) {
  std::lock_guard lock(HookLock());
  return Slot;
}
