// The message of the exception a call throws, for tests that pin the exact text. A call that throws
// nothing is a test failure, never a pass.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Exception.h"

// Message of the E (Exception or a class derived from it) that Call throws; "" and a failure when Call
// returns normally. An exception of another type passes through and fails the test.
template <typename E = Exception, typename F>
std::string ThrownMessage(F&& Call) {
  try {
    Call();
  } catch (const E& e) {
    return e.Message;
  }
  ADD_FAILURE() << "no exception was thrown";
  return "";
}

// For tables of cases where some calls are meant to succeed: the message of the E that Call throws, or
// Returned when it returns normally (no failure is recorded; the table's row says what is expected).
template <typename E = Exception, typename F>
std::string ThrownMessageOr(const std::string& Returned, F&& Call) {
  try {
    Call();
  } catch (const E& e) {
    return e.what();
  }
  return Returned;
}
