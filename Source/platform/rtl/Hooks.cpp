#include "Hooks.h"

std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}
