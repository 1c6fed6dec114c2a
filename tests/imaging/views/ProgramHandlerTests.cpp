// A program may free a control, or read again or delete its data set, in any event handler of the image
// views, the multi-viewer and the thumbnail strip, a modal loop and a paint of theirs included. One row per
// event and gesture that fires it, with where the program's handler goes; each row runs with every kind of
// handler. The controls go on only with what is still there afterwards (the sanitizers and valgrind see any
// other access), and the rest of the gesture goes to whatever is left under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CalibrateForm.h"
#include "Classes.h"
#include "Clock.h"
#include "DCM_DrawObject.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "Dcm_MultiImage.h"
#include "Dcm_MultiViewer.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "MultiViewTestSupport.h"
#include "RangeBars.h"
#include "StdCtrls.h"
#include "TestRobot.h"

namespace {

// The control whose gesture fires the event: an item of the multi-viewer, the strip or a view of its own.
enum class TSender { Item, Strip, View };

// What the program's handler does, the first time it runs.
enum class TDoes { FreeSender, FreeHolder, ReadAgain, Delete };

// What the handler does, said for the trace.
const char* const kDoes[] = {"frees the control", "frees the item's viewer, or the form",
                             "reads its data set again", "deletes its data set"};

// The data set read again from what it holds: its element lists and image are made anew.
void ReadAgain(TDicomDataset& Dataset) {
  // Saving to one memory stream and loading from it rebuilds the data set in place, so a control
  // that kept its old element lists or image is left holding what the load replaced.
  TMemoryStream stream;
  Dataset.SaveToStream(&stream, true, tsExplicitVRLittleEndian);
  // The save leaves the position at the stream's end; without the rewind the load would start
  // there and find nothing to read.
  stream.SetPosition(0);
  Dataset.LoadFromStream(&stream);
}

// A form with the strip (4 cells), a 2 x 2 multi-viewer and a view of its own over one list: six images of a
// series, the last of them wider than the others, then a three-frame image of another. The viewer shows data
// sets 0 to 3, the view data set 4. Another list holds two images of another size and a large one.
struct TScene {
  // The lists are filled before any control exists, so each control meets complete lists when they
  // are set; the lifetimes are taken last, once the item and the others exist.
  explicit TScene(TTestRobot& R) : Robot(R) {
    RegisterDicomImaging();
    // Data sets 0 to 4 are this series' first five instances; the wide image then becomes data set
    // 5 and the three-frame one data set 6, the index the multi-frame rows pass to SetImageIndex
    // and SetCurrentImage.
    multiview::AddSeries(*List, "1.2.3.1", 1, 5);
    multiview::TImage wide;
    wide.Instance = 6;
    // Only Columns is set apart from the instance, so data set 5 differs from its series in width,
    // which the rows about a step to an image of another size need.
    wide.Columns = 24;
    List->AddDataset(multiview::MakeImage(wide));
    multiview::TImage cine;
    cine.Series = "1.2.3.2";
    cine.Frames = 3;
    List->AddDataset(multiview::MakeImage(cine));
    // Other gets three data sets: for i = 1 and 2 the image is 20 by 12, for i = 3 it is 64 by 48,
    // the large one that selecting shows at index 2.
    for (int i = 1; i <= 3; ++i) {
      multiview::TImage other;
      other.Series = "1.2.9.9";
      other.Instance = i;
      other.Columns = i < 3 ? 20 : 64;
      other.Rows = i < 3 ? 12 : 48;
      Other->AddDataset(multiview::MakeImage(other));
    }
    Form->SetBounds(0, 0, 840, 420);
    Strip = new TDCMMultiImage(Form.get());
    // Without the automatic grid the strip keeps the four cells set below whatever its size; the
    // one row that wants the grid to follow a resize switches it back on.
    Strip->AutoGrid = false;
    Strip->SetParent(Form.get());
    // The width adds one scroll bar's thickness to 400, so the cells keep 400 pixels when the bar
    // shows.
    Strip->SetBounds(0, 0, 400 + HorzScrollBarHeight(), 100);
    Strip->SetRowColumn(4, 1);
    Viewer = new TDicomMultiViewer(Form.get());
    Viewer->SetParent(Form.get());
    // With two columns and two rows, 416 by 300 splits into items of 208 by 150, the kW and kH the
    // item gestures aim at.
    Viewer->SetBounds(0, 110, 416, 300);
    Viewer->SetColumns(2);
    Viewer->SetRows(2);
    View = new TDicomView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(430, 110, 400, 300);
    Strip->SetDicomDatasets(List.get());
    Viewer->SetDicomDatasets(List.get());
    // Current image 0 puts data sets 0 to 3 in the four items, item 0 showing data set 0.
    Viewer->SetCurrentImage(0);
    View->SetDatasets(List.get());
    // Data set 4 is the last of the series before the wide data set 5, so one step forward from it
    // changes the image's size.
    View->SetImageIndex(4);
    // Item and the four lifetimes are taken only now, once the lists are set, so There can later
    // tell whether each control is still alive.
    Item = Viewer->GetItem(0);
    ItemLife = Item->GetLifetime();
    StripLife = Strip->GetLifetime();
    ViewLife = View->GetLifetime();
    ViewerLife = Viewer->GetLifetime();
    Form->Show();
    Robot.Surface(*Form);
  }

  // The controls while they are there (and their form with them); nullptr once gone.
  TControl* There(TControl* Control, const std::weak_ptr<const void>& Life) const {
    // A reset Form makes every control count as gone at once, since all three were created with
    // the form as owner; otherwise the control's own lifetime decides, e.g. after FreeSender on
    // the strip only StripThere returns nullptr.
    return Form != nullptr && !Life.expired() ? Control : nullptr;
  }
  TControl* ItemThere() const { return There(Item, ItemLife); }
  // The row is about item Index of the viewer.
  void AboutItem(int Index) {
    // The lifetime is taken again with the item, or ItemThere would keep answering for the old
    // item 0.
    Item = Viewer->GetItem(Index);
    ItemLife = Item->GetLifetime();
  }
  TControl* StripThere() const { return There(Strip, StripLife); }
  TControl* ViewThere() const { return There(View, ViewLife); }
  TControl* Sender(TSender S) const {
    return S == TSender::Item ? ItemThere() : S == TSender::Strip ? StripThere() : ViewThere();
  }

  // The steps of a gesture: each goes on while the form is there, and one aimed at a control that has gone
  // is left out.
  void MoveTo(TControl* Control, int X, int Y, TShiftState Shift = 0) {
    // A null Control means the target went earlier in the gesture, so the move is dropped rather
    // than aimed at freed memory.
    if (Control != nullptr) Robot.MoveTo(*Control, X, Y, Shift);
  }
  void Press(TMouseButton Button, TShiftState Shift = 0) {
    // Press and Release name no control: the robot acts at the pointer's last place, on whatever
    // is under it by then, so only the form has to be there.
    if (Form != nullptr) Robot.Press(Button, Shift);
  }
  void Release(TMouseButton Button, TShiftState Shift = 0) {
    if (Form != nullptr) Robot.Release(Button, Shift);
  }
  void Click(TControl* Control, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = 0) {
    // A click on a control already gone is left out whole, not just its move, so no press lands
    // where the pointer last was.
    if (Control == nullptr) return;
    Robot.MoveTo(*Control, X, Y, Shift);
    Press(Button, Shift);
    Release(Button, Shift);
    // The clock moves a second after each click, so two clicks in a row, as the drawing rows make,
    // are not taken as one double click.
    Robot.AdvanceTime(1000);
  }
  void DoubleClick(TControl* Control, int X, int Y) {
    if (Control == nullptr) return;
    Robot.MoveTo(*Control, X, Y);
    // No time passes between the two press and release pairs on the manual clock, so the second
    // press falls inside the double-click time.
    for (int i = 0; i < 2; ++i) {
      Press(mbLeft);
      Release(mbLeft);
    }
    Robot.AdvanceTime(1000);
  }
  // A drag in four steps on Control from (X, Y) by (DX, DY), or onto To at (DX, DY).
  void Drag(TSender From, int X, int Y, int DX, int DY, TMouseButton Button = mbLeft, TShiftState Shift = 0,
            TSender* To = nullptr) {
    MoveTo(Sender(From), X, Y, Shift);
    // Checked again after the first move, since that move may itself fire a handler that frees
    // From; the press is then left out.
    if (Sender(From) == nullptr) return;
    Press(Button, Shift);
    // Each step moves a quarter of the way: from (104, 75) by (40, 30) the pointer visits (114,
    // 82), (124, 90), (134, 97) and (144, 105), the integer division rounding down.
    for (int i = 1; i <= 4; ++i) {
      if (To != nullptr)
        MoveTo(Sender(*To), DX - 4 + i, DY - 4 + i, Shift);
      else
        MoveTo(Sender(From), X + DX * i / 4, Y + DY * i / 4, Shift);
      // Messages are handled between steps, so a handler fired by one step has run, and may have
      // freed From, before Sender is asked again for the next.
      Robot.ProcessMessages();
    }
    // The release goes out while the form is there even if From is gone, to whatever the pointer
    // is over.
    Release(Button, Shift);
    Robot.AdvanceTime(1000);
  }
  // A key to Control, focused first.
  void Key(TControl* Control, std::uint16_t Key, TShiftState Shift = 0) {
    // The cast gives null both for a control that is gone and for one that is not a window
    // control; the key is then left out.
    auto* control = dynamic_cast<TWinControl*>(Control);
    if (control == nullptr) return;
    control->SetFocus();
    Robot.KeyDown(Key, Shift);
    // The key down's handler may have freed the form; the key up is then left out.
    if (Form != nullptr) Robot.KeyUp(Key, Shift);
  }
  // The window manager gives the form a new size; what is pending is painted.
  void ResizeForm(int Width, int Height) {
    if (Form == nullptr) return;
    Robot.ResizeWindow(*Form, Width, Height);
    // Handling the messages runs the resize and the paints it leaves pending before the gesture
    // goes on.
    Robot.ProcessMessages();
  }
  // Control is painted again.
  void Repaint(TControl* Control) {
    if (Control == nullptr) return;
    // Invalidate only marks the control; the paint, and the paint handlers with it, run in
    // ProcessMessages.
    Control->Invalidate();
    Robot.ProcessMessages();
  }
  // Wheel turns over the control, focused first (the wheel goes to the focused control).
  void Wheel(TSender To, int Turns) {
    for (int i = 0; i < Turns; ++i) {
      // The control is looked up again each turn, since the previous turn's handler may have freed
      // it; the loop stops at the first turn it is gone.
      auto* control = dynamic_cast<TWinControl*>(Sender(To));
      if (control == nullptr) return;
      control->SetFocus();
      Robot.MoveTo(*control, 50, 50);
      // -120 is one notch of the wheel toward the user, the direction the OnMouseWheelDown row
      // relies on.
      Robot.Wheel(-120);
    }
  }

  // A line of Kind from image pixel (2, 6) to (14, 6) on the image of the item, not chosen; its screen
  // points. The item reports the changes of its objects once a drawing kind has been chosen.
  TDicomDrawObject* AddLine(int Kind) {
    // Kind 2 is chosen first so the item hears of its image's objects, then set to 0 again, unlike
    // the drawing row, which keeps kind 2 for its clicks to draw with.
    Viewer->SetDrawObjectKind(2);
    Viewer->SetDrawObjectKind(0);
    Robot.Surface(*Item);
    TDicomImage& image = *Item->GetCurrentImage();
    // The line is added through the image's object list, not drawn with the pointer, so no drawing
    // event of the viewer fires while a row is wired.
    TDicomDrawObject* line = image.DrawObjects->AddObject(Kind);
    line->AddPoint(2, 6);
    line->AddPoint(14, 6);
    // With no object chosen, the gesture's press has to find the line itself.
    image.DrawObjects->SetCurrentObject(nullptr);
    // The screen points are read through the image's mapper once the line is in place, so the
    // gestures hit it at whatever scale the item shows; x = 8 is halfway between the line's ends
    // at 2 and 14.
    LineStart = TPoint{image.Mapper->ImageToScreenX(2), image.Mapper->ImageToScreenY(6)};
    LineMiddle = TPoint{image.Mapper->ImageToScreenX(8), image.Mapper->ImageToScreenY(6)};
    return line;
  }

  // What the handler does; the data set it reads again or deletes is the one the event is about: the one the
  // view shows by then, or the one in the strip's cell 1 (which the strip rows press).
  void Act(TDoes Does, TSender From) {
    // A view, an item or the view of its own, that still shows a data set names the subject;
    // otherwise the subject stays as the test or the strip sets it.
    if (auto* view = dynamic_cast<TCustomDicomImage*>(Sender(From));
        view != nullptr && view->GetImageIndex() >= 0 && view->GetDatasets() != nullptr) {
      SubjectList = view->GetDatasets();
      Subject = SubjectList->GetItem(view->GetImageIndex());
    } else if (From == TSender::Strip && StripThere() != nullptr && Strip->CellDataset(1) != nullptr) {
      SubjectList = Strip->GetDicomDatasets();
      Subject = Strip->CellDataset(1);
    }
    switch (Does) {
      case TDoes::FreeSender:
        // Sender gives nullptr for a control already gone, and delete of a null pointer does
        // nothing.
        delete Sender(From);
        break;
      case TDoes::FreeHolder:
        // For an item the holder is the viewer while it lives; for the strip or the view, or once
        // the viewer has gone, the form is reset, which frees every control it owns.
        if (From == TSender::Item && !ViewerLife.expired())
          delete Viewer;
        else
          Form.reset();
        break;
      case TDoes::ReadAgain:
        // The test asserts a subject before the gesture, and Act replaces it only with a data set
        // a view or the strip names.
        ReadAgain(*Subject);
        break;
      case TDoes::Delete:
        // A data set already gone from its list gives index -1 and nothing is deleted.
        if (const int index = SubjectList->IndexOfDataset(Subject); index >= 0)
          SubjectList->DeleteDataset(index);
        break;
    }
  }

  // The robot is the fixture's and outlives every scene made with it.
  TTestRobot& Robot;
  // List holds the seven data sets the controls start on: 0 to 5 of one series, 6 the three-frame
  // image.
  std::unique_ptr<TDicomDatasets> List = std::make_unique<TDicomDatasets>(nullptr);
  // Other is shown only where a row switches a view, an item or the strip to it.
  std::unique_ptr<TDicomDatasets> Other = std::make_unique<TDicomDatasets>(nullptr);
  // Declared after the lists, Form is destroyed before them, so its controls go before the data
  // sets they show; rows reset it to free all the controls at once.
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  // The three controls are owned by the form; during a gesture they are reached through There,
  // since a row may have freed any of them.
  TDCMMultiImage* Strip = nullptr;
  TDicomMultiViewer* Viewer = nullptr;
  TCustomDicomImage* View = nullptr;
  TCustomDicomImage* Item = nullptr;  // item 0 of the viewer
  // Each lifetime expires when its control is destroyed, which There checks.
  std::weak_ptr<const void> ItemLife, StripLife, ViewLife, ViewerLife;
  TDicomDataset* Subject = nullptr;       // the data set the event is about
  TDicomDatasets* SubjectList = nullptr;  // the list that holds it
  // Set by AddLine, in the item's screen coordinates at the time the line was added.
  TPoint LineStart, LineMiddle;
};

using THandler = std::function<void()>;

struct TRow {
  // The event's name, which RowName turns into the test's name and PrintTo prints.
  std::string Event;
  // The control that FreeSender frees and whose data set Act takes as the subject.
  TSender Sender;
  // Puts the program's handler where a program would, and makes what the gesture needs.
  std::function<void(TScene&, const THandler&)> Wire;
  // Runs against a scene whose controls may go at any step, so it reaches them through There or
  // checks their lifetimes itself.
  std::function<void(TScene&)> Gesture;
};

// GoogleTest names a row by its event (its own printing would read the row's bytes, padding included).
void PrintTo(const TRow& Row, std::ostream* Out) {
  *Out << Row.Event;
}

// The handler for any event's signature.
auto Any(const THandler& Handler) {
  // The lambda copies Handler and accepts any arguments, dropping them, so one THandler fits
  // events with any parameter list, e.g. OnMouseDown's button, shift and point.
  return [Handler](auto&&...) { Handler(); };
}

// 416 / 2 and 300 / 2: the viewer's size split by its two columns and two rows.
constexpr int kW = 208, kH = 150;  // the size of an item

// By default the drag runs from the item's middle, (104, 75), by (40, 30) with the right button.
void RightDrag(TScene& S, int X = kW / 2, int Y = kH / 2, TShiftState Shift = 0, int DX = 40, int DY = 30) {
  S.Drag(TSender::Item, X, Y, DX, DY, mbRight, Shift);
}

// The strip lets its cells be dragged once the pointer moves with the button down.
void DragCells(TScene& S) {
  // DragCells replaces any OnMouseDown the strip had, so rows that add handlers of their own call
  // it first and set theirs after.
  S.Strip->OnMouseDown = [&S](TObject*, TMouseButton Button, TShiftState, int, int) {
    if (Button == mbLeft) S.Strip->BeginDrag(false);
  };
}
TPoint CellMiddle(TScene& S, int Cell) {
  const TRect r = S.Strip->GetCellRect(Cell);
  // Integer halves: a cell from (100, 0) to (200, 100) gives (150, 50).
  return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}
void DropCell(TScene& S, TSender To, int Cell = 2) {
  const TPoint from = CellMiddle(S, Cell);
  // After the press on the cell, the four moves go onto To at (57, 57), (58, 58), (59, 59) and
  // (60, 60), and the release drops the cell there.
  S.Drag(TSender::Strip, from.X, from.Y, 60, 60, mbLeft, 0, &To);
}

std::vector<TRow> Rows() {
  using S_ = TScene;
  const TSender item = TSender::Item, strip = TSender::Strip, view = TSender::View;
  // Sender is looked up when the gesture runs, not when the row is built, since the rows are made
  // before any scene exists.
  auto click = [](TSender Sender, int X, int Y, TMouseButton Button = mbLeft, TShiftState Shift = 0) {
    return [=](S_& S) { S.Click(S.Sender(Sender), X, Y, Button, Shift); };
  };
  // The cell's middle is read when the gesture runs, after the wiring may have scrolled the strip
  // or changed its list.
  auto clickCell = [](int Cell, TShiftState Shift = 0) {
    return
        [=](S_& S) { S.Click(S.StripThere(), CellMiddle(S, Cell).X, CellMiddle(S, Cell).Y, mbLeft, Shift); };
  };
  // Cell 1 is the one whose data set the test and Act take as the strip's subject.
  auto doubleClickCell = [](S_& S) { S.DoubleClick(S.StripThere(), CellMiddle(S, 1).X, CellMiddle(S, 1).Y); };
  auto key = [](TSender Sender, std::uint16_t Key) { return [=](S_& S) { S.Key(S.Sender(Sender), Key); }; };
  // (198, 140), ten pixels in from the item's lower right corner: the lock corner that the lock
  // rows press.
  auto lock = [](S_& S) { S.Click(S.ItemThere(), kW - 10, kH - 10); };
  // A drop of the strip's cell 2 onto To; Put puts the handler where the program would.
  auto drop = [](std::string Event, TSender To, std::function<void(S_&, const THandler&)> Put) {
    return TRow{std::move(Event), To,
                [Put](S_& S, const THandler& H) {
                  // DragCells runs before Put, so the strip's cells can be dragged whatever Put
                  // wires on top.
                  DragCells(S);
                  Put(S, H);
                },
                [To](S_& S) { DropCell(S, To); }};
  };
  // One tick of the cine of the view's data set Index.
  auto cine = [](std::string Event, int Index, std::function<void(S_&, const THandler&)> Put) {
    // The cine is started in the wiring and its timer's tick is called directly in the gesture, so
    // one step runs without waiting on a timer.
    return TRow{std::move(Event), TSender::View,
                [Index, Put](S_& S, const THandler& H) {
                  S.View->SetImageIndex(Index);
                  S.View->SetCinePlaying(true);
                  Put(S, H);
                },
                [](S_& S) {
                  if (S.ViewThere() != nullptr) S.View->CineTimerTick();
                }};
  };
  // Put puts the handler in place at the first move of the drag on Sender (a view): the press before it fires
  // the same events, and they are another row's.
  auto atFirstMove = [](TSender Sender, std::function<void(S_&, const THandler&)> Put) {
    return [Sender, Put](S_& S, const THandler& H) {
      auto* view = static_cast<TCustomDicomImage*>(S.Sender(Sender));
      auto arm = [&S, H, Put, view, armed = false]() mutable {
        // MouseIsDown tells a move of the drag from a plain move, and the exchange lets Put run at
        // the first of them only.
        if (view->MouseIsDown && !std::exchange(armed, true)) Put(S, H);
      };
      // For an item the viewer's OnShowToolbarOrView, which a move over an item fires, does the
      // arming; for the view, its own OnMouseMove.
      if (Sender == TSender::View)
        S.View->OnMouseMove = Any(THandler(arm));
      else
        S.Viewer->OnShowToolbarOrView = Any(THandler(arm));
    };
  };
  // The view shows data set Index, its handler in place.
  auto showing = [](int Index, std::function<void(S_&, const THandler&)> Put) {
    return [Index, Put](S_& S, const THandler& H) {
      // The index is set before Put, so a handler Put installs does not fire for this change.
      S.View->SetImageIndex(Index);
      Put(S, H);
    };
  };
  auto repaint = [](TSender Sender) { return [=](S_& S) { S.Repaint(S.Sender(Sender)); }; };
  // The view on the form's right edge takes the form's height.
  auto alignedView = [](std::function<void(S_&, const THandler&)> Put) {
    return [Put](S_& S, const THandler& H) {
      // Aligned right, the view takes the form's client height, so the new form size reaches it as
      // a resize.
      S.View->SetAlign(alRight);
      Put(S, H);
    };
  };
  // From 840 by 420 to 900 by 250: 60 wider and 170 lower, so each control aligned to an edge
  // changes size.
  auto newFormSize = [](S_& S) { S.ResizeForm(900, 250); };
  // A reference line of data set 5 across the middle of the item's image.
  auto referenceLine = [](S_& S) {
    TDicomImage& image = *S.Item->GetCurrentImage();
    TDicomDrawObject* line = image.DrawObjects->AddObject(kDrawObjectReferenceLine);
    line->AddPoint(0, 6);
    line->AddPoint(16, 6);
    line->Fixed = true;
    line->NoHandles = true;
    line->LinkedIndex = 5;
    // No object is left chosen, so the press at the item's middle, (104, 75), is what finds the
    // line.
    image.DrawObjects->SetCurrentObject(nullptr);
  };
  // Item 0 shows the three-frame image.
  auto multiFrameItem = [](std::function<void(S_&, const THandler&)> Put) {
    return [Put](S_& S, const THandler& H) {
      // SetCurrentImage(6) puts the three-frame data set in item 0, so the right arrow has frames
      // to step through.
      S.Viewer->SetCurrentImage(6);
      Put(S, H);
    };
  };
  // The view plays the three-frame image, one frame on.
  auto playing = [](std::function<void(S_&, const THandler&)> Put) {
    return [Put](S_& S, const THandler& H) {
      S.View->SetImageIndex(6);
      S.View->SetCinePlaying(true);
      // The tick runs before Put, so the handler is not fired by it.
      S.View->CineTimerTick();
      Put(S, H);
    };
  };
  // The strip shows the other list.
  auto otherStrip = [](std::function<void(S_&, const THandler&)> Put) {
    return [Put](S_& S, const THandler& H) {
      // The strip switches lists before Put, so cell 1 and the cells the drops drag hold Other's
      // data sets.
      S.Strip->SetDicomDatasets(S.Other.get());
      Put(S, H);
    };
  };
  // The strip may delete, and the question is answered Yes.
  auto deleting = [](std::function<void(S_&, const THandler&)> Put) {
    return [Put](S_& S, const THandler& H) {
      S.Strip->CanDelete = true;
      // The answer is queued before the gesture; the question the deletion asks takes it without a
      // dialog showing.
      S.Robot.QueueMessageBoxAnswer(IDYES);
      Put(S, H);
    };
  };
  auto doubleClickCell2 = [](S_& S) {
    // The strip is checked before its cell is read, as the cell's middle needs a live strip.
    if (S.StripThere() != nullptr) S.DoubleClick(S.Strip, CellMiddle(S, 2).X, CellMiddle(S, 2).Y);
  };
  // The view shows the large image of the other list; a right drag chooses a quarter of it.
  auto selecting = [](std::function<void(S_&, const THandler&)> Put) {
    return [Put](S_& S, const THandler& H) {
      S.View->SetDatasets(S.Other.get());
      // Other's index 2 is the 64 by 48 image.
      S.View->SetImageIndex(2);
      S.View->SetRightMouseInteract(miSelectZoom);
      Put(S, H);
    };
  };
  // From (60, 40) by (240, 200), the right drag passes (120, 90), (180, 140), (240, 190) and ends
  // at (300, 240) in the 400 by 300 view.
  auto selectQuarter = [](S_& S) { S.Drag(view, 60, 40, 240, 200, mbRight); };
  // The first item locked and showing data set 3; the row is about the item after it, which the right arrow
  // on the locked item steps to.
  auto lockedBefore = [lock](std::function<void(S_&, const THandler&)> Put) {
    // The lock and the index go on item 0 before AboutItem, so the row's Item is item 1 only when
    // Put wires its handler.
    return [lock, Put](S_& S, const THandler& H) {
      lock(S);
      S.Item->SetImageIndex(3);
      S.AboutItem(1);
      Put(S, H);
    };
  };
  // The first item locked and showing data set 2 of the series the viewer is limited to.
  auto lockedInSeries = [lock](std::function<void(S_&, const THandler&)> Put) {
    return [lock, Put](S_& S, const THandler& H) {
      lock(S);
      S.Item->SetImageIndex(2);
      S.Viewer->CurrentSeriesUID = "1.2.3.1";
      Put(S, H);
    };
  };
  auto rightOnTheLockedItem = [](S_& S) {
    // The key goes to item 0, the locked one, not to S.Item, which lockedBefore points at item 1.
    if (!S.ViewerLife.expired() && S.Form != nullptr) S.Key(S.Viewer->GetItem(0), VK_RIGHT);
  };
  // The viewer on the form's left edge takes the form's height.
  auto alignedViewer = [](std::function<void(S_&, const THandler&)> Put) {
    return [Put](S_& S, const THandler& H) {
      // Aligned left, the viewer takes the form's height, 250 after newFormSize, and its items get
      // new sizes.
      S.Viewer->SetAlign(alLeft);
      Put(S, H);
    };
  };
  auto scrollBarDown = [](S_& S) {
    // The bar belongs to the viewer, so it is read only while both the viewer and the form are
    // there.
    if (S.ViewerLife.expired() || S.Form == nullptr) return;
    TScrollBar* bar = S.Viewer->GetScrollBar();
    // Four pixels above the bar's lower end, in its middle column: a press on the bar's lower end.
    S.Click(bar, bar->GetWidth() / 2, bar->GetHeight() - 4);
  };
  return {
      // ---- The view, as an item of the multi-viewer ----
      {"OnMouseDown", item, [](S_& S, const THandler& H) { S.Item->OnMouseDown = Any(H); },
       click(item, 100, 75)},
      {"OnMouseUp", item, [](S_& S, const THandler& H) { S.Item->OnMouseUp = Any(H); }, click(item, 100, 75)},
      {"OnMouseMove of a right drag", item, [](S_& S, const THandler& H) { S.Item->OnMouseMove = Any(H); },
       [](S_& S) { RightDrag(S); }},
      {"OnImageWinLevelChange at the end of a right drag", item,
       [](S_& S, const THandler& H) { S.Viewer->OnImageWinLevelChange = Any(H); },
       [](S_& S) { RightDrag(S); }},
      {"OnImageZoomChange at the end of a right drag from the corner", item,
       [](S_& S, const THandler& H) { S.Viewer->OnImageZoomChange = Any(H); },
       [](S_& S) { RightDrag(S, kW - 40, kH - 8, 0, -30, -20); }},
      {"OnImageScrollChange at the end of a Shift right drag", item,
       [](S_& S, const THandler& H) { S.Viewer->OnImageScrollChange = Any(H); },
       [](S_& S) { RightDrag(S, kW / 2, kH / 2, ssShift); }},
      {"OnViewFlagChange of the print corner", item,
       [](S_& S, const THandler& H) { S.Viewer->OnViewFlagChange = Any(H); }, click(item, kW - 10, 10)},
      {"OnCanLock of the lock corner", item, [](S_& S, const THandler& H) { S.Viewer->OnCanLock = Any(H); },
       lock},
      {"OnDicomLockChange of the lock corner", item,
       [](S_& S, const THandler& H) { S.Viewer->OnDicomLockChange = Any(H); }, lock},
      {"On3DCursorMove of a right drag", item,
       [](S_& S, const THandler& H) {
         // The 3D cursor is made the right button's tool before the drag, or the right drag would
         // change the window instead.
         S.Item->SetRightMouseInteract(mi3DCursor);
         S.Viewer->On3DCursorMove = Any(H);
       },
       [](S_& S) { RightDrag(S); }},
      {"On3DCursorEnd of a right drag", item,
       [](S_& S, const THandler& H) {
         S.Item->SetRightMouseInteract(mi3DCursor);
         // This event is set through its setter, unlike the viewer's other events here.
         S.Viewer->SetOn3DCursorEnd(Any(H));
       },
       [](S_& S) { RightDrag(S); }},
      {"OnCustomPopupMenuPopup of a right click", item,
       [](S_& S, const THandler& H) { S.Viewer->OnCustomPopupMenuPopup = Any(H); },
       click(item, 100, 75, mbRight)},
      {"OnCustomDrawObjectPopupMenuPopup of a right click on a line", item,
       [](S_& S, const THandler& H) {
         // The line is added before the handler is set, so nothing the setup fires is counted.
         S.AddLine(2);
         S.Viewer->OnCustomDrawObjectPopupMenuPopup = Any(H);
       },
       [](S_& S) { S.Click(S.ItemThere(), S.LineMiddle.X, S.LineMiddle.Y, mbRight); }},
      {"OnAfterObjectMove of a line dragged", item,
       [](S_& S, const THandler& H) {
         S.AddLine(2);
         S.Viewer->OnAfterObjectMove = Any(H);
       },
       [](S_& S) { S.Drag(item, S.LineMiddle.X, S.LineMiddle.Y, 20, 10); }},
      {"OnAfterObjectSize of a line's end dragged", item,
       [](S_& S, const THandler& H) {
         // The drag starts on the line's first end, image pixel (2, 6), and pulls it 20 left and
         // 10 down.
         S.AddLine(2);
         S.Viewer->OnAfterObjectSize = Any(H);
       },
       [](S_& S) { S.Drag(item, S.LineStart.X, S.LineStart.Y, -20, 10); }},
      {"OnAfterNewDrawObject of a line drawn", item,
       [](S_& S, const THandler& H) {
         // Kind 2 stays chosen, so the two clicks below, at (40, 40) and (150, 100), draw a line
         // from one to the other.
         S.Viewer->SetDrawObjectKind(2);
         S.Viewer->OnAfterNewDrawObject = Any(H);
       },
       [](S_& S) {
         S.Click(S.ItemThere(), 40, 40);
         S.Click(S.ItemThere(), 150, 100);
       }},
      {"OnAfterObjectSize after the calibration's OK", item,
       [](S_& S, const THandler& H) {
         // A double click on a kind 1 line opens the calibration form, which the queued answer
         // fills in.
         S.AddLine(1);
         S.Viewer->OnAfterObjectSize = Any(H);
         // The modal answer is queued before the gesture; it picks item 1 of the form's radio
         // group and closes the form with OK.
         S.Robot.QueueModal([](TForm& Form) {
           // The cast to a reference throws std::bad_cast if another form is shown modally.
           auto& calibrate = dynamic_cast<TCalibrateForm&>(Form);
           calibrate.RadioGroup1->SetItemIndex(1);
           calibrate.SetModalResult(mrOk);
         });
       },
       [](S_& S) { S.DoubleClick(S.ItemThere(), S.LineMiddle.X, S.LineMiddle.Y); }},
      {"OnViewSelected of a press", item, [](S_& S, const THandler& H) { S.Viewer->OnViewSelected = Any(H); },
       click(item, 100, 75)},
      {"OnViewDblClickSelect", item,
       [](S_& S, const THandler& H) { S.Viewer->OnViewDblClickSelect = Any(H); },
       [](S_& S) { S.DoubleClick(S.ItemThere(), 100, 75); }},
      {"OnViewKeyDown", item, [](S_& S, const THandler& H) { S.Viewer->OnViewKeyDown = Any(H); },
       key(item, VK_NEXT)},
      {"OnCurrentImageTo of Page Down", item,
       [](S_& S, const THandler& H) { S.Viewer->OnCurrentImageTo = Any(H); }, key(item, VK_NEXT)},
      {"OnSetPresetWidthLevel of F2", item,
       [](S_& S, const THandler& H) { S.Viewer->OnSetPresetWidthLevel = Any(H); }, key(item, VK_F1 + 1)},
      {"OnDatasetChanged of N on a locked item", item,
       [lock](S_& S, const THandler& H) {
         // The lock corner is pressed before the handler is set, so nothing the lock press fires
         // is counted.
         lock(S);
         S.Viewer->OnDatasetChanged = Any(H);
       },
       key(item, 'N')},
      {"OnDatasetChanged of the right arrow on a locked item", item,
       [lock](S_& S, const THandler& H) {
         lock(S);
         S.Viewer->OnDatasetChanged = Any(H);
       },
       key(item, VK_RIGHT)},
      {"OnCurrentImageTo of the stack tool", item,
       [](S_& S, const THandler& H) {
         // With the stack tool on the left button, the downward drag from (100, 30) by 100 steps
         // through the images.
         S.Item->SetLeftMouseInteract(miStack);
         S.Viewer->OnCurrentImageTo = Any(H);
       },
       [](S_& S) { S.Drag(item, 100, 30, 0, 100); }},
      {"OnCurrentImageTo of a wheel turn", item,
       [](S_& S, const THandler& H) { S.Viewer->OnCurrentImageTo = Any(H); },
       [](S_& S) { S.Wheel(item, 1); }},
      {"OnViewSelected of a wheel turn", item,
       [](S_& S, const THandler& H) { S.Viewer->OnViewSelected = Any(H); }, [](S_& S) { S.Wheel(item, 1); }},
      drop("OnCurrentImageTo of a drop from the strip", item,
           [](S_& S, const THandler& H) { S.Viewer->OnCurrentImageTo = Any(H); }),
      drop("OnViewDragDrop of a drop from the strip", item,
           [](S_& S, const THandler& H) { S.Viewer->OnViewDragDrop = Any(H); }),
      drop("OnChange of a drop from the strip", item,
           [](S_& S, const THandler& H) { S.Item->OnChange = Any(H); }),
      {"OnScaleChange of a zoom drag from the corner", item,
       [](S_& S, const THandler& H) { S.Item->OnScaleChange = Any(H); },
       [](S_& S) { RightDrag(S, kW - 40, kH - 8, 0, -30, -20); }},
      {"OnChange of a zoom drag from the corner", item,
       [](S_& S, const THandler& H) {
         // The change of the scale, not the press's.
         S.Item->OnScaleChange = [&S, H](TObject*) { S.Item->OnChange = Any(H); };
       },
       [](S_& S) { RightDrag(S, kW - 40, kH - 8, 0, -30, -20); }},
      {"OnChange of a click", item, [](S_& S, const THandler& H) { S.Item->OnChange = Any(H); },
       click(item, 100, 75)},
      {"OnChange of a pan drag", item,
       atFirstMove(item, [](S_& S, const THandler& H) { S.Item->OnChange = Any(H); }),
       [](S_& S) { RightDrag(S, kW / 2, kH / 2, ssShift); }},
      {"OnChange of a window drag", item,
       atFirstMove(item, [](S_& S, const THandler& H) { S.Item->OnChange = Any(H); }),
       [](S_& S) { RightDrag(S); }},
      {"OnChange of Page Down", item, [](S_& S, const THandler& H) { S.Item->OnChange = Any(H); },
       key(item, VK_NEXT)},
      {"OnBitmapResize of the up arrow from the wider image", item,
       [](S_& S, const THandler& H) {
         // Item 0 starts on the wide data set 5; the up arrow leaves it for an image of another
         // size.
         S.Viewer->SetCurrentImage(5);
         S.Item->OnBitmapResize = Any(H);
       },
       key(item, VK_UP)},
      {"OnChange of the right arrow on a multi-frame item", item,
       multiFrameItem([](S_& S, const THandler& H) { S.Item->OnChange = Any(H); }), key(item, VK_RIGHT)},
      {"OnImageCineTo of the right arrow on a multi-frame item", item,
       multiFrameItem([](S_& S, const THandler& H) { S.Viewer->OnImageCineTo = Any(H); }),
       key(item, VK_RIGHT)},
      {"OnCurrentImageTo of the scroll bar", item,
       [](S_& S, const THandler& H) { S.Viewer->OnCurrentImageTo = Any(H); }, scrollBarDown},
      {"OnChange of the scroll bar", item, [](S_& S, const THandler& H) { S.Item->OnChange = Any(H); },
       scrollBarDown},
      {"OnTopoLineClick of a press on a reference line", item,
       [referenceLine](S_& S, const THandler& H) {
         // The reference line goes in before the handler; the press at the item's middle, (104,
         // 75), lands on it.
         referenceLine(S);
         S.Viewer->OnTopoLineClick = Any(H);
       },
       click(item, kW / 2, kH / 2)},
      {"OnViewStartDrag of a left drag", item,
       [](S_& S, const THandler& H) { S.Viewer->OnViewStartDrag = Any(H); },
       [](S_& S) { S.Drag(item, 100, 75, 40, 30); }},
      {"OnShowToolbarOrView of a move", item,
       [](S_& S, const THandler& H) { S.Viewer->OnShowToolbarOrView = Any(H); },
       [](S_& S) {
         // Two moves over the item, the second 10 right and 5 down of the first.
         S.MoveTo(S.ItemThere(), 100, 75);
         S.MoveTo(S.ItemThere(), 110, 80);
       }},
      {"OnOverlayLabel of a paint", item, [](S_& S, const THandler& H) { S.Viewer->OnOverlayLabel = Any(H); },
       repaint(item)},
      {"OnCustomOverlayLabel of a paint", item,
       [](S_& S, const THandler& H) { S.Viewer->OnCustomOverlayLabel = Any(H); }, repaint(item)},
      {"OnChange of a window preset", item,
       [](S_& S, const THandler& H) {
         S.Viewer->UpdateAllImageProperty = false;
         // The preset handler answers F2 with width 1000 and level 500, so F2 gives the item a
         // window to change to.
         S.Viewer->OnSetPresetWidthLevel = [](TObject*, int, int32_t& Width, int32_t& Level) {
           Width = 1000;
           Level = 500;
         };
         S.Item->OnChange = Any(H);
       },
       key(item, VK_F1 + 1)},
      {"OnChange of a window from a selection", item,
       atFirstMove(item, [](S_& S, const THandler& H) { S.Item->OnChange = Any(H); }),
       [](S_& S) { RightDrag(S, kW / 2, kH / 2, ssCtrl); }},
      {"OnAfterNewDrawObject of a drop that ends a polyline being drawn", item,
       [](S_& S, const THandler& H) {
         // The two clicks at (40, 40) and (80, 60) start a kind 6 object, and the drop below ends
         // it.
         DragCells(S);
         S.Viewer->SetDrawObjectKind(6);
         S.Click(S.Item, 40, 40);
         S.Click(S.Item, 80, 60);
         // The handler is set after the clicks, so only the object ended by the drop is counted.
         S.Viewer->OnAfterNewDrawObject = Any(H);
       },
       // The item keeps its data set: the drop ends the polyline on it.
       [](S_& S) { DropCell(S, TSender::Item, 0); }},
      {"OnBitmapResize of Page Down emptying the last item", item,
       [](S_& S, const THandler& H) {
         // Item 3 shows data set 3; Page Down moves the viewer to data sets 4, 5 and 6, one for
         // each of the first three items, and leaves item 3 with none of the seven.
         S.AboutItem(3);
         S.Item->OnBitmapResize = Any(H);
       },
       key(item, VK_NEXT)},
      {"OnBitmapResize of Page Down on an item that shows a data set of another list", item,
       [](S_& S, const THandler& H) {
         // Item 0 is moved to Other's first data set, a 20 by 12 image, before Page Down.
         S.Item->SetDatasets(S.Other.get());
         S.Item->SetImageIndex(0);
         S.Item->OnBitmapResize = Any(H);
       },
       key(item, VK_NEXT)},
      {"OnResize of an item at a new size of the form", item,
       alignedViewer([](S_& S, const THandler& H) { S.Item->OnResize = Any(H); }), newFormSize},
      {"OnScaleChange of an item at a new size of the form", item,
       alignedViewer([](S_& S, const THandler& H) { S.Item->OnScaleChange = Any(H); }), newFormSize},
      {"the viewer's OnResize at a new size of the form", item,
       alignedViewer([](S_& S, const THandler& H) { S.Viewer->OnResize = Any(H); }), newFormSize},
      {"OnChange of an item at a new size of the form", item,
       alignedViewer([](S_& S, const THandler& H) { S.Item->OnChange = Any(H); }), newFormSize},
      {"OnScaleChange of a locked item zoomed in at a drop", item,
       [lock](S_& S, const THandler& H) {
         DragCells(S);
         lock(S);
         // The scale is set before the handler, so only the drop's change of it is counted.
         S.Item->SetScale(10);
         S.Item->OnScaleChange = Any(H);
       },
       [](S_& S) { DropCell(S, TSender::Item); }},
      {"OnChange of the scroll bar on a locked item", item,
       [lock](S_& S, const THandler& H) {
         lock(S);
         S.Item->OnChange = Any(H);
       },
       scrollBarDown},
      {"OnChange of the item that the right arrow on a locked item steps to", item,
       lockedBefore([](S_& S, const THandler& H) { S.Item->OnChange = Any(H); }), rightOnTheLockedItem},
      {"OnScaleChange of the item that the right arrow on a locked item zoomed in steps to", item,
       lockedBefore([](S_& S, const THandler& H) {
         // Item 0 is the locked one; its zoom is set here, while S.Item is already item 1.
         S.Viewer->GetItem(0)->SetScale(10);
         S.Item->OnScaleChange = Any(H);
       }),
       rightOnTheLockedItem},
      {"OnEnter of the item that the right arrow on a locked item steps to", item,
       lockedBefore([](S_& S, const THandler& H) { S.Item->OnEnter = Any(H); }), rightOnTheLockedItem},
      {"OnSetPresetWidthLevel of F2 that gives a window", item,
       [](S_& S, const THandler& H) {
         S.Viewer->OnSetPresetWidthLevel = [H](TObject*, int, int32_t& Width, int32_t& Level) {
           Width = 1000;
           Level = 500;
           // The program's handler runs inside this event, right after the width and level are
           // given, while F2 is still being handled.
           H();
         };
       },
       key(item, VK_F1 + 1)},
      {"OnDatasetChanged of the up arrow on a locked item", item,
       lockedInSeries([](S_& S, const THandler& H) { S.Viewer->OnDatasetChanged = Any(H); }),
       key(item, VK_UP)},
      {"OnDatasetChanged of the down arrow on a locked item", item,
       lockedInSeries([](S_& S, const THandler& H) { S.Viewer->OnDatasetChanged = Any(H); }),
       key(item, VK_DOWN)},
      {"OnDatasetChanged of S on a locked item", item,
       lockedInSeries([](S_& S, const THandler& H) { S.Viewer->OnDatasetChanged = Any(H); }), key(item, 'S')},
      {"OnDatasetChanged of a wheel turn on a locked item", item,
       lockedInSeries([](S_& S, const THandler& H) { S.Viewer->OnDatasetChanged = Any(H); }),
       [](S_& S) { S.Wheel(item, 1); }},
      {"OnDatasetChanged of the scroll bar on a locked item", item,
       [lock](S_& S, const THandler& H) {
         lock(S);
         S.Viewer->OnDatasetChanged = Any(H);
       },
       scrollBarDown},
      {"OnDicomLockChange of a locked item that a smaller layout frees", item,
       alignedViewer([](S_& S, const THandler& H) {
         // The last item is locked through its corner, ten pixels in from its lower right, before
         // the row view and its custom setting are chosen; the resize then lays the items out
         // anew, and the lock change of that is what the row counts.
         TCustomDicomImage* last = S.Viewer->GetItem(3);
         S.Click(last, last->GetWidth() - 10, last->GetHeight() - 10);
         S.Viewer->SetMultiViewMode(mvmROWView);
         S.Viewer->SetCustomViewSetting("1");
         S.Viewer->OnDicomLockChange = Any(H);
       }),
       newFormSize},
      {"OnChange of the item that the right arrow on a locked item with a turned picture steps to", item,
       lockedBefore([](S_& S, const THandler& H) {
         // Item 0, the locked one, has its picture turned once before the step.
         S.Viewer->GetItem(0)->GetCurrentImage()->Rotate(1);
         // The change of the picture turned like the locked one, after the step's own.
         S.Viewer->OnDatasetChanged = [&S, H](TObject*) { S.Item->OnChange = Any(H); };
       }),
       rightOnTheLockedItem},
      {"OnBitmapResize of the item of another list that the right arrow on a locked item steps to", item,
       lockedBefore([](S_& S, const THandler& H) {
         // Item 1 is moved to Other's first data set, so the step from the locked item reaches an
         // item that shows another list.
         S.Item->SetDatasets(S.Other.get());
         S.Item->SetImageIndex(0);
         S.Item->OnBitmapResize = Any(H);
       }),
       rightOnTheLockedItem},
      {"OnScaleChange of a zoomed locked item whose data set was read again, at a drop", item,
       [lock](S_& S, const THandler& H) {
         DragCells(S);
         lock(S);
         S.Item->SetScale(10);
         // Data set 0 is read again while item 0 is locked and zoomed to 10, so the drop meets an
         // item whose data set was rebuilt under it.
         ReadAgain(*S.List->GetItem(0));
         S.Item->OnScaleChange = Any(H);
       },
       [](S_& S) { DropCell(S, TSender::Item); }},
      {"OnScaleChange of a zoomed item whose data set was read again, at a drop", item,
       [](S_& S, const THandler& H) {
         DragCells(S);
         // As the locked row before it, but unlocked, and the drop comes from cell 0.
         S.Item->SetScale(10);
         ReadAgain(*S.List->GetItem(0));
         S.Item->OnScaleChange = Any(H);
       },
       [](S_& S) { DropCell(S, TSender::Item, 0); }},
      {"OnScaleChange of an item that a deletion from the strip gives a wider image", item,
       deleting([](S_& S, const THandler& H) {
         // Current image 2 puts data sets 2 to 5 in the items, so item 2 shows data set 4; the
         // strip scrolls to 4 before cell 0 is double clicked, and with data set 4 gone item 2
         // gets the wide data set 5.
         S.Viewer->SetCurrentImage(2);
         S.AboutItem(2);
         S.Strip->ScrollTo(4);
         S.Item->OnScaleChange = Any(H);
       }),
       [](S_& S) {
         if (S.StripThere() != nullptr) S.DoubleClick(S.Strip, CellMiddle(S, 0).X, CellMiddle(S, 0).Y);
       }},
      {"OnChange of the active item at a data set deleted from the strip", item,
       deleting([](S_& S, const THandler& H) {
         // The press makes item 0 the active one before the handler is set.
         S.Click(S.Item, 100, 75);
         S.Item->OnChange = Any(H);
       }),
       doubleClickCell},
      drop("OnChange of an item at a drop from a strip of another list", item,
           otherStrip([](S_& S, const THandler& H) { S.Item->OnChange = Any(H); })),
      {"a timer while the text box of a text is open", item,
       [](S_& S, const THandler& H) {
         // A double click on a kind 14 object opens its text box, where the queued modal runs the
         // handler and then closes with OK.
         S.AddLine(14);
         S.Robot.QueueModal([H](TForm& Form) {
           H();
           Form.SetModalResult(mrOk);
         });
       },
       [](S_& S) { S.DoubleClick(S.ItemThere(), S.LineMiddle.X, S.LineMiddle.Y); }},
      {"a timer while the calibration dialog is open", item,
       [](S_& S, const THandler& H) {
         // As in the text row, but with the calibration form of a kind 1 line: the handler runs
         // while the form is open, before its choice and OK.
         S.AddLine(1);
         S.Robot.QueueModal([H](TForm& Form) {
           H();
           dynamic_cast<TCalibrateForm&>(Form).RadioGroup1->SetItemIndex(1);
           Form.SetModalResult(mrOk);
         });
       },
       [](S_& S) { S.DoubleClick(S.ItemThere(), S.LineMiddle.X, S.LineMiddle.Y); }},
      {"OnCreateDicomViewItem of a third column", item,
       [](S_& S, const THandler& H) { S.Viewer->OnCreateDicomViewItem = Any(H); },
       [](S_& S) {
         // A third column makes the viewer create items, which fires OnCreateDicomViewItem.
         if (!S.ViewerLife.expired()) S.Viewer->SetColumns(3);
       }},

      // ---- The strip ----
      {"OnMouseDown", strip, [](S_& S, const THandler& H) { S.Strip->OnMouseDown = Any(H); }, clickCell(1)},
      {"OnMouseMove", strip, [](S_& S, const THandler& H) { S.Strip->OnMouseMove = Any(H); },
       [](S_& S) {
         // The pointer goes from the middle of cell 0 to that of cell 1, so the second move is a
         // move within the strip.
         const TPoint from = CellMiddle(S, 0), to = CellMiddle(S, 1);
         S.MoveTo(S.StripThere(), from.X, from.Y);
         S.MoveTo(S.StripThere(), to.X, to.Y);
       }},
      {"OnMultiImageScrollTo of a press", strip,
       [](S_& S, const THandler& H) { S.Strip->OnMultiImageScrollTo = Any(H); }, clickCell(1)},
      {"OnViewFlagChange of a Shift press", strip,
       [](S_& S, const THandler& H) { S.Strip->OnViewFlagChange = Any(H); }, clickCell(1, ssShift)},
      {"OnDblClick", strip, [](S_& S, const THandler& H) { S.Strip->OnDblClick = Any(H); }, doubleClickCell},
      {"OnViewFlagChange of a Shift Ctrl press", strip,
       [](S_& S, const THandler& H) { S.Strip->OnViewFlagChange = Any(H); }, clickCell(1, ssShift | ssCtrl)},
      {"OnMultiImageScrollTo of a double click back to the standard grid", strip,
       [](S_& S, const THandler& H) {
         // The strip starts in the series grid, so the double click goes back to the standard
         // grid; the handler is set in OnDblClick so only the scrolls from then on count.
         S.Strip->SetViewGridMode(vgmSeriesGrid);
         S.Strip->OnDblClick = [&S, H](TObject*) { S.Strip->OnMultiImageScrollTo = Any(H); };
       },
       doubleClickCell},
      {"OnMultiImageScrollTo of a delete on the last page", strip,
       [](S_& S, const THandler& H) {
         S.Strip->CanDelete = true;
         // ScrollTo(5) shows the strip's last page before the double click on cell 0.
         S.Strip->ScrollTo(5);
         // From the question on: the presses before it report their cells too.
         Application.MessageBoxHandler = [&S, H](const std::string&, const std::string&, unsigned) {
           S.Strip->OnMultiImageScrollTo = Any(H);
           // IDYES answers the question, so the deletion goes on after the handler.
           return IDYES;
         };
       },
       [](S_& S) {
         if (S.StripThere() != nullptr) S.DoubleClick(S.Strip, CellMiddle(S, 0).X, CellMiddle(S, 0).Y);
       }},
      {"OnMultiImageScrollTo of a double click to the series grid", strip,
       [](S_& S, const THandler& H) {
         // From the double click on: the presses before it report their cells too.
         S.Strip->OnDblClick = [&S, H](TObject*) { S.Strip->OnMultiImageScrollTo = Any(H); };
       },
       doubleClickCell},
      {"a timer while the delete question is open", strip,
       [](S_& S, const THandler& H) {
         S.Strip->CanDelete = true;
         // The program's handler runs while the question is open, before it is answered Yes.
         Application.MessageBoxHandler = [H](const std::string&, const std::string&, unsigned) {
           H();
           return IDYES;
         };
       },
       doubleClickCell},
      {"OnChange of a delete", strip,
       [](S_& S, const THandler& H) {
         S.Strip->CanDelete = true;
         S.Strip->OnChange = Any(H);
         // The answer is queued after the handlers are set; nothing is asked before the double
         // click.
         S.Robot.QueueMessageBoxAnswer(IDYES);
       },
       doubleClickCell},
      // Handled: what the window layer does with a wheel nobody handled is not the strip's part.
      {"OnMouseWheel", strip,
       [](S_& S, const THandler& H) {
         S.Strip->OnMouseWheel = [H](TObject*, TShiftState, int, TPoint, bool& Handled) {
           Handled = true;
           H();
         };
       },
       [](S_& S) { S.Wheel(strip, 1); }},
      {"OnScroll of five wheel turns", strip, [](S_& S, const THandler& H) { S.Strip->OnScroll = Any(H); },
       [](S_& S) { S.Wheel(strip, 5); }},
      {"OnMultiImageScrollTo of five wheel turns", strip,
       [](S_& S, const THandler& H) { S.Strip->OnMultiImageScrollTo = Any(H); },
       [](S_& S) { S.Wheel(strip, 5); }},
      {"OnClick", strip, [](S_& S, const THandler& H) { S.Strip->OnClick = Any(H); }, clickCell(1)},
      {"OnStartDrag of a cell dragged", strip,
       [](S_& S, const THandler& H) {
         DragCells(S);
         S.Strip->OnStartDrag = Any(H);
       },
       [](S_& S) { DropCell(S, TSender::View); }},
      {"OnEndDrag of a cell dropped", strip,
       [](S_& S, const THandler& H) {
         DragCells(S);
         S.Strip->OnEndDrag = Any(H);
       },
       [](S_& S) { DropCell(S, TSender::View); }},
      {"OnChange of a new size with the automatic grid", strip,
       [](S_& S, const THandler& H) {
         // With the automatic grid and the strip aligned to the top, the form's new width gives
         // the strip a new grid.
         S.Strip->AutoGrid = true;
         S.Strip->SetAlign(alTop);
         S.Strip->OnChange = Any(H);
       },
       newFormSize},
      {"OnKeyUp", strip, [](S_& S, const THandler& H) { S.Strip->OnKeyUp = Any(H); }, key(strip, VK_NEXT)},
      {"OnEnter of a press with the paint box's own focus", strip,
       [](S_& S, const THandler& H) {
         // The option is added with |=, keeping the strip's other options.
         S.Strip->Options |= pboAutoFocus;
         S.Strip->OnEnter = Any(H);
       },
       clickCell(1)},
      {"OnEnter of a press", strip, [](S_& S, const THandler& H) { S.Strip->OnEnter = Any(H); },
       clickCell(1)},
      {"OnExit of a press on the view", strip,
       [](S_& S, const THandler& H) {
         // The strip is given focus first, so the press on the view makes it lose focus.
         S.Strip->SetFocus();
         S.Strip->OnExit = Any(H);
       },
       click(view, 100, 75)},
      {"OnResize of a new size of the form", strip,
       [](S_& S, const THandler& H) {
         // Aligned to the top, the strip takes the form's new width.
         S.Strip->SetAlign(alTop);
         S.Strip->OnResize = Any(H);
       },
       newFormSize},
      {"OnMouseEnter of the pointer coming in", strip,
       [](S_& S, const THandler& H) { S.Strip->OnMouseEnter = Any(H); },
       [](S_& S) {
         // The pointer starts over the view, then enters the strip at (100, 50).
         S.MoveTo(S.ViewThere(), 100, 75);
         S.MoveTo(S.StripThere(), 100, 50);
       }},
      {"OnMouseLeave of the pointer going out", strip,
       [](S_& S, const THandler& H) { S.Strip->OnMouseLeave = Any(H); },
       [](S_& S) {
         // The reverse: from the strip at (100, 50) onto the view.
         S.MoveTo(S.StripThere(), 100, 50);
         S.MoveTo(S.ViewThere(), 100, 75);
       }},
      {"OnGDIOverlay of a paint", strip, [](S_& S, const THandler& H) { S.Strip->OnGDIOverlay = Any(H); },
       repaint(strip)},
      {"OnPaintStage of a paint", strip,
       [](S_& S, const THandler& H) {
         // A custom stage is added so the strip's paint has a stage to report through
         // OnPaintStage.
         TPaintStage* stage = S.Strip->GetStages().Add();
         stage->Stage = PST_CUSTOM;
         S.Strip->OnPaintStage = Any(H);
       },
       repaint(strip)},

      // ---- A view of its own ----
      {"OnKeyDown of Space", view, [](S_& S, const THandler& H) { S.View->OnKeyDown = Any(H); },
       key(view, VK_SPACE)},
      {"OnDicomImageLock of Space", view, [](S_& S, const THandler& H) { S.View->OnDicomImageLock = Any(H); },
       key(view, VK_SPACE)},
      {"OnCanLock of Space", view, [](S_& S, const THandler& H) { S.View->OnCanLock = Any(H); },
       key(view, VK_SPACE)},
      drop("OnDatasetChanged of a drop from the strip", view,
           [](S_& S, const THandler& H) { S.View->OnDatasetChanged = Any(H); }),
      drop("OnDragDrop of a drop from the strip", view,
           [](S_& S, const THandler& H) { S.View->OnDragDrop = Any(H); }),
      {"OnDatasetChanged of the stack tool", view,
       [](S_& S, const THandler& H) {
         // With the stack tool, the downward drag from (100, 30) by 100 steps the view on from
         // data set 4.
         S.View->SetLeftMouseInteract(miStack);
         S.View->OnDatasetChanged = Any(H);
       },
       [](S_& S) { S.Drag(view, 100, 30, 0, 100); }},
      cine("OnDatasetChanged of the cine of a series", 4,
           [](S_& S, const THandler& H) { S.View->OnDatasetChanged = Any(H); }),
      cine("OnImageCineTo of the cine of a multi-frame image", 6,
           [](S_& S, const THandler& H) { S.View->OnImageCineTo = Any(H); }),
      cine("OnBitmapResize of the cine's step to an image of another size", 4,
           [](S_& S, const THandler& H) { S.View->OnBitmapResize = Any(H); }),
      cine("OnScaleChange of the cine's step to an image of another size", 4,
           [](S_& S, const THandler& H) { S.View->OnScaleChange = Any(H); }),
      cine("OnChange of the cine's step to the next image", 3,
           [](S_& S, const THandler& H) { S.View->OnChange = Any(H); }),
      {"OnScaleChange of the comma key", view,
       [](S_& S, const THandler& H) { S.View->OnScaleChange = Any(H); }, key(view, VK_OEM_COMMA)},
      {"OnChange of the comma key", view, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); },
       key(view, VK_OEM_COMMA)},
      {"OnChange of Ctrl Left", view, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); },
       [](S_& S) { S.Key(S.ViewThere(), VK_LEFT, ssCtrl); }},
      {"OnChange of a window drag on an item that shows the same data set", view,
       showing(0, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); }), [](S_& S) { RightDrag(S); }},
      {"OnBitmapResize of the stack tool to an image of another size", view,
       [](S_& S, const THandler& H) {
         S.View->SetLeftMouseInteract(miStack);
         S.View->OnBitmapResize = Any(H);
       },
       [](S_& S) { S.Drag(view, 100, 30, 0, 100); }},
      drop("OnChange of a drop from the strip", view,
           [](S_& S, const THandler& H) { S.View->OnChange = Any(H); }),
      {"OnResize of a new size of the form", view,
       alignedView([](S_& S, const THandler& H) { S.View->OnResize = Any(H); }), newFormSize},
      {"OnScaleChange of a new size of the form", view,
       alignedView([](S_& S, const THandler& H) { S.View->OnScaleChange = Any(H); }), newFormSize},
      {"OnMouseEnter of the pointer coming in", view,
       [](S_& S, const THandler& H) { S.View->OnMouseEnter = Any(H); },
       [](S_& S) {
         // From item 0's middle onto the view's (100, 75), so the pointer enters the view.
         S.MoveTo(S.ItemThere(), 100, 75);
         S.MoveTo(S.ViewThere(), 100, 75);
       }},
      {"OnMouseLeave of the pointer going out", view,
       [](S_& S, const THandler& H) { S.View->OnMouseLeave = Any(H); },
       [](S_& S) {
         S.MoveTo(S.ViewThere(), 100, 75);
         S.MoveTo(S.ItemThere(), 100, 75);
       }},
      {"OnClick", view, [](S_& S, const THandler& H) { S.View->OnClick = Any(H); }, click(view, 100, 75)},
      {"OnDblClick", view, [](S_& S, const THandler& H) { S.View->OnDblClick = Any(H); },
       [](S_& S) { S.DoubleClick(S.ViewThere(), 100, 75); }},
      {"OnMouseWheel", view, [](S_& S, const THandler& H) { S.View->OnMouseWheel = Any(H); },
       [](S_& S) { S.Wheel(view, 1); }},
      {"OnMouseWheelDown", view, [](S_& S, const THandler& H) { S.View->OnMouseWheelDown = Any(H); },
       [](S_& S) { S.Wheel(view, 1); }},
      {"OnKeyUp of the comma key", view, [](S_& S, const THandler& H) { S.View->OnKeyUp = Any(H); },
       key(view, VK_OEM_COMMA)},
      {"OnKeyPress of a letter", view, [](S_& S, const THandler& H) { S.View->OnKeyPress = Any(H); },
       [](S_& S) {
         // The view is focused, and the key comes with the text "a", as OnKeyPress takes the
         // character rather than the key code.
         if (auto* view = dynamic_cast<TWinControl*>(S.ViewThere())) {
           view->SetFocus();
           S.Robot.Key('A', 0, "a");
         }
       }},
      {"OnEnter of a press", view, [](S_& S, const THandler& H) { S.View->OnEnter = Any(H); },
       click(view, 100, 75)},
      {"OnExit of a press on an item", view,
       [](S_& S, const THandler& H) {
         // The view is focused first, so the press on item 0 makes it lose focus.
         S.View->SetFocus();
         S.View->OnExit = Any(H);
       },
       click(item, 100, 75)},
      {"OnContextPopup of a right click", view,
       [](S_& S, const THandler& H) { S.View->OnContextPopup = Any(H); }, click(view, 100, 75, mbRight)},
      {"OnCanResize of a new size of the form", view,
       alignedView([](S_& S, const THandler& H) { S.View->OnCanResize = Any(H); }), newFormSize},
      {"OnChange of a window drag in the strip's print grid over the data set shown", view,
       showing(1,
               [](S_& S, const THandler& H) {
                 // In the print grid with the window tool on the left button, the drag on cell 1,
                 // which shows data set 1 as the view does, changes a window the view then takes.
                 S.Strip->SetViewGridMode(vgmPrintGrid);
                 S.Strip->LeftMouseInteract = miWindow;
                 S.View->OnChange = Any(H);
               }),
       [](S_& S) {
         // The drag starts in cell 1's middle and moves 20 right and 10 down.
         const TPoint from = CellMiddle(S, 1);
         S.Drag(TSender::Strip, from.X, from.Y, 20, 10);
       }},
      {"OnStartDrag of a left drag", view, [](S_& S, const THandler& H) { S.View->OnStartDrag = Any(H); },
       [](S_& S) { S.Drag(view, 100, 75, 40, 30); }},
      {"OnEndDrag of a left drag", view, [](S_& S, const THandler& H) { S.View->OnEndDrag = Any(H); },
       [](S_& S) { S.Drag(view, 100, 75, 40, 30); }},
      {"OnPaintStage of a paint", view, [](S_& S, const THandler& H) { S.View->OnPaintStage = Any(H); },
       repaint(view)},
      {"OnCustomOverlayLabel of a paint", view,
       [](S_& S, const THandler& H) { S.View->OnCustomOverlayLabel = Any(H); }, repaint(view)},
      {"OnOverlayLabel of a paint", view, [](S_& S, const THandler& H) { S.View->OnOverlayLabel = Any(H); },
       repaint(view)},
      {"OnGDIOverlay of a paint", view, [](S_& S, const THandler& H) { S.View->OnGDIOverlay = Any(H); },
       repaint(view)},
      {"OnChange of a window drag's release on an item that shows the same data set", view,
       showing(0,
               [](S_& S, const THandler& H) {
                 // The change spread at the release, not the drag's own.
                 S.Item->OnMouseUp = [&S, H](TObject*, TMouseButton, TShiftState, int, int) {
                   // The view's handler is set only when item 0 releases, so the drag's own
                   // changes to the shared data set are not counted.
                   S.View->OnChange = Any(H);
                 };
               }),
       [](S_& S) { RightDrag(S); }},
      drop("OnChange of a drop from the strip while the cine plays", view,
           playing([](S_& S, const THandler& H) { S.View->OnChange = Any(H); })),
      drop("OnChange of a drop from a strip of another list while the cine plays", view,
           playing(otherStrip([](S_& S, const THandler& H) { S.View->OnChange = Any(H); }))),
      drop("OnBitmapResize of a drop from a strip of another list", view,
           otherStrip([](S_& S, const THandler& H) { S.View->OnBitmapResize = Any(H); })),
      {"OnChange of Enter stopping the cine", view,
       playing([](S_& S, const THandler& H) { S.View->OnChange = Any(H); }), key(view, VK_RETURN)},
      {"OnChange of the data set shown deleted from the strip while the cine plays", view,
       playing(deleting([](S_& S, const THandler& H) {
         // The view plays data set 6; the strip scrolls to 4 before cell 2, double clicked below,
         // is pressed.
         S.Strip->ScrollTo(4);
         S.View->OnChange = Any(H);
       })),
       doubleClickCell2},
      {"OnBitmapResize of the data set shown deleted from the strip", view,
       showing(1, deleting([](S_& S, const THandler& H) { S.View->OnBitmapResize = Any(H); })),
       doubleClickCell},
      {"OnChange of the stack tool", view,
       [atFirstMove](S_& S, const THandler& H) {
         // The tool is set before atFirstMove wires the view, and Put runs at the drag's first
         // move with the button down.
         S.View->SetLeftMouseInteract(miStack);
         atFirstMove(view, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); })(S, H);
       },
       [](S_& S) { S.Drag(view, 100, 30, 0, 100); }},
      {"OnChange of the stack tool upwards", view,
       [atFirstMove](S_& S, const THandler& H) {
         // As the row before, but the drag runs upward from (100, 250) by 100.
         S.View->SetLeftMouseInteract(miStack);
         atFirstMove(view, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); })(S, H);
       },
       [](S_& S) { S.Drag(view, 100, 250, 0, -100); }},
      {"OnScaleChange of a zoom to a selection", view,
       selecting([](S_& S, const THandler& H) { S.View->OnScaleChange = Any(H); }), selectQuarter},
      {"OnChange of a zoom to a selection", view, selecting([](S_& S, const THandler& H) {
         // The change of the offsets after the new scale.
         S.View->OnScaleChange = [&S, H](TObject*) {
           // OnScaleChange sets the view's OnChange, whose first flag lets its first change
           // through unhandled; the handler runs from the second change on.
           S.View->OnChange = [&S, H, first = true](TObject*) mutable {
             if (!std::exchange(first, false)) H();
           };
         };
       }),
       selectQuarter},

      // ---- The view's operations, called by the program ----
      {"OnBitmapResize of SetupBitmap", view,
       [](S_& S, const THandler& H) { S.View->OnBitmapResize = Any(H); },
       [](S_& S) {
         // Called directly, as a program would; the check keeps the call off a view an earlier
         // step freed.
         if (S.ViewThere() != nullptr) S.View->SetupBitmap(true);
       }},
      {"OnInitStages of Loaded", view, [](S_& S, const THandler& H) { S.View->OnInitStages = Any(H); },
       [](S_& S) {
         // Loaded is called again on a live view, which sets up its stages and fires OnInitStages.
         if (S.ViewThere() != nullptr) S.View->Loaded();
       }},
      {"OnPaintStage of PaintTo", view, [](S_& S, const THandler& H) { S.View->OnPaintStage = Any(H); },
       [](S_& S) {
         if (S.ViewThere() == nullptr) return;
         // PaintTo draws into a 200 by 150 bitmap of its own, so the stages run outside a paint of
         // the window.
         TVemBitmap32 dest;
         dest.SetSize(200, 150);
         S.View->PaintTo(dest, TRect{0, 0, 200, 150});
       }},
      {"OnScaleChange of FitImage", view,
       [](S_& S, const THandler& H) {
         // The scale is doubled and the image's zoom and pan reset first, so FitImage has a scale
         // to change back.
         S.View->SetScale(S.View->GetScale() * 2);
         TDicomImage& image = *S.View->GetCurrentImage();
         image.SetZoom(1);
         image.SetPanX(0);
         image.SetPanY(0);
         S.View->OnScaleChange = Any(H);
       },
       [](S_& S) {
         if (S.ViewThere() != nullptr) S.View->FitImage();
       }},
      {"OnChange of LoadLUT", view, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); },
       [](S_& S) {
         if (S.ViewThere() == nullptr) return;
         // 768 bytes, three runs of 256, each falling from 255 to 0: 255 - i % 256 gives 255 at i
         // = 0 and at i = 256, and 0 at i = 255.
         std::vector<uint8_t> table(768);
         for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(255 - i % 256);
         TMemoryStream stream;
         stream.WriteBuffer(table.data(), int64_t(table.size()));
         // Rewound, so LoadLUT reads the table from its start.
         stream.SetPosition(0);
         S.View->LoadLUT(&stream);
       }},
      {"OnChange of SetOffsetHorz", view, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); },
       [](S_& S) {
         // Five pixels past the current offset, so the set is a real change.
         if (S.ViewThere() != nullptr) S.View->SetOffsetHorz(S.View->GetOffsetHorz() + 5);
       }},
      {"OnChange of SetOffsetVert", view, [](S_& S, const THandler& H) { S.View->OnChange = Any(H); },
       [](S_& S) {
         if (S.ViewThere() != nullptr) S.View->SetOffsetVert(S.View->GetOffsetVert() + 5);
       }},
  };
}

// On a clock of its own, so that the presses of a double click stay within its time on a loaded machine.
class ProgramHandler : public ::testing::TestWithParam<TRow> {
 protected:
  // Rows that set MessageBoxHandler capture a scene; it is cleared when each test ends so no later
  // question reaches them.
  ~ProgramHandler() override { Application.MessageBoxHandler = nullptr; }
  TManualClock Clock;
  // The scope puts Clock in force for the fixture's life; declared before Robot, it is in place
  // when the robot is made and outlasts it.
  TClockScope ClockScope{Clock};
  TTestRobot Robot;
};

TEST_P(ProgramHandler, TheControlsGoOnOnlyWithWhatIsStillThere) {
  const TRow& row = GetParam();
  // Each of the four actions gets a scene of its own, so a row's gesture meets one kind of handler
  // at a time.
  for (const TDoes does : {TDoes::FreeSender, TDoes::FreeHolder, TDoes::ReadAgain, TDoes::Delete}) {
    SCOPED_TRACE(kDoes[int(does)]);
    TScene scene(Robot);
    int runs = 0;
    // The handler acts only on its first run; later firings during the gesture are counted and do
    // nothing, as the controls must go on with what is left.
    row.Wire(scene, [&] {
      if (runs++ == 0) scene.Act(does, row.Sender);
    });
    // The data set of the strip's cell 1 (which the strip rows press); for the views, the one they show.
    scene.Subject = scene.Strip->CellDataset(1);
    scene.SubjectList = scene.Strip->GetDicomDatasets();
    ASSERT_NE(scene.Subject, nullptr);
    row.Gesture(scene);
    // Pending messages and a second of time run what the gesture left queued, timers included.
    Robot.ProcessMessages();
    Robot.AdvanceTime(1000);
    EXPECT_GE(runs, 1) << "the gesture did not fire the event";
    if (does == TDoes::Delete) {
      // For Delete the data set must be gone from its list: IndexOfDataset gives -1.
      EXPECT_EQ(scene.SubjectList->IndexOfDataset(scene.Subject), -1);
    }
    // Cleared for each scene, since the rows' handlers capture a scene that ends with this pass.
    Application.MessageBoxHandler = nullptr;
  }
}

// Events that are published but never fired: the viewer's save and print-drop events, the object-select
// event of the viewer and the views, the viewer's drag-over event (its items answer a drag over them
// themselves) and the strip's button-up. Tried with the gestures nearest to them, with handlers that would
// free the controls, none fires.
TEST(ProgramHandlerNeverFired, TheEventsThatNothingFiresStaySilent) {
  TTestRobot robot;
  TScene S(robot);
  std::vector<std::string> fired;
  // Each note records the event and frees the form, as a program's handler might; any event that
  // fired would show in the list.
  auto note = [&fired, &S](const char* Event) {
    return [&fired, &S, Event](auto&&...) {
      fired.push_back(Event);
      S.Form.reset();
    };
  };
  S.Viewer->OnDicomSave = note("OnDicomSave");
  S.Viewer->OnDragDropToPrint = note("OnDragDropToPrint");
  S.Viewer->OnReturnObjectSelect = note("viewer OnReturnObjectSelect");
  S.Viewer->OnViewDragOver = note("OnViewDragOver");
  S.View->OnReturnObjectSelect = note("view OnReturnObjectSelect");
  S.View->OnDragOver = note("view OnDragOver");
  S.Strip->OnMouseUp = note("strip OnMouseUp");
  DragCells(S);
  // Drops of cell 2 on item 0 and on the view, first in the standard grid.
  DropCell(S, TSender::Item);
  DropCell(S, TSender::View);
  // The print grid's drop is ignored by the items.
  S.Strip->SetViewGridMode(vgmPrintGrid);
  DropCell(S, TSender::Item);
  // Then a press on cell 1, a double click and a right click on item 0, Page Down on it and Space
  // on the view.
  S.Click(S.Strip, CellMiddle(S, 1).X, CellMiddle(S, 1).Y);
  S.DoubleClick(S.Item, 100, 75);
  S.Click(S.Item, 100, 75, mbRight);
  S.Key(S.Item, VK_NEXT);
  S.Key(S.View, VK_SPACE);
  robot.ProcessMessages();
  // The empty list means none of the seven events fired.
  EXPECT_EQ(fired, std::vector<std::string>{});
}

// A view chose a drawing kind for the image it showed, which now reports its objects' events to it; the view
// goes, and an item that shows the same image draws a line there: nothing of the view is reached.
TEST(ProgramHandlerFreedView, TheImageOfAFreedViewReportsItsObjectsToNothing) {
  TTestRobot robot;
  TScene S(robot);
  // The view is moved to data set 0, the image item 0 shows, before it chooses drawing kind 2.
  S.View->SetImageIndex(0);
  S.View->SetDrawObjectKind(2);
  // The view is freed while that image still reports its objects to it.
  delete S.View;
  S.Viewer->SetDrawObjectKind(2);
  // The two clicks, at (40, 40) and (150, 100), draw the line on the shared image.
  S.Click(S.Item, 40, 40);
  S.Click(S.Item, 150, 100);
  TDicomImage& image = *S.Item->GetCurrentImage();
  // One object, no longer being created: the line was finished without reaching the freed view.
  ASSERT_EQ(image.DrawObjects->GetCount(), 1);
  EXPECT_FALSE(image.DrawObjects->GetCreating());
}

// The viewer's steps over its items when an item's event frees another item: Page Down goes on with the
// items left, and a new layout leaves the cell of an item freed while it was placed to the items after it.
TEST(ProgramHandlerFreedView, TheViewerGoesOnWithTheItemsLeft) {
  TTestRobot robot;
  {
    TScene S(robot);
    TCustomDicomImage* second = S.Viewer->GetItem(1);
    // Item 0's change frees item 1; exchange nulls second as it hands the pointer over, so it is
    // deleted once.
    S.Item->OnChange = [&second](TObject*) { delete std::exchange(second, nullptr); };
    S.Key(S.Item, VK_NEXT);
    // Three items remain; Page Down still moves from 0 to 4, and item 0 shows data set 4.
    ASSERT_EQ(S.Viewer->ItemCount(), 3);
    EXPECT_EQ(S.Viewer->GetCurrentImage(), 4);
    EXPECT_EQ(S.Viewer->GetItem(0)->GetImageIndex(), 4);
  }
  for (const bool onResize : {true, false}) {
    SCOPED_TRACE(onResize ? "OnResize" : "OnChange");
    TScene S(robot);
    S.Viewer->SetAlign(alLeft);
    TCustomDicomImage* second = S.Viewer->GetItem(1);
    // The free goes on the handler onResize chooses, and the form's resize makes item 1 fire it.
    auto free = [&second](TObject*) { delete std::exchange(second, nullptr); };
    if (onResize)
      second->OnResize = free;
    else
      second->OnChange = free;
    S.ResizeForm(900, 250);
    // The handler must have run: second is null only after the exchange in the free.
    ASSERT_EQ(second, nullptr);
    // Each item left in a cell of its own of the new layout.
    const int width =
        S.Viewer->GetWidth() - (S.Viewer->GetScrollBar()->GetVisible() ? HorzScrollBarHeight() : 0);
    // Integer halves for the two columns and two rows.
    const int cw = width / 2, ch = S.Viewer->GetHeight() / 2;
    std::vector<TRect> cells;
    for (int i = 0; i < S.Viewer->ItemCount(); ++i) {
      TCustomDicomImage* item = S.Viewer->GetItem(i);
      const TRect r = item->GetBoundsRect();
      EXPECT_EQ(r.Width(), cw) << i;
      EXPECT_EQ(r.Height(), ch) << i;
      // Left and top on a multiple of the cell size put each item on a cell of the grid; e.g. with
      // cw 208 a Left of 208 leaves 0.
      EXPECT_EQ(r.Left % cw, 0) << i;
      EXPECT_EQ(r.Top % ch, 0) << i;
      // No earlier item may have the same rectangle, so no two items share a cell.
      EXPECT_EQ(std::count(cells.begin(), cells.end(), r), 0) << i;
      cells.push_back(r);
    }
  }
}

// A control's paint frees a control painted after it: the form paints only the controls left.
TEST(ProgramHandlerFreedView, APaintThatFreesAnotherControl) {
  TTestRobot robot;
  TScene S(robot);
  // The strip's overlay handler frees the view in the middle of the form's paint; once the
  // lifetime has expired it does nothing.
  S.Strip->OnGDIOverlay = [&S](TObject*) {
    if (!S.ViewLife.expired()) delete S.View;
  };
  // The whole form is invalidated so the strip and the view both have a paint pending in one pass.
  S.Form->Invalidate();
  robot.ProcessMessages();
  EXPECT_TRUE(S.ViewLife.expired());
}

// A paint handler that frees the view and then raises: the paint stops there, and the error goes where an
// error of the paint goes (the application's handler for a paint of the window, the caller of PaintTo).
TEST(ProgramHandlerThatRaises, APaintStageHandlerFreesTheViewAndRaises) {
  class EHandlerRaised : public Exception {
   public:
    EHandlerRaised() : Exception("The handler raised") {}
  };
  TTestRobot robot;
  for (const bool paintTo : {false, true}) {
    SCOPED_TRACE(paintTo ? "PaintTo" : "a paint of the window");
    TScene scene(robot);
    // The handler frees the view and raises in the same call, so the paint is left with a freed
    // view and an error under way.
    scene.View->OnPaintStage = [&scene](TObject*, TVemBitmap32&, unsigned) {
      delete scene.View;
      throw EHandlerRaised();
    };
    if (paintTo) {
      TVemBitmap32 dest;
      dest.SetSize(200, 150);
      // PaintTo lets the error reach its caller.
      EXPECT_THROW(scene.View->PaintTo(dest, TRect{0, 0, 200, 150}), EHandlerRaised);
    } else {
      std::vector<std::string> errors;
      // A window paint's error goes to Application.OnException, whose handler collects the
      // messages.
      Application.OnException = [&errors](TObject*, const std::exception& E) { errors.push_back(E.what()); };
      scene.Repaint(scene.View);
      // Cleared before the check, so nothing after the repaint is collected.
      Application.OnException = nullptr;
      EXPECT_EQ(errors, std::vector<std::string>{"The handler raised"});
    }
    EXPECT_TRUE(scene.ViewLife.expired());
    // Messages left by the raised paint are handled before the next scene.
    robot.ProcessMessages();
  }
}

std::string RowName(const ::testing::TestParamInfo<TRow>& Info) {
  // The prefix keeps rows of one event on different controls apart, e.g. Item_OnMouseDown and
  // Strip_OnMouseDown.
  std::string name = Info.param.Sender == TSender::Item    ? "Item_"
                     : Info.param.Sender == TSender::Strip ? "Strip_"
                                                           : "View_";
  // Only letters and digits are kept, as GoogleTest allows no spaces in test names:
  // OnCurrentImageTo of Page Down becomes Item_OnCurrentImageToofPageDown.
  for (const char c : Info.param.Event)
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

// Each row becomes one test named by RowName, and each test runs all four actions.
INSTANTIATE_TEST_SUITE_P(Events, ProgramHandler, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
