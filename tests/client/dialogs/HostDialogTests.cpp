// The host dialogs: the Setup button of the server choice and the new-server dialog behind it.
#include <gtest/gtest.h>

#include <memory>

#include "ExtCtrls.h"
#include "SelectNewHost.h"
#include "SelectPacsHost.h"
#include "StdCtrls.h"
#include "TestRobot.h"
#include "ThrownMessage.h"

namespace {

class HostDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.reset(TForm::Create<TSelectPacsHostForm>(nullptr));
    dialog->RadioGroup1->GetItems().Add("10.0.0.5:104");
    dialog->RadioGroup1->ItemsChanged();
  }
  // Setup, answering the new-server dialog with Host, Port and the button Ok (OK or Cancel).
  void Setup(const std::string& Host, const std::string& Port, bool Ok) {
    // The answer is queued before the click, because the handler opens the new-host form modally
    // and the robot answers it. The lambda captures this to reach robot.
    robot.QueueModal([=, this](TForm& form) {
      auto& newHost = static_cast<TNewHostForm&>(form);
      newHost.Edit1->SetText(Host);
      newHost.Edit2->SetText(Port);
      robot.Click(Ok ? *newHost.BitBtn1 : *newHost.BitBtn2, 10, 10);
    });
    // The click handler is called directly, with the button as sender.
    dialog->Button1Click(dialog->Button1);
  }

  TTestRobot robot;
  std::unique_ptr<TSelectPacsHostForm> dialog;
};

TEST_F(HostDialogTest, TheFormsHaveTheirCaptionsAndSizes) {
  EXPECT_EQ(dialog->GetCaption(), "retry connection");
  EXPECT_EQ(dialog->GetWidth(), 408);
  EXPECT_EQ(dialog->GetHeight(), 344);
  EXPECT_EQ(dialog->RadioGroup1->GetCaption(), "Hosts");
  EXPECT_EQ(dialog->Button1->GetCaption(), "Setup");
  // NewHost stays empty until Setup takes a host.
  EXPECT_TRUE(dialog->NewHost.empty());
  // The message fills what the host list and the buttons leave free at the bottom.
  EXPECT_EQ(dialog->Panel1->GetTop(), 344 - 41);
  EXPECT_EQ(dialog->RadioGroup1->GetTop(), 344 - 41 - 112);
  EXPECT_EQ(dialog->Memo1->GetTop(), 0);
  EXPECT_EQ(dialog->Memo1->GetHeight(), 344 - 41 - 112);
  std::unique_ptr<TNewHostForm> newHost(TForm::Create<TNewHostForm>(nullptr));
  EXPECT_EQ(newHost->GetCaption(), "New Host");
  EXPECT_EQ(newHost->GetWidth(), 333);
  EXPECT_EQ(newHost->GetHeight(), 147);
}

// The port text 104 becomes the integer NewPort. The entry host:port is appended after the one
// from SetUp, and mrRetry ends the dialog.
TEST_F(HostDialogTest, SetupWithAHostAddsItAndClosesWithRetry) {
  Setup("192.168.1.20", "104", true);
  EXPECT_EQ(dialog->GetModalResult(), mrRetry);
  EXPECT_EQ(dialog->NewHost, "192.168.1.20");
  EXPECT_EQ(dialog->NewPort, 104);
  ASSERT_EQ(dialog->RadioGroup1->GetItems().GetCount(), 2);
  EXPECT_EQ(dialog->RadioGroup1->GetItems()[1], "192.168.1.20:104");
}

TEST_F(HostDialogTest, CancelOrAnEmptyHostLeavesTheDialogAsItWas) {
  struct Case {
    const char* Host;
    bool Ok;
  };
  // Both cases run on the same dialog, so the second also shows the first added nothing. An empty
  // host with OK counts the same as Cancel.
  for (const Case& c : {Case{"", true}, Case{"192.168.1.20", false}}) {
    Setup(c.Host, "104", c.Ok);
    EXPECT_EQ(dialog->GetModalResult(), mrNone);
    EXPECT_TRUE(dialog->NewHost.empty());
    EXPECT_EQ(dialog->RadioGroup1->GetItems().GetCount(), 1);
  }
}

// 1o4 has a letter o, so the conversion raises EConvertError out of Button1Click. The checks after
// it find no result, no host and no new entry.
TEST_F(HostDialogTest, APortThatIsNoNumberRaisesAndChangesNothing) {
  EXPECT_EQ(ThrownMessage<EConvertError>([&] { Setup("192.168.1.20", "1o4", true); }),
            "'1o4' is not a valid integer value");
  EXPECT_EQ(dialog->GetModalResult(), mrNone);
  EXPECT_TRUE(dialog->NewHost.empty());
  EXPECT_EQ(dialog->RadioGroup1->GetItems().GetCount(), 1);
}

}  // namespace
