// The instance guard's decisions and timing, on a fake clock.
#include <gtest/gtest.h>

#include "runner/instance_guard.h"

using kivora::FakeClock;
using kivora::GuardOutcome;
using kivora::InstanceLock;

namespace {

// A script needs at least one entry: the lookup in run clamps to size() - 1, which has no valid
// index for an empty list.
struct Script {
  // What each attempt finds: the lock's answer and, when held, whether the
  // hand-over worked. The last entry repeats.
  std::vector<std::pair<InstanceLock::Result, bool>> attempts;
};

// Here attempts counts hand-over calls, not looks at the lock, so a run that ends on Acquired or
// Failed in its first round leaves it at 0.
struct GuardRun {
  GuardOutcome outcome;
  int attempts = 0;
  qint64 elapsedMs = 0;
  std::vector<int> sleeps;
};

GuardRun run(const Script& script) {
  FakeClock clock;
  GuardRun r;
  const qint64 start = clock.monotonicMs();
  auto current = [&] { return script.attempts[std::min<size_t>(r.attempts, script.attempts.size() - 1)]; };
  const kivora::InstanceGuardSteps steps{
      [&] { return current().first; },
      [&] {
        // The answer is read before the count moves on, so the lock step and the hand-over step of
        // one round see the same script entry.
        const bool ok = current().second;
        ++r.attempts;
        return ok;
      },
      [&](int ms) {
        r.sleeps.push_back(ms);
        // Sleeping is what moves the fake clock in these tests. Without this line a lock that
        // stays held would never reach the guard's deadline.
        clock.advance(ms);
      },
  };
  r.outcome = kivora::runInstanceGuard(steps, clock);
  r.elapsedMs = clock.monotonicMs() - start;
  return r;
}

constexpr auto Acquired = InstanceLock::Result::Acquired;
constexpr auto Held = InstanceLock::Result::Held;
constexpr auto Failed = InstanceLock::Result::Failed;

TEST(InstanceGuardTest, TheFirstStartTakesTheLock) {
  const GuardRun r = run({{{Acquired, false}}});
  EXPECT_EQ(r.outcome, GuardOutcome::FirstInstance);
  EXPECT_EQ(r.attempts, 0);
  EXPECT_TRUE(r.sleeps.empty());
}

TEST(InstanceGuardTest, ALaterStartHandsOverAndEnds) {
  const GuardRun r = run({{{Held, true}}});
  EXPECT_EQ(r.outcome, GuardOutcome::HandedOver);
  EXPECT_EQ(r.attempts, 1);
}

TEST(InstanceGuardTest, ALockThatCannotBeMadeGivesUpAtOnce) {
  const GuardRun r = run({{{Failed, false}}});
  EXPECT_EQ(r.outcome, GuardOutcome::GaveUp);
  EXPECT_EQ(r.attempts, 0);
}

TEST(InstanceGuardTest, RetriesEvery50msWhileTheRunningInstanceIsStillStarting) {
  // Rounds one to three fail and are each followed by a 50 ms sleep. The fourth hands over and
  // returns without sleeping, hence four attempts but three sleeps.
  const GuardRun r = run({{{Held, false}, {Held, false}, {Held, false}, {Held, true}}});
  EXPECT_EQ(r.outcome, GuardOutcome::HandedOver);
  EXPECT_EQ(r.attempts, 4);
  EXPECT_EQ(r.sleeps, (std::vector<int>{50, 50, 50}));
}

TEST(InstanceGuardTest, BecomesTheFirstInstanceOnceAShuttingDownOneHasGone) {
  const GuardRun r = run({{{Held, false}, {Held, false}, {Acquired, false}}});
  EXPECT_EQ(r.outcome, GuardOutcome::FirstInstance);
  // Two failed hand-overs cost 2 x 50 ms, and the third look at the lock succeeds at 100 ms.
  EXPECT_EQ(r.elapsedMs, 100);
}

TEST(InstanceGuardTest, GivesUpAfterTwentySeconds) {
  // The single entry repeats for the whole run. With a limit of 20000 ms and a step of 50 ms the
  // count below comes to 400 + 1 = 401.
  const GuardRun r = run({{{Held, false}}});
  EXPECT_EQ(r.outcome, GuardOutcome::GaveUp);
  EXPECT_EQ(r.elapsedMs, kivora::kInstanceGuardLimitMs);
  // One attempt at the start and one after each 50 ms, the last one at the
  // deadline itself.
  EXPECT_EQ(r.attempts, kivora::kInstanceGuardLimitMs / kivora::kInstanceGuardRetryMs + 1);
}

}  // namespace
