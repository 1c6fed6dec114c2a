/*
 * A gtest fixture in which each test gets a manual clock, a robot and a shown 400x300 form.
 * AddControl places custom controls whose mouse events append "name.event" strings to one shared
 * log, and TakeLog hands that log over. Moves are logged only while logMoves is set.
 */
#pragma once

// A headless window with a manual clock, a robot and an event log shared by the window layer's tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "Controls.h"
#include "Forms.h"
#include "SysUtils.h"
#include "TestRobot.h"

class UiTest : public ::testing::Test {
 protected:
  TManualClock clock;
  // Declared after clock, so clock is already built when the scope is built from it.
  TClockScope clockScope{clock};
  TTestRobot robot;
  std::vector<std::string> log;
  bool logMoves = false;
  std::unique_ptr<TForm> form;

  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetCaption("Test");
    form->SetBounds(100, 50, 400, 300);
    form->Show();
  }

  void TearDown() override { form.reset(); }

  // A custom control on Parent at (L, T, W, H), owned by the form, its mouse events logged as "name.event".
  TCustomControl* AddControl(const std::string& Name, TWinControl* Parent, int L, int T, int W, int H) {
    auto* c = new TCustomControl(form.get());
    c->Name = Name;
    c->SetBounds(L, T, W, H);
    c->SetParent(Parent);
    Wire(*c);
    return c;
  }

  void Wire(TControl& C) {
    // The name is copied now, so the handlers keep logging the name the control had when wired.
    const std::string n = C.Name;
    C.OnMouseDown = [this, n](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      log.push_back(
          Format("%s.down %s%s %d,%d", n.c_str(), ButtonName(b), (s & ssDouble) ? " double" : "", x, y));
    };
    C.OnMouseUp = [this, n](TObject*, TMouseButton b, TShiftState, int x, int y) {
      log.push_back(Format("%s.up %s %d,%d", n.c_str(), ButtonName(b), x, y));
    };
    C.OnMouseMove = [this, n](TObject*, TShiftState, int x, int y) {
      if (logMoves) log.push_back(Format("%s.move %d,%d", n.c_str(), x, y));
    };
    C.OnClick = [this, n](TObject*) { log.push_back(n + ".click"); };
    C.OnDblClick = [this, n](TObject*) { log.push_back(n + ".dblclick"); };
    C.OnMouseEnter = [this, n](TObject*) { log.push_back(n + ".enter"); };
    C.OnMouseLeave = [this, n](TObject*) { log.push_back(n + ".leave"); };
  }

  // Any button other than left or right reads as "M".
  static const char* ButtonName(TMouseButton B) { return B == mbLeft ? "L" : B == mbRight ? "R" : "M"; }

  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    // The swap leaves log empty, so each call returns only the events since the previous call.
    out.swap(log);
    return out;
  }
};

using Log = std::vector<std::string>;
