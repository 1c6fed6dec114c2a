#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Exception.h"
#include "HookGuard.h"
#include "Notify.h"

TEST(Exception, AddPrefixPutsTextInFront) {
  Exception e("Unknow Item");
  e.AddPrefix("Read Data Error:");
  EXPECT_EQ(e.Message, "Read Data Error:Unknow Item");
  EXPECT_STREQ(e.what(), "Read Data Error:Unknow Item");
}

TEST(Exception, RaiseWithPrefixKeepsTheDynamicType) {
  try {
    try {
      throw EReadError("Stream read error");
    } catch (...) {
      RaiseWithPrefix("ReadData:");
    }
  } catch (EStreamError& e) {
    EXPECT_NE(dynamic_cast<EReadError*>(&e), nullptr);
    EXPECT_EQ(e.Message, "ReadData:Stream read error");
    return;
  }
  FAIL() << "no exception";
}

TEST(Exception, RaiseWithPrefixWrapsForeignExceptions) {
  try {
    try {
      throw std::runtime_error("boom");
    } catch (...) {
      RaiseWithPrefix("DicomDataset LoadFromStream :");
    }
  } catch (Exception& e) {
    EXPECT_EQ(e.Message, "DicomDataset LoadFromStream :boom");
    return;
  }
  FAIL() << "no exception";
}

TEST(Notify, ReplaceableSinkAndRestore) {
  std::string seen;
  TMessageNotifier previous = SetMessageNotifier([&](const std::string& t) { seen = t; });
  NotifyMessage("Error allocating memory!");
  EXPECT_EQ(seen, "Error allocating memory!");
  TMessageNotifier mine = SetMessageNotifier(previous);
  EXPECT_TRUE(static_cast<bool>(mine));
}

// A hook runs outside the hooks' lock: it may install hooks itself (a message box that installs other
// prompts while it is open), and other threads may install and call hooks meanwhile.
TEST(Notify, AHookMayInstallHooksWhileItRunsAndThreadsShareThem) {
  HookGuard kept(SetMessageNotifier);
  std::vector<std::string> seen;
  TMessageNotifier second = [&](const std::string& t) { seen.push_back("second " + t); };
  SetMessageNotifier([&](const std::string& t) {
    seen.push_back("first " + t);
    SetMessageNotifier(second);
  });
  NotifyMessage("a");
  NotifyMessage("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"first a", "second b"}));

  std::atomic<int> calls{0};
  const TMessageNotifier count = [&](const std::string&) { ++calls; };
  SetMessageNotifier(count);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        if (t % 2 == 0)
          SetMessageNotifier(count);
        else
          NotifyMessage("x");
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), 3 * 5000);
}
