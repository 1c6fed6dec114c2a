// The image view driven as a user drives it, through the test robot: the tools of the mouse buttons and
// their corner zones, the view's menu, the window keys, the stack tool, the mark corners, dragging the view,
// calibration by double click, the cine, the probe, the magnifier, zooming to a selection and drops from the
// thumbnail strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CalibrateForm.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_DirectDraw.h"
#include "DCM_DrawObject.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_View.h"
#include "DicomInputQuery.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "PixelTestSupport.h"
#include "StdCtrls.h"
#include "TestRobot.h"
#include "VemDMTable.h"

namespace {

// A 12-bit monochrome image of Columns x Rows x Frames whose sample at (x, y) is Value(x, y), window
// 2048/4096.
std::unique_ptr<TDicomDataset> MakeImage(int Columns, int Rows, int Frames = 1,
                                         const std::string& Series = "",
                                         std::function<int(int, int)> Value = nullptr) {
  pixeltest::ImageSpec spec;
  spec.Columns = Columns;
  spec.Rows = Rows;
  spec.BitsAllocated = 16;
  spec.BitsStored = 12;
  auto a = pixeltest::MakeAttributes(spec);
  a->SetString(0x0028, 0x1050, "2048");
  a->SetString(0x0028, 0x1051, "4096");
  if (!Series.empty()) a->SetString(0x0020, 0x000E, Series);
  if (Frames > 1) a->SetString(0x0028, 0x0008, std::to_string(Frames));
  std::vector<int> samples(size_t(Columns) * size_t(Rows));
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Columns; ++x)
      samples[size_t(y) * size_t(Columns) + size_t(x)] = Value ? Value(x, y) : x * 4095 / Columns;
  for (int f = 0; f < Frames; ++f)
    pixeltest::AddFrame(*a, tsImplicitVRLittleEndian, pixeltest::Words(samples));
  return std::make_unique<TDicomDataset>(std::move(a));
}

// Pixel Spacing (0028,0030) as the data set writes it.
std::string StoredSpacingText(TDicomDataset& Dataset) {
  TMemoryStream stream;
  Dataset.SaveToStream(&stream, false, tsExplicitVRLittleEndian);
  const auto* p = static_cast<const uint8_t*>(stream.GetMemory());
  const size_t size = size_t(stream.GetSize());
  const uint8_t tag[] = {0x28, 0x00, 0x30, 0x00, 'D', 'S'};
  for (size_t i = 0; i + 8 <= size; ++i) {
    if (!std::equal(std::begin(tag), std::end(tag), p + i)) continue;
    const size_t length = size_t(p[i + 6]) | size_t(p[i + 7]) << 8;
    if (i + 8 + length > size) break;
    std::string text(reinterpret_cast<const char*>(p + i + 8), length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  return "(none)";
}

// A form with a 400 x 300 view at (10, 10). A 200 x 150 image fits it at scale 2 without offsets, so a
// screen point of the view is twice the image pixel.
class ViewInteraction : public ::testing::Test {
 protected:
  ViewInteraction() {
    RegisterDicomImaging();
    Form->SetBounds(0, 0, 420, 320);
    View = new TDicomView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(10, 10, 400, 300);
    View->GetViewPopupMenu()->GetItems().Add(NewItem("Reset"));
    View->OnCustomPopupMenuPopup = [this](TObject*) { ++Popups; };
    Form->Show();
  }
  ~ViewInteraction() override {
    View->SetDatasets(nullptr);
    Form.reset();
  }

  TMenuItem* NewItem(const std::string& Caption) {
    auto* item = new TMenuItem(nullptr);
    item->Caption = Caption;
    return item;
  }

  TDicomDataset* Add(std::unique_ptr<TDicomDataset> D) { return List->AddDataset(std::move(D)); }
  void Show(int Index) {
    View->SetDatasets(List.get());
    View->SetImageIndex(Index);
    Robot.ProcessMessages();
  }
  TDicomImage& Image() { return *View->GetCurrentImage(); }

  // Presses Button at (X, Y) of the view, moves by (DX, DY) in Steps equal steps with a paint after each,
  // and releases.
  void DragBy(TMouseButton Button, int X, int Y, int DX, int DY, int Steps = 2, TShiftState Shift = 0) {
    Robot.MoveTo(*View, X, Y, Shift);
    Robot.Press(Button, Shift);
    for (int i = 1; i <= Steps; ++i) {
      Robot.MoveTo(*View, X + DX * i / Steps, Y + DY * i / Steps, Shift);
      Robot.ProcessMessages();
    }
    Robot.Release(Button, Shift);
    Robot.ProcessMessages();
    CloseMenus();
  }
  void CloseMenus() {
    View->GetViewPopupMenu()->CloseMenu();
    View->GetDrawObjectPopupMenu()->CloseMenu();
  }

  TTestRobot Robot;
  std::unique_ptr<TDicomDatasets> List = std::make_unique<TDicomDatasets>(nullptr);
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TDicomView* View = nullptr;
  int Popups = 0;
};

TEST_F(ViewInteraction, RightDragZoomsInTheCornerZonesAndWindowsElsewhere) {
  Add(MakeImage(200, 150));
  Show(0);
  struct Case {
    const char* Name;
    int X, Y;
    bool Zooms;
  };
  // The zones are the outer fifths both ways: X < 80 or X > 320, and Y < 60 or Y > 240.
  const Case cases[] = {{"top-left", 40, 40, true},
                        {"top-right", 360, 40, true},
                        {"bottom-left", 79, 241, true},
                        {"bottom-right", 321, 290, true},
                        {"centre", 200, 150, false},
                        {"left edge, middle height", 20, 150, false},
                        {"top edge, middle width", 200, 20, false},
                        {"just inside the zone line", 80, 40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const float scale = View->GetScale();
    const int width = Image().WindowWidth;
    const int centre = Image().WindowCenter;
    int zoomEvents = 0, windowEvents = 0;
    View->OnImageZoomChange = [&](TObject*, double) { ++zoomEvents; };
    View->OnImageWinLevelChange = [&](TObject*, int, int) { ++windowEvents; };
    TCursor during = crDefault;
    View->OnMouseMove = [&](TObject*, TShiftState, int, int) { during = View->GetCursor(); };
    // Two moves of (+6, -4), each after a paint.
    DragBy(mbRight, c.X, c.Y, 12, -8);
    if (c.Zooms) {
      EXPECT_NEAR(View->GetScale(), scale - 2 * (6 - 4) / 1500.0, 1e-6);
      EXPECT_EQ(Image().WindowWidth, width);
      EXPECT_EQ(during, crDcmZoomMeno);
      EXPECT_EQ(zoomEvents, 1);
      EXPECT_EQ(windowEvents, 0);
    } else {
      EXPECT_FLOAT_EQ(View->GetScale(), scale);
      EXPECT_EQ(Image().WindowWidth, width + 3 * 12);
      EXPECT_EQ(Image().WindowCenter, centre - 3 * 8);
      EXPECT_EQ(during, crDcmWindow);
      EXPECT_EQ(windowEvents, 1);
      EXPECT_EQ(zoomEvents, 0);
    }
    // The tool of the zone lasts for the one drag only.
    EXPECT_EQ(View->GetRightMouseInteract(), miWindow);
    EXPECT_EQ(View->GetCursor(), crDefault);
    EXPECT_FALSE(View->MouseIsDown);
    View->SetWindow(4096, 2048);
  }
}

TEST_F(ViewInteraction, ModifiersChangeTheToolsForOneDragOnly) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetRightMouseInteract(miZoom);
  int scrolls = 0;
  View->OnImageScrollChange = [&](TObject*, int X, int Y) {
    ++scrolls;
    EXPECT_EQ(X, 10);
    EXPECT_EQ(Y, 6);
  };
  // Shift with the right button scrolls.
  const float left = View->GetOffsetHorz();
  DragBy(mbRight, 200, 150, 10, 6, 2, ssShift);
  EXPECT_FLOAT_EQ(View->GetOffsetHorz(), left + 10);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(View->GetRightMouseInteract(), miZoom);
  // Alt with the left button zooms.
  const float scale = View->GetScale();
  DragBy(mbLeft, 200, 150, 30, 0, 2, ssAlt);
  EXPECT_NEAR(View->GetScale(), scale - 30 / 1500.0, 1e-6);
  EXPECT_EQ(View->GetLeftMouseInteract(), miNone);
}

TEST_F(ViewInteraction, TwoWindowMovesBetweenPaintsChangeTheWindowOnce) {
  Add(MakeImage(200, 150));
  Show(0);
  const int width = Image().WindowWidth;
  Robot.MoveTo(*View, 200, 150);
  Robot.Press(mbRight);
  Robot.MoveTo(*View, 205, 150);
  Robot.MoveTo(*View, 215, 150);
  EXPECT_EQ(Image().WindowWidth, width + 15);  // the second move waited for a paint and was dropped
  Robot.ProcessMessages();
  Robot.MoveTo(*View, 217, 150);  // counts from the dropped move's place
  EXPECT_EQ(Image().WindowWidth, width + 15 + 6);
  Robot.Release(mbRight);
}

TEST_F(ViewInteraction, ARightClickWithinTwoPixelsPopsUpTheViewsMenuOnce) {
  Add(MakeImage(200, 150));
  Show(0);
  struct Case {
    int DX, DY;
    bool FreeList;  // the program frees the list during the press: it ends there
    int Popups;
  };
  const Case cases[] = {
      {0, 0, false, 1}, {2, -2, false, 1}, {3, 0, false, 0}, {0, -3, false, 0}, {0, 0, true, 0}};
  ASSERT_EQ(View->GetPopupMenu(), nullptr);  // else the window layer would pop a second menu up
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.DX) + "," + std::to_string(c.DY) + (c.FreeList ? ", the list freed" : ""));
    Popups = 0;
    Robot.MoveTo(*View, 200, 150);
    Robot.Press(mbRight);
    if (c.FreeList) List.reset();
    Robot.MoveTo(*View, 200 + c.DX, 150 + c.DY);
    Robot.Release(mbRight);
    EXPECT_EQ(Popups, c.Popups);
    EXPECT_EQ(View->GetViewPopupMenu()->IsShown(), c.Popups == 1);
    CloseMenus();
    Robot.ProcessMessages();
  }
  // A view without a data set pops the menu up for any button.
  View->SetImageIndex(-1);
  Popups = 0;
  Robot.Click(*View, 100, 100, mbLeft);
  EXPECT_EQ(Popups, 1);
  CloseMenus();
}

// A press near a reference line of the shown image names the image the line stands for; elsewhere nothing.
TEST_F(ViewInteraction, APressOnAReferenceLineNamesItsImage) {
  Add(MakeImage(200, 150));
  Show(0);
  ASSERT_NE(Image().DrawObjects, nullptr);
  TDicomDrawObject* line = Image().DrawObjects->AddObject(18);
  line->AddPoint(20, 50);
  line->AddPoint(180, 50);
  line->Fixed = true;
  line->NoHandles = true;
  line->LinkedIndex = 7;
  Image().DrawObjects->SetCurrentObject(nullptr);
  std::vector<int> clicked;
  View->OnTopoLineClick = [&](TObject* Sender, int Index) {
    EXPECT_EQ(Sender, View);
    clicked.push_back(Index);
  };
  Robot.Click(*View, 200, 101, mbLeft);  // image (100, 50.5): on the line
  Robot.Click(*View, 200, 130, mbLeft);  // image (100, 65): 15 pixels off
  EXPECT_EQ(clicked, std::vector<int>{7});
}

TEST_F(ViewInteraction, CtrlAndAltArrowsStepTheWindowByThreeAndOne) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetFocus();
  struct Case {
    std::uint16_t Key;
    TShiftState Shift;
    int Width, Centre;
  };
  const Case cases[] = {{VK_LEFT, ssCtrl, 3, 0},         {VK_LEFT, ssAlt, 1, 0}, {VK_LEFT, 0, 0, 0},
                        {VK_RIGHT, ssCtrl, -3, 0},       {VK_UP, ssAlt, 0, 1},   {VK_DOWN, ssCtrl, 0, -3},
                        {VK_DOWN, ssCtrl | ssAlt, 0, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Key) + " shift " + std::to_string(c.Shift));
    View->SetWindow(4096, 2048);
    Image().SetRenderDirty(false);
    Robot.Key(c.Key, c.Shift);
    EXPECT_EQ(Image().WindowWidth, 4096 + c.Width);
    EXPECT_EQ(Image().WindowCenter, 2048 + c.Centre);
    EXPECT_FALSE(Image().RenderDirty);  // the image was brought up to date in any case
  }
  // Comma and full stop zoom out and in by a tenth.
  const float scale = View->GetScale();
  Robot.Key(VK_OEM_PERIOD);
  EXPECT_NEAR(View->GetScale(), scale + 0.1f, 1e-6);
  Robot.Key(VK_OEM_COMMA);
  EXPECT_NEAR(View->GetScale(), scale, 1e-6);
}

// The keys zoom by a tenth and store where the picture now is, so that the next fit (a resize, a new
// window) keeps it there.
TEST_F(ViewInteraction, CommaAndFullStopZoomAndTheNextFitKeepsThePicturesPlace) {
  Add(MakeImage(100, 150));  // fitted at scale 2: 200 x 300, 100 pixels from the left
  Show(0);
  View->SetFocus();
  ASSERT_FLOAT_EQ(View->GetOffsetHorz(), 100);
  struct Step {
    std::uint16_t Key;
    float Scale;
  };
  const Step steps[] = {{VK_OEM_PERIOD, 2.1f}, {VK_OEM_COMMA, 2.0f}, {VK_OEM_COMMA, 1.9f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Scale);
    Robot.Key(s.Key);
    const float scale = View->GetScale();
    const float left = View->GetOffsetHorz();
    const float top = View->GetOffsetVert();
    EXPECT_NEAR(scale, s.Scale, 1e-5);
    EXPECT_DOUBLE_EQ(Image().PanX, double(left) / double(scale));
    EXPECT_DOUBLE_EQ(Image().PanY, double(top) / double(scale));
    Image().SetGeometryDirty(true);
    View->UpdateImage();
    EXPECT_NEAR(View->GetScale(), scale, 1e-5);
    EXPECT_NEAR(View->GetOffsetHorz(), left, 1e-3);
    EXPECT_NEAR(View->GetOffsetVert(), top, 1e-3);
  }
}

TEST_F(ViewInteraction, TheStackToolStepsOneDataSetPer21Pixels) {
  for (int i = 0; i < 5; ++i) Add(MakeImage(200, 150));
  Show(1);
  View->SetLeftMouseInteract(miStack);
  int changes = 0;
  View->OnDatasetChanged = [&](TObject*) { ++changes; };
  Robot.MoveTo(*View, 100, 100);
  Robot.Press(mbLeft);
  struct Step {
    int X, Y;
    int Index;
  };
  // Each step counts from where the last one happened; either axis will do.
  const Step steps[] = {{120, 100, 1}, {121, 100, 2}, {121, 120, 2},
                        {121, 121, 3}, {101, 121, 3}, {100, 121, 2}};
  for (const Step& s : steps) {
    Robot.MoveTo(*View, s.X, s.Y);
    EXPECT_EQ(View->GetImageIndex(), s.Index) << s.X << "," << s.Y;
  }
  Robot.Release(mbLeft);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(View->GetLeftMouseInteract(), miStack);
}

// A multi-viewer as the stack tool and drops see it.
class FakeHost : public TWinControl, public IDicomViewHost {
 public:
  explicit FakeHost(TComponent* AOwner) : TWinControl(AOwner) {}
  int GetCurrentImage() const override { return Current; }
  void SetCurrentImage(int Value) override {
    Current = Value;
    Calls.push_back("image " + std::to_string(Value));
  }
  void SetDicomDatasets(TDicomDatasets* Value) override {
    Datasets = Value;
    Calls.push_back("list");
  }
  void SetCurrentSeriesUID(const std::string& Value) override { Calls.push_back("series " + Value); }
  void FinishDrop() override { Calls.push_back("finish"); }
  int Current = 4;
  TDicomDatasets* Datasets = nullptr;
  std::vector<std::string> Calls;
};

TEST_F(ViewInteraction, TheStackToolOfAMultiViewerItemMovesTheViewersCurrentImage) {
  for (int i = 0; i < 3; ++i) Add(MakeImage(200, 150));
  Show(0);
  FakeHost host(nullptr);
  View->MultiViewer = &host;
  View->SetLeftMouseInteract(miStack);
  DragBy(mbLeft, 100, 100, -21, 0, 1);
  EXPECT_EQ(host.Current, 3);
  EXPECT_EQ(View->GetImageIndex(), 0);  // the viewer decides what its items show
  View->MultiViewer = nullptr;
}

TEST_F(ViewInteraction, TheTopRightCornerTogglesThePrintMarkAndTheTablesPrintRecord) {
  TVemDMTable table(nullptr);
  table.AddDataset(MakeImage(200, 150));
  View->SetDatasets(&table);
  View->SetImageIndex(0);
  TDicomAttributes& a = *View->GetCurrentAttributes();
  int flagChanges = 0;
  View->OnViewFlagChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &a);
    ++flagChanges;
  };
  Robot.Click(*View, 390, 5);
  EXPECT_TRUE(a.GetImageIsSelected1());
  EXPECT_EQ(table.GetPrintMarkCount(), 1);
  Robot.Click(*View, 370, 30);
  EXPECT_FALSE(a.GetImageIsSelected1());
  EXPECT_EQ(table.GetPrintMarkCount(), 0);
  EXPECT_EQ(flagChanges, 2);
  // Outside the corner nothing changes; the top-left corner is the selection mark, not with Ctrl.
  Robot.Click(*View, 367, 5);
  EXPECT_FALSE(a.GetImageIsSelected1());
  Robot.Click(*View, 5, 5, mbLeft, ssCtrl);
  EXPECT_FALSE(a.GetImageIsSelected0());
  Robot.Click(*View, 5, 5);
  EXPECT_TRUE(a.GetImageIsSelected0());
  View->SetDatasets(nullptr);
}

TEST_F(ViewInteraction, TheLockCornerAndSpaceLockOnlyWhenAllowed) {
  Add(MakeImage(200, 150));
  Show(0);
  bool allow = false;
  std::vector<bool> locks;
  View->OnCanLock = [&](TObject*, bool& ACanLock) { ACanLock = allow; };
  View->OnDicomImageLock = [&](TObject*, bool ALock) { locks.push_back(ALock); };
  Robot.Click(*View, 395, 295);
  EXPECT_FALSE(View->GetLocked());
  allow = true;
  Robot.Click(*View, 395, 295);
  EXPECT_TRUE(View->GetLocked());
  EXPECT_TRUE(View->GetCurrentAttributes()->GetImageIsSelected3());
  View->SetFocus();
  Robot.Key(VK_SPACE);
  EXPECT_FALSE(View->GetLocked());
  EXPECT_EQ(locks, (std::vector<bool>{true, false}));
}

TEST_F(ViewInteraction, AFivePixelLeftDragStartsDraggingTheView) {
  Add(MakeImage(200, 150));
  Show(0);
  struct Case {
    const char* Name;
    int DX, DY;
    TShiftState Shift;
    bool Drags;
  };
  const Case cases[] = {{"4 pixels", 4, -4, 0, false},
                        {"5 pixels across", 5, 0, 0, true},
                        {"5 pixels up", 0, -5, 0, true},
                        {"with Ctrl", 8, 0, ssCtrl, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    int ended = 0;
    View->OnEndDrag = [&](TObject*, TObject*, int, int) { ++ended; };
    Robot.MoveTo(*View, 200, 150, c.Shift);
    Robot.Press(mbLeft, c.Shift);
    Robot.MoveTo(*View, 200 + c.DX, 150 + c.DY, c.Shift);
    EXPECT_EQ(View->Dragging(), c.Drags);
    Robot.Release(mbLeft, c.Shift);
    Robot.ProcessMessages();
    EXPECT_EQ(ended, c.Drags ? 1 : 0);
    // The release that ends the drag also ends the view's drag: the next move starts nothing.
    EXPECT_FALSE(View->MouseIsDown);
    Robot.MoveTo(*View, 100, 100);
    EXPECT_FALSE(View->Dragging());
    View->GetHintWindow()->Hide();
  }
}

struct CalibrationCase {
  const char* Name;
  bool UnitMM;
  bool Ok;
  int Item;
  std::string Custom;
  double SpacingCm;  // 0: unchanged
  std::string Element;
  std::string Message;
};

TEST_F(ViewInteraction, CalibrationByDoubleClickOnALine) {
  const CalibrationCase cases[] = {
      {"1cm over 50 pixels", false, true, 1, "", 0.02, "0.2\\0.2", ""},
      {"10mm in millimetre mode", true, true, 1, "", 0.02, "0.2\\0.2", ""},
      {"5cm", false, true, 3, "", 0.1, "1\\1", ""},
      {"custom 2.5 cm", false, true, 5, "2.5", 0.05, "0.5\\0.5", ""},
      {"custom 25 mm", true, true, 5, "25", 0.05, "0.5\\0.5", ""},
      {"Cancel", false, false, 3, "", 0, "", ""},
      {"custom text that is not a number", false, true, 5, "abc", 0, "", "'abc' is not a valid length"},
      {"custom 0 keeps the line's length", false, true, 5, "0", 0.02, "0.2\\0.2", ""},
      {"a negative custom length", false, true, 5, "-3", 0, "", ""},
  };
  for (const CalibrationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    List->Clear();
    Add(MakeImage(200, 150));
    Show(0);
    Image().DrawObjectUnitMM = c.UnitMM;
    const double spacing = Image().PixelSpacingX;
    // A line of 50 image pixels from (10, 50) to (60, 50): screen (20, 100) to (120, 100).
    TDicomDrawObject* line = Image().DrawObjects->AddObject(1);
    line->AddPoint(10, 50);
    line->AddPoint(60, 50);
    line->RealLength = c.Custom == "0" ? (c.UnitMM ? 10 : 1) : 7;
    int sized = 0;
    View->OnAfterObjectSize = [&](TObject*, TDicomDrawObject* O) {
      EXPECT_EQ(O, line);
      ++sized;
    };
    std::string shownUnit, shownLength;
    Robot.QueueModal([&](TForm& F) {
      auto& dialog = static_cast<TCalibrateForm&>(F);
      shownUnit = dialog.DefineRulerUnit->GetCaption();
      shownLength = dialog.Edit2->GetText();
      dialog.RadioGroup1->SetItemIndex(c.Item);
      dialog.Edit1->SetText(c.Custom);
      dialog.SetModalResult(c.Ok ? mrOk : mrCancel);
    });
    const size_t boxes = Robot.MessageBoxes().size();
    Robot.DoubleClick(*View, 70, 100);
    Robot.ProcessMessages();
    EXPECT_EQ(shownUnit, c.UnitMM ? "mm" : "cm");
    EXPECT_EQ(shownLength, "50.00");
    TDicomAttribute* element = View->GetCurrentAttributes()->Find(0x0028, 0x0030);
    if (c.SpacingCm > 0) {
      EXPECT_DOUBLE_EQ(Image().PixelSpacingX, c.SpacingCm);
      EXPECT_DOUBLE_EQ(Image().PixelSpacingY, c.SpacingCm);
      EXPECT_DOUBLE_EQ(Image().Mapper->PixelSize, c.SpacingCm);
      ASSERT_NE(element, nullptr);
      EXPECT_EQ(StoredSpacingText(*List->GetItem(0)), c.Element);
      EXPECT_EQ(sized, 1);
    } else {
      EXPECT_EQ(Image().PixelSpacingX, spacing);
      EXPECT_EQ(element, nullptr);
    }
    if (!c.Ok || !c.Message.empty()) {
      EXPECT_EQ(sized, 0);
      EXPECT_EQ(line->RealLength, 7);
    }
    if (c.Message.empty()) {
      EXPECT_EQ(Robot.MessageBoxes().size(), boxes);
    } else {
      ASSERT_EQ(Robot.MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(Robot.MessageBoxes().back().Text, c.Message);
    }
    // The press after the double click went to the dialog's line, not to a new tool drag.
    EXPECT_FALSE(View->MouseIsDown);
    View->SetDatasets(nullptr);
  }
}

// With a drawing tool chosen, the first press of a double click begins an object of that tool; the double
// click still calibrates the line under the pointer, and the begun object goes.
TEST_F(ViewInteraction, ADoubleClickOnALineCalibratesItWhateverToolIsChosen) {
  struct Case {
    const char* Name;
    uint8_t Kind;
    TMouseInteract Tool;
  };
  const Case cases[] = {
      {"no tool", 0, miNone},           {"the window tool", 0, miWindow}, {"a calibration line", 1, miNone},
      {"a text", 14, miNone},           {"an arrow", 11, miNone},         {"a rectangle", 13, miNone},
      {"an open polyline", 26, miNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    List->Clear();
    Add(MakeImage(200, 150));
    Show(0);
    TDicomDrawObjects& objects = *Image().DrawObjects;
    // 50 image pixels from (10, 50) to (60, 50): screen (20, 100) to (120, 100).
    TDicomDrawObject* line = objects.AddObject(1);
    line->AddPoint(10, 50);
    line->AddPoint(60, 50);
    View->SetDrawObjectKind(c.Kind);
    View->SetLeftMouseInteract(c.Tool);
    std::string shownLength = "(no dialog)";
    Robot.QueueModal([&](TForm& F) {
      auto& dialog = static_cast<TCalibrateForm&>(F);
      shownLength = dialog.Edit2->GetText();
      dialog.RadioGroup1->SetItemIndex(1);
      dialog.SetModalResult(mrOk);
    });
    // As a hand double-clicks: the second press two pixels beside the first.
    Robot.MoveTo(*View, 70, 100);
    Robot.Press(mbLeft);
    Robot.Release(mbLeft);
    Robot.MoveTo(*View, 72, 100);
    Robot.Press(mbLeft);
    Robot.Release(mbLeft);
    Robot.AdvanceTime(DoubleClickTimeMs + 1);
    Robot.ProcessMessages();
    EXPECT_EQ(shownLength, "50.00");
    EXPECT_DOUBLE_EQ(Image().PixelSpacingX, 0.02);
    EXPECT_EQ(StoredSpacingText(*List->GetItem(0)), "0.2\\0.2");
    EXPECT_EQ(objects.GetCount(), 1);
    EXPECT_EQ(objects.GetCurrentObject(), line);
    EXPECT_FALSE(objects.GetCreating());
    // The line neither moved nor changed its length.
    EXPECT_EQ(
        (std::vector<float>{line->GetPointX(0), line->GetPointY(0), line->GetPointX(1), line->GetPointY(1)}),
        (std::vector<float>{10, 50, 60, 50}));
    // The tool stays: the next two clicks make a new line.
    if (c.Kind == 1) {
      Robot.Click(*View, 200, 200);
      Robot.Click(*View, 300, 200);
      ASSERT_EQ(objects.GetCount(), 2);
      EXPECT_FLOAT_EQ(objects.GetItem(1)->GetPointX(1) - objects.GetItem(1)->GetPointX(0), 50);
    }
    View->SetDrawObjectKind(0);
    View->SetLeftMouseInteract(miNone);
    View->SetDatasets(nullptr);
  }
}

// A double click away from every object while a line is being begun: no dialog measures the half-made line.
TEST_F(ViewInteraction, ADoubleClickBesideTheObjectsCalibratesNothing) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetDrawObjectKind(1);
  bool asked = false;
  Robot.QueueModal([&](TForm& F) {
    asked = true;
    F.SetModalResult(mrCancel);
  });
  Robot.DoubleClick(*View, 150, 200);
  Robot.ProcessMessages();
  EXPECT_FALSE(asked);
  View->SetDrawObjectKind(0);
}

TEST_F(ViewInteraction, ADoubleClickOnATextObjectAsksForItsText) {
  Add(MakeImage(200, 150));
  Show(0);
  TDicomDrawObject* text = Image().DrawObjects->AddObject(14);
  text->AddPoint(50, 50);
  text->AddPoint(60, 60);
  text->Text = "old";
  Image().DrawObjects->SetCurrentObject(text);
  View->SkipNextMouseDown = false;
  Robot.QueueModal([&](TForm& F) {
    auto& dialog = static_cast<TDicomInputQueryForm&>(F);
    EXPECT_EQ(dialog.ComboBox1->GetText(), "old");
    dialog.ComboBox1->SetText("mesial");
    dialog.SetModalResult(mrOk);
  });
  View->DblClick();
  EXPECT_EQ(text->Text, "mesial");
  EXPECT_TRUE(View->SkipNextMouseDown);
}

// Frame f of the cine fixture is uniform: sample 400 + 800 f, shown as gray (400 + 800 f) * 255 / 4096.
int CineFrameGray(int Frame) {
  return (400 + 800 * Frame) * 255 / 4096;
}

// A 200 x 150 image of Frames uniform frames (see CineFrameGray), Instance Number 7.
std::unique_ptr<TDicomDataset> MakeCineImage(int Frames) {
  pixeltest::ImageSpec spec;
  spec.Columns = 200;
  spec.Rows = 150;
  spec.BitsAllocated = 16;
  spec.BitsStored = 12;
  auto a = pixeltest::MakeAttributes(spec);
  a->SetString(0x0028, 0x1050, "2048");
  a->SetString(0x0028, 0x1051, "4096");
  a->SetString(0x0028, 0x0008, std::to_string(Frames));
  a->SetString(0x0020, 0x0013, "7");
  for (int f = 0; f < Frames; ++f)
    pixeltest::AddFrame(*a, tsImplicitVRLittleEndian,
                        pixeltest::Words(std::vector<int>(200 * 150, 400 + 800 * f)));
  return std::make_unique<TDicomDataset>(std::move(a));
}

TEST_F(ViewInteraction, AFiveFrameCineShowsEachFrameOncePerLoopStampedOnTheControl) {
  Add(MakeCineImage(5));
  Show(0);
  std::vector<int> cineTo, output;
  View->OnImageCineTo = [&](TObject* Sender, int AIndex) {
    EXPECT_EQ(Sender, View);
    cineTo.push_back(AIndex);
  };
  auto draw = View->GetCine().OnFrame;
  View->GetCine().OnFrame = [&](TObject* Sender, int Index) {
    output.push_back(Index);
    draw(Sender, Index);
  };
  View->SetFocus();
  Robot.Key(VK_RETURN);
  ASSERT_TRUE(View->IsCinePlaying());
  EXPECT_TRUE(Image().CineActive);
  Robot.ProcessMessages();
  // The picture fills the control (scale 2); the stamps sit in its top-left corner, the middle shows the
  // frame.
  std::vector<int> middles;
  for (int i = 0; i < 6; ++i) {
    View->CineTimerTick();
    middles.push_back(int(Robot.Pixel(*View, 200, 200) & 0xFF));
    if (Image().CineFrame != 2) continue;
    // Frame 2 as a person reads it: the frame with the instance number at (0, 0) and "3" at (0, 20),
    // fitted into the control.
    TDicomDirectDraw expected;
    ASSERT_TRUE(Image().RenderToBitmap(expected.FrameBitmap));
    TCanvas& stamp = expected.FrameBitmap.GetCanvas();
    stamp.GetBrush().SetStyle(bsClear);
    stamp.GetFont().SetColor(clBlue);
    stamp.GetFont().SetSize(16);
    stamp.TextOut(0, 0, "7");
    stamp.GetFont().SetSize(24);
    stamp.TextOut(0, 20, "3");
    TBitmap control;
    control.SetSize(400, 300);
    expected.Draw(control.GetCanvas(), 400, 300);
    int wrong = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x)
        wrong += (Robot.Pixel(*View, x, y) & 0xFFFFFF) != (control.GetPixelColor32(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    // The frame stamp is there: blue where the bare frame is gray.
    int blue = 0;
    for (int y = 40; y < 100; ++y)
      for (int x = 0; x < 40; ++x) {
        const TColor32 c = Robot.Pixel(*View, x, y);
        blue += (c & 0xFF) > ((c >> 16) & 0xFF) + 40;
      }
    EXPECT_GT(blue, 20);
  }
  EXPECT_EQ(cineTo, (std::vector<int>{1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(output, cineTo);
  std::vector<int> grays;
  for (int f : cineTo) grays.push_back(CineFrameGray(f));
  for (size_t i = 0; i < grays.size(); ++i) EXPECT_NEAR(middles[i], grays[i], 2) << i;
  EXPECT_EQ(Image().GetCurrentFrame(), 1);
  // While it runs a left press of any tool but the window does nothing.
  Robot.Click(*View, 395, 5);
  EXPECT_FALSE(Image().GetFrame(1)->Selected);
  Robot.Key(VK_RETURN);
  EXPECT_FALSE(View->IsCinePlaying());
  EXPECT_FALSE(Image().CineActive);
  // Stopped, the control shows the frame it stopped at through its own picture again.
  EXPECT_NEAR(int(Robot.Pixel(*View, 200, 200) & 0xFF), CineFrameGray(1), 2);
  EXPECT_NEAR(int(View->GetBitmap().GetPixelS(100, 100) & 0xFF), CineFrameGray(1), 2);
}

TEST_F(ViewInteraction, ASeriesCineLoopsOverItsSeries) {
  for (int i = 0; i < 3; ++i) Add(MakeImage(200, 150, 1, "1.2.3"));
  for (int i = 0; i < 2; ++i) Add(MakeImage(200, 150, 1, "1.2.4"));
  struct Case {
    int Start;
    std::vector<int> Indexes;
  };
  // At the first data set of another series, and at the end of the list, back to the series' first.
  const Case cases[] = {{1, {2, 0, 1, 2, 0}}, {4, {3, 4, 3}}};
  int cineTo = 0;
  View->OnImageCineTo = [&](TObject*, int) { ++cineTo; };
  for (const Case& c : cases) {
    Show(c.Start);
    View->SetCinePlaying(true);
    std::vector<int> indexes;
    int changes = 0;
    View->OnDatasetChanged = [&](TObject* Sender) {
      EXPECT_EQ(Sender, View);
      ++changes;
    };
    for (size_t i = 0; i < c.Indexes.size(); ++i) {
      View->CineTimerTick();
      indexes.push_back(View->GetImageIndex());
    }
    EXPECT_EQ(indexes, c.Indexes);
    EXPECT_EQ(changes, int(c.Indexes.size()));
    // Single frames are shown by the control itself, not through the cine output.
    EXPECT_EQ(cineTo, 0);
    View->SetCinePlaying(false);
    EXPECT_TRUE(View->CineSeriesUID.empty());
  }
  // A single-frame image does not start the cine from the keyboard.
  View->SetFocus();
  Robot.Key(VK_RETURN);
  EXPECT_FALSE(View->IsCinePlaying());
}

// The data sets of the bound list may be replaced while the view keeps its index: the cine then plays the
// image the view shows, not the one that was freed.
TEST_F(ViewInteraction, TheCinePlaysTheImageShownAfterTheListWasRefilled) {
  Add(MakeCineImage(3));
  Show(0);
  List->Clear();
  Add(MakeCineImage(4));
  Show(0);
  std::vector<int> output;
  View->GetCine().OnFrame = [&](TObject*, int Index) { output.push_back(Index); };
  View->SetCinePlaying(true);
  for (int i = 0; i < 4; ++i) View->CineTimerTick();
  EXPECT_EQ(output, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(View->GetCine().Attributes, View->GetCurrentAttributes());
  View->SetCinePlaying(false);
}

// The probe's text names a pixel where the file stores it; the value is the one shown under the pointer.
// Each sample holds its stored place, so both must agree under every flip and turn.
TEST_F(ViewInteraction, TheProbeNamesAndReadsTheSamePixelUnderEveryFlipAndTurn) {
  for (int turn = 0; turn < 4; ++turn) {
    for (int flips = 0; flips < 4; ++flips) {
      SCOPED_TRACE("turn " + std::to_string(turn) + " flips " + std::to_string(flips));
      List->Clear();
      Add(MakeImage(40, 30, 1, "", [](int X, int Y) { return Y * 40 + X; }));
      Show(0);
      Image().Rotate(turn);
      Image().SetFlipHorizontal(flips & 1);
      Image().SetFlipVertical(flips & 2);
      Image().SetRenderDirty(true);
      Image().SetGeometryDirty(true);
      View->UpdateImage();
      const int bw = View->GetBitmap().GetWidth();
      const int bh = View->GetBitmap().GetHeight();
      const double s = View->GetScale();
      std::vector<std::string> texts;
      // The corner pixels (row and column 0 among them) and one inside, probed at their centres.
      for (const TPoint b : {TPoint{0, 0}, TPoint{bw - 1, bh - 1}, TPoint{bw - 1, 0}, TPoint{3, 7}}) {
        const int x = int(View->GetOffsetHorz() + (b.X + 0.5) * s);
        const int y = int(View->GetOffsetVert() + (b.Y + 0.5) * s);
        Robot.MoveTo(*View, x, y, ssCtrl);
        Robot.Press(mbLeft, ssCtrl);
        Robot.MoveTo(*View, x, y, ssCtrl);
        const std::string text = View->GetHintWindow()->GetText();
        EXPECT_TRUE(View->GetHintWindow()->GetVisible());
        Robot.Release(mbLeft, ssCtrl);
        EXPECT_FALSE(View->GetHintWindow()->GetVisible());
        int px = -1, py = -1, value = -1, end = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "(%d,%d) = %d H%n", &px, &py, &value, &end), 3) << text;
        EXPECT_EQ(size_t(end), text.size()) << text;
        EXPECT_EQ(value, py * 40 + px) << text;
        texts.push_back(text);
      }
      if (turn == 0 && flips == 0) {
        EXPECT_EQ(texts[0], "(0,0) = 0 H");
      } else if (turn == 0 && flips == 1) {
        EXPECT_EQ(texts[0], "(39,0) = 39 H");
      } else if (turn == 0 && flips == 3) {
        EXPECT_EQ(texts[0], "(39,29) = 1199 H");
      }
    }
  }
}

TEST_F(ViewInteraction, TheProbeHintGoesAboveThePointerNearTheBottomEdge) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetLeftMouseInteract(miProbe);
  const TPoint origin = View->GetClientOrigin();
  Robot.MoveTo(*View, 100, 100);
  Robot.Press(mbLeft);
  Robot.MoveTo(*View, 100, 101);
  EXPECT_EQ(View->GetHintWindow()->GetTop(), 101 + origin.Y + 16);
  EXPECT_EQ(View->GetHintWindow()->GetLeft(), 100 + origin.X + 8);
  Robot.MoveTo(*View, 100, 295);
  EXPECT_EQ(View->GetHintWindow()->GetTop(), 295 + origin.Y - View->GetHintWindow()->GetHeight());
  Robot.Release(mbLeft);
}

TEST_F(ViewInteraction, TheMagnifierHidesThePointerOnlyWhileItShows) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetLeftMouseInteract(miMagnifier);
  Robot.MoveTo(*View, 200, 150);
  Robot.Press(mbLeft);
  Robot.MoveTo(*View, 202, 150);
  EXPECT_TRUE(View->GetMagnifier()->GetVisible());
  EXPECT_EQ(Screen.GetCursor(), crNone);
  EXPECT_EQ(View->GetMagnifier()->GetWidth(), 100);
  // Twice the scale: 100 screen pixels show 25 image pixels of the picture, which rises by 4095 / 200 a
  // column.
  const TVemBitmap32& buffer = View->GetMagnifier()->GetBuffer();
  EXPECT_GT(buffer.GetPixelS(90, 50) & 0xFF, buffer.GetPixelS(10, 50) & 0xFF);
  Robot.Release(mbLeft);
  EXPECT_FALSE(View->GetMagnifier()->GetVisible());
  EXPECT_EQ(Screen.GetCursor(), crDefault);
  // Leaving the view ends it too.
  Robot.MoveTo(*View, 200, 150);
  Robot.Press(mbLeft);
  EXPECT_EQ(Screen.GetCursor(), crNone);
  View->CMMouseLeave();
  EXPECT_EQ(Screen.GetCursor(), crDefault);
  Robot.Release(mbLeft);
}

// Shift with the left button shows the magnifier under the pointer instead of running the left tool.
TEST_F(ViewInteraction, ShiftWithTheLeftButtonShowsTheMagnifierWhateverTheTool) {
  Add(MakeImage(200, 150));
  Show(0);
  const TPoint origin = View->GetClientOrigin();
  const TMouseInteract tools[] = {miNone, miWindow, miScroll, miSelect};
  for (TMouseInteract tool : tools) {
    SCOPED_TRACE(int(tool));
    View->SetLeftMouseInteract(tool);
    const int width = Image().WindowWidth;
    const float left = View->GetOffsetHorz();
    TMagnifierView& magnifier = *View->GetMagnifier();
    Robot.MoveTo(*View, 60, 100, ssShift);
    Robot.Press(mbLeft, ssShift);
    Robot.ProcessMessages();
    // At screen X the picture shows image column X / 2, which the magnifier's middle must show too; the
    // columns of the picture differ by 4095 / 200 each.
    for (const int x : {62, 340}) {
      Robot.MoveTo(*View, x, 102, ssShift);
      ASSERT_TRUE(magnifier.GetVisible());
      EXPECT_EQ(Screen.GetCursor(), crNone);
      EXPECT_EQ(magnifier.GetLeft(), x + origin.X - 50);
      EXPECT_EQ(magnifier.GetTop(), 102 + origin.Y - 50);
      EXPECT_EQ(magnifier.GetWidth(), 100);
      const TVemBitmap32& buffer = magnifier.GetBuffer();
      const int shown = int(View->GetBitmap().GetPixelS(x / 2, 51) & 0xFF);
      EXPECT_NEAR(int(buffer.GetPixelS(50, 50) & 0xFF), shown, 4);
      // The magnification ("400.00%") is written in yellow at the top-left; the picture itself is gray.
      int yellow = 0;
      for (int y = 0; y < 14; ++y)
        for (int tx = 0; tx < 50; ++tx) {
          const TColor32 c = buffer.GetPixelS(tx, y);
          yellow += ((c >> 16) & 0xFF) > (c & 0xFF) + 60;
        }
      EXPECT_GT(yellow, 10);
    }
    EXPECT_FALSE(View->Dragging());
    // Image column 0 is outside: the magnifier goes.
    Robot.MoveTo(*View, 1, 102, ssShift);
    EXPECT_FALSE(magnifier.GetVisible());
    Robot.MoveTo(*View, 200, 102, ssShift);
    EXPECT_TRUE(magnifier.GetVisible());
    Robot.Release(mbLeft, ssShift);
    EXPECT_FALSE(magnifier.GetVisible());
    EXPECT_EQ(Screen.GetCursor(), crDefault);
    // The tool itself did nothing.
    EXPECT_EQ(Image().WindowWidth, width);
    EXPECT_FLOAT_EQ(View->GetOffsetHorz(), left);
    EXPECT_EQ(View->GetLeftMouseInteract(), tool);
    Robot.ProcessMessages();
  }
}

// The right button's 3-D cursor reports the pointer from the press on and its end at the release; with the
// left button only the end is reported.
TEST_F(ViewInteraction, The3DCursorReportsThePointerAndItsEnd) {
  Add(MakeImage(200, 150));
  Show(0);
  struct Case {
    const char* Name;
    TMouseButton Button;
    TShiftState Shift;
    std::vector<std::string> Events;
  };
  const Case cases[] = {
      {"right button", mbRight, 0, {"move 100,100", "move 110,105", "move 120,110", "end"}},
      {"left button", mbLeft, 0, {"end"}},
      {"right button with Shift scrolls instead", mbRight, ssShift, {}},
  };
  std::vector<std::string> events;
  View->On3DCursorMove = [&](TObject* Sender, int X, int Y) {
    EXPECT_EQ(Sender, View);
    events.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
  };
  View->On3DCursorEnd = [&](TObject* Sender) {
    EXPECT_EQ(Sender, View);
    events.push_back("end");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    events.clear();
    View->SetLeftMouseInteract(c.Button == mbLeft ? mi3DCursor : miNone);
    View->SetRightMouseInteract(c.Button == mbRight ? mi3DCursor : miWindow);
    DragBy(c.Button, 100, 100, 20, 10, 2, c.Shift);
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(View->GetRightMouseInteract(), c.Button == mbRight ? mi3DCursor : miWindow);
  }
}

// Inversion of a client pixel of the view as it was before.
bool Inverted(TColor32 Now, TColor32 Before) {
  return (Now & 0xFFFFFF) == (~Before & 0xFFFFFF);
}

// The perpendicularity tools show a horizontal and a vertical line through the pointer, drawn by inversion
// and moved with it; nothing is drawn where an earlier drag ended.
TEST_F(ViewInteraction, ThePerpendicularityToolsDrawInvertingLinesThroughThePointer) {
  Add(MakeImage(200, 150));
  Show(0);
  for (TMouseInteract tool : {miPerpendicularityLine, miPerpendicularityGrid}) {
    SCOPED_TRACE(int(tool));
    // An earlier selection that ended at (300, 250).
    View->SetRightMouseInteract(miSelect);
    DragBy(mbRight, 250, 200, 50, 50);
    ASSERT_EQ(View->EndPoint.X, 300);
    View->SetLeftMouseInteract(tool);
    // The points looked at, as the picture shows them before the drag.
    const TPoint points[] = {{50, 120}, {380, 120}, {150, 30}, {150, 290}, {50, 121},
                             {30, 250}, {300, 30},  {50, 140}, {230, 30}};
    std::vector<TColor32> before;
    for (const TPoint& p : points) before.push_back(Robot.Pixel(*View, p.X, p.Y));
    // 'i' inverted, '.' as before, for each of the points.
    auto shown = [&] {
      std::string marks;
      for (size_t i = 0; i < std::size(points); ++i) {
        const TColor32 now = Robot.Pixel(*View, points[i].X, points[i].Y);
        marks += now == before[i] ? '.' : Inverted(now, before[i]) ? 'i' : '?';
      }
      return marks;
    };
    Robot.MoveTo(*View, 100, 100);
    Robot.Press(mbLeft);
    Robot.ProcessMessages();
    Robot.MoveTo(*View, 150, 120);
    // Lines at y 120 and x 150 across the control; none where the selection ended.
    EXPECT_EQ(shown(), "iiii.....");
    Robot.MoveTo(*View, 230, 140);
    EXPECT_EQ(shown(), ".......ii");
    // A paint in between takes the lines away; the next move draws them again, without a trace of the
    // old ones.
    View->Invalidate();
    Robot.ProcessMessages();
    EXPECT_EQ(shown(), ".........");
    Robot.MoveTo(*View, 150, 120);
    EXPECT_EQ(shown(), "iiii.....");
    Robot.Release(mbLeft);
    EXPECT_EQ(View->GetLeftMouseInteract(), tool);
    View->Invalidate();
    Robot.ProcessMessages();
  }
}

// The line-profile tool shows an inverting line from the press to the pointer and takes it away at the
// release.
TEST_F(ViewInteraction, TheLineProfileToolDrawsAnInvertingLineFromThePress) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetLeftMouseInteract(miLineProfile);
  auto pixel = [&](int X, int Y) { return Robot.Pixel(*View, X, Y); };
  const TColor32 column100 = pixel(100, 5), column150 = pixel(150, 5);
  Robot.MoveTo(*View, 100, 100);
  Robot.Press(mbLeft);
  Robot.ProcessMessages();
  EXPECT_EQ(pixel(100, 100), column100);
  Robot.MoveTo(*View, 200, 150);
  EXPECT_TRUE(Inverted(pixel(100, 100), column100));
  EXPECT_TRUE(Inverted(pixel(150, 125), column150));
  EXPECT_EQ(pixel(150, 126), column150);
  Robot.MoveTo(*View, 100, 200);
  EXPECT_EQ(pixel(150, 125), column150);
  EXPECT_TRUE(Inverted(pixel(100, 150), column100));
  Robot.Release(mbLeft);
  EXPECT_EQ(pixel(100, 150), column100);
  EXPECT_EQ(pixel(100, 100), column100);
  EXPECT_EQ(View->GetLeftMouseInteract(), miLineProfile);
}

TEST_F(ViewInteraction, ZoomToASelectionUnder32ImagePixelsDoesNothing) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetRightMouseInteract(miSelectZoom);
  const float scale = View->GetScale();
  int zooms = 0;
  View->OnImageZoomChange = [&](TObject*, double) { ++zooms; };
  // 31 x 40 image pixels (62 x 80 on the screen at scale 2).
  DragBy(mbRight, 100, 100, 61, 79);
  EXPECT_FLOAT_EQ(View->GetScale(), scale);
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(View->GetRightMouseInteract(), miSelectZoom);
  // 40 x 32 fills the view's height: 300 / 32.
  DragBy(mbRight, 100, 100, 79, 63);
  EXPECT_FLOAT_EQ(View->GetScale(), std::min(300.0f / 32, 400.0f / 40));
}

TEST_F(ViewInteraction, TheSelectionRectangleIsDrawnByInversionAndErased) {
  Add(MakeImage(200, 150));
  Show(0);
  View->SetRightMouseInteract(miSelect);
  const TColor32 before = Robot.Pixel(*View, 150, 100);
  Robot.MoveTo(*View, 100, 100);
  Robot.Press(mbRight);
  Robot.ProcessMessages();
  Robot.MoveTo(*View, 200, 160);
  EXPECT_EQ(Robot.Surface(*View).GetPixelS(10 + 150, 10 + 100) & 0xFFFFFF, ~before & 0xFFFFFF);
  Robot.Release(mbRight);
  EXPECT_EQ(View->EndPoint.X, 200);
  EXPECT_EQ(View->EndPoint.Y, 160);
}

// The thumbnail strip as a source of drops.
class FakeStrip : public TControl, public IDicomDropSource {
 public:
  explicit FakeStrip(TComponent* AOwner) : TControl(AOwner) {}
  TDicomDatasets* GetDropDatasets() const override { return Datasets; }
  TDicomDataset* GetDropDataset() const override { return Dataset; }
  TViewGridMode GetViewGridMode() const override { return Mode; }
  TDicomDatasets* Datasets = nullptr;
  TDicomDataset* Dataset = nullptr;
  TViewGridMode Mode = vgmStandardGrid;
};

TEST_F(ViewInteraction, ADropFromTheStripShowsItsSelectedDataSet) {
  for (int i = 0; i < 4; ++i) Add(MakeImage(200, 150));
  FakeStrip strip(nullptr);
  strip.Datasets = List.get();
  TControl other(nullptr);
  bool accept = true;
  View->DragOver(&other, 5, 5, dsDragMove, accept);
  EXPECT_FALSE(accept);
  View->DragOver(&strip, 5, 5, dsDragMove, accept);
  EXPECT_TRUE(accept);
  // A data set that is no longer in the list (it left while it was dragged) drops nothing.
  std::unique_ptr<TDicomDataset> gone = MakeImage(200, 150);
  struct Case {
    const char* Name;
    TDicomDataset* Dataset;
    int Index;
  };
  const Case cases[] = {{"data set 3", List->GetItem(3), 3},
                        {"an empty cell", nullptr, 3},
                        {"a data set that left the list", gone.get(), 3},
                        {"data set 0", List->GetItem(0), 0}};
  int dropped = 0;
  View->OnDragDrop = [&](TObject*, TObject*, int, int) { ++dropped; };
  for (const Case& c : cases) {
    strip.Dataset = c.Dataset;
    View->DragDrop(&strip, 5, 5);
    EXPECT_EQ(View->GetImageIndex(), c.Index) << c.Name;
  }
  EXPECT_EQ(dropped, 4);
}

TEST_F(ViewInteraction, ADropOnAMultiViewerItemGoesToTheViewer) {
  for (int i = 0; i < 2; ++i) Add(MakeImage(200, 150, 1, "1.2.3"));
  for (int i = 0; i < 2; ++i) Add(MakeImage(200, 150, 1, "1.2.4"));
  FakeStrip strip(nullptr);
  strip.Datasets = List.get();
  FakeHost host(nullptr);
  TDicomView item(nullptr);
  item.SetParent(&host);
  struct Case {
    const char* Name;
    TViewGridMode Mode;
    TDicomDataset* Dataset;
    std::vector<std::string> Calls;
    int Dropped;
  };
  const Case cases[] = {
      {"standard grid", vgmStandardGrid, List->GetItem(2), {"list", "series 1.2.4", "image 2", "finish"}, 1},
      {"series grid: the series' first data set",
       vgmSeriesGrid,
       List->GetItem(2),
       {"list", "series 1.2.4", "image 2", "finish"},
       1},
      {"series grid without such a series", vgmSeriesGrid, nullptr, {"list"}, 0},
      {"no data set", vgmStandardGrid, nullptr, {"list", "finish"}, 1},
      {"print grid", vgmPrintGrid, List->GetItem(0), {"list"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host.Calls.clear();
    strip.Mode = c.Mode;
    strip.Dataset = c.Dataset;
    int dropped = 0;
    item.OnDragDrop = [&](TObject*, TObject*, int, int) { ++dropped; };
    item.DragDrop(&strip, 5, 5);
    EXPECT_EQ(host.Calls, c.Calls);
    EXPECT_EQ(dropped, c.Dropped);
    EXPECT_EQ(host.Datasets, List.get());
  }
  item.SetParent(nullptr);
}

TEST_F(ViewInteraction, TheMiddleButtonWindowsOnePerPixel) {
  Add(MakeImage(200, 150));
  Show(0);
  int windowEvents = 0;
  View->OnImageWinLevelChange = [&](TObject*, int W, int L) {
    ++windowEvents;
    EXPECT_EQ(W, 4096 + 10);
    EXPECT_EQ(L, 2048 + 4);
  };
  DragBy(mbMiddle, 200, 150, 10, 4);
  EXPECT_EQ(Image().WindowWidth, 4096 + 10);
  EXPECT_EQ(Image().WindowCenter, 2048 + 4);
  EXPECT_EQ(windowEvents, 1);
}

TEST_F(ViewInteraction, AToolSetBetweenDragsIsNotUndoneByTheNextRelease) {
  Add(MakeImage(200, 150));
  Show(0);
  DragBy(mbRight, 200, 150, 10, 0);
  // A ruler from image (50, 50) to (100, 50): screen (100, 100) to (200, 100). A press on it goes to the
  // ruler, not to a tool of the view.
  TDicomDrawObject* ruler = Image().DrawObjects->AddObject(2);
  ruler->AddPoint(50, 50);
  ruler->AddPoint(100, 50);
  View->SetLeftMouseInteract(miProbe);
  Robot.Click(*View, 150, 100);
  EXPECT_EQ(Image().DrawObjects->GetCurrentObject(), ruler);
  EXPECT_EQ(View->GetLeftMouseInteract(), miProbe);
  // Delete removes the current object.
  View->SetFocus();
  Robot.Key(VK_DELETE);
  EXPECT_EQ(Image().DrawObjects->GetCount(), 0);
  // So does a click on a view that shows nothing.
  View->SetImageIndex(-1);
  View->SetLeftMouseInteract(miScroll);
  Robot.Click(*View, 150, 100);
  EXPECT_EQ(View->GetLeftMouseInteract(), miScroll);
  CloseMenus();
}

TEST_F(ViewInteraction, TheWheelIsLeftToTheProgramExceptWhileTheCineRuns) {
  Add(MakeImage(200, 150, 3));
  Show(0);
  int wheels = 0;
  View->OnMouseWheel = [&](TObject*, TShiftState, int, TPoint, bool& Handled) {
    ++wheels;
    Handled = true;
  };
  Robot.MoveTo(*View, 200, 150);
  View->SetFocus();
  Robot.Wheel(120);
  EXPECT_EQ(wheels, 1);
  View->SetCinePlaying(true);
  Robot.Wheel(120);
  EXPECT_EQ(wheels, 1);
  View->SetCinePlaying(false);
  Robot.Wheel(-120);
  EXPECT_EQ(wheels, 2);
}

TEST_F(ViewInteraction, DrawObjectEventsReachTheViewOnlyWhileItExists) {
  Add(MakeImage(200, 150));
  auto view = std::make_unique<TDicomView>(nullptr);
  view->SetBounds(0, 0, 400, 300);
  view->SetDatasets(List.get());
  view->SetImageIndex(0);
  view->SetLeftMouseInteract(miScroll);
  std::vector<TObject*> senders;
  view->OnAfterNewDrawObject = [&](TObject* Sender, TDicomDrawObject*) { senders.push_back(Sender); };
  view->SetDrawObjectKind(2);
  EXPECT_EQ(view->GetLeftMouseInteract(), miNone);  // left drags now draw
  TDicomImage& image = *view->GetCurrentImage();
  image.DrawObjects->Add(std::make_unique<TDicomDrawObject>(image.DrawObjects.get(), image.Mapper.get()));
  EXPECT_EQ(senders, std::vector<TObject*>{view.get()});
  view.reset();
  image.DrawObjects->Add(std::make_unique<TDicomDrawObject>(image.DrawObjects.get(), image.Mapper.get()));
  EXPECT_EQ(senders.size(), 1u);
}

TEST_F(ViewInteraction, ACtrlRightDragWindowsFromTheSelectedSamples) {
  Add(MakeImage(200, 150));
  Show(0);
  std::vector<std::pair<int, int>> windows;
  View->OnImageWinLevelChange = [&](TObject*, int W, int L) { windows.emplace_back(W, L); };
  // Image columns 100 to 150, whose samples rise from 2047 to 3071.
  DragBy(mbRight, 200, 100, 100, 60, 2, ssCtrl);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], std::make_pair(Image().WindowWidth, Image().WindowCenter));
  EXPECT_LT(Image().WindowWidth, 1200);
  EXPECT_GT(Image().WindowCenter, 2047);
  EXPECT_LT(Image().WindowCenter, 3071);
  EXPECT_EQ(View->GetRightMouseInteract(), miWindow);
  // A selection of one column changes nothing.
  const int width = Image().WindowWidth;
  DragBy(mbRight, 200, 100, 0, 60, 2, ssCtrl);
  EXPECT_EQ(Image().WindowWidth, width);
}

}  // namespace
