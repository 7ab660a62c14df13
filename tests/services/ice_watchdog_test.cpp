// The ICE watchdog of a call peer on FakeClock: one restart per peer, then
// the session moves to the media server.
#include <gtest/gtest.h>

#include <QStringList>

#include "model/async/clock.h"
#include "services/calls/ice_watchdog.h"

namespace kivora {
namespace {

// Joins a watchdog to a fake clock and writes down what it does with the time, so "restart@8000"
// checks the action and its moment together. `current` is read through the hook, so a test can
// flip it midway.
struct WatchedPeer {
  WatchedPeer()
      : watchdog(clock, IceWatchdog::Hooks{[this] { return current; },
                                           [this] { actions << QStringLiteral("restart@%1").arg(elapsed()); },
                                           [this] { actions << QStringLiteral("escalate@%1").arg(elapsed()); }}) {}
  qint64 elapsed() const { return clock.monotonicMs(); }

  // Members are built in this order and destroyed in reverse, so the clock must stay above the
  // watchdog that is constructed with it.
  FakeClock clock;
  bool current = true;
  QStringList actions;
  IceWatchdog watchdog;
};

TEST(IceWatchdog, APeerThatNeverConnectsIsRestartedAt8SecondsAndEscalatesAt23) {
  WatchedPeer p;
  p.watchdog.start();
  // Both limits are probed one millisecond early: the restart is due at 8000, and its grace of
  // 15000 more ends at 23000.
  p.clock.advance(7'999);
  EXPECT_TRUE(p.actions.isEmpty());
  p.clock.advance(1);
  EXPECT_EQ(p.actions, QStringList{"restart@8000"});
  EXPECT_TRUE(p.watchdog.restarted());
  p.clock.advance(14'999);
  EXPECT_EQ(p.actions.size(), 1);
  p.clock.advance(1);
  EXPECT_EQ(p.actions, (QStringList{"restart@8000", "escalate@23000"}));
  p.clock.advance(60'000);
  EXPECT_EQ(p.actions.size(), 2) << "nothing more fires";
}

TEST(IceWatchdog, APeerThatConnectsAfterItsRestartStaysPeerToPeer) {
  WatchedPeer p;
  p.watchdog.start();
  p.clock.advance(8'000);
  p.clock.advance(10'000);
  // This is 18 s in, 5 s before the escalation would be due; connecting has to cancel the running
  // grace timer.
  p.watchdog.iceState(QStringLiteral("connected"));
  EXPECT_FALSE(p.watchdog.restartTimerRunning());
  p.clock.advance(30'000);
  EXPECT_EQ(p.actions, QStringList{"restart@8000"});
}

TEST(IceWatchdog, AFailureAfterTheRestartEscalatesOnTheNextWatchInsteadOfRestartingAgain) {
  WatchedPeer p;
  p.watchdog.start();
  p.clock.advance(8'000);
  p.watchdog.iceState(QStringLiteral("completed"));
  p.clock.advance(2'000);
  p.watchdog.iceState(QStringLiteral("failed"));
  EXPECT_TRUE(p.watchdog.watching());
  // The failure came at 10 s and starts a new watch of 8 s. The one restart is already used up, so
  // the watch ends at 18 s with the escalation.
  p.clock.advance(8'000);
  EXPECT_EQ(p.actions, (QStringList{"restart@8000", "escalate@18000"}));
}

TEST(IceWatchdog, AnOutageShorterThan8SecondsRestartsNothing) {
  WatchedPeer p;
  p.watchdog.start();
  p.clock.advance(1'000);
  p.watchdog.iceState(QStringLiteral("connected"));
  EXPECT_FALSE(p.watchdog.watching());
  p.clock.advance(30'000);
  p.watchdog.iceState(QStringLiteral("disconnected"));
  // Down from 31 s to 38 s, 7 s in all. The reconnect ends the watch, and the single restart
  // remains unused.
  p.clock.advance(7'000);
  p.watchdog.iceState(QStringLiteral("connected"));
  p.clock.advance(30'000);
  EXPECT_TRUE(p.actions.isEmpty());
  EXPECT_FALSE(p.watchdog.restarted());
}

TEST(IceWatchdog, OneOutageHasOneWatchWhateverTheStatesInBetween) {
  WatchedPeer p;
  p.watchdog.start();
  p.watchdog.iceState(QStringLiteral("connected"));
  p.watchdog.iceState(QStringLiteral("disconnected"));
  p.clock.advance(5'000);
  // Failing later in the same outage does not start the 8 s again.
  p.watchdog.iceState(QStringLiteral("failed"));
  p.watchdog.iceState(QStringLiteral("checking"));
  // 5 s + 3 s since the disconnect make the 8 s; a watch begun anew by "failed" would not be due
  // until 13 s.
  p.clock.advance(3'000);
  EXPECT_EQ(p.actions, QStringList{"restart@8000"});
  // The watch that fired stays recorded: a new failure before a connection
  // starts no second one.
  p.watchdog.iceState(QStringLiteral("failed"));
  // Now at 22 s. A second watch started by the failure at 8 s would have escalated at 16 s, so the
  // silence up to here shows there was none.
  p.clock.advance(14'000);
  EXPECT_EQ(p.actions, QStringList{"restart@8000"});
  p.clock.advance(1'000);
  EXPECT_EQ(p.actions, (QStringList{"restart@8000", "escalate@23000"}));
}

TEST(IceWatchdog, APeerThatIsNoLongerCurrentOrStoppedDoesNothing) {
  WatchedPeer p;
  p.watchdog.start();
  p.current = false;
  p.clock.advance(60'000);
  EXPECT_TRUE(p.actions.isEmpty());

  WatchedPeer q;
  q.watchdog.start();
  q.clock.advance(8'000);
  ASSERT_EQ(q.actions.size(), 1);
  // Being current is asked again when the grace runs out, not just at the restart.
  q.current = false;
  q.clock.advance(15'000);
  EXPECT_EQ(q.actions.size(), 1) << "replaced before the restart's grace ran out";

  WatchedPeer r;
  r.watchdog.start();
  r.clock.advance(8'000);
  r.watchdog.stop();
  r.clock.advance(60'000);
  EXPECT_EQ(r.actions, QStringList{"restart@8000"});
  // stop() takes its timers off the clock and does not merely ignore them when they fire.
  EXPECT_EQ(r.clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace kivora
