/*
 * Lays out a grid of image views over one shared list of data sets and pages through it. Update
 * works out the cells from Columns x Rows or a comma-separated custom setting, makes missing items
 * with CreateItem, fills each cell through PlaceItem and AssignItem, and frees the items left
 * over. FCurrentImage is the list index of the first unlocked cell, and each later unlocked cell
 * takes the next index; locked items keep their own data set and index and are stepped by keys of
 * their own. WireItem routes every item event to the viewer, which forwards it or spreads window,
 * pan and zoom over the list. Any handler may free the viewer or an item, so methods take weak
 * lifetime tokens before an event and stop once one has expired.
 */
#include "Dcm_MultiViewer.h"

#include <algorithm>
#include <cmath>

#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObject.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "Forms.h"
#include "KeyCodes.h"
#include "Picture.h"
#include "SysUtils.h"

namespace {

// Gives nullptr when the list or the data set at Index is missing, so callers need only one null
// check.
TDicomAttributes* AttributesAt(TDicomDatasets* List, int Index) {
  if (List == nullptr) return nullptr;
  TDicomDataset* d = List->GetItem(Index);
  return d != nullptr ? d->GetAttributes() : nullptr;
}

// The image of an element list, or nullptr when it has none or it cannot be made.
TDicomImage* ImageOf(TDicomAttributes* A) {
  if (A == nullptr) return nullptr;
  // An image that fails to build becomes nullptr, so a loop that spreads a window or zoom over the
  // list skips that data set and goes on with the rest.
  try {
    return A->GetImageData();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string SeriesUIDAt(TDicomDatasets* List, int Index) {
  TDicomAttributes* a = AttributesAt(List, Index);
  // An index with no attributes gives an empty UID; FilteredOut then treats it as outside any
  // non-empty CurrentSeriesUID.
  return a != nullptr ? a->GetString(0x0020, 0x000E) : std::string();
}

// The cell counts of a custom layout; empty entries count 0, negative ones too.
std::vector<int> ParseCustomSetting(const std::string& Setting) {
  // Each comma closes one entry, so N commas give N+1 entries; for example "2,,-1,3" gives {2, 0,
  // 0, 3}, and a trailing comma as in "4," gives {4, 0}.
  std::vector<int> entries;
  size_t start = 0;
  while (true) {
    const size_t comma = Setting.find(',', start);
    const std::string entry =
        Setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // std::max turns a negative count into 0, so a row or column never gets a negative number of
    // cells.
    entries.push_back(entry.empty() ? 0 : std::max(0, StrToInt(entry)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return entries;
}

// The viewer and one of its items, watched across an event to the program, which may free either.
class TItemWatch {
 public:
  // Holds weak tokens only: the watch neither keeps the viewer nor the item alive, it only reports
  // whether they still exist.
  TItemWatch(const TDicomMultiViewer& Viewer, const TCustomDicomImage& Item)
      : FViewer(Viewer.GetLifetime()), FItem(Item.GetLifetime()) {}
  // True only while both exist; callers that may go on with just one of them use ViewerThere or
  // ItemThere.
  bool StillThere() const { return !FViewer.expired() && !FItem.expired(); }
  bool ViewerThere() const { return !FViewer.expired(); }
  bool ItemThere() const { return !FItem.expired(); }

 private:
  std::weak_ptr<const void> FViewer;
  std::weak_ptr<const void> FItem;
};

}  // namespace

TDicomMultiViewer::TDicomMultiViewer(TComponent* AOwner) : TCustomControl(AOwner) {
  // csAcceptsControls lets the items be parented to the viewer.
  ControlStyle |= csAcceptsControls | csOpaque;
  // The fallback factory, used whenever OnCreateDicomViewItem leaves the item null.
  ViewItemClass = [](TComponent* Owner) -> TCustomDicomImage* { return new TDicomView(Owner); };
  FScrollBar = new TScrollBar(this);
  FScrollBar->SetParent(this);
  FScrollBar->SetKind(sbVertical);
  // The bar starts hidden; Update shows it only when the data sets outnumber the cells.
  FScrollBar->SetPageSize(0);
  FScrollBar->SetBounds(181, 0, HorzScrollBarHeight(), 121);
  FScrollBar->Hide();
  // ScrollBarScroll may rewrite Position, so the bar settles on the index that was actually
  // reached.
  FScrollBar->OnScroll = [this](TObject*, TScrollCode, int& Position) { ScrollBarScroll(Position); };
}

TDicomMultiViewer::~TDicomMultiViewer() {
  // The viewer stops listening first, so no list change reaches it while it is being torn down.
  if (FDicomDatasets != nullptr) {
    FDicomDatasets->RemoveFreeNotification(this);
    FDicomDatasets->RemoveListener(this);
  }
  FDicomDatasets = nullptr;
  // Cleared before the items go, so nothing reached from an item's destructor finds a pointer to a
  // freed item.
  FActiveItem = FHoverItem = FLastClickedItem = nullptr;
  // The items call back into the viewer: they go while it is still whole.
  std::vector<TCustomDicomImage*> items;
  // After the swap FItems is empty, so Notification calls from dying items erase nothing, and the
  // loop walks its own copy, which they cannot change.
  items.swap(FItems);
  // Items are deleted in reverse order of creation.
  for (auto it = items.rbegin(); it != items.rend(); ++it) delete *it;
}

// ---- Properties ----

TDicomDatasets* TDicomMultiViewer::GetDicomDatasets() const {
  // With no list of its own, the viewer reports the list of its first item, so marks and wheel
  // steps still find a list.
  if (FDicomDatasets != nullptr || FItems.empty()) return FDicomDatasets;
  return FItems.front()->GetDatasets();
}

void TDicomMultiViewer::SetDicomDatasets(TDicomDatasets* Value) {
  // Setting the same list again is a no-op and does not reset the current image.
  if (Value == FDicomDatasets) return;
  if (FDicomDatasets != nullptr) {
    FDicomDatasets->RemoveFreeNotification(this);
    FDicomDatasets->RemoveListener(this);
  }
  FDicomDatasets = Value;
  if (FDicomDatasets != nullptr) {
    // FreeNotification makes Notification clear the pointer when the list is destroyed;
    // AddListener routes its changes to DatasetsChanged.
    FDicomDatasets->FreeNotification(this);
    FDicomDatasets->AddListener(this);
  }
  // Clearing the list empties every item first; if that frees the viewer, nothing more is done.
  if (Value == nullptr && !ForEachItem([](TCustomDicomImage& Item) { Item.SetDatasets(nullptr); })) return;
  // A new list starts at its first data set; with no list the index is -1.
  FCurrentImage = Value != nullptr ? 0 : -1;
  Update();
}

void TDicomMultiViewer::SetColumns(int Value) {
  // At least 1, so the grid always has a cell and the width division in Update never divides by
  // zero.
  Value = std::max(1, Value);
  // The grid is fixed while any item is locked, because locked items hold their cells.
  if (Value == FColumns || LockedItemCount() > 0) return;
  FColumns = Value;
  Update();
}

void TDicomMultiViewer::SetRows(int Value) {
  // Same rules as SetColumns.
  Value = std::max(1, Value);
  if (Value == FRows || LockedItemCount() > 0) return;
  FRows = Value;
  Update();
}

void TDicomMultiViewer::SetCanMultiSelect(bool Value) {
  // Existing items are changed here; new ones get the value in CreateItem, and reused ones again
  // in PlaceItem.
  FCanMultiSelect = Value;
  for (TCustomDicomImage* item : FItems) item->CanMultiSelect = Value;
}

void TDicomMultiViewer::SetWhiteGrid(bool Value) {
  FWhiteGrid = Value;
  for (TCustomDicomImage* item : FItems) item->SetWhiteBorder(Value);
}

void TDicomMultiViewer::SetDisplayLabel(bool Value) {
  if (Value == FDisplayLabel) return;
  FDisplayLabel = Value;
  // ForEachItem skips items freed by an earlier step and stops being useful once the viewer is
  // gone.
  ForEachItem([Value](TCustomDicomImage& Item) { Item.SetDisplayLabel(Value); });
}

void TDicomMultiViewer::SetDisplayRuler(bool Value) {
  if (Value == FDisplayRuler) return;
  FDisplayRuler = Value;
  ForEachItem([Value](TCustomDicomImage& Item) { Item.SetDisplayRuler(Value); });
}

void TDicomMultiViewer::SetDisplayBottomRuler(bool Value) {
  if (Value == FDisplayBottomRuler) return;
  FDisplayBottomRuler = Value;
  ForEachItem([Value](TCustomDicomImage& Item) { Item.SetDisplayBottomRuler(Value); });
}

void TDicomMultiViewer::SetDisplayRightRuler(bool Value) {
  if (Value == FDisplayRightRuler) return;
  FDisplayRightRuler = Value;
  ForEachItem([Value](TCustomDicomImage& Item) { Item.SetDisplayRightRuler(Value); });
}

void TDicomMultiViewer::SetDisplayWLLabel(bool Value) {
  if (Value == FDisplayWLLabel) return;
  FDisplayWLLabel = Value;
  ForEachItem([Value](TCustomDicomImage& Item) { Item.SetDisplayWLLabel(Value); });
}

void TDicomMultiViewer::SetOn3DCursorEnd(TNotifyEvent Value) {
  On3DCursorEnd = Value;
  for (TCustomDicomImage* item : FItems) item->On3DCursorEnd = Value;
}

// Takes a snapshot of every item with its lifetime token before any step runs, so a step that
// erases from or adds to FItems does not disturb the loop, and an item freed by an earlier step is
// skipped. Returns false when the viewer itself was freed; callers then return at once.
bool TDicomMultiViewer::ForEachItem(const std::function<void(TCustomDicomImage&)>& Step) {
  const std::weak_ptr<const void> alive = GetLifetime();
  std::vector<std::pair<TCustomDicomImage*, std::weak_ptr<const void>>> items;
  items.reserve(FItems.size());
  for (TCustomDicomImage* item : FItems) items.emplace_back(item, item->GetLifetime());
  // The viewer frees all its items when it goes: a step after that finds its item gone too.
  for (const auto& [item, life] : items)
    if (!life.expired()) Step(*item);
  return !alive.expired();
}

TCustomDicomImage* TDicomMultiViewer::GetActiveItem() const {
  // Without an active item the first item stands in; with no items at all it throws, so handlers
  // of item events rely on there being at least one.
  if (FActiveItem != nullptr) return FActiveItem;
  if (FItems.empty()) throw Exception("The Series have not active view");
  return FItems.front();
}

bool TDicomMultiViewer::IsLocked(TObject* Item) const {
  // A sender that is not a view counts as unlocked.
  auto* view = dynamic_cast<TCustomDicomImage*>(Item);
  return view != nullptr && view->GetLocked();
}

// Counted afresh from the items on each call, unlike FLockCount, which lock events and
// FreeSurplusItems keep as a running count.
int TDicomMultiViewer::LockedItemCount() const {
  return int(
      std::count_if(FItems.begin(), FItems.end(), [](TCustomDicomImage* i) { return i->GetLocked(); }));
}

std::string TDicomMultiViewer::SeriesOf(int Index) const {
  return SeriesUIDAt(FDicomDatasets, Index);
}

bool TDicomMultiViewer::FilteredOut(int Index) const {
  // Only with SeriesFilter on and a UID set; then every index of another series, or with no
  // attributes, is filtered out.
  return SeriesFilter && !CurrentSeriesUID.empty() && SeriesOf(Index) != CurrentSeriesUID;
}

void TDicomMultiViewer::SetDrawObjectKind(uint8_t Kind) {
  // Stored first, so SetCurrentImage can reapply the kind after every page change.
  DrawObjectKind = Kind;
  // An item reports the object that the new kind finishes: the program may free the viewer, or an item.
  const std::weak_ptr<const void> alive = GetLifetime();
  // The bound is read again on each pass and the loop stops once the viewer is gone.
  for (size_t i = 0; !alive.expired() && i < FItems.size(); ++i) FItems[i]->SetDrawObjectKind(Kind);
}

void TDicomMultiViewer::FinishDrop() {
  const std::weak_ptr<const void> alive = GetLifetime();
  // Kind 0 is sent to every item before the layout is rebuilt.
  SetDrawObjectKind(0);
  if (!alive.expired()) Update();
}

// ---- Current image ----

void TDicomMultiViewer::SetCurrentImage(int Value) {
  // With no list the value is only stored; Update and AssignItem use it once a list is set.
  if (FDicomDatasets == nullptr) {
    FCurrentImage = Value;
    return;
  }
  const int count = FDicomDatasets->GetCount();
  // Each item's new picture fires its events, in which the program may free the viewer or an item, or take
  // away or read again data sets: each step takes the list as it is then.
  if (Value < 0 || Value >= count) {
    // Only an empty list clears the unlocked items; any other out-of-range value changes nothing
    // but the draw object kind, and FCurrentImage keeps its value. For example with 5 data sets, 7
    // leaves the page as it is.
    if (count == 0 && !ForEachItem([](TCustomDicomImage& Item) {
          if (Item.GetLocked()) return;
          Item.SetDatasets(nullptr);
          Item.SetImageIndex(-1);
        }))
      return;
    SetDrawObjectKind(DrawObjectKind);
    return;
  }
  // A target in another series is ignored and the page stays where it was.
  if (FilteredOut(Value)) return;
  const int old = FCurrentImage;
  FCurrentImage = Value;
  // i walks the list from Value as unlocked items use up indexes, while locked items are passed
  // over without using one. For example Value 4 over items [unlocked, locked, unlocked] shows 4
  // and 5; a filtered-out index still uses one, leaving its cell empty.
  int i = Value;
  const bool there = ForEachItem([this, &i](TCustomDicomImage& Item) {
    if (Item.GetLocked()) return;
    if (FDicomDatasets != nullptr && i < FDicomDatasets->GetCount()) {
      if (FilteredOut(i)) {
        Item.SetDatasets(nullptr);
      } else {
        // SetDatasets may free the item, so the index is set only if it survived.
        const std::weak_ptr<const void> item = Item.GetLifetime();
        Item.SetDatasets(FDicomDatasets);
        if (!item.expired()) Item.SetImageIndex(i);
      }
      ++i;
    } else {
      // Items past the end of the list are emptied and drawn again.
      const std::weak_ptr<const void> item = Item.GetLifetime();
      Item.SetDatasets(nullptr);
      if (!item.expired()) Item.UpdateImage();
    }
  });
  if (!there) return;
  // The bar follows the new first index.
  FScrollBar->SetPosition(FCurrentImage);
  const std::weak_ptr<const void> alive = GetLifetime();
  // The handler gets the old and the new first index.
  if (OnCurrentImageTo) OnCurrentImageTo(this, old, FCurrentImage);
  if (!alive.expired()) SetDrawObjectKind(DrawObjectKind);
}

// ---- Layout ----

void TDicomMultiViewer::Loaded() {
  // Lays the items out once the component's stored properties have all been loaded.
  Update();
}

void TDicomMultiViewer::Resize() {
  // OnResize may free the viewer.
  const std::weak_ptr<const void> alive = GetLifetime();
  TCustomControl::Resize();
  // While Update runs, a resize does not start a second layout in the middle of the first.
  if (!alive.expired() && !FUpdating) Update();
}

void TDicomMultiViewer::Update() {
  // A control with no area has no cells to lay out.
  if (GetHeight() <= 0 || GetWidth() <= 0) return;
  // The items' events (a new item asked for, a new size, a new picture) may free the viewer or an item.
  const std::weak_ptr<const void> alive = GetLifetime();
  // Sets FUpdating for the whole layout and clears it on every exit, but only while the viewer
  // exists, since the flag is its member.
  struct TUpdating {
    bool& Flag;
    const std::weak_ptr<const void>& Alive;
    TUpdating(bool& F, const std::weak_ptr<const void>& A) : Flag(F), Alive(A) { Flag = true; }
    ~TUpdating() {
      if (!Alive.expired()) Flag = false;
    }
  } updating(FUpdating, alive);
  // The highlight comes off for the layout; Relayout puts it back.
  if (FActiveItem != nullptr) FActiveItem->SetHighlighted(false);

  // A custom mode with an empty setting falls back to the plain grid.
  const bool standard = FMultiViewMode == mvmSTANDARDView || FCustomViewSetting.empty();
  std::vector<int> entries;
  // The cell count is Columns x Rows, or the sum of the entries; "2,3" gives 5.
  int cells = FColumns * FRows;
  if (!standard) {
    entries = ParseCustomSetting(FCustomViewSetting);
    cells = 0;
    for (int e : entries) cells += e;
  }
  // A setting whose entries are all 0 gives no layout, and every item is kept as it is.
  if (cells <= 0) return;

  // The scroll bar is there to page: shown and usable exactly when the data sets do not fit the cells.
  int width = GetWidth();
  bool paging = false;
  TDicomDatasets* list = FDicomDatasets;
  // The bar is considered only when FCurrentImage indexes into the list.
  if (list != nullptr && list->GetCount() > 0 && FCurrentImage >= 0 && FCurrentImage < list->GetCount()) {
    int n = list->GetCount();
    int first = 0;
    // With the filter on, the bar ranges over the current series: its first index and its image
    // count.
    if (SeriesFilter && !CurrentSeriesUID.empty()) {
      n = list->GetSeriesImageCount(FCurrentImage);
      first = std::max(0, list->IndexOfSeriesStart(list->GetItem(FCurrentImage)));
    }
    // For example 4 cells over 10 images from index first: range first..first+9, position clamped
    // into it, and one page moves 4.
    if (FScrollBarVisible && cells < n) {
      const int bar = HorzScrollBarHeight();
      // The bar takes its width from the right edge and the cells share what is left.
      width = GetWidth() - bar;
      FScrollBar->SetBounds(width, 0, bar, GetHeight());
      FScrollBar->SetParams(std::clamp(FCurrentImage, first, n + first - 1), first, n + first - 1);
      FScrollBar->LargeChange = cells;
      FScrollBar->SetEnabled(true);
      FScrollBar->Show();
      paging = true;
    }
  }
  if (!paging) FScrollBar->Hide();

  struct TCell {
    int Row, Column, Left, Top, Width, Height;
  };
  std::vector<TCell> layout;
  if (standard) {
    // Integer division: with width 1000 and 3 columns each cell is 333 wide, and the pixel left
    // over at the right stays uncovered.
    const int ch = GetHeight() / FRows;
    const int cw = width / FColumns;
    for (int r = 0; r < FRows; ++r)
      for (int c = 0; c < FColumns; ++c) layout.push_back(TCell{r, c, c * cw, r * ch, cw, ch});
  } else if (FMultiViewMode == mvmROWView) {
    // Each entry is one row of equal height; a 0 entry leaves its row empty but still takes its
    // height, so "2,,3" gives three rows of height H/3 with the middle one empty.
    const int rh = GetHeight() / int(entries.size());
    for (int r = 0; r < int(entries.size()); ++r) {
      if (entries[size_t(r)] <= 0) continue;
      const int cw = width / entries[size_t(r)];
      for (int c = 0; c < entries[size_t(r)]; ++c) layout.push_back(TCell{r, c, c * cw, r * rh, cw, rh});
    }
  } else if (FMultiViewMode == mvmCOLUMNView) {
    // The column mode mirrors the row mode: equal-width columns, each split into its own number of
    // rows.
    const int cw = width / int(entries.size());
    for (int c = 0; c < int(entries.size()); ++c) {
      if (entries[size_t(c)] <= 0) continue;
      const int rh = GetHeight() / entries[size_t(c)];
      for (int r = 0; r < entries[size_t(c)]; ++r) layout.push_back(TCell{r, c, c * cw, r * rh, cw, rh});
    }
  }
  // n counts the data set indexes AssignItem has used up; k is the position in FItems.
  int n = 0;
  int k = 0;
  for (const TCell& cell : layout) {
    // Existing items are reused in order; new ones are made only when the cells outnumber them.
    TCustomDicomImage* item = k < ItemCount() ? FItems[size_t(k)] : CreateItem(cell.Row, cell.Column);
    if (item == nullptr) return;  // the program freed the viewer when asked for an item
    // An item the program frees while it is placed leaves its cell to the items after it.
    if (PlaceItem(item, cell.Left, cell.Top, cell.Width, cell.Height, n)) ++k;
    if (alive.expired()) return;
  }
  // Keeps one item per cell; items left from a larger layout are freed.
  FreeSurplusItems(cells);
}

bool TDicomMultiViewer::PlaceItem(TCustomDicomImage* Item, int Left, int Top, int Width, int Height, int& N) {
  // The item's new size and picture fire its events, in which the program may free the viewer or the item.
  const TItemWatch watch(*this, *Item);
  {
    // The bracket is closed with End on the normal path; Drop is called only when the item itself
    // has been freed.
    TUpdateBracket update(*Item);
    Item->SetColor(GetColor());
    // The item is reparented only when it is not already a child of the viewer.
    if (Item->GetParent() != this) Item->SetParent(this);
    Item->SetBounds(Left, Top, Width, Height);
    if (watch.StillThere()) AssignItem(Item, N);
    // If only the viewer is gone, true still tells Update the item exists, and Update then returns
    // on the expired viewer.
    if (!watch.StillThere()) {
      if (!watch.ItemThere()) update.Drop();
      return watch.ItemThere();
    }
    // Reused items get the viewer's current display settings again, so they match items made after
    // a setting changed.
    Item->SetDisplayLabel(FDisplayLabel);
    Item->SetDisplayWLLabel(FDisplayWLLabel);
    Item->SetDisplayRuler(FDisplayRuler);
    Item->SetDisplayRightRuler(FDisplayRightRuler);
    Item->SetDisplayBottomRuler(FDisplayBottomRuler);
    Item->TextOverlayMode = TextOverlayMode;
    Item->CanMultiSelect = FCanMultiSelect;
    Item->SetWhiteBorder(FWhiteGrid);
    update.End();
  }
  // Changed is called only after the bracket is closed.
  Item->Changed();
  return watch.ItemThere();
}

void TDicomMultiViewer::AssignItem(TCustomDicomImage* Item, int& N) {
  // Inside the placement's update only a new scale fires an event (OnScaleChange): with a new picture, or
  // one of a data set read again. The program may free the viewer or the item in it.
  const TItemWatch watch(*this, *Item);
  // A locked item keeps its own data set and index and is only fitted to its new cell.
  if (Item->GetLocked()) {
    if (Item->GetCurrentAttributes() == nullptr || Item->GetCurrentImage() == nullptr) return;
    Item->UpdateImage();
    if (!watch.StillThere()) return;
    TVemBitmap32& b = Item->GetBitmap();
    if (b.GetWidth() <= 0 || b.GetHeight() <= 0) return;
    // The smaller ratio fits the whole bitmap, and the offsets centre it: a 256x128 bitmap in a
    // 400x300 cell gets scale min(2.34, 1.5625) = 1.5625, drawn 400x200, with vertical offset
    // (300-200)/2 = 50 and horizontal offset 0.
    const double scale =
        std::min(double(Item->GetHeight()) / b.GetHeight(), double(Item->GetWidth()) / b.GetWidth());
    Item->SetScale(float(scale));
    if (!watch.StillThere()) return;
    Item->SetOffsetVert(float((Item->GetHeight() - int(b.GetHeight() * scale)) / 2));
    Item->SetOffsetHorz(float((Item->GetWidth() - int(b.GetWidth() * scale)) / 2));
    return;
  }
  // N counts unlocked items placed in range so far, filtered-out ones included, so cells keep list
  // order.
  const int index = FCurrentImage + N;
  if (FDicomDatasets != nullptr && FCurrentImage >= 0 && index < FDicomDatasets->GetCount()) {
    if (FilteredOut(index)) {
      Item->SetDatasets(nullptr);
    } else {
      // An item that keeps its data set keeps its cine; the picture follows what changed since.
      Item->SetDatasets(FDicomDatasets);
      Item->SetImageIndex(index);
      if (watch.StillThere()) Item->UpdateImage();
      if (watch.StillThere()) Item->SetLeftMouseInteract(miNone);
    }
    ++N;
  } else {
    // Items past the end of the list show nothing and use up no index.
    Item->SetDatasets(nullptr);
  }
}

void TDicomMultiViewer::FreeSurplusItems(int Keep) {
  const std::weak_ptr<const void> alive = GetLifetime();
  // Items are taken from the back, so the ones in the first cells stay.
  while (!alive.expired() && ItemCount() > Keep) {
    TCustomDicomImage* item = FItems.back();
    FItems.pop_back();
    // The cine timer is stopped before the item is deleted.
    item->GetCineTimer()->SetEnabled(false);
    // The viewer must not keep pointers to an item it frees, and a freed locked item no longer counts. The
    // item is gone before the event: the program may free the viewer in it.
    const bool locked = item->GetLocked();
    if (FActiveItem == item) FActiveItem = nullptr;
    if (FHoverItem == item) FHoverItem = nullptr;
    if (FLastClickedItem == item) FLastClickedItem = nullptr;
    item->SetParent(nullptr);
    delete item;
    // Only a locked item changes the running lock count, and the event reports the new count; the
    // loop checks again that the viewer exists.
    if (!locked) continue;
    --FLockCount;
    if (OnDicomLockChange) OnDicomLockChange(this, FLockCount);
  }
}

void TDicomMultiViewer::Relayout() {
  // The active item is remembered so its highlight, taken off by Update, can be restored if it is
  // still active afterwards.
  TCustomDicomImage* active = FActiveItem;
  const std::weak_ptr<const void> alive = GetLifetime();
  try {
    Update();
  } catch (const std::exception& E) {
    // The list's change is done whatever the viewer makes of it: an image that cannot be shown is reported
    // as an event's failure is, not to the code that changed the list.
    Application.HandleException(this, E);
  }
  // The layout's events (a locked item freed) may free the viewer.
  if (!alive.expired() && active != nullptr && FActiveItem == active) active->SetHighlighted(true);
}

void TDicomMultiViewer::DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) {
  // Changes of any list other than the viewer's own are ignored.
  if (&Sender != FDicomDatasets) return;
  switch (Change.Kind) {
    case dckRemoving:
      if (Change.Dataset != nullptr) {
        // Removing a data set before the page moves FCurrentImage back by one, so the page keeps
        // its first data set: current 5 with index 2 removed gives 4. Removals at or after the
        // first index leave it unchanged.
        const int index = Sender.IndexOfDataset(Change.Dataset);
        if (index >= 0 && index < FCurrentImage) --FCurrentImage;
      }
      break;
    case dckList: {
      const int count = Sender.GetCount();
      // For example 3 data sets with current 7 gives 2; an empty list gives 0.
      FCurrentImage = count > 0 ? std::clamp(FCurrentImage, 0, count - 1) : 0;
      // With the series filter on, the page starts inside the shown series while it has data sets.
      if (count > 0 && FilteredOut(FCurrentImage)) {
        const int first = Sender.FirstIndexOfSeries(CurrentSeriesUID);
        if (first >= 0) FCurrentImage = first;
      }
      Relayout();
      break;
    }
    case dckLock:
      // A lock change relays the items out unless the changed data set has selection flag 3 set.
      if (Change.Dataset != nullptr && Change.Dataset->GetAttributes() != nullptr &&
          !Change.Dataset->GetAttributes()->GetImageIsSelected3())
        Relayout();
      break;
    default:
      break;
  }
}

// ---- Items ----

TCustomDicomImage* TDicomMultiViewer::CreateItem(int Row, int Column) {
  TCustomDicomImage* item = nullptr;
  // The program may hand over an item of its own through the by-reference parameter.
  if (OnCreateDicomViewItem) {
    // The program may free the viewer when asked: then there is no item to make.
    const std::weak_ptr<const void> alive = GetLifetime();
    OnCreateDicomViewItem(this, Row, Column, item);
    if (alive.expired()) return nullptr;
  }
  if (item == nullptr) item = ViewItemClass(this);
  WireItem(item);
  item->SetLeftMouseInteract(miNone);
  item->SetRightMouseInteract(miNone);
  item->SetColor(GetColor());
  // Tag records the item's position in FItems when it was made.
  FItems.push_back(item);
  item->Tag = ItemCount() - 1;
  item->CanMultiSelect = FCanMultiSelect;
  item->SetWhiteBorder(FWhiteGrid);
  item->SetDisplayLabel(FDisplayLabel);
  item->SetDisplayWLLabel(FDisplayWLLabel);
  item->SetDisplayRuler(FDisplayRuler);
  item->SetDisplayRightRuler(FDisplayRightRuler);
  item->SetDisplayBottomRuler(FDisplayBottomRuler);
  item->TextOverlayMode = TextOverlayMode;
  // The item's back pointer to the viewer.
  item->MultiViewer = this;
  return item;
}

void TDicomMultiViewer::WireItem(TCustomDicomImage* Item) {
  // Most item events go straight on to the viewer's event of the same name; mouse, key, wheel,
  // window, pan and zoom go to the viewer's own handlers first.
  Item->OnReturnObjectSelect = [this](TObject* S) {
    if (OnReturnObjectSelect) OnReturnObjectSelect(S);
  };
  Item->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
    ItemMouseDown(S, B, Sh, X, Y);
  };
  Item->OnMouseMove = [this](TObject* S, TShiftState Sh, int X, int Y) { ItemMouseMove(S, Sh, X, Y); };
  // The items report no mouse-up to the viewer.
  Item->OnMouseUp = nullptr;
  Item->OnDicomImageLock = [this](TObject*, bool ALock) {
    // Each lock adds one and each unlock takes one away; FreeSurplusItems takes one away for a
    // locked item it frees.
    FLockCount += ALock ? 1 : -1;
    if (OnDicomLockChange) OnDicomLockChange(this, FLockCount);
  };
  Item->OnKeyDown = [this](TObject* S, std::uint16_t& Key, TShiftState Sh) { ItemKeyDown(S, Key, Sh); };
  Item->OnImageCineTo = [this](TObject* S, int Index) {
    if (OnImageCineTo) OnImageCineTo(S, Index);
  };
  Item->OnImageWinLevelChange = [this](TObject* S, int W, int L) { ImageWinLevelChanged(S, W, L); };
  Item->OnImageScrollChange = [this](TObject* S, int X, int Y) { ImageScrollChanged(S, X, Y); };
  Item->OnImageZoomChange = [this](TObject* S, double Z) { ImageZoomChanged(S, Z); };
  Item->OnDatasetChanged = [this](TObject* S) {
    if (OnDatasetChanged) OnDatasetChanged(S);
  };
  Item->OnOverlayLabel = [this](TObject* V, TVemBitmap32& D, bool& W) {
    if (OnOverlayLabel) OnOverlayLabel(V, D, W);
  };
  Item->OnCustomOverlayLabel = [this](TObject* V, TVemBitmap32& D, bool& W) {
    if (OnCustomOverlayLabel) OnCustomOverlayLabel(V, D, W);
  };
  Item->OnCustomPopupMenuPopup = [this](TObject* S) {
    if (OnCustomPopupMenuPopup) OnCustomPopupMenuPopup(S);
  };
  Item->OnCustomDrawObjectPopupMenuPopup = [this](TObject* S) {
    if (OnCustomDrawObjectPopupMenuPopup) OnCustomDrawObjectPopupMenuPopup(S);
  };
  Item->OnDragDrop = [this](TObject* S, TObject* Source, int X, int Y) {
    if (OnViewDragDrop) OnViewDragDrop(S, Source, X, Y);
  };
  Item->OnDragOver = [this](TObject* S, TObject* Source, int X, int Y, TDragState St, bool& Accept) {
    if (OnViewDragOver) OnViewDragOver(S, Source, X, Y, St, Accept);
  };
  Item->OnStartDrag = [this](TObject* S, TDragObject*& D) {
    if (OnViewStartDrag) OnViewStartDrag(S, D);
  };
  Item->OnCanLock = [this](TObject* S, bool& ACanLock) {
    if (OnCanLock) OnCanLock(S, ACanLock);
  };
  // A double click is reported only for an item that shows a data set.
  Item->OnDblClick = [this](TObject* S) {
    auto* view = dynamic_cast<TCustomDicomImage*>(S);
    if (view != nullptr && view->GetCurrentAttributes() != nullptr && OnViewDblClickSelect)
      OnViewDblClickSelect(view);
  };
  Item->OnMouseWheel = [this](TObject* S, TShiftState Sh, int D, TPoint P, bool& H) {
    ItemMouseWheel(S, Sh, D, P, H);
  };
  // A topo line click is reported with the viewer as sender, not the item.
  Item->OnTopoLineClick = [this](TObject*, int Index) {
    if (OnTopoLineClick) OnTopoLineClick(this, Index);
  };
  Item->OnViewFlagChange = [this](TObject* S) {
    if (OnViewFlagChange) OnViewFlagChange(S);
  };
  Item->On3DCursorMove = [this](TObject* S, int X, int Y) {
    if (On3DCursorMove) On3DCursorMove(S, X, Y);
  };
  Item->On3DCursorEnd = [this](TObject* S) {
    if (On3DCursorEnd) On3DCursorEnd(S);
  };
  Item->OnAfterNewDrawObject = [this](TObject* S, TDicomDrawObject* O) {
    if (OnAfterNewDrawObject) OnAfterNewDrawObject(S, O);
  };
  Item->OnAfterObjectSize = [this](TObject* S, TDicomDrawObject* O) {
    if (OnAfterObjectSize) OnAfterObjectSize(S, O);
  };
  Item->OnAfterObjectMove = [this](TObject* S, TDicomDrawObject* O) {
    if (OnAfterObjectMove) OnAfterObjectMove(S, O);
  };
}

void TDicomMultiViewer::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // Only removals matter here.
  if (Operation != opRemove || AComponent == nullptr) return;
  if (AComponent == FDicomDatasets) {
    // The pointer is cleared first, so SetCurrentImage takes its no-list path and just stores -1.
    FDicomDatasets = nullptr;
    SetCurrentImage(-1);
    Update();
    return;
  }
  // An item freed elsewhere is forgotten and erased from FItems, so the viewer never holds a
  // pointer to it.
  if (AComponent == FActiveItem) FActiveItem = nullptr;
  if (AComponent == FHoverItem) FHoverItem = nullptr;
  if (AComponent == FLastClickedItem) FLastClickedItem = nullptr;
  auto it = std::find(FItems.begin(), FItems.end(), AComponent);
  if (it != FItems.end()) FItems.erase(it);
}

// ---- Keeping items in step ----

bool TDicomMultiViewer::SpreadChange(TObject* Sender, const std::function<void(TDicomImage&)>& Apply) {
  // Callers return early when FDicomDatasets is null, so list is used unchecked.
  TDicomDatasets* list = FDicomDatasets;
  auto* sender = dynamic_cast<TCustomDicomImage*>(Sender);
  // The views of the list show the change, and fire their events, in which the program may free the viewer
  // or the item that changed.
  const std::weak_ptr<const void> alive = GetLifetime();
  const std::weak_ptr<const void> senderAlive =
      sender != nullptr ? sender->GetLifetime() : std::weak_ptr<const void>();
  TDicomAttributes* own = sender != nullptr ? sender->GetCurrentAttributes() : nullptr;
  // With several data sets marked and the sender's own data set among them, the change goes to
  // every other marked data set.
  if (list->GetSelectedCount() > 1 && own != nullptr && own->GetImageIsSelected0()) {
    for (int i = 0; i < list->GetSelectedCount(); ++i) {
      TDicomAttributes* a = list->GetMarkedAttributes(i);
      if (a == nullptr || a == own) continue;
      if (TDicomImage* image = ImageOf(a)) Apply(*image);
    }
  } else {
    TDicomAttributes* active = GetActiveItem()->GetCurrentAttributes();
    // Otherwise the change spreads only with UpdateAllImageProperty and FCanMultiSelect on, to
    // every data set that shares the sender's selection flags 0 and 3 and the active item's
    // series.
    if (active != nullptr && own != nullptr && UpdateAllImageProperty && FCanMultiSelect) {
      const std::string series = active->GetString(0x0020, 0x000E);
      for (int i = 0; i < list->GetCount(); ++i) {
        TDicomAttributes* a = AttributesAt(list, i);
        if (a == nullptr || a->GetImageIsSelected0() != own->GetImageIsSelected0() ||
            a->GetImageIsSelected3() != own->GetImageIsSelected3() || a->GetString(0x0020, 0x000E) != series)
          continue;
        if (TDicomImage* image = ImageOf(a)) Apply(*image);
      }
    }
  }
  // Listeners are told once, with the sender as source, even when no image was changed.
  list->NotifyListeners(dckPicture, nullptr, Sender);
  // False makes the caller skip its own event, because the viewer or the sender is gone.
  return !alive.expired() && (sender == nullptr || !senderAlive.expired());
}

void TDicomMultiViewer::ImageWinLevelChanged(TObject* Sender, int W, int L) {
  // A locked item's change stays with that item.
  if (FDicomDatasets == nullptr || IsLocked(Sender)) return;
  if (!SpreadChange(Sender, [W, L](TDicomImage& I) {
        I.SetWindowCenter(L);
        I.SetWindowWidth(W);
      }))
    return;
  if (OnImageWinLevelChange) OnImageWinLevelChange(Sender, W, L);
}

void TDicomMultiViewer::ImageScrollChanged(TObject* Sender, int X, int Y) {
  if (FDicomDatasets == nullptr || IsLocked(Sender)) return;
  // Pan values are copied from the active item's image, and that image itself is skipped.
  TDicomImage* active = GetActiveItem()->GetCurrentImage();
  if (!SpreadChange(Sender, [active](TDicomImage& I) {
        if (active == nullptr || &I == active) return;
        I.SetPanX(active->PanX);
        I.SetPanY(active->PanY);
      }))
    return;
  if (OnImageScrollChange) OnImageScrollChange(Sender, X, Y);
}

void TDicomMultiViewer::ImageZoomChanged(TObject* Sender, double Z) {
  if (FDicomDatasets == nullptr || IsLocked(Sender)) return;
  TDicomImage* active = GetActiveItem()->GetCurrentImage();
  if (!SpreadChange(Sender, [active](TDicomImage& I) {
        if (active == nullptr || &I == active) return;
        I.SetZoom(active->Zoom);
        I.SetPanX(active->PanX);
        I.SetPanY(active->PanY);
      }))
    return;
  if (OnImageZoomChange) OnImageZoomChange(Sender, Z);
}

void TDicomMultiViewer::SetWindowAll(int Width, int Level) {
  TDicomDatasets* list = FDicomDatasets;
  if (list == nullptr || list->GetCount() == 0) return;
  // Set once any image took the window; listeners are told only then.
  bool several = false;
  auto set = [&](TDicomAttributes* A) {
    if (TDicomImage* image = ImageOf(A)) {
      image->SetWindowWidth(Width);
      image->SetWindowCenter(Level);
      several = true;
    }
  };
  auto setWhere = [&](const std::function<bool(TDicomAttributes&)>& Take) {
    for (int i = 0; i < list->GetCount(); ++i)
      if (TDicomAttributes* a = AttributesAt(list, i); a != nullptr && Take(*a)) set(a);
  };
  auto ofSeries = [this](TDicomAttributes& A) { return A.GetString(0x0020, 0x000E) == CurrentSeriesUID; };
  // With nothing marked: an active data set with flag 3 set spreads to the whole list
  // (UpdateAllImageProperty) or to the current series (FCanMultiSelect); otherwise
  // UpdateAllImageProperty spreads to the current series and, failing that, only the active item
  // changes.
  if (list->GetSelectedCount() < 1) {
    TCustomDicomImage* active = GetActiveItem();
    TDicomAttributes* a = active->GetCurrentAttributes();
    if (a != nullptr && a->GetImageIsSelected3()) {
      if (UpdateAllImageProperty)
        setWhere([](TDicomAttributes&) { return true; });
      else if (FCanMultiSelect)
        setWhere(ofSeries);
    } else if (UpdateAllImageProperty) {
      setWhere(ofSeries);
    } else {
      active->SetWindow(Width, Level);
    }
  } else {
    // With data sets marked, only they take the window.
    for (int i = 0; i < list->GetSelectedCount(); ++i) set(list->GetMarkedAttributes(i));
  }
  if (several) list->NotifyListeners(dckPicture, nullptr, this);
}

// ---- Item mouse ----

void TDicomMultiViewer::MarksChanged() {
  // Collects each distinct list once, the viewer's and the items', so every list is told of the
  // mark change exactly once.
  std::vector<TDicomDatasets*> lists;
  if (TDicomDatasets* list = GetDicomDatasets()) lists.push_back(list);
  for (TCustomDicomImage* item : FItems)
    if (item->GetDatasets() != nullptr &&
        std::find(lists.begin(), lists.end(), item->GetDatasets()) == lists.end())
      lists.push_back(item->GetDatasets());
  for (TDicomDatasets* list : lists) list->NotifyListeners(dckMarks, nullptr, this);
}

void TDicomMultiViewer::ItemMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
  auto* item = dynamic_cast<TCustomDicomImage*>(Sender);
  if (item == nullptr) return;
  const std::weak_ptr<const void> alive = GetLifetime();
  // Shift works on selection flag 0 and Ctrl on flag 1, and only after an earlier click on some
  // item.
  if (FLastClickedItem != nullptr && Button == mbLeft && (Shift & (ssShift | ssCtrl))) {
    const bool selection = (Shift & ssShift) != 0;  // Shift: selection flag; Ctrl: print flag
    auto get = [selection](TDicomAttributes& A) {
      return selection ? A.GetImageIsSelected0() : A.GetImageIsSelected1();
    };
    auto set = [selection](TDicomAttributes& A, bool V) {
      if (selection)
        A.SetImageIsSelected0(V);
      else
        A.SetImageIsSelected1(V);
    };
    // A click on another item clears the flag on the whole list, then sets it on each item between
    // the last clicked item and this one in FItems order, both included: last 1 and now 4 marks
    // items 1 to 4.
    if (item != FLastClickedItem) {
      if (TDicomDatasets* list = GetDicomDatasets())
        for (int i = 0; i < list->GetCount(); ++i)
          if (TDicomAttributes* a = AttributesAt(list, i)) set(*a, false);
      const auto from = std::find(FItems.begin(), FItems.end(), FLastClickedItem);
      const auto to = std::find(FItems.begin(), FItems.end(), item);
      if (from != FItems.end() && to != FItems.end()) {
        const auto lo = std::min(from, to);
        const auto hi = std::max(from, to);
        for (auto it = lo; it <= hi; ++it)
          if (TDicomAttributes* a = (*it)->GetCurrentAttributes()) set(*a, true);
      }
    } else if (TDicomAttributes* a = item->GetCurrentAttributes()) {
      set(*a, !get(*a));
    }
    MarksChanged();
  }
  FLastClickedItem = item;
  // An item with no data set does not become active.
  if (item->GetCurrentAttributes() != nullptr) {
    if (FActiveItem != nullptr) {
      FActiveItem->SetHighlighted(false);
      FActiveItem->Invalidate();
    }
    FActiveItem = item;
    item->SetHighlighted(true);
    // A Ctrl click inside the top-left 32x32 corner inverts selection flag 0 on every data set.
    if (FDicomDatasets != nullptr && X < 32 && Y < 32 && (Shift & ssCtrl)) {
      for (int i = 0; i < FDicomDatasets->GetCount(); ++i)
        if (TDicomAttributes* a = AttributesAt(FDicomDatasets, i))
          a->SetImageIsSelected0(!a->GetImageIsSelected0());
      MarksChanged();
    }
    if (OnViewSelected) OnViewSelected(item);
  }
  // The program may free the viewer, or the item, in OnViewSelected.
  if (alive.expired() || FItems.empty()) return;
  TCustomDicomImage* active = GetActiveItem();
  // A locked active item drives the bar with its own index, one step per page.
  if (active->GetLocked()) {
    FScrollBar->SetPosition(active->GetImageIndex());
    FScrollBar->LargeChange = 1;
  } else {
    // Otherwise one page is the count of unlocked cells: 3x3 with 2 locked gives 7.
    FScrollBar->LargeChange = std::max(1, FRows * FColumns - LockedItemCount());
    FScrollBar->SetPosition(FCurrentImage);
  }
}

void TDicomMultiViewer::ItemMouseMove(TObject* Sender, TShiftState, int X, int Y) {
  auto* item = dynamic_cast<TCustomDicomImage*>(Sender);
  if (item == nullptr) return;
  // Only one item at a time is marked as under the mouse.
  if (FHoverItem != nullptr && FHoverItem != item && FHoverItem->GetMouseInControl()) {
    FHoverItem->SetMouseInControl(false);
    FHoverItem->Invalidate();
  }
  FHoverItem = item;
  if (!item->GetMouseInControl()) {
    item->SetMouseInControl(true);
    item->Invalidate();
  }
  if (!OnShowToolbarOrView) return;
  // The point is converted into viewer coordinates.
  const int x = item->GetLeft() + X;
  const int y = item->GetTop() + Y;
  // A band 3 to 7 pixels inside an edge picks 0 top, 1 bottom, 2 left or 3 right, tested in that
  // order; 4 means none. For example y = 5 gives 0 whatever x is.
  auto near = [](int D) { return D >= 3 && D <= 7; };
  int corner = 4;
  if (near(y))
    corner = 0;
  else if (near(GetHeight() - y))
    corner = 1;
  else if (near(x))
    corner = 2;
  else if (near(GetWidth() - x))
    corner = 3;
  OnShowToolbarOrView(item, corner);
}

// ---- Item keys ----

void TDicomMultiViewer::StepLockedItem(TCustomDicomImage* Item, int Step) {
  TDicomDatasets* list = Item->GetDatasets();
  const auto at = std::find(FItems.begin(), FItems.end(), Item);
  if (list == nullptr || at == FItems.end()) return;
  Item->SetMouseInControl(false);
  Item->Invalidate();
  // Wrapping counts the items there are: a custom layout need not have Columns x Rows of them.
  const int count = ItemCount();
  const int position = int(at - FItems.begin());
  // Wraps both ways over the items there are: 4 items, position 0, step -1 gives ((-1 % 4) + 4) %
  // 4 = 3.
  TCustomDicomImage* next = FItems[size_t(((position + Step) % count + count) % count)];
  // Each step fires events of the two items, in which the program may free the viewer or either item, or
  // take away or read again their data sets.
  const TItemWatch item(*this, *Item), following(*this, *next);
  auto there = [&] { return item.StillThere() && following.StillThere(); };
  // The next item takes this item's list and its index plus Step.
  next->SetDatasets(list);
  if (there()) next->SetImageIndex(Item->GetImageIndex() + Step);
  if (!there()) return;
  if (next->OnDatasetChanged) next->OnDatasetChanged(next);
  if (!there()) return;
  {
    TUpdateBracket update(*next);
    // The new scale and window fire events inside the update too: the images are taken after them.
    auto stop = [&] {
      if (there()) return false;
      if (!following.ItemThere()) update.Drop();
      return true;
    };
    // The scale follows the height ratio: item height 200 at scale 1.0 and next height 300 gives
    // 1.5.
    if (Item->GetHeight() > 0)
      next->SetScale(float(double(next->GetHeight()) / Item->GetHeight() * double(Item->GetScale())));
    if (stop()) return;
    TDicomImage* from = Item->GetCurrentImage();
    TDicomAttributes* a = Item->GetCurrentAttributes();
    // The window is copied only when the data set does not store a window of its own.
    if (from != nullptr && a != nullptr && !a->WindowIsStored())
      next->SetWindow(from->WindowWidth, from->WindowCenter);
    if (stop()) return;
    next->SetOffsetHorz(Item->GetOffsetHorz());
    next->SetOffsetVert(Item->GetOffsetVert());
    // Read again, since the events above may have changed the item's image.
    from = Item->GetCurrentImage();
    TDicomImage* to = next->GetCurrentImage();
    if (from != nullptr && to != nullptr) {
      if (to->Rotation != from->Rotation) to->Rotate(from->Rotation);
      if (to->FlipHorizontal != from->FlipHorizontal) to->SetFlipHorizontal(from->FlipHorizontal);
      if (to->FlipVertical != from->FlipVertical) to->SetFlipVertical(from->FlipVertical);
    }
    update.End();
  }
  next->UpdateImage();
  if (!there()) return;
  if (next->CanFocus()) next->SetFocus();
  if (!there()) return;  // the focus events
  next->SetLeftMouseInteract(Item->GetLeftMouseInteract());
  // The highlight and the active item move to the next item.
  Item->SetHighlighted(false);
  FActiveItem = next;
  next->SetHighlighted(true);
}

void TDicomMultiViewer::ItemKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift) {
  // Keys with Ctrl, Alt or Shift are ignored entirely.
  if (Shift & (ssCtrl | ssAlt | ssShift)) return;
  auto* item = dynamic_cast<TCustomDicomImage*>(Sender);
  if (item == nullptr) return;
  // The program may free the viewer, or the item, in any event of the key.
  const TItemWatch watch(*this, *item);
  if (OnViewKeyDown) OnViewKeyDown(item, Key, Shift);
  if (!watch.StillThere()) return;
  // Return and every key code from VK_NUMPAD0 to VK_F24 ask the program for a window preset.
  if (Key == VK_RETURN || (Key >= VK_NUMPAD0 && Key <= VK_F24)) {
    PresetKey(item, Key);
  } else if (FDicomDatasets == nullptr || item->GetLocked()) {
    LockedItemKey(item, Key);
  } else if (PageKey(Key)) {
    if (!watch.StillThere()) return;
    FScrollBar->SetPosition(FCurrentImage);
    if (OnViewSelected) OnViewSelected(item);
  } else if (Key == VK_LEFT || Key == VK_RIGHT) {
    FrameKey(item, Key == VK_LEFT ? -1 : 1);
  } else if (Key == VK_PRINT) {
    // The active item's bitmap is copied to the clipboard.
    if (FActiveItem != nullptr) Clipboard().Assign(FActiveItem->GetBitmap());
  }
}

void TDicomMultiViewer::PresetKey(TCustomDicomImage* Item, std::uint16_t Key) {
  int32_t width = 0, level = 0;
  const std::weak_ptr<const void> alive = GetLifetime();
  if (OnSetPresetWidthLevel) OnSetPresetWidthLevel(Item, Key, width, level);
  // A width or level of 0 means no preset, and nothing changes.
  if (!alive.expired() && width != 0 && level != 0) SetWindowAll(width, level);
}

void TDicomMultiViewer::LockedItemKey(TCustomDicomImage* Item, std::uint16_t Key) {
  TDicomDatasets* own = Item->GetDatasets();
  const int index = Item->GetImageIndex();
  const int count = own != nullptr ? own->GetCount() : 0;
  // False whenever the filter is off, so Up and Down then do nothing for a locked item.
  auto inSeries = [&](int I) {
    return SeriesFilter && !CurrentSeriesUID.empty() && SeriesUIDAt(own, I) == CurrentSeriesUID;
  };
  // Stepping an item fires its OnDatasetChanged: the program may free the viewer, or an item, in it.
  const TItemWatch watch(*this, *Item);
  const std::weak_ptr<const void> alive = GetLifetime();
  // B and N step every locked item by one image; the loop stops once the viewer is gone.
  auto stepLocked = [&](void (TCustomDicomImage::*Step)()) {
    for (size_t i = 0; !alive.expired() && i < FItems.size(); ++i)
      if (FItems[i]->GetLocked()) (FItems[i]->*Step)();
  };
  switch (Key) {
    case VK_LEFT:
      // Left and Right hand the view on to the neighbouring item, within the bounds of the list.
      if (index > 0) StepLockedItem(Item, -1);
      break;
    case VK_RIGHT:
      if (index < count - 1) StepLockedItem(Item, 1);
      break;
    case VK_UP:
      if (index > 0 && inSeries(index - 1)) {
        Item->PriorImage();
        if (watch.StillThere() && OnViewSelected) OnViewSelected(Item);
      }
      break;
    case VK_DOWN:
      if (index + 1 < count && inSeries(index + 1)) {
        Item->NextImage();
        if (watch.StillThere() && OnViewSelected) OnViewSelected(Item);
      }
      break;
    case 'B':
      stepLocked(&TCustomDicomImage::PriorImage);
      break;
    case 'N':
      stepLocked(&TCustomDicomImage::NextImage);
      break;
    case 'S':
      SkipSeries(Item);
      break;
    default:
      break;
  }
}

void TDicomMultiViewer::SkipSeries(TCustomDicomImage* Item) {
  TDicomAttributes* start = Item->GetCurrentAttributes();
  if (Item->GetDatasets() == nullptr || start == nullptr) return;
  const std::string number = start->GetString(0x0020, 0x0011);
  // Each step fires the item's OnDatasetChanged, in which the program may free the viewer or the item, or
  // take data sets out of the list: each step counts the list as it is then.
  const TItemWatch watch(*this, *Item);
  // Steps forward until element 0020,0011 differs from the start image's; at the last data set the
  // index becomes -1 and the loop stops.
  while (Item->GetImageIndex() >= 0 && Item->GetDatasets() != nullptr) {
    if (Item->GetImageIndex() >= Item->GetDatasets()->GetCount() - 1) {
      Item->SetImageIndex(-1);
      break;
    }
    Item->NextImage();
    if (!watch.StillThere()) return;
    TDicomAttributes* a = Item->GetCurrentAttributes();
    if (a == nullptr || a->GetString(0x0020, 0x0011) != number) break;
  }
}

bool TDicomMultiViewer::PageKey(std::uint16_t Key) {
  // Callers make sure FDicomDatasets is set.
  const int count = FDicomDatasets->GetCount();
  const int page = FRows * FColumns;
  switch (Key) {
    case VK_PRIOR:
      // Goes back by the unlocked cell count, and only when at least a full page in: 3x3 with 1
      // locked and current 10 gives 2.
      if (FCurrentImage >= page) SetCurrentImage(FCurrentImage - (page - FLockCount));
      return true;
    case VK_NEXT: {
      // Any data set after the page brings the next page, so the last ones are reachable.
      const int step = page - FLockCount;
      // For example 20 data sets and step 8: current 10 moves to 18, while current 12 stays, since
      // 20 > 19.
      if (step > 0 && FCurrentImage + step <= count - 1) SetCurrentImage(FCurrentImage + step);
      return true;
    }
    case VK_END:
      // End and Home go to the bar's range, which Update set to the current series when filtering.
      SetCurrentImage(FScrollBar->GetMax());
      return true;
    case VK_HOME:
      SetCurrentImage(FScrollBar->GetMin());
      return true;
    case VK_UP:
      if (FCurrentImage > 0) SetCurrentImage(FCurrentImage - 1);
      return true;
    case VK_DOWN:
      if (FCurrentImage < count - 1) SetCurrentImage(FCurrentImage + 1);
      return true;
    default:
      return false;
  }
}

void TDicomMultiViewer::FrameKey(TCustomDicomImage* Item, int Step) {
  TDicomImage* image = Item->GetCurrentImage();
  if (image == nullptr || image->GetFrameCount() <= 1) return;
  const int frames = image->GetFrameCount();
  // The frame wraps: -1 becomes the last frame and frames becomes 0.
  int frame = image->CineFrame + Step;
  if (frame < 0) frame = frames - 1;
  if (frame >= frames) frame = 0;
  image->SetCineFrame(frame);
  // Read back so the item and the event get the frame the image actually took.
  frame = image->CineFrame;
  // The frame's picture fires the item's events, in which the program may free the viewer or the item.
  const TItemWatch watch(*this, *Item);
  Item->SetCurrentFrame(frame);
  if (watch.StillThere() && Item->OnImageCineTo) Item->OnImageCineTo(this, frame);
}

// ---- Wheel and scroll bar ----

void TDicomMultiViewer::ItemMouseWheel(TObject* Sender, TShiftState, int WheelDelta, TPoint, bool& Handled) {
  // The wheel is always marked handled, so it never scrolls the parent.
  Handled = true;
  TDicomDatasets* list = GetDicomDatasets();
  TCustomDicomImage* active = GetActiveItem();
  // Paging and stepping fire events in which the program may free the viewer, or the item.
  const TItemWatch watch(*this, *active);
  // An unlocked active item pages one data set per notch: down (negative delta) forward, up back.
  if (list != nullptr && !active->GetLocked()) {
    if (WheelDelta < 0) {
      if (FCurrentImage < list->GetCount() - 1) SetCurrentImage(FCurrentImage + 1);
    } else if (FCurrentImage > 0) {
      SetCurrentImage(FCurrentImage - 1);
    }
    if (!watch.StillThere()) return;
    FScrollBar->SetPosition(FCurrentImage);
    if (OnViewSelected) OnViewSelected(Sender);
    return;
  }
  TDicomDatasets* own = active->GetDatasets();
  if (!active->GetLocked() || own == nullptr) return;
  // A locked item steps only within the current series and stops at its edge.
  if (SeriesFilter && !CurrentSeriesUID.empty()) {
    const int index = active->GetImageIndex();
    if (WheelDelta < 0) {
      if (index + 1 < own->GetCount()) {
        if (SeriesUIDAt(own, index + 1) != CurrentSeriesUID) return;
        active->NextImage();
      }
    } else if (index > 0) {
      if (SeriesUIDAt(own, index - 1) != CurrentSeriesUID) return;
      active->PriorImage();
    }
  }
  if (!watch.StillThere()) return;
  FScrollBar->SetPosition(active->GetImageIndex());
  if (OnViewSelected) OnViewSelected(Sender);
}

void TDicomMultiViewer::ScrollBarScroll(int& Position) {
  TCustomDicomImage* active = GetActiveItem();
  // The program may free the viewer, or the item, in the events of the step.
  const TItemWatch watch(*this, *active);
  // A locked active item takes the position as its own index; Position is written back so the bar
  // shows the index the item took.
  if (active->GetLocked()) {
    active->SetImageIndex(Position);
    if (!watch.StillThere()) return;
    if (active->OnDatasetChanged) active->OnDatasetChanged(active);
    if (watch.StillThere()) Position = active->GetImageIndex();
    return;
  }
  SetCurrentImage(Position);
  if (!watch.StillThere()) return;
  // SetCurrentImage may refuse a filtered-out or out-of-range target, so the bar is set back to
  // the index really shown.
  Position = FCurrentImage;
  if (OnViewSelected) OnViewSelected(active);
}
