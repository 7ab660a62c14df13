// The own voice state sent to the service (its body, the recovery of a lost
// session, the first report's one retry), the facts read from it, and every
// channel's voice states: loading in batches, one list per person, lookup.
#include <gtest/gtest.h>

#include <functional>

#include "data/api_error.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

TEST(VoiceStates, TheOwnStateIsSentWithItsKeysInOrderAndGoLiveAsNull) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  ASSERT_TRUE(waitUntil([&] { return v.rest.count("POST", "/voice/state") == 1; }, 5000));
  const Json body = v.rest.lastBody("POST", "/voice/state");
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"channel_id", "media_ownership_id", "self_mute", "self_deaf", "video",
                                            "screen", "golive"}));
  EXPECT_EQ(body, Json({{"channel_id", "v1"},
                        {"media_ownership_id", "own-1"},
                        {"self_mute", false},
                        {"self_deaf", false},
                        {"video", false},
                        {"screen", false},
                        {"golive", nullptr}}));
}

TEST(VoiceStates, ABroadcastCarriesItsTitleOrKivora) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  await(v.voice().share(shareOf("screen:1", true)));
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "golive"), Json({{"title", "Kivora"}}));
  await(v.voice().share());
  ShareRequest titled = shareOf("screen:1", true);
  titled.title = QStringLiteral("Speedrun");
  await(v.voice().share(titled));
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "golive"), Json({{"title", "Speedrun"}}));
}

TEST(VoiceStates, AStageListenerReportsSelfMuteEvenWhenNotMuted) {
  VoiceScene v;
  v.rest.on("POST", "/voice/join", {{"channel_id", "s1"}, {"media_ownership_id", "own-1"}, {"stage_role", "speaker"}});
  v.join(QStringLiteral("s1"));
  // Moved to the audience while the room was away: no reaction muted the flag.
  v.h.voice->isConnected = false;
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "s1"}, {"user_id", "1"}, {"stage_role", "audience"}});
  ASSERT_TRUE(v.voice().stageAudience());
  ASSERT_FALSE(v.voice().selfMute());
  await(v.voice()._voiceState());
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "self_mute"), true);
}

TEST(VoiceStates, ALostSessionIsJoinedAgainOnceAndTheStateSentAgain) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  ASSERT_TRUE(waitUntil([&] { return v.rest.count("POST", "/voice/state") == 1; }, 5000));
  v.settle();
  const int joins = v.rest.count("POST", "/voice/join");
  const int reports = v.rest.count("POST", "/voice/state");
  v.rest.fail("POST", "/voice/state", 404, "not_found");
  v.rest.on("POST", "/voice/join", {{"channel_id", "v1"}, {"media_ownership_id", "own-9"}});
  v.h.voice->isConnected = false;
  // The first report is answered 404; the one after the re-join succeeds.
  v.rest.hold("POST", "/voice/state");
  Running report = v.start(v.voice()._voiceState());
  ASSERT_TRUE(v.arrived("POST", "/voice/state"));
  v.rest.release("POST", "/voice/state");
  v.rest.on("POST", "/voice/state", Json::object());
  ASSERT_TRUE(v.finished(report));
  EXPECT_FALSE(*report.failure);
  EXPECT_EQ(v.rest.count("POST", "/voice/join"), joins + 1);
  EXPECT_EQ(v.rest.lastBody("POST", "/voice/join"), Json({{"channel_id", "v1"}}));
  EXPECT_EQ(v.voice().heldMediaOwnership(), std::optional<QString>(QStringLiteral("own-9")));
  EXPECT_TRUE(v.h.voice->calls.contains("ownership:own-9"));
  EXPECT_EQ(v.h.voice->calls.count("join:v1:open"), 2) << "the dropped engine joins again";
  EXPECT_EQ(v.rest.count("POST", "/voice/state"), reports + 2);
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "media_ownership_id"), "own-9");
}

TEST(VoiceStates, ASecondLossLeavesTheChannelWithVoiceUnavailable) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.rest.fail("POST", "/voice/state", 404, "not_found");
  v.rest.fail("POST", "/voice/join", 404, "not_found");
  try {
    await(v.voice()._voiceState());
    ADD_FAILURE() << "reported";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("voice_unavailable"));
  }
  EXPECT_FALSE(v.voice().voiceChannel().has_value());
}

TEST(VoiceStates, ALossFoundAfterTheUserLeftChangesAndReportsNothing) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.rest.fail("POST", "/voice/state", 404, "not_found");
  v.rest.hold("POST", "/voice/state");
  Running report = v.start(v.voice()._voiceState());
  ASSERT_TRUE(v.arrived("POST", "/voice/state"));
  // The leave's release waits behind the report on the voice request chain.
  Running leaving = v.start(v.voice().leaveVoice());
  const int joins = v.rest.count("POST", "/voice/join");
  v.rest.release("POST", "/voice/state");
  ASSERT_TRUE(v.finished(leaving));
  ASSERT_TRUE(v.finished(report));
  EXPECT_FALSE(*report.failure);
  EXPECT_EQ(v.rest.count("POST", "/voice/join"), joins);
}

TEST(VoiceStates, AGuardianRefusalSwitchesVideoOffAndPassesOn) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  await(v.voice().toggleCamera());
  ASSERT_TRUE(v.voice().video());
  v.rest.fail("POST", "/voice/state", 403, "guardian_live_required");
  try {
    await(v.voice()._voiceState());
    ADD_FAILURE() << "reported";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("guardian_live_required"));
  }
  EXPECT_FALSE(v.voice().video());
  EXPECT_FALSE(v.s().session().guardianLiveAllowed());
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("camera:off"));
}

struct FirstReportCase {
  const char* name;
  int firstStatus;
  int attempts;  // requests sent
  bool shown;    // the failure text shows
};

void PrintTo(const FirstReportCase& c, std::ostream* os) { *os << c.name; }

class VoiceStatesFirstReport : public testing::TestWithParam<FirstReportCase> {};

TEST_P(VoiceStatesFirstReport, RetriesOnlyWhatMayPassAndShowsWhatFailed) {
  const FirstReportCase c = GetParam();
  VoiceScene v;
  v.rest.fail("POST", "/voice/state", c.firstStatus, "failed");
  v.rest.hold("POST", "/voice/state");
  Running join = v.start(v.voice().joinVoice(v.channel(QStringLiteral("v1"))));
  ASSERT_TRUE(v.finished(join));
  ASSERT_TRUE(v.arrived("POST", "/voice/state"));
  // The retry, when there is one, finds the service well again.
  v.rest.release("POST", "/voice/state");
  v.rest.on("POST", "/voice/state", Json::object());
  if (c.shown) {
    EXPECT_TRUE(waitUntil([&] { return v.s().session().failure().has_value(); }, 5000));
  } else {
    ASSERT_TRUE(waitUntil([&] { return v.rest.count("POST", "/voice/state") == c.attempts; }, 5000));
  }
  v.settle();
  EXPECT_EQ(v.rest.count("POST", "/voice/state"), c.attempts);
  EXPECT_EQ(v.s().session().failure().has_value(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Statuses, VoiceStatesFirstReport,
                         testing::Values(FirstReportCase{"unavailable_then_fine", 503, 2, false},
                                         FirstReportCase{"refused_at_once", 403, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceStates, ATeenWithoutLiveApprovalMayNotUseVideoEvenPeerToPeer) {
  VoiceScene v;
  EXPECT_TRUE(v.voice().videoAllowed()) << "an adult follows the facade";
  v.h.signInLocally(QStringLiteral("1"), Json{{"age_group", "teen"}});
  v.seed();
  v.h.voice->allowsVideo = true;
  EXPECT_FALSE(v.voice().videoAllowed());
}

TEST(VoiceStates, RemovingTheLastScreenSourceEndsTheBroadcast) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  await(v.voice().share(shareOf("screen:1", true)));
  await(v.voice().addVoiceSource(true, QStringLiteral("screen:2")));
  ASSERT_TRUE(v.voice().screen());
  await(v.voice().removeVoiceSource(QStringLiteral("screen:2")));
  EXPECT_FALSE(v.voice().screen());
  EXPECT_FALSE(v.voice().broadcasting());
}

TEST(VoiceStates, AnExtraScreenIsRefusedToTheAudienceAndWhileTheModeratorBlocksIt) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "1"}, {"server_screen_blocked", true}});
  try {
    await(v.voice().addVoiceSource(true, QStringLiteral("screen:2")));
    ADD_FAILURE() << "published";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("screen_stopped_by_moderator"));
  }
  EXPECT_NO_THROW(await(v.voice().addVoiceSource(false, QStringLiteral("camera:2"))));
  EXPECT_TRUE(v.voice().video());
}

TEST(VoiceStates, AGuildsNineVoiceChannelsLoadFourAtATimeWithANotificationAfterEachBatch) {
  VoiceScene v;
  Json channels = Json::array();
  for (int i = 0; i < 9; ++i)
    channels.push_back({{"id", "w" + std::to_string(i)}, {"guild_id", "g9"}, {"type", i == 8 ? "stage" : "voice"}});
  channels.push_back({{"id", "t"}, {"guild_id", "g9"}, {"type", "text"}});
  const Guild guild(Json{{"id", "g9"}, {"name", "Nine"}, {"channels", channels}});
  v.s().community().setGuilds({guild});
  // Opening the guild reloads its members, and each answer notifies too:
  // held, none of them can land among the batches counted here.
  v.rest.hold("GET", "/guilds/g9/members");
  v.s().navigation()._restoreHistory(Location{guild.channels().last(), guild, QStringLiteral("chat")});
  v.settle();
  for (int i = 0; i < 9; ++i) v.rest.hold("GET", QStringLiteral("/channels/w%1/voice-states").arg(i));
  v.rest.on("GET", "/channels/w0/voice-states", Json::array({{{"user_id", "5"}, {"channel_id", "w0"}}}));
  v.h.resetCounts();
  Running loading = v.start(v.voice()._loadVoiceStates(guild));
  auto waitingNow = [&] {
    int n = 0;
    for (int i = 0; i < 9; ++i) n += v.rest.waiting("GET", QStringLiteral("/channels/w%1/voice-states").arg(i));
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return waitingNow() == 4; }, 5000));
  v.settle();
  const int atStart = v.h.notifications;
  for (int i = 0; i < 4; ++i) v.rest.release("GET", QStringLiteral("/channels/w%1/voice-states").arg(i));
  ASSERT_TRUE(
      waitUntil([&] { return waitingNow() == 4 && v.rest.waiting("GET", "/channels/w4/voice-states") == 1; }, 5000));
  EXPECT_EQ(v.h.notifications, atStart + 1);
  EXPECT_EQ(v.voice().voiceStateFor(QStringLiteral("5")).value("channel_id", std::string()), "w0");
  for (int i = 4; i < 8; ++i) v.rest.release("GET", QStringLiteral("/channels/w%1/voice-states").arg(i));
  ASSERT_TRUE(waitUntil([&] { return v.rest.waiting("GET", "/channels/w8/voice-states") == 1; }, 5000));
  v.rest.release("GET", "/channels/w8/voice-states");
  ASSERT_TRUE(v.finished(loading));
  EXPECT_EQ(v.h.notifications, atStart + 3);
  EXPECT_EQ(v.rest.count("GET", "/channels/t/voice-states"), 0);
}

TEST(VoiceStates, OpeningAnotherGuildStopsTheLoadAfterTheBatchInFlight) {
  VoiceScene v;
  Json channels = Json::array();
  for (int i = 0; i < 6; ++i)
    channels.push_back({{"id", "w" + std::to_string(i)}, {"guild_id", "g1"}, {"type", "voice"}});
  const Guild guild(Json{{"id", "g1"}, {"name", "First"}, {"channels", channels}});
  for (int i = 0; i < 4; ++i) v.rest.hold("GET", QStringLiteral("/channels/w%1/voice-states").arg(i));
  Running loading = v.start(v.voice()._loadVoiceStates(guild));
  ASSERT_TRUE(v.arrived("GET", "/channels/w3/voice-states"));
  v.h.openGuildChannel(1, 0);
  for (int i = 0; i < 4; ++i) v.rest.release("GET", QStringLiteral("/channels/w%1/voice-states").arg(i));
  ASSERT_TRUE(v.finished(loading));
  EXPECT_TRUE(v.voice().voiceStates().contains("w3")) << "the batch in flight is kept";
  EXPECT_EQ(v.rest.count("GET", "/channels/w4/voice-states"), 0);
}

TEST(VoiceStates, ALoadThatAnswersAfterTheAccountLeftIsDropped) {
  VoiceScene v;
  const Guild guild = v.s().community().guilds().first();
  v.rest.on("GET", "/channels/v1/voice-states", Json::array({{{"user_id", "5"}, {"channel_id", "v1"}}}));
  v.rest.hold("GET", "/channels/v1/voice-states");
  Running loading = v.start(v.voice()._loadVoiceStates(guild));
  ASSERT_TRUE(v.arrived("GET", "/channels/v1/voice-states"));
  v.h.signIn(QStringLiteral("7"));
  v.rest.release("GET", "/channels/v1/voice-states");
  ASSERT_TRUE(v.finished(loading));
  EXPECT_TRUE(v.voice().voiceStateFor(QStringLiteral("5")).empty());
}

TEST(VoiceStates, APersonWhoMovedWhileAListLoadedIsFoundAndRemovedEverywhere) {
  VoiceScene v;
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v2"}, {"user_id", "5"}, {"self_mute", true}});
  // A list answered late still names the person in v1.
  v.voice().storeVoiceStates(QStringLiteral("v1"), {Json{{"user_id", "5"}, {"channel_id", "v1"}}});
  EXPECT_FALSE(v.voice().voiceStateFor(QStringLiteral("5")).empty());
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v2"}, {"user_id", "5"}, {"left", true}});
  EXPECT_TRUE(v.voice().voiceStateFor(QStringLiteral("5")).empty());
  EXPECT_FALSE(v.voice().voiceStates().value("v1").contains("5"));
  EXPECT_FALSE(v.voice().voiceStates().value("v2").contains("5"));
}

// An update in the person's own channel changes their record where it is
// and moves them last; a list loaded over the channel, a move and a leave
// after it find each person where the latest of them put them.
TEST(VoiceStates, UpdatesMoveTheirPersonLastAndEachIsFoundAfterAReloadAndAMove) {
  VoiceScene v;
  const auto users = [&](const char* channel) { return v.voice().voiceStates().value(channel).users(); };
  const auto of = [&](const char* user) { return v.voice().voiceStateFor(QString::fromLatin1(user)); };
  for (const char* id : {"5", "6", "7"}) v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", id}});
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "5"}, {"self_mute", true}});
  EXPECT_EQ(users("v1"), (QStringList{"6", "7", "5"}));
  EXPECT_EQ(field(of("5"), "self_mute"), true);
  EXPECT_EQ(stringAt(of("6"), "user_id"), QStringLiteral("6"));

  v.voice().storeVoiceStates(QStringLiteral("v1"), {Json{{"user_id", "7"}, {"channel_id", "v1"}},
                                                    Json{{"user_id", "5"}, {"channel_id", "v1"}, {"self_deaf", true}}});
  EXPECT_TRUE(of("6").empty());
  EXPECT_EQ(field(of("5"), "self_deaf"), true);
  EXPECT_TRUE(field(of("5"), "self_mute").is_null()) << "the loaded record replaces the one before";
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "7"}, {"self_mute", true}});
  EXPECT_EQ(users("v1"), (QStringList{"5", "7"}));
  EXPECT_EQ(field(of("7"), "self_mute"), true);
  EXPECT_EQ(field(of("5"), "self_deaf"), true);

  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v2"}, {"user_id", "5"}});
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v2"}, {"user_id", "5"}, {"self_video", true}});
  EXPECT_EQ(users("v1"), QStringList{"7"});
  EXPECT_EQ(users("v2"), QStringList{"5"});
  EXPECT_EQ(stringAt(of("5"), "channel_id"), QStringLiteral("v2"));
  EXPECT_EQ(field(of("5"), "self_video"), true);
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "7"}, {"left", true}});
  EXPECT_TRUE(of("7").empty());
  EXPECT_TRUE(users("v1").isEmpty());
  EXPECT_EQ(stringAt(of("5"), "channel_id"), QStringLiteral("v2"));
}

TEST(VoiceStates, LookupReadsNestedUsersAndNobodyHasNoFlags) {
  VoiceScene v;
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user", {{"id", "6"}}}, {"server_mute", true}});
  EXPECT_EQ(field(v.voice().voiceStateFor(QStringLiteral("6")), "server_mute"), true);
  EXPECT_TRUE(v.voice().voiceStateFor(QStringLiteral("nobody")).empty());
  EXPECT_FALSE(v.voice().serverMuted());
  EXPECT_FALSE(v.voice().serverDeafened());
  EXPECT_FALSE(v.voice().serverScreenBlocked());
}

// Who counts as sharing a screen: the voice state, the facade's row or the
// current call says so; a camera alone does not.
struct SharingCase {
  const char* name;
  std::function<void(VoiceScene&)> arrange;
  bool sharing;
};

VoicePerson publishing(bool screen) {
  VoicePerson p = person("6", "Six");
  p.publications.push_back(VoicePublication{QStringLiteral("TR_1"), QStringLiteral("pub"), std::nullopt, screen, false,
                                            QStringLiteral("track-1"), std::nullopt});
  return p;
}

class VoiceSharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(VoiceSharing, FollowsTheVoiceStateTheFacadeAndTheCall) {
  VoiceScene v;
  GetParam().arrange(v);
  EXPECT_EQ(v.voice().participantSharing(QStringLiteral("6")), GetParam().sharing);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, VoiceSharing,
    ::testing::Values(
        SharingCase{"VoiceStateScreen",
                    [](VoiceScene& v) {
                      v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "6"}, {"screen", true}});
                    },
                    true},
        SharingCase{"ScreenTrack",
                    [](VoiceScene& v) {
                      VoicePerson p = person("6", "Six");
                      p.screenTrack = QStringLiteral("screen-track");
                      v.h.voice->people = {p};
                    },
                    true},
        SharingCase{"ScreenStream",
                    [](VoiceScene& v) {
                      VoicePerson p = person("6", "Six");
                      p.stream = QStringLiteral("screen-stream");
                      v.h.voice->people = {p};
                    },
                    true},
        SharingCase{"StreamId",
                    [](VoiceScene& v) {
                      VoicePerson p = person("6", "Six");
                      p.streamId = QStringLiteral("stream-6");
                      v.h.voice->people = {p};
                    },
                    true},
        SharingCase{"ScreenPublication", [](VoiceScene& v) { v.h.voice->people = {publishing(true)}; }, true},
        SharingCase{"CameraOnly", [](VoiceScene& v) { v.h.voice->people = {publishing(false)}; }, false},
        SharingCase{"CallParticipantScreen",
                    [](VoiceScene& v) {
                      ASSERT_TRUE(v.voice().makeCallCurrent(Json{
                          {"id", "k1"}, {"participants", Json::array({{{"user", {{"id", "6"}}}, {"screen", true}}})}}));
                    },
                    true},
        SharingCase{"UnknownPerson", [](VoiceScene& v) { v.h.voice->people = {person("7", "Seven")}; }, false}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
