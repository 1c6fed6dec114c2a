/*
 * Drives drag and drop between three controls on the test form through the robot and compares the
 * logged events. The fixture hooks the target's OnDragOver and OnDragDrop and the source's
 * OnStartDrag and OnEndDrag, and by default the source starts a drag from its own OnMouseDown with
 * BeginDrag(immediate). accept sets the answer to OnDragOver, immediate whether the drag waits for
 * a threshold, and Filtered drops the controls' plain enter and leave entries from the log.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

class DragDrop : public UiTest {
 protected:
  TCustomControl* source = nullptr;
  TCustomControl* target = nullptr;
  TCustomControl* other = nullptr;
  // Copied into acc on each drag-over call, so a test refuses drops by setting it false.
  bool accept = true;

  void SetUp() override {
    UiTest::SetUp();
    source = AddControl("source", form.get(), 10, 10, 50, 50);
    target = AddControl("target", form.get(), 200, 10, 50, 50);
    other = AddControl("other", form.get(), 100, 200, 50, 50);
    target->OnDragOver = [this](TObject*, TObject* src, int x, int y, TDragState st, bool& acc) {
      const char* names[] = {"enter", "leave", "move"};
      // names is indexed by the drag state; " ?" marks a drag whose source is not the source
      // control.
      log.push_back(Format("target.over %s %d,%d%s", names[st], x, y, src == source ? "" : " ?"));
      acc = accept;
    };
    target->OnDragDrop = [this](TObject*, TObject*, int x, int y) {
      log.push_back(Format("target.drop %d,%d", x, y));
    };
    source->OnStartDrag = [this](TObject*, TDragObject*&) { log.push_back("source.start"); };
    source->OnEndDrag = [this](TObject*, TObject* t, int x, int y) {
      // The end reports the target as "target", a null target as "nil", anything else as "?".
      log.push_back(Format("source.end %s %d,%d", t == target ? "target" : t == nullptr ? "nil" : "?", x, y));
    };
    // Dragging starts from the source's own MouseDown, as a view does.
    source->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) {
      log.push_back("source.down");
      source->BeginDrag(immediate);
    };
    // Clears what set-up logged, so tests see only their own entries.
    TakeLog();
  }
  // BeginDrag's argument; the threshold tests set it false.
  bool immediate = true;

  Log Filtered() {
    Log out;
    for (auto& e : TakeLog()) {
      // Entries with ".enter" or ".leave" are dropped unless they contain "over"; drag-over
      // entries read "over enter", without the dot, and pass the first test.
      if (e.find(".enter") == std::string::npos && e.find(".leave") == std::string::npos)
        out.push_back(e);
      else if (e.find("over") != std::string::npos)
        out.push_back(e);
    }
    return out;
  }
};

TEST_F(DragDrop, ImmediateDragEntersMovesLeavesDropsAndEnds) {
  robot.MoveTo(*source, 5, 5);
  robot.Press(mbLeft);
  EXPECT_TRUE(source->Dragging());
  // The drag holds no mouse capture.
  EXPECT_EQ(GetCaptureControl(), nullptr);
  robot.MoveTo(*target, 1, 1);
  EXPECT_EQ(robot.ShownCursor(), crDrag);
  robot.MoveTo(*target, 2, 3);
  robot.Release(mbLeft);
  EXPECT_FALSE(source->Dragging());
  // The entering call is followed by a move at the same point, and the target gets a leave before
  // the drop.
  EXPECT_EQ(Filtered(), (Log{"source.down", "source.start", "target.over enter 1,1", "target.over move 1,1",
                             "target.over move 2,3", "target.over leave 2,3", "target.drop 2,3",
                             "source.end target 2,3"}));
}

TEST_F(DragDrop, RefusedDropEndsWithoutTarget) {
  accept = false;
  robot.Drag(*source, 5, 5, *target, 4, 4, 1);
  // A refused drop sends no drop, and the end gets a null target at 0,0.
  EXPECT_EQ(Filtered(), (Log{"source.down", "source.start", "target.over enter 4,4", "target.over move 4,4",
                             "target.over leave 4,4", "source.end nil 0,0"}));
  EXPECT_EQ(robot.ShownCursor(), crDefault);
}

TEST_F(DragDrop, CursorShowsWhetherTheTargetAccepts) {
  robot.MoveTo(*source, 5, 5);
  robot.Press(mbLeft);
  robot.MoveTo(*other, 5, 5);
  // other has no OnDragOver, so the cursor shows crNoDrop.
  EXPECT_EQ(robot.ShownCursor(), crNoDrop);
  robot.MoveTo(*target, 5, 5);
  EXPECT_EQ(robot.ShownCursor(), crDrag);
  // The source's DragCursor replaces crDrag over an accepting target.
  source->DragCursor = crMultiDrag;
  robot.MoveTo(*target, 6, 5);
  EXPECT_EQ(robot.ShownCursor(), crMultiDrag);
  robot.MoveTo(*other, 5, 5);
  robot.Release(mbLeft);
  // The leave point is in target coordinates: other at 100,200 plus 5,5 is 105,205 on the form,
  // and minus the target's 200,10 that gives -95,195.
  EXPECT_EQ(Filtered(), (Log{"source.down", "source.start", "target.over enter 5,5", "target.over move 5,5",
                             "target.over move 6,5", "target.over leave -95,195", "source.end nil 0,0"}));
}

TEST_F(DragDrop, ThresholdDragStartsOnlyAfterFivePixels) {
  immediate = false;
  robot.MoveTo(*source, 5, 5);
  robot.Press(mbLeft);
  // 4 across and 3 down from the press: below five pixels, so no drag starts.
  robot.MoveTo(*source, 9, 8);
  EXPECT_EQ(Filtered(), (Log{"source.down"}));
  // 5 across reaches the threshold.
  robot.MoveTo(*source, 10, 5);
  EXPECT_EQ(Filtered(), (Log{"source.start"}));
  robot.Release(mbLeft);
  EXPECT_EQ(Filtered(), (Log{"source.end nil 0,0"}));
}

TEST_F(DragDrop, ReleaseBeforeThresholdIsAClick) {
  immediate = false;
  robot.Click(*source, 5, 5);
  EXPECT_FALSE(source->Dragging());
  // A release below the threshold ends as a click, with no start or end of a drag.
  EXPECT_EQ(Filtered(), (Log{"source.down", "source.click", "source.up L 5,5"}));
}

TEST_F(DragDrop, EscapeCancelsTheDrag) {
  robot.MoveTo(*source, 5, 5);
  robot.Press(mbLeft);
  robot.MoveTo(*target, 1, 1);
  // Escape ends the drag with a null target while the button is still down; the later release then
  // reaches the control under the pointer as an ordinary "target.up".
  robot.Key(VK_ESCAPE);
  EXPECT_FALSE(source->Dragging());
  robot.Release(mbLeft);
  EXPECT_EQ(Filtered(), (Log{"source.down", "source.start", "target.over enter 1,1", "target.over move 1,1",
                             "target.over leave 1,1", "source.end nil 0,0", "target.up L 1,1"}));
}

TEST_F(DragDrop, AutomaticDragModeStartsOnThePress) {
  source->OnMouseDown = nullptr;
  // Without OnMouseDown the drag starts only through dmAutomatic, so the log has no "source.down".
  source->DragMode = dmAutomatic;
  robot.Drag(*source, 5, 5, *target, 4, 4, 2);
  EXPECT_EQ(Filtered(), (Log{"source.start", "target.over enter 4,4", "target.over move 4,4",
                             "target.over leave 4,4", "target.drop 4,4", "source.end target 4,4"}));
}

TEST_F(DragDrop, DragObjectTravelsInsteadOfTheSource) {
  TDragObject object;
  // The drag object set in OnStartDrag replaces the source control as the source the target sees.
  source->OnStartDrag = [&](TObject*, TDragObject*& o) { o = &object; };
  TObject* seen = nullptr;
  target->OnDragDrop = [&](TObject*, TObject* src, int, int) { seen = src; };
  robot.Drag(*source, 5, 5, *target, 4, 4, 1);
  EXPECT_EQ(seen, &object);
}

TEST_F(DragDrop, TargetFreedDuringTheDragIsForgotten) {
  robot.MoveTo(*source, 5, 5);
  robot.Press(mbLeft);
  robot.MoveTo(*target, 1, 1);
  // The release after the target is freed is expected to end the drag.
  delete target;
  target = nullptr;
  robot.Release(mbLeft);
  EXPECT_FALSE(source->Dragging());
}

TEST_F(DragDrop, SourceFreedDuringTheDragEndsIt) {
  robot.MoveTo(*source, 5, 5);
  robot.Press(mbLeft);
  robot.MoveTo(*target, 1, 1);
  // With the source freed mid-drag, the next move and the release go on, and the cursor returns to
  // crDefault.
  delete source;
  source = nullptr;
  robot.MoveTo(*target, 2, 2);
  robot.Release(mbLeft);
  EXPECT_EQ(robot.ShownCursor(), crDefault);
}

}  // namespace
