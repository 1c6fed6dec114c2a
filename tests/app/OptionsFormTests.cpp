// The settings of the front end and the options dialog: what is read from the settings store and what is
// written back, values of the wrong type or out of range, Cancel, the filter choice, the service password
// and the calibration program's start and waits, and emptying the acquisition folder.
#include <gtest/gtest.h>

#include "FrontEndFixture.h"
#include "OptionsForm.h"
#include "PX_SoftTissueLibrary.h"
#include "Spin.h"
#include "StdCtrls.h"
#include "uCrypt.h"

namespace {

// These are the eight values that Confirm and the filter choice write to the store. A fresh store
// holds none of them until then.
const char* const SavedValues[] = {"AutoFilter",      "TCPIPAddress", "TCPIPPort", "AutoClose",
                                   "AdvancedFilters", "AutoGamma",    "Language",  "RGB"};

// Every test here runs with TwainWindow false. The road therefore stops early, and the window
// closes about a second after start unless the clock is held.
class OptionsTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    TwainWindow = false;
  }
  // The settings key is opened on first use, and created if missing. The same handle is returned
  // afterwards. A failed open is reported as a test failure, but the handle is still returned.
  TRegistry& Store() {
    if (!FStore.HasCurrentKey()) {
      EXPECT_TRUE(FStore.OpenKey(SettingsKey, true));
    }
    return FStore;
  }
  // Opens the options from the main window; Answer acts on the shown dialog.
  void WithOptions(const std::function<void(TOptionsForm&)>& Answer) {
    // The answer is queued before the click because the dialog runs modally inside the click.
    // Answer is captured by reference, which holds while the click runs.
    Robot.QueueModal([&](TForm& Dialog) { Answer(static_cast<TOptionsForm&>(Dialog)); });
    Robot.Click(*Form->btnOptions, 10, 10);
  }
  // FStore is the settings handle that Store opens once and keeps for the whole test.
  TRegistry FStore;
};

TEST_F(OptionsTest, AFreshStoreGetsTheKeyAtStartAndAllEightValuesOnConfirm) {
  StartFrontEnd();
  // The key exists right after the window is created, but no value is written until OK.
  ASSERT_TRUE(TRegistry().KeyExists(SettingsKey));
  for (const char* name : SavedValues) EXPECT_FALSE(Store().ValueExists(name)) << name;
  WithOptions([&](TOptionsForm& Dialog) {
    // Dialog defaults: address DefaultTcpIpAddress, port 8000, gamma 100.
    EXPECT_EQ(Dialog.EditTCPIPAddress->GetText(), DefaultTcpIpAddress);
    EXPECT_EQ(Dialog.EditTCPIPPort->GetValue(), 8000);
    EXPECT_EQ(Dialog.SpinEditGamma->GetValue(), 100);
    Dialog.EditTCPIPAddress->SetText("10.0.0.7");
    Dialog.EditTCPIPPort->SetValue(9001);
    Dialog.CheckBoxAutoClose->SetChecked(true);
    Dialog.CheckBoxRGBImage->SetChecked(true);
    Dialog.SpinEditGamma->SetValue(250);
    Robot.Click(*Dialog.btnOk, 10, 10);
  });
  for (const char* name : SavedValues) EXPECT_TRUE(Store().ValueExists(name)) << name;
  EXPECT_EQ(Store().ReadString("TCPIPAddress"), "10.0.0.7");
  EXPECT_EQ(Store().ReadInteger("TCPIPPort"), 9001);
  EXPECT_EQ(Store().ReadInteger("AutoClose"), 1);
  // Values not touched in the dialog are written too: AdvancedFilters and AutoFilter as 0,
  // Language as "ENG".
  EXPECT_EQ(Store().ReadInteger("AdvancedFilters"), 0);
  EXPECT_EQ(Store().ReadInteger("RGB"), 1);
  EXPECT_EQ(Store().ReadInteger("AutoGamma"), 250);
  EXPECT_EQ(Store().ReadString("Language"), "ENG");
  EXPECT_EQ(Store().ReadInteger("AutoFilter"), 0);
  // CheckValue is not among the saved values, and Confirm never writes it.
  EXPECT_FALSE(Store().ValueExists("CheckValue"));
  EXPECT_TRUE(Form->FCanStart);
}

TEST_F(OptionsTest, StoredValuesAreReadAndTheHandOffNameDeciphered) {
  Store().WriteString("TCPIPAddress", "172.16.0.9");
  Store().WriteInteger("TCPIPPort", 4242);
  Store().WriteInteger("AutoClose", 1);
  Store().WriteInteger("AdvancedFilters", 1);
  Store().WriteInteger("AutoGamma", 180);
  Store().WriteString("Language", "ITA");
  Store().WriteInteger("RGB", 1);
  // CheckValue holds a hex cipher of a file name made with DefaultHandOffKey. The form must
  // recover the plain name into FHandOffFileName.
  Store().WriteString("CheckValue", HexCipher("E", "Scan_0001.bmp", DefaultHandOffKey));
  Store().WriteString("SoftTissueLibrary", "/opt/device/ZADurara.dll");
  StartFrontEnd();
  EXPECT_EQ(TcpIpAddress, "172.16.0.9");
  EXPECT_EQ(TcpIpPort, 4242);
  EXPECT_TRUE(AutoClose);
  EXPECT_TRUE(AdvancedFilters);
  EXPECT_EQ(AutoGamma, 180);
  EXPECT_EQ(Language, "ITA");
  EXPECT_TRUE(SendRGB);
  EXPECT_EQ(Form->FHandOffFileName, "Scan_0001.bmp");
  EXPECT_EQ(GetSoftTissueLibraryPath(), "/opt/device/ZADurara.dll");
  // The library path is cleared here so the stored path does not stay set after this test.
  SoftTissueLibraryFileName.clear();
}

TEST_F(OptionsTest, AValueOfTheWrongTypeOrOutOfRangeKeepsItsDefaultWithOneLogLine) {
  Store().WriteString("TCPIPPort", "8080");
  Store().WriteString("AutoClose", "yes");
  Store().WriteInteger("TCPIPAddress", 5);
  Store().WriteInteger("AutoGamma", 5);
  Store().WriteInteger("AutoFilter", 3);  // the list holds "NONE" only
  // A wait of 0 seconds is out of range, and the default stays 60.
  Store().WriteInteger("WindowWaitSeconds", 0);
  Store().WriteString("RGB", "1");
  Store().WriteInteger("Language", 1);
  // Only an absolute path is taken: a bare name would go through the library search path.
  Store().WriteString("SoftTissueLibrary", "ZADurara.dll");
  StartFrontEnd();
  EXPECT_EQ(TcpIpPort, 8000);
  EXPECT_FALSE(AutoClose);
  EXPECT_EQ(TcpIpAddress, DefaultTcpIpAddress);
  EXPECT_EQ(AutoGamma, 100);
  EXPECT_EQ(AutoFilterIndex, 0);
  EXPECT_EQ(WindowWaitSeconds, 60);
  EXPECT_FALSE(SendRGB);
  EXPECT_EQ(Language, "ENG");
  EXPECT_TRUE(SoftTissueLibraryFileName.empty());
  // There is one ignored line per bad value, in the order the options are read rather than the
  // order they were written. AutoFilter comes first and SoftTissueLibrary last.
  const std::vector<std::string> expected = {
      "Create Twain interface ---------------------->",
      "Load filter List - START",
      "Load filter List - DONE",
      "Load Options - START",
      "Load Options - ignored 'AutoFilter': 3 is out of range",
      "Load Options - ignored: Invalid data type for 'TCPIPAddress'",
      "Load Options - ignored: Invalid data type for 'TCPIPPort'",
      "Load Options - ignored: Invalid data type for 'AutoClose'",
      "Load Options - ignored 'AutoGamma': 5 is out of range",
      "Load Options - ignored: Invalid data type for 'Language'",
      "Load Options - ignored: Invalid data type for 'RGB'",
      "Load Options - ignored 'WindowWaitSeconds': 0 is out of range",
      "Load Options - ignored 'SoftTissueLibrary': not an absolute path",
      "Load Options - DONE"};
  EXPECT_EQ(LogMessages(), expected);
  // The program goes on: without the data source it closes by itself.
  Pass(1100);
  EXPECT_FALSE(Form->GetVisible());
}

TEST_F(OptionsTest, AnOutOfRangePortIsIgnored) {
  // Ports 0, 65536 and -1 are refused at load. The form is deleted after each round so the next
  // start reads the store afresh.
  for (const int port : {0, 65536, -1}) {
    Store().WriteInteger("TCPIPPort", port);
    StartFrontEnd();
    EXPECT_EQ(TcpIpPort, 8000) << port;
    delete Form;
    Form = nullptr;
  }
}

// Cancel after changing the address and auto close leaves the globals and the store as they were.
// AutoClose is still not written at all.
TEST_F(OptionsTest, CancelKeepsTheOldSettings) {
  Store().WriteString("TCPIPAddress", "10.9.9.9");
  StartFrontEnd();
  WithOptions([&](TOptionsForm& Dialog) {
    Dialog.EditTCPIPAddress->SetText("10.1.1.1");
    Dialog.CheckBoxAutoClose->SetChecked(true);
    Robot.Click(*Dialog.btnCancel, 10, 10);
  });
  EXPECT_EQ(TcpIpAddress, "10.9.9.9");
  EXPECT_FALSE(AutoClose);
  EXPECT_FALSE(Store().ValueExists("AutoClose"));
  EXPECT_TRUE(Form->FCanStart);
}

// Confirm takes only an address and port that the start of the acquisition takes: otherwise it names the
// field in a message, keeps the dialog open on that field with its text selected, and stores nothing.
TEST_F(OptionsTest, ConfirmRefusesAnAddressOrPortTheStartWouldRefuse) {
  struct TCase {
    const char* Name;
    const char* Typed;  // over the whole address, as a user types over a selection
    int Port;
    std::string Message;  // "" when Confirm stores
  };
  const TCase cases[] = {
      {"typed after it", nullptr, 8000,
       "TPC IP ADDRESS: \"192.168.10.10010.9.9.9\" is not a valid device address."},
      {"typed over the old address", "10.9.9.9", 8000, ""},
      {"blanks around it", " 10.1.2.3 ", 8000,
       "TPC IP ADDRESS: \" 10.1.2.3 \" is not a valid device address."},
      {"empty", "", 8000, "TPC IP ADDRESS: \"\" is not a valid device address."},
      {"port 0", "10.9.9.9", 0, "TCP IP PORT: \"0\" is not a port from 1 to 65535."},
      {"a host name", "device-7.local", 1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartFrontEnd();
    // The list of message boxes keeps growing across cases, so its size before this case is kept
    // for comparison.
    const size_t boxes = Robot.MessageBoxes().size();
    const auto stored = [&] {
      return Store().ValueExists("TCPIPAddress") ? Store().ReadString("TCPIPAddress") : std::string("<none>");
    };
    const std::string before = stored();
    bool open = false, onTheField = false;
    WithOptions([&](TOptionsForm& Dialog) {
      Dialog.EditTCPIPAddress->SetFocus();
      // Ctrl+A selects the whole address so that typing replaces it. For the empty case Delete
      // clears the selection, because typing nothing would leave it in place.
      if (c.Typed != nullptr) Robot.Key('A', ssCtrl, "\x01");
      if (c.Typed != nullptr && *c.Typed == 0) Robot.Key(VK_DELETE);
      Robot.Type(c.Typed != nullptr ? c.Typed : "10.9.9.9");
      Dialog.EditTCPIPPort->SetValue(c.Port);
      Robot.Click(*Dialog.btnOk, 10, 10);
      // After a refused Confirm the dialog is still open and its modal result stays mrNone.
      open = Dialog.GetModalResult() == mrNone;
      // The field named has the focus, its whole text selected to be typed over.
      TEdit* field = c.Port == 0 ? Dialog.EditTCPIPPort : Dialog.EditTCPIPAddress;
      onTheField = Dialog.GetActiveControl() == field && field->GetSelText() == field->GetText();
      if (open) Robot.Click(*Dialog.btnCancel, 10, 10);
      // FDialogResult must be 1 when Confirm stored, and 2 when the dialog ended through Cancel
      // after a refusal.
      EXPECT_EQ(Dialog.FDialogResult, c.Message.empty() ? 1 : 2);
    });
    if (c.Message.empty()) {
      EXPECT_FALSE(open);
      EXPECT_EQ(Robot.MessageBoxes().size(), boxes);
      // The stored address is exactly the text typed, with no trimming.
      EXPECT_EQ(Store().ReadString("TCPIPAddress"), c.Typed);
      EXPECT_EQ(Store().ReadInteger("TCPIPPort"), c.Port);
    } else {
      EXPECT_TRUE(open);
      ASSERT_EQ(Robot.MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(Robot.MessageBoxes().back().Text, c.Message);
      EXPECT_EQ(Robot.MessageBoxes().back().Caption, Application.Title);
      EXPECT_TRUE(onTheField);
      EXPECT_EQ(stored(), before);
      // The global address is unchanged as well: the stored value, or the default when none was
      // stored.
      EXPECT_EQ(TcpIpAddress, before == "<none>" ? DefaultTcpIpAddress : before);
    }
    delete Form;
    Form = nullptr;
    ResetSettings();
  }
}

// Escape in the options is Cancel (nothing changes); Enter in a field is Confirm, but in the password field
// it starts the service.
TEST_F(OptionsTest, EscapeCancelsAndEnterConfirms) {
  StartFrontEnd();
  // Escape ends the dialog with mrCancel, and no saved value exists afterwards although the
  // address and auto close were changed.
  WithOptions([&](TOptionsForm& Dialog) {
    Dialog.EditTCPIPAddress->SetFocus();
    Robot.Key('A', ssCtrl, "\x01");
    Robot.Type("10.1.1.1");
    Dialog.CheckBoxAutoClose->SetChecked(true);
    Robot.Key(VK_ESCAPE, 0, "\x1b");
    EXPECT_EQ(Dialog.GetModalResult(), mrCancel);
  });
  EXPECT_EQ(TcpIpAddress, DefaultTcpIpAddress);
  EXPECT_FALSE(AutoClose);
  for (const char* name : SavedValues) EXPECT_FALSE(Store().ValueExists(name)) << name;
  // End then Backspace removes the last character of the address, and Enter confirms. The stored
  // address is the default minus its final character.
  WithOptions([&](TOptionsForm& Dialog) {
    Dialog.EditTCPIPAddress->SetFocus();
    Robot.Key(VK_END);
    Robot.Key(VK_BACK, 0, "\b");
    Robot.Key(VK_RETURN, 0, "\r");
    EXPECT_EQ(Dialog.GetModalResult(), mrOk);
  });
  EXPECT_EQ(Store().ReadString("TCPIPAddress"), "192.168.10.10");
}

TEST_F(OptionsTest, TheFilterChoiceIsWrittenAtOnceButNotWhileTheWindowIsCreated) {
  Store().WriteInteger("AutoFilter", 0);
  StartFrontEnd();
  EXPECT_FALSE(Store().ValueExists("TCPIPPort"));
  // A second entry is added so there is an index 1 to choose. SelectByUser writes it at once,
  // together with all eight values. Loading the stored 0 at creation wrote nothing, since
  // TCPIPPort was still absent.
  Form->cbbAutoFilter->GetItems().Add("Soft _________________________ [SOFT]");
  Form->cbbAutoFilter->SelectByUser(1);
  EXPECT_EQ(Store().ReadInteger("AutoFilter"), 1);
  for (const char* name : SavedValues) EXPECT_TRUE(Store().ValueExists(name)) << name;
}

TEST_F(OptionsTest, TheServicePasswordStartsTheCalibrationProgramByButtonOrEnter) {
  // The script is the calibration program's window title, its timing, and no images.
  Program = {CalibrationWindowTitle, 1000, 2000, -1, {}};
  struct TCase {
    const char* Name;
    std::string Stored;  // "" keeps the default
    std::string Typed;
    bool ByEnter;
    bool Starts;
  };
  // The default password works until another is stored, and after that the default is refused. An
  // entry longer by one digit is refused, so the whole entry must match, not just its start.
  const TCase cases[] = {
      {"default by button", "", "9462", false, true},
      {"default by Enter", "", "9462", true, true},
      {"wrong", "", "9463", true, false},
      {"longer", "", "94621", false, false},
      {"set in the store", "7781", "7781", true, true},
      {"default no longer", "7781", "9462", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Starts.clear();
    // An empty Stored leaves the value unwritten, so the default applies.
    if (!c.Stored.empty()) Store().WriteString(ServicePasswordValueName, c.Stored);
    StartFrontEnd();
    bool shownAgain = false;
    WithOptions([&](TOptionsForm& Dialog) {
      Dialog.EditTCPIPAddress->SetText("10.0.0.5");
      Dialog.EditTCPIPPort->SetValue(7000);
      Dialog.EditPassword->SetFocus();
      Robot.Type(c.Typed);
      if (c.ByEnter)
        Robot.Key(VK_RETURN, 0, "\r");
      else
        Robot.Click(*Dialog.btnService, 10, 10);
      // After the service button or Enter, the dialog is again visible and usable and the main
      // window is visible.
      shownAgain = Dialog.GetVisible() && Dialog.GetEnabled() && Form->GetVisible();
      Robot.Click(*Dialog.btnCancel, 10, 10);
    });
    ASSERT_EQ(Starts.size(), c.Starts ? 1u : 0u);
    if (c.Starts) {
      EXPECT_EQ(Starts[0].FileName, CalibrationProgram());
      // The program receives the address and port typed in the dialog, not stored ones. It is
      // shown normally, unlike the hidden acquisition program.
      EXPECT_EQ(Starts[0].Args, (std::vector<std::string>{"10.0.0.5", "7000"}));
      EXPECT_EQ(Starts[0].ShowCmd, SW_SHOWNORMAL);
    }
    EXPECT_TRUE(shownAgain);
    // The password never reaches the log.
    for (const std::string& line : LogMessages()) {
      // The default password is searched for as well as the typed one, so a failed attempt cannot
      // leak it either.
      EXPECT_EQ(line.find(c.Typed), std::string::npos) << line;
      EXPECT_EQ(line.find("9462"), std::string::npos) << line;
    }
    delete Form;
    Form = nullptr;
    ResetSettings();
  }
}

// With the service password but an address or port the device cannot take, Service starts nothing and
// says why; the dialog stays as it was.
TEST_F(OptionsTest, ServiceSaysWhyItStartsNothingWithInvalidValues) {
  Program = {CalibrationWindowTitle, 1000, 2000, -1, {}};
  StartFrontEnd();
  WithOptions([&](TOptionsForm& Dialog) {
    // This is the over-long address from the Confirm cases. The message wraps the same field
    // message that Confirm shows.
    Dialog.EditTCPIPAddress->SetText("192.168.10.10010.9.9.9");
    Dialog.EditPassword->SetText("9462");
    Robot.Click(*Dialog.btnService, 10, 10);
    EXPECT_TRUE(Dialog.GetVisible());
    EXPECT_TRUE(Form->GetVisible());
    Robot.Click(*Dialog.btnCancel, 10, 10);
  });
  EXPECT_TRUE(Starts.empty());
  ASSERT_FALSE(Robot.MessageBoxes().empty());
  EXPECT_EQ(
      Robot.MessageBoxes().back().Text,
      "The calibration program is not started: TPC IP ADDRESS: \"192.168.10.10010.9.9.9\" is not a valid "
      "device address.");
}

TEST_F(OptionsTest, TheCalibrationWaitEndsWhenTheWindowNeverComes) {
  // With a 3 s limit and a window due only after 1,000,000 ms, the program is started once. The
  // dialog comes back well within 10 s, so the wait gives up by itself.
  Store().WriteInteger("WindowWaitSeconds", 3);
  Program = {CalibrationWindowTitle, 1'000'000, 1, -1, {}};
  StartFrontEnd();
  const long long start = GetTickMs();
  WithOptions([&](TOptionsForm& Dialog) {
    Dialog.EditPassword->SetText("9462");
    Robot.Click(*Dialog.btnService, 10, 10);
    EXPECT_TRUE(Dialog.GetVisible());
    Robot.Click(*Dialog.btnCancel, 10, 10);
  });
  EXPECT_EQ(Starts.size(), 1u);
  EXPECT_LT(GetTickMs() - start, 10'000);
}

TEST(DeleteFolderFiles, EveryFileGoesSubFoldersStay) {
  // DeleteFolderFiles removes every file directly in the folder, hidden ones included, and leaves
  // subfolders with their contents. A missing folder is passed last, and the call must not throw.
  TempFolder root;
  root.Write("1.DCM", "a");
  root.Write(".hidden", "b");
  root.Write("x.bmp", "c");
  std::filesystem::create_directories(root.Path() / "sub");
  root.Write("sub/inner", "d");
  DeleteFolderFiles(root.Path().string());
  EXPECT_FALSE(std::filesystem::exists(root.Path() / "1.DCM"));
  EXPECT_FALSE(std::filesystem::exists(root.Path() / ".hidden"));
  EXPECT_FALSE(std::filesystem::exists(root.Path() / "x.bmp"));
  EXPECT_TRUE(std::filesystem::exists(root.Path() / "sub/inner"));
  DeleteFolderFiles((root.Path() / "missing").string());
}

}  // namespace
