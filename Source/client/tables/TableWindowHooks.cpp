#include "TableWindowHooks.h"

#include <utility>

namespace {

TTableWindowHooks& Installed() {
  static TTableWindowHooks hooks;
  return hooks;
}

}  // namespace

TTableWindowHooks SetTableWindowHooks(TTableWindowHooks Hooks) {
  return std::exchange(Installed(), std::move(Hooks));
}

const TTableWindowHooks& TableWindowHooks() {
  return Installed();
}
