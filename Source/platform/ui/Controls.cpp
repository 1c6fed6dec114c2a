/*
 * Keeps a tree of controls: each TControl has a TWinControl parent and sits in its child list, and
 * windowed children also sit in a tab list. Only top-level windowed controls get a native window
 * with a 32-bit surface. Every other control paints into its top-level window's surface at an
 * offset found by summing Left/Top up the chain. Invalidate grows that window's Dirty rectangle,
 * which is painted through PaintTo and PaintSelf down the tree. Handlers fired during bounds
 * changes, alignment, focus and painting may free controls, so those paths hold a TControlWatch
 * and stop once it reports the control gone.
 */
#include "Controls.h"

#include <algorithm>
#include <cmath>

#include "DCM32.h"
#include "Forms.h"
#include "SysUtils.h"
#include "UiState.h"

TRect UnionRects(const TRect& A, const TRect& B) {
  // An empty rectangle adds nothing, so an empty Dirty rectangle does not pull the union out to
  // the origin.
  if (A.IsEmpty()) return B;
  if (B.IsEmpty()) return A;
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

// ---- TPopupMenuBase ----

void TPopupMenuBase::SetPopupComponent(TControl* Value) {
  // The notification of an earlier control stays: the control may have this menu as its own popup menu.
  FPopupComponent = Value;
  if (Value != nullptr) FreeNotification(Value);
}

void TPopupMenuBase::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Drops the pointer when the control it popped up for is freed, so later use sees null rather
  // than a freed control.
  if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

// ---- TControl ----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  Destroying();
  // Leaving the parent repaints the area the control covered and clears the window's focus if it
  // was inside it; Application is then told through ControlGone.
  if (FParent != nullptr) FParent->RemoveChild(this);
  FParent = nullptr;
  Application.ControlGone(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  // Walks up from the new parent. If this control is among its ancestors, the link would make a
  // cycle, so it throws before anything is changed.
  for (TWinControl* p = AParent; p != nullptr; p = p->FParent) {
    if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
  }
  // Leaving the old parent first invalidates the area the control covered there.
  if (FParent != nullptr) FParent->RemoveChild(this);
  FParent = AParent;
  if (FParent != nullptr) FParent->InsertChild(this);
  ParentChanged();
  // A windowed control may now need or lose a native window, and so may pop-up windows nested
  // inside it.
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    w->UpdateNativeWindow();
    w->UpdatePopupsInside();
  }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Negative sizes become 0.
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  // OnCanResize and auto-sizing are asked only when the size changes; a pure move skips them.
  if (AWidth != FWidth || AHeight != FHeight) {
    if (OnCanResize) {
      bool resize = true;
      int w = AWidth, h = AHeight;
      TControlWatch alive(this);
      // The handler may adjust w and h, or veto by clearing resize. A veto keeps the current size,
      // but the move still happens.
      OnCanResize(this, w, h, resize);
      if (alive.Gone()) return;
      if (resize) {
        AWidth = std::max(w, 0);
        AHeight = std::max(h, 0);
      } else {
        AWidth = FWidth;
        AHeight = FHeight;
      }
    }
    if (FAutoSize) {
      int w = AWidth, h = AHeight;
      // CanAutoSize may replace the size with the one the content needs. A false answer keeps the
      // size asked for.
      if (CanAutoSize(w, h)) {
        AWidth = std::max(w, 0);
        AHeight = std::max(h, 0);
      }
    }
  }
  // If nothing changed, there is no repaint, realignment or Resize.
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  const bool sized = AWidth != FWidth || AHeight != FHeight;
  // The parent repaints the old area before the bounds move, and the Invalidate below repaints the
  // new one.
  if (FParent != nullptr && FVisible) FParent->Invalidate();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  Invalidate();
  // An aligned control's move or resize reflows its siblings.
  if (FParent != nullptr && FAlign != alNone) FParent->AlignControls();
  if (sized) Resize();
}

TPoint TControl::GetClientOrigin() const {
  // A control without a parent, or a top-level window, has its Left/Top as its origin. Others add
  // their offset to the parent's origin, so a child at (10,5) in a form at (100,200) has origin
  // (110,205).
  if (FParent == nullptr) return TPoint{FLeft, FTop};
  if (auto* w = dynamic_cast<const TWinControl*>(this); w != nullptr && w->IsTopLevelWindow()) {
    return TPoint{FLeft, FTop};
  }
  const TPoint p = FParent->GetClientOrigin();
  return TPoint{p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint P) const {
  const TPoint o = GetClientOrigin();
  return TPoint{P.X + o.X, P.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  const TPoint o = GetClientOrigin();
  return TPoint{P.X - o.X, P.Y - o.Y};
}

void TControl::SetVisible(bool Value) {
  if (FVisible == Value) return;
  if (FVisible && FParent != nullptr) FParent->Invalidate();
  FVisible = Value;
  VisibleChanged();
}

void TControl::VisibleChanged() {
  if (!FVisible) Application.ControlHidden(this);
  // Hidden aligned controls take no room, so a change of visibility reflows the siblings.
  Invalidate();
  if (FParent != nullptr && FAlign != alNone) FParent->AlignControls();
}

bool TControl::IsShowing() const {
  const TControl* c = this;
  // Showing needs every control up to the top-level window to be visible, that window to have a
  // native window, and its parent, if any, to show. A chain that ends without a top-level window
  // is not showing.
  while (c != nullptr) {
    if (!c->FVisible) return false;
    if (auto* w = dynamic_cast<const TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) {
      return w->FWindow != nullptr && (w->FParent == nullptr || w->FParent->IsShowing());
    }
    c = c->FParent;
  }
  return false;
}

void TControl::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  EnabledChanged();
}

void TControl::EnabledChanged() {
  // Disabling is reported to Application through ControlHidden, as hiding is.
  if (!FEnabled) Application.ControlHidden(this);
  Invalidate();
}

bool TControl::IsEnabledInTree() const {
  // A control disabled anywhere up to and including the top-level window disables this one;
  // controls above that window do not count.
  for (const TControl* c = this; c != nullptr; c = c->FParent) {
    if (!c->FEnabled) return false;
    if (auto* w = dynamic_cast<const TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) break;
  }
  return true;
}

void TControl::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  Invalidate();
}

void TControl::SetAlign(TAlign Value) {
  if (FAlign == Value) return;
  FAlign = Value;
  if (FParent != nullptr) FParent->AlignControls();
}

void TControl::SetAutoSize(bool Value) {
  if (FAutoSize == Value) return;
  FAutoSize = Value;
  if (Value) AdjustSize();
}

// The base accepts the size as given; descendants may change W and H and answer whether to use
// them.
bool TControl::CanAutoSize(int&, int&) {
  return true;
}

void TControl::AdjustSize() {
  if (!FAutoSize) return;
  int w = FWidth, h = FHeight;
  if (!CanAutoSize(w, h)) return;
  // SetBounds would ask CanAutoSize again.
  FAutoSize = false;
  // FAutoSize is restored on an exception too, so a throwing SetBounds leaves AutoSize on.
  try {
    SetBounds(FLeft, FTop, w, h);
  } catch (...) {
    FAutoSize = true;
    throw;
  }
  FAutoSize = true;
}

void TControl::SetCursor(TCursor Value) {
  if (FCursor == Value) return;
  FCursor = Value;
  Application.UpdateShownCursor();
}

void TControl::SetFont(const TFont& Value) {
  FFont.Assign(Value);
  Invalidate();
}

void TControl::SetText(const std::string& Value) {
  if (FText == Value) return;
  FText = Value;
  TextChanged();
}

void TControl::SetPopupMenu(TPopupMenuBase* Value) {
  if (FPopupMenu == Value) return;
  // The free notification moves from the old menu to the new, so Notification clears FPopupMenu
  // only when the current menu is freed.
  if (FPopupMenu != nullptr) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = Value;
  if (FPopupMenu != nullptr) FPopupMenu->FreeNotification(this);
}

TWinControl* TControl::GetTopLevel() const {
  const TControl* c = this;
  while (c != nullptr) {
    // The first top-level windowed control up the chain, or null for a tree without one.
    if (auto* w = dynamic_cast<const TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) {
      return const_cast<TWinControl*>(w);
    }
    c = c->FParent;
  }
  return nullptr;
}

TPoint TControl::SurfaceOrigin() const {
  // Offsets are summed up to, but not including, the top-level window, whose own position is not
  // on its surface. A button at (10,5) in a panel at (20,30) on a form is at (30,35).
  TPoint p{0, 0};
  const TControl* c = this;
  while (c != nullptr) {
    if (auto* w = dynamic_cast<const TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) break;
    p.X += c->FLeft;
    p.Y += c->FTop;
    c = c->FParent;
  }
  return p;
}

TRect TControl::SurfaceVisibleRect() const {
  // A control that is not showing has nothing visible.
  if (!IsShowing()) return TRect{};
  TRect r{0, 0, FWidth, FHeight};
  const TControl* c = this;
  while (c != nullptr) {
    if (auto* w = dynamic_cast<const TWinControl*>(c); w != nullptr && w->IsTopLevelWindow()) break;
    const TWinControl* p = c->FParent;
    // The part of the control inside its parent's client area, in the parent's coordinates.
    r = IntersectRect(OffsetRectBy(r, TPoint{c->FLeft, c->FTop}), TRect{0, 0, p->FWidth, p->FHeight});
    // A child at (90,0), 20 by 10, in a parent 100 wide gives (90,0,100,10). A step that clips
    // everything returns an empty rectangle at once.
    if (r.IsEmpty()) return TRect{};
    c = p;
  }
  return r;
}

TVemBitmap32* TControl::WindowSurface() const {
  TWinControl* top = GetTopLevel();
  if (top == nullptr || !top->FWindow) return nullptr;
  // The surface belongs to the top-level window's native window; without one there is nowhere to
  // draw.
  return &top->FWindow->Surface;
}

TVemBitmap32* TControl::SurfaceToDraw() const {
  TVemBitmap32* s = WindowSurface();
  // The backend's SurfaceWillChange is called before any write through the returned surface.
  if (s != nullptr) Application.Backend().SurfaceWillChange(*s);
  return s;
}

void TControl::Invalidate() {
  // Only a shown part on a window with a native window is marked. Merging into Dirty means several
  // calls before a paint repaint their bounding box.
  TWinControl* top = GetTopLevel();
  if (top == nullptr || !top->FWindow) return;
  const TRect r = SurfaceVisibleRect();
  if (r.IsEmpty()) return;
  top->FWindow->Dirty = UnionRects(top->FWindow->Dirty, r);
}

void TControl::Repaint() {
  // Update paints the top-level window right away, so the new state shows without waiting.
  Invalidate();
  Update();
}

void TControl::Update() {
  if (TWinControl* top = GetTopLevel()) Application.PaintWindow(*top);
}

void TControl::BringToFront() {
  if (FParent == nullptr) return;
  auto& list = FParent->FControls;
  // At the end of the parent's list the control paints last among its kind and is found first by
  // ControlAtPos.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  Invalidate();
}

void TControl::SendToBack() {
  if (FParent == nullptr) return;
  auto& list = FParent->FControls;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // At the front of the list it paints first, under its siblings. The parent is invalidated, since
  // the siblings now covering it must repaint.
  list.insert(list.begin(), this);
  FParent->Invalidate();
}

bool TControl::GetMouseCapture() const {
  return GetCaptureControl() == this;
}

void TControl::SetMouseCapture(bool Value) {
  if (Value) {
    SetCaptureControl(this);
  } else if (GetCaptureControl() == this) {
    SetCaptureControl(nullptr);
  }
}

void TControl::BeginDrag(bool Immediate, int Threshold) {
  Application.BeginDrag(this, Immediate, Threshold);
}

void TControl::EndDrag(bool Drop) {
  // Does nothing unless this control is the current drag source.
  if (Dragging()) Application.FinishDrag(Drop);
}

bool TControl::Dragging() const {
  return Application.FDispatch->DragSource == this;
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  TControlWatch alive(this);
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  // A handler that handled the wheel or freed the control ends it here, and the wheel counts as
  // handled.
  if (handled || alive.Gone()) return true;
  // Wheels with finer steps add up to whole notches of 120.
  FWheelAccumulator += WheelDelta;
  // Three deltas of 40 fire one DoMouseWheelUp on the third call; a delta of -240 fires
  // DoMouseWheelDown twice. The answer is that of the last notch fired, or false if no whole notch
  // was reached.
  while (FWheelAccumulator >= 120 || FWheelAccumulator <= -120) {
    if (FWheelAccumulator < 0) {
      FWheelAccumulator += 120;
      handled = DoMouseWheelDown(Shift, MousePos);
    } else {
      FWheelAccumulator -= 120;
      handled = DoMouseWheelUp(Shift, MousePos);
    }
    if (alive.Gone()) return true;
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

void TControl::CMMouseEnter() {
  FMouseInControl = true;
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::CMMouseLeave() {
  FMouseInControl = false;
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  // Without OnDragOver the control refuses drops. With one, Accept starts true and the handler may
  // refuse.
  Accept = false;
  if (OnDragOver) {
    Accept = true;
    OnDragOver(this, Source, X, Y, State, Accept);
  }
}

void TControl::DragDrop(TObject* Source, int X, int Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoStartDrag(TDragObject*& DragObject) {
  if (OnStartDrag) OnStartDrag(this, DragObject);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::PaintTo(const TRect& SurfaceDirty) {
  if (!FVisible) return;
  const TRect r = IntersectRect(SurfaceVisibleRect(), SurfaceDirty);
  if (r.IsEmpty()) return;
  PaintSelf(r);
}

void TControl::PaintSelf(const TRect& SurfaceDirty) {
  // Opaque controls cover their whole area in Paint; others first get their Color over the dirty
  // part.
  if (ControlStyle & csOpaque) return;
  if (TVemBitmap32* s = SurfaceToDraw()) s->FillRectS(SurfaceDirty, Color32(FColor));
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  Destroying();
  // The native window is dropped first, then each child is freed from the back of the list.
  if (FWindow) Application.DropWindow(*this);
  // Children go with their parent, whoever owns them; each leaves the list from its destructor.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    RemoveChild(c);
    // Clearing FParent keeps the child's destructor from removing it from this list a second time.
    c->FParent = nullptr;
    delete c;
  }
}

TControl* TWinControl::GetControl(int I) const {
  if (I < 0 || I >= GetControlCount()) throw EListError(Format("List index out of bounds (%d)", I));
  return FControls[static_cast<size_t>(I)];
}

void TWinControl::InsertChild(TControl* C) {
  FControls.push_back(C);
  // Windowed children join the end of the tab order.
  if (auto* w = dynamic_cast<TWinControl*>(C)) FTabList.push_back(w);
  if (C->FAlign != alNone) AlignControls();
  C->Invalidate();
}

void TWinControl::RemoveChild(TControl* C) {
  // The child's area is marked while it still has this parent, so its visible rectangle can still
  // be found. The qualified call skips any override.
  if (C->FVisible) C->TControl::Invalidate();
  Invalidate();
  FControls.erase(std::remove(FControls.begin(), FControls.end(), C), FControls.end());
  FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), C), FTabList.end());
  ChildGone(C);
  // Realigning is skipped while this control is being destroyed.
  if (C->FAlign != alNone && !IsDestroying()) AlignControls();
}

void TWinControl::ChildGone(TControl* C) {
  // The focus of the window may be inside the control that leaves.
  TWinControl* top = GetTopLevel();
  if (top == nullptr || top->FFocusedControl == nullptr) return;
  // Walking up from the focused control clears the focus if it is C itself or any control inside
  // C.
  for (TControl* f = top->FFocusedControl; f != nullptr; f = f->FParent) {
    if (f == C) {
      top->FFocusedControl = nullptr;
      break;
    }
  }
  Application.ControlHidden(C);
}

TControl* TWinControl::ControlAtPos(TPoint P, bool AllowDisabled, bool AllowWinControls) const {
  // Windowed children lie above the graphic ones; within each kind the last is on top.
  for (int pass = 0; pass < 2; ++pass) {
    const bool wantWindowed = pass == 0;
    if (wantWindowed && !AllowWinControls) continue;
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
      TControl* c = *it;
      auto* w = dynamic_cast<TWinControl*>(c);
      // Pass 0 takes windowed children and pass 1 graphic ones; a control of the other kind is
      // skipped.
      if ((w != nullptr) != wantWindowed) continue;
      // Pop-up windows have their own native window and are not hit inside the parent.
      if (w != nullptr && w->IsTopLevelWindow()) continue;
      if (!c->FVisible || (!AllowDisabled && !c->FEnabled)) continue;
      if (PointInRect(c->GetBoundsRect(), P)) return c;
    }
  }
  return nullptr;
}

void TWinControl::AlignControls() {
  // Re-entry is blocked, because SetBounds of an aligned child calls AlignControls on this parent
  // again.
  if (FAligning) return;
  // A child's OnResize may free this control, or controls of the list, or take them elsewhere.
  TControlWatch alive(this);
  const auto isChild = [this](TControl* C) {
    return std::find(FControls.begin(), FControls.end(), C) != FControls.end();
  };
  FAligning = true;
  try {
    // rest is the room not yet taken. Edges take it in the order top, bottom, left, right, and
    // client controls fill what is left.
    TRect rest{0, 0, FWidth, FHeight};
    const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign a : order) {
      std::vector<TControl*> list;
      for (TControl* c : FControls) {
        auto* w = dynamic_cast<TWinControl*>(c);
        // Only visible children of this alignment that are not pop-up windows take part.
        if (c->FAlign == a && c->FVisible && !(w != nullptr && w->IsTopLevelWindow())) list.push_back(c);
      }
      // The nearest to the edge first, as the controls stand now.
      std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
        switch (a) {
          case alTop:
            return x->FTop < y->FTop;
          case alBottom:
            return x->FTop + x->FHeight > y->FTop + y->FHeight;
          case alLeft:
            return x->FLeft < y->FLeft;
          case alRight:
            return x->FLeft + x->FWidth > y->FLeft + y->FWidth;
          default:
            return false;
        }
      });
      for (TControl* c : list) {
        // A child removed by an earlier handler is skipped.
        if (!isChild(c)) continue;
        // Answers whether c is still here to take its room.
        const auto place = [&](int L, int T, int W, int H) {
          c->SetBounds(L, T, W, H);
          return !alive.Gone() && isChild(c);
        };
        switch (a) {
          case alTop:
            // Each case uses the size after SetBounds, which OnCanResize or auto-size may have
            // changed. In a parent 200 by 100 with a 20-high top child, a 50-wide left child and a
            // client child, the bounds become (0,0,200,20), (0,20,50,100) and (50,20,200,100).
            if (place(rest.Left, rest.Top, rest.Width(), c->FHeight)) rest.Top += c->FHeight;
            break;
          case alBottom:
            if (place(rest.Left, rest.Bottom - c->FHeight, rest.Width(), c->FHeight))
              rest.Bottom -= c->FHeight;
            break;
          case alLeft:
            if (place(rest.Left, rest.Top, c->FWidth, rest.Height())) rest.Left += c->FWidth;
            break;
          case alRight:
            if (place(rest.Right - c->FWidth, rest.Top, c->FWidth, rest.Height())) rest.Right -= c->FWidth;
            break;
          default:
            place(rest.Left, rest.Top, rest.Width(), rest.Height());
            break;
        }
        // If this control was freed, nothing more may touch its members, FAligning included.
        if (alive.Gone()) return;
      }
    }
  } catch (...) {
    // On an exception FAligning is reset, so later alignment still runs.
    if (!alive.Gone()) FAligning = false;
    throw;
  }
  FAligning = false;
}

int TWinControl::GetTabOrder() const {
  if (FParent == nullptr) return -1;
  const auto& list = FParent->FTabList;
  const auto it = std::find(list.begin(), list.end(), this);
  // -1 for a control without a parent, or one not in the tab list.
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int Value) {
  if (FParent == nullptr) return;
  auto& list = FParent->FTabList;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Out-of-range values clamp: with three other controls in the list, Value 10 puts this one last
  // at index 3, and -2 puts it first.
  const int at = std::clamp(Value, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + at, this);
}

bool TWinControl::CanFocus() const {
  // The whole chain must be showing and enabled, and Application must let the top-level window
  // take input.
  if (!IsShowing() || !IsEnabledInTree()) return false;
  return Application.WindowTakesInput(GetTopLevel());
}

bool TWinControl::Focused() const {
  TWinControl* top = GetTopLevel();
  return top != nullptr && top->FFocusedControl == this;
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  TWinControl* top = GetTopLevel();
  // An inactive form is activated before the focus moves inside it.
  if (auto* form = dynamic_cast<TForm*>(top); form != nullptr && !form->GetActive()) {
    Application.ActivateWindow(form);
  }
  top->SetFocusedControl(this);
}

void TWinControl::SetFocusedControl(TWinControl* C) {
  // A form focusing itself means that no control has the focus.
  if (C == this && IsTopLevelWindow() && dynamic_cast<TForm*>(this) != nullptr) C = nullptr;
  TControl* old = FFocusedControl;
  if (old == C) return;
  TControlWatch watchOld(*Application.FDispatch, old);
  TControlWatch alive(this);
  // FFocusedControl changes before OnExit runs, so Focused already answers for the new control
  // during OnExit.
  FFocusedControl = C;
  if (old != nullptr) static_cast<TWinControl*>(old)->DoExit();
  // OnExit may free the window, or the control that was to get the focus (which then leaves it empty).
  if (C != nullptr && !alive.Gone() && FFocusedControl == C) C->DoEnter();
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(std::uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char32_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

// 0 asks for no special keys; descendants answer dlgc flags, as the track bar answers
// dlgcWantArrows.
unsigned TWinControl::GetDialogCode() {
  return 0;
}

bool TWinControl::CMWantSpecialKey(std::uint16_t, TShiftState) {
  return false;
}

bool TWinControl::CMDialogKey(std::uint16_t Key, TShiftState Shift) {
  // A copy: a child's answer may change the list.
  const std::vector<TControl*> children = FControls;
  for (TControl* c : children) {
    auto* w = dynamic_cast<TWinControl*>(c);
    // Pop-ups and hidden or disabled children are not offered the key. The first child to take it
    // stops the search.
    if (w == nullptr || w->IsTopLevelWindow() || !w->FVisible || !w->FEnabled) continue;
    if (w->CMDialogKey(Key, Shift)) return true;
  }
  return false;
}

void TWinControl::SetPopupWindow(bool Value) {
  if (FPopupWindow == Value) return;
  // A control turning into a pop-up is hidden first, and the parent repaints where it was drawn
  // inline.
  if (Value) TControl::SetVisible(false);
  if (FParent != nullptr) FParent->Invalidate();
  FPopupWindow = Value;
  UpdateNativeWindow();
}

std::uint64_t TWinControl::GetHandle() const {
  // 0 while there is no native window.
  return FWindow ? FWindow->Handle : 0;
}

void TWinControl::SetWindowRegion(const std::vector<TRect>& Rects) {
  // The region is kept in FRegion, and is passed to the backend now only if a native window
  // exists.
  FRegion = Rects;
  if (FWindow) Application.Backend().SetRegion(FWindow->Handle, FRegion);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const int oldW = FWidth, oldH = FHeight;
  TControlWatch alive(this);
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // OnCanResize or an OnResize handler may have freed the control.
  if (alive.Gone()) return;
  if (FWindow) {
    // The surface is resized to match and marked dirty in full, since its old contents no longer
    // fit.
    if (FWidth != FWindow->Surface.GetWidth() || FHeight != FWindow->Surface.GetHeight()) {
      Application.Backend().SurfaceWillChange(FWindow->Surface);
      FWindow->Surface.SetSize(FWidth, FHeight);
      FWindow->Dirty = TRect{0, 0, FWidth, FHeight};
    }
    // A move that came from the backend is not sent back to it.
    if (!FWindow->MovedByBackend) {
      Application.Backend().SetBounds(FWindow->Handle, TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight});
    }
  }
  // Children are realigned only when the size changed.
  if (FWidth != oldW || FHeight != oldH) AlignControls();
}

void TWinControl::Invalidate() {
  TControl::Invalidate();
}

void TWinControl::TextChanged() {
  // A native window's title follows the text.
  if (FWindow) Application.Backend().SetTitle(FWindow->Handle, NativeTitle());
  TControl::TextChanged();
}

void TWinControl::PaintTo(const TRect& SurfaceDirty) {
  if (!GetVisible()) return;
  const TRect r = IntersectRect(SurfaceVisibleRect(), SurfaceDirty);
  if (r.IsEmpty()) return;
  // A paint may fire events to the program (a control that paints through stages), which may free this
  // control, its children or the form: the paint goes on with what is still there.
  TControlWatch alive(this);
  // The control's own content is drawn before its children, so they appear above it.
  PaintSelf(r);
  if (alive.Gone()) return;
  // Graphic children first: windowed children lie above them.
  const std::vector<TControl*> children = FControls;
  for (int pass = 0; pass < 2; ++pass) {
    for (TControl* c : children) {
      // Children removed by an earlier paint are skipped.
      if (std::find(FControls.begin(), FControls.end(), c) == FControls.end()) continue;
      auto* w = dynamic_cast<TWinControl*>(c);
      if ((w != nullptr) != (pass == 1)) continue;
      if (w != nullptr && w->IsTopLevelWindow()) continue;
      c->PaintTo(r);
      if (alive.Gone()) return;
    }
  }
}

void TWinControl::VisibleChanged() {
  TControl::VisibleChanged();
  // A form's OnDeactivate, as its window goes, may free it.
  TControlWatch alive(this);
  // Showing or hiding may create or drop the native window of a top-level control.
  UpdateNativeWindow();
  if (alive.Gone()) return;
  UpdatePopupsInside();
}

void TWinControl::UpdatePopupsInside() {
  // Pop-up windows anywhere inside follow the showing state of their parents.
  for (TControl* c : FControls) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w == nullptr) continue;
    // The recursion goes through all windowed descendants, not only direct children, since a
    // pop-up may sit inside a plain panel.
    if (w->IsTopLevelWindow()) w->UpdateNativeWindow();
    w->UpdatePopupsInside();
  }
}

void TWinControl::EnabledChanged() {
  TControl::EnabledChanged();
}

void TWinControl::UpdateNativeWindow() {
  // A native window is wanted only for a visible top-level control that is not being destroyed and
  // whose parent, if any, is showing.
  const bool wanted =
      IsTopLevelWindow() && GetVisible() && !IsDestroying() && (FParent == nullptr || FParent->IsShowing());
  if (wanted && !FWindow) {
    Application.CreateNativeWindow(*this);
  } else if (!wanted && FWindow) {
    Application.DropWindow(*this);
  }
}

// ---- Canvas of a control ----

void TControlCanvas::Prepare() {
  // Origin and clip follow the control's place on the surface. Drawing at (0,0) lands at the
  // control's top-left and stays within its visible part.
  SetOrigin(FControl.SurfaceOrigin());
  SetClipRect(FControl.SurfaceVisibleRect());
}

int TControlCanvas::SurfaceWidth() const {
  const TVemBitmap32* s = FControl.WindowSurface();
  return s != nullptr ? s->GetWidth() : 0;
}

int TControlCanvas::SurfaceHeight() const {
  const TVemBitmap32* s = FControl.WindowSurface();
  return s != nullptr ? s->GetHeight() : 0;
}

void TControlCanvas::FillSpan(int X1, int X2, int Y, TColor32 Color) {
  // X2 is exclusive: the span fills columns X1 to X2-1 of row Y.
  if (TVemBitmap32* s = FControl.SurfaceToDraw())
    std::fill(s->GetScanLine(Y) + X1, s->GetScanLine(Y) + X2, Color);
}

void TControlCanvas::WriteRow(int X, int Y, const TColor32* Colors, int Count) {
  if (TVemBitmap32* s = FControl.SurfaceToDraw()) std::copy(Colors, Colors + Count, s->GetScanLine(Y) + X);
}

void TControlCanvas::ReadRow(int X, int Y, TColor32* Colors, int Count) const {
  if (const TVemBitmap32* s = FControl.WindowSurface()) {
    const TColor32* row = s->GetScanLine(Y) + X;
    std::copy(row, row + Count, Colors);
  } else {
    // Without a surface the row reads as zeros.
    std::fill(Colors, Colors + Count, TColor32{0});
  }
}

void TControlCanvas::SurfaceChanged() {
  TWinControl* top = FControl.GetTopLevel();
  // The clipped area is merged into the window's Shown rectangle.
  if (top != nullptr && top->FWindow) top->FWindow->Shown = UnionRects(top->FWindow->Shown, GetClipRect());
}

// ---- TCustomControl and TGraphicControl ----

namespace {
void PaintWithCanvas(TControl& Control, TControlCanvas& Canvas, const TRect& SurfaceDirty,
                     const std::function<void()>& Paint) {
  Canvas.Prepare();
  // The clip narrows from the visible rectangle set by Prepare to the dirty part being painted.
  Canvas.SetClipRect(SurfaceDirty);
  Canvas.SetFont(Control.GetFont());
  Canvas.GetBrush().SetColor(Control.GetColor());
  Canvas.GetBrush().SetStyle(bsSolid);
  // While Painting is set, GetCanvas skips Prepare, which would widen the clip back to the whole
  // visible rectangle.
  Canvas.Painting = true;
  // The paint may free the control, and its canvas with it.
  TControlWatch alive(&Control);
  try {
    Paint();
  } catch (...) {
    // Only a living control's canvas is touched.
    if (!alive.Gone()) Canvas.Painting = false;
    throw;
  }
  if (!alive.Gone()) Canvas.Painting = false;
}
}  // namespace

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(*this)) {}

TCustomControl::~TCustomControl() = default;

TCanvas& TCustomControl::GetCanvas() {
  // Outside a paint, origin and clip are prepared afresh, so they match the control's current
  // place.
  if (!FCanvas->Painting) FCanvas->Prepare();
  return *FCanvas;
}

void TCustomControl::PaintSelf(const TRect& SurfaceDirty) {
  // The base colour fill of non-opaque controls comes before Paint. TGraphicControl below skips
  // that fill and paints only through Paint.
  TControl::PaintSelf(SurfaceDirty);
  PaintWithCanvas(*this, *FCanvas, SurfaceDirty, [this] { Paint(); });
}

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(*this)) {}

TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::GetCanvas() {
  if (!FCanvas->Painting) FCanvas->Prepare();
  return *FCanvas;
}

void TGraphicControl::PaintSelf(const TRect& SurfaceDirty) {
  PaintWithCanvas(*this, *FCanvas, SurfaceDirty, [this] { Paint(); });
}

// ---- Regions ----

std::vector<TRect> RoundRectRegion(int X1, int Y1, int X2, int Y2, int W, int H) {
  std::vector<TRect> out;
  if (X2 <= X1 || Y2 <= Y1) return out;
  // The ellipse radii are half of W and H, each clamped to 0 and to the rectangle's size.
  const double rx = std::min(std::max(W, 0), X2 - X1) / 2.0;
  const double ry = std::min(std::max(H, 0), Y2 - Y1) / 2.0;
  for (int y = Y1; y < Y2; ++y) {
    // Distance of the row's centre into a corner band, measured from the ellipse centre.
    const double cy = y + 0.5;
    double dy = 0;
    if (cy < Y1 + ry) dy = Y1 + ry - cy;
    if (cy > Y2 - ry) dy = cy - (Y2 - ry);
    int left = X1, right = X2;
    // A 10 by 10 rectangle with W and H of 4 has radii 2. Row 0 has dy 1.5 and dx about 1.32, so
    // it spans columns 1 to 8. Rows 1 to 8 span 0 to 9, and row 9 spans 1 to 8 again.
    if (dy > 0 && ry > 0) {
      const double t = 1.0 - (dy / ry) * (dy / ry);
      const double dx = t > 0 ? rx * std::sqrt(t) : 0.0;
      // Columns whose centre lies within the ellipse's span on this row.
      left = X1 + static_cast<int>(std::ceil(rx - dx - 0.5));
      right = X2 - static_cast<int>(std::ceil(rx - dx - 0.5));
    }
    if (right <= left) continue;
    // A row with the same span as the row above extends that rectangle, so the example gives three
    // rectangles.
    if (!out.empty() && out.back().Bottom == y && out.back().Left == left && out.back().Right == right) {
      out.back().Bottom = y + 1;
    } else {
      out.push_back(TRect{left, y, right, y + 1});
    }
  }
  return out;
}

// ---- Capture ----

TControl* GetCaptureControl() {
  // Capture is held in Application's dispatch state, one control for the whole process.
  return Application.FDispatch->Capture;
}

void SetCaptureControl(TControl* Control) {
  Application.FDispatch->Capture = Control;
  Application.UpdateShownCursor();
}
