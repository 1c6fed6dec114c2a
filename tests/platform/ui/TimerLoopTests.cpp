/*
 * Drives the application message loop through the UiTest fixture, whose clock is advanced by hand
 * and whose robot records and answers message boxes. Each test moves the clock, runs
 * ProcessMessages or Run, and checks what the timers, posted calls and message boxes did in those
 * rounds.
 */
#include <gtest/gtest.h>

#include "Timer.h"
#include "UiTestSupport.h"

namespace {

using TimerLoop = UiTest;

TEST_F(TimerLoop, FiresOnlyWhenTheClockHasReachedItsDueTime) {
  TTimer timer(nullptr);
  int fired = 0;
  timer.SetInterval(40);
  timer.SetOnTimer([&](TObject*) { ++fired; });
  struct Step {
    std::int64_t advance;
    int expected;
  };
  // Once per round however far the clock went; then due an interval after the round it fired in.
  const Step steps[] = {{0, 0}, {39, 0}, {1, 1}, {0, 1}, {39, 1}, {1, 2}, {500, 3}, {0, 3}, {40, 4}};
  // Trace: the timer is due at 40 and fires; the next due time is 80, so 79 waits and 80 fires;
  // the jump of 500 to 580 fires only once and sets the next due time to 620, which the final 40
  // reaches.
  for (const Step& s : steps) {
    clock.Advance(s.advance);
    Application.ProcessMessages();
    EXPECT_EQ(fired, s.expected) << "at " << clock.TickMs();
  }
}

// Each of the three rounds lacks one condition for firing: a handler at 20, enabling at 40, and a
// nonzero interval at 60.
TEST_F(TimerLoop, DisabledOrWithoutHandlerOrIntervalDoesNotFire) {
  TTimer timer(nullptr);
  int fired = 0;
  timer.SetInterval(10);
  clock.Advance(20);
  Application.ProcessMessages();  // no handler yet
  timer.SetOnTimer([&](TObject*) { ++fired; });
  timer.SetEnabled(false);
  clock.Advance(20);
  Application.ProcessMessages();
  timer.SetEnabled(true);
  timer.SetInterval(0);
  clock.Advance(20);
  Application.ProcessMessages();
  EXPECT_EQ(fired, 0);
}

// Setting 50 at 90 restarts the wait from 90, so 130 is too early; re-enabling at 140 moves the
// due time to 190.
TEST_F(TimerLoop, EnablingOrNewIntervalStartsTheWaitAnew) {
  TTimer timer(nullptr);
  int fired = 0;
  timer.SetOnTimer([&](TObject*) { ++fired; });
  timer.SetInterval(100);
  clock.Advance(90);
  timer.SetInterval(50);
  clock.Advance(40);
  Application.ProcessMessages();
  EXPECT_EQ(fired, 0);
  clock.Advance(10);
  timer.SetEnabled(false);
  timer.SetEnabled(true);
  Application.ProcessMessages();
  EXPECT_EQ(fired, 0);
  clock.Advance(50);
  Application.ProcessMessages();
  EXPECT_EQ(fired, 1);
}

// Both timers are due in the same round; the count of 1 holds only if a's handler runs first and
// the loop then skips the deleted b.
TEST_F(TimerLoop, HandlerMayFreeItsOwnTimerAndOthers) {
  auto* a = new TTimer(nullptr);
  auto* b = new TTimer(nullptr);
  int fired = 0;
  a->SetInterval(10);
  b->SetInterval(10);
  a->SetOnTimer([&](TObject*) {
    ++fired;
    delete a;
    delete b;
  });
  b->SetOnTimer([&](TObject*) { ++fired; });
  clock.Advance(10);
  Application.ProcessMessages();
  EXPECT_EQ(fired, 1);
}

TEST_F(TimerLoop, ExceptionFromHandlerReachesTheDefaultBox) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  timer.SetOnTimer([](TObject*) { throw EConvertError("'x' is not a valid integer value"); });
  Application.Title = "Kestra";
  clock.Advance(10);
  Application.ProcessMessages();
  ASSERT_EQ(robot.MessageBoxes().size(), 1u);
  // The default box adds a closing period to the message and uses Application.Title as its
  // caption.
  EXPECT_EQ(robot.MessageBoxes()[0].Text, "'x' is not a valid integer value.");
  EXPECT_EQ(robot.MessageBoxes()[0].Caption, "Kestra");
  EXPECT_EQ(robot.MessageBoxes()[0].Flags, MB_OK | MB_ICONSTOP);
  // EAbort is silent; OnException takes over the box.
  timer.SetOnTimer([](TObject*) { throw EAbort("Operation aborted"); });
  clock.Advance(10);
  Application.ProcessMessages();
  EXPECT_EQ(robot.MessageBoxes().size(), 1u);
  std::string seen;
  Application.OnException = [&](TObject*, const std::exception& e) { seen = e.what(); };
  timer.SetOnTimer([](TObject*) { throw Exception("Boom."); });
  clock.Advance(10);
  Application.ProcessMessages();
  // OnException is cleared so the handler, which captures the local seen, does not outlive this
  // test.
  Application.OnException = nullptr;
  EXPECT_EQ(seen, "Boom.");
  EXPECT_EQ(robot.MessageBoxes().size(), 1u);
}

TEST_F(TimerLoop, PostedCallsRunInTheNextRoundInOrder) {
  Log order;
  Application.Post([&] {
    order.push_back("first");
    Application.Post([&] { order.push_back("posted by first"); });
  });
  Application.Post([&] { order.push_back("second"); });
  EXPECT_TRUE(order.empty());
  Application.ProcessMessages();
  EXPECT_EQ(order, (Log{"first", "second"}));
  Application.ProcessMessages();
  EXPECT_EQ(order, (Log{"first", "second", "posted by first"}));
}

TEST_F(TimerLoop, RunEndsWhenATimerClosesTheMainForm) {
  auto* main = new TForm(nullptr);
  Application.SetMainForm(main);
  auto* close = new TTimer(main);
  close->SetInterval(1000);
  int activations = 0;
  main->OnActivate = [&](TObject*) { ++activations; };
  close->SetOnTimer([&](TObject*) {
    close->SetEnabled(false);
    main->Close();
  });
  const std::int64_t start = clock.TickMs();
  // Run activates main once and returns after the timer's handler calls Close.
  Application.Run();
  // The loop slept on the manual clock to the timer's due time.
  EXPECT_EQ(clock.TickMs() - start, 1000);
  EXPECT_TRUE(Application.GetTerminated());
  EXPECT_EQ(activations, 1);
  // The main form and the terminated flag are reset so that later tests start with an idle
  // Application.
  Application.SetMainForm(nullptr);
  Application.ResetTerminated();
  delete main;
}

TEST_F(TimerLoop, HeadlessLoopWithNothingToWaitForRaises) {
  Application.ProcessMessages();
  // With nothing posted, no due timer and no main form, HandleMessage throws instead of waiting.
  EXPECT_THROW(Application.HandleMessage(), EInvalidOperation);
}

TEST_F(TimerLoop, MessageBoxAnswersFromTheQueueElseTheFirstButton) {
  // A queued answer is used once; after that the first button of the set is returned, and the
  // robot records each box with its answer.
  robot.QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(Application.MessageBox("Are you confirm delete the image", "Warning", MB_YESNO | MB_ICONWARNING),
            IDNO);
  EXPECT_EQ(Application.MessageBox("Again", "Warning", MB_YESNO), IDYES);
  EXPECT_EQ(Application.MessageBox("Retry?", "", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(Application.MessageBox("Fine", "", MB_OK), IDOK);
  ASSERT_EQ(robot.MessageBoxes().size(), 4u);
  EXPECT_EQ(robot.MessageBoxes()[0].Text, "Are you confirm delete the image");
  EXPECT_EQ(robot.MessageBoxes()[0].Answer, IDNO);
  int handled = 0;
  Application.MessageBoxHandler = [&](const std::string&, const std::string&, unsigned) {
    ++handled;
    return IDCANCEL;
  };
  // A MessageBoxHandler takes over entirely: the robot records nothing, so the count stays at 4.
  EXPECT_EQ(Application.MessageBox("x", "y", MB_OKCANCEL), IDCANCEL);
  Application.MessageBoxHandler = nullptr;
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(robot.MessageBoxes().size(), 4u);
}

}  // namespace
