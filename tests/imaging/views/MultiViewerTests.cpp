// The multi-viewer without a window: layouts, paging with and without locked items, the series filter after
// a drop, range selection, keeping windows in step, the hover zones and the keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DCM_Image.h"
#include "Dcm_MultiViewer.h"
#include "MultiViewTestSupport.h"
#include "Picture.h"
#include "SysUtils.h"

namespace {

using multiview::AddSeries;

struct MultiViewer : ::testing::Test {
  MultiViewer() {
    RegisterDicomImaging();
    Viewer->SetBounds(0, 0, 416, 300);
  }

  std::unique_ptr<TDicomDatasets> List = std::make_unique<TDicomDatasets>(nullptr);
  std::unique_ptr<TDicomMultiViewer> Viewer = std::make_unique<TDicomMultiViewer>(nullptr);

  // The data set index each item shows; -1 for an empty item.
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (int i = 0; i < Viewer->ItemCount(); ++i) {
      TCustomDicomImage* item = Viewer->GetItem(i);
      out.push_back(item->GetDatasets() != nullptr ? item->GetImageIndex() : -1);
    }
    return out;
  }

  void Key(int Item, uint16_t K, TShiftState Shift = 0) {
    TCustomDicomImage* item = Viewer->GetItem(Item);
    item->OnKeyDown(item, K, Shift);
  }

  void Click(int Item, TShiftState Shift, int X = 50, int Y = 50) {
    TCustomDicomImage* item = Viewer->GetItem(Item);
    item->OnMouseDown(item, mbLeft, Shift, X, Y);
  }

  // Locks an item as its lock corner does: the flag, then the item's lock event.
  void Lock(int Item) {
    TCustomDicomImage* item = Viewer->GetItem(Item);
    item->SetLocked(true);
    item->OnDicomImageLock(item, true);
  }

  void Show2x2(int Count, int Current) {
    AddSeries(*List, "1.2.3.1", 1, Count);
    Viewer->SetColumns(2);
    Viewer->SetRows(2);
    Viewer->SetDicomDatasets(List.get());
    Viewer->SetCurrentImage(Current);
  }

  bool Selected(int Index) { return List->GetItem(Index)->GetAttributes()->GetImageIsSelected0(); }
  bool Printed(int Index) { return List->GetItem(Index)->GetAttributes()->GetImageIsSelected1(); }
};

TEST_F(MultiViewer, PagesTwoByTwoOverTenDataSetsAndReachesTheLastPage) {
  Show2x2(10, 3);
  EXPECT_EQ(Shown(), (std::vector<int>{3, 4, 5, 6}));
  struct Step {
    uint16_t Key;
    std::vector<int> Expected;
  };
  const std::vector<Step> steps = {
      {34, {7, 8, 9, -1}},                         // Page Down
      {34, {7, 8, 9, -1}},                         // nothing after the last page
      {33, {3, 4, 5, 6}},                          // Page Up
      {40, {4, 5, 6, 7}},                          // Down
      {40, {5, 6, 7, 8}},  {34, {9, -1, -1, -1}},  // the last data set is reachable from 5
      {36, {0, 1, 2, 3}},                          // Home: the scroll bar's minimum
      {38, {0, 1, 2, 3}},                          // Up at the first data set
  };
  for (const Step& s : steps) {
    Key(0, s.Key);
    EXPECT_EQ(Shown(), s.Expected) << "key " << s.Key;
    EXPECT_EQ(Viewer->GetScrollBar()->GetPosition(), Viewer->GetCurrentImage());
  }
}

TEST_F(MultiViewer, ALockedCellKeepsItsDataSetWhileTheOthersPageByThree) {
  Show2x2(10, 3);
  Lock(0);
  EXPECT_EQ(Viewer->GetLockCount(), 1);
  Key(1, 34);
  EXPECT_EQ(Shown(), (std::vector<int>{3, 6, 7, 8}));
  Key(1, 33);
  EXPECT_EQ(Shown(), (std::vector<int>{3, 3, 4, 5}));
  // Columns and rows are refused while an item is locked.
  Viewer->SetColumns(3);
  EXPECT_EQ(Viewer->GetColumns(), 2);
}

TEST_F(MultiViewer, ScrollBarIsUsableWhenTheDataSetsDoNotFitAndHiddenOtherwise) {
  Show2x2(10, 0);
  EXPECT_TRUE(Viewer->GetScrollBar()->GetVisible());
  EXPECT_TRUE(Viewer->GetScrollBar()->GetEnabled());
  EXPECT_EQ(Viewer->GetScrollBar()->GetMax(), 9);
  EXPECT_EQ(Viewer->GetItem(1)->GetWidth(), (416 - HorzScrollBarHeight()) / 2);
  // The user drags the bar: the viewer pages to the position.
  int position = 6;
  Viewer->ScrollBarScroll(position);
  EXPECT_EQ(Shown(), (std::vector<int>{6, 7, 8, 9}));

  List->Clear();
  AddSeries(*List, "1.2.3.1", 1, 3);
  Viewer->SetCurrentImage(0);
  Viewer->Update();
  EXPECT_FALSE(Viewer->GetScrollBar()->GetVisible());
  EXPECT_EQ(Viewer->GetItem(1)->GetWidth(), 208);
}

TEST_F(MultiViewer, ScrollBarShowsOnlyWhenThereAreMoreDataSetsThanCells) {
  struct Case {
    int Count;
    bool Bar;
  };
  for (const Case& c : {Case{3, false}, Case{4, false}, Case{5, true}}) {
    List->Clear();
    Show2x2(c.Count, 0);
    Viewer->Update();
    EXPECT_EQ(Viewer->GetScrollBar()->GetVisible(), c.Bar) << c.Count;
    // Without the bar the cells take the whole width.
    EXPECT_EQ(Viewer->GetItem(1)->GetLeft(), c.Bar ? (416 - HorzScrollBarHeight()) / 2 : 208) << c.Count;
    if (c.Bar) {
      EXPECT_EQ(Viewer->GetScrollBar()->GetMax(), c.Count - 1);
    }
  }
}

TEST_F(MultiViewer, CustomLayoutsInRowAndColumnMode) {
  struct Case {
    TMultiViewMode Mode;
    std::vector<TRect> Bounds;
  };
  const std::vector<Case> cases = {
      {mvmROWView, {{0, 0, 400, 150}, {0, 150, 133, 300}, {133, 150, 266, 300}, {266, 150, 399, 300}}},
      {mvmCOLUMNView, {{0, 0, 200, 300}, {200, 0, 400, 100}, {200, 100, 400, 200}, {200, 200, 400, 300}}},
  };
  Viewer->SetBounds(0, 0, 400, 300);
  for (const Case& c : cases) {
    Viewer->SetMultiViewMode(c.Mode);
    Viewer->SetCustomViewSetting("1,3");
    Viewer->Update();
    ASSERT_EQ(Viewer->ItemCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Viewer->GetItem(i)->GetBoundsRect(), c.Bounds[size_t(i)]) << i;
  }
  // An empty entry counts 0; a word is refused.
  Viewer->SetCustomViewSetting("2,,1");
  Viewer->Update();
  EXPECT_EQ(Viewer->ItemCount(), 3);
  Viewer->SetCustomViewSetting("2,x");
  EXPECT_THROW(Viewer->Update(), EConvertError);
  EXPECT_FALSE(Viewer->GetUpdating());
}

TEST_F(MultiViewer, ColumnsAndRowsAreAtLeastOne) {
  for (int value : {0, -3}) {
    Viewer->SetColumns(2);
    Viewer->SetRows(2);
    ASSERT_EQ(Viewer->ItemCount(), 4);
    Viewer->SetColumns(value);
    Viewer->SetRows(value);
    EXPECT_EQ(Viewer->GetColumns(), 1);
    EXPECT_EQ(Viewer->GetRows(), 1);
    EXPECT_EQ(Viewer->ItemCount(), 1);
  }
}

TEST_F(MultiViewer, FreedSurplusItemsLeaveNoPointerAndNoLockBehind) {
  Show2x2(10, 0);
  Click(3, 0);
  Lock(3);
  ASSERT_EQ(Viewer->GetLastClickedItem(), Viewer->GetItem(3));
  int lockCount = -1;
  Viewer->OnDicomLockChange = [&](TObject*, int Count) { lockCount = Count; };
  Viewer->SetMultiViewMode(mvmROWView);
  Viewer->SetCustomViewSetting("1");
  Viewer->Update();
  ASSERT_EQ(Viewer->ItemCount(), 1);
  EXPECT_EQ(Viewer->GetLastClickedItem(), nullptr);
  EXPECT_EQ(Viewer->GetHoverItem(), nullptr);
  EXPECT_EQ(Viewer->GetActiveItem(), Viewer->GetItem(0));
  EXPECT_EQ(Viewer->GetLockCount(), 0);
  EXPECT_EQ(lockCount, 0);
  // Clicks after the change find no freed item.
  Click(0, ssShift);
  Click(0, ssShift);
}

TEST_F(MultiViewer, LockedItemArrowsWrapOverTheItemsThereAre) {
  AddSeries(*List, "1.2.3.1", 1, 10);
  Viewer->SetMultiViewMode(mvmROWView);
  Viewer->SetCustomViewSetting("1,2");  // 3 items with Columns x Rows = 1
  Viewer->SetDicomDatasets(List.get());
  Viewer->SetCurrentImage(5);
  Lock(0);
  Key(0, 37);  // Left from the first item goes to the last one
  EXPECT_EQ(Viewer->GetItem(2)->GetImageIndex(), 4);
  EXPECT_EQ(Viewer->GetActiveItem(), Viewer->GetItem(2));
  Lock(2);
  Key(2, 39);  // Right from the last item goes to the first one
  EXPECT_EQ(Viewer->GetItem(0)->GetImageIndex(), 5);
}

TEST_F(MultiViewer, ADropLimitsTheItemsToTheDroppedSeries) {
  AddSeries(*List, "1.2.3.1", 1, 3);
  AddSeries(*List, "1.2.3.2", 2, 3);
  Viewer->SetColumns(2);
  Viewer->SetRows(2);
  // What a drop of the second series' cell does through the host interface.
  IDicomViewHost& host = *Viewer;
  host.SetDicomDatasets(List.get());
  host.SetCurrentSeriesUID("1.2.3.2");
  host.SetCurrentImage(3);
  host.FinishDrop();
  EXPECT_EQ(Shown(), (std::vector<int>{3, 4, 5, -1}));
  EXPECT_EQ(Viewer->GetScrollBar()->GetVisible(), false);  // 3 images of the series fit 4 cells
  Viewer->SetCurrentImage(1);                              // another series: ignored
  EXPECT_EQ(Viewer->GetCurrentImage(), 3);
  Viewer->CurrentSeriesUID.clear();
  Viewer->SetCurrentImage(1);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4}));
  Viewer->CurrentSeriesUID = "1.2.3.1";
  Viewer->Update();
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, -1, -1}));  // cells of the other series stay empty
}

TEST_F(MultiViewer, ShiftAndCtrlSelectTheItemsBetweenTwoClicks) {
  Show2x2(10, 2);
  List->GetItem(9)->GetAttributes()->SetImageIsSelected0(true);
  Click(0, 0);
  Click(2, ssShift);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Selected(i), i >= 2 && i <= 4) << i;
  Click(1, ssCtrl);  // from item 2 back to item 1: the print flag
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Printed(i), i == 3 || i == 4) << i;
  Click(1, ssShift);  // the same item: its selection toggles
  EXPECT_FALSE(Selected(3));
  // Ctrl in the top-left corner inverts the selection of every data set.
  Click(1, ssCtrl, 10, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Selected(i), !(i == 2 || i == 4)) << i;
  EXPECT_EQ(Viewer->GetActiveItem(), Viewer->GetItem(1));
  EXPECT_TRUE(Viewer->GetItem(1)->GetHighlighted());
  EXPECT_FALSE(Viewer->GetItem(2)->GetHighlighted());
}

TEST_F(MultiViewer, WithoutItemsThereIsNoActiveView) {
  TDicomMultiViewer empty(nullptr);
  int position = 0;
  try {
    empty.ScrollBarScroll(position);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The Series have not active view");
  }
}

TEST_F(MultiViewer, AWindowChangeSpreadsToTheSelectedDataSetsElseToTheSeries) {
  AddSeries(*List, "1.2.3.1", 1, 4);
  AddSeries(*List, "1.2.3.2", 2, 2);
  Viewer->SetColumns(2);
  Viewer->SetRows(2);
  Viewer->SetDicomDatasets(List.get());
  auto window = [&](int I) { return List->GetItem(I)->GetAttributes()->GetImageData()->WindowWidth; };
  TCustomDicomImage* sender = Viewer->GetItem(0);
  Click(0, 0);

  // No selection: the sender's series with the same flags.
  List->GetItem(3)->GetAttributes()->SetImageIsSelected3(true);  // locked: other flags
  sender->OnImageWinLevelChange(sender, 500, 40);
  EXPECT_EQ((std::vector<int>{window(0), window(1), window(2), window(3), window(4)}),
            (std::vector<int>{500, 500, 500, 4096, 4096}));

  // The sender among two selected ones: only the other selected one.
  List->GetItem(0)->GetAttributes()->SetImageIsSelected0(true);
  List->GetItem(4)->GetAttributes()->SetImageIsSelected0(true);
  sender->OnImageWinLevelChange(sender, 700, 40);
  EXPECT_EQ((std::vector<int>{window(0), window(1), window(4)}), (std::vector<int>{500, 500, 700}));

  // Neither the series nor the selection while the sender is locked.
  sender->SetLocked(true);
  sender->OnImageWinLevelChange(sender, 900, 40);
  EXPECT_EQ(window(4), 700);
}

TEST_F(MultiViewer, HoverMovesTheBorderAndReportsTheEdgeZones) {
  Show2x2(10, 0);
  std::vector<int> corners;
  Viewer->OnShowToolbarOrView = [&](TObject*, int Corner) { corners.push_back(Corner); };
  int enters = 0;
  Viewer->GetItem(0)->OnMouseEnter = [&](TObject*) { ++enters; };
  Viewer->GetItem(0)->OnMouseLeave = [&](TObject*) { ++enters; };
  struct Case {
    int Item, X, Y, Corner;
  };
  const int h = Viewer->GetHeight();
  const int w = Viewer->GetWidth();
  const int itemH = Viewer->GetItem(2)->GetTop();
  const int itemW = Viewer->GetItem(1)->GetLeft();
  const std::vector<Case> cases = {{0, 50, 5, 0},  {2, 50, h - itemH - 5, 1},
                                   {0, 5, 50, 2},  {1, w - itemW - 5, 50, 3},
                                   {0, 50, 50, 4}, {3, 2, 2, 4}};
  for (const Case& c : cases) {
    TCustomDicomImage* item = Viewer->GetItem(c.Item);
    item->OnMouseMove(item, 0, c.X, c.Y);
    EXPECT_EQ(Viewer->GetHoverItem(), item);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Viewer->GetItem(i)->GetMouseInControl(), i == c.Item) << i;
  }
  EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 3, 4, 4}));
  EXPECT_EQ(enters, 0);
}

TEST_F(MultiViewer, PresetKeysSetTheWindowOfTheSeriesAndPrintScreenCopiesTheActiveBitmap) {
  Show2x2(6, 0);
  Viewer->CurrentSeriesUID = "1.2.3.1";
  Viewer->OnSetPresetWidthLevel = [](TObject*, int Key, int32_t& W, int32_t& L) {
    if (Key == 97) {
      W = 1000;
      L = 300;
    }
  };
  Key(0, 97);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(List->GetItem(i)->GetAttributes()->GetImageData()->WindowWidth, 1000) << i;
    EXPECT_EQ(List->GetItem(i)->GetAttributes()->GetImageData()->WindowCenter, 300) << i;
  }
  Key(0, 98);  // the handler leaves 0: nothing
  EXPECT_EQ(List->GetItem(0)->GetAttributes()->GetImageData()->WindowWidth, 1000);

  Clipboard().Clear();
  Key(0, 42);
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));  // no active item yet
  Click(1, 0);
  Key(1, 42);
  ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  TVemBitmap32 copy;
  Clipboard().AssignTo(copy);
  TVemBitmap32& shown = Viewer->GetItem(1)->GetBitmap();
  ASSERT_EQ(copy.GetWidth(), shown.GetWidth());
  EXPECT_EQ(copy.GetPixelS(3, 3), shown.GetPixelS(3, 3));
}

TEST_F(MultiViewer, WheelStepsTheCurrentImage) {
  Show2x2(10, 3);
  bool handled = false;
  TCustomDicomImage* item = Viewer->GetItem(0);
  item->OnMouseWheel(item, 0, -120, TPoint{}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Viewer->GetCurrentImage(), 4);
  item->OnMouseWheel(item, 0, 120, TPoint{}, handled);
  item->OnMouseWheel(item, 0, 120, TPoint{}, handled);
  EXPECT_EQ(Viewer->GetCurrentImage(), 2);
  EXPECT_EQ(Viewer->GetScrollBar()->GetPosition(), 2);
}

}  // namespace
