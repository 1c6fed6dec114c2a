#pragma once

#include <utility>

// Gives Variable the value Value for as long as the object lives, then puts back the value it had: a flag
// or a pointer that marks what is under way, also when a throw or an early return ends it.
template <class T>
class TScopedValue {
 public:
  TScopedValue(T& Variable, T Value) : FVariable(Variable), FOld(std::exchange(Variable, std::move(Value))) {}
  ~TScopedValue() { FVariable = std::move(FOld); }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

 private:
  T& FVariable;
  T FOld;
};
