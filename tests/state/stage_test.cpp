// Stage channels and voice moderation: the role a join brings, stage actions
// and the replies that still apply, a moderator's mute, deafen and screen
// stop, and the local per-person mutes.
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// Scripts the answer to the join request before joining, because the join consumes it. A null role
// leaves "stage_role" out of the reply instead of sending an empty one. The "own-1" given here has
// to come back later as "media_ownership_id" in the stage actions.
void joinStage(VoiceScene& v, const char* role) {
  Json reply = {{"channel_id", "s1"}, {"media_ownership_id", "own-1"}};
  if (role) reply["stage_role"] = role;
  v.rest.on("POST", "/voice/join", reply);
  v.join(QStringLiteral("s1"));
}

// Builds a complete stage reply and then lays `extra` over it key by key, so a test can add a
// field such as "server_mute" or replace one of the four defaults.
Json stageReply(const char* user, const char* role, Json extra = Json::object()) {
  Json r = {{"channel_id", "s1"}, {"user_id", user}, {"stage", true}, {"stage_role", role}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

TEST(Stage, AJoinWithoutARoleIsAudienceAndMuted) {
  VoiceScene v;
  joinStage(v, nullptr);
  EXPECT_TRUE(v.voice().stageAudience());
  EXPECT_TRUE(v.voice().selfMute());
  // The reply named no role, so the value in the user's own record must have been filled in by the
  // state.
  EXPECT_EQ(field(v.voice().voiceStateFor(QStringLiteral("1")), "stage_role"), "audience");
}

TEST(Stage, AcceptingAnInvitationSendsItsTimeAndASpeakerReplyUnmutes) {
  VoiceScene v;
  joinStage(v, "audience");
  v.rest.on("POST", "/channels/s1/stage", stageReply("1", "speaker"));
  // Forgets the calls that came from joining, so that the last call checked below can only come
  // from the action.
  v.h.voice->calls.clear();
  await(v.voice().stageAction(QStringLiteral("accept"), QStringLiteral("2024-05-01T10:00:00Z")));
  // Compares the whole body, so an additional field would fail as well as a missing one. The
  // ownership id is the one the join reply brought, and the time is the second argument passed
  // through unchanged.
  EXPECT_EQ(v.rest.lastBody("POST", "/channels/s1/stage"),
            Json({{"action", "accept"}, {"media_ownership_id", "own-1"}, {"invited_at", "2024-05-01T10:00:00Z"}}));
  EXPECT_FALSE(v.voice().stageAudience());
  EXPECT_FALSE(v.voice().selfMute());
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("microphone:on"));
  // The unmute has to reach the service too; a change of the local flag alone would leave the
  // others seeing the user as muted.
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "self_mute"), false);
}

// One circumstance that may keep the microphone closed. `setup` creates it after the user has
// joined as audience and before the invitation is accepted; a null `setup` is the plain case in
// which the microphone opens.
struct SpeakerCase {
  const char* name;
  std::function<void(VoiceScene&)> setup;
  bool opens;
};

void PrintTo(const SpeakerCase& c, std::ostream* os) { *os << c.name; }

class StageSpeaker : public testing::TestWithParam<SpeakerCase> {};

TEST_P(StageSpeaker, BecomingASpeakerOpensTheMicrophoneOnlyWhenNothingHoldsItClosed) {
  VoiceScene v;
  joinStage(v, "audience");
  // Calling an empty std::function throws, so the case without a setup has to be skipped here.
  if (GetParam().setup) GetParam().setup(v);
  // The reply says outright that there is no server mute, which leaves the setup as the only
  // reason for a closed microphone.
  v.rest.on("POST", "/channels/s1/stage", stageReply("1", "speaker", {{"server_mute", false}}));
  // Cleared after the setup, since deafening or joining may record calls of its own and the check
  // below searches the whole list.
  v.h.voice->calls.clear();
  await(v.voice().stageAction(QStringLiteral("accept"), QStringLiteral("t")));
  EXPECT_EQ(v.h.voice->calls.contains("microphone:on"), GetParam().opens);
}

// The last argument turns each case name into a test name suffix, so names must be unique and keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Holds, StageSpeaker,
                         testing::Values(SpeakerCase{"nothing", nullptr, true},
                                         SpeakerCase{"push_to_talk",
                                                     [](VoiceScene& v) {
                                                       putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
                                                     },
                                                     false},
                                         SpeakerCase{"deafened", [](VoiceScene& v) { await(v.voice().toggleDeaf()); },
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stage, AModeratorsInviteForAnotherUserAppliesOnlyTheirReply) {
  VoiceScene v;
  joinStage(v, "speaker");
  v.rest.on("POST", "/channels/s1/stage", stageReply("5", "audience", {{"stage_invited_at", "t"}}));
  await(v.voice().stageAction(QStringLiteral("invite"), std::nullopt, QStringLiteral("5")));
  // The third argument of the action names its target and travels as "user_id"; the missing time
  // is given as nullopt.
  EXPECT_EQ(field(v.rest.lastBody("POST", "/channels/s1/stage"), "user_id"), "5");
  EXPECT_EQ(field(v.voice().voiceStateFor(QStringLiteral("5")), "stage_invited_at"), "t");
  // A reply about someone else than the target is not applied.
  v.rest.on("POST", "/channels/s1/stage", stageReply("6", "speaker"));
  await(v.voice().stageAction(QStringLiteral("invite"), std::nullopt, QStringLiteral("5")));
  // An unknown user gives an empty record, so this shows that the reply about "6" created none.
  EXPECT_TRUE(v.voice().voiceStateFor(QStringLiteral("6")).empty());
}

TEST(Stage, AReplyThatArrivesAfterTheUserLeftIsDropped) {
  VoiceScene v;
  joinStage(v, "audience");
  v.rest.on("POST", "/channels/s1/stage", stageReply("1", "speaker"));
  // Keeps the reply back so that leaving can finish while the action is still waiting. Without the
  // hold the reply would be applied before the user leaves.
  v.rest.hold("POST", "/channels/s1/stage");
  Running asking = v.start(v.voice().stageAction(QStringLiteral("request")));
  // The request must already be on its way before leaving; otherwise the test would not cover a
  // late reply.
  ASSERT_TRUE(v.arrived("POST", "/channels/s1/stage"));
  await(v.voice().leaveVoice());
  v.rest.release("POST", "/channels/s1/stage");
  ASSERT_TRUE(v.finished(asking));
  // The record can still be read after leaving and keeps its old role. "speaker" here would mean
  // that the late reply was written.
  EXPECT_EQ(field(v.voice().voiceStateFor(QStringLiteral("1")), "stage_role"), "audience");
}

TEST(Stage, StageActionsNeedAConnectedStageAndModerationThePermission) {
  VoiceScene v;
  // Refused for want of any connection; the second attempt below is refused although connected,
  // because "v1" was not joined as a stage.
  EXPECT_THROW(await(v.voice().stageAction(QStringLiteral("request"))), ApiError);
  v.join(QStringLiteral("v1"));
  EXPECT_THROW(await(v.voice().stageAction(QStringLiteral("request"))), ApiError);
  v.h.openGuildChannel(1, 0);
  try {
    await(v.voice().moderateVoice(QStringLiteral("5"), Json{{"mute", true}}));
    // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW because
    // the error's code is checked as well.
    ADD_FAILURE() << "moderated";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("forbidden"));
  }
  // The refusal is decided locally: no request for the member may have gone out.
  EXPECT_EQ(v.rest.count("PATCH", "/guilds/g2/members/5/voice"), 0);
}

TEST(Stage, AModerationReplyReplacesTheMembersRecordInItsChannel) {
  VoiceScene v;
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "5"}});
  v.rest.on("PATCH", "/guilds/g1/members/5/voice", {{"channel_id", "v1"}, {"user_id", "5"}, {"server_mute", true}});
  const qint64 before = v.voice().voiceStatesRevision();
  await(v.voice().moderateVoice(QStringLiteral("5"), Json{{"mute", true}}));
  EXPECT_EQ(v.rest.lastBody("PATCH", "/guilds/g1/members/5/voice"), Json({{"mute", true}}));
  EXPECT_EQ(field(v.voice().voiceStateFor(QStringLiteral("5")), "server_mute"), true);
  // One reply counts as one change, so watchers of the revision are told once.
  EXPECT_EQ(v.voice().voiceStatesRevision(), before + 1);
  // This reply lacks "channel_id", so there is no channel to file the record under. The
  // "server_mute" of true from the first reply has to survive it.
  v.rest.on("PATCH", "/guilds/g1/members/5/voice", {{"user_id", "5"}, {"server_mute", false}});
  await(v.voice().moderateVoice(QStringLiteral("5"), Json{{"mute", false}}));
  EXPECT_EQ(field(v.voice().voiceStateFor(QStringLiteral("5")), "server_mute"), true) << "no channel, no change";
}

TEST(Stage, AModeratorsBlockWhileSharingStopsTheShare) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  await(v.voice().share(shareOf("screen:1", true)));
  ASSERT_TRUE(v.voice().broadcasting());
  // The reply concerns the user's own id, so it has to end the local share as well as update the
  // record.
  v.rest.on("DELETE", "/guilds/g1/members/1/voice/screen",
            {{"channel_id", "v1"}, {"user_id", "1"}, {"server_screen_blocked", true}});
  await(v.voice().stopParticipantScreen(QStringLiteral("1")));
  // Lets the work set off by the reply finish before the share is checked.
  v.settle();
  EXPECT_FALSE(v.voice().screen());
  EXPECT_FALSE(v.voice().broadcasting());
  EXPECT_TRUE(v.h.voice->calls.contains("share:off"));
}

TEST(Stage, TheAudienceIsNeverSeenDuringACall) {
  VoiceScene v;
  joinStage(v, "audience");
  ASSERT_TRUE(v.voice().stageAudience());
  ASSERT_TRUE(v.voice().makeCallCurrent(VoiceScene::callRecord("k1", "d1", "joined")));
  // No stage reply arrives in between: making the call current is enough to turn the answer to
  // false.
  EXPECT_FALSE(v.voice().stageAudience());
}

TEST(Stage, ALocalMuteRemembersTheVolumeItSilenced) {
  VoiceScene v;
  v.settle();
  // Counted after settling, so the requests made at start are already included and any later one
  // would show as a difference.
  const int asked = v.rest.total();
  await(v.voice().setParticipantVolume(QStringLiteral("5"), 0.6));
  await(v.voice().toggleParticipantMute(QStringLiteral("5")));
  EXPECT_EQ(v.voice().participantVolume(QStringLiteral("5")), 0.0);
  // The second toggle has to bring back 0.6, not a full volume: 0.6 becomes 0.0 on the first
  // toggle and 0.6 again on this one.
  await(v.voice().toggleParticipantMute(QStringLiteral("5")));
  EXPECT_DOUBLE_EQ(v.voice().participantVolume(QStringLiteral("5")), 0.6);
  await(v.voice().toggleParticipantScreenMute(QStringLiteral("5")));
  EXPECT_EQ(v.voice().participantScreenVolume(QStringLiteral("5")), 0.0);
  EXPECT_EQ(v.rest.total(), asked) << "local mutes tell the service nothing";
}

}  // namespace
}  // namespace kivora::test
