// The one input dispatch: events of a backend (or of the test robot) become the controls' mouse, key, wheel,
// enter/leave and drag calls, by the rules written at the top of Controls.h.

#include <algorithm>
#include <cstdlib>

#include "Forms.h"
#include "UiState.h"
#include "Utf8.h"

namespace {

// Only the keyboard modifiers and the held-button bits are kept; any other bit of Modifiers is
// dropped, so ssDouble reaches MouseDown only when the press code adds it.
TShiftState ShiftOf(const TUiEvent& E) {
  return E.Modifiers & (ssShift | ssAlt | ssCtrl | ssLeft | ssRight | ssMiddle);
}

// Any button other than Right or Middle maps to mbLeft.
TMouseButton MouseButtonOf(TUiButton B) {
  switch (B) {
    case TUiButton::Right:
      return mbRight;
    case TUiButton::Middle:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

// Whether Press came within the double-click time of the press stamped Time on Clock. A press stamped on
// another clock, or before the first, never does. The server's clock wraps round in 32 bits, so its stamps
// are compared by their difference modulo 2^32 (a step back makes it huge).
bool InDoubleClickTime(TUiClock Clock, std::int64_t Time, const TUiEvent& Press) {
  if (Press.Clock != Clock) return false;
  if (Clock == TUiClock::Server) {
    // A press after a wrap still counts. If the last press was stamped 0xFFFFFF00 and this one
    // 0x00000064, the difference is 0x164 = 356 ms.
    const std::uint32_t elapsed = std::uint32_t(Press.Time) - std::uint32_t(Time);
    return elapsed <= std::uint32_t(DoubleClickTimeMs);
  }
  // Stamps on the other clocks do not wrap, so a press stamped before Time fails the first test.
  return Press.Time >= Time && Press.Time - Time <= DoubleClickTimeMs;
}

// The nearest control, from Control up to its window, that takes input.
TControl* EnabledTarget(TControl* Control) {
  TControl* c = Control;
  // A disabled top-level window yields nullptr instead of passing the search on to its parent. A
  // null Control also yields nullptr.
  while (c != nullptr && !c->IsEnabledInTree()) {
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) return nullptr;
    c = c->GetParent();
  }
  return c;
}

}  // namespace

TWinControl* TApplication::WindowAt(TPoint ScreenPoint) const {
  // Windows later in FWindows are tested first, so where windows overlap, the later one wins.
  // Mouse-transparent windows are skipped.
  for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it) {
    if (!(*it)->FMouseTransparent && PointInRect((*it)->GetBoundsRect(), ScreenPoint)) return *it;
  }
  return nullptr;
}

TControl* TApplication::ControlUnder(TWinControl& Window, TPoint ClientPoint, TPoint& LocalPoint) const {
  TControl* c = &Window;
  TPoint p = ClientPoint;
  for (;;) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w == nullptr) break;
    // Each step subtracts the child's Left and Top, so LocalPoint ends up in the coordinates of
    // the control that is returned. The descent stops at a control that is not windowed or at a
    // point where no child lies.
    TControl* child = w->ControlAtPos(p, true);
    if (child == nullptr) break;
    p.X -= child->GetLeft();
    p.Y -= child->GetTop();
    c = child;
  }
  LocalPoint = p;
  return c;
}

void TApplication::DispatchEvent(const TUiEvent& Event) {
  TWinControl* window = WindowOf(Event.Window);
  // Events for a native window that maps to none of our windows are dropped.
  if (window == nullptr) return;
  auto& s = *FDispatch;
  switch (Event.Kind) {
    case TUiEventKind::Expose: {
      const TRect r{Event.X, Event.Y, Event.X + Event.Width, Event.Y + Event.Height};
      // Exposed rectangles accumulate into Shown by union.
      window->FWindow->Shown = UnionRects(window->FWindow->Shown, r);
      return;
    }
    case TUiEventKind::Configure: {
      // MovedByBackend is true only while SetBounds runs. The second lookup confirms the window
      // was not freed by a handler before the flag is cleared.
      window->FWindow->MovedByBackend = true;
      Guarded(window, [&] { window->SetBounds(Event.X, Event.Y, Event.Width, Event.Height); });
      if (WindowOf(Event.Window) == window) window->FWindow->MovedByBackend = false;
      return;
    }
    case TUiEventKind::Close:
      if (auto* form = dynamic_cast<TForm*>(window)) {
        // Only forms react to Close, and only while they take input.
        if (WindowTakesInput(form)) Guarded(form, [form] { form->Close(); });
      }
      return;
    case TUiEventKind::FocusIn:
      if (auto* form = dynamic_cast<TForm*>(window); form != nullptr && WindowTakesInput(form))
        ActivateWindow(form);
      return;
    case TUiEventKind::FocusOut:
      // The form stays the active one (a pop-up menu or another program took the keyboard for a while).
      return;
    case TUiEventKind::Enter:
    case TUiEventKind::Leave:
    case TUiEventKind::Motion:
    case TUiEventKind::ButtonPress:
    case TUiEventKind::ButtonRelease:
      // The pointer position is recorded before delivery, and DeliverMouse reads it from here. A
      // Leave marks the pointer as outside the window.
      s.PointerWindow = Event.Window;
      s.PointerScreen = window->ClientToScreen(TPoint{Event.X, Event.Y});
      Screen.FCursorPos = s.PointerScreen;
      s.PointerInWindow = Event.Kind != TUiEventKind::Leave;
      DeliverMouse(*window, Event);
      return;
    case TUiEventKind::Wheel:
      if (!WindowTakesInput(window)) return;
      DeliverWheel(*window, Event);
      return;
    case TUiEventKind::KeyDown:
    case TUiEventKind::KeyUp: {
      // An open pop-up menu or drop-down list holds the mouse capture and never has the keyboard focus of
      // its own window: the keys the system gives to another window are meant for it.
      TWinControl* popup = s.Capture != nullptr ? s.Capture->GetTopLevel() : nullptr;
      // The popup path is used only while the capture's top-level window is a visible pop-up
      // window that has a native window; otherwise the keys go to the window that reported them.
      if (popup != nullptr && popup->IsPopupWindow() && popup->FWindow && popup->GetVisible()) {
        DeliverKey(*popup, Event);
        return;
      }
      if (!WindowTakesInput(window)) return;
      DeliverKey(*window, Event);
      return;
    }
  }
}

void TApplication::UpdateMouseControl(TControl* Under) {
  auto& s = *FDispatch;
  TControl* old = s.MouseControl;
  if (old != Under) {
    TControl* capture = s.Capture;
    TControlWatch watchUnder(s, Under);
    // MouseControl is set before the leave handler runs. The enter handler runs only if no handler
    // has changed MouseControl meanwhile and the watch has not cleared Under because the control
    // was freed.
    s.MouseControl = Under;
    // While a control holds the capture only it hears about the pointer coming and going.
    if (old != nullptr && (capture == nullptr || old == capture))
      Guarded(old, [old] { old->CMMouseLeave(); });
    if (Under != nullptr && s.MouseControl == Under && (capture == nullptr || Under == capture)) {
      Guarded(Under, [Under] { Under->CMMouseEnter(); });
    }
  }
  // The cursor is recomputed even when the control under the pointer has not changed.
  UpdateShownCursor();
}

void TApplication::DeliverMouse(TWinControl& Window, const TUiEvent& Event) {
  auto& s = *FDispatch;
  // The position comes from the screen point recorded by DispatchEvent, not from the event's own
  // coordinates.
  const TPoint screen = s.PointerScreen;
  TControl* under = nullptr;
  if (Event.Kind != TUiEventKind::Leave) {
    // The pointer may be over another of our windows than the one reporting it (a grab during a drag).
    if (TWinControl* over = WindowAt(screen)) {
      TPoint local;
      under = ControlUnder(*over, over->ScreenToClient(screen), local);
    }
  }
  // A control in a window that does not take input counts as under nothing, so it receives a
  // leave.
  if (under != nullptr && !WindowTakesInput(under->GetTopLevel())) under = nullptr;
  // The enter and leave handlers may free the window; they, and those of a form that a press activates, may
  // free the control under the pointer (the event then has only the capture to go to).
  TControl* window = &Window;
  TControlWatch watchWindow(s, window);
  TControlWatch watchUnder(s, under);
  UpdateMouseControl(under);
  // Enter and Leave events only update the control under the pointer.
  if (window == nullptr || Event.Kind == TUiEventKind::Enter || Event.Kind == TUiEventKind::Leave) return;
  // A captured pointer still receives events when the reporting window does not take input.
  if (!WindowTakesInput(&Window) && s.Capture == nullptr) return;

  const TShiftState shift = ShiftOf(Event);
  if (Event.Kind == TUiEventKind::Motion) {
    if (s.DragPending && s.DragSource != nullptr) {
      // With a threshold of 5 and a start at (100,100), the pointer at (104,105) starts the drag
      // because the Y distance reaches 5. Clearing Capture and Clicked keeps the later release
      // from producing a Click.
      if (std::abs(screen.X - s.DragStart.X) >= s.DragThreshold ||
          std::abs(screen.Y - s.DragStart.Y) >= s.DragThreshold) {
        s.DragPending = false;
        s.DragActive = true;
        s.Capture = nullptr;
        s.Clicked = nullptr;
        TControl* source = s.DragSource;
        Guarded(source, [&] { source->DoStartDrag(s.DragObject); });
        // DoStartDrag may end the drag, and then no move is sent.
        if (s.DragActive) DragMove(screen);
        return;
      }
    }
    if (s.DragActive) {
      DragMove(screen);
      return;
    }
    // Motion goes to the capture if there is one, and otherwise to the nearest enabled control
    // under the pointer.
    TControl* target = s.Capture != nullptr ? s.Capture : EnabledTarget(under);
    if (target == nullptr || (target->ControlStyle & csNoStdEvents)) return;
    const TPoint p = target->ScreenToClient(screen);
    Guarded(target, [&] { target->MouseMove(shift, p.X, p.Y); });
    UpdateShownCursor();
    return;
  }

  const TMouseButton button = MouseButtonOf(Event.Button);
  if (Event.Kind == TUiEventKind::ButtonPress) {
    // Presses are ignored while a drag is under way.
    if (s.DragActive) return;
    if (auto* form = dynamic_cast<TForm*>(&Window);
        form != nullptr && !form->GetActive() && WindowTakesInput(form)) {
      ActivateWindow(form);
    }
    TControl* target = s.Capture != nullptr ? s.Capture : EnabledTarget(under);
    if (target == nullptr) return;
    const TPoint p = target->ScreenToClient(screen);
    // A double click needs the same button, the same target, a press within the double-click time
    // on the same clock, a position within the double-click distance on both axes, and a target
    // with csDoubleClicks.
    const bool isDouble = Event.Button == s.LastPressButton && target == s.LastPressControl &&
                          InDoubleClickTime(s.LastPressClock, s.LastPressTime, Event) &&
                          std::abs(screen.X - s.LastPressScreen.X) <= DoubleClickDistancePixels &&
                          std::abs(screen.Y - s.LastPressScreen.Y) <= DoubleClickDistancePixels &&
                          (target->ControlStyle & csDoubleClicks);
    if (isDouble) {
      // A third press starts a new click.
      s.LastPressControl = nullptr;
    } else {
      s.LastPressControl = target;
      s.LastPressButton = Event.Button;
      s.LastPressTime = Event.Time;
      s.LastPressClock = Event.Clock;
      s.LastPressScreen = screen;
    }
    TControlWatch watch(s, target);
    // On a single left press, a control in automatic drag mode starts its drag at once, and it
    // gets neither the capture nor MouseDown.
    if (button == mbLeft && !isDouble && target->DragMode == dmAutomatic && s.DragSource == nullptr) {
      BeginDrag(target, true, -1);
      return;
    }
    // The capture is set before MouseDown, so the moves that follow go to the pressed control.
    if (button == mbLeft && (target->ControlStyle & csCaptureMouse)) SetCaptureControl(target);
    if (isDouble) {
      if (button == mbLeft && (target->ControlStyle & csClickEvents))
        Guarded(target, [&] { target->DblClick(); });
      // The watch clears target if DblClick freed the control.
      if (target == nullptr) return;
      if (!(target->ControlStyle & csNoStdEvents)) {
        Guarded(target, [&] { target->MouseDown(button, shift | ssDouble, p.X, p.Y); });
      }
    } else {
      // A left press on a control with csClickEvents records it, and a left release on the same
      // control inside its client rectangle then fires Click.
      if (button == mbLeft && (target->ControlStyle & csClickEvents)) s.Clicked = target;
      if (!(target->ControlStyle & csNoStdEvents)) {
        Guarded(target, [&] { target->MouseDown(button, shift, p.X, p.Y); });
      }
    }
    UpdateShownCursor();
    return;
  }

  // Button release.
  if (button == mbLeft && s.DragActive) {
    FinishDrag(true);
    return;
  }
  // A pending drag that never crossed its threshold is dropped here, and the release goes on as an
  // ordinary one.
  if (button == mbLeft && s.DragPending) {
    // Released before the pointer went far enough: a click, not a drag.
    s.DragPending = false;
    s.DragSource = nullptr;
    s.DragObject = nullptr;
  }
  // The target is taken before the capture is released, so the capturing control still receives
  // its MouseUp.
  TControl* target = s.Capture != nullptr ? s.Capture : EnabledTarget(under);
  if (button == mbLeft && target != nullptr && s.Capture == target &&
      (target->ControlStyle & csCaptureMouse)) {
    SetCaptureControl(nullptr);
  }
  if (target == nullptr) {
    if (button == mbLeft) s.Clicked = nullptr;
    return;
  }
  TControlWatch watch(s, target);
  const TPoint p = target->ScreenToClient(screen);
  if (button == mbLeft && s.Clicked == target) {
    s.Clicked = nullptr;
    // A release outside the client rectangle gets no Click but still gets MouseUp.
    if (PointInRect(target->GetClientRect(), p)) Guarded(target, [&] { target->Click(); });
    if (target == nullptr) return;
  } else if (button == mbLeft) {
    s.Clicked = nullptr;
  }
  if (button == mbRight) {
    // On a right release the context menu comes before MouseUp, and MouseUp is skipped if the
    // popup freed the target.
    ContextPopup(target, screen);
    if (target == nullptr) return;
  }
  if (!(target->ControlStyle & csNoStdEvents))
    Guarded(target, [&] { target->MouseUp(button, shift, p.X, p.Y); });
  UpdateShownCursor();
}

void TApplication::ContextPopup(TControl* Target, TPoint ScreenPoint) {
  auto& s = *FDispatch;
  TControl* c = Target;
  TControlWatch watch(s, c);
  // Each control up to the top-level window gets DoContextPopup first. The first control that has
  // an AutoPopup menu shows that menu, with itself recorded as the popup component. A control that
  // reports the event as handled ends the search.
  while (c != nullptr) {
    bool handled = false;
    const TPoint p = c->ScreenToClient(ScreenPoint);
    Guarded(c, [&] { c->DoContextPopup(p, handled); });
    if (c == nullptr || handled) return;
    if (TPopupMenuBase* menu = c->GetPopupMenu(); menu != nullptr && menu->AutoPopup) {
      menu->SetPopupComponent(c);
      Guarded(menu, [&] { menu->Popup(ScreenPoint.X, ScreenPoint.Y); });
      return;
    }
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) return;
    c = c->GetParent();
  }
}

void TApplication::DeliverWheel(TWinControl& Window, const TUiEvent& Event) {
  auto& s = *FDispatch;
  // The wheel also updates the recorded pointer position, which the handlers receive.
  s.PointerScreen = Window.ClientToScreen(TPoint{Event.X, Event.Y});
  // The focused control comes first; without one the event goes to the enabled control under the
  // point, and failing that to the window itself.
  TControl* target = Window.FFocusedControl;
  if (target == nullptr) {
    TPoint local;
    target = EnabledTarget(ControlUnder(Window, TPoint{Event.X, Event.Y}, local));
  }
  if (target == nullptr) target = &Window;
  TControlWatch watch(s, target);
  const TShiftState shift = ShiftOf(Event);
  // An unhandled wheel goes on to the parent.
  while (target != nullptr) {
    bool handled = false;
    // The watch clears target if a handler freed the control, and the loop then stops.
    Guarded(target, [&] { handled = target->DoMouseWheel(shift, Event.WheelDelta, s.PointerScreen); });
    if (handled || target == nullptr) return;
    if (auto* w = dynamic_cast<TWinControl*>(target); w != nullptr && w->IsTopLevelWindow()) return;
    target = target->GetParent();
  }
}

void TApplication::DeliverKey(TWinControl& Window, const TUiEvent& Event) {
  auto& s = *FDispatch;
  TControl* target = Window.FFocusedControl != nullptr ? Window.FFocusedControl : &Window;
  // Key handlers see only Shift, Alt and Ctrl, never the mouse-button bits.
  const TShiftState shift = ShiftOf(Event) & (ssShift | ssAlt | ssCtrl);
  std::uint16_t key = Event.Key;
  TControlWatch watch(s, target);
  auto* control = static_cast<TWinControl*>(target);

  // A key release goes straight to KeyUp, with no dialog-key handling.
  if (Event.Kind == TUiEventKind::KeyUp) {
    if (!(target->ControlStyle & csNoStdEvents)) Guarded(target, [&] { control->KeyUp(key, shift); });
    return;
  }
  // Escape ends a drag that is pending or active without a drop.
  if (s.DragSource != nullptr && key == VK_ESCAPE) {
    FinishDrag(false);
    return;
  }
  // Tab, the arrows, Return, Escape, Execute and Cancel are special keys. The control keeps one if
  // CMWantSpecialKey returns true or its dialog code has the matching bit; otherwise the window's
  // CMDialogKey is tried first, and if it uses the key, KeyDown is never called.
  unsigned mask = 0;
  if (key == VK_TAB) {
    mask = dlgcWantTab;
  } else if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
    mask = dlgcWantArrows;
  } else if (key == VK_RETURN || key == VK_ESCAPE || key == VK_EXECUTE || key == 3 /* VK_CANCEL */) {
    mask = dlgcWantAllKeys;
  }
  if (mask != 0) {
    bool wanted = false;
    Guarded(target,
            [&] { wanted = control->CMWantSpecialKey(key, shift) || (control->GetDialogCode() & mask); });
    if (target == nullptr) return;
    if (!wanted) {
      bool used = false;
      TControl* window = &Window;
      TControlWatch watchWindow(s, window);
      Guarded(&Window, [&] { used = Window.CMDialogKey(key, shift); });
      if (used || target == nullptr) return;
    }
  }
  if (!(target->ControlStyle & csNoStdEvents)) {
    Guarded(target, [&] { control->KeyDown(key, shift); });
    if (target == nullptr) return;
  }
  // The characters come from Event.Text and Event.Key, not from key, so a KeyDown that sets key to
  // 0 does not stop KeyPress.
  std::u32string chars = Utf8Decode(Event.Text);
  // Without text, Return, Tab, Escape and Backspace still produce their control characters 13, 9,
  // 27 and 8.
  if (chars.empty()) {
    switch (Event.Key) {
      case VK_RETURN:
        chars.push_back(13);
        break;
      case VK_TAB:
        chars.push_back(9);
        break;
      case VK_ESCAPE:
        chars.push_back(27);
        break;
      case VK_BACK:
        chars.push_back(8);
        break;
      default:
        break;
    }
  }
  for (char32_t ch : chars) {
    char32_t k = ch;
    Guarded(target, [&] { control->KeyPress(k); });
    if (target == nullptr) return;
  }
}

// ---- Drag and drop ----

void TApplication::BeginDrag(TControl* Source, bool Immediate, int Threshold) {
  auto& s = *FDispatch;
  // A second drag cannot begin while one is pending or active. A negative Threshold selects
  // DragThresholdPixels.
  if (Source == nullptr || s.DragSource != nullptr) return;
  s.DragSource = Source;
  s.DragObject = nullptr;
  s.DragStart = s.PointerScreen;
  s.DragThreshold = Threshold < 0 ? DragThresholdPixels : Threshold;
  s.DragTarget = nullptr;
  s.DragAccepted = false;
  if (!Immediate) {
    // A drag that is not immediate stays pending until DeliverMouse sees the pointer move past the
    // threshold.
    s.DragPending = true;
    return;
  }
  s.DragPending = false;
  s.DragActive = true;
  s.Capture = nullptr;
  s.Clicked = nullptr;
  Guarded(Source, [&] { Source->DoStartDrag(s.DragObject); });
  // DoStartDrag may end the drag, and then no first move is sent.
  if (s.DragActive) DragMove(s.PointerScreen);
}

void TApplication::DragMove(TPoint ScreenPoint) {
  auto& s = *FDispatch;
  if (!s.DragActive || s.DragSource == nullptr) return;
  TControl* target = nullptr;
  if (TWinControl* over = WindowAt(ScreenPoint); over != nullptr && WindowTakesInput(over)) {
    TPoint local;
    target = EnabledTarget(ControlUnder(*over, over->ScreenToClient(ScreenPoint), local));
  }
  // The object passed to DragOver is the one DoStartDrag provided, or else the source control.
  TObject* source = s.DragObject != nullptr ? static_cast<TObject*>(s.DragObject) : s.DragSource;
  TControlWatch watch(s, target);
  if (target != s.DragTarget) {
    if (TControl* old = s.DragTarget) {
      // DragTarget is cleared before the leave, so a drag move that comes in again from inside the
      // handler does not send the old target a second leave. A handler that ends the drag stops
      // the rest of the move.
      s.DragTarget = nullptr;
      bool accept = false;
      const TPoint p = old->ScreenToClient(ScreenPoint);
      Guarded(old, [&] { old->DragOver(source, p.X, p.Y, dsDragLeave, accept); });
      if (!s.DragActive) return;
    }
    s.DragTarget = target;
    if (target != nullptr) {
      bool accept = false;
      const TPoint p = target->ScreenToClient(ScreenPoint);
      Guarded(target, [&] { target->DragOver(source, p.X, p.Y, dsDragEnter, accept); });
      if (!s.DragActive) return;
    }
  }
  bool accepted = false;
  if (TControl* t = s.DragTarget) {
    const TPoint p = t->ScreenToClient(ScreenPoint);
    Guarded(t, [&] { t->DragOver(source, p.X, p.Y, dsDragMove, accepted); });
  }
  // Acceptance depends only on the latest dsDragMove answer, and there is none without a target.
  s.DragAccepted = accepted && s.DragTarget != nullptr;
  UpdateShownCursor();
}

void TApplication::FinishDrag(bool Drop) {
  auto& s = *FDispatch;
  TControl* source = s.DragSource;
  TControl* target = s.DragTarget;
  TObject* sourceObject = s.DragObject != nullptr ? static_cast<TObject*>(s.DragObject) : source;
  const bool wasActive = s.DragActive;
  // The drag state is cleared before any handler runs, so a call that comes in again from a
  // handler finds no drag. A drag that was only pending ends here without any events.
  s.DragSource = nullptr;
  s.DragObject = nullptr;
  s.DragPending = false;
  s.DragActive = false;
  s.DragTarget = nullptr;
  s.DragAccepted = false;
  if (!wasActive) return;
  TControlWatch watchSource(s, source);
  TControlWatch watchTarget(s, target);
  TPoint p{0, 0};
  bool accepted = false;
  if (target != nullptr) {
    p = target->ScreenToClient(s.PointerScreen);
    Guarded(target, [&] { target->DragOver(sourceObject, p.X, p.Y, dsDragLeave, accepted); });
  }
  // The target's answer to its final leave decides the drop, and FinishDrag(false) never drops.
  accepted = Drop && accepted && target != nullptr;
  if (accepted) Guarded(target, [&] { target->DragDrop(sourceObject, p.X, p.Y); });
  if (source != nullptr) {
    // DoEndDrag receives the target and the drop point only after a drop; otherwise it gets
    // nullptr and (0,0).
    TObject* dropTarget = accepted ? target : nullptr;
    const TPoint at = accepted ? p : TPoint{0, 0};
    Guarded(source, [&] { source->DoEndDrag(dropTarget, at.X, at.Y); });
  }
  UpdateShownCursor();
}

// ---- Cursor ----

void TApplication::UpdateShownCursor() {
  auto& s = *FDispatch;
  TCursor cursor = crDefault;
  // Screen.FCursor takes precedence over everything. During a drag the source's DragCursor shows
  // while the target accepts, and crNoDrop shows otherwise. Outside a drag, the first cursor that
  // is not the default, from the capture or the control under the pointer up to its top-level
  // window, is shown.
  if (Screen.FCursor != crDefault) {
    cursor = Screen.FCursor;
  } else if (s.DragActive && s.DragSource != nullptr) {
    cursor = s.DragAccepted ? s.DragSource->DragCursor : crNoDrop;
  } else {
    for (TControl* c = s.Capture != nullptr ? s.Capture : s.MouseControl; c != nullptr; c = c->GetParent()) {
      if (c->GetCursor() != crDefault) {
        cursor = c->GetCursor();
        break;
      }
      if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) break;
    }
  }
  // FShownCursor is always updated, but the backend is called only for a known pointer window and
  // only when the window or the cursor has changed since the last call.
  Screen.FShownCursor = cursor;
  const TNativeWindow window = WindowOf(s.PointerWindow) != nullptr ? s.PointerWindow : 0;
  if (window == 0) return;
  if (s.CursorValid && s.CursorWindow == window && s.CursorShown == cursor) return;
  s.CursorValid = true;
  s.CursorWindow = window;
  s.CursorShown = cursor;
  // Only cursor values above 0 pass an image from Screen.
  Backend().SetCursor(window, cursor, cursor > 0 ? Screen.GetCursorImage(cursor) : nullptr);
}
