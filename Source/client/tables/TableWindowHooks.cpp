/*
 * Keeps the window hooks in a function-local static made on first use; setting swaps in a new set.
 */
#include "TableWindowHooks.h"

#include <utility>

#include "Hooks.h"

namespace {

TTableWindowHooks& Installed() {
  static TTableWindowHooks hooks;
  return hooks;
}

}  // namespace

TTableWindowHooks SetTableWindowHooks(TTableWindowHooks Hooks) {
  return ExchangeHook(Installed(), std::move(Hooks));
}

TTableWindowHooks TableWindowHooks() {
  return CurrentHook(Installed());
}
