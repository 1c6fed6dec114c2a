// Pieces shared by the fuzz targets: a stream over the fuzzer's input, a reader that takes a few
// parameters off the front of the input, and the failure report that turns a broken property into a crash
// the fuzzer (or the replay test) sees.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "Classes.h"

namespace kestra::fuzz {

// A read-only stream over the input itself (no copy), so that a read past its end is an AddressSanitizer
// report rather than a read of some other buffer.
class TInputStream : public TCustomMemoryStream {
 public:
  TInputStream(const uint8_t* Data, size_t Size) {
    SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size));
  }
  int64_t Write(const void*, int64_t) override { return 0; }
};

// Takes parameters off the front of the input; once it is used up every value is 0.
class TParamReader {
 public:
  explicit TParamReader(std::span<const uint8_t> Data) : FData(Data) {}

  uint8_t Byte() {
    if (FData.empty()) return 0;
    const uint8_t b = FData.front();
    FData = FData.subspan(1);
    return b;
  }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  // The next Count bytes (fewer when the input ends first).
  std::span<const uint8_t> Take(size_t Count) {
    const std::span<const uint8_t> taken = FData.first(std::min(Count, FData.size()));
    FData = FData.subspan(taken.size());
    return taken;
  }
  // What is left of the input.
  std::span<const uint8_t> Rest() const { return FData; }

 private:
  std::span<const uint8_t> FData;
};

// A property every input must keep was broken: says which and stops the process, which the fuzzer records
// as a crash with this input.
[[noreturn]] inline void Fail(const std::string& What) {
  std::fprintf(stderr, "fuzz property broken: %s\n", What.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kestra::fuzz
