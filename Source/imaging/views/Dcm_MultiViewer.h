#pragma once

// The multi-viewer: image views tiled in a grid over one TDicomDatasets list. The first unlocked item shows
// the data set at CurrentImage, the following unlocked items the data sets after it; a vertical scroll bar
// pages through the list. A locked item keeps its data set while the others page. The viewer makes and owns
// its items, passes its display settings to them, keeps window, pan and zoom in step across the items of a
// series or of the selected data sets, and handles the items' keys and wheel.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dcm_View.h"
#include "DicomViewHost.h"
#include "StdCtrls.h"

class TDicomDatasets;
class TDicomAttributes;

enum TMultiViewMode : uint8_t {
  mvmSTANDARDView = 0,
  mvmROWView = 1,
  mvmCOLUMNView = 2,
  mvmSLIDEView = 3,
  mvmSUPERSLIDEView = 4
};

using TDicomImageStackToEvent = std::function<void(TObject* Sender, int AOldIndex, int ANewIndex)>;
using TDicomAttributesNeedSaveEvent =
    std::function<void(TObject* Sender, TDicomDatasets* ADatasets, bool IsSaveImage)>;
using TDicomLockChangeEvent = std::function<void(TObject* Sender, int ALockCount)>;
using TDicomImageToolbarShowEvent = std::function<void(TObject* Sender, int AConerIndex)>;
using TDicomImagePresetWidthLevelEvent =
    std::function<void(TObject* Sender, int AKey, int32_t& AWindowWidth, int32_t& AWindowLevel)>;
using TOnDragDropToPrintEvent =
    std::function<void(TObject* Sender, TObject* Source, TDicomDatasets* ADatasets, int AIndex)>;
using TOnCreateDicomViewItemEvent =
    std::function<void(TObject* Sender, const int ARow, const int AColumn, TCustomDicomImage*& AItem)>;
// Makes an item when the application supplies none.
using TDicomViewItemClass = std::function<TCustomDicomImage*(TComponent* AOwner)>;

class TDicomMultiViewer : public TCustomControl, public IDicomViewHost, public IDicomDatasetsListener {
 public:
  explicit TDicomMultiViewer(TComponent* AOwner);
  ~TDicomMultiViewer() override;

  // ---- Plain fields ----
  TDicomViewItemClass ViewItemClass;
  bool UpdateAllImageProperty = true;
  bool SeriesFilter = true;
  std::string CurrentSeriesUID;
  bool TextOverlayMode = false;
  bool AutoGrid = false;
  uint8_t DrawObjectKind = 0;

  // ---- Properties ----
  // The stored list; without one, the list of item 0.
  TDicomDatasets* GetDicomDatasets() const;
  void SetDicomDatasets(TDicomDatasets* Value) override;
  int GetCurrentImage() const override { return FCurrentImage; }
  void SetCurrentImage(int Value) override;
  void SetCurrentSeriesUID(const std::string& Value) override { CurrentSeriesUID = Value; }
  void FinishDrop() override;
  int GetColumns() const { return FColumns; }
  int GetRows() const { return FRows; }
  // Refused while an item is locked; values below 1 count as 1.
  void SetColumns(int Value);
  void SetRows(int Value);
  bool GetCanMultiSelect() const { return FCanMultiSelect; }
  void SetCanMultiSelect(bool Value);
  bool GetWhiteGrid() const { return FWhiteGrid; }
  void SetWhiteGrid(bool Value);
  bool GetDisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(bool Value);
  bool GetDisplayRuler() const { return FDisplayRuler; }
  void SetDisplayRuler(bool Value);
  bool GetDisplayBottomRuler() const { return FDisplayBottomRuler; }
  void SetDisplayBottomRuler(bool Value);
  bool GetDisplayRightRuler() const { return FDisplayRightRuler; }
  void SetDisplayRightRuler(bool Value);
  bool GetDisplayWLLabel() const { return FDisplayWLLabel; }
  void SetDisplayWLLabel(bool Value);
  // The next three take effect at the next Update.
  TMultiViewMode GetMultiViewMode() const { return FMultiViewMode; }
  void SetMultiViewMode(TMultiViewMode Value) { FMultiViewMode = Value; }
  const std::string& GetCustomViewSetting() const { return FCustomViewSetting; }
  void SetCustomViewSetting(const std::string& Value) { FCustomViewSetting = Value; }
  bool GetScrollBarVisible() const { return FScrollBarVisible; }
  void SetScrollBarVisible(bool Value) { FScrollBarVisible = Value; }
  void SetOn3DCursorEnd(TNotifyEvent Value);

  // ---- Items ----
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TCustomDicomImage* GetItem(int Index) const { return FItems[static_cast<size_t>(Index)]; }
  // The highlighted item, else item 0; raises Exception "The Series have not active view" without items.
  TCustomDicomImage* GetActiveItem() const;
  TCustomDicomImage* GetHoverItem() const { return FHoverItem; }
  TCustomDicomImage* GetLastClickedItem() const { return FLastClickedItem; }
  int GetLockCount() const { return FLockCount; }
  TScrollBar* GetScrollBar() const { return FScrollBar; }
  bool GetUpdating() const { return FUpdating; }
  TCustomDicomImage* CreateItem(int Row, int Column);
  // Expires when the viewer is freed: its handlers that fire events to the program, which may free the viewer
  // in any of them, find out through it whether they may go on (as the views do).
  std::weak_ptr<const void> GetLifetime() const { return FAlive; }

  void SetWindowAll(int Width, int Level);
  void SetDrawObjectKind(uint8_t Kind);

  // The notices of the list: after data sets came, went or moved the viewer lays itself out again, keeping
  // the first data set of its page where it can; an unlock lays the page out again too.
  void DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) override;

  // ---- Layout ----
  // Places the items of the layout, gives them their data sets and frees the surplus ones. A non-numeric
  // entry of CustomViewSetting raises EConvertError.
  void Update() override;
  void Loaded();
  void Resize() override;

  // Where the items' window, scroll and zoom changes land.
  virtual void ImageWinLevelChanged(TObject* Sender, int W, int L);
  virtual void ImageScrollChanged(TObject* Sender, int X, int Y);
  virtual void ImageZoomChanged(TObject* Sender, double Z);

  // ---- Item handlers (wired to every item) ----
  void ItemMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ItemMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void ItemKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void ItemMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled);
  // The scroll bar moved by the user to Position.
  void ScrollBarScroll(int& Position);

  // ---- Events ----
  TNotifyEvent OnViewSelected;
  TNotifyEvent OnViewFlagChange;
  TNotifyEvent OnReturnObjectSelect;
  TDicomImageStackToEvent OnCurrentImageTo;
  TDicomImageCineToEvent OnImageCineTo;
  TDicomAttributesNeedSaveEvent OnDicomSave;
  TNotifyEvent OnViewDblClickSelect;
  TDicomImageTopoLineClickEvent OnTopoLineClick;
  TWinLevelChangeEvent OnImageWinLevelChange;
  TImageScrollChangeEvent OnImageScrollChange;
  TImageZoomChangeEvent OnImageZoomChange;
  TDicomLockChangeEvent OnDicomLockChange;
  TKeyEvent OnViewKeyDown;
  TDicomImageCanLockEvent OnCanLock;
  TDrawObjectNotifyEvent OnAfterNewDrawObject;
  TDrawObjectNotifyEvent OnAfterObjectSize;
  TDrawObjectNotifyEvent OnAfterObjectMove;
  TDicomImageToolbarShowEvent OnShowToolbarOrView;
  TOn3DCursorEvent On3DCursorMove;
  TNotifyEvent On3DCursorEnd;
  TDicomImagePresetWidthLevelEvent OnSetPresetWidthLevel;
  TNotifyEvent OnDatasetChanged;
  TNotifyEvent OnCustomPopupMenuPopup;
  TNotifyEvent OnCustomDrawObjectPopupMenuPopup;
  TOnDragDropToPrintEvent OnDragDropToPrint;
  TOnCreateDicomViewItemEvent OnCreateDicomViewItem;
  TDragOverEvent OnViewDragOver;
  TDragDropEvent OnViewDragDrop;
  TStartDragEvent OnViewStartDrag;
  TOnOverlayLabelEvent OnOverlayLabel;
  TOnOverlayLabelEvent OnCustomOverlayLabel;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The viewer paints nothing under its items.
  void Paint() override {}

 private:
  void WireItem(TCustomDicomImage* Item);
  // The Series Instance UID of data set Index of the list.
  std::string SeriesOf(int Index) const;
  // True when the series filter keeps data set Index out of the items.
  bool FilteredOut(int Index) const;
  // Gives a placed item its data set (n counts the unlocked items given a position) and the settings.
  void AssignItem(TCustomDicomImage* Item, int& N);
  // False when the program freed the item meanwhile.
  bool PlaceItem(TCustomDicomImage* Item, int Left, int Top, int Width, int Height, int& N);
  // Runs Step on each item there is now, in order; an item that the events of an earlier step freed (with the
  // viewer, or alone) is passed over. False when the viewer went.
  bool ForEachItem(const std::function<void(TCustomDicomImage&)>& Step);
  void FreeSurplusItems(int Keep);
  // Update, keeping the active item highlighted.
  void Relayout();
  // Tells the lists of the viewer and of its items that marks of their data sets changed.
  void MarksChanged();
  // Moves a locked item's data set to the item before or after it (Step -1 or 1), carrying the display.
  void StepLockedItem(TCustomDicomImage* Item, int Step);
  // The item keys by group: Enter and the keypad and function keys ask the program for a window preset;
  // a locked item (or one of a viewer without a list) steps its own data set; the others page the viewer
  // (answers whether Key was a paging key) or step the frame of a multi-frame image.
  void PresetKey(TCustomDicomImage* Item, std::uint16_t Key);
  void LockedItemKey(TCustomDicomImage* Item, std::uint16_t Key);
  bool PageKey(std::uint16_t Key);
  void FrameKey(TCustomDicomImage* Item, int Step);
  // Steps a locked item past the data sets of its series number; past the end of the list it shows nothing.
  void SkipSeries(TCustomDicomImage* Item);
  // False when the program freed the viewer, or the item Sender, in the events of the views that show the
  // change.
  bool SpreadChange(TObject* Sender, const std::function<void(TDicomImage&)>& Apply);
  bool IsLocked(TObject* Item) const;
  int LockedItemCount() const;

  TScrollBar* FScrollBar = nullptr;  // owned as a component
  std::vector<TCustomDicomImage*> FItems;
  TDicomDatasets* FDicomDatasets = nullptr;
  int FCurrentImage = -1;
  int FColumns = 1;
  int FRows = 1;
  bool FCanMultiSelect = true;
  TCustomDicomImage* FActiveItem = nullptr;
  TCustomDicomImage* FHoverItem = nullptr;
  TCustomDicomImage* FLastClickedItem = nullptr;
  int FLockCount = 0;
  bool FUpdating = false;
  bool FDisplayLabel = true;
  bool FWhiteGrid = false;
  bool FScrollBarVisible = true;
  bool FDisplayRuler = true;
  TMultiViewMode FMultiViewMode = mvmSTANDARDView;
  std::string FCustomViewSetting;
  bool FDisplayBottomRuler = true;
  bool FDisplayRightRuler = true;
  bool FDisplayWLLabel = true;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
