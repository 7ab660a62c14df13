// Direct calls from placing to hanging up: the start and its accept, the
// ringing (45 s on FakeClock, answered elsewhere, the bounded memory of seen
// calls), early signals, accept and decline, hang-up with and without the
// engine, call launches, the in-call controls and a call between two states.
#include <gtest/gtest.h>

#include <cmath>

#include "data/api_error.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// Takes the voice area through whole calls and reads the outcome from the fakes: request counts
// and bodies, the call engine's log, the alerts and the current page. Calls begin either with
// startCall or with a record that arrives as an event, and this helper builds such a record by
// laying extra fields over one in which the user's own state is given. Awaiting an operation runs
// it to its end and rethrows its failure; starting it without waiting lets a gate hold it halfway
// while something else happens. Events are followed by settle where their effect is finished
// later.
Json incoming(const char* id, const char* myState = "ringing", Json extra = Json::object()) {
  Json call = VoiceScene::callRecord(id, "d1", myState);
  for (auto it = extra.begin(); it != extra.end(); ++it) call[it.key()] = it.value();
  return call;
}

// Starting alone is not enough for the checks that follow: settle lets the work the start set off,
// such as connecting the peers, come to rest as well.
void startInD1(VoiceScene& v) {
  await(v.voice().startCall(v.channel(QStringLiteral("d1"))));
  v.settle();
}

TEST(CallLifecycle, AStartAcceptsForTheUserPreparesTheCallAndConnectsThePeers) {
  VoiceScene v;
  startInD1(v);
  VoiceArea& voice = v.voice();
  EXPECT_EQ(v.rest.lastBody("POST", "/calls"), Json({{"channel_id", "d1"}, {"video", false}}));
  EXPECT_EQ(v.rest.lastBody("POST", "/calls/k1/accept"), Json::object());
  ASSERT_TRUE(voice.call().has_value());
  EXPECT_EQ(stringAt(*voice.call(), "id"), QStringLiteral("k1"));
  EXPECT_EQ(voice.heldMediaOwnership(), std::optional<QString>(QStringLiteral("own-c")));
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("call"));
  EXPECT_EQ(v.rest.count("GET", "/calls/ice"), 0) << "the reply carried its ICE servers";
  // The order is part of the contract: whatever the engine had open is closed before the new call
  // begins, and peers are joined only after begin and update.
  EXPECT_EQ(v.h.calls->calls, (QStringList{"close", "deafen:off", "begin:k1", "update:k1", "joined:2"}));
  EXPECT_EQ(v.h.calls->selfGiven, QStringLiteral("1"));
  EXPECT_EQ(field(field(*voice.call(), "participants")[1], "user"), Json({{"id", "2"}}))
      << "the group's recipient, listed after the direct message, wins";
  EXPECT_EQ(voice.connectedCallId(), std::optional<QString>(QStringLiteral("k1")));
  EXPECT_TRUE(v.h.alerts->sounds.contains("join"));
  // The count must return to zero, or later media operations would find one that seems to be still
  // running.
  EXPECT_EQ(voice.pendingMediaOperations(), 0);
}

// User 2 is known from the caller entry and takes that object. User 9 is known from nowhere, so
// the id doubles as the display name. The third entry has no user_id but brings its own user,
// which is left untouched.
TEST(CallLifecycle, ParticipantsTakeTheirUserFromTheLatestSourceThatKnowsThem) {
  VoiceScene v;
  const Json call = {
      {"id", "k7"},
      {"caller", {{"id", "2"}, {"display_name", "Ana, calling"}}},
      {"participants", Json::array({{{"user_id", "2"}}, {{"user_id", "9"}}, {{"user", {{"id", "1"}, {"x", 1}}}}})}};
  const Json normalized = v.voice()._normalizeCall(call);
  const Json& participants = field(normalized, "participants");
  ASSERT_EQ(participants.size(), 3u);
  EXPECT_EQ(field(participants[0], "user"), Json({{"id", "2"}, {"display_name", "Ana, calling"}}));
  EXPECT_EQ(field(participants[1], "user"), Json({{"id", "9"}, {"display_name", "9"}}));
  EXPECT_EQ(field(participants[2], "user"), Json({{"id", "1"}, {"x", 1}})) << "its own user object stays";
  // A record without participants comes back as it was; no empty list is added.
  EXPECT_EQ(v.voice()._normalizeCall(Json{{"id", "k8"}}), Json({{"id", "k8"}}));
}

TEST(CallLifecycle, AStartWithoutIceServersAsksForThemAndAnAnsweredOneIsNotAcceptedAgain) {
  VoiceScene v;
  // This reply has no ICE entry, which causes the one request for servers, and it shows the user
  // as joined, which makes the accept needless. It names no peers either, so the engine's entry
  // below is "joined:" with nothing after it.
  v.rest.on("POST", "/calls",
            {{"call", VoiceScene::callRecord("k1", "d1", "joined")}, {"media_ownership_id", "own-c"}});
  startInD1(v);
  EXPECT_EQ(v.rest.count("POST", "/calls/k1/accept"), 0);
  EXPECT_EQ(v.rest.count("GET", "/calls/ice"), 1);
  EXPECT_EQ(field(v.h.calls->iceGiven, "servers")[0], Json({{"urls", "stun:127.0.0.1"}}));
  EXPECT_TRUE(v.h.calls->calls.contains("joined:"));
}

TEST(CallLifecycle, AStartThatJoinsARunningCallConnectsToThePeersTheReplyNames) {
  VoiceScene v;
  // With no accept there is no second reply to take peers from, so they have to come from the
  // start's own reply.
  v.rest.on("POST", "/calls",
            {{"call", VoiceScene::callRecord("k1", "d1", "joined")},
             {"media_ownership_id", "own-c"},
             {"ice", Json::object()},
             {"peers", Json::array({"2", "3"})}});
  startInD1(v);
  EXPECT_EQ(v.rest.count("POST", "/calls/k1/accept"), 0) << "the start joined it already";
  EXPECT_TRUE(v.h.calls->calls.contains("joined:2,3")) << v.h.calls->calls.join(u' ').toStdString();
}

TEST(CallLifecycle, StartingInTheChannelOfTheCurrentCallOnlyShowsTheCall) {
  VoiceScene v;
  startInD1(v);
  // Moving to the chat page first gives the second start something visible to do: it brings back
  // the call page while the request count stays at one.
  v.s().navigation().showPage(QStringLiteral("chat"));
  await(v.voice().startCall(v.channel(QStringLiteral("d1"))));
  EXPECT_EQ(v.rest.count("POST", "/calls"), 1);
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("call"));
}

TEST(CallLifecycle, OnlyTheNewestOfTwoQueuedStartsIsPlaced) {
  VoiceScene v;
  startInD1(v);
  // Holding close stalls the hang-up, so both starts queue behind it. Once released, the hang-up
  // ends k1 first, and the start in d1 therefore places a new call instead of merely showing the
  // old one. The start in d2 has been overtaken by then and sends nothing.
  v.h.calls->gate(QStringLiteral("close")).hold();
  Running hangUp = v.start(v.voice().hangUp());
  Running first = v.start(v.voice().startCall(v.channel(QStringLiteral("d2"))));
  // The reply is changed while the queue is still held, so the newest start gets k2 and cannot be
  // mistaken for the first call.
  v.rest.on("POST", "/calls",
            {{"call", VoiceScene::callRecord("k2", "d1", "joined")}, {"media_ownership_id", "own-2"}});
  Running second = v.start(v.voice().startCall(v.channel(QStringLiteral("d1"))));
  v.h.calls->gate(QStringLiteral("close")).release();
  ASSERT_TRUE(v.finished(hangUp));
  ASSERT_TRUE(v.finished(first));
  ASSERT_TRUE(v.finished(second));
  // Being overtaken is no error: the skipped start finishes without a failure, just as the placed
  // one does.
  EXPECT_FALSE(*first.failure);
  EXPECT_FALSE(*second.failure);
  EXPECT_EQ(v.rest.count("POST", "/calls"), 2) << "the first call and the newest start";
  EXPECT_EQ(field(v.rest.lastBody("POST", "/calls"), "channel_id"), "d1");
  EXPECT_EQ(v.voice().pendingMediaOperations(), 0);
}

// Two refusals in one test: first a guild channel under an ordinary session, then a direct channel
// under a guardian lock. Both must happen before the request goes out, so the count stays at zero.
TEST(CallLifecycle, AGuildChannelOrALockedSessionPlacesNoCall) {
  VoiceScene v;
  EXPECT_THROW(await(v.voice().startCall(v.channel(QStringLiteral("c1")))), ApiError);
  v.h.signInLocally(QStringLiteral("1"), Json{{"guardian_link", "required"}});
  v.seed();
  try {
    await(v.voice().startCall(v.channel(QStringLiteral("d1"))));
    ADD_FAILURE() << "placed";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("forbidden"));
  }
  EXPECT_EQ(v.rest.count("POST", "/calls"), 0);
}

TEST(CallLifecycle, AnIncomingCallRings45SecondsThenStops) {
  VoiceScene v;
  v.h.send("CALL_CREATE", incoming("k5"));
  v.settle();
  ASSERT_TRUE(v.voice().incomingCall().has_value());
  EXPECT_TRUE(v.h.alerts->ringing);
  // One millisecond short of the limit the call still rings, and the next one ends it, so the
  // limit itself is the first moment without ringing.
  v.h.clock.advance(VoiceArea::kRingMs - 1);
  EXPECT_TRUE(v.voice().incomingCall().has_value());
  v.h.clock.advance(1);
  EXPECT_FALSE(v.voice().incomingCall().has_value());
  EXPECT_FALSE(v.h.alerts->ringing);
}

struct RingCase {
  const char* name;
  std::function<void(VoiceScene&)> setup;
  Json call;
  bool rings;
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class CallLifecycleRinging : public testing::TestWithParam<RingCase> {};

TEST_P(CallLifecycleRinging, RingsOnlyWhenNothingElseDoes) {
  VoiceScene v;
  // Cases without a setup hold an empty std::function, and calling one would throw
  // std::bad_function_call.
  if (GetParam().setup) GetParam().setup(v);
  await(v.voice().receiveCall(GetParam().call));
  const std::optional<Json>& ringing = v.voice().incomingCall();
  // The id is compared because a value alone proves too little: with k4 already ringing there is
  // an incoming call, yet k5 must count as not ringing.
  EXPECT_EQ(ringing && stringAt(*ringing, "id") == QStringLiteral("k5"), GetParam().rings);
}

// Silence can come from the record, when the user's own state is "accepted" or the call's state is
// "ended", or from this device, when the call was handled, another one rings, or the account is a
// teen's without notifications.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallLifecycleRinging,
    testing::Values(RingCase{"plain", nullptr, incoming("k5"), true},
                    RingCase{"nested_under_call", nullptr, Json{{"call", incoming("k5")}, {"author", {{"id", "2"}}}},
                             true},
                    RingCase{"answered_on_another_device", nullptr, incoming("k5", "accepted"), false},
                    RingCase{"ended", nullptr, incoming("k5", "ringing", {{"state", "ended"}}), false},
                    RingCase{"handled_before",
                             [](VoiceScene& v) {
                               // The end arrives before the call was ever received here, and it
                               // must still be remembered so that a late record of the call stays
                               // silent.
                               v.h.send("CALL_END", {{"call_id", "k5"}});
                             },
                             incoming("k5"), false},
                    RingCase{"while_another_rings", [](VoiceScene& v) { await(v.voice().receiveCall(incoming("k4"))); },
                             incoming("k5"), false},
                    RingCase{"teen_without_notifications",
                             [](VoiceScene& v) {
                               v.h.signInLocally(QStringLiteral("1"), Json{{"age_group", "teen"}});
                               v.seed();
                             },
                             incoming("k5"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallLifecycle, ACallSeenWhileAnotherRangNeverRingsAndThe201stIdForgetsTheOldest) {
  VoiceScene v;
  await(v.voice().receiveCall(incoming("k0")));
  await(v.voice().receiveCall(incoming("busy")));
  // Clearing stops the ringing but does not forget the ids, so "busy" stays silent the second time
  // although nothing rings any more.
  await(v.voice()._clearIncoming());
  await(v.voice().receiveCall(incoming("busy")));
  EXPECT_FALSE(v.voice().incomingCall().has_value()) << "seen once, never rung again";
  // k0 and busy are two ids and s1 to s198 bring them to 200; receiving busy again added none.
  // s199 is the 201st and pushes out k0, the oldest.
  for (int i = 1; i <= 198; ++i) await(v.voice().receiveCall(incoming(("s" + std::to_string(i)).c_str())));
  EXPECT_EQ(v.voice().ringingCalls().size(), 200);
  EXPECT_TRUE(v.voice().ringingCalls().contains("k0"));
  await(v.voice().receiveCall(incoming("s199")));
  EXPECT_EQ(v.voice().ringingCalls().size(), 200);
  EXPECT_FALSE(v.voice().ringingCalls().contains("k0"));
  // One of the later calls rings by now and would keep k0 silent for a different reason. With it
  // cleared, k0 rings again because its id has been forgotten.
  await(v.voice()._clearIncoming());
  await(v.voice().receiveCall(incoming("k0")));
  ASSERT_TRUE(v.voice().incomingCall().has_value());
  EXPECT_EQ(stringAt(*v.voice().incomingCall(), "id"), QStringLiteral("k0"));
}

TEST(CallLifecycle, AcceptingMakesTheRingingCallCurrentAndConnectsTheAnswersPeers) {
  VoiceScene v;
  await(v.voice().receiveCall(incoming("k5")));
  // The answer carries just an id and a mode, which shows that it is laid over the ringing record:
  // the mode is added and the two participants remain.
  v.rest.on(
      "POST", "/calls/k5/accept",
      {{"call", {{"id", "k5"}, {"mode", "p2p"}}}, {"media_ownership_id", "own-5"}, {"peers", Json::array({"2", "3"})}});
  await(v.voice().acceptCall());
  v.settle();
  VoiceArea& voice = v.voice();
  EXPECT_FALSE(voice.incomingCall().has_value());
  EXPECT_FALSE(v.h.alerts->ringing);
  ASSERT_TRUE(voice.call().has_value());
  EXPECT_EQ(stringAt(*voice.call(), "mode"), QStringLiteral("p2p"));
  EXPECT_EQ(field(*voice.call(), "participants").size(), 2u) << "the ringing record's participants stay";
  EXPECT_EQ(voice.heldMediaOwnership(), std::optional<QString>(QStringLiteral("own-5")));
  EXPECT_TRUE(v.h.calls->calls.contains("joined:2,3"));
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("call"));
}

// Signals that arrive while the engine is still beginning are kept in pendingCallSignals and
// handed over afterwards. The gate keeps the start at that point, and the wait makes sure it has
// got there before the signal is sent.
TEST(CallLifecycle, AnEarlySignalIsHandedToTheEngineAfterItBeganAndBeforeTheJoinSound) {
  VoiceScene v;
  v.h.calls->gate(QStringLiteral("begin")).hold();
  Running starting = v.start(v.voice().startCall(v.channel(QStringLiteral("d1"))));
  ASSERT_TRUE(waitUntil([&] { return v.h.calls->gate(QStringLiteral("begin")).waiting() == 1; }, 5000));
  v.h.send("CALL_SIGNAL", {{"call_id", "k1"}, {"sdp", "offer"}});
  EXPECT_EQ(v.voice().pendingCallSignals().size(), 1u);
  // Starts as true so that the test also fails if the hook does not run; the hook overwrites it
  // with what had been heard at the moment of the signal.
  bool joinHeardBefore = true;
  v.h.calls->onSignal = [&] { joinHeardBefore = v.h.alerts->sounds.contains("join"); };
  v.h.calls->gate(QStringLiteral("begin")).release();
  ASSERT_TRUE(v.finished(starting));
  EXPECT_TRUE(v.h.calls->calls.contains("signal:k1:offer"));
  EXPECT_FALSE(joinHeardBefore);
  EXPECT_TRUE(v.h.alerts->sounds.contains("join"));
  EXPECT_TRUE(v.voice().pendingCallSignals().empty());
}

// The service has already accepted the call when the engine fails, so it must be told to leave,
// with the ownership id from its reply. The caller still receives the engine's own error.
TEST(CallLifecycle, AnEngineThatCannotBeginHangsUpAndTellsTheService) {
  VoiceScene v;
  v.h.calls->failBegin = true;
  EXPECT_THROW(await(v.voice().startCall(v.channel(QStringLiteral("d1")))), std::runtime_error);
  v.settle();
  EXPECT_FALSE(v.voice().call().has_value());
  EXPECT_EQ(v.rest.lastBody("POST", "/calls/k1/leave"), Json({{"media_ownership_id", "own-c"}}));
  EXPECT_FALSE(v.h.alerts->sounds.contains("disconnect")) << "it never connected";
}

// The ringing must end even when the request does not succeed. The 500 reaches the caller after a
// single attempt, with no repeat.
TEST(CallLifecycle, DecliningStopsTheRingingFirstAndReportsTheRequestsFailure) {
  VoiceScene v;
  await(v.voice().receiveCall(incoming("k5")));
  v.rest.fail("POST", "/calls/k5/decline", 500, "boom");
  EXPECT_THROW(await(v.voice().declineCall()), ApiError);
  EXPECT_FALSE(v.voice().incomingCall().has_value());
  EXPECT_FALSE(v.h.alerts->ringing);
  EXPECT_EQ(v.rest.count("POST", "/calls/k5/decline"), 1);
}

TEST(CallLifecycle, HangingUpAConnectedCallLeavesItAndPlaysDisconnect) {
  VoiceScene v;
  startInD1(v);
  await(v.voice().hangUp());
  EXPECT_FALSE(v.voice().call().has_value());
  EXPECT_FALSE(v.voice().heldMediaOwnership().has_value());
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("chat"));
  EXPECT_EQ(v.rest.lastBody("POST", "/calls/k1/leave"), Json({{"media_ownership_id", "own-c"}}));
  EXPECT_TRUE(v.h.alerts->sounds.contains("disconnect"));
  // With no call nothing is sent; the engine is closed all the same.
  const int leaves = v.rest.count("POST", "/calls/k1/leave");
  // Emptying the log first makes the close below provably the second hang-up's own.
  v.h.calls->calls.clear();
  await(v.voice().hangUp());
  EXPECT_EQ(v.h.calls->calls, QStringList{"close"});
  EXPECT_EQ(v.rest.count("POST", "/calls/k1/leave"), leaves);
}

// A failing close must not cut the hang-up short, or the service would still count the user as in
// the call. The error is therefore thrown only after the call is dropped, the page is changed and
// the leave is sent.
TEST(CallLifecycle, AHangUpWhoseEngineFailsToCloseStillLeavesOnTheServiceThenReportsIt) {
  VoiceScene v;
  startInD1(v);
  v.h.calls->failClose = true;
  EXPECT_THROW(await(v.voice().hangUp()), std::runtime_error);
  EXPECT_FALSE(v.voice().call().has_value());
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("chat"));
  EXPECT_EQ(v.rest.count("POST", "/calls/k1/leave"), 1);
}

TEST(CallLifecycle, ACancelledNotificationEndsTheRingingAndTheCurrentCallLocally) {
  VoiceScene v;
  await(v.voice().receiveCall(incoming("k5")));
  await(v.voice().cancelCallNotification(Json{{"call_id", "k5"}}));
  EXPECT_FALSE(v.voice().incomingCall().has_value());
  EXPECT_TRUE(v.voice().handledCalls().contains("k5"));
  startInD1(v);
  await(v.voice().cancelCallNotification(Json{{"call_id", "k1"}}));
  EXPECT_FALSE(v.voice().call().has_value());
  EXPECT_EQ(v.rest.count("POST", "/calls/k1/leave"), 0) << "the service ended it";
  // An empty id is accepted and nothing is thrown; an exception here would fail the test.
  await(v.voice().cancelCallNotification(Json{{"call_id", ""}}));
}

// Listed says whether the service still names k5 among the active calls, and handled whether its
// end had already reached this device before the launch.
struct LaunchCase {
  const char* name;
  const char* action;
  bool listed;
  bool handled;
  const char* expect;  // "rings", "current", "nothing", "handled"
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class CallLifecycleLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(CallLifecycleLaunch, ActsOnTheActiveCallTheLaunchNames) {
  const LaunchCase c = GetParam();
  VoiceScene v;
  if (c.handled) v.h.send("CALL_END", {{"call_id", "k5"}});
  // The two replies differ in shape too, an object with a "calls" list or a bare array, and the
  // launch has to cope with both.
  v.rest.on("GET", "/calls/active", c.listed ? Json{{"calls", Json::array({incoming("k5")})}} : Json::array());
  v.rest.on("POST", "/calls/k5/accept", {{"call", {{"id", "k5"}}}, {"media_ownership_id", "own-5"}});
  Json launch = {{"call_id", "k5"}};
  // A null action leaves the key out, since a null pointer cannot be turned into a JSON string.
  if (c.action) launch["action"] = c.action;
  await(v.voice().handleCallLaunch(launch));
  v.settle();
  const std::string expect = c.expect;
  const std::optional<Json>& ringing = v.voice().incomingCall();
  EXPECT_EQ(ringing.has_value(), expect == "rings");
  EXPECT_EQ(v.voice().call().has_value(), expect == "current");
  // The handled case expects "nothing" to happen, yet k5 is in the set from the start, so the flag
  // has to be counted in. Declining, by contrast, leaves k5 out of it.
  EXPECT_EQ(v.voice().handledCalls().contains("k5"), expect == "handled" || c.handled);
  EXPECT_EQ(v.rest.count("POST", "/calls/k5/decline"), std::string(c.action ? c.action : "") == "decline" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Launches, CallLifecycleLaunch,
                         testing::Values(LaunchCase{"open_rings", "open", true, false, "rings"},
                                         LaunchCase{"no_action_rings", nullptr, true, false, "rings"},
                                         LaunchCase{"open_of_a_handled_call", "open", true, true, "nothing"},
                                         LaunchCase{"accept", "accept", true, false, "current"},
                                         LaunchCase{"decline", "decline", true, false, "nothing"},
                                         LaunchCase{"no_longer_active", "open", false, false, "handled"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three updates, three effects: an own state of "declined" ends the ringing, an update with just
// an id and a topic is merged into the current call, and an own state of "left" ends that call.
// The record may come bare or nested under "call".
TEST(CallLifecycle, CallEventsFollowTheOwnParticipant) {
  VoiceScene v;
  await(v.voice().receiveCall(incoming("k5")));
  v.h.send("CALL_UPDATE", {{"call", incoming("k5", "declined")}});
  v.settle();
  EXPECT_FALSE(v.voice().incomingCall().has_value());
  startInD1(v);
  v.h.send("CALL_UPDATE", {{"id", "k1"}, {"topic", "plans"}});
  v.settle();
  EXPECT_EQ(stringAt(*v.voice().call(), "topic"), QStringLiteral("plans"));
  v.h.send("CALL_UPDATE", VoiceScene::callRecord("k1", "d1", "left"));
  v.settle();
  EXPECT_FALSE(v.voice().call().has_value());
}

TEST(CallLifecycle, InCallControlsGoToTheCallEngine) {
  VoiceScene v;
  startInD1(v);
  v.h.calls->calls.clear();
  await(v.voice().toggleMute());
  EXPECT_TRUE(v.voice().selfMute());
  EXPECT_EQ(v.h.calls->calls, QStringList{"microphone:off"});
  EXPECT_TRUE(v.h.alerts->sounds.contains("mute"));
  await(v.voice().toggleCamera());
  // Turning the camera on brings the speaker on with it, but turning it off sends one command. The
  // mid(1) skips the microphone entry from the mute above.
  EXPECT_EQ(v.h.calls->calls.mid(1), (QStringList{"camera:on", "speaker:on"}));
  await(v.voice().toggleCamera());
  EXPECT_EQ(v.h.calls->calls.last(), QStringLiteral("camera:off")) << "the speaker stays on";
  // A refused share and a failed one are told apart: the refusal passes without an exception
  // although the engine was asked, while the failure is thrown on to the caller.
  v.h.calls->refuseShare = true;
  EXPECT_NO_THROW(await(v.voice().toggleCallScreen(false, QStringLiteral("1080p60"), QStringLiteral("screen:1"))));
  EXPECT_EQ(v.h.calls->calls.last(), QStringLiteral("share:screen:1@1080p60"));
  v.h.calls->refuseShare = false;
  v.h.calls->failShare = true;
  EXPECT_THROW(await(v.voice().toggleCallScreen()), std::runtime_error);
  await(v.voice().toggleDeaf());
  EXPECT_TRUE(v.voice().selfDeaf());
  EXPECT_TRUE(v.h.calls->isDeafened);
  await(v.voice().watchStream(QStringLiteral("2"), true));
  EXPECT_EQ(v.h.calls->calls.last(), QStringLiteral("watch:2:on"));
}

TEST(CallLifecycle, PushToTalkHoldsTheCallsMicrophoneClosedUntilTheKey) {
  VoiceScene v;
  // The mode has to be set before the call starts, because begin already carries the closed
  // microphone as ":muted". Set later, it would be too late for that entry.
  putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
  startInD1(v);
  EXPECT_TRUE(v.h.calls->calls.contains("begin:k1:muted"));
  ASSERT_TRUE(v.h.pushToTalk->watching);
  v.h.calls->calls.clear();
  v.h.pushToTalk->press(true);
  v.h.pushToTalk->press(false);
  EXPECT_EQ(v.h.calls->calls, (QStringList{"microphone:on", "microphone:off"}));
  await(v.voice().hangUp());
  // The key watch belongs to the call, so it must end with the hang-up; otherwise a key press
  // could still reach a microphone no call uses.
  EXPECT_FALSE(v.h.pushToTalk->watching);
}

// 1.7 is clamped to 1.0 and stored. NaN has no nearest bound to be clamped to, so it is refused,
// and the earlier 1.0 must survive the refusal.
TEST(CallLifecycle, TheOutputVolumeIsClampedAndANonNumberIsRefused) {
  VoiceScene v;
  await(v.voice().setCallOutputVolume(1.7));
  EXPECT_EQ(field(field(v.s().desktop().settings(), "voice"), "app_volume"), 1.0);
  EXPECT_THROW(await(v.voice().setCallOutputVolume(std::nan(""))), std::invalid_argument);
  EXPECT_EQ(field(field(v.s().desktop().settings(), "voice"), "app_volume"), 1.0);
  EXPECT_TRUE(v.h.prefs().getString(QStringLiteral("settings.local"))->contains(QStringLiteral("app_volume")));
}

TEST(CallLifecycle, ACallBetweenTwoStatesRingsTheOtherAndEndsForBoth) {
  VoiceScene caller;
  VoiceScene callee;
  callee.h.signIn(QStringLiteral("2"));
  // One record serves both sides, and each state reads its own participant in it: user 1 has
  // joined, so the caller sends no accept, while for user 2 the same call is ringing.
  const Json record = {{"id", "k1"},
                       {"channel_id", "d1"},
                       {"participants", Json::array({{{"user_id", "1"}, {"state", "joined"}},
                                                     {{"user_id", "2"}, {"state", "ringing"}}})}};
  caller.rest.on("POST", "/calls", {{"call", record}, {"media_ownership_id", "own-a"}, {"ice", Json::object()}});
  startInD1(caller);
  EXPECT_EQ(caller.rest.count("POST", "/calls/k1/accept"), 0) << "the caller has joined already";
  // The callee is sent the call as the caller's state holds it, after normalizing, so the two must
  // agree on its form.
  const Json placed = *caller.voice().call();
  callee.h.send("CALL_CREATE", Json{{"call", placed}});
  callee.settle();
  ASSERT_TRUE(callee.voice().incomingCall().has_value());
  EXPECT_EQ(stringAt(*callee.voice().incomingCall(), "id"), QStringLiteral("k1"));
  callee.rest.on("POST", "/calls/k1/accept",
                 {{"call", {{"id", "k1"}}}, {"media_ownership_id", "own-b"}, {"peers", Json::array({"1"})}});
  await(callee.voice().acceptCall());
  callee.settle();
  ASSERT_TRUE(callee.voice().call().has_value());
  EXPECT_TRUE(callee.h.calls->calls.contains("joined:1"));
  await(caller.voice().hangUp());
  // The two scenes share no service, so the end has to be passed to the callee by hand. The caller
  // needs no such event because its own hang-up has already dropped the call.
  callee.h.send("CALL_END", {{"call_id", "k1"}});
  callee.settle();
  EXPECT_FALSE(callee.voice().call().has_value());
  EXPECT_FALSE(caller.voice().call().has_value());
}

}  // namespace
}  // namespace kivora::test
