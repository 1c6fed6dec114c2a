// The multi-viewer and the thumbnail strip in a real X11 window, over 20 real images (files of pydicom's
// corpus between dental radiographs made here), driven from outside with xdotool as a person would: page
// with the keyboard, select with Shift and Ctrl, and drag a strip cell onto a viewer item; the window's
// pixels, read back from the server, show what the items hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DCM_Datasets.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_MultiImage.h"
#include "Dcm_MultiViewer.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SyntheticRadiograph.h"
#include "Timer.h"
#include "X11Backend.h"
#include "X11Loop.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::LoopUntil;
using kestra::testing::LoopUntilShown;
using kestra::testing::ProcessServerEvents;
using kestra::testing::TWindowShot;
using kestra::testing::TXvfbServer;

// A dental radiograph of series Series; Shape varies the picture from one image to the next.
std::unique_ptr<TDicomDataset> Dental(const std::string& Series, int Instance) {
  constexpr int columns = 640, rows = 480;
  auto a = std::make_unique<TDicomAttributes>();
  kestra::testing::SetMonochrome12(*a, columns, rows);
  a->SetString(0x0028, 0x1050, "2048");
  a->SetString(0x0028, 0x1051, "4096");
  a->SetString(0x0008, 0x0060, "IO");
  a->SetString(0x0020, 0x000E, Series);
  a->SetString(0x0020, 0x0013, std::to_string(Instance));
  a->SetString(0x0008, 0x0018, Series + "." + std::to_string(Instance));
  const kestra::testing::TRadiographShape shape{120.0 + 25 * Instance, 90.0 + 10 * Instance,
                                                20 + 8 * Instance, 30};
  const std::vector<uint8_t> bytes =
      kestra::testing::LittleEndianBytes(kestra::testing::NoisyRadiograph(columns, rows, shape));
  kestra::testing::AddNativeFrame(*a, bytes.data(), bytes.size(), tsImplicitVRLittleEndian);
  return std::make_unique<TDicomDataset>(std::move(a));
}

bool Close(uint32_t A, uint32_t B, int Tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF)) > Tolerance) return false;
  return true;
}

TEST(X11MultiViewer, PagesSelectsAndTakesADropFromTheStrip) {
  const std::vector<std::string> corpusFiles = {
      "CT_small.dcm", "MR_small.dcm",   "MR_small_RLE.dcm", "JPGExtended.dcm",
      "JPEG2000.dcm", "SC_rgb_rle.dcm", "liver_1frame.dcm", "MR_small_jp2klossless.dcm"};
  if (!std::filesystem::exists(corpus::File(corpusFiles[0]))) {
    if (corpus::RequiredByCi()) FAIL() << "pydicom's corpus is missing";
    GTEST_SKIP() << "pydicom's corpus is missing";
  }
  KESTRA_ON_REAL_X11(server, restore);
  RegisterDicomImaging();
  LoadViewCursors();

  TDicomDatasets list(nullptr);
  for (int i = 1; i <= 6; ++i) list.AddDataset(Dental("1.2.826.0.1.7.1", i));
  for (const std::string& f : corpusFiles) list.AddFromFile(corpus::File(f).string());
  for (int i = 1; i <= 6; ++i) list.AddDataset(Dental("1.2.826.0.1.7.2", i));
  ASSERT_EQ(list.GetCount(), 20);

  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption("Kestra multi-viewer");
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 820, 620);
  auto* strip = new TDCMMultiImage(form.get());
  strip->SetParent(form.get());
  strip->SetBounds(0, 0, 800 + HorzScrollBarHeight(), 100);  // 8 cells of 100 x 100
  strip->SetDicomDatasets(&list);
  // The program lets cells be dragged once the pointer moves with the button down.
  strip->OnMouseDown = [strip](TObject*, TMouseButton Button, TShiftState, int, int) {
    if (Button == mbLeft) strip->BeginDrag(false);
  };
  auto* viewer = new TDicomMultiViewer(form.get());
  // The program's items take the keyboard focus when clicked.
  viewer->OnCreateDicomViewItem = [](TObject* Sender, int, int, TCustomDicomImage*& Item) {
    Item = new TDicomView(static_cast<TComponent*>(Sender));
    Item->Options |= pboAutoFocus;
  };
  viewer->SetParent(form.get());
  viewer->SetBounds(0, 110, 816, 500);
  viewer->SetColumns(2);
  viewer->SetRows(2);
  viewer->SetDicomDatasets(&list);
  ASSERT_EQ(strip->GetRow(), 8);
  ASSERT_EQ(viewer->ItemCount(), 4);
  form->Show();
  ASSERT_NE(form->GetHandle(), 0u);
  const std::string id = std::to_string(form->GetHandle());
  TWindowShot shot;
  auto capture = [&] { EXPECT_TRUE(LoopUntilShown(*form, &shot)) << "the paint did not reach the screen"; };
  auto shown = [&] {
    std::vector<int> out;
    for (int i = 0; i < viewer->ItemCount(); ++i)
      out.push_back(viewer->GetItem(i)->GetDatasets() != nullptr ? viewer->GetItem(i)->GetImageIndex() : -1);
    return out;
  };
  // The middle of every item on the screen shows the item's picture there (an empty item the viewer's
  // colour).
  auto checkItems = [&](const char* When) {
    capture();
    ASSERT_EQ(shot.Width, 820) << When;
    for (int i = 0; i < viewer->ItemCount(); ++i) {
      TCustomDicomImage* item = viewer->GetItem(i);
      const int x = item->GetWidth() / 2, y = item->GetHeight() / 2;
      const uint32_t screen =
          shot.At(viewer->GetLeft() + item->GetLeft() + x, viewer->GetTop() + item->GetTop() + y);
      if (item->GetCurrentAttributes() == nullptr) {
        EXPECT_EQ(screen, Color32(viewer->GetColor()) & 0xFFFFFF) << When << ": item " << i;
        continue;
      }
      TVemBitmap32& b = item->GetBitmap();
      const int bx = std::clamp(item->ScreenToImageX(x), 0, b.GetWidth() - 1);
      const int by = std::clamp(item->ScreenToImageY(y), 0, b.GetHeight() - 1);
      EXPECT_TRUE(Close(screen, b.GetPixelS(bx, by) & 0xFFFFFF, 24))
          << When << ": item " << i << " shows " << std::hex << screen << " for " << b.GetPixelS(bx, by);
    }
  };
  auto clickItem = [&](int Item, const std::string& Modifier) {
    TCustomDicomImage* item = viewer->GetItem(Item);
    const TPoint p{viewer->GetLeft() + item->GetLeft() + item->GetWidth() / 2,
                   viewer->GetTop() + item->GetTop() + item->GetHeight() / 2};
    ASSERT_EQ(TXvfbServer::Xdotool(
                  {"mousemove", "--sync", "--window", id, std::to_string(p.X), std::to_string(p.Y)}),
              0);
    if (!Modifier.empty()) {
      ASSERT_EQ(TXvfbServer::Xdotool({"keydown", Modifier}), 0);
    }
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "1"}), 0);
    if (!Modifier.empty()) {
      ASSERT_EQ(TXvfbServer::Xdotool({"keyup", Modifier}), 0);
    }
    LoopUntil([&] { return viewer->GetLastClickedItem() == item; });
  };

  EXPECT_TRUE(LoopUntil([&] {
    capture();
    return shot.Width == 820 && shot.At(200, 110 + 125) != 0;
  }));
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
  checkItems("at the start");

  // Page Down in the focused item: the next four data sets, the first of them real files.
  clickItem(0, "");
  ASSERT_EQ(TXvfbServer::Xdotool({"key", "--window", id, "Next"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return viewer->GetCurrentImage() == 4; }));
  EXPECT_EQ(shown(), (std::vector<int>{4, 5, 6, 7}));
  EXPECT_EQ(viewer->GetScrollBar()->GetPosition(), 4);
  checkItems("after Page Down");

  // Shift selects the data sets of the items from the last clicked one; Ctrl marks them for printing.
  clickItem(0, "");
  clickItem(2, "shift");
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(list.GetItem(i)->GetAttributes()->GetImageIsSelected0(), i >= 4 && i <= 6) << i;
  clickItem(3, "ctrl");
  for (int i : {4, 5}) EXPECT_FALSE(list.GetItem(i)->GetAttributes()->GetImageIsSelected1()) << i;
  for (int i : {6, 7}) EXPECT_TRUE(list.GetItem(i)->GetAttributes()->GetImageIsSelected1()) << i;
  capture();
  // The selection square at the top-left of a selected item, none on the unselected one.
  auto corner = [&](int Item) {
    TCustomDicomImage* item = viewer->GetItem(Item);
    return shot.At(viewer->GetLeft() + item->GetLeft() + 10, viewer->GetTop() + item->GetTop() + 10);
  };
  EXPECT_EQ(corner(1), 0xFFFF00u);
  EXPECT_NE(corner(3), 0xFFFF00u);

  // Drag the third strip cell (the third dental image) onto the second item: the viewer shows that data
  // set's series from it on.
  auto stripCell = [&](int Cell) {
    const TRect r = strip->GetCellRect(Cell);
    return TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2};
  };
  const TPoint from = stripCell(2);
  TCustomDicomImage* target = viewer->GetItem(1);
  const TPoint to{viewer->GetLeft() + target->GetLeft() + target->GetWidth() / 2,
                  viewer->GetTop() + target->GetTop() + target->GetHeight() / 2};
  ASSERT_EQ(TXvfbServer::Xdotool(
                {"mousemove", "--sync", "--window", id, std::to_string(from.X), std::to_string(from.Y)}),
            0);
  ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "1"}), 0);
  LoopUntil([&] { return strip->GetSelectedCell() == 2; });
  for (int step = 1; step <= 5; ++step) {
    const int x = from.X + (to.X - from.X) * step / 5, y = from.Y + (to.Y - from.Y) * step / 5;
    ASSERT_EQ(
        TXvfbServer::Xdotool({"mousemove", "--sync", "--window", id, std::to_string(x), std::to_string(y)}),
        0);
    ProcessServerEvents();
  }
  ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "1"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return viewer->GetCurrentImage() == 2; }));
  EXPECT_EQ(viewer->CurrentSeriesUID, "1.2.826.0.1.7.1");
  EXPECT_EQ(shown(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_TRUE(viewer->GetScrollBar()->GetVisible());  // 6 images of the series, 4 cells
  checkItems("after the drop");
  // Stepping on shows the rest of the series and leaves the cells of other series empty.
  clickItem(0, "");
  EXPECT_TRUE(viewer->GetItem(0)->Focused());
  for (int step = 0; step < 3; ++step) ASSERT_EQ(TXvfbServer::Xdotool({"key", "--window", id, "Down"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return viewer->GetCurrentImage() == 5; }));
  EXPECT_EQ(shown(), (std::vector<int>{5, -1, -1, -1}));
  checkItems("at the end of the series");
  form.reset();
  Application.ProcessMessages();
}

// The pointer to client point (X, Y) of Control.
int PointerTo(TControl& Control, int X, int Y) {
  const TPoint p = Control.ClientToScreen(TPoint{X, Y});
  return TXvfbServer::Xdotool({"mousemove", "--sync", std::to_string(p.X), std::to_string(p.Y)});
}

// A borderless form of 820 x 620, shown: a strip of 8 cells of 100 x 100 above a 2 x 2 multi-viewer, both
// over List. The strip's cells can be deleted, and dragged once the pointer moves with the button down.
struct TStripAndViewer {
  TStripAndViewer(TDicomDatasets& List, const std::string& Caption) {
    Form->SetCaption(Caption);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, 820, 620);
    Strip = new TDCMMultiImage(Form.get());
    Strip->SetParent(Form.get());
    Strip->SetBounds(0, 0, 800 + HorzScrollBarHeight(), 100);
    Strip->SetDicomDatasets(&List);
    Strip->CanDelete = true;
    Strip->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int, int) {
      if (Button == mbLeft) Strip->BeginDrag(false);
    };
    Viewer = new TDicomMultiViewer(Form.get());
    Viewer->SetParent(Form.get());
    Viewer->SetBounds(0, 110, 816, 500);
    Viewer->SetColumns(2);
    Viewer->SetRows(2);
    Viewer->SetDicomDatasets(&List);
    Form->Show();
  }
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TDCMMultiImage* Strip = nullptr;
  TDicomMultiViewer* Viewer = nullptr;
};

// The strip's delete asked twice by double clicks and answered in the real message box, then a drag: each
// double click after a question asks again, the viewer lays itself out over what is left and the drag drops
// the cell it started on.
TEST(X11MultiViewer, TheStripsDeleteAsksAtEveryDoubleClickAndTheViewerFollows) {
  KESTRA_ON_REAL_X11(server, restore);
  RegisterDicomImaging();
  LoadViewCursors();
  TDicomDatasets list(nullptr);
  for (int i = 1; i <= 12; ++i) list.AddDataset(Dental("1.2.826.0.1.7.1", i));
  std::vector<TDicomAttributes*> original;
  for (int i = 0; i < 12; ++i) original.push_back(list.GetItem(i)->GetAttributes());

  TStripAndViewer window(list, "Kestra strip and viewer");
  std::unique_ptr<TForm>& form = window.Form;
  TDCMMultiImage* strip = window.Strip;
  TDicomMultiViewer* viewer = window.Viewer;
  ASSERT_NE(form->GetHandle(), 0u);
  TX11Backend& backend = static_cast<TX11Backend&>(Application.Backend());

  // Every question is answered Yes from outside once its box shows.
  int questions = 0;
  TForm* answered = nullptr;
  TTimer watch(nullptr);
  watch.SetInterval(50);
  watch.SetOnTimer([&](TObject*) {
    TForm* box = Screen.GetActiveForm();
    if (box == nullptr || box == form.get() || box == answered || box->GetHandle() == 0 || !box->GetVisible())
      return;
    for (int i = 0; i < box->GetControlCount(); ++i) {
      auto* button = dynamic_cast<TButton*>(box->GetControl(i));
      if (button == nullptr || button->GetCaption() != "Yes") continue;
      answered = box;
      ++questions;
      PointerTo(*button, button->GetWidth() / 2, button->GetHeight() / 2);
      TXvfbServer::Xdotool({"click", "1"});
    }
  });
  watch.SetEnabled(true);
  auto doubleClickCell = [&](int Cell) {
    const TRect r = strip->GetCellRect(Cell);
    ASSERT_EQ(PointerTo(*strip, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), 0);
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
  };
  // What the items show, as positions in the list as it was made.
  auto shown = [&] {
    std::vector<int> out;
    for (int i = 0; i < viewer->ItemCount(); ++i) {
      const auto at = std::find(original.begin(), original.end(), viewer->GetItem(i)->GetCurrentAttributes());
      out.push_back(at == original.end() ? -1 : int(at - original.begin()));
    }
    return out;
  };
  // The screen shows in the middle of every item what the item holds.
  auto screenShowsItems = [&] {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = backend.Display().Capture(form->GetHandle(), width, height);
    if (width != 820) return false;
    for (int i = 0; i < viewer->ItemCount(); ++i) {
      TCustomDicomImage* item = viewer->GetItem(i);
      const int x = item->GetWidth() / 2, y = item->GetHeight() / 2;
      TVemBitmap32& b = item->GetBitmap();
      if (b.GetWidth() == 0) return false;
      const int bx = std::clamp(item->ScreenToImageX(x), 0, b.GetWidth() - 1);
      const int by = std::clamp(item->ScreenToImageY(y), 0, b.GetHeight() - 1);
      const size_t at = size_t(viewer->GetTop() + item->GetTop() + y) * size_t(width) +
                        size_t(viewer->GetLeft() + item->GetLeft() + x);
      if (!Close(pixels[at] & 0xFFFFFF, b.GetPixelS(bx, by) & 0xFFFFFF, 24)) return false;
    }
    return true;
  };
  EXPECT_TRUE(LoopUntil([&] { return screenShowsItems(); }));

  doubleClickCell(1);
  EXPECT_TRUE(LoopUntil([&] { return list.GetCount() == 11; }, 10000));
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(shown(), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_TRUE(LoopUntil([&] { return screenShowsItems(); }));

  // The first double click after the question asks again.
  doubleClickCell(1);
  EXPECT_TRUE(LoopUntil([&] { return list.GetCount() == 10; }, 10000));
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(shown(), (std::vector<int>{0, 3, 4, 5}));
  EXPECT_TRUE(LoopUntil([&] { return screenShowsItems(); }));
  watch.SetEnabled(false);

  // A drag of cell 5 drops that cell's data set.
  const TRect from = strip->GetCellRect(5);
  TCustomDicomImage* target = viewer->GetItem(1);
  ASSERT_EQ(PointerTo(*strip, (from.Left + from.Right) / 2, (from.Top + from.Bottom) / 2), 0);
  ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "1"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return strip->GetSelectedCell() == 5; }));
  // Each move is waited for until the window layer has seen the pointer there.
  for (int step = 1; step <= 5; ++step) {
    const TPoint p{target->GetWidth() / 2 * step / 5, target->GetHeight() / 2 * step / 5};
    ASSERT_EQ(PointerTo(*target, p.X, p.Y), 0);
    const TPoint screen = target->ClientToScreen(p);
    EXPECT_TRUE(LoopUntil([&] { return Screen.GetCursorPos() == screen; }));
  }
  EXPECT_TRUE(strip->TControl::Dragging());
  ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "1"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return viewer->GetCurrentImage() == 5; }));
  EXPECT_EQ(shown(), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_TRUE(LoopUntil([&] { return screenShowsItems(); }));

  // Marks show at once wherever the data set is: Ctrl in an item's top-left corner turns every selection
  // square on and off, and the print mark set in an item shows in its strip cell.
  auto screenAt = [&](TControl& Control, int X, int Y) {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = backend.Display().Capture(form->GetHandle(), width, height);
    const TPoint p = form->ScreenToClient(Control.ClientToScreen(TPoint{X, Y}));
    return width == 820 ? pixels[size_t(p.Y) * size_t(width) + size_t(p.X)] & 0xFFFFFF : 0u;
  };
  auto clickAt = [&](TControl& Control, int X, int Y, const std::string& Modifier) {
    ASSERT_EQ(PointerTo(Control, X, Y), 0);
    if (!Modifier.empty()) {
      ASSERT_EQ(TXvfbServer::Xdotool({"keydown", Modifier}), 0);
    }
    ASSERT_EQ(TXvfbServer::Xdotool({"click", "1"}), 0);
    if (!Modifier.empty()) {
      ASSERT_EQ(TXvfbServer::Xdotool({"keyup", Modifier}), 0);
    }
  };
  TCustomDicomImage* item0 = viewer->GetItem(0);
  TCustomDicomImage* item2 = viewer->GetItem(2);
  for (bool selected : {true, false}) {
    clickAt(*item0, 10, 10, "ctrl");
    EXPECT_TRUE(
        LoopUntil([&] { return list.GetItem(7)->GetAttributes()->GetImageIsSelected0() == selected; }));
    EXPECT_TRUE(LoopUntil([&] { return (screenAt(*item2, 10, 10) == 0xFFFF00u) == selected; })) << selected;
  }
  const TRect cell = strip->GetCellRect(7);  // the data set of item 2
  ASSERT_EQ(strip->CellDataset(7)->GetAttributes(), item2->GetCurrentAttributes());
  EXPECT_NE(screenAt(*strip, cell.Left + 5, cell.Top + 15), 0xFFFF00u);
  clickAt(*item2, item2->GetWidth() - 10, 10, "");
  EXPECT_TRUE(LoopUntil([&] { return screenAt(*strip, cell.Left + 5, cell.Top + 15) == 0xFFFF00u; }));
  form.reset();
  Application.ProcessMessages();
}

// The program changes the list from its own timer while the user is in the middle of something, in the real
// window: a data set goes while the strip's delete question is open, while a right drag windows an item and
// while a strip cell is dragged. Each ends on the data set it began on, or on nothing.
TEST(X11MultiViewer, AQuestionADragAndADropKeepTheirDataSetWhileTheProgramChangesTheList) {
  KESTRA_ON_REAL_X11(server, restore);
  RegisterDicomImaging();
  LoadViewCursors();
  TDicomDatasets list(nullptr);
  for (int i = 1; i <= 4; ++i) list.AddDataset(Dental("1.2.826.0.1.7.1", i));
  for (int i = 1; i <= 7; ++i) list.AddDataset(Dental("1.2.826.0.1.7.2", i));
  std::vector<TDicomAttributes*> original;
  for (int i = 0; i < list.GetCount(); ++i) original.push_back(list.GetItem(i)->GetAttributes());
  // What the list holds, as positions in the list as it was made.
  auto held = [&] {
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i)
      out.push_back(int(std::find(original.begin(), original.end(), list.GetItem(i)->GetAttributes()) -
                        original.begin()));
    return out;
  };

  TStripAndViewer window(list, "Kestra list changes");
  std::unique_ptr<TForm>& form = window.Form;
  TDCMMultiImage* strip = window.Strip;
  TDicomMultiViewer* viewer = window.Viewer;
  ASSERT_NE(form->GetHandle(), 0u);
  // Moves the pointer and waits until the window layer has seen it there.
  auto moveTo = [&](TControl& Control, int X, int Y) {
    ASSERT_EQ(PointerTo(Control, X, Y), 0);
    const TPoint screen = Control.ClientToScreen(TPoint{X, Y});
    ASSERT_TRUE(LoopUntil([&] { return Screen.GetCursorPos() == screen; }));
  };
  // The program's timer: Change runs at its first tick.
  std::function<void()> change;
  bool changed = false;
  TTimer timer(nullptr);
  timer.SetEnabled(false);
  timer.SetInterval(20);
  timer.SetOnTimer([&](TObject*) {
    timer.SetEnabled(false);
    change();
    changed = true;
  });
  auto changeNow = [&](std::function<void()> Change) {
    change = std::move(Change);
    changed = false;
    timer.SetEnabled(true);
    ASSERT_TRUE(LoopUntil([&] { return changed; }));
  };
  EXPECT_TRUE(LoopUntilShown(*form));

  // The question about cell 2: the program deletes data set 0 while it is open, then the user answers Yes.
  int questions = 0;
  TTimer watch(nullptr);
  watch.SetInterval(50);
  watch.SetOnTimer([&](TObject*) {
    TForm* box = Screen.GetActiveForm();
    if (box == nullptr || box == form.get() || box->GetHandle() == 0 || !box->GetVisible() || questions > 0)
      return;
    for (int i = 0; i < box->GetControlCount(); ++i) {
      auto* button = dynamic_cast<TButton*>(box->GetControl(i));
      if (button == nullptr || button->GetCaption() != "Yes") continue;
      ++questions;
      list.DeleteDataset(0);
      PointerTo(*button, button->GetWidth() / 2, button->GetHeight() / 2);
      TXvfbServer::Xdotool({"click", "1"});
    }
  });
  watch.SetEnabled(true);
  const TRect cell2 = strip->GetCellRect(2);
  ASSERT_EQ(PointerTo(*strip, (cell2.Left + cell2.Right) / 2, (cell2.Top + cell2.Bottom) / 2), 0);
  ASSERT_EQ(TXvfbServer::Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return list.GetCount() == 9; }, 10000));
  watch.SetEnabled(false);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(held(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10}));

  // A right drag windows item 1 (data set 3 of the first series); the program deletes data set 1, the first
  // item's, meanwhile: item 1 shows the second series' first data set from then on, and the drag is over.
  ASSERT_EQ(viewer->GetItem(1)->GetCurrentAttributes(), original[3]);
  std::vector<int> widths(original.size());
  for (size_t i = 3; i < original.size(); ++i) widths[i] = original[i]->GetImageData()->WindowWidth;
  TCustomDicomImage* item = viewer->GetItem(1);
  const int x = item->GetWidth() / 2, y = item->GetHeight() / 2;
  moveTo(*item, x, y);
  ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "3"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return item->MouseIsDown; }));
  for (int step = 1; step <= 6; ++step) {
    if (step == 3) {
      changeNow([&] { list.DeleteDataset(0); });
      EXPECT_EQ(item->GetCurrentAttributes(), original[4]);
      EXPECT_FALSE(item->MouseIsDown);
    }
    moveTo(*item, x + 12 * step, y + 6 * step);
    EXPECT_TRUE(LoopUntilShown(*form));  // a paint between the moves: each move windows
  }
  ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "3"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return GetCaptureControl() == nullptr; }));
  EXPECT_NE(original[3]->GetImageData()->WindowWidth, widths[3]);
  for (size_t i = 4; i < original.size(); ++i)
    EXPECT_EQ(original[i]->GetImageData()->WindowWidth, widths[i]) << "data set " << i;

  // Strip cell 1 (data set 4) dragged onto item 0; the program deletes it before the drop: nothing is
  // dropped, the viewer stays where it is.
  ASSERT_EQ(held(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(viewer->GetCurrentImage(), 0);
  const TRect cell1 = strip->GetCellRect(1);
  moveTo(*strip, (cell1.Left + cell1.Right) / 2, (cell1.Top + cell1.Bottom) / 2);
  ASSERT_EQ(TXvfbServer::Xdotool({"mousedown", "1"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return strip->GetSelectedCell() == 1; }));
  TCustomDicomImage* target = viewer->GetItem(0);
  for (int step = 1; step <= 5; ++step) {
    moveTo(*target, target->GetWidth() / 2 * step / 5, target->GetHeight() / 2 * step / 5);
    if (step == 2) {
      ASSERT_TRUE(strip->TControl::Dragging());
      changeNow([&] { list.DeleteDataset(1); });
    }
  }
  ASSERT_EQ(TXvfbServer::Xdotool({"mouseup", "1"}), 0);
  EXPECT_TRUE(LoopUntil([&] { return !strip->TControl::Dragging(); }));
  EXPECT_EQ(viewer->GetCurrentImage(), 0);
  EXPECT_EQ(viewer->GetItem(0)->GetCurrentAttributes(), original[3]);
  // The screen shows it: item 0's middle as its bitmap has it.
  TWindowShot shot;
  EXPECT_TRUE(LoopUntilShown(*form, &shot));
  TVemBitmap32& b = target->GetBitmap();
  const int bx = std::clamp(target->ScreenToImageX(target->GetWidth() / 2), 0, b.GetWidth() - 1);
  const int by = std::clamp(target->ScreenToImageY(target->GetHeight() / 2), 0, b.GetHeight() - 1);
  EXPECT_TRUE(
      Close(shot.At(viewer->GetLeft() + target->GetWidth() / 2, viewer->GetTop() + target->GetHeight() / 2),
            b.GetPixelS(bx, by) & 0xFFFFFF, 24));
  form.reset();
  Application.ProcessMessages();
}

}  // namespace
