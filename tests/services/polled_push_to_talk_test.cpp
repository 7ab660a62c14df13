// The push-to-talk watcher on FakeClock: one key polled every 20 ms, each
// change reported once, a new watch replacing the old, and a stop that
// forgets the key without reporting it.
#include <gtest/gtest.h>

#include <QList>

#include "model/async/clock.h"
#include "platform/fake/fake_key_state_source.h"
#include "services/desktop/polled_push_to_talk.h"

namespace kivora {
namespace {

// Turns a key and a clock, both moved by hand, into a list of reported booleans. A test starts the
// watcher on a key code, changes that key in the fake source and advances the clock, then compares
// the reports and the number of times the source was asked. The watcher owns the source, so keys
// is a borrowed pointer that is good only while the watcher lives. The clock is declared before
// the watcher built on it and is therefore destroyed after it.
struct Watch {
  FakeClock clock;
  FakeKeyStateSource* keys = nullptr;
  std::unique_ptr<PolledPushToTalk> watcher;
  QList<bool> reports;
  Watch() {
    auto owned = std::make_unique<FakeKeyStateSource>();
    // Taken before the move, since owned is null afterwards.
    keys = owned.get();
    watcher = std::make_unique<PolledPushToTalk>(clock, std::move(owned));
  }
  void start(int key) {
    watcher->start(key, [this](bool pressed) { reports << pressed; });
  }
};

TEST(PushToTalkWatcher, ReportsEachChangeAtTheNextTickAndNothingInBetween) {
  Watch w;
  w.start(124);
  w.keys->press(124);
  w.clock.advance(PolledPushToTalk::kPollMs - 1);
  EXPECT_TRUE(w.reports.isEmpty()) << "not before the tick";
  w.clock.advance(1);
  EXPECT_EQ(w.reports, QList<bool>{true});
  w.clock.advance(PolledPushToTalk::kPollMs * 10);
  EXPECT_EQ(w.reports, QList<bool>{true}) << "held, nothing more";
  w.keys->release(124);
  w.clock.advance(PolledPushToTalk::kPollMs);
  EXPECT_EQ(w.reports, (QList<bool>{true, false}));
  // One poll saw the press, ten ran while the key was held and one saw the release: 1 + 10 + 1 =
  // 12.
  EXPECT_EQ(w.keys->asked(124), 12);
  EXPECT_EQ(w.keys->askedInAll(), 12) << "only the one key is asked about";
}

TEST(PushToTalkWatcher, APressShorterThanATickIsNotSeen) {
  Watch w;
  w.start(65);
  w.clock.advance(5);
  w.keys->press(65);
  w.keys->release(65);
  // Moves from 5 ms to one interval plus 5 ms, so exactly one poll falls after the release.
  w.clock.advance(PolledPushToTalk::kPollMs);
  EXPECT_TRUE(w.reports.isEmpty());
}

TEST(PushToTalkWatcher, StoppingForgetsThePressWithoutReportingIt) {
  Watch w;
  w.start(124);
  w.keys->press(124);
  w.clock.advance(PolledPushToTalk::kPollMs);
  ASSERT_TRUE(w.watcher->pressed());
  w.watcher->stop();
  EXPECT_FALSE(w.watcher->pressed());
  EXPECT_FALSE(w.watcher->watching());
  const int asked = w.keys->askedInAll();
  w.clock.advance(PolledPushToTalk::kPollMs * 5);
  EXPECT_EQ(w.reports, QList<bool>{true});
  EXPECT_EQ(w.keys->askedInAll(), asked) << "no poll after the stop";
}

TEST(PushToTalkWatcher, ANewWatchReplacesTheOldOne) {
  Watch w;
  w.start(124);
  w.keys->press(124);
  w.clock.advance(PolledPushToTalk::kPollMs);
  w.start(32);
  w.clock.advance(PolledPushToTalk::kPollMs);
  EXPECT_EQ(w.reports, QList<bool>{true}) << "the held F13 belongs to the old watch";
  w.keys->press(32);
  w.clock.advance(PolledPushToTalk::kPollMs);
  // The second true is key 32; the old key's release is not reported when its watch is replaced.
  EXPECT_EQ(w.reports, (QList<bool>{true, true}));
  EXPECT_EQ(w.keys->asked(124), 1);
}

TEST(PushToTalkWatcher, AHandlerThatStopsTheWatchEndsIt) {
  Watch w;
  w.watcher->start(124, [&w](bool) { w.watcher->stop(); });
  w.keys->press(124);
  w.clock.advance(PolledPushToTalk::kPollMs * 3);
  EXPECT_FALSE(w.watcher->watching());
  // Three intervals pass, but the first report stops the watch from inside its own handler, so no
  // second poll follows.
  EXPECT_EQ(w.keys->asked(124), 1);
}

}  // namespace
}  // namespace kivora
