#pragma once

// Panel and radio group.
//
// Change events: TRadioGroup fires OnClick whenever ItemIndex really changes, by a click, the arrow keys or
// the program. TPanel has none.

#include <cstdint>
#include <string>

#include "Classes.h"
#include "ControlDrawing.h"
#include "Controls.h"

// ---- TPanel ----

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A container with an optional bevel and a caption placed by Alignment (centred by default) in the middle
// of its height.
class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);

  TBevelCut GetBevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value);
  TBevelCut GetBevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut Value);
  int GetBevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int Value);
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);

 protected:
  void Paint() override;

 private:
  TBevelCut FBevelOuter = bvRaised;
  TBevelCut FBevelInner = bvNone;
  int FBevelWidth = 1;
  TAlignment FAlignment = taCenter;
};

// ---- TRadioGroup ----

// A framed group of exclusive choices laid out in Columns columns, one row per item height; the caption
// sits in the frame's top edge. ItemIndex -1 is no choice.
class TRadioGroup : public TCustomControl {
 public:
  explicit TRadioGroup(TComponent* AOwner);

  // Changing the items keeps ItemIndex only while it still names an item (else -1); call ItemsChanged after
  // editing them.
  TStringList& GetItems() { return FItems; }
  void ItemsChanged();
  int GetItemIndex() const { return FItemIndex < FItems.GetCount() ? FItemIndex : -1; }
  // An index outside the items chooses nothing (-1). A real change fires OnClick.
  void SetItemIndex(int Value);
  int GetColumns() const { return FColumns; }
  void SetColumns(int Value);
  // The rectangle of item I in client coordinates (empty outside the items).
  TRect ItemRect(int I) const;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
  unsigned GetDialogCode() override { return dlgcWantArrows; }
  void Click() override {}  // OnClick comes from SetItemIndex only

 protected:
  void Paint() override;

 private:
  int CaptionHeight() const;
  TStringList FItems;
  int FItemIndex = -1;
  int FColumns = 1;
};
