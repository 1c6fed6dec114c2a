// The image side of the main window on the headless backend and the manual clock: the acquired image in the
// view, gamma and window from the sliders, the filter list, and the gray picture handed over at
// "Save / Close".
#include <gtest/gtest.h>

#include "BitmapFiles.h"
#include "CapturedMessages.h"
#include "DCM_Datasets.h"
#include "DCM_DisplayKernels.h"
#include "DCM_Image.h"
#include "DamagedJpeg.h"
#include "Dcm_View.h"
#include "ExtCtrls.h"
#include "FrontEndFixture.h"
#include "GammaLUT.h"
#include "Graphics.h"
#include "LEADFrm.h"
#include "PlugInFilters.h"
#include "Registry.h"
#include "StdCtrls.h"
#include "SyntheticDicom.h"
#include "TextFitting.h"

namespace {

using Lines = std::vector<std::string>;

// The gray values of a bitmap file, top row first.
std::vector<uint8_t> GrayOf(const TBitmapFileImage& Image) {
  std::vector<uint8_t> out;
  for (int y = 0; y < Image.Height; ++y)
    for (int x = 0; x < Image.Width; ++x) {
      const TBitmapRGB c = Image.Color(x, y);
      out.push_back(GrayLevel(c.R, c.G, c.B));
    }
  return out;
}

// The gray values of the view's current rendering.
std::vector<uint8_t> GrayOf(TDicomView& View) {
  std::vector<uint8_t> out;
  TVemBitmap32& b = View.GetBitmap();
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TColor32 c = b.GetScanLine(y)[x];
      out.push_back(GrayLevel(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
    }
  return out;
}

class MainFormImage : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    Touch(AcquisitionProgram());
    Program.Images = {{"1.DCM", synthetic::Ramp(40, 60)}};
    Application.OnException = [this](TObject*, const std::exception& E) { Errors.push_back(E.what()); };
  }
  void TearDown() override {
    Application.OnException = nullptr;
    FrontEndTest::TearDown();
  }

  // Starts the front end and runs the road until the image is shown (or not).
  TMainForm& Acquire(const std::string& HandOffName = "scan.bmp") {
    TMainForm& form = StartFrontEnd();
    form.FHandOffFileName = HandOffName;
    Pass(2000 + Program.AppearMs + Program.LifeMs + 1000);
    return form;
  }
  std::string Image() const { return AcquisitionFolderPath() + "/1.DCM"; }
  std::string HandOff() const { return Root / "appdata/scan.bmp"; }
  // The log lines from line First on.
  Lines Since(size_t First) const {
    const Lines all = LogMessages();
    return Lines(all.begin() + long(First), all.end());
  }
  void Slide(TScrollBar& Bar, int Position) {
    Bar.SetPosition(Position);
    Pass(200);
  }

  std::vector<std::string> Errors;
};

TEST_F(MainFormImage, TheAcquiredImageIsShownAndItsRenderingBecomesTheFirstGrayPicture) {
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_TRUE(InOrder(
      LogMessages(),
      {"Image acquired: " + Image(), "Try to load dicom image", "Load dicom image: " + Image(),
       "Dicom image loaded: " + Image(), "Assign Dicom image to bitmap", "Dicom image assigned to bitmap",
       "Save bitmap file to: " + Image() + ".BMP", "Bitmap file saved", "Open bitmap image",
       "Create bitmap to send", "Convert to grayscale", "Save converted image to file: " + Image() + ".BMP",
       "Image converted to grayscale", "Load final image to send", "Load final bitmap version to send",
       "Assign Image To Picture", "Image To Picture Assigned", "Startup - Images acquired"}));
  const Lines log = LogMessages();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Filter close"), 0)
      << "no plug-in step without advanced filters";
  EXPECT_TRUE(form.dcmvwMain->GetVisible());
  EXPECT_EQ(form.dcmvwMain->GetLeft(), 16);
  EXPECT_EQ(form.dcmvwMain->GetTop(), 80 + 16 + 16);
  EXPECT_EQ(form.dcmvwMain->GetWidth(), form.pnlMain->GetWidth() - 32);
  EXPECT_EQ(form.dcmvwMain->GetTop() + form.dcmvwMain->GetHeight() + 16, form.lblStatus->GetTop());
  EXPECT_FALSE(form.FBusy);
  EXPECT_EQ(Screen.GetCursor(), crDefault);

  // The load-time picture: the samples through the image's window (no colour table yet, so rounded), in
  // gray, kept as the hand-off bitmap and shown as preview.
  TDicomImage* image = form.dcmvwMain->GetCurrentImage();
  ASSERT_NE(image, nullptr);
  int low = 0, high = 0;
  image->GetStoredWindow(low, high);
  std::vector<uint8_t> windowed;
  for (uint16_t v : synthetic::RampSamples(40, 60))
    windowed.push_back(WindowSample(v, low, high, false, true));
  const TBitmapFileImage first = ReadBitmapFile(Image() + ".BMP");
  EXPECT_EQ(first.BitCount, 8);
  EXPECT_EQ(first.Width, 60);
  EXPECT_EQ(first.Height, 40);
  EXPECT_EQ(GrayOf(first), windowed);
  ASSERT_NE(form.FSendBitmap, nullptr);
  EXPECT_EQ(form.FSendBitmap->GetPixelFormat(), pf8bit);
  EXPECT_TRUE(form.iv32Main->GetVisible());
  EXPECT_EQ(form.iv32Main->GetBitmap().GetWidth(), 60);
  EXPECT_FALSE(FileExists(Root / "tmp/TMP_ZEL_Scan.bmp"));

  // The sliders took the image's window and gamma 1.00; the labels show them once applied.
  EXPECT_EQ(form.sbContrast->GetPosition(), image->WindowWidth);
  EXPECT_EQ(form.sbBrightness->GetPosition(), image->WindowCenter);
  EXPECT_EQ(DefaultWindowWidth, image->WindowWidth);
  EXPECT_EQ(form.lblGammaVal->GetCaption(), "1.00");
  EXPECT_EQ(form.lblContrastVal->GetCaption(), std::to_string(image->WindowWidth));
}

// What goes over is the view's rendering at "Save / Close", with the user's gamma and window; the preview
// keeps the picture of the load.
TEST_F(MainFormImage, SaveCloseHandsOverTheCurrentGammaAsEightBitGray) {
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  const std::vector<uint8_t> atLoad = GrayOf(ReadBitmapFile(Image() + ".BMP"));
  // Gamma 1.00 as the road left it: the identity table.
  const std::vector<uint8_t> gammaOne = GrayOf(*form.dcmvwMain);

  Slide(*form.sbGamma, 200);
  EXPECT_EQ(form.lblGammaVal->GetCaption(), "2.00");
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_FALSE(form.GetVisible());

  const TBitmapFileImage sent = ReadBitmapFile(HandOff());
  EXPECT_EQ(sent.BitCount, 8);
  const TGammaTable gamma = GammaTable(2.0);
  std::vector<uint8_t> expected;
  for (uint8_t v : gammaOne) expected.push_back(gamma[v]);
  EXPECT_EQ(GrayOf(sent), expected);
  EXPECT_NE(GrayOf(sent), gammaOne);
  EXPECT_EQ(FindFiles(Root / "appdata", "*").size(), 1u) << "no temporary file left beside it";
  // The preview was made at the load only.
  std::vector<uint8_t> shown;
  for (int y = 0; y < form.iv32Main->GetBitmap().GetHeight(); ++y)
    for (int x = 0; x < form.iv32Main->GetBitmap().GetWidth(); ++x)
      shown.push_back(uint8_t(form.iv32Main->GetBitmap().GetScanLine(y)[x]));
  EXPECT_EQ(shown, atLoad);
}

// The renderings the front end writes beside the acquired image and in the temporary folder replace a link
// under their names; the files the links point to are left alone.
TEST_F(MainFormImage, RenderingsReplaceLinksUnderTheirNames) {
  const std::string outside = Root.Write("outside.bmp", "keep");
  TMainForm& form = StartFrontEnd();
  form.FHandOffFileName = "scan.bmp";
  // The acquisition program leaves a link where the load writes its rendering.
  AcquisitionHost.Execute = [&, execute = AcquisitionHost.Execute](
                                const std::string& F, const std::vector<std::string>& A, int S, pid_t* P) {
    const int result = execute(F, A, S, P);
    std::filesystem::remove(Image() + ".BMP");
    std::filesystem::create_symlink(outside, Image() + ".BMP");
    return result;
  };
  std::filesystem::create_symlink(outside, Root / "tmp/DICOM161.BMP");
  Pass(2000 + Program.AppearMs + Program.LifeMs + 1000);
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_TRUE(FileExists(HandOff()));
  EXPECT_EQ(ReadFileBytes(outside, 100), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(Image() + ".BMP"));
  EXPECT_FALSE(std::filesystem::is_symlink(Root / "tmp/DICOM161.BMP"));
}

TEST_F(MainFormImage, TheWindowSlidersSetTheImageWindow) {
  Program.Images = {{"1.DCM", synthetic::Radiograph(1, 4, {100, 1990, 2010, 4000})}};
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  Slide(*form.sbContrast, 2);
  Slide(*form.sbBrightness, 2000);
  TDicomImage* image = form.dcmvwMain->GetCurrentImage();
  EXPECT_EQ(image->WindowWidth, 2);
  EXPECT_EQ(image->WindowCenter, 2000);
  EXPECT_EQ(form.lblContrastVal->GetCaption(), "2");
  EXPECT_EQ(form.lblBrightnessVal->GetCaption(), "2000");
  form.btnSaveClick(nullptr);
  EXPECT_EQ(GrayOf(ReadBitmapFile(HandOff())), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(MainFormImage, WithSendRGBTheRenderingGoesOverUnconverted) {
  SendRGB = true;
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_FALSE(InOrder(LogMessages(), {"Convert to grayscale"}));
  EXPECT_EQ(form.FSendBitmap->GetPixelFormat(), pf24bit);
  const std::vector<uint8_t> rendering = GrayOf(*form.dcmvwMain);
  form.btnSaveClick(nullptr);
  const TBitmapFileImage sent = ReadBitmapFile(HandOff());
  EXPECT_EQ(sent.BitCount, 24);
  EXPECT_EQ(GrayOf(sent), rendering);
  EXPECT_EQ(ReadBitmapFile(Image() + ".BMP").BitCount, 32) << "the load-time rendering stays as written";
}

TEST_F(MainFormImage, TenSliderChangesWithin100msApplyTheTableOnce) {
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  // Each application writes the gamma labels; between changes 10 ms apart nothing is applied.
  for (int i = 1; i <= 10; ++i) {
    form.sbGamma->SetPosition(100 + 10 * i);
    Clock.Advance(10);
    Robot.ProcessMessages();
    ASSERT_EQ(form.lblGammaVal->GetCaption(), "1.00") << "applied after change " << i;
  }
  Clock.Advance(90);
  Robot.ProcessMessages();
  EXPECT_EQ(form.lblGammaVal->GetCaption(), "2.00");
  form.lblGammaVal->SetCaption("probe");
  Pass(1000);
  EXPECT_EQ(form.lblGammaVal->GetCaption(), "probe") << "applied more than once";
}

// A gamma file that cannot be written ends the change before the window is applied; the error reaches the
// application.
TEST_F(MainFormImage, AnUnwritableGammaFileStopsTheChangeBeforeTheWindow) {
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  const int width = form.dcmvwMain->GetCurrentImage()->WindowWidth;
  Env.Set("TMP", Root / "no-such-folder/");
  Slide(*form.sbContrast, 77);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("TWkestraGAMMA.gam"), std::string::npos) << Errors[0];
  EXPECT_EQ(form.dcmvwMain->GetCurrentImage()->WindowWidth, width);
  Env.Set("TMP", Root / "tmp");
  Slide(*form.sbContrast, 78);
  EXPECT_EQ(form.dcmvwMain->GetCurrentImage()->WindowWidth, 78);
}

TEST_F(MainFormImage, ResetRestoresTheWindowOfTheLoadAndGammaOne) {
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  const int width = form.sbContrast->GetPosition(), center = form.sbBrightness->GetPosition();
  Slide(*form.sbContrast, 50);
  Slide(*form.sbBrightness, 60);
  Slide(*form.sbGamma, 300);
  Robot.Click(*form.btnResetLUT, 5, 5);
  Pass(200);
  EXPECT_EQ(form.sbContrast->GetPosition(), width);
  EXPECT_EQ(form.sbBrightness->GetPosition(), center);
  EXPECT_EQ(form.sbGamma->GetPosition(), 100);
  EXPECT_EQ(form.dcmvwMain->GetCurrentImage()->WindowWidth, width);
  EXPECT_EQ(form.lblGammaVal->GetCaption(), "1.00");
}

TEST_F(MainFormImage, RestoreLoadsTheAcquiredFileAgainAndResetsTheSliders) {
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  const int width = form.sbContrast->GetPosition();
  Slide(*form.sbContrast, 50);
  Slide(*form.sbGamma, 300);
  // Marked by name, not by address: the new table may well take the freed one's memory.
  form.dcmvwMain->GetDatasets()->Name = "loaded first";
  const size_t lines = LogMessages().size();
  Robot.Click(*form.btnRestoreFilters, 5, 5);
  Pass(200);
  ASSERT_NE(form.dcmvwMain->GetDatasets(), nullptr);
  EXPECT_NE(form.dcmvwMain->GetDatasets()->Name, "loaded first") << "a new table";
  const Lines after = Since(lines);
  EXPECT_TRUE(
      InOrder(after, {"Try to load dicom image", "Dicom image loaded: " + Image(), "Bitmap file saved"}));
  EXPECT_FALSE(InOrder(after, {"Filter close"}));
  EXPECT_EQ(form.sbContrast->GetPosition(), width);
  EXPECT_EQ(form.sbGamma->GetPosition(), 100);
}

// An unreadable file: the error reaches the application, the busy flag and cursor are reset so that the
// sliders keep working, and "Save / Close" closes without handing anything over.
TEST_F(MainFormImage, AnUnreadableImageLeavesTheSlidersWorkingAndHandsNothingOver) {
  Program.Images = {{"1.DCM", "DICM but not really a DICOM file at all"}};
  TMainForm& form = Acquire();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_FALSE(form.FBusy);
  EXPECT_EQ(Screen.GetCursor(), crDefault);
  EXPECT_TRUE(form.btnSave->GetEnabled());
  Slide(*form.sbGamma, 150);
  EXPECT_EQ(form.lblGammaVal->GetCaption(), "1.50");
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_FALSE(form.GetVisible());
  EXPECT_TRUE(FindFiles(Root / "appdata", "*").empty());
}

TEST_F(MainFormImage, AFailedRestoreDoesNotHandOverTheOldPicture) {
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  ASSERT_NE(form.FSendBitmap, nullptr);
  Touch(Image(), "broken now");
  Robot.Click(*form.btnRestoreFilters, 5, 5);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_FALSE(form.FBusy);
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_FALSE(form.GetVisible());
  EXPECT_FALSE(FileExists(HandOff()));
}

// A frame that cannot be decoded shows the "could not decode" picture: the user is told, and that picture
// goes over neither by auto-close nor by "Save / Close".
TEST_F(MainFormImage, AnImageThatCannotBeDecodedIsNeverHandedOver) {
  REQUIRE_CORPUS();
  Program.Images = {{"1.DCM", CorpusFile("MR_small_jpeg_ls_lossless.dcm")}};
  AutoClose = true;
  TMainForm& form = Acquire();
  Pass(3000);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("could not be decoded"), std::string::npos) << Errors[0];
  EXPECT_TRUE(form.GetVisible()) << "auto-close handed the picture over";
  EXPECT_TRUE(form.btnSave->GetEnabled());
  EXPECT_FALSE(FileExists(HandOff()));
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_FALSE(FileExists(HandOff()));
}

// A lossless frame damaged in its scan decodes with data errors: the user sees the picture and is told as
// for a frame that could not be decoded; auto-close never hands it over, "Save / Close" pressed on purpose
// does. The same file undamaged goes over by itself.
TEST_F(MainFormImage, AnImageWithDataErrorsGoesOverOnlyWhenTheUserSavesIt) {
  REQUIRE_CORPUS();
  const std::string damaged =
      damagedjpeg::LosslessWithDamagedScan(corpus::File("MR_small.dcm").string(), Root / "lossless.dcm");
  ASSERT_FALSE(damaged.empty()) << "dcmcjpeg missing";
  const std::string whole = ReadFileBytes(Root / "lossless.dcm", 1 << 20);
  AutoClose = true;
  CapturedMessages codecWarnings;
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damaged" : "whole");
    Errors.clear();
    Program.Images = {{"1.DCM", damage ? damaged : whole}};
    TMainForm& form = Acquire();
    Pass(3000);
    const Lines log = LogMessages();
    const bool autoClosed =
        std::count(log.begin(), log.end(), "Close TWAIN interface ---------------------> DONE") == 1;
    if (!damage) {
      EXPECT_TRUE(Errors.empty()) << Errors[0];
      EXPECT_TRUE(autoClosed);
      EXPECT_FALSE(form.GetVisible());
      EXPECT_TRUE(FileExists(HandOff()));
    } else {
      ASSERT_EQ(Errors.size(), 1u);
      EXPECT_NE(Errors[0].find("has data errors (Corrupt JPEG data"), std::string::npos) << Errors[0];
      EXPECT_FALSE(autoClosed);
      EXPECT_TRUE(form.GetVisible()) << "auto-close handed the damaged picture over";
      EXPECT_TRUE(form.btnSave->GetEnabled());
      EXPECT_FALSE(FileExists(HandOff()));
      std::string logged;
      for (const std::string& l : log)
        if (l.rfind("Dicom image decoded with data errors: ", 0) == 0) logged = l;
      EXPECT_NE(logged.find("Corrupt JPEG data"), std::string::npos) << logged;
      EXPECT_TRUE(InOrder(log, {"Dicom image assigned to bitmap", logged, "Startup - Images acquired"}));
      EXPECT_EQ(form.lblStatus->GetCaption().rfind("The acquired image has data errors", 0), 0u)
          << form.lblStatus->GetCaption();
      EXPECT_TRUE(form.dcmvwMain->GetVisible());
      Robot.Click(*form.btnSave, 10, 10);
      EXPECT_FALSE(form.GetVisible());
      ASSERT_TRUE(FileExists(HandOff()));
      EXPECT_EQ(ReadBitmapFile(HandOff()).Width, 64);
    }
    std::filesystem::remove(HandOff());
    delete Form;
    Form = nullptr;
  }
}

// JPEG-lossy.dcm draws a library warning about its scan header, which the library reads through: the picture
// is whole, and auto-close hands it over.
TEST_F(MainFormImage, AnImageWhoseScanHeaderDrawsAWarningGoesOverByItself) {
  REQUIRE_CORPUS();
  Program.Images = {{"1.DCM", CorpusFile("JPEG-lossy.dcm")}};
  AutoClose = true;
  CapturedMessages codecWarnings;
  TMainForm& form = Acquire();
  Pass(3000);
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_FALSE(form.GetVisible()) << "auto-close kept the picture back";
  ASSERT_TRUE(FileExists(HandOff()));
  EXPECT_EQ(ReadBitmapFile(HandOff()).Width, 256);
}

TEST_F(MainFormImage, NoImageNoHandOff) {
  Program.Images.clear();
  TMainForm& form = Acquire();
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_FALSE(form.GetVisible());
  EXPECT_TRUE(FindFiles(Root / "appdata", "*").empty());
  EXPECT_TRUE(Errors.empty());
}

// The hand-off name comes from the settings store: only a plain file name in an existing folder is written.
// A hand-off that cannot be written is shown to the user and the window stays open, as nothing went over.
TEST_F(MainFormImage, AHandOffThatCannotBeWrittenIsShownAndTheWindowStaysOpen) {
  const struct {
    const char* name;
    const char* appData;  // below the root; nullptr: the root's "appdata"
    const char* reason;
  } cases[] = {
      {"../escape.bmp", nullptr, "holds \"..\""},
      {"sub/scan.bmp", nullptr, "path separator"},
      {"C:scan.bmp", nullptr, "\":\""},
      {"scan.bmp", "missing", "does not exist"},
      {"scan.bmp", "appdata-file", "does not exist"},
      // A folder in the hand-off file's place: the write itself fails.
      {"taken", nullptr, "taken"},
  };
  Touch(Root / "appdata-file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.appData != nullptr) Env.Set("APPDATA", Root / c.appData);
    const bool folderInPlace = std::string(c.name) == "taken";
    if (folderInPlace) std::filesystem::create_directories(Root.Path() / "appdata/taken");
    TMainForm& form = Acquire(c.name);
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    const size_t boxes = Robot.MessageBoxes().size();
    Robot.QueueMessageBoxAnswer(IDNO);
    Robot.Click(*form.btnSave, 10, 10);
    EXPECT_TRUE(form.GetVisible());
    ASSERT_EQ(Robot.MessageBoxes().size(), boxes + 1);
    const std::string shown = Robot.MessageBoxes().back().Text;
    EXPECT_EQ(shown.rfind("The image could not be handed over: ", 0), 0u) << shown;
    EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
    std::string refusal;
    for (const std::string& l : LogMessages())
      if (l.rfind("Hand-off file not written: ", 0) == 0) refusal = l;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    if (folderInPlace) std::filesystem::remove(Root.Path() / "appdata/taken");
    EXPECT_TRUE(FindFiles(Root / "appdata", "*").empty());
    EXPECT_TRUE(FindFiles(Root.Path().string(), "escape.bmp").empty());
    delete Form;
    Form = nullptr;
    Env.Set("APPDATA", Root / "appdata");
  }
}

// A settings store that cannot be read leaves the hand-off name unknown: that is a failed hand-off, not an
// empty name.
TEST_F(MainFormImage, AnUnreadableSettingsStoreIsAFailedHandOff) {
  Touch(Root / "registry.ini", "this is not a settings file\n[[[\n");
  TMainForm& form = Acquire("");
  Errors.clear();
  Robot.QueueMessageBoxAnswer(IDNO);
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_TRUE(form.GetVisible());
  ASSERT_FALSE(Robot.MessageBoxes().empty());
  EXPECT_NE(Robot.MessageBoxes().back().Text.find("settings store"), std::string::npos)
      << Robot.MessageBoxes().back().Text;
}

// After a failed hand-off the user may end the acquisition without handing anything over: the error box
// asks, and a close request of the window does the same. The data source then finds no file, as when no
// image was acquired, and the log says why.
TEST_F(MainFormImage, AfterAFailedHandOffTheUserMayCloseWithoutHandingOver) {
  const struct {
    const char* name;
    bool damagedStore;
    bool closeRequest;  // else "Yes" in the error box
  } cases[] = {
      {"refused name, box", false, false},
      {"refused name, close request", false, true},
      {"damaged store, box", true, false},
      {"damaged store, close request", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.damagedStore) Touch(Root / "registry.ini", "this is not a settings file\n[[[\n");
    TMainForm& form = Acquire(c.damagedStore ? "" : "../escape.bmp");
    // "No": the window stays for another try.
    Robot.QueueMessageBoxAnswer(IDNO);
    Robot.Click(*form.btnSave, 10, 10);
    ASSERT_TRUE(form.GetVisible());
    const TMessageBoxRecord box = Robot.MessageBoxes().back();
    EXPECT_EQ(box.Caption, form.GetCaption());
    EXPECT_EQ(box.Flags & 0x0F, MB_YESNO);
    EXPECT_NE(box.Text.find("Close without handing the image over?"), std::string::npos) << box.Text;
    if (c.closeRequest) {
      Robot.CloseWindow(form);
    } else {
      Robot.QueueMessageBoxAnswer(IDYES);
      Robot.Click(*form.btnSave, 10, 10);
    }
    EXPECT_FALSE(form.GetVisible());
    EXPECT_TRUE(FindFiles(Root / "appdata", "*").empty());
    EXPECT_TRUE(FindFiles(Root.Path().string(), "escape.bmp").empty());
    const Lines log = LogMessages();
    EXPECT_EQ(log.back(), "Closed without handing the image over");
    EXPECT_EQ(std::count(log.begin(), log.end(), log.back()), 1);
    delete Form;
    Form = nullptr;
    std::filesystem::remove(Root / "registry.ini");
  }
}

// A hand-off name too long for the folder: the box names the hand-off file (not the temporary file of the
// write), and the status line keeps the start and the end of the reason with "..." in its middle.
TEST_F(MainFormImage, ATooLongHandOffNameIsNamedAndTheStatusShortenedInTheMiddle) {
  const std::string name = std::string(252, 'n') + ".bmp";  // a byte longer than a name may be
  TMainForm& form = Acquire(name);
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  Robot.QueueMessageBoxAnswer(IDNO);
  Robot.Click(*form.btnSave, 10, 10);
  const std::string text = Robot.MessageBoxes().back().Text;
  EXPECT_NE(text.find("the hand-off file \"" + HandOff().substr(0, HandOff().size() - 8) + name +
                      "\" cannot be written: File name too long"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
  const std::string status = form.lblStatus->GetCaption();
  EXPECT_EQ(status.rfind("The image was not handed over: the hand-off file", 0), 0u) << status;
  EXPECT_NE(status.find("..."), std::string::npos) << status;
  EXPECT_EQ(status.substr(status.size() - 18), "File name too long") << status;
  EXPECT_LE(MeasureIn(form.lblStatus->GetFont())(status), form.lblStatus->GetWidth());
  EXPECT_TRUE(FindFiles(Root / "appdata", "*").empty());
}

// Every error box of the front end carries the window's caption, the default one for errors that end an
// event included.
TEST_F(MainFormImage, ErrorBoxesCarryTheWindowsCaption) {
  Application.OnException = nullptr;
  Program.Images = {{"1.DCM", "DICM but not really a DICOM file at all"}};
  TMainForm& form = Acquire("../escape.bmp");
  ASSERT_FALSE(Robot.MessageBoxes().empty());
  EXPECT_EQ(Robot.MessageBoxes().back().Caption, form.GetCaption());
}

TEST_F(MainFormImage, AnEmptyHandOffNameWritesNothing) {
  TMainForm& form = Acquire("");
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_FALSE(form.GetVisible());
  EXPECT_TRUE(FindFiles(Root / "appdata", "*").empty());
  EXPECT_FALSE(InOrder(LogMessages(), {"Hand-off file not written: the hand-off name is empty"}));
}

TEST_F(MainFormImage, AGrayFileIsLeftAsItIsAndAColourFileConverted) {
  TMainForm& form = StartFrontEnd();
  const std::string gray = Root.Write("gray.bmp", EncodeGrayBitmapFile(3, 1, {0, 128, 255}));
  const std::string before = ReadFileBytes(gray, 1 << 20);
  const size_t start = LogMessages().size();
  form.ConvertToGrayscale(gray);
  EXPECT_EQ(ReadFileBytes(gray, 1 << 20), before);
  EXPECT_EQ(Since(start), (Lines{"Convert to grayscale", "Image converted to grayscale"}));

  TVemBitmap32 colour;
  colour.SetSize(2, 1);
  colour.GetScanLine(0)[0] = 0xFFFF0000u;
  colour.GetScanLine(0)[1] = 0xFF808080u;
  const std::string file = Root / "colour.bmp";
  colour.SaveToFile(file);
  const size_t next = LogMessages().size();
  form.ConvertToGrayscale(file);
  EXPECT_EQ(Since(next), (Lines{"Convert to grayscale", "Save converted image to file: " + file,
                                "Image converted to grayscale"}));
  const TBitmapFileImage converted = ReadBitmapFile(file);
  EXPECT_EQ(converted.BitCount, 8);
  EXPECT_EQ(GrayOf(converted), (std::vector<uint8_t>{76, 128}));

  const size_t last = LogMessages().size();
  form.ConvertToGrayscale(Root / "missing.bmp");
  EXPECT_EQ(Since(last), (Lines{"Convert to grayscale", "Image converted to grayscale"}));
}

TEST_F(MainFormImage, TheFilterListNamesEachPlugInFile) {
  const std::string folder = GetFilterBaseFolder() + "/CustomFilters/PlugIn";
  Touch(folder + "/SOFT.INI", "[Computation]\nMode=1\n");
  Touch(folder + "/Bone.ini", "[SYSTEM]\nTitle=Bone detail\n");
  TMainForm& form = StartFrontEnd();
  const TStringList& items = form.cbbAutoFilter->GetItems();
  ASSERT_EQ(items.GetCount(), 3);
  EXPECT_EQ(items[0], "NONE");
  EXPECT_EQ(items[1], "Bone detail _________________________ [Bone]");
  EXPECT_EQ(items[2], "SOFT.INI _________________________ [SOFT]");
  EXPECT_EQ(form.cbbAutoFilter->DropDownCount, 16);
}

TEST_F(MainFormImage, ApplyRunsTheChosenFilterOnlyWithAdvancedFiltersOn) {
  const std::string folder = GetFilterBaseFolder() + "/CustomFilters/PlugIn";
  Touch(folder + "/Bone.ini", "[SYSTEM]\nTitle=Bone detail\n");
  AdvancedFilters = true;
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  auto applied = [&] {
    int n = 0;
    for (const std::string& l : LogMessages()) n += l.rfind("Apply plugin filter: ", 0) == 0;
    return n;
  };
  form.cbbAutoFilter->SetItemIndex(0);
  Robot.Click(*form.btnPlugInApply, 5, 5);
  EXPECT_EQ(applied(), 0) << "\"NONE\" applies nothing";
  const std::vector<uint8_t> before = GrayOf(*form.dcmvwMain);
  const std::vector<uint8_t> acquired = GrayOf(ReadBitmapFile(Image() + ".BMP"));
  form.cbbAutoFilter->SetItemIndex(1);
  Robot.Click(*form.btnPlugInApply, 5, 5);
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_EQ(applied(), 1);
  EXPECT_TRUE(InOrder(LogMessages(), {"Apply plugin filter: 1", "Filter close"}));
  EXPECT_FALSE(form.pnlProcessing->GetVisible());
  EXPECT_NE(GrayOf(*form.dcmvwMain), before) << "the filter changed the shown image";

  // "Restore" brings the file back as acquired, without the filter (and, the sliders being where the load
  // put them, without a gamma table, as at the first load).
  Robot.Click(*form.btnRestoreFilters, 5, 5);
  Pass(200);
  EXPECT_EQ(applied(), 1);
  EXPECT_EQ(GrayOf(*form.dcmvwMain), acquired);

  form.FAdvancedFiltering = false;
  Robot.Click(*form.btnPlugInApply, 5, 5);
  EXPECT_EQ(applied(), 1);
}

// A file named in capitals is listed as "[SOFT]" and opened under its real name, "SOFT.INI".
TEST_F(MainFormImage, APlugInFileNamedInCapitalsIsApplied) {
  Touch(GetFilterBaseFolder() + "/CustomFilters/PlugIn/SOFT.INI", "[SYSTEM]\nTitle=Soft\n");
  AdvancedFilters = true;
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  const std::vector<uint8_t> before = GrayOf(*form.dcmvwMain);
  form.cbbAutoFilter->SetItemIndex(1);
  Robot.Click(*form.btnPlugInApply, 5, 5);
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_NE(GrayOf(*form.dcmvwMain), before) << "the filter changed the shown image";
}

// With advanced filters on and a filter chosen, the load filters the image before its window becomes the
// sliders' default and before the first picture is rendered.
TEST_F(MainFormImage, TheChosenFilterRunsAtTheLoadBeforeTheWindowIsTaken) {
  Touch(GetFilterBaseFolder() + "/CustomFilters/PlugIn/Bone.ini", "[SYSTEM]\nTitle=Bone detail\n");
  {
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKey, true));
    store.WriteInteger("AutoFilter", 1);
    store.WriteInteger("AdvancedFilters", 1);
  }
  TMainForm& form = Acquire();
  ASSERT_TRUE(Errors.empty()) << Errors[0];
  EXPECT_TRUE(InOrder(LogMessages(), {"Dicom image loaded: " + Image(), "Apply plugin filter: 1",
                                      "Filter close", "Assign Dicom image to bitmap"}));
  TDicomImage* image = form.dcmvwMain->GetCurrentImage();
  EXPECT_EQ(DefaultWindowWidth, image->WindowWidth);
  EXPECT_EQ(DefaultWindowCenter, image->WindowCenter);
  EXPECT_NE(DefaultWindowWidth, 4095) << "the window of the filtered pixels, not of the file";
}

}  // namespace
