/*
 * Pins down the timing rules of FakeClock, and of ScopedTimer, sleep and timeout running on it,
 * with one short check of the system clock. Fake time moves only through advance, which runs the
 * callbacks that fall due before it returns, so a test starts its timers, advances, and reads the
 * result on the next line. Callbacks and coroutines write into the test's local variables through
 * references and pointers. QCoro tasks start running when called, so the helpers are already
 * waiting on the clock before advance is reached.
 */
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "model/async/clock.h"
#include "support/await.h"

using kivora::FakeClock;
using kivora::TimeoutError;

namespace {

// Each timer adds its label to a string when it fires, so the expected text gives both which
// timers fired and in what order.
struct FireCase {
  const char* name;
  std::vector<std::pair<qint64, char>> timers;  // delay, label
  qint64 advanceBy;
  std::string expected;
};

class FakeClockFireOrder : public testing::TestWithParam<FireCase> {};

TEST_P(FakeClockFireOrder, FiresDueTimersInDueThenCreationOrder) {
  FakeClock clock;
  std::string fired;
  // The label is captured by value because the loop variable is gone by the time the timer fires.
  // Timers are created in table order, which decides between equal due times.
  for (auto [ms, label] : GetParam().timers) clock.singleShot(ms, [&, label] { fired += label; });
  clock.advance(GetParam().advanceBy);
  EXPECT_EQ(fired, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeClockFireOrder,
    testing::Values(FireCase{"ordered_by_due", {{30, 'c'}, {10, 'a'}, {20, 'b'}}, 30, "abc"},
                    FireCase{"equal_due_in_creation_order", {{10, 'x'}, {10, 'y'}, {10, 'z'}}, 10, "xyz"},
                    FireCase{"not_yet_due_stays", {{10, 'a'}, {11, 'b'}}, 10, "a"},
                    FireCase{"zero_delay_fires_on_flush", {{0, 'a'}}, 0, "a"},
                    FireCase{"negative_delay_is_zero", {{-5, 'a'}, {1, 'b'}}, 0, "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// The start value 1000 shifts nowMs but not monotonicMs, which counts from zero. The first
// callback must see 1005, its own due time, and not 1100, where the advance ends.
TEST(FakeClockTest, CallbackSeesItsOwnDueTime) {
  FakeClock clock(1000);
  std::vector<qint64> seen;
  clock.singleShot(5, [&] { seen.push_back(clock.nowMs()); });
  clock.singleShot(50, [&] { seen.push_back(clock.nowMs()); });
  clock.advance(100);
  EXPECT_EQ(seen, (std::vector<qint64>{1005, 1050}));
  EXPECT_EQ(clock.nowMs(), 1100);
  EXPECT_EQ(clock.monotonicMs(), 100);
}

TEST(FakeClockTest, TimersStartedByCallbacksFireWithinTheSameAdvance) {
  FakeClock clock;
  std::string log;
  clock.singleShot(10, [&] {
    log += "a";
    clock.singleShot(10, [&] { log += "b"; });  // due at 20
    clock.singleShot(100, [&] { log += "late"; });
  });
  // Runs a at 10 and b at 20. The third timer is due at 110, so it stays pending.
  clock.advance(25);
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST(FakeClockTest, CancelBeforeAndDuringFiring) {
  FakeClock clock;
  int a = 0, b = 0;
  auto ida = clock.singleShot(10, [&] { ++a; });
  kivora::TimerId idb = 0;
  // The id is captured by reference and assigned only on the next line; the callback reads it at
  // time 5, before the timer it cancels falls due at 10.
  clock.singleShot(5, [&] { clock.cancel(idb); });
  idb = clock.singleShot(10, [&] { ++b; });
  clock.cancel(ida);
  clock.cancel(ida);     // twice: harmless
  clock.cancel(424242);  // unknown: harmless
  clock.advance(20);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeClockTest, PeriodicRepeatsUntilItCancelsItself) {
  FakeClock clock;
  std::vector<qint64> at;
  kivora::TimerId id = 0;
  id = clock.periodic(100, [&] {
    at.push_back(clock.monotonicMs());
    // Cancelling from inside its own callback must also stop the next repeat: the advance goes on
    // to 1000, yet nothing fires after 300.
    if (at.size() == 3) clock.cancel(id);
  });
  clock.advance(1000);
  EXPECT_EQ(at, (std::vector<qint64>{100, 200, 300}));
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeClockTest, ScopedTimerCancelsOnDestructionAndRearm) {
  FakeClock clock;
  int fired = 0;
  {
    // The block ends at time 15 with the second timer due at 20, so only the destructor can keep
    // it from firing in the next advance.
    kivora::ScopedTimer t(clock);
    t.start(10, [&] { ++fired; });
    t.start(20, [&] { fired += 10; });  // re-arm replaces the first
    clock.advance(15);
    EXPECT_EQ(fired, 0);
  }
  clock.advance(100);
  EXPECT_EQ(fired, 0);

  kivora::ScopedTimer t(clock);
  t.start(5, [&] {
    ++fired;
    // Starting again replaces the callback that is still running. The new timer is due at 5 more
    // and does not re-arm, so the count ends at 2 and the timer is inactive.
    if (fired < 3) t.start(5, [&] { ++fired; });  // re-arms from its own callback
  });
  clock.advance(5);
  EXPECT_TRUE(t.active());
  clock.advance(5);
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(t.active());
}

QCoro::Task<int> valueAfter(kivora::Clock* clock, qint64 ms, int v) {
  co_await clock->sleep(ms);
  co_return v;
}

// The exception is kept in the task and thrown again where the task is awaited.
QCoro::Task<int> failAfter(kivora::Clock* clock, qint64 ms) {
  co_await clock->sleep(ms);
  throw std::runtime_error("boom");
}

// Awaits a task under a time limit and writes how it ended: "value" (7 came
// back), "timeout" (at this limit), or the task's failure.
QCoro::Task<void> outcomeUnderLimit(kivora::Clock* clock, QCoro::Task<int> inner, qint64 limitMs,
                                    std::string* outcome) {
  try {
    // Tasks can only be moved. A failure of the inner task passes through timeout and ends in the
    // last handler with its own text.
    int v = co_await clock->timeout(std::move(inner), limitMs);
    *outcome = v == 7 ? "value" : "wrong";
  } catch (const TimeoutError& e) {
    *outcome = e.limitMs == limitMs ? "timeout" : "wrong-limit";
  } catch (const std::runtime_error& e) {
    *outcome = e.what();
  }
}

// Counts each time it resumes after a timed-out wait.
QCoro::Task<void> resumeAfterTimeout(kivora::Clock* clock, int* resumed) {
  try {
    co_await clock->timeout(valueAfter(clock, 50, 1), 10);
  } catch (const TimeoutError&) {
  }
  // Stands after the try block, so being resumed a second time would raise the count again.
  ++*resumed;
}

TEST(ClockTimeoutTest, ResultFailureAndTimeOut) {
  FakeClock clock;
  struct Case {
    qint64 taskMs;
    qint64 limitMs;
    bool fails;
    const char* expect;  // "value", "boom", "timeout"
  };
  const Case cases[] = {{10, 20, false, "value"},
                        {30, 20, false, "timeout"},
                        {10, 20, true, "boom"},
                        {30, 20, true, "timeout"},
                        {0, 20, false, "value"}};
  for (const Case& c : cases) {
    std::string outcome = "pending";
    QCoro::Task<int> inner = c.fails ? failAfter(&clock, c.taskMs) : valueAfter(&clock, c.taskMs, 7);
    auto t = outcomeUnderLimit(&clock, std::move(inner), c.limitMs, &outcome);
    // Goes past both the task's end and the limit. With a task of 30 and a limit of 20, the
    // outcome is settled at 20 and the end at 30 must not change it.
    clock.advance(100);
    EXPECT_EQ(outcome, c.expect) << "task " << c.taskMs << " limit " << c.limitMs;
  }
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ClockTimeoutTest, TimedOutTaskFinishingLaterIsDropped) {
  FakeClock clock;
  int resumed = 0;
  auto t = resumeAfterTimeout(&clock, &resumed);
  // Reaches the limit of 10 while the inner task sleeps until 50.
  clock.advance(10);
  EXPECT_EQ(resumed, 1);
  clock.advance(100);  // the inner task ends now; the waiter must not resume twice
  EXPECT_EQ(resumed, 1);
}

TEST(SystemClockTest, SingleShotFiresOnTheEventLoop) {
  auto& clock = kivora::Clock::system();
  bool fired = false, cancelled = false;
  clock.singleShot(1, [&] { fired = true; });
  auto id = clock.singleShot(1, [&] { cancelled = true; });
  clock.cancel(id);
  // The event loop has not run since the timers were set, so nothing may have fired yet.
  EXPECT_FALSE(fired);  // never synchronously
  EXPECT_TRUE(kivora::test::waitUntil([&] { return fired; }, 2000));
  EXPECT_FALSE(cancelled);
  // Shows that nowMs is wall-clock time in milliseconds, not time since the program started.
  EXPECT_GT(clock.nowMs(), 1'600'000'000'000);
}

}  // namespace
