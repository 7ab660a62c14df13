// The orderly shutdown on FakeClock: its steps in order, each slow or failing
// step cut off at its limit, the window destroyed in every case, and nothing
// once it is closing.
#include <gtest/gtest.h>

#include <QStringList>

#include "app/desktop_shutdown.h"
#include "support/await.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// How a step of the shutdown behaves: it ends at once, throws, or outlasts the test's whole run.
enum class Step { ok, fails, stalls };

struct ShutdownRow {
  const char* name;
  Step begin, one, two, three;
  // When the window is destroyed, in FakeClock ms after close().
  qint64 destroyedAtMs;
  // Names in the order the steps ended; "hide" would turn up here if a full shutdown called it, as
  // its step records itself too.
  QStringList finished;
};

void PrintTo(const ShutdownRow& row, std::ostream* os) { *os << row.name; }

struct Recorder {
  FakeClock clock;
  QStringList finished;
  std::optional<qint64> destroyedAt;
  // Needs `clock` declared above it, since initialisers run in declaration order.
  qint64 startedAt = clock.nowMs();

  DesktopShutdown::Step step(const char* name, Step how) {
    // Each call starts a fresh coroutine; the recorder is held by pointer and has to outlive the
    // shutdown.
    return [this, name, how] { return run(this, name, how); };
  }

  // The step's coroutine holds the recorder and its row in its own frame.
  static QCoro::Task<void> run(Recorder* self, const char* name, Step how) {
    // Sixty seconds lie far beyond the 1001 ms the test advances at most, so a stalled step does
    // not get to record its name.
    if (how == Step::stalls) co_await self->clock.sleep(60'000);
    if (how == Step::fails) throw std::runtime_error("step failed");
    self->finished.push_back(QString::fromLatin1(name));
  }
};

class DesktopShutdownTest : public testing::TestWithParam<ShutdownRow> {};

TEST_P(DesktopShutdownTest, DestroysTheWindowWithinItsLimits) {
  const ShutdownRow& row = GetParam();
  Recorder r;
  DesktopShutdown::Callbacks callbacks;
  callbacks.hide = r.step("hide", Step::ok);
  callbacks.begin = r.step("begin", row.begin);
  callbacks.stepOne = r.step("one", row.one);
  callbacks.stepTwo = r.step("two", row.two);
  callbacks.stepThree = r.step("three", row.three);
  callbacks.destroy = [&r] { r.destroyedAt = r.clock.nowMs() - r.startedAt; };
  DesktopShutdown shutdown(std::move(callbacks), r.clock);
  QCoro::Task<void> closing = shutdown.close(false);
  EXPECT_TRUE(shutdown.closing());
  // One-millisecond steps make the recorded time exact, and a window destroyed before the first
  // step leaves it at 0.
  for (int ms = 0; ms <= 1000 && !r.destroyedAt; ++ms) r.clock.advance(1);
  ASSERT_TRUE(r.destroyedAt.has_value());
  EXPECT_EQ(*r.destroyedAt, row.destroyedAtMs);
  EXPECT_EQ(r.finished, row.finished);
  await(std::move(closing));
}

// A stalled step one costs its limit of 150 ms. Steps two and three share a limit of 500 ms, so
// with both stalled as well the window goes at 150 + 500 = 650, not at 1150. A failing step costs
// no time and does not stop the ones after it.
INSTANTIATE_TEST_SUITE_P(
    Steps, DesktopShutdownTest,
    testing::Values(
        ShutdownRow{"AllQuick", Step::ok, Step::ok, Step::ok, Step::ok, 0, {"begin", "one", "two", "three"}},
        ShutdownRow{"MediaReleaseStalls", Step::ok, Step::stalls, Step::ok, Step::ok, 150, {"begin", "two", "three"}},
        ShutdownRow{"HotKeysStall", Step::ok, Step::ok, Step::ok, Step::stalls, 500, {"begin", "one", "two"}},
        ShutdownRow{"BothSlowStepsStall", Step::ok, Step::stalls, Step::stalls, Step::stalls, 650, {"begin"}},
        ShutdownRow{"EveryStepFails", Step::fails, Step::fails, Step::fails, Step::fails, 0, {}},
        ShutdownRow{"BeginFailsTheRestRuns", Step::fails, Step::ok, Step::ok, Step::ok, 0, {"one", "two", "three"}}),
    [](const testing::TestParamInfo<ShutdownRow>& info) { return std::string(info.param.name); });

TEST(DesktopShutdownTest, ToTrayOnlyHidesAndLaterClosesStillWork) {
  Recorder r;
  // Counted rather than timed, so that a second destruction shows.
  int destroyed = 0;
  DesktopShutdown::Callbacks callbacks;
  callbacks.hide = r.step("hide", Step::ok);
  callbacks.begin = r.step("begin", Step::ok);
  callbacks.stepOne = r.step("one", Step::ok);
  callbacks.stepTwo = r.step("two", Step::ok);
  callbacks.stepThree = r.step("three", Step::ok);
  callbacks.destroy = [&destroyed] { ++destroyed; };
  DesktopShutdown shutdown(std::move(callbacks), r.clock);
  await(shutdown.close(true));
  // Hiding leaves the object unclosed, which is what lets the full shutdown below run on it.
  EXPECT_FALSE(shutdown.closing());
  EXPECT_EQ(r.finished, (QStringList{"hide"}));
  EXPECT_EQ(destroyed, 0);

  await(shutdown.close(false));
  EXPECT_EQ(destroyed, 1);
  // Once closing, neither a second shutdown nor hiding runs.
  await(shutdown.close(false));
  await(shutdown.close(true));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(r.finished, (QStringList{"hide", "begin", "one", "two", "three"}));
}

}  // namespace
