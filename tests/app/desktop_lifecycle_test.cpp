// The window's events: close to the tray only with the user's choice and a
// tray that answers in time, otherwise the orderly shutdown; visibility and
// focus follow the window until the shutdown begins.
#include <gtest/gtest.h>

#include "app/desktop_lifecycle.h"
#include "state/desktop/desktop_area.h"
#include "support/fixtures/entry_fixture.h"
#include "support/fixtures/state_fixture.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// Puts a DesktopLifecycle on the entry fixture's state, fake window and scripted runner, with the
// window shown and its close held back, so a test starts from a visible window whose closing the
// lifecycle decides.
struct LifecycleFixture : EntryFixture {
  LifecycleFixture() {
    root.initialize();
    lifecycle = std::make_unique<DesktopLifecycle>(
        *root.state, window, MethodChannel(&link.application(), QString::fromLatin1(kDesktopChannelName)), hotKeys,
        root.clock);
    window.setPreventClose(true);
    window.show();
  }
  // Closes the window and moves FakeClock until the close settled or `ms`
  // passed.
  void closeAndWait(qint64 ms) {
    window.close();
    // The clock moves in small steps with a settle before each, so that a timer set after an
    // earlier answer starts close to its real moment and later steps still reach it. One big
    // advance could pass before the timer exists.
    for (qint64 t = 0; t <= ms; t += 10) {
      settle(3);
      if (window.destroyed()) return;
      root.clock.advance(10);
    }
    settle();
  }
  // Destroyed before the members of the base, among them the window, hot keys and clock it was
  // given.
  std::unique_ptr<DesktopLifecycle> lifecycle;
};

using A = FakeRunner::Answer;

struct CloseRow {
  const char* name;
  // The stored "close_to_tray" setting; null for none.
  Json closeToTray;
  A tray;
  bool toTray;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its bytes.
void PrintTo(const CloseRow& row, std::ostream* os) { *os << row.name; }

class CloseRequestTest : public testing::TestWithParam<CloseRow> {};

TEST_P(CloseRequestTest, HidesToTheTrayOrLeavesInOrder) {
  const CloseRow& row = GetParam();
  LifecycleFixture h;
  h.runner.tray = row.tray;
  // A null in the row means that no setting is stored at all, which differs from a stored false.
  if (row.closeToTray.is_null()) {
    removeSetting(*h.root.state, "close_to_tray");
  } else {
    putSetting(*h.root.state, "close_to_tray", row.closeToTray);
  }
  h.closeAndWait(3000);
  if (row.toTray) {
    EXPECT_FALSE(h.window.destroyed());
    EXPECT_FALSE(h.root.state->disposed());
    EXPECT_FALSE(h.root.state->desktop().windowVisible().value());
    EXPECT_FALSE(h.runner.calls.contains("beginShutdown"));
  } else {
    EXPECT_TRUE(h.window.destroyed());
    EXPECT_TRUE(h.root.state->disposed());
    EXPECT_TRUE(h.runner.calls.contains("beginShutdown"));
    // Nothing may touch the hot keys after they were released, hence the check on the last event.
    EXPECT_EQ(h.hotKeys.events.last(), "unregisterAll");
  }
  // The runner is asked about its tray only when hiding is wanted.
  EXPECT_EQ(h.runner.calls.contains("trayStatus"), !isFalse(row.closeToTray));
}

// Hiding needs a true answer from the tray: a false, an error, an empty success and silence all
// end in the shutdown. A missing choice is not false, so the tray is still asked; a stored false
// skips the question even though the tray would say yes.
INSTANTIATE_TEST_SUITE_P(Closes, CloseRequestTest,
                         testing::Values(CloseRow{"ChosenWithTray", true, A::yes, true},
                                         CloseRow{"MissingChoiceCountsAsChosen", nullptr, A::yes, true},
                                         CloseRow{"ChosenWithoutTray", true, A::no, false},
                                         CloseRow{"ChosenTrayFails", true, A::fails, false},
                                         CloseRow{"ChosenTrayEmptyAnswer", true, A::empty, false},
                                         CloseRow{"ChosenTrayTooSlow", true, A::silent, false},
                                         CloseRow{"NotChosen", false, A::yes, false}),
                         [](const testing::TestParamInfo<CloseRow>& info) { return std::string(info.param.name); });

TEST(CloseRequestTest, ASlowTrayLeadsToTheFullShutdownAfterOneSecond) {
  LifecycleFixture h;
  h.runner.tray = A::silent;
  h.window.close();
  // Lets the question reach the runner and its time limit start before the clock moves; otherwise
  // the 999 and 1 ms below would not meet the limit exactly.
  h.settle();
  h.root.clock.advance(999);
  h.settle();
  EXPECT_FALSE(h.runner.calls.contains("beginShutdown"));
  h.root.clock.advance(1);
  h.settle();
  EXPECT_TRUE(h.runner.calls.contains("beginShutdown"));
  EXPECT_TRUE(h.window.destroyed());
}

TEST(WindowEventsTest, VisibilityFollowsMinimiseRestoreAndFocus) {
  LifecycleFixture h;
  struct Event {
    std::function<void(FakeWindowManager&)> happen;
    bool visible;
  };
  const std::vector<Event> events = {
      {[](FakeWindowManager& w) { w.userMinimizes(); }, false},
      {[](FakeWindowManager& w) { w.userRestores(); }, true},
      {[](FakeWindowManager& w) { w.userMinimizes(); }, false},
      {[](FakeWindowManager& w) { w.userFocuses(true); }, true},
  };
  // The events build on each other: the last one finds the window minimised again and shows that
  // focus alone makes it visible.
  for (size_t i = 0; i < events.size(); ++i) {
    events[i].happen(h.window);
    EXPECT_EQ(h.root.state->desktop().windowVisible().value(), events[i].visible) << i;
  }
  h.window.userFocuses(false);
  EXPECT_FALSE(h.root.state->desktop().windowActive());
  h.window.userFocuses(true);
  EXPECT_TRUE(h.root.state->desktop().windowActive());
}

TEST(WindowEventsTest, NothingChangesOnceTheShutdownBegan) {
  LifecycleFixture h;
  // With hiding declined, a close handled a second time would lead straight to another
  // "beginShutdown", which the count at the end would show.
  putSetting(*h.root.state, "close_to_tray", false);
  // The runner's answer to "beginShutdown" arrives on a later turn of the
  // event loop: until then the shutdown is closing and waits for it.
  QCoro::Task<void> leaving = h.lifecycle->shutdown().close(false);
  ASSERT_TRUE(h.lifecycle->shutdown().closing());
  h.window.userMinimizes();
  EXPECT_TRUE(h.root.state->desktop().windowVisible().value());
  h.window.userFocuses(false);
  EXPECT_TRUE(h.root.state->desktop().windowActive());
  h.window.close();
  h.settle();
  EXPECT_EQ(h.runner.calls.count("beginShutdown"), 1);
  EXPECT_EQ(h.runner.calls.count("trayStatus"), 0);
  await(std::move(leaving));
}

TEST(WindowFocusTest, TypingIndicatorsMoveOnlyWhileSomebodyTypes) {
  StateFixture s({.signedIn = false});
  const int before = s.state->typingSignal()->value();
  s.state->desktop().setWindowFocus(false);
  s.state->desktop().setWindowFocus(true);
  EXPECT_EQ(s.state->typingSignal()->value(), before);
  s.state->community().receiveTyping(PessoaDigitando{QStringLiteral("7"), QStringLiteral("7"), QString()});
  s.state->desktop().setWindowFocus(false);
  // The arrival of the typing person and the loss of focus together move the signal by one.
  EXPECT_EQ(s.state->typingSignal()->value(), before + 1);
  // The same value again is no change.
  s.state->desktop().setWindowFocus(false);
  EXPECT_EQ(s.state->typingSignal()->value(), before + 1);
}

}  // namespace
