/*
 * Drives a ring of DotCount dots from an owned timer. The constructor wires the timer to Step, and
 * Start and Stop only enable or disable it. Each tick advances FFrame and invalidates the control,
 * and Paint redraws every dot shaded by how far it trails FFrame.
 */
#include "BusyIndicator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ControlDrawing.h"
#include "Timer.h"

// The timer starts disabled with a 100 ms step and the control is 100 x 100, so nothing turns
// until Start.
TBusyIndicator::TBusyIndicator(TComponent* AOwner) : TGraphicControl(AOwner), FTimer(new TTimer(this)) {
  SetBounds(0, 0, 100, 100);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);
  FTimer->SetOnTimer([this](TObject*) { Step(); });
}

TBusyIndicator::~TBusyIndicator() {
  // The timer is an owned component; it must not call in while this object is being torn down.
  FTimer->SetEnabled(false);
}

unsigned TBusyIndicator::GetInterval() const {
  return FTimer->GetInterval();
}

void TBusyIndicator::SetInterval(unsigned Value) {
  FTimer->SetInterval(Value);
}

void TBusyIndicator::Start() {
  FTimer->SetEnabled(true);
}

void TBusyIndicator::Stop() {
  FTimer->SetEnabled(false);
}

// An enabled timer with interval 0 counts as not running.
bool TBusyIndicator::IsRunning() const {
  return FTimer->GetEnabled() && FTimer->GetInterval() > 0;
}

void TBusyIndicator::Step() {
  // Wraps from 11 back to 0.
  FFrame = (FFrame + 1) % DotCount;
  Invalidate();
}

void TBusyIndicator::Paint() {
  TCanvas& c = GetCanvas();
  const int size = std::min(GetWidth(), GetHeight());
  if (size <= 0) return;
  const double cx = GetWidth() / 2.0, cy = GetHeight() / 2.0;
  // Geometry comes from the shorter side: for 100 x 100, dot is 12.5 and the ring radius 37.5
  // around the centre.
  const double dot = size / 8.0;
  const double radius = size / 2.0 - dot;
  c.GetPen().SetStyle(psClear);
  c.GetBrush().SetStyle(bsSolid);
  for (int i = 0; i < DotCount; ++i) {
    // The leading dot darkest, the ones behind it fading.
    const int behind = (FFrame - i + DotCount) % DotCount;
    // Gray 0x30 for the lead dot, 0x18 lighter per step behind, capped at 0xD0 from seven steps
    // behind.
    const int level = std::min(0xD0, 0x30 + behind * 0x18);
    c.GetBrush().SetColor(RGB(uint8_t(level), uint8_t(level), uint8_t(level)));
    // Dot 0 is at angle -π/2 and each later index is 30 degrees further on.
    const double a = 2 * std::numbers::pi * i / DotCount - std::numbers::pi / 2;
    const int x = int(std::nearbyint(cx + radius * std::cos(a))),
              y = int(std::nearbyint(cy + radius * std::sin(a)));
    // The lead dot gets one more unit of radius; for size 100, truncation gives 7 for it and 6 for
    // the rest.
    const int r = int(std::max(1.0, dot / 2 + (behind == 0 ? 1 : 0)));
    c.Ellipse(x - r, y - r, x + r + 1, y + r + 1);
  }
}
