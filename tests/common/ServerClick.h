// A left click as the X11 backend hands it to the dispatch: a press and a release at a point of a window,
// both carrying a server time stamp, translated by the backend and dispatched at once (however long ago the
// server stamped them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "Forms.h"
#include "X11Backend.h"

namespace kestra::testing {

// Window: the form's handle; X, Y: a point of its client area; Time: the server's stamp of both events (0
// for none, as a program that sends events itself may leave it).
inline void DispatchServerClick(std::uint64_t Window, int X, int Y, std::uint32_t Time) {
  kestra::x11::TX11Event in;
  in.Window = Window;
  in.X = X;
  in.Y = Y;
  in.Button = 1;
  in.Time = Time;
  for (const auto kind : {kestra::x11::TX11Event::xeButtonPress, kestra::x11::TX11Event::xeButtonRelease}) {
    in.Kind = kind;
    in.State = kind == kestra::x11::TX11Event::xeButtonRelease ? kestra::x11::kX11Button1Mask : 0;
    TUiEvent out;
    ASSERT_TRUE(TX11Backend::Translate(in, out));
    Application.DispatchEvent(out);
  }
}

}  // namespace kestra::testing
