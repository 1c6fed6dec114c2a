/*
 * Gives Exception its message access and in-place prefixing, and rethrows whatever is in flight
 * with a prefix added by RaiseWithPrefix.
 */
#include "Exception.h"

Exception::Exception(std::string message) : Message(std::move(message)) {}

const char* Exception::what() const noexcept {
  return Message.c_str();
}

void Exception::AddPrefix(const std::string& prefix) {
  Message.insert(0, prefix);
}

void RaiseWithPrefix(const std::string& prefix) {
  try {
    throw;
  } catch (Exception& e) {
    e.AddPrefix(prefix);
    // A bare throw rethrows the same object, so the derived type and the edited Message both
    // survive.
    throw;
  } catch (const std::exception& e) {
    throw Exception(prefix + e.what());
  } catch (...) {
    throw Exception(prefix + "unknown error");
  }
}
