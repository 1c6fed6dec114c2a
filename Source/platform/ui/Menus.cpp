/*
 * Menu items form a tree in which each parent frees its children, and a popup menu shows its
 * root's visible items in a pop-up window that turns pointer and key input into an item's Click.
 * TPopupMenu creates that window on its first Popup and then keeps it hidden between popups. Popup
 * sizes and places the window, shows it, and calls Opened, which resets the highlight and takes
 * the mouse capture. Every way of choosing or dismissing ends in CloseMenu, which releases the
 * capture and hides the window. TFreeWatch lets Popup notice when its OnPopup handler has freed
 * the menu.
 */
#include "Menus.h"

#include <algorithm>

#include "ControlDrawing.h"
#include "DCM32.h"
#include "Exception.h"
#include "Forms.h"

using namespace ControlDrawing;

namespace {

constexpr int kSeparatorHeight = 8;
constexpr int kTextMargin = 20;

// Tells by its free notification whether a component was freed meanwhile (by a handler of the program).
class TFreeWatch : public TComponent {
 public:
  // The watch has no owner of its own and only registers for the free notification of the watched
  // component; Notification clears FWatched when that component goes, and Gone then reports it.
  explicit TFreeWatch(TComponent& Watched) : TComponent(nullptr), FWatched(&Watched) {
    Watched.FreeNotification(this);
  }
  // The watch unregisters only while the watched component still lives, because a freed one has
  // nothing left to unregister from.
  ~TFreeWatch() override {
    if (FWatched != nullptr) FWatched->RemoveFreeNotification(this);
  }
  bool Gone() const { return FWatched == nullptr; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FWatched) FWatched = nullptr;
  }

 private:
  TComponent* FWatched;
};

}  // namespace

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

// The children are freed first, and the item then leaves its parent, so the parent's list keeps no
// pointer to a freed item.
TMenuItem::~TMenuItem() {
  Clear();
  if (FParent) FParent->Remove(this);
}

void TMenuItem::Click() {
  if (Enabled && OnClick) OnClick(this);
}

void TMenuItem::Add(TMenuItem* Item) {
  Insert(GetCount(), Item);
}

void TMenuItem::Insert(int Index, TMenuItem* Item) {
  if (Item == nullptr) throw EInvalidArgument("Menu item is nil");
  if (Index < 0 || Index > GetCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // This walks from this item up through its parents, so inserting the item itself or any of its
  // ancestors throws; inserting a root into its own grandchild is one such case.
  for (const TMenuItem* p = this; p != nullptr; p = p->FParent)
    if (p == Item) throw EInvalidOperation("Menu inserted twice");
  // An item that already has a parent leaves that parent's list before it joins this one.
  if (Item->FParent) Item->FParent->Remove(Item);
  // A parent item owns its children; a component owner no longer frees them.
  if (Item->GetOwner()) Item->GetOwner()->RemoveComponent(Item);
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  Item->FParent = nullptr;
}

TMenuItem* TMenuItem::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)];
}

void TMenuItem::Delete(int Index) {
  // Deleting the item is enough, because its destructor calls Remove on this parent.
  delete GetItem(Index);  // leaves the list from its destructor
}

void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

// ---- The menu window ----

class TPopupMenuWindow : public TCustomControl {
 public:
  explicit TPopupMenuWindow(TPopupMenu& Menu) : TCustomControl(&Menu), FMenu(Menu) {
    // csCaptureMouse makes the dispatch set the capture to this window on a left press; the window
    // also sets it itself in Opened and after a release.
    ControlStyle = csCaptureMouse | csOpaque;
    SetPopupWindow(true);
    SetColor(kFace);
  }

  int RowHeight() {
    TCanvas& c = GetCanvas();
    c.SetFont(GetFont());
    // The row height is the height of the sample text "Ag" plus 6 pixels of padding.
    return c.TextHeight("Ag") + 6;
  }

  // Rows of the visible items, top to bottom, and the size they need.
  TRect Row(int Index) {
    TMenuItem& items = FMenu.GetItems();
    if (Index < 0 || Index >= items.GetCount() || !items.GetItem(Index)->Visible) return TRect{};
    // The top of a row is 2 plus the heights of the visible items above it. With a row height of
    // 20 and a text item, a separator and a text item, Row(2) runs from 2 + 20 + 8 = 30 to 50.
    // Hidden items take no room.
    int y = 2;
    const int h = RowHeight();
    for (int i = 0; i < Index; ++i) {
      const TMenuItem* item = items.GetItem(i);
      if (item->Visible) y += item->IsLine() ? kSeparatorHeight : h;
    }
    return TRect{2, y, GetWidth() - 2, y + (items.GetItem(Index)->IsLine() ? kSeparatorHeight : h)};
  }
  TSize Needed() {
    TMenuItem& items = FMenu.GetItems();
    TCanvas& c = GetCanvas();
    c.SetFont(GetFont());
    // The width starts at a minimum of 80 and the height at 4, which covers the 2-pixel border at
    // the top and the bottom. Each caption needs its text width plus twice kTextMargin plus 4.
    int w = 80, h = 4;
    for (int i = 0; i < items.GetCount(); ++i) {
      const TMenuItem* item = items.GetItem(i);
      if (!item->Visible) continue;
      h += item->IsLine() ? kSeparatorHeight : RowHeight();
      if (!item->IsLine()) w = std::max(w, c.TextWidth(item->Caption) + 2 * kTextMargin + 4);
    }
    return TSize{w, h};
  }
  // The visible row at P, separators included (-1: none).
  int RowAt(TPoint P) {
    // Points left or right of the window fall in no row; otherwise each item's row is tested in
    // turn, and a hidden item's empty rectangle never matches.
    if (P.X < 0 || P.X >= GetWidth()) return -1;
    for (int i = 0; i < FMenu.GetItems().GetCount(); ++i) {
      const TRect r = Row(i);
      if (!r.IsEmpty() && P.Y >= r.Top && P.Y < r.Bottom) return i;
    }
    return -1;
  }
  int ItemAt(TPoint P) {
    const int row = RowAt(P);
    return row >= 0 && FMenu.GetItems().GetItem(row)->IsLine() ? -1 : row;
  }
  void SetHot(int Index) {
    if (FHot == Index) return;
    FHot = Index;
    Invalidate();
  }
  void Choose(int Index) {
    TPopupMenu& menu = FMenu;
    // The menu is closed before Click, so the item's handler already sees it closed. An index
    // outside Items, such as the -1 from a release below every row, only closes the menu.
    menu.CloseMenu();
    if (Index < 0 || Index >= menu.GetItems().GetCount()) return;
    TMenuItem* item = menu.GetItems().GetItem(Index);
    if (item->Enabled && item->Visible && !item->IsLine()) item->Click();
  }

  void MouseMove(TShiftState Shift, int X, int Y) override {
    SetHot(ItemAt(TPoint{X, Y}));
    TCustomControl::MouseMove(Shift, X, Y);
  }
  // The menu holds the mouse capture while shown, so that a press anywhere reaches it: a press outside the
  // window closes the menu, a release after a press inside chooses.
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    // Because the window holds the capture, the press arrives in its own coordinates even when it
    // falls outside the window, and that is how an outside press is recognised.
    if (X < 0 || Y < 0 || X >= GetWidth() || Y >= GetHeight()) {
      FMenu.CloseMenu();
      return;
    }
    FPressed = true;
    SetMouseCapture(true);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (!FPressed) {
      // The release of a press that did not start in the menu (the one that opened it).
      if (FMenu.IsShown()) SetMouseCapture(true);
      return;
    }
    FPressed = false;
    // A separator or a disabled item keeps the menu open; a release outside every row closes it.
    const int row = RowAt(TPoint{X, Y});
    if (row >= 0) {
      const TMenuItem* item = FMenu.GetItems().GetItem(row);
      if (item->IsLine() || !item->Enabled) {
        // The capture is taken back for the same reason as above, so that a later press still
        // reaches the menu.
        SetMouseCapture(true);
        return;
      }
    }
    Choose(row);
  }
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override {
    TCustomControl::KeyDown(Key, Shift);
    TMenuItem& items = FMenu.GetItems();
    if (Key == VK_ESCAPE) {
      Key = 0;
      FMenu.CloseMenu();
    } else if (Key == VK_RETURN) {
      Key = 0;
      Choose(FHot);
    } else if (Key == VK_UP || Key == VK_DOWN) {
      const int step = Key == VK_UP ? -1 : 1;
      const int n = items.GetCount();
      for (int k = 1; k <= n; ++k) {
        // The count wraps modulo n, and with no highlight the search starts just before the first
        // item or just after the last. With n = 4 and no highlight, Down first tries (-1 + 1 + 4)
        // % 4 = 0 and Up first tries (4 - 1 + 4) % 4 = 3. Hidden items and separators are skipped;
        // if no item qualifies, the highlight stays as it was.
        const int i = ((FHot < 0 ? (step > 0 ? -1 : n) : FHot) + step * k % n + n) % n;
        const TMenuItem* item = items.GetItem(i);
        if (item->Visible && !item->IsLine()) {
          SetHot(i);
          break;
        }
      }
      Key = 0;
    }
  }
  // Claiming the arrow keys and all other special keys makes DeliverKey pass Up, Down, Enter and
  // Escape to KeyDown instead of to the form's CMDialogKey.
  unsigned GetDialogCode() override { return dlgcWantArrows | dlgcWantAllKeys; }
  int GetHot() const { return FHot; }
  void Opened() {
    // Each popup starts with no highlighted row and no press in progress.
    FHot = -1;
    FPressed = false;
    SetMouseCapture(true);
  }

 protected:
  void Deactivated() override {
    // Losing activation closes a shown menu without choosing an item.
    if (FMenu.IsShown()) FMenu.CloseMenu();
  }
  void Paint() override {
    TCanvas& c = GetCanvas();
    const TRect inner = RaisedEdge(c, GetClientRect());
    Fill(c, inner, GetColor());
    c.SetFont(GetFont());
    TMenuItem& items = FMenu.GetItems();
    for (int i = 0; i < items.GetCount(); ++i) {
      const TRect r = Row(i);
      if (r.IsEmpty()) continue;
      const TMenuItem* item = items.GetItem(i);
      if (item->IsLine()) {
        // The separator is a 2-pixel line drawn across the middle of its 8-pixel row.
        const int y = (r.Top + r.Bottom) / 2 - 1;
        Frame3D(c, TRect{r.Left + 1, y, r.Right - 1, y + 2}, kShadow, kHighlight);
        continue;
      }
      // The font colour is saved here and restored at the end of each row, so the white text of
      // the highlighted row does not carry over to the rows after it.
      const TColor font = c.GetFont().GetColor();
      if (i == FHot && item->Enabled) {
        Fill(c, r, kSelection);
        c.GetFont().SetColor(clWhite);
      }
      if (item->Checked)
        Caption(c, TRect{r.Left + 4, r.Top, r.Left + kTextMargin, r.Bottom}, "\u2713", taLeftJustify,
                tlCenter);
      Caption(c, TRect{r.Left + kTextMargin, r.Top, r.Right, r.Bottom}, item->Caption, taLeftJustify,
              tlCenter, item->Enabled);
      c.GetFont().SetColor(font);
    }
  }

 private:
  TPopupMenu& FMenu;
  int FHot = -1;
  bool FPressed = false;
};

// ---- TPopupMenu ----

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TPopupMenuBase(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}

TPopupMenu::~TPopupMenu() {
  // The window is an owned component and goes with the menu.
  FWindow = nullptr;
}

void TPopupMenu::Popup(int X, int Y) {
  if (OnPopup) {
    // The handler may free the menu, or the control or form that owns it.
    TFreeWatch alive(*this);
    OnPopup(this);
    if (alive.Gone()) return;
  }
  bool any = false;
  // If the menu has no visible item, it is not shown at all and no window is created for it.
  for (int i = 0; i < FItems->GetCount(); ++i) any = any || FItems->GetItem(i)->Visible;
  if (!any) return;
  // The window is created only once and is reused by every later popup.
  if (!FWindow) FWindow = new TPopupMenuWindow(*this);
  const TSize size = FWindow->Needed();
  // Kept on the screen: moved left or up where it would stick out.
  const int sw = Screen.GetWidth(), sh = Screen.GetHeight();
  int x = X, y = Y;
  // With a screen 1024 pixels wide, a menu 150 pixels wide and X = 950, the menu moves to x = 874;
  // a menu wider than the screen goes to x = 0. A screen size of 0 turns the adjustment off.
  if (sw > 0 && x + size.cx > sw) x = std::max(0, sw - size.cx);
  if (sh > 0 && y + size.cy > sh) y = std::max(0, sh - size.cy);
  FWindow->SetBounds(x, y, size.cx, size.cy);
  FWindow->Show();
  // Opened comes after Show, so the capture is taken by a window that is already visible.
  FWindow->Opened();
  FWindow->Invalidate();
}

void TPopupMenu::CloseMenu() {
  if (!FWindow || !FWindow->GetVisible()) return;
  // The capture is released before the window is hidden.
  if (FWindow->GetMouseCapture()) FWindow->SetMouseCapture(false);
  FWindow->Hide();
}

bool TPopupMenu::IsShown() const {
  return FWindow != nullptr && FWindow->GetVisible();
}

TWinControl* TPopupMenu::GetWindow() const {
  return IsShown() ? FWindow : nullptr;
}

int TPopupMenu::ItemAt(TPoint P) const {
  return IsShown() ? FWindow->ItemAt(P) : -1;
}

TRect TPopupMenu::ItemRect(int Index) const {
  return IsShown() ? FWindow->Row(Index) : TRect{};
}
