#pragma once

// Menu items and the popup menu.
//
// A popup menu shows its visible items in a pop-up window at a screen position (kept on the screen); the
// window holds the mouse capture while shown. A press and release on an enabled item closes the menu and
// then runs the item's Click (OnClick); a release on a separator or a disabled item keeps the menu open; a
// press outside the window, a release outside every row, or CloseMenu close it without a click. While the
// menu is shown it takes the keys, whichever window has the keyboard: Up and Down move the highlight, Enter
// chooses and Escape closes. Sub-menus
// are not shown (the menus of this system have none).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Controls.h"

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  std::string Caption;  // "-" draws a separator line
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  TNotifyEvent OnClick;
  virtual void Click();  // OnClick when enabled

  // Child items: Add takes ownership (the item leaves its previous parent).
  void Add(TMenuItem* Item);
  void Insert(int Index, TMenuItem* Item);
  // Takes the item out without freeing it.
  void Remove(TMenuItem* Item);
  void Delete(int Index);  // frees it
  void Clear();            // frees every child
  int GetCount() const { return int(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TMenuItem* GetItem(int Index) const;
  TMenuItem* GetParent() const { return FParent; }
  bool IsLine() const { return Caption == "-"; }

 private:
  std::vector<TMenuItem*> FItems;  // owned
  TMenuItem* FParent = nullptr;
};

class TPopupMenuWindow;

class TPopupMenu : public TPopupMenuBase {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  TMenuItem& GetItems() { return *FItems; }
  TNotifyEvent OnPopup;
  // Fires OnPopup, then shows the menu with its top-left at the screen position (X, Y). A menu without a
  // visible item is not shown.
  void Popup(int X, int Y) override;
  void CloseMenu();
  bool IsShown() const;
  // The window of the shown menu (nullptr when closed); for tests and the robot.
  TWinControl* GetWindow() const;
  // The index among Items of the item at client point P of the menu window (-1: none or a separator).
  int ItemAt(TPoint P) const;
  // The rectangle of visible item Index in the menu window (empty for hidden items).
  TRect ItemRect(int Index) const;

 private:
  friend class TPopupMenuWindow;
  std::unique_ptr<TMenuItem> FItems;
  TPopupMenuWindow* FWindow = nullptr;  // owned as a component; kept hidden between popups
};
