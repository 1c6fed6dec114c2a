#pragma once

// The process-wide hooks through which a lower layer calls a higher one (the image factory of the element
// list, the window layer's message boxes for the client, ...). Every hook follows one rule: its setter
// installs the new value under HookLock() and answers the value it replaced (an empty value restores the
// default), and a caller takes a copy under the same lock and calls the copy after releasing it, so that a
// hook may install hooks and run on any thread while another is being installed.
//
// A registration call (Register...) puts its layer's defaults in with InstallDefaultHook: only where nothing
// is installed, so that calling it again, or making a control that calls it, never replaces a hook that a
// program installed.

#include <mutex>
#include <utility>

// The one lock of every hook of the process. The owner may take it again: a default is installed through the
// hook's setter while the lock is held.
std::recursive_mutex& HookLock();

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

// Installs Default through Setter when no hook is installed, and leaves an installed one in place. Nobody
// sees the hook missing meanwhile.
template <typename T>
void InstallDefaultHook(T (*Setter)(T), T Default) {
  std::lock_guard lock(HookLock());
  T installed = Setter(T{});
  Setter(installed ? std::move(installed) : std::move(Default));
}

// The same for a hook made of several functions that belong together (a create and its free): the Members of
// Defaults go in when all of them are empty in the installed set; when any of them is installed, the set
// stays as it is. The other members are not touched.
template <typename T, typename... M>
void InstallDefaultHookMembers(T (*Setter)(T), T Defaults, M T::*... Members) {
  std::lock_guard lock(HookLock());
  T installed = Setter(T{});
  if (!(static_cast<bool>(installed.*Members) || ...))
    ((installed.*Members = std::move(Defaults.*Members)), ...);
  Setter(std::move(installed));
}
