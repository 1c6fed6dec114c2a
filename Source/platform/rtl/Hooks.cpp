/*
 * Holds the process's one recursive hook lock, built on first call.
 */
#include "Hooks.h"

std::recursive_mutex& HookLock() {
  static std::recursive_mutex lock;
  return lock;
}
