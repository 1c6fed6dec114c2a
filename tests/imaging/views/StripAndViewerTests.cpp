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

#include "CalibrateForm.h"
#include "Classes.h"
#include "Clock.h"
#include "DCM_DrawObject.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_MultiImage.h"
#include "Dcm_MultiViewer.h"
#include "DicomInputQuery.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "HookGuard.h"
#include "MultiViewTestSupport.h"
#include "ServerClick.h"
#include "StdCtrls.h"
#include "TempFolder.h"
#include "TestRobot.h"
#include "Timer.h"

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

// The strip asks to delete at a double click told by the X server's time stamps of the presses, as the X11
// backend hands them to the dispatch: not at two clicks made while the program was busy and handled back to
// back, but at a quick double click whose first press keeps the program busy.
TEST_F(StripAndViewer, TheDeleteQuestionComesAtADoubleClickByTheServersTimeStamps) {
  TManualClock clock;
  TClockScope clockScope(clock);
  Show({6});
  Strip->CanDelete = true;
  struct Case {
    const char* name;
    std::uint32_t gap;      // between the server's stamps of the two presses
    std::int64_t handling;  // how long the program is busy with the first press
    bool asks;
  };
  const Case cases[] = {{"800 ms apart, handled back to back", 800, 0, false},
                        {"80 ms apart, handled 700 ms apart", 80, 700, true}};
  std::uint32_t stamp = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t asked = Robot.MessageBoxes().size();
    Robot.QueueMessageBoxAnswer(IDNO);
    int presses = 0;
    Strip->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
      if (presses++ == 0) clock.Advance(c.handling);
    };
    const TPoint at = Form->ScreenToClient(Strip->ClientToScreen(CellMiddle(1)));
    for (const std::uint32_t time : {stamp, stamp + c.gap})
      kestra::testing::DispatchServerClick(Form->GetHandle(), at.X, at.Y, time);
    EXPECT_EQ(Robot.MessageBoxes().size() - asked, c.asks ? 1u : 0u);
    EXPECT_EQ(List->GetCount(), 6);
    stamp += 10000;
  }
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

// ---- The list changed by the program while a question, a drag or a drop is under way ----

// What the program does from its timer while a dialog about a draw object of a viewer item is open.
enum class TMeanwhile { FirstDeleted, OwnDeleted, ListFreed, ReadAgain, ItemFreed };

const char* Describe(TMeanwhile Change) {
  switch (Change) {
    case TMeanwhile::FirstDeleted:
      return "data set 0 deleted";
    case TMeanwhile::OwnDeleted:
      return "its own data set deleted";
    case TMeanwhile::ListFreed:
      return "the list freed";
    case TMeanwhile::ReadAgain:
      return "its data set read again";
    default:
      return "its item freed";
  }
}

// The same controls on a manual clock, with a program's timer that changes the list (or the viewer) once, at
// its first tick.
struct StripAndViewerInTime : StripAndViewer {
  StripAndViewerInTime() {
    Timer.SetEnabled(false);
    Timer.SetInterval(50);
    Timer.SetOnTimer([this](TObject*) {
      Timer.SetEnabled(false);
      if (Change) Change();
    });
  }
  ~StripAndViewerInTime() override { Application.MessageBoxHandler = nullptr; }

  // Starts the program's timer and lets it tick.
  void Tick() {
    Timer.SetEnabled(true);
    Clock.Advance(60);
    Robot.ProcessMessages();
  }
  // What the list holds, as positions in the list as it was filled; -2 for a data set added since.
  std::vector<int> Held() const {
    std::vector<int> out;
    for (int i = 0; i < List->GetCount(); ++i) {
      const auto at = std::find(Original.begin(), Original.end(), List->GetItem(i)->GetAttributes());
      out.push_back(at == Original.end() ? -2 : int(at - Original.begin()));
    }
    return out;
  }
  void Refill(const std::vector<int>& Series, int Current = 0) {
    List->Clear();
    Original.clear();
    Show(Series, Current);
  }
  // The change of the program's timer that Change names, about Dataset (the one item 3 shows).
  std::function<void()> Meanwhile(TMeanwhile Change, TDicomDataset* Dataset) {
    switch (Change) {
      case TMeanwhile::FirstDeleted:
        return [this] { List->DeleteDataset(0); };
      case TMeanwhile::OwnDeleted:
        return [this, Dataset] { List->DeleteDataset(List->IndexOfDataset(Dataset)); };
      case TMeanwhile::ListFreed:
        return [this] { List.reset(); };
      case TMeanwhile::ReadAgain:
        // As a program that reads the file of a data set again: its element list, and the image and
        // objects made from it, are made anew.
        return [Dataset] {
          TMemoryStream stream;
          Dataset->SaveToStream(&stream, true, tsExplicitVRLittleEndian);
          stream.SetPosition(0);
          Dataset->LoadFromStream(&stream);
        };
      default:
        // A new layout of the viewer has no place for item 3.
        return [this] { Viewer->SetColumns(1); };
    }
  }

  TManualClock Clock;
  TClockScope ClockScope{Clock};
  TTimer Timer{nullptr};
  std::function<void()> Change;
};

// Yes deletes the data set the question was about, wherever the list has moved it while the question was
// open, and nothing when it has left the list meanwhile: never the one that moved into its cell.
TEST_F(StripAndViewerInTime, TheDeleteQuestionDeletesTheDataSetItAskedAbout) {
  std::vector<std::string> rows;
  HookGuard<TCachedImageRowDelete> cache(SetCachedImageRowDelete,
                                         [&](const std::string& UID) { rows.push_back(UID); });
  struct Case {
    const char* Name;
    std::function<void(StripAndViewerInTime&)> Change;
    std::vector<int> Left;
    std::vector<std::string> Rows;  // the cache rows deleted
  };
  const std::vector<Case> cases = {
      {"nothing changes", nullptr, {0, 1, 3, 4, 5}, {"1.2.3.1.3"}},
      {"data set 0 is deleted",
       [](StripAndViewerInTime& T) { T.List->DeleteDataset(0); },
       {1, 3, 4, 5},
       {"1.2.3.1.3"}},
      {"a data set comes first",
       [](StripAndViewerInTime& T) { T.List->InsertDataset(0, multiview::MakeImage({})); },
       {-2, 0, 1, 3, 4, 5},
       {"1.2.3.1.3"}},
      {"the data set asked about is deleted",
       [](StripAndViewerInTime& T) {
         T.List->DeleteDataset(T.List->IndexOfDataset(T.Strip->CellDataset(2)));
       },
       {0, 1, 3, 4, 5},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Refill({6});
    Strip->CanDelete = true;
    rows.clear();
    Change = [&] {
      if (c.Change) c.Change(*this);
    };
    std::vector<std::string> asked;
    Application.MessageBoxHandler = [&](const std::string& Text, const std::string&, unsigned) {
      asked.push_back(Text);
      Tick();  // the program's timer runs while the question is open
      return IDYES;
    };
    ClickCell(2);
    Robot.DoubleClick(*Strip, CellMiddle(2).X, CellMiddle(2).Y);
    Robot.AdvanceTime(1000);
    EXPECT_EQ(asked, std::vector<std::string>{"Are you confirm delete the image"});
    EXPECT_EQ(Held(), c.Left);
    EXPECT_EQ(rows, c.Rows);
  }
}

// A right drag windows the data set it began on. When the program deletes the data set of the first item
// meanwhile, the dragged item shows the next data set (of the other series): the drag ends there, as its
// release would end it, and neither that data set nor its series gets the window.
TEST_F(StripAndViewerInTime, AWindowDragEndsWhenItsItemIsGivenAnotherDataSet) {
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "data set 0 deleted during the drag" : "the list unchanged");
    Refill({4, 7});
    ASSERT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3}));
    std::vector<int> before;
    for (TDicomAttributes* a : Original) before.push_back(a->GetImageData()->WindowWidth);
    Change = [this] { List->DeleteDataset(0); };
    TCustomDicomImage& item = Item(3);
    const int x = item.GetWidth() / 2, y = item.GetHeight() / 2;
    Robot.MoveTo(item, x, y);
    Robot.Press(mbRight);
    for (int step = 1; step <= 6; ++step) {
      if (step == 3 && deleting) {
        Tick();
        ASSERT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_FALSE(item.MouseIsDown);
        EXPECT_EQ(item.GetRightMouseInteract(), miNone);  // the drag's window tool is gone, as at a release
      }
      Robot.MoveTo(item, x + 10 * step, y + 5 * step);
      Robot.ProcessMessages();  // a paint between the moves: each move windows
    }
    Robot.Release(mbRight);
    for (size_t i = 0; i < Original.size(); ++i) {
      if (deleting && i == 0) continue;  // gone
      const bool changed = Original[i]->GetImageData()->WindowWidth != before[i];
      const bool expected = i < 4 && (!deleting || i == 3);  // the series A, or only the dragged one
      EXPECT_EQ(changed, expected) << "data set " << i;
    }
  }
}

// The magnifier of a left drag goes with the drag, and does not come back over the data set shown now.
TEST_F(StripAndViewerInTime, TheMagnifierGoesWhenItsItemIsGivenAnotherDataSet) {
  Refill({6});
  TCustomDicomImage& item = Item(3);
  item.SetLeftMouseInteract(miMagnifier);
  Robot.AdvanceTime(1000);
  Robot.MoveTo(item, 40, 30);
  Robot.Press(mbLeft);
  Robot.MoveTo(item, 60, 50);
  ASSERT_TRUE(item.GetMagnifier()->GetVisible());
  Change = [this] { List->DeleteDataset(0); };
  Tick();
  ASSERT_EQ(item.GetCurrentAttributes(), Original[4]);
  EXPECT_FALSE(item.MouseIsDown);
  EXPECT_FALSE(item.GetMagnifier()->GetVisible());
  Robot.MoveTo(item, 150, 120);
  EXPECT_FALSE(item.GetMagnifier()->GetVisible());
  Robot.Release(mbLeft);
}

// A draw object grabbed in an item whose data set moves to another item meanwhile is let go where the
// drag had put it: it does not follow the pointer later, when its data set is shown under it.
TEST_F(StripAndViewerInTime, AGrabbedDrawObjectIsLetGoWhenItsItemIsGivenAnotherDataSet) {
  Refill({6});
  TDicomImage& image = *Original[3]->GetImageData();
  TDicomDrawObject* ruler = image.DrawObjects->AddObject(2);
  ruler->AddPoint(2, 6);
  ruler->AddPoint(14, 6);
  image.DrawObjects->SetCurrentObject(nullptr);
  TCustomDicomImage& item = Item(3);
  Robot.Surface(item);
  const int x = image.Mapper->ImageToScreenX(8), y = image.Mapper->ImageToScreenY(6);
  Robot.MoveTo(item, x, y);
  Robot.Press(mbLeft);
  ASSERT_EQ(image.DrawObjects->GetCurrentObject(), ruler);
  Robot.MoveTo(item, x + 12, y);
  const float moved = ruler->GetPointX(0);
  ASSERT_GT(moved, 2.0f);
  Change = [this] { List->DeleteDataset(0); };
  Tick();
  ASSERT_EQ(Item(2).GetCurrentAttributes(), Original[3]);
  Robot.MoveTo(item, x + 40, y);
  Robot.Release(mbLeft);
  // The pointer over the object in the item that shows it now.
  Robot.Surface(Item(2));
  Robot.MoveTo(Item(2), image.Mapper->ImageToScreenX(8), image.Mapper->ImageToScreenY(6));
  Robot.MoveTo(Item(2), image.Mapper->ImageToScreenX(8) + 30, image.Mapper->ImageToScreenY(6) + 20);
  EXPECT_EQ(ruler->GetPointX(0), moved);
  EXPECT_EQ(ruler->GetPointY(0), 6.0f);
}

// A strip cell dragged onto a viewer item drops the data set the drag began on, wherever the list has moved
// it meanwhile, and nothing when it has left the list: never the data set that moved into the cell.
TEST_F(StripAndViewerInTime, ADropTakesTheDataSetItsDragBeganOnOrNothing) {
  Strip->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int, int) {
    if (Button == mbLeft) Strip->BeginDrag(false);
  };
  struct Case {
    const char* Name;
    std::function<void(StripAndViewerInTime&)> Change;
    int Current;  // the viewer's current image after the drop
    int First;    // what its first item shows then (a position in the list as it was filled)
  };
  const std::vector<Case> cases = {
      {"nothing changes", nullptr, 2, 2},
      {"data set 0 is deleted", [](StripAndViewerInTime& T) { T.List->DeleteDataset(0); }, 1, 2},
      {"the dragged data set is deleted", [](StripAndViewerInTime& T) { T.List->DeleteDataset(2); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Refill({10});
    ASSERT_EQ(Viewer->GetCurrentImage(), 0);
    Change = [&] {
      if (c.Change) c.Change(*this);
    };
    Robot.AdvanceTime(1000);  // a press of its own, not the second of a double click
    Robot.MoveTo(*Strip, CellMiddle(2).X, CellMiddle(2).Y);
    Robot.Press(mbLeft);
    Robot.MoveTo(*Strip, CellMiddle(2).X + 20, CellMiddle(2).Y + 20);
    ASSERT_TRUE(Strip->TControl::Dragging());
    Tick();
    Robot.MoveTo(Item(1), 40, 40);
    Robot.MoveTo(Item(1), 50, 50);
    Robot.Release(mbLeft);
    EXPECT_FALSE(Strip->TControl::Dragging());
    EXPECT_EQ(Viewer->GetCurrentImage(), c.Current);
    EXPECT_EQ(Shown()[0], c.First);
  }
}

// A dialog about a draw object of an item (the calibration of a line, the text of an arrow, the text of a new
// text object) is about the data set of that object: when the program deletes data set 0 while it is open,
// the item shows another data set by the time of the answer, which goes to the object's data set all the
// same; when the program deletes the object's data set, the answer goes nowhere. So it does when the object
// goes with its image (the data set read again), or when the item that asked goes (a new layout of the
// viewer): nothing of them is touched after the dialog.
TEST_F(StripAndViewerInTime, ADialogAboutADrawObjectAnswersForItsDataSetOrForNothing) {
  TempFolder folder;
  DicomInputQueryIniFileName = folder / "DeDuze.ini";
  struct Restore {
    ~Restore() { DicomInputQueryIniFileName.clear(); }
  } restore;
  HookGuard<TDrawObjectTextQuery> query(SetDrawObjectTextQuery, [this](std::string& Value) {
    Tick();
    Value = "caries";
  });
  struct Case {
    int Kind;  // 1 and 11: a double click on such an object; 14: a new text object by two clicks
    TMeanwhile Change;
  };
  std::vector<Case> cases;
  for (const int kind : {1, 11, 14})
    for (const TMeanwhile change : {TMeanwhile::FirstDeleted, TMeanwhile::OwnDeleted})
      cases.push_back({kind, change});
  for (const int kind : {1, 11})
    for (const TMeanwhile change : {TMeanwhile::ReadAgain, TMeanwhile::ItemFreed})
      cases.push_back({kind, change});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + ": " + Describe(c.Change));
    Viewer->SetColumns(2);
    Refill({6});
    TCustomDicomImage& item = Item(3);
    TDicomImage& image = *Original[3]->GetImageData();
    Robot.Surface(item);
    const int x0 = image.Mapper->ImageToScreenX(2), x1 = image.Mapper->ImageToScreenX(14);
    const int y = image.Mapper->ImageToScreenY(6);
    Change = Meanwhile(c.Change, List->GetItem(3));
    Robot.AdvanceTime(1000);
    if (c.Kind == 14) {
      item.SetDrawObjectKind(14);
      Robot.Click(item, x0, y);
      Robot.Click(item, x1, y);
    } else {
      TDicomDrawObject* object = image.DrawObjects->AddObject(c.Kind);
      object->AddPoint(2, 6);
      object->AddPoint(14, 6);
      image.DrawObjects->SetCurrentObject(nullptr);
      Robot.QueueModal([this](TForm& Form) {
        Tick();
        if (auto* calibrate = dynamic_cast<TCalibrateForm*>(&Form)) {
          calibrate->RadioGroup1->SetItemIndex(1);
          calibrate->SetModalResult(mrOk);
        } else {
          auto& input = static_cast<TDicomInputQueryForm&>(Form);
          input.ComboBox1->SetText("caries");
          input.SetModalResult(mrOk);
        }
      });
      Robot.DoubleClick(item, (x0 + x1) / 2, y);
      Robot.AdvanceTime(1000);
    }
    if (c.Change == TMeanwhile::ReadAgain) {
      // The object went with the image it was on; the data set got no spacing.
      ASSERT_EQ(Item(3).GetCurrentAttributes(), Original[3]);
      EXPECT_EQ(Original[3]->Find(0x0028, 0x0030), nullptr);
      EXPECT_EQ(Original[3]->GetImageData()->DrawObjects->GetCount(), 0);
      continue;
    }
    if (c.Change == TMeanwhile::ItemFreed) {
      // The object and its data set are still there, but the item that asked is not.
      ASSERT_EQ(Viewer->ItemCount(), 2);
      EXPECT_EQ(Original[3]->Find(0x0028, 0x0030), nullptr);
      ASSERT_EQ(image.DrawObjects->GetCount(), 1);
      EXPECT_EQ(image.DrawObjects->GetItem(0)->Text, "");
      continue;
    }
    // The data set shown in the item now got nothing.
    ASSERT_EQ(item.GetCurrentAttributes(), Original[4]);
    EXPECT_EQ(Original[4]->Find(0x0028, 0x0030), nullptr);
    EXPECT_EQ(Original[4]->GetImageData()->DrawObjects->GetCount(), 0);
    if (c.Change == TMeanwhile::OwnDeleted) continue;
    ASSERT_EQ(image.DrawObjects->GetCount(), 1);
    if (c.Kind == 1)
      EXPECT_NE(Original[3]->Find(0x0028, 0x0030), nullptr);
    else
      EXPECT_EQ(image.DrawObjects->GetItem(0)->Text, "caries");
  }
}

// A new text or arrow object asks for its text at the release that finishes it, whether a double click (whose
// second press the view swallows) or two single clicks made it. While the text box is open the program takes
// away what the release holds; the release then ends without touching it. When the data set goes before the
// double click's last release, that release is the end of a press on a data set that has gone: it finishes
// nothing, asks nothing and opens no pop-up over the item left empty.
TEST_F(StripAndViewerInTime, ANewTextOrArrowEndsWhereTheProgramLeftItWhileItAskedForTheText) {
  TempFolder folder;
  DicomInputQueryIniFileName = folder / "DeDuze.ini";
  struct Restore {
    ~Restore() { DicomInputQueryIniFileName.clear(); }
  } restore;
  int popups = 0;
  Viewer->OnCustomPopupMenuPopup = [&](TObject*) { ++popups; };
  Viewer->OnCustomDrawObjectPopupMenuPopup = [&](TObject*) { ++popups; };
  enum class TGesture { DoubleClick, TwoClicks, GoneBeforeLastRelease };
  struct Case {
    TMeanwhile Change;
    int Kind;
    TGesture Gesture;
  };
  std::vector<Case> cases;
  for (const TMeanwhile change :
       {TMeanwhile::OwnDeleted, TMeanwhile::ListFreed, TMeanwhile::ReadAgain, TMeanwhile::ItemFreed})
    for (const int kind : {11, 14})
      for (const TGesture gesture : {TGesture::DoubleClick, TGesture::TwoClicks})
        cases.push_back({change, kind, gesture});
  for (const TMeanwhile change : {TMeanwhile::OwnDeleted, TMeanwhile::ListFreed})
    for (const int kind : {11, 14}) cases.push_back({change, kind, TGesture::GoneBeforeLastRelease});
  for (const Case& c : cases) {
    const char* gestures[] = {"a double click", "two clicks", "gone before the double click's last release"};
    SCOPED_TRACE(std::string(Describe(c.Change)) + ", kind " + std::to_string(c.Kind) + ", " +
                 gestures[int(c.Gesture)]);
    if (List == nullptr) List = std::make_unique<TDicomDatasets>(nullptr);
    Viewer->SetColumns(2);
    Refill({4});
    TCustomDicomImage& item = Item(3);
    Robot.Surface(item);
    item.SetDrawObjectKind(uint8_t(c.Kind));
    TDicomImage* image = Original[3]->GetImageData();
    const int x0 = image->Mapper->ImageToScreenX(2), x1 = image->Mapper->ImageToScreenX(14);
    const int y = image->Mapper->ImageToScreenY(6);
    Change = Meanwhile(c.Change, List->GetItem(3));
    int asked = 0;
    const bool asks = c.Gesture != TGesture::GoneBeforeLastRelease;
    if (asks) {
      Robot.QueueModal([&](TForm& Form) {
        ++asked;
        Tick();
        auto& input = static_cast<TDicomInputQueryForm&>(Form);
        input.ComboBox1->SetText("caries");
        input.SetModalResult(mrOk);
      });
    }
    popups = 0;
    Robot.AdvanceTime(1000);
    switch (c.Gesture) {
      case TGesture::DoubleClick:
        Robot.DoubleClick(item, x0, y);
        break;
      case TGesture::TwoClicks:
        Robot.Click(item, x0, y);
        Robot.Click(item, x1, y);
        break;
      case TGesture::GoneBeforeLastRelease:
        Robot.MoveTo(item, x0, y);
        Robot.Press(mbLeft);
        Robot.Release(mbLeft);
        Robot.Press(mbLeft);
        Tick();
        Robot.Release(mbLeft);
        break;
    }
    Robot.AdvanceTime(1000);
    EXPECT_EQ(asked, asks ? 1 : 0);
    EXPECT_EQ(popups, 0);
    switch (c.Change) {
      case TMeanwhile::ReadAgain:
        // The object went with the image it was made on; the image made again has none.
        EXPECT_EQ(Item(3).GetCurrentAttributes(), Original[3]);
        EXPECT_EQ(Original[3]->GetImageData()->DrawObjects->GetCount(), 0);
        break;
      case TMeanwhile::ItemFreed:
        // The item went; the object is its data set's, whose list gave it the text asked for.
        ASSERT_EQ(Viewer->ItemCount(), 2);
        ASSERT_EQ(image->DrawObjects->GetCount(), 1);
        EXPECT_EQ(image->DrawObjects->GetItem(0)->Text, "caries");
        break;
      default:
        EXPECT_EQ(Item(3).GetCurrentAttributes(), nullptr);  // nothing left for the fourth item
        break;
    }
  }
}

}  // namespace
