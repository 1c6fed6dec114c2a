#pragma once

#include <algorithm>
#include <cstdint>

#include "Controls.h"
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

// Dragging a window by its title panel. The moves come from the panel, which takes the mouse: a press on the
// title label is counted in the panel's coordinates too, or the window would jump by the label's place at
// the first move.
struct TTitleDrag {
  bool Dragging = false;
  int X = 0;
  int Y = 0;

  void MouseDown(TPanel& Panel, TControl* Title, TObject* Sender, TMouseButton Button, int AX, int AY) {
    if (Button != mbLeft) return;
    if (Title != nullptr && Sender == Title) {
      AX += Title->GetLeft();
      AY += Title->GetTop();
    }
    Dragging = true;
    X = AX + Panel.GetLeft();
    Y = AY + Panel.GetTop();
    Panel.SetMouseCapture(true);
  }

  void MouseMove(TControl& Window, int AX, int AY) const {
    if (!Dragging) return;
    Window.SetBounds(AX + Window.GetLeft() - X, AY + Window.GetTop() - Y, Window.GetWidth(),
                     Window.GetHeight());
  }

  void MouseUp(TPanel& Panel, TMouseButton Button) {
    if (Button != mbLeft || !Dragging) return;
    Dragging = false;
    Panel.SetMouseCapture(false);
  }
};
