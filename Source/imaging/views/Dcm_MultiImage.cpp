/*
 * Shows a page of thumbnails in a grid of FRow cells across and FColumn cell rows, beside a
 * vertical range bar that pages through them from FFirstIndex. Painting runs the stage list in
 * DoPaintBuffer, where the PST_DRAW_BITMAP stage draws the cells. TDCMMultiImage listens to a
 * TDicomDatasets list. In items mode it keeps rendered thumbnails matched to data sets by SOP
 * Instance UID; otherwise it renders each cell from its data set's image on every paint. Presses
 * select and mark data sets and, in the print grid, drag to pan, zoom or window. Since events may
 * free the strip, handlers hold GetLifetime and stop once it expires.
 */
#include "Dcm_MultiImage.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "DCM32_Transforms.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObject.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "Dialogs.h"
#include "StdCtrls.h"

namespace {

// Red frames the selected cell, yellow the hot cell and fills the print mark square, blue writes
// the texts at the top right, white draws the grid lines.
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kYellow = 0xFFFFFF00;
constexpr TColor32 kBlue = 0xFF0000FF;
constexpr TColor32 kWhite = 0xFFFFFFFF;

// The SOP Instance UID, the key by which items find their data set again.
std::string InstanceUID(TDicomAttributes& A) {
  return A.GetString(0x0008, 0x0018);
}

// The image of a data set, or nullptr (also when it cannot be made: such a cell is skipped).
TDicomImage* ImageOf(TDicomDataset* D) {
  // Only std::exception is caught here; any other throw passes on to the caller.
  if (D == nullptr || D->GetAttributes() == nullptr) return nullptr;
  try {
    return D->GetAttributes()->GetImageData();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Draws the annotations of the image's current frame on a bitmap that holds the whole picture at scale 1.
void DrawAnnotationsAtScaleOne(TDicomImage& Image, TVemBitmap32& Bitmap) {
  if (Image.DrawObjects == nullptr) return;
  Image.SetViewport(TRect{0, 0, 0, 0}, TRect{}, 1.0, Image.PixelSpacingX);
  // The font size follows the rendered bitmap's own size, not the cell's.
  Image.DrawObjects->Draw(Bitmap, Image.GetOverlayFontSize(Bitmap.GetWidth(), Bitmap.GetHeight()),
                          Image.CurrentFrame);
}

}  // namespace

// ---- TVemCustomMultiImage32 ----

TVemCustomMultiImage32::TVemCustomMultiImage32(TComponent* AOwner)
    : TVemCustomPaintBox32(AOwner),
      FBitmaps(std::make_unique<TVemBitmap32Collection>(this)),
      FStages(std::make_unique<TVemPaintStages>()) {
  ControlStyle |= csCaptureMouse | csClickEvents | csDoubleClicks | csOpaque;
  // In the constructor OnInitStages is still unset, so only the default stages are added.
  DoInitStages();
  FRangeBar = new TRangeBar(this);
  FRangeBar->SetParent(this);
  FRangeBar->SetKind(sbVertical);
  FRangeBar->SetEnabled(true);
  // One position per page: RangeBarChanged multiplies the position by FRow * FColumn to get the
  // first item. The range of 100 holds only until UpdateRangeBar sets the page count.
  FRangeBar->SetWindow(1);
  FRangeBar->SetRange(100);
  // Only the user's moves: the strip sets the position itself while it pages and runs the change then.
  FRangeBar->OnUserChange = [this](TObject*) { RangeBarChanged(); };
  PlaceRangeBar();
}

TVemCustomMultiImage32::~TVemCustomMultiImage32() {
  // With the update count raised, any Changed during teardown neither invalidates nor fires
  // OnChange; the cleared handler keeps the range bar from calling back into the strip.
  BeginUpdate();
  FRangeBar->OnUserChange = nullptr;
}

void TVemCustomMultiImage32::SetRowColumn(int Row, int Column) {
  // A grid of no cells would divide by zero everywhere a cell is measured.
  FRow = std::max(1, Row);
  FColumn = std::max(1, Column);
  // A new grid starts again at the first page; Changed comes last because OnChange may free the
  // strip.
  FFirstIndex = 0;
  FRangeBar->SetPosition(0);
  UpdateRangeBar();
  Changed();
}

TRect TVemCustomMultiImage32::Viewport() {
  // The cache is set by DoPaintBuffer and dropped by Invalidate, so every cell measured within one
  // paint uses the same size.
  return FViewportCacheValid ? FViewportCache : GetViewportRect();
}

TRect TVemCustomMultiImage32::GetViewportRect() {
  // The range bar's width is taken off the right side, never below 0.
  return TRect{0, 0, std::max(0, GetWidth() - HorzScrollBarHeight()), GetHeight()};
}

TRect TVemCustomMultiImage32::GetCellRect(int Cell) {
  const TRect vp = Viewport();
  // FRow divides the width and FColumn the height. Example: 400x300 viewport, FRow 4, FColumn 3:
  // cells of 100x100, and cell 6 is column 2, row 1, so (200, 100, 300, 200). A cell past the page
  // is not clamped.
  const int cw = vp.Width() / FRow;
  const int ch = vp.Height() / FColumn;
  const int c = Cell % FRow;
  const int r = Cell / FRow;
  return TRect{vp.Left + c * cw, vp.Top + r * ch, vp.Left + (c + 1) * cw, vp.Top + (r + 1) * ch};
}

int TVemCustomMultiImage32::CellAt(int X, int Y) {
  const TRect vp = Viewport();
  // A strip lower than its number of cell rows has cells of height 0: count them as 1 pixel.
  const int cw = std::max(1, vp.Width() / FRow);
  const int ch = std::max(1, vp.Height() / FColumn);
  const int x = X - vp.Left;
  const int y = Y - vp.Top;
  // Example with the grid above: (250, 150) gives 1 * 4 + 2 = 6. Pixels left over at the right or
  // the bottom by the integer division answer -1, like points outside the viewport.
  if (x < 0 || y < 0 || x / cw >= FRow || y / ch >= FColumn) return -1;
  return (y / ch) * FRow + x / cw;
}

void TVemCustomMultiImage32::SetItemsMode(bool Value) {
  FItemsMode = Value;
  // Only a repaint here; TDCMMultiImage also rebuilds its items when the mode is switched on.
  Invalidate();
}

void TVemCustomMultiImage32::DoInitStages() {
  InitDefaultStages();
  if (OnInitStages) OnInitStages(this);
}

void TVemCustomMultiImage32::InitDefaultStages() {
  auto add = [this](uint32_t Kind, bool RunTime, uint32_t Parameter = 0) {
    TPaintStage* s = FStages->Add();
    s->DesignTime = true;
    s->RunTime = RunTime;
    s->Stage = Kind;
    s->Parameter = Parameter;
  };
  // The two frame stages are added with RunTime false, so DoPaintBuffer skips them; only the
  // background, the cells and the layers run.
  add(PST_CLEAR_BACKGND, true);
  add(PST_CONTROL_FRAME, false);
  add(PST_DRAW_BITMAP, true);  // the cells
  add(PST_BITMAP_FRAME, false);
  add(PST_DRAW_LAYERS, true, 0x80000000u);
}

// The events come last in these: the program may free the strip in them.

void TVemCustomMultiImage32::ScrollTo(int Index) {
  const int count = GetItemCount();
  // Scrolling to the current first index, or to one outside the list, goes back to 0. Example with
  // 10 items and first index 4: ScrollTo(4) and ScrollTo(12) give 0, ScrollTo(7) gives 7. The
  // range bar is not moved.
  FFirstIndex = (Index == FFirstIndex || Index < 0 || Index > count - 1) ? 0 : Index;
  Invalidate();
  if (FFirstIndex + FSelectedCell < count && OnMultiImageScrollTo)
    OnMultiImageScrollTo(this, FFirstIndex + FSelectedCell);
}

void TVemCustomMultiImage32::RangeBarChanged() {
  FRangeBar->Invalidate();
  // Example: position 2 in a 4x3 grid gives first item 24.
  FFirstIndex = int(Trunc(FRangeBar->GetPosition() * double(FRow) * double(FColumn)));
  if (GetItemCount() < FFirstIndex + FSelectedCell) FSelectedCell = 0;
  Invalidate();
  const std::weak_ptr<const void> alive = GetLifetime();
  if (OnMultiImageScrollTo) OnMultiImageScrollTo(this, FFirstIndex + FSelectedCell);
  // DoScroll fires OnScroll only while the strip still exists after OnMultiImageScrollTo.
  if (!alive.expired()) DoScroll();
}

int TVemCustomMultiImage32::GetItemCount() {
  return FBitmaps->GetCount();
}

void TVemCustomMultiImage32::DoScroll() {
  if (OnScroll) OnScroll(this);
}

void TVemCustomMultiImage32::UpdateRangeBar() {
  const int page = FRow * FColumn;
  // Whole pages, rounded up: 25 items in pages of 12 give a range of 3. The position comes from
  // the integer division, so first index 24 gives 2; with no items the position is left unchanged.
  const int range = (GetItemCount() + page - 1) / page;
  FRangeBar->SetRange(range);
  if (range != 0) FRangeBar->SetPosition(double(FFirstIndex / page));
  FRangeBar->Invalidate();
}

void TVemCustomMultiImage32::BeginUpdate() {
  ++FUpdateCount;
}

void TVemCustomMultiImage32::Changed() {
  if (FUpdateCount != 0) return;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TVemCustomMultiImage32::EndUpdate() {
  if (FUpdateCount <= 0) throw EAssertionFailed("Unpaired EndUpdate call");
  // Only the count goes down: EndUpdate never calls Changed, so a caller that wants the repaint
  // and OnChange calls Changed afterwards.
  --FUpdateCount;
}

void TVemCustomMultiImage32::ExecBitmapFrame(TVemBitmap32& Dest, unsigned) {
  Dest.GetCanvas().DrawFocusRect(Viewport());
}

void TVemCustomMultiImage32::ExecClearBuffer(TVemBitmap32& Dest, unsigned) {
  // Both clear stages fill the whole buffer with the control's colour.
  Dest.FillRectS(Dest.GetBoundsRect(), Color32(GetColor()));
}

void TVemCustomMultiImage32::ExecClearBackgnd(TVemBitmap32& Dest, unsigned) {
  Dest.FillRectS(Dest.GetBoundsRect(), Color32(GetColor()));
}

void TVemCustomMultiImage32::ExecControlFrame(TVemBitmap32& Dest, unsigned) {
  Dest.GetCanvas().DrawFocusRect(TRect{0, 0, GetWidth(), GetHeight()});
}

void TVemCustomMultiImage32::ExecCustom(TVemBitmap32& Dest, unsigned StageNum) {
  // Unlike the image control's stage, this one draws no border; the handler gets the stage's
  // position in the list.
  if (OnPaintStage) OnPaintStage(this, Dest, StageNum);
}

void TVemCustomMultiImage32::ExecDrawLayers(TVemBitmap32&, unsigned) {}

void TVemCustomMultiImage32::DrawCells(TVemBitmap32& Dest, unsigned) {
  const int count = GetItemCount();
  const int page = FRow * FColumn;
  // At most one page, starting at FFirstIndex, and never past the last item.
  for (int i = 0; i < page && FFirstIndex + i < count; ++i) {
    // Items are taken by position: item FFirstIndex + i must belong to cell i of the page.
    auto* item = dynamic_cast<TVemBitmap32ExItem*>(FBitmaps->GetItem(FFirstIndex + i));
    const TRect r = GetCellRect(i);
    // An item of another class draws no picture but still gets its frame.
    if (item != nullptr) item->DrawInCell(Dest, r);
    TColor32 frame = 0;
    // The selected cell's red wins over the hot cell's yellow; any other cell gets no frame.
    if (i == FSelectedCell)
      frame = kRed;
    else if (i == HotCell)
      frame = kYellow;
    else
      continue;
    Dest.LineS(r.Left + 1, r.Top + 1, r.Right + 1, r.Top + 1, frame);
    Dest.LineS(r.Left + 1, r.Top + 1, r.Left + 1, r.Bottom + 1, frame);
    Dest.LineS(r.Right - 1, r.Bottom - 1, r.Right - 1, r.Top - 1, frame);
    Dest.LineS(r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1, frame);
  }
}

void TVemCustomMultiImage32::Loaded() {
  TVemCustomPaintBox32::Loaded();
  // The range bar is placed again once loading has set the control's size.
  PlaceRangeBar();
}

void TVemCustomMultiImage32::Invalidate() {
  // The next Viewport call reads the control's current size.
  FViewportCacheValid = false;
  TVemCustomPaintBox32::Invalidate();
}

void TVemCustomMultiImage32::DoPaintBuffer() {
  FViewportCache = GetViewportRect();
  FViewportCacheValid = true;
  TVemBitmap32& buffer = GetBuffer();
  // A strip narrower than its range bar has no room for cells: nothing to paint.
  const bool degenerate = FItemsMode && (FViewportCache.Width() <= 0 || FViewportCache.Height() <= 0);
  // OnPaintStage may free the strip: the paint ends there.
  const std::weak_ptr<const void> alive = GetLifetime();
  // The stage is copied because a handler that adds stages may move the list, and a pointer from
  // GetItem holds only until the next Add.
  for (int k = 0; !degenerate && !alive.expired() && k < FStages->Count(); ++k) {
    const TPaintStage s = *FStages->GetItem(k);
    if (!s.RunTime) continue;
    switch (s.Stage) {
      case PST_CUSTOM:
        ExecCustom(buffer, unsigned(k));
        break;
      case PST_CLEAR_BUFFER:
        ExecClearBuffer(buffer, unsigned(k));
        break;
      case PST_CLEAR_BACKGND:
        ExecClearBackgnd(buffer, unsigned(k));
        break;
      case PST_DRAW_BITMAP:
        DrawCells(buffer, unsigned(k));
        break;
      case PST_DRAW_LAYERS:
        ExecDrawLayers(buffer, unsigned(k));
        break;
      case PST_CONTROL_FRAME:
        ExecControlFrame(buffer, unsigned(k));
        break;
      case PST_BITMAP_FRAME:
        ExecBitmapFrame(buffer, unsigned(k));
        break;
      default:
        break;
    }
  }
  if (!alive.expired()) TVemCustomPaintBox32::DoPaintBuffer();
}

void TVemCustomMultiImage32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // OnMouseDown, the focus events and OnMultiImageScrollTo may free the strip.
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomPaintBox32::MouseDown(Button, Shift, X, Y);
  if (alive.expired()) return;
  // SetFocus fires the focus events, so the lifetime is checked again after it.
  if (CanFocus()) SetFocus();
  if (alive.expired()) return;
  DownPoint = TPoint{X, Y};
  // The capture is taken only for the left button; MouseUp releases it for that button.
  if (Button == mbLeft) SetMouseCapture(true);
  // A press outside every cell selects -1, and then no scroll event fires.
  FSelectedCell = CellAt(X, Y);
  Invalidate();
  if (FSelectedCell >= 0 && FFirstIndex + FSelectedCell < GetItemCount() && OnMultiImageScrollTo)
    OnMultiImageScrollTo(this, FFirstIndex + FSelectedCell);
}

void TVemCustomMultiImage32::MouseMove(TShiftState Shift, int X, int Y) {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomPaintBox32::MouseMove(Shift, X, Y);
  if (alive.expired()) return;
  const int cell = CellAt(X, Y);
  // The strip repaints only when the pointer enters another cell, not on every move.
  if (cell == HotCell) return;
  HotCell = cell;
  Invalidate();
}

void TVemCustomMultiImage32::MouseUp(TMouseButton Button, TShiftState, int, int) {
  if (Button == mbLeft) SetMouseCapture(false);
}

bool TVemCustomMultiImage32::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  const std::weak_ptr<const void> alive = GetLifetime();
  const bool result = TVemCustomPaintBox32::DoMouseWheel(Shift, WheelDelta, MousePos);
  // Once the strip is gone, the wheel counts as handled.
  if (alive.expired()) return true;
  ++WheelCount;
  // Every fifth wheel message moves one page: a negative delta moves forward, a positive one back.
  if (WheelCount >= 5) {
    WheelCount = 0;
    FRangeBar->SetPosition(FRangeBar->GetPosition() + (WheelDelta < 0 ? 1 : -1));
    RangeBarChanged();  // last: its events may free the strip
  }
  return result;
}

void TVemCustomMultiImage32::PlaceRangeBar() {
  const TRect vp = GetViewportRect();
  // The range bar fills the band to the right of the viewport, full height.
  FRangeBar->SetBounds(vp.Right, vp.Top, std::max(0, GetWidth() - vp.Right), vp.Height());
}

void TVemCustomMultiImage32::Resize() {
  // The bar is placed and its range recounted before the repaint, so the new size governs both.
  PlaceRangeBar();
  UpdateRangeBar();
  Invalidate();
  TVemCustomPaintBox32::Resize();
}

// ---- TDCMMultiImage ----

TDCMMultiImage::TDCMMultiImage(TComponent* AOwner) : TVemCustomMultiImage32(AOwner) {
  // The background stage fills with this colour through GetColor.
  SetColor(clBlack);
}

TDCMMultiImage::~TDCMMultiImage() {
  // Unregistering keeps the list from calling into a freed strip.
  if (FDicomDatasets != nullptr) {
    FDicomDatasets->RemoveFreeNotification(this);
    FDicomDatasets->RemoveListener(this);
  }
}

void TDCMMultiImage::Notification(TComponent* AComponent, TOperation Operation) {
  TVemCustomMultiImage32::Notification(AComponent, Operation);
  // Only the removal of the bound list counts; all state pointing into that list is dropped,
  // together with the items.
  if (Operation != opRemove || AComponent == nullptr || AComponent != FDicomDatasets) return;
  FDicomDatasets = nullptr;
  DownAttributes = nullptr;
  FDownDataset = nullptr;
  FAskedDataset = nullptr;
  DownItem = nullptr;
  GetBitmaps().Clear();
  Invalidate();
}

void TDCMMultiImage::DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) {
  if (&Sender != FDicomDatasets) return;
  switch (Change.Kind) {
    case dckRemoving:
      // A null Dataset counts as every data set: the press and the pending delete question let go
      // of whatever they held.
      if (FDownDataset != nullptr && (Change.Dataset == nullptr || Change.Dataset == FDownDataset)) {
        DownAttributes = nullptr;
        FDownDataset = nullptr;
        DownItem = nullptr;
        Dragging = false;
      }
      if (Change.Dataset == nullptr || Change.Dataset == FAskedDataset) FAskedDataset = nullptr;
      // The items are rebuilt on the next list change instead of now.
      FItemsStale = true;
      break;
    case dckList:
      if (FFirstIndex >= GetItemCount()) FFirstIndex = 0;
      // In items mode with fresh items only the range bar is recounted; otherwise RebuildItems
      // runs, which outside items mode also just recounts the bar.
      if (GetItemsMode() && !FItemsStale) {
        UpdateRangeBar();
      } else {
        FItemsStale = false;
        RebuildItems();
      }
      Invalidate();
      break;
    case dckPicture:
      // The strip's own picture changes are skipped; MouseMove has already redrawn the pressed
      // item.
      if (Change.Source == this) break;
      // Items of the print grid show the image's own window, zoom and pan.
      if (GetItemsMode() && FViewGridMode != vgmStandardGrid && FViewGridMode != vgmSeriesGrid &&
          Change.Dataset != nullptr && Change.Dataset->GetAttributes() != nullptr) {
        const std::string uid = InstanceUID(*Change.Dataset->GetAttributes());
        // Every item whose UID matches the changed data set is rendered again.
        for (int k = 0; k < GetBitmaps().GetCount(); ++k)
          if (auto* item = dynamic_cast<TVemBitmap32ExItem*>(GetBitmaps().GetItem(k));
              item && item->Name == uid)
            RenderItem(item);
      }
      Invalidate();
      break;
    case dckMarks:
    case dckLock:
      Invalidate();
      break;
  }
}

void TDCMMultiImage::SetDicomDatasets(TDicomDatasets* List) {
  if (FDicomDatasets != List) {
    if (FDicomDatasets != nullptr) {
      FDicomDatasets->RemoveFreeNotification(this);
      FDicomDatasets->RemoveListener(this);
    }
    FDicomDatasets = List;
    if (FDicomDatasets != nullptr) {
      FDicomDatasets->FreeNotification(this);
      FDicomDatasets->AddListener(this);
    }
  }
  // The press state is reset and the items rebuilt even when the same list is set again.
  DownAttributes = nullptr;
  FDownDataset = nullptr;
  FAskedDataset = nullptr;
  DownItem = nullptr;
  RebuildItems();
  Changed();
}

void TDCMMultiImage::SetViewGridMode(TViewGridMode Value) {
  if (Value == FViewGridMode) return;
  FViewGridMode = Value;
  // OnMultiImageScrollTo may free the strip.
  const std::weak_ptr<const void> alive = GetLifetime();
  ScrollTo(0);
  if (alive.expired()) return;
  // The selection is cleared and the items rebuilt, since the series grid shows one cell per
  // series.
  FSelectedCell = -1;
  RebuildItems();
  Invalidate();
}

void TDCMMultiImage::SetItemsMode(bool Value) {
  const bool was = GetItemsMode();
  TVemCustomMultiImage32::SetItemsMode(Value);
  // Only switching items mode on rebuilds; switching it off keeps the bitmaps, and DrawCells then
  // renders from the data sets.
  if (Value && !was) RebuildItems();
}

int TDCMMultiImage::GetItemCount() {
  if (FDicomDatasets == nullptr) return 0;
  // In the series grid each cell stands for a series, so the count is the series count.
  if (FViewGridMode == vgmSeriesGrid) return FDicomDatasets->GetSeriesCount();
  return FDicomDatasets->GetCount();
}

TDicomDataset* TDCMMultiImage::CellDataset(int Cell) {
  // nullptr for a negative cell or one past the list.
  if (FDicomDatasets == nullptr || Cell < 0 || FFirstIndex + Cell >= GetItemCount()) return nullptr;
  const int k = FFirstIndex + Cell;
  return FViewGridMode == vgmSeriesGrid ? FDicomDatasets->GetSeriesDataset(k) : FDicomDatasets->GetItem(k);
}

std::string TDCMMultiImage::GetCellCaption(int Cell) {
  TDicomDataset* d = CellDataset(Cell);
  if (d == nullptr) return std::string();
  if (FViewGridMode == vgmSeriesGrid) {
    const int count = FDicomDatasets->GetSeriesImageCount(FDicomDatasets->IndexOfDataset(d));
    // Example: the third series cell from first index 0, with 14 images, reads "3:14 Images".
    return std::to_string(FFirstIndex + Cell + 1) + ":" + std::to_string(count) + " Images";
  }
  TDicomImage* image = ImageOf(d);
  // Example: the fifth data set with Instance Number 12 reads "5:No.12"; without an image the
  // number is 0.
  return std::to_string(FDicomDatasets->IndexOfDataset(d) + 1) + ":No." +
         std::to_string(image != nullptr ? image->InstanceNumber : 0);
}

void TDCMMultiImage::RebuildItems() {
  // The range bar follows the list in both modes; only the items mode keeps bitmaps.
  if (!GetItemsMode()) {
    UpdateRangeBar();
    return;
  }
  TVemBitmap32Collection& items = GetBitmaps();
  // Any previous pressed item is released along with the old items.
  items.Clear();
  DownItem = nullptr;
  if (FDicomDatasets != nullptr && FDicomDatasets->GetCount() > 0) {
    const int n = GetItemCount();
    for (int k = 0; k < n; ++k) {
      TDicomDataset* d =
          FViewGridMode == vgmSeriesGrid ? FDicomDatasets->GetSeriesDataset(k) : FDicomDatasets->GetItem(k);
      // Items are matched to cells by position: one without an image would shift all after it, so the
      // rebuilding stops there.
      if (ImageOf(d) == nullptr) return;
      // The cast relies on the collection's default factory, which makes TVemBitmap32ExItem items.
      auto* item = static_cast<TVemBitmap32ExItem*>(items.Add());
      item->Name = InstanceUID(*d->GetAttributes());
      if (FViewGridMode == vgmSeriesGrid)
        item->Number = FDicomDatasets->GetSeriesImageCount(FDicomDatasets->IndexOfDataset(d));
      RenderItem(item);
    }
  }
  UpdateRangeBar();
}

void TDCMMultiImage::RenderItem(TVemBitmap32ExItem* Item) {
  if (Item == nullptr || FDicomDatasets == nullptr) return;
  TDicomAttributes* a = nullptr;
  // The first data set with a matching SOP Instance UID supplies the picture; without a match the
  // item is left as it was.
  for (int k = 0; k < FDicomDatasets->GetCount() && a == nullptr; ++k) {
    TDicomDataset* d = FDicomDatasets->GetItem(k);
    if (d != nullptr && d->GetAttributes() != nullptr && InstanceUID(*d->GetAttributes()) == Item->Name)
      a = d->GetAttributes();
  }
  if (a == nullptr) return;
  TDicomImage* image = a->GetImageData();
  if (image == nullptr) return;

  // The thumbnail shows the window the file stores. Without one it shows the image's default window: a
  // width of 0 makes the renderer take it from the frame's range (the centre alone would be meaningless).
  const int savedCenter = image->WindowCenter;
  const int savedWidth = image->WindowWidth;
  // The print grid modes keep the image's current window.
  const bool fileWindow = FViewGridMode == vgmStandardGrid || FViewGridMode == vgmSeriesGrid;
  if (fileWindow) {
    // Window Center (0028,1050) and Window Width (0028,1051) are used only when both are present.
    const bool stored = a->Find(0x0028, 0x1050) != nullptr && a->Find(0x0028, 0x1051) != nullptr;
    image->SetWindowCenter(stored ? a->GetInteger(0x0028, 0x1050) : 0);
    image->SetWindowWidth(stored ? a->GetInteger(0x0028, 0x1051) : 0);
  }
  TVemBitmap32 temp;
  try {
    image->RenderToBitmap32(temp);
  } catch (...) {
    // The image's window is restored on a throw too, so the view keeps it either way.
    if (fileWindow) {
      image->SetWindowCenter(savedCenter);
      image->SetWindowWidth(savedWidth);
    }
    throw;
  }
  if (fileWindow) {
    image->SetWindowCenter(savedCenter);
    image->SetWindowWidth(savedWidth);
  }
  // The text overlay and the annotations go onto the full-size render before it is scaled into the
  // cell.
  image->DrawTextOverlay(temp, true);
  DrawAnnotationsAtScaleOne(*image, temp);

  if (FViewGridMode == vgmSeriesGrid) {
    // Body Part Examined first, then Series Description, then "unknown".
    std::string caption = a->GetString(0x0018, 0x0015);
    if (caption.empty()) caption = a->GetString(0x0008, 0x103E);
    if (caption.empty()) caption = "unknown";
    Item->Caption = caption;
  } else {
    Item->Number = image->InstanceNumber;
  }

  // Every item is sized like cell 0, as all cells share one size; an empty render or cell leaves
  // the bitmap sized but blank.
  const TRect cell = GetCellRect(0);
  TVemBitmap32& out = Item->GetBitmap();
  out.SetSize(std::max(0, cell.Width()), std::max(0, cell.Height()));
  if (temp.Empty() || out.Empty()) return;
  const double bw = temp.GetWidth();
  const double bh = temp.GetHeight();
  // Example: a 512x512 render in a 200x150 cell gives f = 150 / 512, a width of 150, and left
  // offset Trunc(25) = 25, top 0.
  double f = std::min(double(cell.Height()) / bh, double(cell.Width()) / bw);
  double ox, oy;
  // At zoom about 1 with no pan the picture is centred; otherwise the zoom multiplies f and the
  // pan, scaled by f, is the offset from the top-left.
  if (std::abs(image->Zoom - 1.0) <= 0.01 && image->PanX == 0.0 && image->PanY == 0.0) {
    ox = Trunc((cell.Width() - bw * f) / 2);
    oy = Trunc((cell.Height() - bh * f) / 2);
  } else {
    f *= image->Zoom;
    ox = Trunc(image->PanX * f);
    oy = Trunc(image->PanY * f);
  }
  TAffineTransformation t;
  t.SetSrcRect(FloatRect(0, 0, bw - 1, bh - 1));
  t.Scale(f, f);
  if (ox != 0 || oy != 0) t.Translate(ox, oy);
  TransformBitmap(out, temp, t);
}

void TDCMMultiImage::DrawDatasetCell(TVemBitmap32& Dest, int Cell, TDicomDataset& Dataset) {
  // Callers check first that the data set has an image; this renders it again on every paint.
  TDicomAttributes& a = *Dataset.GetAttributes();
  TDicomImage& image = *a.GetImageData();
  const TRect r = GetCellRect(Cell);
  TVemBitmap32 temp;
  image.RenderToBitmap32(temp);
  const int marks = a.GetInteger(0x2811, 0x020D);
  // When the data set's (2811,020D) value is 1, the annotations go onto the render and the body
  // part and series texts are drawn at the top right.
  if (marks == 1) DrawAnnotationsAtScaleOne(image, temp);

  if (Cell == FSelectedCell) {
    Dest.LineS(r.Left, r.Top, r.Right, r.Top, kRed);
    Dest.LineS(r.Left, r.Top, r.Left, r.Bottom, kRed);
    Dest.LineS(r.Right - 1, r.Bottom - 1, r.Right - 1, r.Top, kRed);
    Dest.LineS(r.Right - 1, r.Bottom - 1, r.Left, r.Bottom - 1, kRed);
  }

  if (!temp.Empty() && r.Width() > 0 && r.Height() > 0) {
    const int w = r.Width();
    const int h = r.Height();
    const double sx = double(w) / temp.GetWidth();
    const double sy = double(h) / temp.GetHeight();
    int dw, dh;
    // Example: a 512x256 render in a 200x150 cell: sx = 0.39 is below sy = 0.59, so it fills the
    // width at 200 x 100 and sits 25 pixels down.
    if (sx >= sy) {
      dw = int(std::nearbyint(temp.GetWidth() * sy));
      dh = h;
    } else {
      dw = w;
      dh = int(std::nearbyint(temp.GetHeight() * sx));
    }
    const int left = (w - dw) / 2 + r.Left;
    const int top = (h - dh) / 2 + r.Top;
    Dest.Draw(TRect{left, top, left + dw, top + dh}, temp.GetBoundsRect(), temp);
  }

  TFont font = GetFont();
  Dest.SetFont(font);
  const std::string first = GetCellCaption(Cell);
  Dest.Textout(r.Left, r.Top, first);
  // Each text line is the height of "A" plus 2 pixels.
  const int line = Dest.TextHeight("A") + 2;
  if (FViewGridMode == vgmSeriesGrid) {
    Dest.Textout(r.Left, r.Top + line, a.GetString(0x0008, 0x103E));
    return;
  }
  if (marks == 1) {
    const std::string part = a.GetString(0x0018, 0x0015);
    const std::string series = a.GetString(0x0008, 0x103E);
    Dest.RenderText(r.Right - Dest.TextWidth(part), r.Top, part, 0, kBlue);
    Dest.RenderText(r.Right - Dest.TextWidth(series), r.Top + line, series, 0, kBlue);
  }
  // A yellow 20x20 square at the top-left shows the print mark.
  if (a.GetImageIsSelected1()) Dest.FillRectS(r.Left, r.Top, r.Left + 20, r.Top + 20, kYellow);
}

void TDCMMultiImage::DrawCells(TVemBitmap32& Dest, unsigned StageNum) {
  // Data sets are drawn directly only outside items mode with a non-empty list; in the print grid
  // that case draws no cells.
  const bool fromDatasets = !GetItemsMode() && FDicomDatasets != nullptr && FDicomDatasets->GetCount() > 0;
  if (!fromDatasets) {
    TVemCustomMultiImage32::DrawCells(Dest, StageNum);
  } else if (FViewGridMode == vgmStandardGrid || FViewGridMode == vgmSeriesGrid) {
    const int count = GetItemCount();
    const int cells = std::min(count, GetRow() * GetColumn());
    for (int i = 0; i < cells && FFirstIndex + i < count; ++i) {
      TDicomDataset* d = CellDataset(i);
      // A data set without an image (a report, a waveform) leaves its cell empty; the others still draw.
      if (ImageOf(d) == nullptr) continue;
      DrawDatasetCell(Dest, i, *d);
    }
  }
  // Grid lines are drawn at multiples of the cell size from the control's left and top edges, only
  // in the standard grid.
  if (GridVisible && FViewGridMode == vgmStandardGrid) {
    const TRect cell = GetCellRect(0);
    for (int k = 0; k < GetRow(); ++k) Dest.LineS(k * cell.Width(), 0, k * cell.Width(), GetHeight(), kWhite);
    for (int k = 0; k < GetColumn(); ++k)
      Dest.LineS(0, k * cell.Height(), GetWidth(), k * cell.Height(), kWhite);
  }
}

void TDCMMultiImage::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // ForgetPress(true) makes the next double press (the second press of the double click that
  // opened the delete question) do nothing; any press clears the flag.
  const bool skip = FSkipDoublePress && (Shift & ssDouble);
  FSkipDoublePress = false;
  if (skip) return;
  // Each event of the press may free the strip, or take away or read again the data set pressed.
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomMultiImage32::MouseDown(Button, Shift, X, Y);
  if (alive.expired()) return;
  DragLastPoint = TPoint{X, Y};
  // The press state is cleared first, so a press outside the cells leaves nothing pressed.
  DownAttributes = nullptr;
  FDownDataset = nullptr;
  DownItem = nullptr;
  const int cell = FSelectedCell;
  if (cell < 0 || FFirstIndex + cell >= GetItemCount()) return;
  TDicomDataset* d = CellDataset(cell);
  if (d == nullptr) return;
  DownAttributes = d->GetAttributes();
  FDownDataset = d;
  if (GetItemsMode() && FFirstIndex + cell < GetBitmaps().GetCount())
    DownItem = dynamic_cast<TVemBitmap32ExItem*>(GetBitmaps().GetItem(FFirstIndex + cell));
  // A mark goes to the data set pressed while the press still holds it (a data set that leaves the list lets
  // go of it).
  auto mark = [&](bool Print) {
    // Shift toggles the print mark, Ctrl the other mark; with both held, each toggles and notifies
    // separately.
    if (alive.expired() || FDownDataset != d || DownAttributes == nullptr) return;
    if (Print)
      DownAttributes->SetImageIsSelected1(!DownAttributes->GetImageIsSelected1());
    else
      DownAttributes->SetImageIsSelected0(!DownAttributes->GetImageIsSelected0());
    FDicomDatasets->NotifyListeners(dckMarks, d, this);
    if (OnViewFlagChange) OnViewFlagChange(DownAttributes);
  };
  if (FViewGridMode != vgmSeriesGrid) {
    if (Shift & ssShift) mark(true);
    if (Shift & ssCtrl) mark(false);
  }
  // Dragging is only for the print grid; the cursor set here selects what MouseMove does.
  if (alive.expired() || FViewGridMode != vgmPrintGrid) return;
  Dragging = true;
  if (Button == mbRight) {
    SetCursor(crDcmWindow);
  } else if (Button == mbLeft) {
    if (LeftMouseInteract == miZoom)
      SetCursor(crDcmZoomMeno);
    else if (LeftMouseInteract == miScroll)
      SetCursor(crSizeAll);
    else if (LeftMouseInteract == miWindow)
      SetCursor(crDcmWindow);
  }
}

void TDCMMultiImage::MouseMove(TShiftState Shift, int X, int Y) {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomMultiImage32::MouseMove(Shift, X, Y);
  if (alive.expired()) return;
  if (Dragging && DownAttributes != nullptr) {
    TDicomImage* image = nullptr;
    try {
      image = DownAttributes->GetImageData();
    } catch (const std::exception&) {
    }
    if (image != nullptr) {
      const int dx = X - DragLastPoint.X;
      const int dy = Y - DragLastPoint.Y;
      bool changed = true;
      // The cursor doubles as the drag mode: pan, zoom or window.
      if (GetCursor() == crSizeAll) {
        image->SetPanX(image->PanX + dx);
        image->SetPanY(image->PanY + dy);
      } else if (GetCursor() == crDcmZoomMeno) {
        // Example: 50 pixels right or down in total lower the zoom by 0.1.
        image->SetZoom(image->Zoom - double(dx + dy) / 500.0);
      } else if (GetCursor() == crDcmWindow) {
        // The width follows horizontal moves and the centre vertical ones, one unit per pixel.
        image->SetWindowWidth(image->WindowWidth + dx);
        image->SetWindowCenter(image->WindowCenter + dy);
      } else {
        changed = false;
      }
      if (changed) {
        if (DownItem != nullptr) RenderItem(DownItem);
        Invalidate();
        // The views that show the data set fire their events, in which the program may free the strip.
        if (FDicomDatasets != nullptr && FDownDataset != nullptr)
          FDicomDatasets->NotifyListeners(dckPicture, FDownDataset, this);
        if (alive.expired()) return;
      }
    }
  }
  // The point is updated even without a drag, so each delta runs from the previous move.
  DragLastPoint = TPoint{X, Y};
}

void TDCMMultiImage::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVemCustomMultiImage32::MouseUp(Button, Shift, X, Y);
  // Any button's release ends the drag and restores the cursor.
  Dragging = false;
  SetCursor(crDefault);
}

void TDCMMultiImage::DblClick() {
  const std::weak_ptr<const void> alive = GetLifetime();
  TVemCustomMultiImage32::DblClick();
  // OnDblClick may have freed the strip.
  if (alive.expired() || FDicomDatasets == nullptr || !AutoChangeSeriesMode) return;
  const bool empty = FSelectedCell < 0 || FFirstIndex + FSelectedCell >= GetItemCount();
  // Deletion comes before the grid switch when a cell with a data set is selected.
  if (CanDelete && !empty) {
    DeleteSelected();
    return;
  }
  if (GetItemsMode()) return;
  if (FViewGridMode == vgmStandardGrid) {
    SetViewGridMode(vgmSeriesGrid);
  } else if (FViewGridMode == vgmSeriesGrid) {
    TDicomDataset* first = CellDataset(FSelectedCell);
    const int start = first != nullptr ? FDicomDatasets->IndexOfSeriesStart(first) : 0;
    SetViewGridMode(vgmStandardGrid);
    // SetViewGridMode has already scrolled to 0, so only a later series start needs a scroll.
    if (start > 0 && !alive.expired()) ScrollTo(start);
  }
  if (!alive.expired()) UpdateRangeBar();
}

void TDCMMultiImage::ForgetPress(bool SkipDoublePress) {
  if (GetMouseCapture()) SetMouseCapture(false);
  // This is the framework's drag-and-drop, not the strip's own Dragging flag.
  if (TControl::Dragging()) EndDrag(false);
  Dragging = false;
  DownAttributes = nullptr;
  FDownDataset = nullptr;
  DownItem = nullptr;
  SetCursor(crDefault);
  FSkipDoublePress = SkipDoublePress;
}

void TDCMMultiImage::DeleteSelected() {
  // The cell's own data set: in the series grid the cell stands for a series and shows (and presses) its
  // first data set, so that one goes; its position in the list differs from the cell's series index. The
  // question is about that data set, wherever the list moves it while the question is open; when it leaves
  // the list meanwhile, nothing is deleted.
  // The program may free the strip while the question is open (a timer that logs the user out).
  FAskedDataset = CellDataset(FSelectedCell);
  const std::weak_ptr<const void> alive = GetLifetime();
  const bool confirmed = MessageDlg("Are you confirm delete the image", mtWarning, {mbYes, mbNo}) == mrYes;
  if (alive.expired()) return;
  // A data set that left the list during the question was cleared by DatasetsChanged, so nothing
  // is deleted.
  TDicomDataset* d = std::exchange(FAskedDataset, nullptr);
  // The question took over the press that asked it (its release went to the dialog): the strip starts the
  // next press clean, and the double click's second press, still to come, starts nothing.
  ForgetPress(true);
  if (!confirmed || FDicomDatasets == nullptr) return;
  // The position is looked up again, since the list may have moved during the question.
  const int index = d != nullptr ? FDicomDatasets->IndexOfDataset(d) : -1;
  if (index < 0) return;
  // The cache's row goes first: a cache that cannot remove it raises, and the data set stays as it was.
  const std::string uid = d->GetAttributes() != nullptr ? InstanceUID(*d->GetAttributes()) : std::string();
  if (!uid.empty()) CachedImageRowDelete(uid);
  d->SetDeleteOnFree(true);
  // The list tells its controls (this strip too) before and after the data set goes; they, and the events of
  // the strip, may fire events of the program that free the strip.
  FDicomDatasets->DeleteDataset(index);
  if (alive.expired()) return;
  // Example: 12 items left and first index 12 or 11: back to the first page.
  if (FFirstIndex >= GetItemCount() - 1) ScrollTo(0);
  if (alive.expired()) return;
  Changed();
  // The selection is cleared only after Changed, and only while the strip exists.
  if (!alive.expired()) FSelectedCell = -1;
}

void TDCMMultiImage::Resize() {
  if (AutoGrid && GetWidth() > 0 && GetHeight() > 0) {
    // Example: 900x300 gives 3 cells across in one row, 300x700 one across in 2 rows, and a square
    // control 1x1.
    const int row = GetHeight() < GetWidth() ? GetWidth() / GetHeight() : 1;
    const int column = GetHeight() < GetWidth() ? 1 : GetHeight() / GetWidth();
    if (row != GetRow() || column != GetColumn()) {
      // OnChange of the new grid may free the strip.
      const std::weak_ptr<const void> alive = GetLifetime();
      SetRowColumn(row, column);
      if (alive.expired()) return;
    }
  }
  TVemCustomMultiImage32::Resize();
}
