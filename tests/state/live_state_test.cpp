// Who is live now: the one fetch in flight, the 30 s staleness on focus, an
// answer older than a "LIVE_STATE" event or of another account dropped, the
// lookup per guild, a guild joined from a stream, and the publisher that
// keeps call audio out of a broadcast.
#include <gtest/gtest.h>

#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// Builds the {"lives": [...]} body that these tests serve for GET /live/now. The list starts as
// Json::array(), so a call without entries gives an empty array and not null.
Json lives(std::vector<Json> entries) {
  Json list = Json::array();
  for (Json& e : entries) list.push_back(std::move(e));
  return Json{{"lives", std::move(list)}};
}

TEST(LiveState, AFetchReplacesTheListKeyedByUser) {
  VoiceScene v;
  // User 9 is live before the fetch and missing from its answer. The keys 2 and 3 below therefore
  // show a replacement; a merge would keep 9 as well.
  v.h.send("LIVE_STATE", {{"user_id", "9"}, {"live", true}, {"live_id", "L9"}});
  v.rest.on("GET", "/live/now",
            lives({Json{{"user_id", "2"}, {"live_id", "L2"}, {"guild_id", "g1"}},
                   Json{{"user_id", "3"}, {"live_id", "L3"}}}));
  // Read after the event for user 9, so the step of one below belongs to the fetch alone.
  const qint64 revision = v.voice().liveNowRevision();
  await(v.voice().refreshLiveNow());
  EXPECT_EQ(v.voice().liveNow().keys(), (std::vector<QString>{"2", "3"}));
  EXPECT_EQ(v.voice().liveNowRevision(), revision + 1);
  // Of the two entries fetched, the one of user 3 names no guild, so g1 leads to L2 and g2 to
  // nothing.
  ASSERT_TRUE(v.voice().liveForGuild(QStringLiteral("g1")).has_value());
  EXPECT_EQ(stringAt(*v.voice().liveForGuild(QStringLiteral("g1")), "live_id"), QStringLiteral("L2"));
  EXPECT_FALSE(v.voice().liveForGuild(QStringLiteral("g2")).has_value());
}

TEST(LiveState, FocusingTwiceWithinThirtySecondsFetchesOnceAndOnlyOneFetchRunsAtATime) {
  VoiceScene v;
  v.s().desktop().setWindowFocus(false);
  v.s().desktop().setWindowFocus(true);
  // Waits for the end of the fetch too, not just for the request. Otherwise the next focus could
  // be held back by a running fetch instead of by the age of the list.
  ASSERT_TRUE(waitUntil([&] { return v.rest.count("GET", "/live/now") == 1 && !v.voice().liveFetchInFlight(); }, 5000));
  v.h.clock.advance(10'000);
  v.s().desktop().setWindowFocus(false);
  v.s().desktop().setWindowFocus(true);
  v.settle();
  EXPECT_EQ(v.rest.count("GET", "/live/now"), 1);
  // Added to the 10 s from before, this puts the clock past the stale limit, so the next focus has
  // to fetch.
  v.h.clock.advance(VoiceArea::kLiveStaleMs);
  v.rest.hold("GET", "/live/now");
  v.s().desktop().setWindowFocus(false);
  v.s().desktop().setWindowFocus(true);
  ASSERT_TRUE(v.arrived("GET", "/live/now"));
  EXPECT_TRUE(v.voice().liveFetchInFlight());
  // The answer is still held here, so this await can only return because the call neither sends a
  // request nor waits for the running one.
  await(v.voice().refreshLiveNow());
  EXPECT_EQ(v.rest.count("GET", "/live/now"), 2) << "a READY meanwhile adds no second fetch";
  v.rest.release("GET", "/live/now");
  ASSERT_TRUE(waitUntil([&] { return !v.voice().liveFetchInFlight(); }, 5000));
}

TEST(LiveState, AnAnswerOlderThanALiveStateEventIsDropped) {
  VoiceScene v;
  v.rest.on("GET", "/live/now", lives({Json{{"user_id", "2"}, {"live_id", "old"}}}));
  v.rest.hold("GET", "/live/now");
  Running fetching = v.start(v.voice().refreshLiveNow());
  ASSERT_TRUE(v.arrived("GET", "/live/now"));
  // Both events come after the request reached the service and before its answer. Applying that
  // answer would bring user 2 back and lose user 5.
  v.h.send("LIVE_STATE", {{"user_id", "2"}, {"live", false}});
  v.h.send("LIVE_STATE", {{"user_id", "5"}, {"live", true}, {"live_id", "new"}});
  v.rest.release("GET", "/live/now");
  ASSERT_TRUE(v.finished(fetching));
  EXPECT_EQ(v.voice().liveNow().keys(), std::vector<QString>{"5"});
  // Dropping the answer must still end the fetch; a flag left set would hold back later ones.
  EXPECT_FALSE(v.voice().liveFetchInFlight());
}

TEST(LiveState, AnAnswerForAnAccountThatLeftIsDroppedAndAFailureKeepsTheList) {
  VoiceScene v;
  v.rest.on("GET", "/live/now", lives({Json{{"user_id", "2"}}}));
  v.rest.hold("GET", "/live/now");
  Running fetching = v.start(v.voice().refreshLiveNow());
  ASSERT_TRUE(v.arrived("GET", "/live/now"));
  // The account changes while the request of the previous one is open, so the answer naming user 2
  // arrives for somebody who is gone.
  v.h.signIn(QStringLiteral("7"));
  v.rest.release("GET", "/live/now");
  ASSERT_TRUE(v.finished(fetching));
  EXPECT_TRUE(v.voice().liveNow().isEmpty());
  // Puts one entry in the list, so that the failing fetch has something it could wrongly clear.
  v.h.send("LIVE_STATE", {{"user_id", "4"}, {"live", true}});
  v.rest.fail("GET", "/live/now", 500, "down");
  EXPECT_NO_THROW(await(v.voice().refreshLiveNow()));
  EXPECT_EQ(v.voice().liveNow().keys(), std::vector<QString>{"4"});
}

TEST(LiveState, ALockedSessionFetchesNothing) {
  VoiceScene v;
  // The required guardian link is what locks this session; the refresh then returns without a
  // request and without an error.
  v.h.signInLocally(QStringLiteral("1"), Json{{"guardian_link", "required"}});
  await(v.voice().refreshLiveNow());
  EXPECT_EQ(v.rest.count("GET", "/live/now"), 0);
}

TEST(LiveState, AGuildJoinedFromAStreamJoinsTheListAndOpens) {
  VoiceScene v;
  // A guild with an empty id is not taken in: the count of 2 is that of the list without it.
  await(v.voice().openJoinedLiveGuild(Json{{"id", ""}, {"name", "Nameless"}}));
  EXPECT_EQ(v.s().community().guilds().size(), 2);
  await(v.voice().openJoinedLiveGuild(
      Json{{"id", "g7"},
           {"name", "Streamers"},
           {"channels", Json::array({{{"id", "c7"}, {"guild_id", "g7"}, {"type", "text"}}})}}));
  v.settle();
  EXPECT_EQ(v.s().community().guilds().last().id(), QStringLiteral("g7"));
  EXPECT_EQ(v.s().navigation().guildId(), QStringLiteral("g7"));
}

TEST(LiveState, ThePublisherIsMadeOnceAndLooksAgainAtEveryChange) {
  VoiceScene v;
  LivePublisher& publisher = v.voice().livePublisher();
  EXPECT_EQ(&publisher, &v.voice().livePublisher());
  ASSERT_NE(v.h.livePublisher, nullptr);
  v.join(QStringLiteral("v1"));
  ASSERT_FALSE(v.h.livePublisher->protections.empty());
  EXPECT_TRUE(v.h.livePublisher->protections.back()) << "in voice: call audio stays out";
  await(v.voice().leaveVoice());
  // The publisher decides again when listeners are notified, and back() reads its latest decision,
  // here that call audio need not be kept out.
  v.s().notifyListeners();
  EXPECT_FALSE(v.h.livePublisher->protections.back());
}

}  // namespace
}  // namespace kivora::test
