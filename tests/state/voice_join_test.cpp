// Joining and leaving a voice channel: the checks, the admission and what
// the facade is told, the shortcut for the joined channel, failures that put
// the page back, joins and leaves that overtake a join at each of its
// waits, the stage's mute, push-to-talk, and the ownership a leave gives
// back.
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "data/media_transfer_required.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// Follows one plain join to its end. The server's admission supplies the ownership id and the
// limits, the engine is set up and joined, and the state report and the join sound follow.
TEST(VoiceJoin, AdmitsTheSessionConfiguresAndJoinsTheFacadeThenReportsTheState) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  VoiceArea& voice = v.voice();
  ASSERT_TRUE(voice.voiceChannel().has_value());
  EXPECT_EQ(voice.voiceChannel()->id(), QStringLiteral("v1"));
  EXPECT_FALSE(voice.joiningVoice());
  EXPECT_EQ(voice.heldMediaOwnership(), std::optional<QString>(QStringLiteral("own-1")));
  EXPECT_EQ(stringAt(voice.voiceLimits(), "max_screen"), QStringLiteral("1080p60"));
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("voice"));
  EXPECT_EQ(v.rest.lastBody("POST", "/voice/join"), Json({{"channel_id", "v1"}, {"p2p", true}}));
  // The order matters: the engine is configured before it joins, and the deafen state is applied
  // after the join.
  EXPECT_EQ(v.h.voice->calls.mid(0, 3), (QStringList{"configure", "join:v1:open", "deafen:off"}));
  ASSERT_FALSE(v.h.voice->configured.empty());
  EXPECT_TRUE(field(v.h.voice->configured.back(), "participant_audio").is_object());
  EXPECT_EQ(field(v.h.voice->configured.back(), "noise_mode"), "off");
  ASSERT_EQ(v.h.noise->applied.size(), 1u);
  EXPECT_EQ(v.h.noise->applied[0], -50.0);
  // The report may still be on its way when the join returns, so it is waited for, as is the sound
  // below.
  ASSERT_TRUE(waitUntil([&] { return v.rest.count("POST", "/voice/state") == 1; }, 5000));
  EXPECT_TRUE(waitUntil([&] { return v.h.alerts->sounds.contains("join"); }, 5000));
  EXPECT_EQ(v.h.prefs().getBool(QStringLiteral("mission:call:1")), std::optional<bool>(true));
  // The operation count is back at zero, so nothing the join started is still held as running.
  EXPECT_EQ(voice.pendingMediaOperations(), 0);
}

// Joining the same connected channel again sends no second admission and no second engine join; it
// only changes the page from chat back to voice.
TEST(VoiceJoin, TheJoinedAndConnectedChannelOnlyShowsTheVoicePageAgain) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.s().navigation().showPage(QStringLiteral("chat"));
  const int joins = v.rest.count("POST", "/voice/join");
  await(v.voice().joinVoice(v.channel(QStringLiteral("v1"))));
  EXPECT_EQ(v.rest.count("POST", "/voice/join"), joins);
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("voice"));
  EXPECT_EQ(v.h.voice->calls.count("join:v1:open"), 1);
}

// A reason to refuse a join. The channel name "none" stands for a voice channel made on the spot
// that belongs to no guild.
struct RefusalCase {
  const char* name;
  const char* channel;
  // Changes the scene before the attempt. It may be null, and the test checks for that because
  // calling an empty std::function throws.
  std::function<void(VoiceScene&)> setup;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class VoiceJoinRefusals : public testing::TestWithParam<RefusalCase> {};

// All refusals look alike to the caller: the code forbidden with the noPermission text. The page
// and the media generation are compared with their values from before the attempt, to show that
// the check comes before any change.
TEST_P(VoiceJoinRefusals, FailForbiddenWithoutTouchingAnything) {
  VoiceScene v;
  // The target is picked before the setup runs, because signing out or in again may change which
  // channels the scene can find.
  const Channel target = QString::fromLatin1(GetParam().channel) == QLatin1String("none")
                             ? Channel(Json{{"id", "v9"}, {"type", "voice"}})
                             : v.channel(QString::fromLatin1(GetParam().channel));
  if (GetParam().setup) GetParam().setup(v);
  // Read after the setup, which may itself move the page or the generation.
  const QString page = v.s().navigation().page();
  const qint64 generation = v.voice().mediaGeneration();
  try {
    await(v.voice().joinVoice(target));
    ADD_FAILURE() << "joined";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("forbidden"));
    EXPECT_EQ(error.message(), v.s().t(QStringLiteral("noPermission")));
  }
  EXPECT_EQ(v.rest.count("POST", "/voice/join"), 0);
  EXPECT_FALSE(v.voice().voiceChannel().has_value());
  EXPECT_EQ(v.s().navigation().page(), page);
  EXPECT_EQ(v.voice().mediaGeneration(), generation) << "a refused join counts nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Checks, VoiceJoinRefusals,
    testing::Values(RefusalCase{"a_text_channel", "c1", nullptr}, RefusalCase{"no_guild", "none", nullptr},
                    RefusalCase{"without_the_join_permission", "v3", [](VoiceScene& v) { v.h.openGuildChannel(1, 0); }},
                    RefusalCase{"guardian_locked", "v1",
                                [](VoiceScene& v) {
                                  v.h.signInLocally(QStringLiteral("1"), Json{{"guardian_link", "required"}});
                                  // The new sign-in needs the scene's data again, so that the
                                  // refusal comes from the guardian lock and not from a missing
                                  // channel.
                                  v.seed();
                                }},
                    RefusalCase{"signed_out", "v1", [](VoiceScene& v) { await(v.s().logout(false)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's 404 is turned into the client's own error, voice_unavailable with status 0. The
// page and the preview must both return to what they were.
TEST(VoiceJoin, ANotFoundAnswerIsVoiceUnavailableAndPutsThePageBack) {
  VoiceScene v;
  await(v.s().navigation().selectChannel(v.channel(QStringLiteral("v1"))));
  // Selecting v1 sets the preview, and going to chat gives a page that differs from voice, so a
  // page that was not put back would be noticed.
  v.s().navigation().showPage(QStringLiteral("chat"));
  v.rest.fail("POST", "/voice/join", 404, "not_found");
  try {
    await(v.voice().joinVoice(v.channel(QStringLiteral("v1"))));
    ADD_FAILURE() << "joined";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("voice_unavailable"));
    EXPECT_EQ(error.status(), 0);
  }
  v.settle();
  EXPECT_FALSE(v.voice().voiceChannel().has_value());
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("chat"));
  EXPECT_EQ(v.s().navigation().voicePreviewId(), std::optional<QString>(QStringLiteral("v1")));
  EXPECT_EQ(v.rest.count("POST", "/voice/leave"), 0) << "nothing was obtained";
}

// The 409 with transfer_required becomes an exception that carries the retry. Nothing is joined
// until the caller runs it, and only then does the request contain transfer.
TEST(VoiceJoin, AnotherDeviceHoldingTheSessionAsksToMoveItAndTheRetryTransfers) {
  VoiceScene v;
  v.rest.fail("POST", "/voice/join", 409, "conflict", {{"transfer_required", true}});
  std::function<QCoro::Task<void>()> transfer;
  try {
    await(v.voice().joinVoice(v.channel(QStringLiteral("v1"))));
    ADD_FAILURE() << "joined";
  } catch (const MediaTransferRequired& required) {
    // Copied out because the exception is gone once the handler ends, while the retry is run
    // later.
    transfer = required.transfer();
  }
  v.settle();
  EXPECT_FALSE(v.voice().voiceChannel().has_value());
  ASSERT_TRUE(transfer);
  // Replaces the prepared 409, which would otherwise refuse the retry as well.
  v.answerDefaults();
  await(transfer());
  v.settle();
  EXPECT_EQ(v.rest.lastBody("POST", "/voice/join"), Json({{"channel_id", "v1"}, {"p2p", true}, {"transfer", true}}));
  ASSERT_TRUE(v.voice().voiceChannel().has_value());
  EXPECT_EQ(v.voice().heldMediaOwnership(), std::optional<QString>(QStringLiteral("own-1")));
}

// The admission has already handed out own-1 when the engine throws. The caller gets the engine's
// error, and the ownership still has to go back to the server.
TEST(VoiceJoin, AnEngineThatFailsAfterTheAdmissionGivesTheOwnershipBack) {
  VoiceScene v;
  v.h.voice->failJoin = true;
  EXPECT_THROW(await(v.voice().joinVoice(v.channel(QStringLiteral("v1")))), std::runtime_error);
  v.settle();
  EXPECT_FALSE(v.voice().voiceChannel().has_value());
  EXPECT_FALSE(v.voice().heldMediaOwnership().has_value());
  // Comparing the whole list proves that there was one release and that it named the right
  // ownership.
  EXPECT_EQ(v.rest.bodies("POST", "/voice/leave"), (std::vector<Json>{Json{{"media_ownership_id", "own-1"}}}));
  EXPECT_EQ(v.s().navigation().page(), QStringLiteral("chat"));
}

// Where the first join waits when the second join or the leave comes.
struct OvertakeCase {
  const char* name;
  const char* gate;  // a facade gate, or "admission" for the join request
  bool secondJoin;   // else a leave
};

void PrintTo(const OvertakeCase& c, std::ostream* os) { *os << c.name; }

class VoiceJoinOvertaken : public testing::TestWithParam<OvertakeCase> {};

// The first join is stopped at one of its waits, a second join or a leave is started, and then the
// first is let go. The later action must decide the result, while the first ends without an error
// and own-1 is released exactly once.
TEST_P(VoiceJoinOvertaken, TheNewestWinsAndTheFirstOwnershipGoesBackOnce) {
  const OvertakeCase c = GetParam();
  VoiceScene v;
  const bool admission = QString::fromLatin1(c.gate) == QLatin1String("admission");
  const Json secondReply = {{"channel_id", "v2"}, {"media_ownership_id", "own-2"}};
  // Lets the first join continue. For the admission case the order inside matters: the held
  // request must get its answer before the prepared reply is replaced.
  auto release = [&] {
    if (admission) {
      // The first request gets "own-1"; the second, sent after it on the
      // voice request chain, "own-2".
      v.rest.release("POST", "/voice/join");
      v.rest.on("POST", "/voice/join", secondReply);
    } else {
      v.h.voice->gate(QString::fromLatin1(c.gate)).release();
    }
  };
  if (admission)
    v.rest.hold("POST", "/voice/join");
  else
    v.h.voice->gate(QString::fromLatin1(c.gate)).hold();
  // Started and not awaited, since it cannot finish while its gate is held.
  Running first = v.start(v.voice().joinVoice(v.channel(QStringLiteral("v1"))));
  if (admission) {
    ASSERT_TRUE(v.arrived("POST", "/voice/join"));
  } else {
    // Makes sure the first join has really reached the chosen wait before anything overtakes it.
    ASSERT_TRUE(waitUntil([&] { return v.h.voice->gate(QString::fromLatin1(c.gate)).waiting() == 1; }, 5000));
    // At the engine's gates the first join already has own-1, so the reply can be changed now and
    // only the second join will get own-2.
    v.rest.on("POST", "/voice/join", secondReply);
  }

  Running overtaking =
      c.secondJoin ? v.start(v.voice().joinVoice(v.channel(QStringLiteral("v2")))) : v.start(v.voice().leaveVoice());
  // Released only after the overtaking action has begun, so the first join wakes up to find itself
  // outdated.
  release();
  ASSERT_TRUE(v.finished(overtaking));
  ASSERT_TRUE(v.finished(first));
  EXPECT_FALSE(*first.failure) << "an overtaken join reports nothing";
  EXPECT_FALSE(*overtaking.failure);
  v.settle();

  VoiceArea& voice = v.voice();
  EXPECT_FALSE(voice.joiningVoice());
  if (c.secondJoin) {
    ASSERT_TRUE(voice.voiceChannel().has_value());
    EXPECT_EQ(voice.voiceChannel()->id(), QStringLiteral("v2"));
    EXPECT_EQ(voice.heldMediaOwnership(), std::optional<QString>(QStringLiteral("own-2")));
    EXPECT_EQ(v.s().navigation().page(), QStringLiteral("voice"));
  } else {
    EXPECT_FALSE(voice.voiceChannel().has_value());
    EXPECT_FALSE(voice.heldMediaOwnership().has_value());
  }
  // Looks at all the releases. own-1 appears once whether the first join or the overtaking action
  // gives it back, and own-2 is not released because it is either in use or was never handed out.
  const std::vector<Json> released = v.rest.bodies("POST", "/voice/leave");
  EXPECT_EQ(std::count(released.begin(), released.end(), Json{{"media_ownership_id", "own-1"}}), 1);
  EXPECT_EQ(std::count(released.begin(), released.end(), Json{{"media_ownership_id", "own-2"}}), 0);
  // The overtaken join must take itself off the count too, or this would stay above zero.
  EXPECT_EQ(voice.pendingMediaOperations(), 0);
}

// Four waits, each with a join and with a leave, make eight cases.
INSTANTIATE_TEST_SUITE_P(EachWait, VoiceJoinOvertaken,
                         testing::Values(OvertakeCase{"join_at_the_admission", "admission", true},
                                         OvertakeCase{"leave_at_the_admission", "admission", false},
                                         OvertakeCase{"join_at_the_configuration", "configure", true},
                                         OvertakeCase{"leave_at_the_configuration", "configure", false},
                                         OvertakeCase{"join_at_the_facade_join", "join", true},
                                         OvertakeCase{"leave_at_the_facade_join", "join", false},
                                         OvertakeCase{"join_at_the_deafen", "deafen", true},
                                         OvertakeCase{"leave_at_the_deafen", "deafen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceJoin, ALeaveWhileTheAdmissionRunsSendsNoReleaseOfItsOwnAndTheJoinReleasesWhatItGets) {
  VoiceScene v;
  v.rest.hold("POST", "/voice/join");
  Running join = v.start(v.voice().joinVoice(v.channel(QStringLiteral("v1"))));
  // The server has the request but has not answered, so the client does not know any ownership id
  // at this point.
  ASSERT_TRUE(v.arrived("POST", "/voice/join"));
  Running leaving = v.start(v.voice().leaveVoice());
  // The leave's own release waits behind the join request on the chain, and
  // has nothing to send: the join holds no ownership yet.
  EXPECT_EQ(v.rest.count("POST", "/voice/leave"), 0);
  v.rest.release("POST", "/voice/join");
  ASSERT_TRUE(v.finished(join));
  ASSERT_TRUE(v.finished(leaving));
  v.settle();
  // The join learns own-1 only after it was overtaken and returns it itself, so the list holds one
  // release and no empty one from the leave.
  EXPECT_EQ(v.rest.bodies("POST", "/voice/leave"), (std::vector<Json>{Json{{"media_ownership_id", "own-1"}}}));
}

// A reply without stage_role counts as audience. The mute is forced by the stage and not chosen by
// the user, so leaving lifts it again.
TEST(VoiceJoin, AStageJoinWithoutARoleListensMutedAndTheLeaveGivesTheMuteBack) {
  VoiceScene v;
  // Push-to-talk is switched on so that the missing key watch below can only come from the
  // audience role.
  putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
  v.rest.on("POST", "/voice/join", {{"channel_id", "s1"}, {"media_ownership_id", "own-1"}});
  v.join(QStringLiteral("s1"));
  VoiceArea& voice = v.voice();
  EXPECT_TRUE(voice.stageAudience());
  EXPECT_TRUE(voice.selfMute());
  EXPECT_TRUE(v.h.voice->calls.contains("join:s1:muted"));
  EXPECT_FALSE(v.h.pushToTalk->watching) << "the audience has no key to talk";
  await(voice.leaveVoice());
  EXPECT_FALSE(voice.selfMute());
}

// In this mode the engine is joined muted, and the key then opens and closes the microphone. The
// watch lasts from the join until the leave.
TEST(VoiceJoin, PushToTalkJoinsMutedAndTheKeyOpensTheMicrophoneWhileHeld) {
  VoiceScene v;
  putSetting(v.s(), "voice", {{"mode", "push_to_talk"}});
  putSetting(v.s(), "keybinds", {{"push_to_talk", "f5"}});
  v.join(QStringLiteral("v1"));
  EXPECT_TRUE(v.h.voice->calls.contains("join:v1:muted"));
  ASSERT_TRUE(v.h.pushToTalk->watching);
  // The configured name f5 reaches the key watcher as the number 116.
  EXPECT_EQ(v.h.pushToTalk->keys.back(), 116);
  v.h.voice->calls.clear();
  v.h.pushToTalk->press(true);
  v.h.pushToTalk->press(false);
  EXPECT_EQ(v.h.voice->calls, (QStringList{"microphone:on", "microphone:off"}));
  await(v.voice().leaveVoice());
  EXPECT_FALSE(v.h.pushToTalk->watching);
}

// The engine reports a microphone error but the join still succeeds. It starts with an open
// microphone, so the area has to set the mute flag and close it afterwards, which the order of the
// two calls shows.
TEST(VoiceJoin, AMicrophoneErrorMutesAndClosesTheMicrophoneTheJoinOpened) {
  VoiceScene v;
  v.h.voice->micError = QStringLiteral("no device");
  v.join(QStringLiteral("v1"));
  EXPECT_TRUE(v.voice().selfMute());
  const QStringList& calls = v.h.voice->calls;
  EXPECT_LT(calls.indexOf("join:v1:open"), calls.indexOf("microphone:off"));
}

// Holding the engine's leave splits the work in two. Whatever must happen at once is checked while
// it is held, and the release, the sound and the window are checked once it is done.
TEST(VoiceJoin, ALeaveSilencesAtOnceThenReleasesPlaysTheSoundAndRestoresTheWindow) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.voice->calls.clear();
  v.h.voice->gate(QStringLiteral("leave")).hold();
  Running leaving = v.start(v.voice().leaveVoice());
  // Before anything waits: the microphone is silent and the flags are clear.
  EXPECT_EQ(v.h.voice->calls, (QStringList{"silence", "leave"}));
  // The channel and the ownership are cleared although the engine has not finished leaving, so
  // other code does not see the user as still joined.
  EXPECT_FALSE(v.voice().voiceChannel().has_value());
  EXPECT_FALSE(v.voice().heldMediaOwnership().has_value());
  v.h.voice->gate(QStringLiteral("leave")).release();
  ASSERT_TRUE(v.finished(leaving));
  EXPECT_EQ(v.rest.lastBody("POST", "/voice/leave"), Json({{"media_ownership_id", "own-1"}}));
  EXPECT_TRUE(v.h.alerts->sounds.contains("leave"));
  EXPECT_EQ(v.h.presentation->restores, 1);
  ASSERT_FALSE(v.h.presentation->overlays.empty());
  // The last overlay update has to hide it, or it would stay on screen after the call.
  EXPECT_FALSE(v.h.presentation->overlays.back().visible);
}

TEST(VoiceJoin, ALocalLeaveReleasesNothingAndPlaysNoSoundButRestoresTheWindow) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  // The argument false makes the leave local: the server is not told and there is no sound, but
  // the window is still restored.
  await(v.voice().leaveVoice(false));
  EXPECT_EQ(v.rest.count("POST", "/voice/leave"), 0);
  EXPECT_FALSE(v.h.alerts->sounds.contains("leave"));
  EXPECT_EQ(v.h.presentation->restores, 1);
}

// A failed release must not lose the ownership id. It is tried twice, then kept in a pending list
// and sent again after the connection returns; a logout empties the list.
TEST(VoiceJoin, AReleaseRefusedTwiceIsSentAgainWhenTheGatewayIsBackAndForgottenAtLogout) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.rest.fail("POST", "/voice/leave", 503, "unavailable");
  // The leave itself does not throw, although the server refuses both attempts.
  await(v.voice().leaveVoice());
  EXPECT_EQ(v.rest.count("POST", "/voice/leave"), 2);
  EXPECT_EQ(v.voice().pendingOwnershipReleases(), QStringList{"own-1"});
  // The server accepts the release from here on, so the third request can clear the list.
  v.rest.on("POST", "/voice/leave", Json::object());
  v.s().desktop().onlineChanged(false);
  // Coming back online triggers the resend, which makes the third request in all.
  v.s().desktop().onlineChanged(true);
  ASSERT_TRUE(waitUntil([&] { return v.rest.count("POST", "/voice/leave") == 3; }, 5000));
  v.settle();
  EXPECT_TRUE(v.voice().pendingOwnershipReleases().isEmpty());

  v.join(QStringLiteral("v1"));
  v.rest.fail("POST", "/voice/leave", 503, "unavailable");
  await(v.voice().leaveVoice());
  EXPECT_EQ(v.voice().pendingOwnershipReleases(), QStringList{"own-1"});
  // The pending id belongs to the session that ends here, so it is dropped and not kept for the
  // next one.
  await(v.s().logout(false));
  EXPECT_TRUE(v.voice().pendingOwnershipReleases().isEmpty());
}

TEST(VoiceJoin, AShareEndedInTheEngineClearsTheFlagsAndReportsTheState) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  await(v.voice().share(shareOf("screen:1")));
  ASSERT_TRUE(v.voice().screen());
  const int reports = v.rest.count("POST", "/voice/state");
  // The engine announces a stop by raising a revision and then calling changed(). The area has to
  // notice the new number, since nobody called share() to end it.
  v.h.voice->stopRevision = 1;
  v.h.voice->changed();
  // The flags are clear as soon as changed() returns, while the report to the server comes later
  // and is waited for.
  EXPECT_FALSE(v.voice().screen());
  EXPECT_FALSE(v.voice().shareSource().has_value());
  ASSERT_TRUE(waitUntil([&] { return v.rest.count("POST", "/voice/state") == reports + 1; }, 5000));
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "screen"), false);
}

// The engine counts the camera's stops, and the area must react only when that count grows. Here
// it goes from 0 to 1 once, and the second changed() with the count still at 1 must not turn off a
// camera that was started again.
TEST(VoiceJoin, ACameraThatEndedInTheEngineClearsTheFlagAndReportsTheState) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  await(v.voice().toggleCamera());
  ASSERT_TRUE(v.voice().video());
  const int reports = v.rest.count("POST", "/voice/state");
  // Anything else that changes leaves the camera on.
  v.h.voice->changed();
  EXPECT_TRUE(v.voice().video());
  v.h.voice->cameraStops = 1;
  v.h.voice->changed();
  EXPECT_FALSE(v.voice().video());
  ASSERT_TRUE(waitUntil([&] { return v.rest.count("POST", "/voice/state") == reports + 1; }, 5000));
  EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/state"), "video"), false);
  // The same revision again is no new stop.
  await(v.voice().toggleCamera());
  v.h.voice->changed();
  EXPECT_TRUE(v.voice().video());
}

// The people are handed to the overlay even while the setting is off; the setting decides only
// whether it is visible. Turning it on takes effect at the next change the engine reports.
TEST(VoiceJoin, TheOverlayShowsTheParticipantsAndIsHiddenWithoutItsSetting) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.h.voice->people = {person("1", "Me", true), person("2", "Ana", false, true)};
  putSetting(v.s(), "call_overlay", false);
  v.h.voice->changed();
  ASSERT_FALSE(v.h.presentation->overlays.empty());
  // A reference into the list of overlays. The later changed() adds to that list, so it should not
  // be read after that point.
  const auto& hidden = v.h.presentation->overlays.back();
  EXPECT_FALSE(hidden.visible);
  ASSERT_EQ(hidden.people.size(), 2u);
  // Each participant is reduced to a name and the two flags for speaking and muted.
  EXPECT_EQ(hidden.people[0], Json({{"name", "Me"}, {"speaking", true}, {"muted", false}}));
  putSetting(v.s(), "call_overlay", true);
  v.h.voice->changed();
  EXPECT_TRUE(v.h.presentation->overlays.back().visible);
}

// Warming up is optional, so an engine error stays inside and the caller's await returns normally.
// The recorded call proves that the attempt was made.
TEST(VoiceJoin, AWarmUpThatFailsIsOnlyWrittenDown) {
  VoiceScene v;
  v.h.voice->failPrepare = true;
  EXPECT_NO_THROW(await(v.voice().warmVoiceConnection()));
  EXPECT_TRUE(v.h.voice->calls.contains("prepare"));
}

}  // namespace
}  // namespace kivora::test
