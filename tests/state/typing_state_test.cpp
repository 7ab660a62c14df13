// Typing presence in the state: the user's own signal at most once in five
// whole seconds, the people typing in the open channel with their 7 s lapse
// and stable order, and the typing-style controller whose requests die with
// the session that made it.
#include <gtest/gtest.h>

#include "data/socket_gateway.h"
#include "state/community/community_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace typing_tests {

// A state in "c1" whose gateway is connected on the fixture's transport.
struct Connected {
  // Walks the gateway through a whole handshake: the flush runs the queued connect step, the
  // transport accepts, hello gives the heartbeat interval, and RESUMED with sequence 1 completes
  // the session. The sent frames are cleared last, so typed() counts only what a test causes.
  Connected() {
    h.state->gateway().connect(QStringLiteral("access-1"));
    h.clock.flush();
    transport().accept();
    transport().deliver(Json{{"op", "hello"}, {"d", {{"interval", 30000}}}});
    transport().deliver(Json{{"t", "RESUMED"}, {"s", 1}, {"d", Json::object()}});
    h.frame();
    transport().clearSent();
  }
  // Dereferences the newest connection, so it may only be called after connect() has made one.
  FakeGatewayConnection& transport() { return *h.transport.last(); }
  std::size_t typed() { return transport().sentOps("typing").size(); }
  // Declared below the constructor but built before its body runs, so the body can already use it.
  StateFixture h{{.guilds = true, .texts = true}};
};

// One gap between two signals and whether the second one is sent.
struct SendCase {
  const char* name;
  qint64 secondAfterMs;
  bool secondSent;
};

class TypingStateSends : public ::testing::TestWithParam<SendCase> {};

// The first call goes out at once and the gap alone decides the second. The bound is inclusive: at
// 4999 ms the count stays 1, at 5000 ms it becomes 2.
TEST_P(TypingStateSends, TheSignalGoesOutWhenFiveWholeSecondsPassed) {
  const SendCase& c = GetParam();
  Connected g;
  ASSERT_TRUE(g.h.state->gateway().isConnected());
  g.h.state->community().typing();
  // Stops here if nothing was sent, because the next line reads element 0.
  ASSERT_EQ(g.typed(), 1u);
  // typing() takes no channel, so c1 must come from the channel open in the state.
  EXPECT_EQ(field(g.transport().sentOps("typing")[0], "d"), (Json{{"channel_id", "c1"}}));
  g.h.clock.advance(c.secondAfterMs);
  g.h.state->community().typing();
  EXPECT_EQ(g.typed(), c.secondSent ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypingStateSends,
                         ::testing::Values(SendCase{"at_4_9_s_nothing", 4900, false},
                                           SendCase{"at_4_999_s_nothing", 4999, false},
                                           SendCase{"at_5_0_s_again", 5000, true},
                                           SendCase{"at_9_s_again", 9000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A swallowed call must not restart the interval. The third call comes 4900 + 100 = 5000 ms after
// the frame that was sent, but only 100 ms after the swallowed one, so it would be lost if the
// swallowed call counted.
TEST(TypingState, ThreeCallsAt0And4Point9And5SendTwoFrames) {
  Connected g;
  CommunityArea& c = g.h.state->community();
  c.typing();
  g.h.clock.advance(4900);
  c.typing();
  g.h.clock.advance(100);
  c.typing();
  EXPECT_EQ(g.typed(), 2u);
}

TEST(TypingState, WithoutAnOpenChannelNothingIsSentAndAfterAResetTheNextGoesAtOnce) {
  Connected g;
  CommunityArea& c = g.h.state->community();
  c.typing();
  // One second is well inside the interval, so only the reset can let the second signal out.
  g.h.clock.advance(1000);
  c._resetTypingStyle();
  c.typing();
  EXPECT_EQ(g.typed(), 2u) << "a reset sends the next signal at once";
  g.h.state->navigation().closePlace();
  // Ten seconds outlast the interval, which leaves the closed channel as the only reason for
  // silence.
  g.h.clock.advance(10000);
  c.typing();
  EXPECT_EQ(g.typed(), 2u);
}

// ---- people typing --------------------------------------------------------------------------

TEST(TypingState, APersonReportingEveryThreeSecondsStaysAndLapsesSevenSecondsAfterTheLast) {
  StateFixture h({.guilds = true, .texts = true});
  h.resetCounts();
  // Reports come at 0, 3000, 6000 and 9000 ms. From the third round on the check runs 9000 ms or
  // more after the first report, so the person stays only if each report renews the lapse.
  for (int i = 0; i < 4; ++i) {
    h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "2"}});
    h.clock.advance(3000);
    ASSERT_TRUE(h.state->community().typingPeople().contains("2")) << i;
  }
  h.frame();
  const int before = h.steps(h.state->typingSignal());
  // The loop ended 3000 ms after the last report, so this is 6999 ms after it, and the next
  // millisecond makes the full 7000.
  h.clock.advance(3999);
  EXPECT_TRUE(h.state->community().typingPeople().contains("2"));
  h.clock.advance(1);
  EXPECT_FALSE(h.state->community().typingPeople().contains("2"));
  // The person is gone from the list as soon as the time is up, while the signal's step is counted
  // after the frame.
  h.frame();
  EXPECT_EQ(h.steps(h.state->typingSignal()), before + 1) << "once, with the frame";
}

// The ids are in neither numeric nor alphabetical order, so a sorted container would fail here.
// The second report for 7 changes the name in place instead of moving it to the end, and someone
// without a display name is shown by id.
TEST(TypingState, NamesKeepTheOrderInWhichPeopleStartedTyping) {
  StateFixture h({.guilds = true, .texts = true});
  for (const char* id : {"50", "7", "300", "12", "9"}) h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", id}});
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "7"}, {"display_name", "Seven"}});
  QStringList order;
  for (const auto& [id, person] : h.state->community().typingPeople()) order << person.displayName;
  EXPECT_EQ(order, QStringList({"50", "Seven", "300", "12", "9"}));
}

// Each event meets a different filter: the user's own id, a channel that is not open, and an empty
// id.
TEST(TypingState, OwnReportsOtherChannelsAndEmptyIdsAreNeverShown) {
  StateFixture h({.guilds = true, .texts = true});
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "1"}});
  h.send("TYPING_START", {{"channel_id", "c2"}, {"user_id", "2"}});
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", ""}});
  EXPECT_TRUE(h.state->community().typingPeople().isEmpty());
}

TEST(TypingState, SwitchingChannelsRemovesEveryoneAtOnce) {
  MessagingScene m;
  m.open("c1");
  m.h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "2"}});
  m.h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "3"}});
  ASSERT_EQ(m.community().typingPeople().size(), 2);
  m.h.resetCounts();
  // The switch is started but not awaited, so the checks below see what it does before it first
  // has to wait.
  MessagingScene::start(m.nav().selectChannel(m.channel("c2")));
  EXPECT_TRUE(m.community().typingPeople().isEmpty());
  EXPECT_EQ(m.h.steps(m.s().typingSignal()), 1) << "at once, not at the next flush";
  m.settle();
}

// ---- typing styles --------------------------------------------------------------------------

TEST(TypingState, NoControllerBeforeTheCapabilityOrForARestrictedSession) {
  StateFixture h({.guilds = true, .texts = true});
  EXPECT_EQ(h.state->community().typingStyle(), nullptr);
  h.useTypingStyle();
  EXPECT_NE(h.state->community().typingStyle(), nullptr);
  // The controller existed one line earlier, so this shows that a session limited to standing_only
  // loses it even after the capability was turned on.
  h.signInLocally("1", Json::object(), QStringLiteral("family-a"), "standing_only");
  EXPECT_EQ(h.state->community().typingStyle(), nullptr);
}

// Someone is typing before the reset, so the empty list afterwards means something. The controller
// is disposed of exactly once, and asking for it again gives null because styles are now off.
TEST(TypingState, AResetTurnsStylesOffAndDropsTheController) {
  StateFixture h({.guilds = true, .texts = true});
  h.useTypingStyle();
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "2"}});
  const qint64 generation = h.state->community().typingStyleGeneration();
  h.state->community()._resetTypingStyle();
  EXPECT_FALSE(h.state->community().typingStyleEnabled());
  EXPECT_EQ(h.styleDisposals, 1);
  EXPECT_EQ(h.state->community().typingStyleGeneration(), generation + 1);
  EXPECT_TRUE(h.state->community().typingPeople().isEmpty());
  EXPECT_EQ(h.state->community().typingStyle(), nullptr);
}

// Gives the code of the ApiError that run throws, or "none" if it returns normally. Other
// exceptions pass through and fail the calling test.
QString failureCode(const std::function<void()>& run) {
  try {
    run();
  } catch (const ApiError& e) {
    return e.code();
  }
  return QStringLiteral("none");
}

TEST(TypingState, TheControllersRequestsDropTheQueryAndDieWithTheirSession) {
  MessagingScene m;
  m.h.useTypingStyle();
  ASSERT_TRUE(m.h.styleRequest);
  m.rest.on("GET", "/digitando/me", Json{{"estilo_id", "fire"}});
  const Json mine =
      await(m.h.styleRequest(QStringLiteral("GET"), QStringLiteral("/digitando/me?produto=kivora&x=1"), std::nullopt));
  EXPECT_EQ(mine, (Json{{"estilo_id", "fire"}}));
  // The caller's x=1 is gone from the request while produto is still there.
  EXPECT_TRUE(m.rest.requests().contains("GET /digitando/me?produto=kivora"));
  // Copied before the reset, so it still belongs to the controller that the reset drops.
  const TypingStyleRequest old = m.h.styleRequest;
  m.community()._resetTypingStyle();
  const int before = m.rest.total();
  // The old function still exists and can be called, but it fails before it reaches the server, as
  // the unchanged total shows.
  EXPECT_EQ(failureCode([&] { await(old(QStringLiteral("GET"), QStringLiteral("/digitando/me"), std::nullopt)); }),
            "session_changed");
  EXPECT_EQ(m.rest.total(), before) << "nothing is sent for an older controller";
}

TEST(TypingState, AReportSentJustBeforeLogoutFailsSessionChangedEvenWhenAnswered) {
  MessagingScene m;
  m.h.useTypingStyle();
  m.rest.on("POST", "/digitando/denunciar", Json{{"ok", true}});
  m.rest.hold("POST", "/digitando/denunciar");
  QString code;
  // The coroutine takes pointers as parameters, which are copied into its frame. Captures would
  // stay in the lambda object, which a coroutine can outlive.
  auto report = [](CommunityArea* c, QString* code) -> QCoro::Task<void> {
    try {
      QCoro::Task<Json> sending =
          c->reportTypingStyle(QStringLiteral("fire"), QStringLiteral("ofensivo"), QStringLiteral("details"));
      co_await std::move(sending);
      *code = QStringLiteral("none");
    } catch (const ApiError& e) {
      *code = e.code();
    }
  };
  QCoro::Task<void> reporting = report(&m.community(), &code);
  // The request must have reached the server before the logout, or the failure could come from a
  // report that was never sent.
  ASSERT_TRUE(m.arrived("POST", "/digitando/denunciar"));
  EXPECT_EQ(m.rest.lastBody("POST", "/digitando/denunciar"),
            (Json{{"estilo_id", "fire"}, {"motivo", "ofensivo"}, {"detalhes", "details"}}));
  // The logout starts while the answer is held back, so the successful reply arrives for a session
  // that is already ending and must not count as success.
  MessagingScene::start(m.s().logout(false));
  m.rest.release("POST", "/digitando/denunciar");
  await(std::move(reporting));
  EXPECT_EQ(code, "session_changed");

  // A fresh scene, because the first one is logged out.
  MessagingScene n;
  n.h.useTypingStyle();
  n.rest.on("POST", "/digitando/admin/reset", Json{{"ok", true}});
  EXPECT_EQ(await(n.community().resetTypingStyleFor(QStringLiteral("42"))), (Json{{"ok", true}}));
  EXPECT_EQ(n.rest.lastBody("POST", "/digitando/admin/reset"), (Json{{"conta_id", "42"}}));
}

}  // namespace typing_tests
}  // namespace kivora::test
