// What RegisterClientDialogs installs below the window layer: the message boxes of the connection and the
// study tables with their buttons, the hourglass, the master-detail timer, and the host dialog that the
// connection shows once its host list has gone round.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ClientDialogs.h"
#include "ClientPrompts.h"
#include "Clock.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "HookGuard.h"
#include "SelectNewHost.h"
#include "SelectPacsHost.h"
#include "StdCtrls.h"
#include "TableWindowHooks.h"
#include "TestRobot.h"
#include "VemDicomConnection.h"

namespace {

// What RegisterClientDialogs installs, put back as it was after each test.
struct KeptClientHooks {
  HookGuard<TClientPrompts> Prompts{SetClientPrompts};
  HookGuard<THostDialog> HostDialog{SetHostDialog};
  HookGuard<TTableWindowHooks> TableWindow{SetTableWindowHooks};
};

class ClientDialogsTest : public ::testing::Test {
 protected:
  // SetUp runs after the fixture's members are built, so the guards in kept have already taken the
  // hooks before RegisterClientDialogs replaces them.
  void SetUp() override { RegisterClientDialogs(); }

  KeptClientHooks kept;
  TTestRobot robot;
};

TEST_F(ClientDialogsTest, MessagesAreBoxesWithAnOkButton) {
  // The text reaches the box unchanged, comma included, and the box carries MB_OK as its only
  // flag.
  PromptMessage("down,Please retry");
  ASSERT_EQ(robot.MessageBoxes().size(), 1u);
  EXPECT_EQ(robot.MessageBoxes()[0].Text, "down,Please retry");
  EXPECT_EQ(robot.MessageBoxes()[0].Flags, unsigned(MB_OK));
}

TEST_F(ClientDialogsTest, WarningsAskAbortRetryIgnoreAndAnswerTheButtonChosen) {
  struct Case {
    int Button;
    TPromptAnswer Answer;
  };
  // Each case queues the button the robot presses on the next box. Boxes pile up across the three
  // rounds, so each round checks the last one with back().
  for (const Case& c : {Case{IDABORT, paAbort}, Case{IDRETRY, paRetry}, Case{IDIGNORE, paIgnore}}) {
    robot.QueueMessageBoxAnswer(c.Button);
    EXPECT_EQ(PromptAbortRetryIgnore("Fail to open a Query:busy\r\nTry 3 times!"), c.Answer) << c.Button;
    const TMessageBoxRecord& box = robot.MessageBoxes().back();
    EXPECT_EQ(box.Text, "Fail to open a Query:busy\r\nTry 3 times!");
    EXPECT_EQ(box.Caption, "Warning");
    EXPECT_EQ(box.Flags, unsigned(MB_ABORTRETRYIGNORE | MB_ICONWARNING));
  }
}

TEST_F(ClientDialogsTest, TheHourGlassShowsUntilItIsPutBack) {
  Screen.SetCursor(crCross);
  // The function returned puts back the cursor that was set before, crCross here, not crDefault.
  std::function<void()> restore = TableWindowHooks().ShowHourGlass();
  EXPECT_EQ(Screen.GetCursor(), crHourGlass);
  restore();
  EXPECT_EQ(Screen.GetCursor(), crCross);
  // Screen is shared, so the cursor is set back to crDefault for the tests that follow.
  Screen.SetCursor(crDefault);
}

TEST_F(ClientDialogsTest, TheTimerFiresOnlyWhileEnabledAndStartsAnewWhenEnabledAgain) {
  TManualClock clock;
  // While clockScope lives, the timer measures time on the manual clock, so each Advance is exact.
  TClockScope clockScope(clock);
  int ticks = 0;
  // The interval is 40 ms. The timer starts disabled, so the first 100 ms give no tick.
  std::unique_ptr<TTableTimer> timer = TableWindowHooks().MakeTimer(40, [&] { ++ticks; });
  clock.Advance(100);
  Application.ProcessMessages();
  EXPECT_EQ(ticks, 0);  // made disabled
  timer->SetEnabled(true);
  clock.Advance(30);
  Application.ProcessMessages();
  // Disabling and enabling again restarts the interval. From here, 30 ms plus 10 ms reach the 40
  // ms, and only then does one tick come.
  timer->SetEnabled(false);
  timer->SetEnabled(true);
  clock.Advance(30);
  Application.ProcessMessages();
  EXPECT_EQ(ticks, 0);  // 60 ms since enabled, but only 30 since enabled again
  clock.Advance(10);
  Application.ProcessMessages();
  EXPECT_EQ(ticks, 1);
  // Destroying the timer stops it: another 100 ms add no tick.
  timer.reset();
  clock.Advance(100);
  Application.ProcessMessages();
  EXPECT_EQ(ticks, 1);
}

// The boxes and window hooks that a program installed itself stay through the registration, however often it
// runs; the ones it left empty get the window layer's.
TEST(ClientDialogsRegistration, KeepsWhatTheProgramInstalled) {
  TTestRobot robot;
  KeptClientHooks kept;
  const auto message = [](const std::string&) {};
  const auto host = [](TVemDicomSocketConnection&, const std::string&, std::string&, int&) { return false; };
  const auto timer = [](unsigned, std::function<void()>) { return std::unique_ptr<TTableTimer>(); };
  // Only ShowMessage is installed. AbortRetryIgnore is left empty for the registration to fill.
  SetClientPrompts(TClientPrompts{message, nullptr});
  SetHostDialog(host);
  // Here the empty member is ShowHourGlass, while MakeTimer is the program's own.
  SetTableWindowHooks(TTableWindowHooks{nullptr, timer});
  RegisterClientDialogs();
  // A second registration must not replace what the first filled in either.
  RegisterClientDialogs();
  // The setters return the previous value, so setting an empty value and putting it straight back
  // reads what is installed.
  const TClientPrompts prompts = SetClientPrompts({});
  SetClientPrompts(prompts);
  const TTableWindowHooks window = TableWindowHooks();
  const THostDialog dialog = SetHostDialog(nullptr);
  SetHostDialog(dialog);
  // target_type matches only if the stored callable is still the program's own lambda. The filled
  // members are only checked for being non-empty.
  EXPECT_EQ(prompts.ShowMessage.target_type(), typeid(message));
  EXPECT_TRUE(static_cast<bool>(prompts.AbortRetryIgnore));
  EXPECT_EQ(dialog.target_type(), typeid(host));
  EXPECT_EQ(window.MakeTimer.target_type(), typeid(timer));
  EXPECT_TRUE(static_cast<bool>(window.ShowHourGlass));
}

// ---- Choosing the next server: the connection's host list, then the host dialog ----

class SelectNextHostTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterClientDialogs(); }

  KeptClientHooks kept;
  TVemDicomSocketConnection connection{nullptr};
  TTestRobot robot;
};

TEST_F(SelectNextHostTest, GoesRoundTheListThenAsksAndStartsAgain) {
  // From b:2 the round moves to c:3, then wraps to a:1. The third call finds the round over and
  // asks the dialog.
  for (const char* host : {"a:1", "b:2", "c:3"}) connection.HostList.Add(host);
  connection.SetHost("b");
  connection.SetPort(2);
  EXPECT_TRUE(SelectNextHost(connection, "m"));
  EXPECT_EQ(connection.GetHost() + ":" + std::to_string(connection.GetPort()), "c:3");
  EXPECT_TRUE(SelectNextHost(connection, "m"));
  EXPECT_EQ(connection.GetHost() + ":" + std::to_string(connection.GetPort()), "a:1");

  std::vector<std::string> items;
  // -2 shows whether the dialog ran and set it.
  int chosen = -2;
  std::string memo;
  robot.QueueModal([&](TForm& form) {
    auto& dialog = static_cast<TSelectPacsHostForm&>(form);
    for (int i = 0; i < dialog.RadioGroup1->GetItems().GetCount(); ++i)
      items.push_back(dialog.RadioGroup1->GetItems()[i]);
    chosen = dialog.RadioGroup1->GetItemIndex();
    memo = dialog.Memo1->GetText();
    // Retry keeps the selected item 0, so the host stays a.
    robot.Click(*dialog.BitBtn2, 10, 10);  // Retry
  });
  EXPECT_TRUE(SelectNextHost(connection, "why it failed"));
  EXPECT_EQ(items, (std::vector<std::string>{"a:1", "b:2", "c:3"}));
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(memo, "why it failed");
  EXPECT_EQ(connection.GetHost(), "a");

  // The round after the dialog goes on with c:3.
  EXPECT_TRUE(SelectNextHost(connection, "m"));
  EXPECT_EQ(connection.GetHost() + ":" + std::to_string(connection.GetPort()), "c:3");
}

// With no list, the current server is added as host:port and the dialog is asked on the first
// call. Abort answers false and leaves the host as it was.
TEST_F(SelectNextHostTest, AnEmptyListTakesTheCurrentServerAndAsksAtOnce) {
  connection.SetHost("10.0.0.5");
  connection.SetPort(104);
  std::vector<std::string> items;
  robot.QueueModal([&](TForm& form) {
    auto& dialog = static_cast<TSelectPacsHostForm&>(form);
    for (int i = 0; i < dialog.RadioGroup1->GetItems().GetCount(); ++i)
      items.push_back(dialog.RadioGroup1->GetItems()[i]);
    robot.Click(*dialog.BitBtn1, 10, 10);  // Abort
  });
  EXPECT_FALSE(SelectNextHost(connection, "m"));
  EXPECT_EQ(items, std::vector<std::string>{"10.0.0.5:104"});
  EXPECT_EQ(connection.HostList.GetCount(), 1);
  EXPECT_EQ(connection.GetHost(), "10.0.0.5");
}

TEST_F(SelectNextHostTest, TheServerChosenOrEnteredInTheDialogIsTaken) {
  connection.SetHost("10.0.0.5");
  connection.SetPort(104);
  connection.HostList.Add("10.0.0.5:104");
  connection.HostList.Add("10.0.0.6:11112");
  connection.FirstHostIndex = 0;
  // Both indexes at 0 mark the round as over, so the next call asks instead of moving on.
  connection.NextHostIndex = 0;  // the cycle is over: the next call asks

  robot.QueueModal([&](TForm& form) {
    auto& dialog = static_cast<TSelectPacsHostForm&>(form);
    dialog.RadioGroup1->SetItemIndex(1);
    robot.Click(*dialog.BitBtn2, 10, 10);
  });
  EXPECT_TRUE(SelectNextHost(connection, "m"));
  EXPECT_EQ(connection.GetHost(), "10.0.0.6");
  EXPECT_EQ(connection.GetPort(), 11112);
  EXPECT_EQ(connection.HostList.GetCount(), 2);

  robot.QueueModal([&](TForm& form) {
    auto& dialog = static_cast<TSelectPacsHostForm&>(form);
    // The inner answer is queued inside the outer one, so it answers the new-host form that Setup
    // opens. That dialog then closes with Retry without a second click.
    robot.QueueModal([&](TForm& inner) {
      auto& newHost = static_cast<TNewHostForm&>(inner);
      newHost.Edit1->SetText("192.168.1.20");
      newHost.Edit2->SetText("104");
      robot.Click(*newHost.BitBtn1, 10, 10);
    });
    robot.Click(*dialog.Button1, 10, 10);  // Setup
  });
  // The indexes are reset again so that this call asks too. The entered server is appended at
  // index 2.
  connection.NextHostIndex = connection.FirstHostIndex;
  EXPECT_TRUE(SelectNextHost(connection, "m"));
  EXPECT_EQ(connection.GetHost(), "192.168.1.20");
  EXPECT_EQ(connection.GetPort(), 104);
  EXPECT_EQ(connection.HostList.IndexOf("192.168.1.20:104"), 2);
}

}  // namespace
