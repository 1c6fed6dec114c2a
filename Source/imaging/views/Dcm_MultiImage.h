#pragma once

// The thumbnail strip: many images of a TDicomDatasets list side by side in a grid of cells, paged with a
// range bar at the right edge. TVemCustomMultiImage32 is the paint box with the cell grid, the range bar,
// the paint stages and the bitmap items of the items mode; TDCMMultiImage draws its cells straight from the
// data sets (one cell per data set, or one per series), marks data sets for printing or selection, deletes
// images, and is the source of drags onto image views and multi-viewers.
//
// Cells are counted from the shown page: cell i shows item FirstIndex + i. Row is the number of cells
// across, Column the number of cell rows; both are at least 1.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DCM32_Image.h"
#include "Dcm_View.h"
#include "DicomViewHost.h"
#include "RangeBars.h"

class TDicomDatasets;
class TDicomDataset;
class TDicomAttributes;

using TMultiImageScrollToEvent = std::function<void(TObject* Sender, int AIndex)>;

class TVemCustomMultiImage32 : public TVemCustomPaintBox32 {
 public:
  explicit TVemCustomMultiImage32(TComponent* AOwner);
  ~TVemCustomMultiImage32() override;

  // ---- Grid ----
  int GetRow() const { return FRow; }
  int GetColumn() const { return FColumn; }
  // Values below 1 count as 1. Each goes back to the first page.
  void SetRow(int Value) { SetRowColumn(Value, FColumn); }
  void SetColumn(int Value) { SetRowColumn(FRow, Value); }
  virtual void SetRowColumn(int Row, int Column);
  // Cell Cell of the page in control coordinates.
  TRect GetCellRect(int Cell);
  // The cell of the page at (X, Y); -1 outside the grid.
  int CellAt(int X, int Y);

  // ---- State ----
  int GetFirstIndex() const { return FFirstIndex; }
  int GetSelectedCell() const { return FSelectedCell; }
  void SetSelectedCell(int Value) { FSelectedCell = Value; }
  int HotCell = 0;
  TPoint DownPoint;
  int WheelCount = 0;
  bool GetItemsMode() const { return FItemsMode; }
  virtual void SetItemsMode(bool Value);
  TVemBitmap32Collection& GetBitmaps() { return *FBitmaps; }
  TVemPaintStages& GetStages() { return *FStages; }
  TRangeBar* GetRangeBar() const { return FRangeBar; }
  int GetUpdateCount() const { return FUpdateCount; }

  // ---- Events ----
  TNotifyEvent OnInitStages;
  TPaintStageEvent OnPaintStage;
  TNotifyEvent OnChange;
  TMultiImageScrollToEvent OnMultiImageScrollTo;
  TNotifyEvent OnScroll;

  // ---- Operations ----
  virtual void DoInitStages();
  virtual void InitDefaultStages();
  // Shows the page from item Index; Index equal to the first index shown, or outside the items, goes back
  // to the first page.
  virtual void ScrollTo(int Index);
  // The range bar was moved: the page it stands for is shown.
  virtual void RangeBarChanged();
  virtual int GetItemCount();
  virtual void DoScroll();
  // Range: the number of pages; position: the page shown.
  virtual void UpdateRangeBar();
  virtual void BeginUpdate();
  // While no update is open: repaint and OnChange.
  virtual void Changed();
  // Raises EAssertionFailed "Unpaired EndUpdate call" without a matching BeginUpdate.
  virtual void EndUpdate();
  virtual void ExecBitmapFrame(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecClearBuffer(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecClearBackgnd(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecControlFrame(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecCustom(TVemBitmap32& Dest, unsigned StageNum);
  virtual void DrawCells(TVemBitmap32& Dest, unsigned StageNum);
  virtual void ExecDrawLayers(TVemBitmap32& Dest, unsigned StageNum);

  void Loaded() override;
  void Invalidate() override;
  void DoPaintBuffer() override;
  TRect GetViewportRect() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  void Resize() override;

 protected:
  // The viewport of the paint under way (the whole viewport outside a paint).
  TRect Viewport();
  void PlaceRangeBar();

  int FFirstIndex = 0;
  int FSelectedCell = 0;

 private:
  int FColumn = 1;
  int FRow = 1;
  std::unique_ptr<TVemBitmap32Collection> FBitmaps;
  int FUpdateCount = 0;
  std::unique_ptr<TVemPaintStages> FStages;
  bool FItemsMode = false;
  TRect FViewportCache;
  bool FViewportCacheValid = false;
  TRangeBar* FRangeBar = nullptr;  // owned as a component
};

class TDCMMultiImage : public TVemCustomMultiImage32, public IDicomDropSource, public IDicomDatasetsListener {
 public:
  explicit TDCMMultiImage(TComponent* AOwner);
  ~TDCMMultiImage() override;

  TDicomDatasets* GetDicomDatasets() const { return FDicomDatasets; }
  // Shows List (not owned): the items are rebuilt and the strip repaints.
  void SetDicomDatasets(TDicomDatasets* List);
  TViewGridMode GetViewGridMode() const override { return FViewGridMode; }
  // A new mode goes back to the first page with no cell selected.
  void SetViewGridMode(TViewGridMode Value);
  void SetAutoChangeSeriesMode(bool Value) { AutoChangeSeriesMode = Value; }
  void SetItemsMode(bool Value) override;
  // Items mode: one bitmap item per data set (per series in the series grid), rendered to one cell.
  void RebuildItems();
  void RenderItem(TVemBitmap32ExItem* Item);
  // The first caption line of a cell of the page: "<series>:<count> Images" in the series grid,
  // "<index>:No.<instance number>" in the standard grid; empty for an empty cell.
  std::string GetCellCaption(int Cell);
  // The data set that cell Cell of the page shows (the series' first one in the series grid), or nullptr.
  TDicomDataset* CellDataset(int Cell);

  bool AutoGrid = true;
  bool CanDelete = false;
  bool GridVisible = false;
  std::string ViewGridSetting = "1,1";
  TMouseInteract LeftMouseInteract = miNone;
  TPoint DragLastPoint;
  bool Dragging = false;
  TDicomAttributes* DownAttributes = nullptr;
  TVemBitmap32ExItem* DownItem = nullptr;
  bool ShowSeriesDescription = false;
  TNotifyEvent OnViewFlagChange;
  bool AutoChangeSeriesMode = true;

  // ---- The strip as the source of a drag ----
  TDicomDatasets* GetDropDatasets() const override { return FDicomDatasets; }
  // The data set pressed last.
  TDicomDataset* GetDropDataset() const override { return FDownDataset; }

  int GetItemCount() override;
  void DrawCells(TVemBitmap32& Dest, unsigned StageNum) override;
  void DblClick() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Resize() override;

  // The list's notices: the strip lets go of a pressed data set that leaves the list, follows the list's
  // count (its items again after a data set went) and repaints what changed.
  void DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // Asks, then deletes the data set of the selected cell.
  void DeleteSelected();
  // The press, the drag and the pressed data set are forgotten; with SkipDoublePress the second press of a
  // double click that is still to come is not taken as a new one.
  void ForgetPress(bool SkipDoublePress);
  void DrawDatasetCell(TVemBitmap32& Dest, int Cell, TDicomDataset& Dataset);

  TDicomDatasets* FDicomDatasets = nullptr;
  TViewGridMode FViewGridMode = vgmStandardGrid;
  TDicomDataset* FDownDataset = nullptr;  // the data set of DownAttributes
  // The data set that the delete question asks about; nullptr once it has left the list.
  TDicomDataset* FAskedDataset = nullptr;
  bool FItemsStale = false;  // a data set went: the items are built again
  bool FSkipDoublePress = false;
};
