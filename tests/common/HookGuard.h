// Puts a process-wide hook back as it was when the guard goes, however the test ends. Every hook setter
// installs a value and answers the one it replaced, so one guard serves them all:
//   HookGuard prompts(SetClientPrompts, TClientPrompts{...});  // installs, puts back the one replaced
//   HookGuard kept(SetHostDialog);  // installs nothing now; puts back what is installed now (for code under
//                                   // test, such as a Register... call, that installs the hook itself)
#pragma once

#include <utility>

template <typename T>
class HookGuard {
 public:
  using TSetter = T (*)(T);

  HookGuard(TSetter Setter, T Value) : FSetter(Setter), FPrevious(Setter(std::move(Value))) {}
  explicit HookGuard(TSetter Setter) : FSetter(Setter), FPrevious(Setter(T{})) { FSetter(FPrevious); }
  ~HookGuard() { FSetter(std::move(FPrevious)); }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;

  // What was installed before the guard.
  const T& Previous() const { return FPrevious; }

 private:
  TSetter FSetter;
  T FPrevious;
};
