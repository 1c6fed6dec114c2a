// Another client of the X display that sends a window button presses and releases as the server reports
// them, with time stamps of the test's choosing (the server's own input cannot be stamped at will). Xlib
// stays in InputPeer.cpp.
#pragma once

#include <cstdint>

namespace kestra::testing {

class TInputPeer {
 public:
  // Connects to DISPLAY; raises std::runtime_error when it cannot.
  TInputPeer();
  ~TInputPeer();
  TInputPeer(const TInputPeer&) = delete;
  TInputPeer& operator=(const TInputPeer&) = delete;

  // A press and a release of the left button at client point (X, Y) of Window, both stamped Time (the
  // server's milliseconds). Both have reached the server, on their way to the window's owner, when it
  // returns.
  void Click(std::uint64_t Window, int X, int Y, std::uint32_t Time);

 private:
  struct TDisplay;
  TDisplay* FDisplay = nullptr;
};

}  // namespace kestra::testing
