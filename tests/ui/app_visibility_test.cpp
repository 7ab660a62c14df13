// Nothing animates or ticks while the window cannot be seen: the rule, the
// animations, spinners and clocks below the view it switches, on FakeClock.
#include <QTest>
#include <gtest/gtest.h>

#include "support/fixtures/widget_fixture.h"
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/layout/k_spinner.h"
#include "ui/shell/app_visibility.h"

namespace kivora::test {
namespace {

// One row of the rule: its three inputs, then the expected answer.
struct RuleCase {
  bool visible;
  Qt::ApplicationState state;
  bool minimized;
  bool on;
};

class AppVisibilityRule : public testing::TestWithParam<RuleCase> {};

TEST_P(AppVisibilityRule, IsOnOnlyWhileTheWindowCanBeSeen) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(appVisibilityOn(c.visible, c.state, c.minimized), c.on);
}

// The two rows that are on have a shown, unminimised window and an active or inactive application.
// Each of the others spoils at least one of these conditions, which is enough to turn the rule
// off.
INSTANTIATE_TEST_SUITE_P(Cases, AppVisibilityRule,
                         testing::Values(RuleCase{true, Qt::ApplicationActive, false, true},
                                         // Focus elsewhere still shows the window.
                                         RuleCase{true, Qt::ApplicationInactive, false, true},
                                         RuleCase{true, Qt::ApplicationHidden, false, false},
                                         RuleCase{true, Qt::ApplicationSuspended, false, false},
                                         RuleCase{true, Qt::ApplicationActive, true, false},
                                         // In the tray, whatever the application's state says.
                                         RuleCase{false, Qt::ApplicationActive, false, false},
                                         RuleCase{false, Qt::ApplicationInactive, false, false}));

class AppVisibilityTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    content = new QWidget(window.get());
    content->resize(400, 300);
    content->show();
    visibility = new AppVisibility(content, shown);
  }
  // Plays the tray's part: setting it to false hides the window as far as AppVisibility is
  // concerned, while the real test window stays as it is.
  ValueSignal<bool> shown{true};
  QWidget* content = nullptr;
  AppVisibility* visibility = nullptr;
};

TEST_F(AppVisibilityTest, ATrayHideLeavesNoClockTimerAndShowingResumes) {
  ASSERT_TRUE(visibility->on());
  // The holder itself is not shown, and the clock on it must run all the same.
  auto* holder = new QWidget(content);
  auto* fade = new ClockAnimation(state.fakeClock, holder);
  fade->start(1000);
  auto* spinner = new KSpinner(content);
  spinner->show();
  int ticks = 0;
  auto* clock = new VisibleClock(holder, state.fakeClock, [&ticks] { ++ticks; });
  ASSERT_TRUE(spinner->turning());
  ASSERT_TRUE(clock->running());
  ASSERT_GT(state.fakeClock.pendingTimers(), 0);

  // The checks that follow run without a turn of the event loop, so the switch has to reach
  // everything below the view within this call. Zero pending timers shows that the work has
  // stopped, and not merely that its ticks are ignored.
  shown.set(false);
  EXPECT_FALSE(visibility->on());
  EXPECT_FALSE(KMotion::tickerEnabled(holder));
  EXPECT_EQ(state.fakeClock.pendingTimers(), 0) << "a timer still runs while the window is in the tray";
  EXPECT_TRUE(fade->held());
  EXPECT_FALSE(spinner->turning());
  EXPECT_FALSE(clock->running());
  // Long enough for five ticks of a running clock, and well past the fade's end at 1000 ms.
  state.fakeClock.advance(5000);
  EXPECT_EQ(ticks, 0);

  shown.set(true);
  EXPECT_TRUE(visibility->on());
  EXPECT_TRUE(spinner->turning());
  // The animation's time went on while it was held: it ends at once.
  EXPECT_FALSE(fade->running());
  // 5000 ms have gone by for a fade of 1000, so it stands at its end value without another
  // advance.
  EXPECT_DOUBLE_EQ(fade->value(), 1.0);
  // The clock starts a fresh second, not the old rhythm.
  state.fakeClock.advance(999);
  // The five hidden seconds are not made up for: the first tick comes 1000 ms after showing.
  EXPECT_EQ(ticks, 0);
  state.fakeClock.advance(1);
  EXPECT_EQ(ticks, 1);
}

TEST_F(AppVisibilityTest, AnAnimationStartedWhileHiddenWaitsWithoutFrames) {
  shown.set(false);
  auto* holder = new QWidget(content);
  auto* fade = new ClockAnimation(state.fakeClock, holder);
  int frames = 0;
  QObject::connect(fade, &ClockAnimation::ticked, [&frames] { ++frames; });
  fade->start(400);
  // start() may report a frame itself, so later counts are compared with this one and not with
  // zero.
  const int atStart = frames;
  // A held animation still counts as running, although it has no timer.
  EXPECT_TRUE(fade->running());
  EXPECT_EQ(state.fakeClock.pendingTimers(), 0);
  state.fakeClock.advance(100);
  EXPECT_EQ(frames, atStart);
  // Showing brings a frame at once, before the fake clock moves.
  shown.set(true);
  EXPECT_GT(frames, atStart);
  // With the 100 ms spent hidden this makes 500, past the fade's 400.
  state.fakeClock.advance(400);
  EXPECT_FALSE(fade->running());
}

TEST_F(AppVisibilityTest, AMinimisedWindowIsOff) {
  window->setWindowState(Qt::WindowMinimized);
  QEvent change(QEvent::WindowStateChange);
  // sendEvent delivers the event before it returns, so the result can be checked on the next line.
  // The plain QEvent carries no old state; what counts is the state the window has now.
  QCoreApplication::sendEvent(window.get(), &change);
  EXPECT_FALSE(visibility->on());
  window->setWindowState(Qt::WindowNoState);
  QCoreApplication::sendEvent(window.get(), &change);
  EXPECT_TRUE(visibility->on());
}

TEST_F(AppVisibilityTest, AnAnimationOutsideTheSwitchedViewRunsOn) {
  // A sibling of content and not a child, so the switch must not reach it.
  auto* elsewhere = new QWidget(window.get());
  auto* fade = new ClockAnimation(state.fakeClock, elsewhere);
  fade->start(1000);
  shown.set(false);
  EXPECT_FALSE(fade->held());
  EXPECT_GT(state.fakeClock.pendingTimers(), 0);
}

TEST_F(AppVisibilityTest, AClockGoneWithItsViewLeavesNoTimer) {
  auto* holder = new QWidget(content);
  int ticks = 0;
  // The clock is not kept here: it belongs to the holder and has to take its timer along when the
  // holder is deleted.
  new VisibleClock(holder, state.fakeClock, [&ticks] { ++ticks; });
  ASSERT_GT(state.fakeClock.pendingTimers(), 0);
  delete holder;
  EXPECT_EQ(state.fakeClock.pendingTimers(), 0);
  // Three ticks would fall due here if the callback had outlived the view.
  state.fakeClock.advance(3000);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace kivora::test
