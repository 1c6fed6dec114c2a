/*
 * Builds an EOSError whose text ends with the system's description of code.
 */
#include "OsErrors.h"

#include <cstring>

void RaiseLastOSError(const std::string& what, int code) {
  throw EOSError(what + ": " + std::strerror(code), code);
}
