#pragma once

#include <string>

#include "Exception.h"

// A call to the operating system failed; the text names the call, the object and the system's reason.
class EOSError : public Exception {
 public:
  explicit EOSError(std::string message, int code = 0) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;  // errno of the failing call, 0 when none applies
};

// "<what>: <strerror(code)>" as an EOSError.
[[noreturn]] void RaiseLastOSError(const std::string& what, int code);
