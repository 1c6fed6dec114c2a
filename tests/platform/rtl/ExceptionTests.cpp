#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Exception.h"
#include "HookGuard.h"
#include "Hooks.h"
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

namespace {

// A hook of two functions that belong together, and one on its own, with a setter like every hook's.
struct PairedHooks {
  std::function<int()> Make;
  std::function<void(int)> Free;
  std::function<void()> Other;
};
PairedHooks& PairedSlot() {
  static PairedHooks hooks;
  return hooks;
}
PairedHooks SetPairedHooks(PairedHooks Hooks) {
  return ExchangeHook(PairedSlot(), std::move(Hooks));
}
std::function<int()>& SingleSlot() {
  static std::function<int()> hook;
  return hook;
}
std::function<int()> SetSingleHook(std::function<int()> Hook) {
  return ExchangeHook(SingleSlot(), std::move(Hook));
}

}  // namespace

// A registration puts its default in where nothing is installed and leaves what a program installed; the
// functions of a set that belong together go in all or not at all.
TEST(Hooks, ADefaultGoesInOnlyWhereNoHookIsInstalled) {
  HookGuard<std::function<int()>> single(SetSingleHook, {});
  HookGuard<PairedHooks> paired(SetPairedHooks, {});
  const auto registration = [] {
    InstallDefaultHook(SetSingleHook, std::function<int()>([] { return 1; }));
    PairedHooks defaults{[] { return 1; }, [](int) {}, [] {}};
    InstallDefaultHookMembers(SetPairedHooks, defaults, &PairedHooks::Make, &PairedHooks::Free);
    InstallDefaultHookMembers(SetPairedHooks, defaults, &PairedHooks::Other);
  };
  registration();
  EXPECT_EQ(CurrentHook(SingleSlot())(), 1);
  EXPECT_EQ(CurrentHook(PairedSlot()).Make(), 1);
  EXPECT_TRUE(static_cast<bool>(CurrentHook(PairedSlot()).Free));

  // The program's own, before or after a registration, stay through the next one.
  SetSingleHook([] { return 2; });
  SetPairedHooks(PairedHooks{[] { return 2; }, nullptr, nullptr});
  registration();
  registration();
  const PairedHooks installed = CurrentHook(PairedSlot());
  EXPECT_EQ(CurrentHook(SingleSlot())(), 2);
  EXPECT_EQ(installed.Make(), 2);
  EXPECT_FALSE(static_cast<bool>(installed.Free)) << "a default free would free what the program made";
  EXPECT_TRUE(static_cast<bool>(installed.Other));
}
