// The thumbnail strip and a 2 x 2 multi-viewer over one list on a form, driven through the layer's dispatch
// as a user drives them: what one control changes about a data set (deleting it, its window, its marks, its
// lock) shows at once in the other, no item keeps a data set that left the list or its page, and the strip's
// delete question leaves no half-done press behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Image.h"
#include "Dcm_MultiImage.h"
#include "Dcm_MultiViewer.h"
#include "Forms.h"
#include "MultiViewTestSupport.h"
#include "TestRobot.h"

namespace {

using multiview::AddSeries;

constexpr TColor32 kYellow = 0xFFFFFF00;

struct StripAndViewer : ::testing::Test {
  StripAndViewer() {
    RegisterDicomImaging();
    Form->SetBounds(0, 0, 420 + HorzScrollBarHeight(), 420);
    Strip = new TDCMMultiImage(Form.get());
    Strip->AutoGrid = false;
    Strip->SetParent(Form.get());
    Strip->SetBounds(0, 0, 400 + HorzScrollBarHeight(), 100);  // 4 cells of 100 x 100
    Strip->SetRowColumn(4, 1);
    Viewer = new TDicomMultiViewer(Form.get());
    Viewer->SetParent(Form.get());
    Viewer->SetBounds(0, 110, 416, 300);
    Viewer->SetColumns(2);
    Viewer->SetRows(2);
  }

  // Fills the list (Series: how many data sets of each series), binds both controls and shows the form.
  void Show(const std::vector<int>& Series, int Current = 0) {
    for (size_t s = 0; s < Series.size(); ++s)
      AddSeries(*List, "1.2.3." + std::to_string(s + 1), int(s + 1), Series[s]);
    for (int i = 0; i < List->GetCount(); ++i) Original.push_back(List->GetItem(i)->GetAttributes());
    Strip->SetDicomDatasets(List.get());
    Viewer->SetDicomDatasets(List.get());
    Viewer->SetCurrentImage(Current);
    Form->Show();
  }

  // What each item shows, as positions in the list as it was filled; -1 for nothing.
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (int i = 0; i < Viewer->ItemCount(); ++i) {
      TDicomAttributes* a = Viewer->GetItem(i)->GetCurrentAttributes();
      const auto at = std::find(Original.begin(), Original.end(), a);
      out.push_back(a == nullptr ? -1 : at == Original.end() ? -2 : int(at - Original.begin()));
    }
    return out;
  }

  // The grey that the image of element list A renders to now.
  static TColor32 GreyOf(TDicomAttributes* A) {
    TVemBitmap32 b;
    A->GetImageData()->RenderToBitmap32(b);
    return b.GetPixelS(b.GetWidth() / 2, b.GetHeight() / 2);
  }

  TCustomDicomImage& Item(int I) const { return *Viewer->GetItem(I); }
  // The middle of item I on the screen.
  TColor32 ItemMiddle(int I) { return Robot.Pixel(Item(I), Item(I).GetWidth() / 2, Item(I).GetHeight() / 2); }
  TPoint CellMiddle(int Cell) const {
    const TRect r = Strip->GetCellRect(Cell);
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void ClickCell(int Cell, TShiftState Shift = 0) {
    Robot.Click(*Strip, CellMiddle(Cell).X, CellMiddle(Cell).Y, mbLeft, Shift);
  }
  // Asks to delete the data set of a strip cell, with the answer given.
  void DeleteCell(int Cell, int Answer = IDYES) {
    ClickCell(Cell);
    Robot.QueueMessageBoxAnswer(Answer);
    Robot.DoubleClick(*Strip, CellMiddle(Cell).X, CellMiddle(Cell).Y);
    Robot.AdvanceTime(1000);
  }

  TTestRobot Robot;
  std::unique_ptr<TDicomDatasets> List = std::make_unique<TDicomDatasets>(nullptr);
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TDCMMultiImage* Strip = nullptr;
  TDicomMultiViewer* Viewer = nullptr;
  std::vector<TDicomAttributes*> Original;
};

TEST_F(StripAndViewer, ADeleteInTheStripLaysTheViewerOutAgain) {
  Show({6, 4}, 4);
  Strip->CanDelete = true;
  ASSERT_EQ(Shown(), (std::vector<int>{4, 5, 6, 7}));
  // Data set 1 goes: the page keeps its first data set.
  DeleteCell(1);
  ASSERT_EQ(List->GetCount(), 9);
  EXPECT_EQ(Shown(), (std::vector<int>{4, 5, 6, 7}));
  EXPECT_EQ(Viewer->GetCurrentImage(), 3);
  // Data set 5 (the first cell of the strip's second page) goes: the next ones move up into its item.
  Strip->ScrollTo(4);
  ASSERT_EQ(Strip->CellDataset(0)->GetAttributes(), Original[5]);
  DeleteCell(0);
  EXPECT_EQ(Shown(), (std::vector<int>{4, 6, 7, 8}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ItemMiddle(i), GreyOf(Original[size_t(Shown()[size_t(i)])])) << i;
  // The first series' start goes from the series grid while the viewer shows only the second series: its
  // items stay within that series.
  Viewer->CurrentSeriesUID = "1.2.3.2";
  Viewer->SetCurrentImage(4);
  Viewer->Update();
  ASSERT_EQ(Shown(), (std::vector<int>{6, 7, 8, 9}));
  Strip->SetViewGridMode(vgmSeriesGrid);
  DeleteCell(0);
  ASSERT_EQ(List->GetCount(), 7);
  EXPECT_EQ(Shown(), (std::vector<int>{6, 7, 8, 9}));
  EXPECT_FALSE(Viewer->GetScrollBar()->GetVisible());  // 4 data sets of the series in 4 items
  Item(0).SetFocus();
  Robot.Key(VK_NEXT);
  EXPECT_EQ(Shown(), (std::vector<int>{6, 7, 8, 9}));
}

TEST_F(StripAndViewer, ALockedItemKeepsItsDataSetAndLetsGoOfOneThatIsDeleted) {
  Show({10}, 4);
  Strip->CanDelete = true;
  auto lock = [&](int I) { Robot.Click(Item(I), Item(I).GetWidth() - 10, Item(I).GetHeight() - 10); };
  lock(0);
  lock(3);
  ASSERT_EQ(Viewer->GetLockCount(), 2);
  // Before the page: the locked items keep their data sets, the others are laid out from the page's first
  // data set again.
  DeleteCell(0);
  EXPECT_EQ(Shown(), (std::vector<int>{4, 4, 5, 7}));
  EXPECT_TRUE(Item(0).GetLocked());
  Strip->ScrollTo(3);
  ASSERT_EQ(Strip->CellDataset(3)->GetAttributes(), Original[7]);
  DeleteCell(3);  // the data set of the locked item 3: unlocked, it takes its place on the page
  EXPECT_EQ(Viewer->GetLockCount(), 1);
  EXPECT_FALSE(Item(3).GetLocked());
  EXPECT_EQ(Shown(), (std::vector<int>{4, 4, 5, 6}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ItemMiddle(i), GreyOf(Original[size_t(Shown()[size_t(i)])])) << i;
}

TEST_F(StripAndViewer, ACineStopsWhenItsItemIsGivenAnotherDataSet) {
  struct Case {
    const char* Name;
    std::function<void(StripAndViewer&)> Act;
  };
  const std::vector<Case> cases = {
      {"Page Down",
       [](StripAndViewer& T) {
         T.Item(1).SetFocus();
         T.Robot.Key(VK_NEXT);
       }},
      {"a drop from the strip",
       [](StripAndViewer& T) {
         const TPoint from = T.CellMiddle(3);
         T.Robot.Drag(*T.Strip, from.X, from.Y, T.Item(1), 50, 50);
       }},
      {"a delete in the strip", [](StripAndViewer& T) { T.DeleteCell(0); }},
  };
  // The program lets cells be dragged once the pointer moves with the button down.
  Strip->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int, int) {
    if (Button == mbLeft) Strip->BeginDrag(false);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    List->Clear();
    Original.clear();
    AddSeries(*List, "1.2.3.1", 1, 1);
    multiview::TImage cine;
    cine.Frames = 4;
    cine.Instance = 2;
    List->AddDataset(multiview::MakeImage(cine));
    AddSeries(*List, "1.2.3.1", 1, 8);
    Strip->CanDelete = true;
    Show({}, 0);
    TDicomImage* image = Original[1]->GetImageData();
    ASSERT_EQ(image->GetFrameCount(), 4);
    Item(1).SetCinePlaying(true);
    ASSERT_TRUE(image->CineActive);
    c.Act(*this);
    EXPECT_NE(Item(1).GetCurrentAttributes(), Original[1]);
    EXPECT_FALSE(Item(1).IsCinePlaying());
    EXPECT_FALSE(Item(1).GetCineTimer()->GetEnabled());
    EXPECT_FALSE(image->CineActive);
    // Every item shows the data set of its place on the page.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Item(i).GetCurrentAttributes(), List->GetItem(Viewer->GetCurrentImage() + i)->GetAttributes())
          << i;
  }
}

TEST_F(StripAndViewer, AChangeOfAWindowMarkOrLockShowsInEveryControlThatShowsTheDataSet) {
  Show({10}, 0);
  // A window drag on the strip's print grid: the viewer item of the same image shows the new window.
  Strip->SetViewGridMode(vgmPrintGrid);
  Strip->LeftMouseInteract = miWindow;
  const TColor32 before = ItemMiddle(1);
  const TPoint cell = CellMiddle(1);
  Robot.Drag(*Strip, cell.X, cell.Y, *Strip, cell.X + 40, cell.Y - 600);
  ASSERT_NE(GreyOf(Original[1]), before);
  EXPECT_EQ(ItemMiddle(1), GreyOf(Original[1]));
  Strip->SetViewGridMode(vgmStandardGrid);
  Robot.Surface(*Strip);

  // The print mark set in a viewer item shows in the strip's cell at once.
  const TRect r = Strip->GetCellRect(2);
  ASSERT_NE(Robot.Pixel(*Strip, r.Left + 5, r.Top + 15), kYellow);
  Robot.Click(Item(2), Item(2).GetWidth() - 10, 10);
  ASSERT_TRUE(Original[2]->GetImageIsSelected1());
  EXPECT_EQ(Robot.Pixel(*Strip, r.Left + 5, r.Top + 15), kYellow);
  // A mark set in the strip shows in the viewer item at once: Ctrl marks the selection square.
  ASSERT_NE(Robot.Pixel(Item(3), 10, 10), kYellow);
  ClickCell(3, ssCtrl);
  EXPECT_EQ(Robot.Pixel(Item(3), 10, 10), kYellow);

  // Locked, item 0 keeps data set 0 while Home shows it in item 1 too; the unlock lays the page out again.
  Robot.Click(Item(0), Item(0).GetWidth() - 10, Item(0).GetHeight() - 10);
  ASSERT_TRUE(Item(0).GetLocked());
  Item(1).SetFocus();
  Robot.Key(VK_NEXT);
  Robot.Key(VK_HOME);
  ASSERT_EQ(Shown(), (std::vector<int>{0, 0, 1, 2}));
  Robot.Click(Item(0), Item(0).GetWidth() - 10, Item(0).GetHeight() - 10);
  EXPECT_FALSE(Item(0).GetLocked());
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ItemMiddle(i), GreyOf(Original[size_t(i)])) << i;
}

TEST_F(StripAndViewer, CtrlInTheSelectionCornerRepaintsEveryItemWhoseSelectionChanged) {
  Show({10}, 0);
  for (bool selected : {true, false, true}) {
    Robot.Click(Item(0), 10, 10, mbLeft, ssCtrl);
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(Original[size_t(i)]->GetImageIsSelected0(), selected) << i;
      EXPECT_EQ(Robot.Pixel(Item(i), 10, 10) == kYellow, selected) << "item " << i;
    }
  }
}

TEST_F(StripAndViewer, AfterTheDeleteQuestionTheStripsNextPressStartsClean) {
  Show({10}, 0);
  Strip->CanDelete = true;
  // The program lets cells be dragged once the pointer moves with the button down.
  Strip->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int, int) {
    if (Button == mbLeft) Strip->BeginDrag(false);
  };
  for (int answer : {IDNO, IDYES}) {
    // A double click on cell 1; its second release goes to the question.
    Robot.MoveTo(*Strip, CellMiddle(1).X, CellMiddle(1).Y);
    Robot.Press(mbLeft);
    Robot.Release(mbLeft);
    Robot.QueueMessageBoxAnswer(answer);
    Robot.Press(mbLeft);
    ASSERT_FALSE(Robot.MessageBoxes().empty());
    EXPECT_FALSE(Strip->TControl::Dragging());
    EXPECT_FALSE(Strip->GetMouseCapture());
    EXPECT_EQ(Strip->DownAttributes, nullptr);
    // Moving to another cell drags nothing; a double click there asks again.
    Robot.MoveTo(*Strip, CellMiddle(3).X, CellMiddle(3).Y);
    EXPECT_FALSE(Strip->TControl::Dragging());
    Robot.AdvanceTime(1000);
  }
  ASSERT_EQ(Robot.MessageBoxes().size(), 2u);
  EXPECT_EQ(List->GetCount(), 9);
  DeleteCell(2, IDNO);
  EXPECT_EQ(Robot.MessageBoxes().size(), 3u);
  // A drag of cell 3 drops the data set of cell 3.
  const TPoint from = CellMiddle(3);
  Robot.Drag(*Strip, from.X, from.Y, Item(1), 50, 50);
  EXPECT_EQ(Viewer->GetCurrentImage(), 3);
  EXPECT_EQ(Item(0).GetCurrentAttributes(), List->GetItem(3)->GetAttributes());
}

}  // namespace
