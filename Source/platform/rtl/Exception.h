#pragma once

#include <exception>
#include <string>
#include <utility>

// Base of every exception the toolkit raises. Message holds the system's own text; callers re-raise with a
// prefix that names the failing step (`e.AddPrefix("Read Data Error:"); throw;`).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  std::string Message;
  const char* what() const noexcept override;
  void AddPrefix(const std::string& prefix);  // Message = prefix + Message
};

#define KESTRA_RTL_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                         \
   public:                                                           \
    explicit Name(std::string message) : Base(std::move(message)) {} \
  };

KESTRA_RTL_EXCEPTION(EConvertError, Exception)
KESTRA_RTL_EXCEPTION(EOutOfMemory, Exception)
KESTRA_RTL_EXCEPTION(EListError, Exception)
KESTRA_RTL_EXCEPTION(EInvalidOperation, Exception)
KESTRA_RTL_EXCEPTION(EInvalidArgument, Exception)
KESTRA_RTL_EXCEPTION(EAbort, Exception)
KESTRA_RTL_EXCEPTION(EStreamError, Exception)
KESTRA_RTL_EXCEPTION(EReadError, EStreamError)
KESTRA_RTL_EXCEPTION(EWriteError, EStreamError)
KESTRA_RTL_EXCEPTION(EFOpenError, EStreamError)
KESTRA_RTL_EXCEPTION(EFCreateError, EStreamError)

#undef KESTRA_RTL_EXCEPTION

// Only inside a catch block: rethrows the exception being handled with `prefix` in front of its text. An
// Exception keeps its dynamic type; any other std::exception becomes Exception(prefix + what()); anything
// else becomes Exception(prefix + "unknown error").
[[noreturn]] void RaiseWithPrefix(const std::string& prefix);
