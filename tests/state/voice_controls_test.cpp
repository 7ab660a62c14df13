// The user's own media in a voice channel: mute and deafen with their
// sounds, the camera's refusals, the screen share's quality, broadcast
// thumbnail and moderation, the speakerphone and the stream data saver.
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// The facade's calls are cleared after the join, so the exact list shows that muting does one
// thing to the engine. The sound is compared as the latest one, because the join plays its own.
TEST(VoiceControls, MuteClosesTheMicrophoneReportsAndThenSounds) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.voice->calls.clear();
  // Joining reports the state too, so the count is taken relative to this value.
  const int reports = v.rest.count("POST", "/voice/state");
  await(v.voice().toggleMute());
  EXPECT_TRUE(v.voice().selfMute());
  EXPECT_EQ(v.h.voice->calls, QStringList{"microphone:off"});
  EXPECT_EQ(v.rest.count("POST", "/voice/state"), reports + 1);
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "self_mute"), true);
  EXPECT_EQ(v.h.alerts->sounds.last(), QStringLiteral("mute"));
  await(v.voice().toggleMute());
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("microphone:on"));
  EXPECT_EQ(v.h.alerts->sounds.last(), QStringLiteral("unmute"));
}

TEST(VoiceControls, UnmutingWithPushToTalkLeavesTheMicrophoneToTheKey) {
  VoiceScene v;
  // Set before the join, so the channel is entered in push-to-talk mode.
  putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
  v.join(QStringLiteral("v1"));
  await(v.voice().toggleMute());
  // The second toggle clears the mute flag but does not open the microphone, which in this mode is
  // left to the key.
  await(v.voice().toggleMute());
  EXPECT_FALSE(v.voice().selfMute());
  EXPECT_FALSE(v.h.voice->calls.contains("microphone:on"));
  // Held while muted, the key keeps the microphone closed.
  await(v.voice().toggleMute());
  v.h.voice->calls.clear();
  v.h.pushToTalk->press(true);
  v.h.pushToTalk->press(false);
  // Pressing and releasing both send "off": the mute wins over the key.
  EXPECT_EQ(v.h.voice->calls, (QStringList{"microphone:off", "microphone:off"}));
}

TEST(VoiceControls, TheAudienceMayNotUnmuteNorStartTheCameraButMayStopIt) {
  VoiceScene v;
  // The reply has to name the speaker role, because a stage join without a role makes the user
  // audience and the camera could not be started.
  v.rest.on("POST", "/voice/join", {{"channel_id", "s1"}, {"media_ownership_id", "own-1"}, {"stage_role", "speaker"}});
  v.join(QStringLiteral("s1"));
  await(v.voice().toggleCamera());
  ASSERT_TRUE(v.voice().video());
  v.h.voice->isConnected = false;
  // The gateway demotes the user's own account while the camera is running.
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "s1"}, {"user_id", "1"}, {"stage_role", "audience"}});
  try {
    await(v.voice().toggleMute());
    // Reached only if the toggle did not throw.
    ADD_FAILURE() << "toggled";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("forbidden"));
    EXPECT_EQ(error.message(), v.s().t(QStringLiteral("stageAudienceHint")));
  }
  // The camera is still on after the demotion, so this toggle is a stop and is allowed. The next
  // one would be a start and is refused, as is sharing the screen.
  EXPECT_NO_THROW(await(v.voice().toggleCamera()));
  EXPECT_FALSE(v.voice().video());
  EXPECT_THROW(await(v.voice().toggleCamera()), ApiError);
  EXPECT_THROW(await(v.voice().share(shareOf("screen:1"))), ApiError);
}

// The fake alerts note for each sound whether the deafened flag was set when it was asked for.
// Both sounds must be asked for with the flag clear, so deafening plays first and sets the flag
// second, and undeafening does the reverse.
TEST(VoiceControls, DeafenIsHeardBeforeTheFlagAndUndeafenAfterIt) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  // A clip is started so that deafening has something to stop; its address lies under the API
  // base.
  await(v.voice().playSoundboard(Json{{"id", "s1"}, {"url", v.rest.apiBase().toStdString() + "/clip.wav"}}));
  ASSERT_NE(v.h.soundboard, nullptr);
  const int silences = v.h.alerts->silences;
  await(v.voice().toggleDeaf());
  EXPECT_TRUE(v.voice().selfDeaf());
  EXPECT_TRUE(v.h.alerts->deafened);
  EXPECT_EQ(v.h.alerts->silences, silences + 1);
  const qsizetype deafen = v.h.alerts->sounds.indexOf("deafen");
  // indexOf gives -1 for a missing sound, and the next line uses the result as an index.
  ASSERT_GE(deafen, 0);
  EXPECT_FALSE(v.h.alerts->deafenedAtSound[deafen]) << "asked for before the flag was set";
  EXPECT_FALSE(v.h.soundboard->playing);
  EXPECT_TRUE(v.h.voice->calls.contains("deafen:on"));
  // Deafening closes the microphone as well, as its last call to the engine.
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("microphone:off"));
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "self_deaf"), true);
  await(v.voice().toggleDeaf());
  EXPECT_FALSE(v.h.alerts->deafened);
  EXPECT_EQ(v.h.alerts->sounds.last(), QStringLiteral("undeafen"));
  EXPECT_FALSE(v.h.alerts->deafenedAtSound.last()) << "asked for once the flag was cleared";
}

// Two separate refusals. The missing permission is told by its message and the teen's missing
// approval by its code, and in neither case does the engine hear of the camera.
TEST(VoiceControls, TheCameraNeedsThePermissionAndATeenTheGuardiansApproval) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.openGuildChannel(1, 0);
  try {
    await(v.voice().toggleCamera());
    ADD_FAILURE() << "camera on";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.message(), v.s().t(QStringLiteral("noPermission")));
  }
  // Undoes the permission change, so that the next refusal comes from the age group.
  v.h.openGuildChannel(0, 0);
  v.h.signInLocally(QStringLiteral("1"), Json{{"age_group", "teen"}});
  v.seed();
  try {
    await(v.voice().toggleCamera());
    ADD_FAILURE() << "camera on";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("guardian_live_required"));
  }
  EXPECT_FALSE(v.voice().video());
  EXPECT_FALSE(v.h.voice->calls.contains("camera:on"));
}

// With the camera off, switching is silently ignored: there is no error, no engine call and not
// even a notification to listeners.
TEST(VoiceControls, SwitchingTheCameraNeedsItOn) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.resetCounts();
  await(v.voice().switchCamera());
  EXPECT_FALSE(v.h.voice->calls.contains("switchCamera"));
  EXPECT_EQ(v.h.notifications, 0);
  await(v.voice().toggleCamera());
  await(v.voice().switchCamera());
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("switchCamera"));
}

// The highest quality the join reply allows, the quality the user asks for, and the one the engine
// must be given.
struct QualityCase {
  const char* name;
  Json maxScreen;  // null: no limit
  const char* asked;
  const char* shared;
};

// Lets GoogleTest print the case's name on a failure instead of the raw bytes of the struct.
void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

class VoiceControlsQuality : public testing::TestWithParam<QualityCase> {};

// The limit reaches the voice area through the join reply, and the result is read from the
// engine's last call, such as "share:screen:1@720p30".
TEST_P(VoiceControlsQuality, SharesAtTheAskedQualityOnlyWhenTheSessionAllowsIt) {
  const QualityCase c = GetParam();
  VoiceScene v;
  Json reply = {{"channel_id", "v1"}, {"media_ownership_id", "own-1"}, {"limits", Json::object()}};
  // A null limit is left out of the reply altogether, so the limits object stays empty.
  if (!c.maxScreen.is_null()) reply["limits"]["max_screen"] = c.maxScreen;
  v.rest.on("POST", "/voice/join", reply);
  v.join(QStringLiteral("v1"));
  await(v.voice().share(shareOf("screen:1", false, c.asked)));
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("share:screen:1@") + QString::fromLatin1(c.shared));
}

// A quality that is not allowed falls back to 720p30 and not to the nearest permitted one: 1080p60
// under a limit of 1080p30 becomes 720p30. A missing limit permits no high quality, and an unknown
// name gets the same fallback. 480p30 is passed on as asked.
INSTANTIATE_TEST_SUITE_P(Limits, VoiceControlsQuality,
                         testing::Values(QualityCase{"the_limit_itself", "1080p60", "1080p60", "1080p60"},
                                         QualityCase{"no_limit", nullptr, "1080p60", "720p30"},
                                         QualityCase{"the_lowest_always", "1080p60", "480p30", "480p30"},
                                         QualityCase{"above_the_limit", "1080p30", "1080p60", "720p30"},
                                         QualityCase{"an_unknown_name", "1080p60", "4k", "720p30"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceControls, ABroadcastPublishesAThumbnailNowAndEveryMinuteUntilItStops) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.voice->thumbnailBytes = QByteArray("\xff\xd8jpeg", 6);
  await(v.voice().share(shareOf("screen:1", true)));
  ASSERT_TRUE(v.voice().broadcasting());
  // The upload's own steps run on the clock too.
  auto uploads = [&](int n) {
    return waitUntil(
        [&] {
          v.h.clock.flush();
          return v.rest.count("POST", "/voice/golive/thumbnail") == n;
        },
        5000);
  };
  ASSERT_TRUE(uploads(1));
  v.h.clock.advance(VoiceArea::kThumbnailMs);
  ASSERT_TRUE(uploads(2));
  // share() without a request ends the running share.
  await(v.voice().share());
  EXPECT_FALSE(v.voice().screen());
  EXPECT_FALSE(v.voice().broadcasting());
  // Two more intervals pass, so a timer that survived the stop would show up as further uploads.
  v.h.clock.advance(VoiceArea::kThumbnailMs * 2);
  v.settle();
  EXPECT_EQ(v.rest.count("POST", "/voice/golive/thumbnail"), 2);
}

TEST(VoiceControls, APlainShareStartsNoThumbnailsAndMissingAudioIsNoted) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  // The engine has a thumbnail to give, so the absence of uploads comes from the share not being a
  // broadcast.
  v.h.voice->thumbnailBytes = QByteArray("jpeg");
  v.h.voice->screenAudio = false;
  ShareRequest request = shareOf("window:2");
  // Audio is asked for but the engine has none. The share goes on without it and only sets the
  // flag.
  request.audio = true;
  await(v.voice().share(request));
  EXPECT_TRUE(v.voice().screen());
  EXPECT_TRUE(v.voice().screenAudioMissing());
  EXPECT_EQ(v.voice().shareSource(), std::optional<QString>(QStringLiteral("window:2")));
  v.h.clock.advance(VoiceArea::kThumbnailMs);
  v.settle();
  EXPECT_EQ(v.rest.count("POST", "/voice/golive/thumbnail"), 0);
}

// A refused capture and a failed one are told apart: the refusal clears the flags and the task
// returns normally, while a real engine error reaches the caller.
TEST(VoiceControls, ARefusedCaptureEndsTheShareQuietly) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.voice->refuseShare = true;
  EXPECT_NO_THROW(await(v.voice().share(shareOf("screen:1", true))));
  EXPECT_FALSE(v.voice().screen());
  EXPECT_FALSE(v.voice().broadcasting());
  v.h.voice->refuseShare = false;
  v.h.voice->failShare = true;
  EXPECT_THROW(await(v.voice().share(shareOf("screen:1"))), std::runtime_error);
}

TEST(VoiceControls, AModeratorWhoBlocksWhileTheShareStartsStopsItAndTheShareFails) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  // Holding the gate stops the share inside the engine, which opens the gap in which the
  // moderator's block can arrive.
  v.h.voice->gate(QStringLiteral("share")).hold();
  Running sharing = v.start(v.voice().share(shareOf("screen:1")));
  // Waits until the share is really at the gate. A block that came earlier would test the refusal
  // at the start instead.
  ASSERT_TRUE(waitUntil([&] { return v.h.voice->gate(QStringLiteral("share")).waiting() == 1; }, 5000));
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "1"}, {"server_screen_blocked", true}});
  v.h.voice->gate(QStringLiteral("share")).release();
  ASSERT_TRUE(v.finished(sharing));
  // std::rethrow_exception must not be given an empty pointer, so the test stops here if the share
  // did not fail.
  ASSERT_TRUE(*sharing.failure);
  try {
    std::rethrow_exception(*sharing.failure);
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("screen_stopped_by_moderator"));
    EXPECT_EQ(error.message(), v.s().t(QStringLiteral("screenStoppedByModerator")));
  }
  EXPECT_FALSE(v.voice().screen());
  const QStringList& calls = v.h.voice->calls;
  // The engine did finish starting the share, so it has to be told to stop afterwards.
  EXPECT_GT(calls.lastIndexOf("share:off"), calls.indexOf("share:screen:1@720p30"));
  // While blocked, a new share is refused before the engine hears of it.
  const int shares = v.h.voice->calls.count();
  EXPECT_THROW(await(v.voice().share(shareOf("screen:1"))), ApiError);
  EXPECT_EQ(v.h.voice->calls.count(), shares);
}

// The title is readable from the settings at once, but no PATCH goes to the server.
TEST(VoiceControls, ATitleGoesIntoTheSettingsInMemoryOnly) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  ShareRequest request = shareOf("screen:1", true);
  request.title = QStringLiteral("Night run");
  await(v.voice().share(request));
  EXPECT_EQ(stringAt(v.s().desktop().settings(), "stream_title"), QStringLiteral("Night run"));
  EXPECT_EQ(v.rest.count("PATCH", "/users/@me/settings"), 0);
}

TEST(VoiceControls, TheSpeakerphoneAndTheDataSaverGoToTheEngine) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  await(v.voice().toggleVoiceSpeaker());
  EXPECT_TRUE(v.voice().speakerphone());
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("speakerphone:on"));
  // The join has already configured the engine, so the new configuration is counted from here.
  const size_t configured = v.h.voice->configured.size();
  // The switch goes two ways: into the stored voice settings, and to the engine as exactly one new
  // configuration that carries the value.
  await(v.voice().setStreamDataSaver(true));
  EXPECT_EQ(field(field(v.s().desktop().settings(), "voice"), "stream_data_saver"), true);
  ASSERT_EQ(v.h.voice->configured.size(), configured + 1);
  EXPECT_EQ(field(v.h.voice->configured.back(), "stream_data_saver"), true);
  await(v.voice().watchStream(QStringLiteral("5"), true));
  EXPECT_EQ(v.h.voice->calls.last(), QStringLiteral("watch:5:on"));
}

}  // namespace
}  // namespace kivora::test
