#pragma once

#include <algorithm>
#include <cstdint>

#include "ExtCtrls.h"

// The title panel of the front end's windows: a vertical gradient from a light to a dark shade of the main
// window's colour, with no bevel. It stands in for a caption bar, so the windows are dragged by it.
class TTitlePanel : public TPanel {
 public:
  explicit TTitlePanel(TComponent* AOwner) : TPanel(AOwner) { SetBevelOuter(bvNone); }

 protected:
  void Paint() override {
    TCanvas& canvas = GetCanvas();
    const int h = std::max(1, GetHeight());
    for (int y = 0; y < GetHeight(); ++y) {
      auto mix = [&](int top, int bottom) {
        return static_cast<std::uint32_t>(top + (bottom - top) * y / h);
      };
      canvas.GetBrush().SetColor(TColor(mix(0xA6, 0x3E) | mix(0xB8, 0x4E) << 8 | mix(0xCC, 0x63) << 16));
      canvas.FillRect(TRect{0, y, GetWidth(), y + 1});
    }
  }
};
