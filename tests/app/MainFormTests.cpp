// The acquisition road of the main window on the headless backend and the manual clock, with the outside
// programs played by a script: the exact run log of each branch, the program's arguments, the waits and
// their limits, and what the window shows when the road stops early.
#include <gtest/gtest.h>

#include "BusyIndicator.h"
#include "FrontEndFixture.h"
#include "OptionsForm.h"
#include "PlugInFilters.h"
#include "StdCtrls.h"
#include "TextFitting.h"

namespace {

using Lines = std::vector<std::string>;

// StartLines holds the log lines written while the window is created and loads its filter list and
// options, before the road's first step. Every exact-log expectation below begins with them.
const Lines StartLines = {"Create Twain interface ---------------------->", "Load filter List - START",
                          "Load filter List - DONE", "Load Options - START", "Load Options - DONE"};

// Concat joins the parts in the given order into one list. An expected log is built this way from
// the shared pieces plus the branch's own tail. No parts, or only empty ones, give an empty list.
Lines Concat(std::initializer_list<Lines> Parts) {
  Lines out;
  for (const Lines& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The expected log of a full road is built from three pieces in the order the road writes them:
// RoadStart up to step 5, Started for the launch and its result code, then Waited for the waits on
// the program's window and process.
class MainFormRoad : public FrontEndTest {
 protected:
  // The road's lines up to "Startup - Step 5".
  Lines RoadStart() const {
    // The run line carries the path that AcquisitionProgram reports, so the expectation follows
    // the program wherever it is found, as the letter-case test relies on.
    return {"Form activated. Enabled statur timer",
            "Start Acquisition Procedure",
            "Startup - Step 1",
            "Startup - Step 2",
            "Startup - Step 3",
            "Startup - Step 4",
            "Startup - Run VKey: " + AcquisitionProgram(),
            "Startup - VKey Title: KESTRA_TWAIN_KB",
            "Startup - Step 5"};
  }
  // Code is the launch result the road logs after emptying the temporary folder: SHELL_EXECUTE_OK
  // for a normal start, or the scripted error of a failing one.
  Lines Started(int Code) const {
    return {"Start Virtual keyboard --------------------->", "Startup - Initialize temporary folder - Start",
            "Startup - Initialize temporary folder - Done",
            "Startup - App Run strtup code:" + std::to_string(Code)};
  }
  // Waited is the wait of a program whose window appears and whose process then ends on its own.
  // Waits that give up or end early log other lines, as TheWaitsEndByThemselves shows.
  const Lines Waited = {"Startup - Wait VKey activation", "Startup - VKey activated",
                        "Startup - Wait VKey terminate", "Startup - VKey terminated"};
};

// With TwainWindow false the data source is absent. The window stays shown at 900 ms and is hidden
// by 1100 ms, which places the close between those points, and no program is ever started.
TEST_F(MainFormRoad, WithoutTheDataSourceItClosesAfterOneSecondHandingNothingOver) {
  TwainWindow = false;
  TMainForm& form = StartFrontEnd();
  // Only the startup lines: without the data source the road never logs its first step.
  EXPECT_EQ(LogMessages(), StartLines);
  Pass(900);
  EXPECT_TRUE(form.GetVisible());
  Pass(200);
  EXPECT_FALSE(form.GetVisible());
  EXPECT_TRUE(Starts.empty());
  // Deleting the form writes the close and destroy lines, so the log file is read only after it.
  delete Form;
  Form = nullptr;
  // The log file holds the whole run; nothing went to the application-data folder.
  const std::vector<TFileEntry> logs = FindFiles(Root / "programdata/ZEL_KESTRA_Twain/LOGs", "*.LOG");
  // A single file holds the run, the lines written at destruction included.
  ASSERT_EQ(logs.size(), 1u);
  std::ifstream in(Root / "programdata/ZEL_KESTRA_Twain/LOGs/" + logs[0].Name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Close TWAIN interface ---------------------> DONE"), std::string::npos);
  EXPECT_NE(text.find("Destroy Twain interface ---------------------->"), std::string::npos);
  EXPECT_TRUE(FindFiles(Root / "appdata", "*").empty());
}

// Here the data source is present and the scripted program shows its window and ends. The test
// times the launch and checks the complete log of a run that finds no image.
TEST_F(MainFormRoad, TheWholeRoadWithoutAnImage) {
  TMainForm& form = StartFrontEnd();
  EXPECT_TRUE(form.pbarPreparing->IsRunning());
  // Nothing has been started at 1900 ms. By 2000 ms the program has been launched, waited for and
  // the search has run, so the launch falls in that last 100 ms of the manual clock.
  Pass(1900);
  EXPECT_TRUE(Starts.empty());
  Pass(100);
  EXPECT_EQ(LogMessages(), Concat({StartLines,
                                   RoadStart(),
                                   Started(SHELL_EXECUTE_OK),
                                   Waited,
                                   {"Look for acquired images", "Startup - NO Images acquired"}}));
  // Started hidden with five separate arguments, never one command line.
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0].FileName, AcquisitionProgram());
  // Address and port come from the defaults, DefaultTcpIpAddress and 8000, because nothing is
  // stored.
  EXPECT_EQ(Starts[0].Args, (Lines{DefaultTcpIpAddress, "8000", "KESTRA_TWAIN_KB", "C", "TWAIN"}));
  EXPECT_EQ(Starts[0].ShowCmd, SW_HIDE);
  // The folders are set where they are made: the acquisition folder when it is emptied, the filter base
  // folder when the window is created.
  EXPECT_EQ(AcquisitionFolder, AcquisitionFolderPath());
  EXPECT_EQ(FilterBaseFolder, GetFilterBaseFolder());
  // The filter base folder is checked by its last path part as well as by equality, so a change in
  // both places at once is still caught.
  EXPECT_TRUE(FilterBaseFolder.ends_with("/Quorill Suite"));
  // The user is told, the busy circle stops, and "Save / Close" is the way out.
  EXPECT_TRUE(form.GetVisible());
  EXPECT_TRUE(form.GetEnabled());
  EXPECT_TRUE(form.btnSave->GetEnabled());
  EXPECT_FALSE(form.pbarPreparing->IsRunning());
  EXPECT_FALSE(form.pnlAcquiring->GetVisible());
  EXPECT_EQ(form.lblStatus->GetCaption(), "No image was acquired.");
  // Five more seconds change nothing. Unlike the run without the data source, a run that finds no
  // image does not close the window by itself.
  Pass(5000);
  EXPECT_TRUE(form.GetVisible());
  delete Form;
  Form = nullptr;
}

TEST_F(MainFormRoad, TheWindowIsHiddenWhileTheProgramRuns) {
  // The program's window appears at 1500 ms and the program lives 2000 ms, so the waits run while
  // the clock passes through them.
  Program.AppearMs = 1500;
  Program.LifeMs = 2000;
  bool hiddenWhileWaiting = true;
  // ProgramRunning is called while the road waits on the program. Each call records whether the
  // main window is both hidden and disabled at that moment, and reports the program as running.
  AcquisitionHost.ProgramRunning = [&](pid_t) {
    // The && keeps the flag false once any call has seen the window visible or enabled.
    hiddenWhileWaiting = hiddenWhileWaiting && !Form->GetVisible() && !Form->GetEnabled();
    return true;
  };
  StartFrontEnd();
  Pass(2000);
  EXPECT_TRUE(hiddenWhileWaiting);
  // Once the waits are over the window is shown again.
  EXPECT_TRUE(Form->GetVisible());
}

TEST_F(MainFormRoad, TheFirstImageByNumberIsTakenAndOldFilesAreRemovedFirst) {
  REQUIRE_CORPUS();
  // These files are left from an earlier run. An old 1.DCM would be the lowest-numbered image if
  // it survived, so the test proves the folder is emptied before the program starts.
  Touch(AcquisitionFolderPath() + "/1.DCM", "old");
  Touch(AcquisitionFolderPath() + "/notes.txt", "old");
  // The images are written as 7.DCM and then 3.DCM. The road takes 3.DCM, the lower number, not
  // the first one written.
  Program.Images = {{"7.DCM", CorpusFile("MR_small.dcm")}, {"3.DCM", CorpusFile("CT_small.dcm")}};
  StartFrontEnd();
  Pass(2000);
  ASSERT_EQ(Starts.size(), 1u);
  // FolderEmpty records that, at the moment of the start, both the old image and the text file
  // were gone.
  EXPECT_TRUE(Starts[0].FolderEmpty);
  const std::string image = AcquisitionFolderPath() + "/3.DCM";
  EXPECT_TRUE(InOrder(LogMessages(), Concat({Waited,
                                             {"Look for acquired images", "Image acquired: " + image,
                                              "Startup - Images acquired"}})));
  EXPECT_EQ(AcquiredImageFile, image);
}

// A link in the acquisition folder's place is neither emptied nor filled: the road ends before the program
// starts, and the folder the link points to keeps its files.
TEST_F(MainFormRoad, AnAcquisitionFolderThatIsALinkIsRefused) {
  const std::string elsewhere = Root / "elsewhere";
  Touch(elsewhere + "/keep.DCM", "keep");
  // The acquisition folder's own path becomes a link to elsewhere, which already holds a file that
  // must survive.
  std::filesystem::create_directory_symlink(elsewhere, AcquisitionFolderPath());
  Program.Images = {{"1.DCM", "new"}};
  TMainForm& form = StartFrontEnd();
  Pass(2000);
  // No start, and the refusal is logged right after folder initialisation begins, before anything
  // is deleted or written.
  EXPECT_TRUE(Starts.empty());
  EXPECT_TRUE(InOrder(LogMessages(), {"Startup - Initialize temporary folder - Start",
                                      "Startup - Refused the acquisition folder " + AcquisitionFolderPath() +
                                          ": it is a link"}));
  EXPECT_TRUE(std::filesystem::exists(elsewhere + "/keep.DCM"));
  // The scripted image was not written through the link either.
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/1.DCM"));
  EXPECT_TRUE(form.btnSave->GetEnabled());
  EXPECT_FALSE(form.pnlAcquiring->GetVisible());
  // rfind at position 0 checks that the caption begins with this text.
  EXPECT_EQ(form.lblStatus->GetCaption().rfind("No acquisition: the acquisition folder", 0), 0u);
}

TEST_F(MainFormRoad, AnImageNamedInLowerCaseIsFoundToo) {
  REQUIRE_CORPUS();
  // The search matches the extension in any letter case. The file is handed over under its own
  // lower-case name.
  Program.Images = {{"2.dcm", CorpusFile("CT_small.dcm")}};
  StartFrontEnd();
  Pass(2000);
  EXPECT_EQ(AcquiredImageFile, AcquisitionFolderPath() + "/2.dcm");
}

TEST_F(MainFormRoad, AutoCloseHandsOverOneSecondAfterTheImageOnlyWhenSet) {
  REQUIRE_CORPUS();
  // The test runs twice, with AutoClose stored as 1 and then 0. The value is written before the
  // form is created, so startup reads it.
  for (const bool autoClose : {true, false}) {
    SCOPED_TRACE(autoClose);
    // Starts is cleared so each round counts only its own launch.
    Starts.clear();
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKey, true));
    store.WriteInteger("AutoClose", autoClose ? 1 : 0);
    Program.Images = {{"1.DCM", CorpusFile("CT_small.dcm")}};
    TMainForm& form = StartFrontEnd();
    Pass(2000);
    ASSERT_TRUE(InOrder(LogMessages(), {"Startup - Images acquired"}));
    // Save is enabled only when the window will not close by itself.
    EXPECT_EQ(form.btnSave->GetEnabled(), !autoClose);
    // The image arrives at about 2000 ms. The window is still visible at 2900 ms and, with auto
    // close, hidden at 3100 ms.
    Pass(900);
    EXPECT_TRUE(form.GetVisible());
    Pass(200);  // one second after the image, not later
    EXPECT_EQ(form.GetVisible(), !autoClose);
    // Five more seconds: with auto close the window stays closed, and without it the window never
    // closes.
    Pass(5000);
    EXPECT_EQ(form.GetVisible(), !autoClose);
    const Lines log = LogMessages();
    // With auto close the close line appears exactly once, so the close does not repeat. Without
    // auto close it never appears.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Close TWAIN interface ---------------------> DONE"),
              autoClose ? 1 : 0);
    delete Form;
    Form = nullptr;
  }
}

TEST_F(MainFormRoad, AnUnreadableImageLeavesSaveCloseAsTheWayOut) {
  std::vector<std::string> errors;
  // Reading the non-DICOM file throws. The exception reaches this handler, which collects its
  // text.
  Application.OnException = [&](TObject*, const std::exception& E) { errors.push_back(E.what()); };
  // TRestore clears the handler when the test ends, also after a failed ASSERT. Otherwise a later
  // exception would call a lambda that holds a reference to this test's destroyed vector.
  struct TRestore {
    ~TRestore() { Application.OnException = nullptr; }
  } restore;
  Program.Images = {{"1.DCM", "not a DICOM file: the acquisition was interrupted"}};
  TMainForm& form = StartFrontEnd();
  Pass(2000);
  // Exactly one exception: the file is found, named in the log, and then fails to load.
  EXPECT_EQ(errors.size(), 1u);
  const Lines log = LogMessages();
  EXPECT_TRUE(
      InOrder(log, {"Look for acquired images", "Image acquired: " + AcquisitionFolderPath() + "/1.DCM"}));
  // The "Images acquired" line is missing, so no hand-over took place.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Startup - Images acquired"), 0);
  EXPECT_TRUE(form.GetVisible());
  EXPECT_TRUE(form.btnSave->GetEnabled());
  EXPECT_FALSE(form.pbarPreparing->IsRunning());
  EXPECT_EQ(form.lblStatus->GetCaption(), "The acquired image could not be read.");
  // Save hides the window even though no image was read.
  Robot.Click(*form.btnSave, 10, 10);
  EXPECT_FALSE(form.GetVisible());
}

TEST_F(MainFormRoad, AStartThatFailsOnceIsTriedAgain) {
  // ExecuteResults scripts the results of successive launch attempts. Only the first is scripted
  // to fail, and both attempts are recorded in Starts.
  ExecuteResults = {ERROR_ACCESS_DENIED};
  StartFrontEnd();
  Pass(2000);
  EXPECT_EQ(Starts.size(), 2u);
  // Only the first result is logged, followed by the error line. The successful retry adds no
  // second Started block and leads to the usual waits.
  EXPECT_EQ(LogMessages(), Concat({StartLines,
                                   RoadStart(),
                                   Started(ERROR_ACCESS_DENIED),
                                   {"Startup - Error running virtual keyboard"},
                                   Waited,
                                   {"Look for acquired images", "Startup - NO Images acquired"}}));
}

TEST_F(MainFormRoad, AStartThatFailsTwiceGoesOnToTheSearch) {
  // Both attempts fail: the second result, 0, is also taken as a failure.
  ExecuteResults = {ERROR_FILE_NOT_FOUND, 0};
  TMainForm& form = StartFrontEnd();
  Pass(2000);
  // After two failures the waits are skipped, and the road logs the cannot-start line and goes
  // straight to the image search.
  EXPECT_EQ(LogMessages(), Concat({StartLines,
                                   RoadStart(),
                                   Started(ERROR_FILE_NOT_FOUND),
                                   {"Startup - Error running virtual keyboard",
                                    "Cannot start the Virtual Keyboard (" + AcquisitionProgram() + ")",
                                    "Look for acquired images", "Startup - NO Images acquired"}}));
  EXPECT_TRUE(form.btnSave->GetEnabled());
  EXPECT_FALSE(form.pbarPreparing->IsRunning());
  EXPECT_EQ(form.lblStatus->GetCaption(),
            "The acquisition program could not be started: " + AcquisitionProgram());
}

TEST_F(MainFormRoad, AMissingProgramStopsTheRoadAndTellsTheUser) {
  // With the program file gone, the road stops right after step 5. That is before the temporary
  // folder is touched and before any launch attempt.
  std::filesystem::remove(AcquisitionProgram());
  TMainForm& form = StartFrontEnd();
  Pass(2000);
  EXPECT_EQ(LogMessages(), Concat({StartLines, RoadStart(), {"Cannot Start Virtual keyboard"}}));
  EXPECT_TRUE(Starts.empty());
  EXPECT_TRUE(form.btnSave->GetEnabled());
  EXPECT_FALSE(form.pbarPreparing->IsRunning());
  EXPECT_EQ(form.lblStatus->GetCaption(), "The acquisition program was not found: " + AcquisitionProgram());
}

// A path too long for the status line loses its middle: the start and the file name stay, and the text fits.
TEST_F(MainFormRoad, AStatusWithALongPathIsShortenedInTheMiddle) {
  std::string windows = Root / "win";
  // Eight long folder names under WINDIR make the program path, as the caption shows it, far wider
  // than the status label.
  for (int i = 0; i < 8; ++i) windows += "/a-folder-with-a-rather-long-name-" + std::to_string(i);
  Env.Set("WINDIR", windows);
  TMainForm& form = StartFrontEnd();
  Pass(2000);
  const std::string caption = form.lblStatus->GetCaption();
  const std::string text = "The acquisition program was not found: ";
  // The caption keeps the message and the start of the path, puts "..." in place of a middle part,
  // and ends with the slash and the file name, the last 12 characters.
  EXPECT_EQ(caption.rfind(text + Root / "win", 0), 0u) << caption;
  EXPECT_NE(caption.find("..."), std::string::npos) << caption;
  EXPECT_EQ(caption.substr(caption.size() - 12), "/ZEL16KS.exe") << caption;
  // MeasureIn gives the caption's width in the label's font. The shortened text must not be wider
  // than the label.
  EXPECT_LE(MeasureIn(form.lblStatus->GetFont())(caption), form.lblStatus->GetWidth());
}

TEST_F(MainFormRoad, TheProgramIsFoundWhateverTheLetterCaseOfItsPath) {
  // The folder as the fixture made it is removed, and the program is placed again under other
  // letter cases. The road starts it under the path as it exists on disk.
  std::filesystem::remove_all(Root.Path() / "win/Twain_32");
  const std::string installed = Root / "win/TWAIN_32/kestra_win10_twain/runtime/zel16ks.EXE";
  Touch(installed);
  StartFrontEnd();
  Pass(2000);
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0].FileName, installed);
  EXPECT_TRUE(InOrder(LogMessages(), {"Startup - Run VKey: " + installed}));
}

TEST_F(MainFormRoad, TheOptionsOpenWhenTheTimerFiresStopTheRoadAfterStepOne) {
  TMainForm& form = StartFrontEnd();
  // The queued answer runs while the dialog is modal. It lets 2500 ms pass with the options open,
  // so the start timer fires meanwhile, and then cancels.
  Robot.QueueModal([&](TForm& Dialog) {
    Pass(2500);
    static_cast<TOptionsForm&>(Dialog).btnCancelClick(nullptr);
  });
  Robot.Click(*form.btnOptions, 10, 10);
  // Five seconds after Cancel, the road has logged only step 1 and has not resumed. No program
  // starts and FCanStart is still true.
  Pass(5000);
  EXPECT_EQ(
      LogMessages(),
      Concat({StartLines,
              {"Form activated. Enabled statur timer", "Start Acquisition Procedure", "Startup - Step 1"}}));
  EXPECT_TRUE(Starts.empty());
  EXPECT_TRUE(form.FCanStart);
  // The busy circle is stopped and the status line tells the user something.
  EXPECT_FALSE(form.pbarPreparing->IsRunning());
  EXPECT_FALSE(form.lblStatus->GetCaption().empty());
}

TEST_F(MainFormRoad, TheWaitsEndByThemselves) {
  // Each case sets when the program's window appears, how long the program lives and when its
  // process exits. With WindowWaitSeconds at 5, every wait must end by itself.
  struct TCase {
    const char* Name;
    long long AppearMs, LifeMs, ExitMs;
    Lines Expected;
    // BoundMs is the time allowed from the start to the image search on the tick clock.
    long long BoundMs = 20'000;  // from the start to the image search
  };
  // An appearance at 1,000,000 ms lies beyond every bound, so in the first case the window wait
  // gives up after 5 s. In the second the window shows at 1 s and the process ends at 4 s. In the
  // third the process ends at 1.5 s, before any window.
  const TCase cases[] = {
      {"window never shown",
       1'000'000,
       1000,
       -1,
       {"Startup - Wait VKey activation", "Startup - VKey not activated within 5 s",
        "Look for acquired images"}},
      {"program gone, window left",
       1000,
       1'000'000,
       4000,
       {"Startup - Wait VKey activation", "Startup - VKey activated", "Startup - Wait VKey terminate",
        "Startup - VKey program ended", "Startup - VKey terminated", "Look for acquired images"}},
      // Gone without ever showing its window: the wait ends with the process, well inside its bound.
      {"program gone, no window",
       1'000'000,
       1000,
       1500,
       {"Startup - Wait VKey activation", "Startup - VKey program ended", "Look for acquired images"},
       4'500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegistry store;
    ASSERT_TRUE(store.OpenKey(SettingsKey, true));
    // The 5 s limit is written before each start, so the form reads it when it is created.
    store.WriteInteger("WindowWaitSeconds", 5);
    Program.AppearMs = c.AppearMs;
    Program.LifeMs = c.LifeMs;
    Program.ExitMs = c.ExitMs;
    StartFrontEnd();
    // The start time is taken after StartFrontEnd, so the bound covers Pass and every wait it
    // runs.
    const long long start = GetTickMs();
    Pass(2000);
    EXPECT_TRUE(InOrder(LogMessages(), c.Expected));
    EXPECT_LT(GetTickMs() - start, c.BoundMs);
    EXPECT_TRUE(Form->GetVisible());
    delete Form;
    Form = nullptr;
  }
}

// Each case writes address and port into the settings after the form is created and before the
// road reaches the launch. Valid values reach the program unchanged as two separate arguments.
// Invalid ones stop the road with a log line.
TEST_F(MainFormRoad, TheSettingsReachTheProgramAsSeparateArgumentsAndBadOnesStopTheRoad) {
  struct TCase {
    std::string Address;
    int Port;
    bool Starts;
  };
  // Ports 1 and 65535 are the accepted ends and 0 is refused. The refused addresses include
  // option-like text, an embedded space, an empty string, an octet of 300, three parts, an empty
  // label and a quote.
  const TCase cases[] = {
      {"10.1.2.3", 4242, true},    {"sensor-1.clinic.lan", 1, true}, {"10.1.2.3", 65535, true},
      {"-o/tmp/x", 4242, false},   {"10.1.2.3 --x", 4242, false},    {"", 8000, false},
      {"10.1.2.300", 8000, false}, {"1.2.3", 8000, false},           {"10.1.2.3", 0, false},
      {"a..b", 8000, false},       {"10.1.2.3\"", 8000, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Address + " " + std::to_string(c.Port));
    Starts.clear();
    StartFrontEnd();
    TcpIpAddress = c.Address;  // as the options dialog may leave them
    TcpIpPort = c.Port;
    Pass(2000);
    ASSERT_EQ(Starts.size(), c.Starts ? 1u : 0u);
    if (c.Starts) {
      EXPECT_EQ(Starts[0].Args, (Lines{c.Address, std::to_string(c.Port), "KESTRA_TWAIN_KB", "C", "TWAIN"}));
    } else {
      // The refusal is the last line logged, so nothing of the road runs after it.
      EXPECT_EQ(LogMessages().back(),
                "Startup - Invalid device address or port: " + c.Address + " " + std::to_string(c.Port));
      EXPECT_TRUE(Form->btnSave->GetEnabled());
    }
    delete Form;
    Form = nullptr;
    ResetSettings();
  }
}

// Stored values are read at startup: the address is the first argument and the port the second.
TEST_F(MainFormRoad, ThePortFromTheStoreIsTheSecondArgument) {
  TRegistry store;
  ASSERT_TRUE(store.OpenKey(SettingsKey, true));
  store.WriteInteger("TCPIPPort", 4242);
  store.WriteString("TCPIPAddress", "192.168.1.20");
  StartFrontEnd();
  Pass(2000);
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0].Args[0], "192.168.1.20");
  EXPECT_EQ(Starts[0].Args[1], "4242");
}

// A left-button drag moves the window 40 right and 20 up. A right-button drag afterwards leaves it
// where it is.
TEST_F(MainFormRoad, TheTitleBarDragsTheWindow) {
  TMainForm& form = StartFrontEnd();
  const int left = form.GetLeft(), top = form.GetTop();
  // The pointer moves 40 right and 20 up on the screen while the window follows it.
  auto drag = [&](TMouseButton Button) {
    // Each step aims at a fixed screen point, 10 right and 5 up per step. The distance the window
    // has already moved is subtracted because the panel moves with it. For example, at step 2 with
    // the window 10 further right, x is 100+20-10 = 110.
    const int startLeft = form.GetLeft(), startTop = form.GetTop();
    Robot.MoveTo(*form.pnlFillTitle, 100, 30);
    Robot.Press(Button);
    for (int step = 1; step <= 4; ++step)
      Robot.MoveTo(*form.pnlFillTitle, 100 + 10 * step - (form.GetLeft() - startLeft),
                   30 - 5 * step - (form.GetTop() - startTop));
    Robot.Release(Button);
  };
  drag(mbLeft);
  EXPECT_EQ(form.GetLeft(), left + 40);
  EXPECT_EQ(form.GetTop(), top - 20);
  // Releasing the button ends the drag.
  EXPECT_FALSE(form.FTitleDrag.Dragging);
  drag(mbRight);
  EXPECT_EQ(form.GetLeft(), left + 40);
  EXPECT_EQ(form.GetTop(), top - 20);
}

TEST(DeviceAddress, IPv4AndHostNamesOnly) {
  // The accepted forms are dotted IPv4 with four parts of at most 255, and host names of letters,
  // digits and inner hyphens joined by dots. Refused are empty input, a leading or trailing hyphen
  // or dot, an underscore, a blank, IPv6 and a separator.
  for (const char* good : {"192.168.10.100", "0.0.0.0", "localhost", "a-b.c1", "X"})
    EXPECT_TRUE(ValidDeviceAddress(good)) << good;
  for (const char* bad : {"", "256.1.1.1", "1.2.3", "-x", "x-", "a_b", "a b", "a.", ".a", "::1", "a;b"})
    EXPECT_FALSE(ValidDeviceAddress(bad)) << bad;
  // A single label of 63 characters passes and one of 64 fails.
  EXPECT_FALSE(ValidDeviceAddress(std::string(64, 'a')));
  EXPECT_TRUE(ValidDeviceAddress(std::string(63, 'a')));
}

}  // namespace
