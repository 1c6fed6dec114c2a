// The annotation list's mouse editing: creating each kind click by click, grabbing and moving an object or
// one of its parts, the cursors while hovering, frames, events and the modified flag.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DCM32.h"
#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Forms.h"
#include "Graphics.h"
#include "PixelTestSupport.h"

namespace {

using pixeltest::Bytes;
using Points = std::vector<std::pair<float, float>>;
constexpr auto L = TDrawMouseButton::Left;
constexpr auto R = TDrawMouseButton::Right;

struct Click {
  TDrawMouseButton Button;
  int X;
  int Y;
};

// A 200 x 200 image shown at scale 1 with its origin at the screen's corner: screen and image pixels agree.
class DrawObjectMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDicomAnnotations();
    // 200 x 200 is 40000 pixels, and Bytes(40000) gives the pixel data for them.
    Data = pixeltest::MakeImageList({.Rows = 200, .Columns = 200}, tsExplicitVRLittleEndian, Bytes(40000));
    Image = std::make_unique<TDicomImage>(Data.get());
    Image->SetViewport(TRect{}, TRect{}, 1.0, 0.1);
    List = Image->DrawObjects.get();
    // The three counters count list events so each case can check how often a creation's end, a
    // sizing and a move are reported; every loop that checks them resets them first.
    List->OnAfterNewDrawObject = [this](TDicomDrawObject*) { ++NewCount; };
    List->OnAfterObjectSize = [this](TDicomDrawObject*) { ++SizeCount; };
    List->OnAfterObjectMove = [this](TDicomDrawObject*) { ++MoveCount; };
    // The installed text query counts how often it is asked and answers whatever Answer holds at
    // that moment; the query it replaces is kept so TearDown can put it back.
    PreviousQuery = SetDrawObjectTextQuery([this](std::string& Value) {
      ++Asked;
      Value = Answer;
    });
  }
  // Restores the earlier query, because the fixture's lambda captures this and must not outlive
  // the test.
  void TearDown() override { SetDrawObjectTextQuery(PreviousQuery); }
  // Builds an object of Kind from the points given and hands it to the list without any mouse
  // input; the list owns it afterwards, so the returned pointer dangles after Clear or
  // DeleteCurrent.
  TDicomDrawObject* Make(int Kind, const Points& P) {
    auto object = std::make_unique<TDicomDrawObject>(List, Image->Mapper.get());
    object->Kind = Kind;
    for (const auto& [x, y] : P) object->AddPoint(x, y);
    return List->Add(std::move(object));
  }
  // Presses and releases at each place in turn, with a move between them; answers MouseUp's last result.
  bool Clicks(const std::vector<Click>& C) {
    // Starts true, so an empty click list answers as MouseUp does when the view may act.
    bool up = true;
    for (const Click& c : C) {
      // The move before each press lets the list see the pointer at the spot first; with no canvas
      // passed, nothing is drawn.
      List->MouseMove(nullptr, c.X, c.Y);
      List->MouseDown(c.Button, c.X, c.Y, 0);
      up = List->MouseUp(c.Button, c.X, c.Y);
    }
    return up;
  }
  // Grabs at (X, Y), drags in two steps by (DX, DY) and releases.
  void Drag(int X, int Y, int DX, int DY) {
    List->MouseDown(L, X, Y, 0);
    EXPECT_TRUE(List->MouseMove(nullptr, X + DX / 2, Y + DY / 2));
    EXPECT_TRUE(List->MouseUp(L, X + DX, Y + DY));
  }
  TDrawObjectTextQuery PreviousQuery;
  int Asked = 0;
  std::string Answer;  // what the text query answers
  std::unique_ptr<TDicomAttributes> Data;
  std::unique_ptr<TDicomImage> Image;
  TDicomDrawObjects* List = nullptr;
  int NewCount = 0;
  int SizeCount = 0;
  int MoveCount = 0;
};

// One creation by clicks: Expected are the points the object must end with in image pixels,
// StillCreating whether the list still waits for clicks, SplitIndex the split the object must
// hold, -1 for none.
struct CreationCase {
  const char* Name;
  int Kind;
  std::vector<Click> C;
  Points Expected;
  bool StillCreating;
  int SplitIndex = -1;
};

TEST_F(DrawObjectMouse, EachKindIsCreatedClickByClick) {
  // The circle and rectangle cases show a one-click creation adding a second point 8 pixels right
  // and down, e.g. (50, 40) gives (58, 48). An area contour's right click keeps its point but ends
  // the object only when three points came before it. The two-contour kind drops the right click's
  // point: the first right click splits after index 2, and a later one ends the object only once
  // three points follow the split.
  const std::vector<CreationCase> cases = {
      {"ruler ends at its second click", 2, {{L, 10, 20}, {L, 60, 20}}, {{10, 20}, {60, 20}}, false},
      {"ruler waits after one click", 2, {{L, 10, 20}}, {{10, 20}}, true},
      {"a circle region takes one click and a second point 8 pixels on",
       12,
       {{L, 50, 40}},
       {{50, 40}, {58, 48}},
       false},
      {"rectangle region", 13, {{L, 5, 6}}, {{5, 6}, {13, 14}}, false},
      {"angle takes three",
       9,
       {{L, 10, 10}, {L, 50, 50}, {L, 90, 10}},
       {{10, 10}, {50, 50}, {90, 10}},
       false},
      {"cross takes four",
       10,
       {{L, 1, 1}, {L, 2, 2}, {L, 3, 3}, {L, 4, 4}},
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
       false},
      {"polyline ends at the right button without its point",
       6,
       {{L, 1, 1}, {L, 20, 1}, {L, 20, 30}, {R, 9, 9}},
       {{1, 1}, {20, 1}, {20, 30}},
       false},
      {"area contour with two points takes the right click's point and goes on",
       7,
       {{L, 1, 1}, {L, 20, 1}, {R, 20, 30}},
       {{1, 1}, {20, 1}, {20, 30}},
       true},
      {"area contour with three points takes the right click's point and ends",
       7,
       {{L, 1, 1}, {L, 20, 1}, {L, 20, 30}, {R, 1, 30}},
       {{1, 1}, {20, 1}, {20, 30}, {1, 30}},
       false},
      {"two contours: the first right click after three points splits",
       25,
       {{L, 1, 1}, {L, 2, 1}, {L, 3, 1}, {R, 0, 0}, {L, 1, 9}, {L, 2, 9}, {R, 0, 0}},
       {{1, 1}, {2, 1}, {3, 1}, {1, 9}, {2, 9}},
       true,
       2},
      {"two contours end with three points after the split",
       25,
       {{L, 1, 1}, {L, 2, 1}, {L, 3, 1}, {R, 0, 0}, {L, 1, 9}, {L, 2, 9}, {L, 3, 9}, {R, 0, 0}},
       {{1, 1}, {2, 1}, {3, 1}, {1, 9}, {2, 9}, {3, 9}},
       false,
       2},
      {"ventricular contour ignores the right button",
       26,
       {{L, 1, 1}, {L, 5, 5}, {R, 9, 9}},
       {{1, 1}, {5, 5}},
       true},
  };
  // Each case starts empty; choosing kind 0 before the case's kind ends any creation the previous
  // case left open.
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    List->Clear();
    NewCount = 0;
    List->SetDrawObjectKind(0);
    List->SetDrawObjectKind(c.Kind);
    // MouseUp answers false while the list handles the clicks, both during a creation and at the
    // click that ends it.
    EXPECT_FALSE(Clicks(c.C));
    ASSERT_EQ(List->Count(), 1);
    TDicomDrawObject* o = List->GetItem(0);
    EXPECT_EQ(o->Kind, c.Kind);
    EXPECT_EQ(List->GetCurrentObject(), o);
    ASSERT_EQ(o->PointCount(), int(c.Expected.size()));
    for (int i = 0; i < o->PointCount(); ++i) {
      EXPECT_FLOAT_EQ(o->GetPointX(i), c.Expected[size_t(i)].first) << i;
      EXPECT_FLOAT_EQ(o->GetPointY(i), c.Expected[size_t(i)].second) << i;
    }
    EXPECT_EQ(List->GetCreating(), c.StillCreating);
    // OnAfterNewDrawObject fires once when a creation ends and not while it is still open.
    EXPECT_EQ(NewCount, c.StillCreating ? 0 : 1);
    EXPECT_EQ(o->SplitIndex, c.SplitIndex);
    if (!c.StillCreating) {
      // The label goes 20 pixels right and down from an anchor: the angle's middle point, index 1,
      // or else the first point; e.g. the ruler from (10, 20) gets its label at (30, 40).
      const int anchor = c.Kind == 9 ? 1 : 0;
      EXPECT_FLOAT_EQ(o->LabelX, c.Expected[anchor].first + 20);
      EXPECT_FLOAT_EQ(o->LabelY, c.Expected[anchor].second + 20);
    }
  }
}

TEST_F(DrawObjectMouse, AFinishedPolylineCarriesItsMeasurementAndTheNextPressStartsAnother) {
  List->SetDrawObjectKind(6);
  Clicks({{L, 0, 0}, {L, 30, 0}, {L, 30, 40}, {R, 0, 0}});
  // The two segments of 30 and 40 pixels add up to 70, which with this viewport reads 7.00CM.
  EXPECT_EQ(List->GetItem(0)->MeasurementText, "7.00CM");
  // A press after the finished polyline starts a second object, which then waits for more clicks.
  Clicks({{L, 5, 5}});
  EXPECT_EQ(List->Count(), 2);
  EXPECT_TRUE(List->GetCreating());
}

TEST_F(DrawObjectMouse, TheRightButtonWithAKindChosenCreatesNothingAndLetsTheViewAct) {
  Make(2, {{10, 100}, {110, 100}});
  List->SetCurrentObject(List->GetItem(0));
  List->SetDrawObjectKind(2);
  // With a ruler current and the ruler kind chosen, the right press returns true, adds no object
  // and lets go of the current one.
  EXPECT_TRUE(List->MouseDown(R, 40, 40, 0));
  EXPECT_EQ(List->Count(), 1);
  EXPECT_EQ(List->GetCurrentObject(), nullptr);
  // MouseUp answers true as well, so the view handles the right button itself.
  EXPECT_TRUE(List->MouseUp(R, 40, 40));
}

TEST_F(DrawObjectMouse, SwitchingTheKindOffEndsACreation) {
  List->SetDrawObjectKind(2);
  Clicks({{L, 10, 10}});
  List->SetDrawObjectKind(0);  // one point: dropped
  EXPECT_EQ(List->Count(), 0);
  EXPECT_EQ(List->GetCurrentObject(), nullptr);
  EXPECT_FALSE(List->GetCreating());
  EXPECT_EQ(NewCount, 0);

  // Two points are enough for a polyline, so ending this creation keeps the object and fires the
  // event.
  List->SetDrawObjectKind(6);
  Clicks({{L, 10, 10}, {L, 40, 10}});
  List->SetDrawObjectKind(0);  // two points: kept and reported
  EXPECT_EQ(List->Count(), 1);
  EXPECT_EQ(NewCount, 1);
  EXPECT_FALSE(List->GetCreating());

  // Choosing another kind during a creation lets it go on.
  List->SetDrawObjectKind(6);
  Clicks({{L, 10, 10}});
  List->SetDrawObjectKind(2);
  EXPECT_TRUE(List->GetCreating());
  EXPECT_FALSE(List->MouseDown(L, 1, 1, 0));  // a press during a creation does nothing
  // The two objects are the polyline kept earlier and the one still open.
  EXPECT_EQ(List->Count(), 2);
}

TEST_F(DrawObjectMouse, DeletingTheObjectBeingCreatedEndsTheCreation) {
  List->SetDrawObjectKind(6);
  Clicks({{L, 10, 10}, {L, 40, 10}});
  List->DeleteCurrent();
  EXPECT_EQ(List->Count(), 0);
  EXPECT_FALSE(List->GetCreating());
  // Without the end the list would ignore every later press; the next one starts a new object.
  EXPECT_FALSE(List->MouseDown(L, 5, 5, 2));
  EXPECT_EQ(List->Count(), 1);
  // The new object's single point waits for more clicks, so MouseUp answers false.
  EXPECT_FALSE(List->MouseUp(L, 5, 5));
  EXPECT_EQ(List->GetItem(0)->PointCount(), 1);
  EXPECT_EQ(List->GetItem(0)->Frame, 2);  // the frame shown at the press
}

TEST_F(DrawObjectMouse, AnArrowOrTextWithoutTextAsksForIt) {
  struct Case {
    int Kind;
    std::string Answer;
  };
  // Both kinds are asked once their second click finishes them; the empty answer is stored as an
  // empty text.
  for (const Case& c : std::vector<Case>{{11, "caries"}, {11, ""}, {14, "root"}}) {
    List->Clear();
    List->SetDrawObjectKind(0);
    List->SetDrawObjectKind(c.Kind);
    Asked = 0;
    Answer = c.Answer;
    Clicks({{L, 10, 10}, {L, 80, 60}});
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(List->GetItem(0)->Text, c.Answer);
    // The event fires after the text is asked for.
    EXPECT_EQ(NewCount > 0, true);
  }
  // Without a text query such an object stays without text.
  TDrawObjectTextQuery mine = SetDrawObjectTextQuery(nullptr);
  List->Clear();
  List->SetDrawObjectKind(0);
  List->SetDrawObjectKind(14);
  Clicks({{L, 10, 10}, {L, 80, 60}});
  EXPECT_EQ(List->GetItem(0)->Text, "");
  SetDrawObjectTextQuery(mine);
  Asked = 0;
  // An arrow that already has a text is not asked about.
  List->Clear();
  List->SetDrawObjectKind(0);
  List->SetDrawObjectKind(11);
  Clicks({{L, 10, 10}});
  // The text is set on the open object between its two clicks.
  List->GetCurrentObject()->Text = "given";
  Clicks({{L, 80, 60}});
  EXPECT_EQ(List->GetItem(0)->Text, "given");
  EXPECT_EQ(Asked, 0);
}

// One grab and drag: Expected are both points after the drag in image pixels, Cursor is the one
// shown during the half-way move, Moves and Sizes the counts of the two events.
struct GrabCase {
  const char* Name;
  int Kind;
  Points P;
  int X, Y, DX, DY;  // press and drag in screen pixels
  Points Expected;
  float LabelX, LabelY;
  TCursor Cursor;
  int Moves;  // OnAfterObjectMove
  int Sizes;  // OnAfterObjectSize
};

TEST_F(DrawObjectMouse, GrabbingMovesTheObjectOrOneOfItsParts) {
  // A ruler's label anchor is its first point + (20, 20); the rectangle's is (70, 70).
  const std::vector<GrabCase> cases = {
      {"whole ruler",
       2,
       {{10, 100}, {110, 100}},
       60,
       100,
       10,
       -20,
       {{20, 80}, {120, 80}},
       40,
       100,
       crSizeAll,
       2,
       0},
      {"ruler end point",
       2,
       {{10, 100}, {110, 100}},
       110,
       100,
       10,
       10,
       {{10, 100}, {120, 110}},
       30,
       120,
       crSizeNWSE,
       0,
       2},
      {"ruler label",
       2,
       {{10, 100}, {110, 100}},
       30,
       125,
       -6,
       4,
       {{10, 100}, {110, 100}},
       24,
       124,
       crDefault,
       0,
       2},
      {"rectangle corner 0",
       15,
       {{50, 50}, {150, 120}},
       50,
       120,
       4,
       8,
       {{54, 50}, {150, 128}},
       70,
       70,
       crSizeNESW,
       0,
       2},
      {"rectangle corner 1",
       15,
       {{50, 50}, {150, 120}},
       150,
       50,
       -4,
       6,
       {{50, 56}, {146, 120}},
       70,
       70,
       crSizeNESW,
       0,
       2},
      {"rectangle top edge",
       15,
       {{50, 50}, {150, 120}},
       100,
       50,
       0,
       6,
       {{50, 56}, {150, 120}},
       70,
       70,
       crSizeNS,
       0,
       2},
      {"rectangle right edge",
       15,
       {{50, 50}, {150, 120}},
       150,
       90,
       8,
       0,
       {{50, 50}, {158, 120}},
       70,
       70,
       crSizeWE,
       0,
       2},
      {"rectangle bottom edge",
       15,
       {{50, 50}, {150, 120}},
       110,
       120,
       0,
       -10,
       {{50, 50}, {150, 110}},
       70,
       70,
       crSizeNS,
       0,
       2},
      {"rectangle left edge",
       15,
       {{50, 50}, {150, 120}},
       50,
       90,
       -6,
       0,
       {{44, 50}, {150, 120}},
       70,
       70,
       crSizeWE,
       0,
       2},
      {"inside the rectangle",
       15,
       {{50, 50}, {150, 120}},
       120,
       100,
       2,
       2,
       {{52, 52}, {152, 122}},
       72,
       72,
       crSizeAll,
       2,
       0},
  };
  for (const GrabCase& c : cases) {
    SCOPED_TRACE(c.Name);
    List->Clear();
    // Screen's cursor is global, so each case starts from crDefault.
    Screen.SetCursor(crDefault);
    MoveCount = SizeCount = 0;
    TDicomDrawObject* o = Make(c.Kind, c.P);
    // Cleared so that the check after the drag shows the drag itself set the flag.
    List->SetModified(false);
    // A press on an object returns false: the list takes it, makes the object current and records
    // which part was hit.
    EXPECT_FALSE(List->MouseDown(L, c.X, c.Y, 0));
    EXPECT_EQ(List->GetCurrentObject(), o);
    ASSERT_NE(o->HitKind, kHitNone);
    EXPECT_TRUE(List->MouseMove(nullptr, c.X + c.DX / 2, c.Y + c.DY / 2));
    EXPECT_EQ(Screen.GetCursor(), c.Cursor);
    EXPECT_TRUE(List->MouseUp(L, c.X + c.DX, c.Y + c.DY));
    // Every case's object has two points, so only those are checked.
    for (int i = 0; i < 2; ++i) {
      EXPECT_FLOAT_EQ(o->GetPointX(i), c.Expected[size_t(i)].first) << i;
      EXPECT_FLOAT_EQ(o->GetPointY(i), c.Expected[size_t(i)].second) << i;
    }
    EXPECT_FLOAT_EQ(o->LabelX, c.LabelX);
    EXPECT_FLOAT_EQ(o->LabelY, c.LabelY);
    EXPECT_EQ(MoveCount, c.Moves);
    EXPECT_EQ(SizeCount, c.Sizes);
    EXPECT_TRUE(List->GetModified());
    EXPECT_EQ(o->HitKind, kHitNone);
    // The grab is over: a further move only hovers.
    EXPECT_FALSE(List->MouseMove(nullptr, 199, 5));
  }
}

TEST_F(DrawObjectMouse, TheDragFollowsFlipsTurnsAndScale) {
  struct Case {
    const char* Name;
    bool FlipH, FlipV;
    int Rotation;
    double Scale;
    float DX, DY;  // image delta for a screen drag of (10, 4)
  };
  const std::vector<Case> cases = {
      {"plain", false, false, 0, 1.0, 10, 4},          {"turned twice", false, false, 2, 1.0, -10, -4},
      {"turned once", false, false, 1, 1.0, -4, 10},   {"turned thrice", false, false, 3, 1.0, 4, -10},
      {"flipped across", true, false, 0, 1.0, -10, 4}, {"flipped upright", false, true, 0, 1.0, 10, -4},
      {"zoomed in twice", false, false, 0, 2.0, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    List->Clear();
    Image->SetViewport(TRect{}, TRect{}, c.Scale, 0.1);
    // The flip and turn are set straight on the mapper the objects share, after SetViewport has
    // set the scale.
    TCoodZoom& m = *Image->Mapper;
    m.FlipH = c.FlipH;
    m.FlipV = c.FlipV;
    m.Rotation = c.Rotation;
    TDicomDrawObject* o = Make(2, {{40, 60}, {90, 60}});
    // Pressing at point 1's own screen position lets the grab land on it however the mapper places
    // it.
    const int x = o->PointScreenX(1);
    const int y = o->PointScreenY(1);
    List->MouseDown(L, x, y, 0);
    ASSERT_EQ(o->HitKind, kHitPoint);
    ASSERT_EQ(o->HitPoint, 1);
    List->MouseMove(nullptr, x + 10, y + 4);
    List->MouseUp(L, x + 10, y + 4);
    // Turned once, a screen drag of (10, 4) moves point 1 by (-4, 10), so (90, 60) becomes (86,
    // 70); zoomed in twice, the same drag is only (5, 2) in the image.
    EXPECT_FLOAT_EQ(o->GetPointX(1), 90 + c.DX);
    EXPECT_FLOAT_EQ(o->GetPointY(1), 60 + c.DY);
    EXPECT_FLOAT_EQ(o->GetPointX(0), 40);
  }
}

TEST_F(DrawObjectMouse, HoveringShowsWhatAPressWouldGrabAndGrabsNothing) {
  TDicomDrawObject* ruler = Make(2, {{10, 100}, {110, 100}});
  TDicomDrawObject* box = Make(15, {{50, 10}, {150, 80}});
  box->Frame = 3;  // hovering looks at every frame
  struct Case {
    int X, Y;
    TCursor Cursor;
  };
  // (60, 100) is inside the ruler, (10, 100) its first point, (50, 80) a corner of the box, (100,
  // 10) and (150, 40) its top and right edges, and (190, 190) empty ground.
  for (const Case& c : std::vector<Case>{{60, 100, crSizeAll},
                                         {10, 100, crSizeNESW},
                                         {50, 80, crSizeNESW},
                                         {100, 10, crSizeNS},
                                         {150, 40, crSizeWE},
                                         {190, 190, crDefault}}) {
    // Hovering returns false and leaves every HitKind at kHitNone; only the cursor changes.
    EXPECT_FALSE(List->MouseMove(nullptr, c.X, c.Y));
    EXPECT_EQ(Screen.GetCursor(), c.Cursor) << c.X << "," << c.Y;
    EXPECT_EQ(ruler->HitKind, kHitNone);
    EXPECT_EQ(box->HitKind, kHitNone);
  }
  // Puts the global cursor back for the tests that follow.
  Screen.SetCursor(crDefault);
}

TEST_F(DrawObjectMouse, APressGrabsOnlyObjectsOfTheFrameShown) {
  TDicomDrawObject* first = Make(2, {{10, 100}, {110, 100}});
  // Both rulers lie on the same spot; only their frames differ.
  TDicomDrawObject* second = Make(2, {{10, 100}, {110, 100}});
  first->Frame = 1;
  // On frame 0 the press takes second, the one whose frame matches, even though first lies under
  // the pointer too.
  EXPECT_FALSE(List->MouseDown(L, 60, 100, 0));
  EXPECT_EQ(List->GetCurrentObject(), second);
  List->MouseUp(L, 60, 100);
  EXPECT_FALSE(List->MouseDown(L, 60, 100, 1));
  EXPECT_EQ(List->GetCurrentObject(), first);
  List->MouseUp(L, 60, 100);
  // A press on nothing lets go of the current object and lets the view's tool act.
  EXPECT_TRUE(List->MouseDown(L, 190, 10, 0));
  EXPECT_EQ(List->GetCurrentObject(), nullptr);
  EXPECT_TRUE(List->MouseUp(L, 190, 10));
}

TEST_F(DrawObjectMouse, TheCreationPreviewIsErasedByDrawingItAgain) {
  TBitmap bitmap;
  bitmap.SetSize(200, 200);
  TCanvas& canvas = bitmap.GetCanvas();
  canvas.GetBrush().SetColor(clWhite);
  canvas.FillRect(TRect{0, 0, 200, 200});
  // Counts the pixels that are no longer white, whatever their colour.
  auto blackPixels = [&] {
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) n += canvas.GetPixel(x, y) != clWhite;
    return n;
  };
  for (int kind : {11, 12, 13, 2, 6}) {
    SCOPED_TRACE(kind);
    List->Clear();
    List->SetDrawObjectKind(0);
    List->SetDrawObjectKind(kind);
    // The first click sets the anchor at (20, 20); for the circle and rectangle kinds it also
    // finishes the object.
    List->MouseDown(L, 20, 20, 0);
    List->MouseUp(L, 20, 20);
    if (kind == 12 || kind == 13) {  // one click finishes these
      EXPECT_FALSE(List->GetCreating());
      continue;
    }
    // The second press during a creation adds nothing by itself; the moves that follow, given a
    // canvas, draw the preview.
    List->MouseDown(L, 20, 20, 0);
    EXPECT_TRUE(List->MouseMove(&canvas, 120, 90));
    const int shown = blackPixels();
    // A line from (20, 20) to (120, 90) crosses 100 columns, so at least 100 pixels change.
    EXPECT_GE(shown, 100);
    EXPECT_TRUE(List->MouseMove(&canvas, 20, 20));  // back onto the anchor: the line is gone
    if (kind == 11) {
      EXPECT_LT(blackPixels(), shown);  // the anchor's cross stays
    } else {
      EXPECT_EQ(blackPixels(), 0);
    }
    List->SetDrawObjectKind(0);
    canvas.FillRect(TRect{0, 0, 200, 200});
  }
  // After all the previews the canvas pen is left in copy mode.
  EXPECT_EQ(canvas.GetPen().GetMode(), pmCopy);
}

TEST_F(DrawObjectMouse, TheListKeepsItsModifiedFlagAndLabelMode) {
  List->SetLabelMode(4);
  // AddObject creates the object inside the list, giving it the list as owner, the image's mapper
  // and the list's label mode, and marks the list modified.
  TDicomDrawObject* a = List->AddObject(2);
  EXPECT_TRUE(List->GetModified());
  EXPECT_EQ(a->LabelMode, 4);
  EXPECT_EQ(a->Owner, List);
  EXPECT_EQ(a->MapperRef, Image->Mapper.get());
  // Changing the list's label mode changes objects already in it too.
  List->SetLabelMode(1);
  EXPECT_EQ(a->LabelMode, 1);
  // With one object, indexes 1 and -1 are out of range and give nullptr.
  EXPECT_EQ(List->GetItem(1), nullptr);
  EXPECT_EQ(List->GetItem(-1), nullptr);

  List->SetModified(false);
  List->DeleteCurrent();  // none current
  // DeleteCurrent with no current object changes nothing, so the flag stays clear.
  EXPECT_FALSE(List->GetModified());
  List->SetCurrentObject(a);
  List->DeleteCurrent();
  EXPECT_TRUE(List->GetModified());
  EXPECT_EQ(List->Count(), 0);
  EXPECT_EQ(List->GetCurrentObject(), nullptr);

  List->SetModified(false);
  List->Clear();  // empty: not a change
  EXPECT_FALSE(List->GetModified());
  List->AddObject(2);
  List->SetModified(false);
  List->Clear();
  EXPECT_TRUE(List->GetModified());
}

}  // namespace
