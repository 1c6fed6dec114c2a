// The connection's questions to the user in a program without the window layer: messages are notified,
// warnings answer Abort, and a host list that has gone round ends the retries instead of asking.
#include <gtest/gtest.h>

#include "CapturedMessages.h"
#include "ClientPrompts.h"
#include "VemDicomConnection.h"

namespace {

TEST(ConnectionPrompts, WithNothingInstalledMessagesAreNotifiedAndWarningsAnswerAbort) {
  CapturedMessages notified;
  PromptMessage("disk full");
  EXPECT_EQ(PromptAbortRetryIgnore("locked\r\n. You can try 3 times!"), paAbort);
  EXPECT_EQ(notified.Texts, (std::vector<std::string>{"disk full", "locked\r\n. You can try 3 times!"}));

  // Installed prompts take the texts; an empty member keeps the default.
  std::vector<std::string> shown;
  const TClientPrompts previous =
      SetClientPrompts({[&](const std::string& Text) { shown.push_back(Text); }, {}});
  PromptMessage("a,Please retry");
  EXPECT_EQ(PromptAbortRetryIgnore("w"), paAbort);
  SetClientPrompts(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"a,Please retry"});
  EXPECT_EQ(notified.Texts.back(), "w");
}

TEST(ConnectionPrompts, WithoutAHostDialogTheRoundEndsWithAbort) {
  CapturedMessages notified;
  TVemDicomSocketConnection connection(nullptr);
  connection.SetHost("a");
  connection.SetPort(1);
  connection.HostList.Add("a:1");
  connection.HostList.Add("b:2");
  EXPECT_TRUE(SelectNextHost(connection, "m"));
  EXPECT_EQ(connection.GetHost(), "b");
  EXPECT_FALSE(SelectNextHost(connection, "why it failed"));
  EXPECT_EQ(connection.GetHost(), "b");
  EXPECT_EQ(notified.Texts, std::vector<std::string>{"why it failed"});

  // An installed dialog is asked with the message and may name another server.
  std::string asked;
  const THostDialog previous = SetHostDialog(
      [&](TVemDicomSocketConnection&, const std::string& Message, std::string& Host, int& Port) {
        asked = Message;
        Host = "c";
        Port = 3;
        return true;
      });
  connection.NextHostIndex = connection.FirstHostIndex;  // the round is over again: the next call asks
  EXPECT_TRUE(SelectNextHost(connection, "again"));
  SetHostDialog(previous);
  EXPECT_EQ(asked, "again");
  EXPECT_EQ(connection.GetHost() + ":" + std::to_string(connection.GetPort()), "c:3");
  EXPECT_EQ(connection.HostList.IndexOf("c:3"), 2);
}

}  // namespace
