// The thumbnail strip without a window: its grid and range bar, the wheel, the marks of Shift and Ctrl
// clicks, the switch between the image and the series grid, deleting, and the painting of its cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Image.h"
#include "Dcm_MultiImage.h"
#include "HookGuard.h"
#include "MultiViewTestSupport.h"
#include "TempFolder.h"
#include "TestRobot.h"

namespace {

using multiview::AddSeries;
using multiview::MakeImage;
using multiview::TImage;

// RegisterDicomImaging runs in the constructor body, after the members are built; AutoGrid is off
// so each test sets the grid itself.
struct MultiImage : ::testing::Test {
  MultiImage() {
    RegisterDicomImaging();
    Strip->AutoGrid = false;
  }

  TTestRobot Robot;
  // List is declared before Strip, so Strip is destroyed first while the list it shows still
  // exists.
  std::unique_ptr<TDicomDatasets> List = std::make_unique<TDicomDatasets>(nullptr);
  std::unique_ptr<TDCMMultiImage> Strip = std::make_unique<TDCMMultiImage>(nullptr);

  // 4 cells across of 100 x 100 beside the range bar.
  void ShowFourAcross() {
    // The range bar sits right of the 400 pixels of cells, as
    // RangeBarPagesAndTheLastPageShowsTheRest checks.
    Strip->SetBounds(0, 0, 400 + HorzScrollBarHeight(), 100);
    // The first count is cells across: the AutoGrid test gets Row 4, Column 1 for 400 x 100.
    Strip->SetRowColumn(4, 1);
    Strip->SetDicomDatasets(List.get());
  }

  TVemBitmap32& Paint() {
    // The buffer is resized first so it matches the current bounds before painting.
    Strip->ResizeBuffer();
    Strip->DoPaintBuffer();
    return Strip->GetBuffer();
  }

  // The grey that data set Index renders to in the middle of its picture.
  TColor32 GreyOf(int Index) {
    TVemBitmap32 b;
    List->GetItem(Index)->GetAttributes()->GetImageData()->RenderToBitmap32(b);
    return b.GetPixelS(b.GetWidth() / 2, b.GetHeight() / 2);
  }

  TColor32 CellMiddle(TVemBitmap32& Buffer, int Cell) {
    const TRect r = Strip->GetCellRect(Cell);
    return Buffer.GetPixelS((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }

  void ClickCell(int Cell, TShiftState Shift = 0) {
    const TRect r = Strip->GetCellRect(Cell);
    // Offsets of 50 press the middle of a 100 x 100 cell.
    Strip->MouseDown(mbLeft, Shift, r.Left + 50, r.Top + 50);
    Strip->MouseUp(mbLeft, Shift, r.Left + 50, r.Top + 50);
  }
};

TEST_F(MultiImage, AutoGridMakesOneRowOrOneColumn) {
  struct Case {
    int Width, Height, Row, Column;
  };
  Strip->AutoGrid = true;
  // 350 pixels tall over 100-pixel cells gives 3 rows, not 4.
  for (const Case& c : {Case{400, 100, 4, 1}, Case{100, 350, 1, 3}, Case{100, 100, 1, 1}}) {
    Strip->SetBounds(0, 0, c.Width, c.Height);
    EXPECT_EQ(Strip->GetRow(), c.Row) << c.Width << "x" << c.Height;
    EXPECT_EQ(Strip->GetColumn(), c.Column) << c.Width << "x" << c.Height;
  }
}

TEST_F(MultiImage, RangeBarPagesAndTheLastPageShowsTheRest) {
  AddSeries(*List, "1.2.3.1", 1, 10);
  ShowFourAcross();
  TRangeBar* bar = Strip->GetRangeBar();
  // The range is the page count for 4 cells: 10 items give 3 pages (0, 4, 8), 18 items later give
  // 5.
  EXPECT_EQ(bar->GetRange(), 3);
  EXPECT_EQ(bar->GetBoundsRect(), (TRect{400, 0, 400 + HorzScrollBarHeight(), 100}));
  std::vector<int> scrolledTo;
  Strip->OnMultiImageScrollTo = [&](TObject*, int Index) { scrolledTo.push_back(Index); };
  bar->SetPosition(2);
  Strip->RangeBarChanged();
  EXPECT_EQ(Strip->GetFirstIndex(), 8);
  EXPECT_EQ(scrolledTo, (std::vector<int>{8}));
  EXPECT_EQ(Strip->CellDataset(0), List->GetItem(8));
  EXPECT_EQ(Strip->CellDataset(1), List->GetItem(9));
  EXPECT_EQ(Strip->CellDataset(2), nullptr);
  TVemBitmap32& b = Paint();
  EXPECT_EQ(CellMiddle(b, 0), GreyOf(8));
  EXPECT_EQ(CellMiddle(b, 1), GreyOf(9));
  // Cells past the last item are painted opaque black.
  EXPECT_EQ(CellMiddle(b, 2), 0xFF000000u);
  EXPECT_EQ(CellMiddle(b, 3), 0xFF000000u);
  // Scrolling to the first index shown goes back to the first page; so does an index outside the items.
  for (int index : {8, 10, -1}) {
    Strip->ScrollTo(5);
    // The case labelled 8 repeats ScrollTo(5); 10 is past the ten items and -1 before them.
    Strip->ScrollTo(index == 8 ? 5 : index);
    EXPECT_EQ(Strip->GetFirstIndex(), 0) << index;
  }
}

TEST_F(MultiImage, WheelPagesOncePerFiveNotches) {
  AddSeries(*List, "1.2.3.1", 1, 10);
  ShowFourAcross();
  // Each notch is a delta of 120; the first four move nothing and the fifth pages by 4 cells.
  for (int i = 0; i < 4; ++i) Strip->DoMouseWheel(0, -120, TPoint{});
  EXPECT_EQ(Strip->GetFirstIndex(), 0);
  Strip->DoMouseWheel(0, -120, TPoint{});
  EXPECT_EQ(Strip->GetFirstIndex(), 4);
  for (int i = 0; i < 5; ++i) Strip->DoMouseWheel(0, 120, TPoint{});
  EXPECT_EQ(Strip->GetFirstIndex(), 0);
}

TEST_F(MultiImage, ShiftAndCtrlClicksToggleThePrintAndTheSelectionFlag) {
  AddSeries(*List, "1.2.3.1", 1, 4);
  ShowFourAcross();
  std::vector<TObject*> changed;
  Strip->OnViewFlagChange = [&](TObject* Sender) { changed.push_back(Sender); };
  TDicomAttributes* a = List->GetItem(2)->GetAttributes();
  // Shift toggles ImageIsSelected1, the print mark; Ctrl toggles ImageIsSelected0; DownAttributes
  // holds the pressed cell's attributes.
  ClickCell(2, ssShift);
  EXPECT_TRUE(a->GetImageIsSelected1());
  EXPECT_FALSE(a->GetImageIsSelected0());
  EXPECT_EQ(Strip->DownAttributes, a);
  // The print mark: a yellow square at the top-left of the cell.
  const TRect r = Strip->GetCellRect(2);
  EXPECT_EQ(Paint().GetPixelS(r.Left + 10, r.Top + 15), 0xFFFFFF00u);
  ClickCell(2, ssCtrl);
  EXPECT_TRUE(a->GetImageIsSelected0());
  ClickCell(2, ssShift);
  EXPECT_FALSE(a->GetImageIsSelected1());
  // OnViewFlagChange gets the attributes as Sender once per Shift or Ctrl click; the plain click
  // on cell 1 adds none.
  EXPECT_EQ(changed, (std::vector<TObject*>{a, a, a}));
  ClickCell(1);
  EXPECT_EQ(changed.size(), 3u);
}

TEST_F(MultiImage, DoubleClickSwitchesToTheSeriesGridAndBackToTheSeries) {
  AddSeries(*List, "1.2.3.1", 1, 3);
  AddSeries(*List, "1.2.3.2", 2, 15);
  ShowFourAcross();
  // The caption is the list position plus one, then the instance number.
  EXPECT_EQ(Strip->GetCellCaption(1), "2:No.2");
  ClickCell(0);
  Strip->DblClick();
  EXPECT_EQ(Strip->GetViewGridMode(), vgmSeriesGrid);
  EXPECT_EQ(Strip->GetItemCount(), 2);
  EXPECT_EQ(Strip->GetCellCaption(0), "1:3 Images");
  EXPECT_EQ(Strip->GetCellCaption(1), "2:15 Images");
  EXPECT_EQ(Strip->GetCellCaption(2), "");
  // Two series in 4 cells make a single page.
  EXPECT_EQ(Strip->GetRangeBar()->GetRange(), 1);
  // A series cell presses its first data set, without marking it.
  ClickCell(1, ssShift);
  EXPECT_EQ(Strip->DownAttributes, List->GetItem(3)->GetAttributes());
  EXPECT_FALSE(List->GetItem(3)->GetAttributes()->GetImageIsSelected1());
  Strip->DblClick();
  EXPECT_EQ(Strip->GetViewGridMode(), vgmStandardGrid);
  // Back in the standard grid the strip starts at the pressed series' first data set, list
  // position 3, captioned "4:No.1".
  EXPECT_EQ(Strip->GetFirstIndex(), 3);
  EXPECT_EQ(Strip->GetRangeBar()->GetRange(), 5);
  EXPECT_EQ(Strip->GetCellCaption(0), "4:No.1");
}

TEST_F(MultiImage, DeleteAsksAndRemovesTheCellsOwnDataSetAndItsFile) {
  TempFolder folder;
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    TImage image;
    image.Series = i < 3 ? "1.2.3.1" : "1.2.3.2";
    image.Instance = i + 1;
    files.push_back(folder / ("image" + std::to_string(i) + ".dcm"));
    MakeImage(image)->SaveToFile(files.back(), true, tsExplicitVRLittleEndian);
    List->AddFromFile(files.back(), true);
  }
  ShowFourAcross();
  std::vector<std::string> uncached;
  // Records each SOP Instance UID (0008,0018) passed to the cache's row delete.
  HookGuard<TCachedImageRowDelete> cache(SetCachedImageRowDelete,
                                         [&](const std::string& UID) { uncached.push_back(UID); });
  Strip->CanDelete = true;
  Strip->SetViewGridMode(vgmSeriesGrid);
  ClickCell(1);  // the second series, whose first data set is at list position 3

  // Answering No deletes nothing, though the box is shown once.
  Robot.QueueMessageBoxAnswer(IDNO);
  Strip->DblClick();
  ASSERT_EQ(Robot.MessageBoxes().size(), 1u);
  EXPECT_EQ(Robot.MessageBoxes()[0].Text, "Are you confirm delete the image");
  EXPECT_EQ(List->GetCount(), 5);

  // The cell is pressed again so the second double click has a cell to delete.
  ClickCell(1);
  Robot.QueueMessageBoxAnswer(IDYES);
  Strip->DblClick();
  ASSERT_EQ(List->GetCount(), 4);
  std::vector<std::string> left;
  for (int i = 0; i < 4; ++i) left.push_back(List->GetItem(i)->GetAttributes()->GetString(0x0008, 0x0018));
  EXPECT_EQ(left, (std::vector<std::string>{"1.2.3.1.1", "1.2.3.1.2", "1.2.3.1.3", "1.2.3.2.5"}));
  EXPECT_EQ(uncached, (std::vector<std::string>{"1.2.3.2.4"}));
  // Only image3.dcm, the file of the deleted "1.2.3.2.4", is gone.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::filesystem::exists(files[size_t(i)]), i != 3) << i;
  EXPECT_EQ(Strip->GetSelectedCell(), -1);
  EXPECT_EQ(Strip->GetCellCaption(1), "2:1 Images");

  // In the standard grid the cell's data set is the one at its list position.
  Strip->SetViewGridMode(vgmStandardGrid);
  // Cell 0 in the standard grid is list position 0, the file of files[0].
  ClickCell(0);
  Robot.QueueMessageBoxAnswer(IDYES);
  Strip->DblClick();
  EXPECT_EQ(List->GetCount(), 3);
  EXPECT_FALSE(std::filesystem::exists(files[0]));
}

// The cache cannot remove the image's row (its index refuses the write): the delete raises, and the data
// set stays in the list with its file, also once the list lets it go.
TEST_F(MultiImage, ADeleteTheCacheRefusesLeavesTheDataSetAndItsFile) {
  TempFolder folder;
  const std::string file = folder / "image.dcm";
  MakeImage({})->SaveToFile(file, true, tsExplicitVRLittleEndian);
  List->AddFromFile(file, true);
  ShowFourAcross();
  HookGuard<TCachedImageRowDelete> cache(
      SetCachedImageRowDelete, [](const std::string&) { throw Exception("Cannot write the index"); });
  Strip->CanDelete = true;
  ClickCell(0);
  Robot.QueueMessageBoxAnswer(IDYES);
  // The hook's exception comes out of DblClick; the data set stays and is not set to delete its
  // file on free, so DeleteDataset leaves the file.
  EXPECT_THROW(Strip->DblClick(), Exception);
  ASSERT_EQ(List->GetCount(), 1);
  EXPECT_FALSE(List->GetItem(0)->GetDeleteOnFree());
  List->DeleteDataset(0);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(MultiImage, ADataSetWithoutAnImageLeavesOnlyItsCellEmpty) {
  AddSeries(*List, "1.2.3.1", 1, 1);
  // The report without pixel data sits at list position 1, between two images.
  List->AddDataset(multiview::MakeReport("1.2.3.1", 2));
  AddSeries(*List, "1.2.3.1", 1, 1);
  ShowFourAcross();
  TVemBitmap32& b = Paint();
  EXPECT_EQ(CellMiddle(b, 0), GreyOf(0));
  EXPECT_EQ(CellMiddle(b, 1), 0xFF000000u);
  EXPECT_EQ(CellMiddle(b, 2), GreyOf(2));
}

TEST_F(MultiImage, GridOfNoCellsOrNoHeightIsClamped) {
  AddSeries(*List, "1.2.3.1", 1, 3);
  Strip->SetBounds(0, 0, 100 + HorzScrollBarHeight(), 3);
  Strip->SetDicomDatasets(List.get());
  // Zero rows and negative columns are raised to 1 x 1.
  Strip->SetRowColumn(0, -2);
  EXPECT_EQ(Strip->GetRow(), 1);
  EXPECT_EQ(Strip->GetColumn(), 1);
  Strip->SetColumn(5);  // cells of height 0
  // With 5 cells over 3 pixels of height, y = 2 maps to cell 2 and y = 7, below the strip, to -1.
  EXPECT_EQ(Strip->CellAt(10, 2), 2);
  EXPECT_EQ(Strip->CellAt(10, 7), -1);
  Strip->MouseDown(mbLeft, 0, 10, 1);
  Strip->MouseUp(mbLeft, 0, 10, 1);
  // The press at y = 1 selects cell 1.
  EXPECT_EQ(Strip->GetSelectedCell(), 1);
  EXPECT_NO_THROW(Paint());
}

TEST_F(MultiImage, ItemsModeRendersEachImageWithTheWindowItHas) {
  TImage stored;
  stored.Sample = 1024;
  List->AddDataset(MakeImage(stored));
  TImage plain = stored;
  plain.Instance = 2;
  plain.StoredWindow = false;  // the image's default window comes from its range
  plain.Ramp = true;
  List->AddDataset(MakeImage(plain));
  TDicomImage* first = List->GetItem(0)->GetAttributes()->GetImageData();
  // The stored window is centre 2048, width 4096; the change to 100 must not reach the thumbnail.
  first->SetWindowWidth(100);  // both changed in a view: the thumbnails still show their own windows
  TDicomImage* second = List->GetItem(1)->GetAttributes()->GetImageData();
  // GreyOf(1) renders with the window found from the ramp's range, taken before the view-style
  // change below.
  const TColor32 defaultGrey = GreyOf(1);  // the first rendering finds the default window
  second->SetWindowWidth(50);
  second->SetWindowCenter(1400);

  ShowFourAcross();
  Strip->SetItemsMode(true);
  ASSERT_EQ(Strip->GetBitmaps().GetCount(), 2);
  auto middle = [](TVemBitmap32ExItem* Item) {
    TVemBitmap32& b = Item->GetBitmap();
    return b.GetPixelS(b.GetWidth() / 2, b.GetHeight() / 2);
  };
  auto* item0 = static_cast<TVemBitmap32ExItem*>(Strip->GetBitmaps().GetItem(0));
  auto* item1 = static_cast<TVemBitmap32ExItem*>(Strip->GetBitmaps().GetItem(1));
  // Each bitmap is named by its SOP Instance UID and is one cell wide.
  EXPECT_EQ(item0->Name, "1.2.3.1.1");
  EXPECT_EQ(item0->GetBitmap().GetWidth(), 100);
  // Width 4096 with the unchanged centre 2048 is the stored window again, so GreyOf(0) now gives
  // the grey the thumbnail should have.
  first->SetWindowWidth(4096);
  EXPECT_EQ(middle(item0), GreyOf(0));
  EXPECT_EQ(middle(item1), defaultGrey);
  EXPECT_NE(middle(item1), 0xFF000000u);
  // Rendering the thumbnails leaves the images' own windows as they were.
  EXPECT_EQ(second->WindowWidth, 50);
  EXPECT_EQ(second->WindowCenter, 1400);

  // A strip narrower than its range bar paints nothing and does not fail.
  Strip->SetBounds(0, 0, HorzScrollBarHeight() - 4, 100);
  EXPECT_NO_THROW(Paint());
}

TEST_F(MultiImage, APrintGridDragChangesTheWindowPanOrZoomOfThePressedImage) {
  AddSeries(*List, "1.2.3.1", 1, 2);
  ShowFourAcross();
  Strip->SetViewGridMode(vgmPrintGrid);
  TDicomImage* image = List->GetItem(1)->GetAttributes()->GetImageData();
  struct Case {
    TMouseButton Button;
    TMouseInteract Tool;
    TCursor Cursor;
  };
  // x = 150 lies in cell 1, so data set 1 is dragged; the right button windows even with no left
  // tool.
  for (const Case& c : {Case{mbLeft, miWindow, crDcmWindow}, Case{mbRight, miNone, crDcmWindow},
                        Case{mbLeft, miScroll, crSizeAll}, Case{mbLeft, miZoom, crDcmZoomMeno}}) {
    Strip->LeftMouseInteract = c.Tool;
    const int width = image->WindowWidth, centre = image->WindowCenter;
    const double panX = image->PanX, zoom = image->Zoom;
    Strip->MouseDown(c.Button, 0, 150, 50);
    EXPECT_TRUE(Strip->Dragging);
    EXPECT_EQ(Strip->GetCursor(), c.Cursor);
    Strip->MouseMove(0, 160, 55);
    Strip->MouseUp(c.Button, 0, 160, 55);
    EXPECT_FALSE(Strip->Dragging);
    EXPECT_EQ(Strip->GetCursor(), crDefault);
    // The cursor tells the cases apart: a move of (10, 5) adds 10 to the width and 5 to the
    // centre, 10 to PanX, or lowers the zoom by 15 / 500.
    if (c.Cursor == crDcmWindow) {
      EXPECT_EQ(image->WindowWidth, width + 10);
      EXPECT_EQ(image->WindowCenter, centre + 5);
    } else if (c.Cursor == crSizeAll) {
      EXPECT_EQ(image->PanX, panX + 10);
    } else {
      EXPECT_DOUBLE_EQ(image->Zoom, zoom - 15.0 / 500.0);
    }
  }
  // Other grids do not drag.
  Strip->SetViewGridMode(vgmStandardGrid);
  Strip->MouseDown(mbLeft, 0, 150, 50);
  EXPECT_FALSE(Strip->Dragging);
}

TEST_F(MultiImage, EndUpdateWithoutBeginUpdateIsAnAssertion) {
  // An unpaired EndUpdate must raise EAssertionFailed with this message; FAIL fires if it returns
  // normally.
  try {
    Strip->EndUpdate();
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Unpaired EndUpdate call");
  }
}

}  // namespace
