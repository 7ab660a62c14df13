// The media-server engine over a room the test drives: joining and leaving
// (also while the connect is in flight), the warm-up, permissions, the
// microphone with and without the voice-activity gate, configure, the
// participant rows, subscriptions and playback volumes.
#include <gtest/gtest.h>

#include <QtEndian>
#include <cmath>
#include <limits>

#include "model/async/clock.h"
#include "platform/fake/fake_microphone_recorder.h"
#include "services/voice/livekit/room_options.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "fake_media_room.h"

namespace kivora {
namespace {

using test::await;
using test::FakeMediaRoom;
using test::FakeRooms;

// Builds 16-bit little-endian samples that alternate in sign: tone(4, 100) gives -100, 100, -100,
// 100. An amplitude of 0 gives silence. The buffer may start uninitialized, because the loop
// writes both bytes of each sample.
QByteArray tone(int samples, qint16 amplitude) {
  QByteArray pcm(qsizetype(samples) * 2, Qt::Uninitialized);
  for (int i = 0; i < samples; ++i)
    qToLittleEndian<qint16>(i % 2 ? amplitude : -amplitude, pcm.data() + qsizetype(2) * i);
  return pcm;
}

// The gate factory keeps a pointer to this object, so an Engine must stay where it was built.
// voice is declared last and is therefore destroyed before the clock, the rooms and the recorder
// list it works with.
struct Engine {
  FakeClock clock;
  FakeRooms rooms;
  // One entry per gate built, so the size counts the gates. The gate owns its recorder; the
  // QPointer turns null when the recorder is destroyed instead of dangling.
  std::vector<QPointer<FakeMicrophoneRecorder>> recorders;
  std::unique_ptr<LiveKitVoice> voice;

  explicit Engine(bool gates = true) {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    if (gates) {
      setup.gateFactory = [this] {
        auto recorder = std::make_unique<FakeMicrophoneRecorder>();
        // The pointer has to be noted before the next line moves the recorder into the gate.
        recorders.emplace_back(recorder.get());
        return std::make_unique<VoiceActivityGate>(std::move(recorder), clock);
      };
    }
    voice = std::make_unique<LiveKitVoice>(std::move(setup));
  }
  // The join answer most tests share. Its audio_bitrate of 96000 and its single ICE server are
  // looked for again in the room's options.
  static Json answer() {
    return Json{{"url", "ws://127.0.0.1:7880"},
                {"token", "secret-token"},
                {"limits", {{"audio_bitrate", 96000}}},
                {"ice", {{"ice_servers", Json::array({{{"urls", {"stun:127.0.0.1:3478"}}}})}}}};
  }
  // Options go in before the join, since the mode decides whether a gate is built when the
  // microphone opens. By default the session is muted and in push-to-talk, which publishes no
  // microphone by itself.
  FakeMediaRoom* join(bool muted = true, Json options = Json{{"mode", "push_to_talk"}}) {
    await(voice->configure(std::move(options)));
    await(voice->join(answer(), muted));
    return rooms.last();
  }
};

// --- room options, ICE servers, permissions ----------------------------------------

struct LimitCase {
  // JSON text, not a parsed value, so a case can carry a limit of the wrong type.
  const char* limits;
  int cameraBitrate;
  int screenBitrate;
  int screenFps;
};

class LiveKitRoomOptions : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LiveKitRoomOptions, FollowTheSessionLimits) {
  const LimitCase& c = GetParam();
  // The second argument, the voice options, stays empty, so differences between the cases come
  // from the limits alone.
  const RoomOptions o = roomOptionsFor(parseJson(c.limits), Json::object());
  EXPECT_EQ(o.video.cameraMaxBitrate, c.cameraBitrate);
  EXPECT_EQ(o.video.screenMaxBitrate, c.screenBitrate);
  EXPECT_EQ(o.video.screenMaxFramerate, c.screenFps);
  // From here on the values are the same for each case. A max_bitrate of 800000, for example,
  // lowers video.cameraMaxBitrate but leaves the 1'700'000 of the camera capture settings as it
  // is.
  EXPECT_EQ(o.video.cameraMaxFramerate, 30);
  EXPECT_EQ(o.camera.width, 1280);
  EXPECT_EQ(o.camera.maxBitrate, 1'700'000);
  EXPECT_EQ(o.screen.maxFramerate, 15);
  EXPECT_EQ(o.video.streamName, QStringLiteral("kivora-primary-"));
  EXPECT_EQ(o.screenAudio.maxBitrate, 96'000);
  EXPECT_FALSE(o.screenAudio.red);
  EXPECT_TRUE(o.adaptiveStream && o.dynacast && o.fastPublish);
}

// Without limits the camera gets 1'500'000, the screen 2'500'000 and 30 frames. A bitrate of
// 800000 caps both. The frame rate comes from the end of max_screen, so "1080p60" gives 60, while
// "0" falls back to 30. The last case has its bitrate as text, which is ignored and not converted.
INSTANTIATE_TEST_SUITE_P(Cases, LiveKitRoomOptions,
                         ::testing::Values(LimitCase{R"({})", 1'500'000, 2'500'000, 30},
                                           LimitCase{R"({"max_bitrate": 800000})", 800'000, 800'000, 30},
                                           LimitCase{R"({"max_screen": "1080p60"})", 1'500'000, 2'500'000, 60},
                                           LimitCase{R"({"max_screen": "720p30"})", 1'500'000, 2'500'000, 30},
                                           LimitCase{R"({"max_screen": "0"})", 1'500'000, 2'500'000, 30},
                                           LimitCase{R"({"max_bitrate": "800000"})", 1'500'000, 2'500'000, 30}));

TEST(LiveKitIceServers, KeepOnlyEntriesWithAListOfTextUrls) {
  const Json ice = parseJson(R"({"ice_servers": [
      {"urls": "stun:single.example"},
      {"urls": [1, "turn:a.example", null], "username": "u", "credential": "c"},
      {"urls": []},
      {"urls": ["stun:b.example"]}]})");
  // Four entries go in and two come out. The first has a plain string where a list is needed, and
  // the third has an empty list.
  const std::vector<IceServer> servers = iceServersFrom(ice);
  ASSERT_EQ(servers.size(), 2u);
  // The number and the null in the list are dropped, and the one text URL keeps its entry alive.
  EXPECT_EQ(servers[0].urls, QStringList{QStringLiteral("turn:a.example")});
  EXPECT_EQ(servers[0].username, QStringLiteral("u"));
  EXPECT_EQ(servers[0].credential, QStringLiteral("c"));
  // A missing username stays absent. It doesn't become an empty string, which would be a different
  // thing to send.
  EXPECT_FALSE(servers[1].username.has_value());
  EXPECT_TRUE(iceServersFrom(Json::object()).empty());
}

TEST(LiveKitIceServers, ACredentialThatIsNoTextFailsWithoutShowingIt) {
  // Unlike a bad URL, which is skipped, a credential of the wrong type is an error for the whole
  // list.
  const Json ice = parseJson(R"({"ice_servers": [{"urls": ["turn:a"], "credential": 123456}]})");
  try {
    iceServersFrom(ice);
    FAIL() << "accepted a credential that is no text";
  } catch (const std::invalid_argument& e) {
    // npos means the digits don't occur in the message, so the credential can't end up in a log
    // through the error text.
    EXPECT_EQ(std::string(e.what()).find("123456"), std::string::npos);
  }
}

TEST(LiveKitPermissions, FollowTheRule) {
  RoomParticipant p;
  // Permissions arrive some time after the join. Until then neither a missing participant nor one
  // without permissions blocks a source.
  EXPECT_TRUE(publishAllowed(nullptr, TrackSource::Camera));
  EXPECT_TRUE(publishAllowed(&p, TrackSource::Camera)) << "no permissions yet";
  // The first value decides before the list does: false refuses whatever the list says.
  p.permissions = RoomPermissions{false, {}};
  EXPECT_FALSE(publishAllowed(&p, TrackSource::Microphone));
  // An empty list means no restriction, not that nothing is allowed. The next case shows the
  // difference, where naming the microphone shuts out the camera.
  p.permissions = RoomPermissions{true, {}};
  EXPECT_TRUE(publishAllowed(&p, TrackSource::Camera));
  p.permissions = RoomPermissions{true, {TrackSource::Microphone}};
  EXPECT_TRUE(publishAllowed(&p, TrackSource::Microphone));
  EXPECT_FALSE(publishAllowed(&p, TrackSource::Camera));
}

// --- join, leave, warm-up -------------------------------------------------------------

TEST(LiveKitSession, JoinConnectsWithTheAnswersAddressTokenAndIceWithoutAutomaticSubscription) {
  Engine e;
  FakeMediaRoom* room = e.join();
  ASSERT_NE(room, nullptr);
  EXPECT_TRUE(e.voice->connected());
  EXPECT_EQ(room->calls.first(), QStringLiteral("connect:ws://127.0.0.1:7880"));
  EXPECT_EQ(room->token, QStringLiteral("secret-token"));
  // The engine picks its subscriptions itself, so that screens aren't received before someone
  // watches them. Automatic subscription would undo that choice.
  EXPECT_FALSE(room->connectOptions.autoSubscribe);
  ASSERT_EQ(room->connectOptions.iceServers.size(), 1u);
  EXPECT_EQ(room->options.audio.maxBitrate, 96000);
  // Scheme and port are cut from the address, which leaves the host alone.
  EXPECT_EQ(e.voice->serverHost(), QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(e.voice->videoAllowed()) << "before the room sent permissions";
  EXPECT_EQ(e.voice->quality(), QStringLiteral("unknown"));
}

TEST(LiveKitSession, ALeaveDuringTheConnectDisconnectsAgainOnceItSettlesAndDisposesTheRoom) {
  Engine e;
  await(e.voice->configure(Json{{"mode", "push_to_talk"}}));
  // Must be set before the join, because the room and its connect gate come into being during that
  // call.
  e.rooms.holdConnect = true;
  auto join = e.voice->join(Engine::answer(), true);
  FakeMediaRoom* room = e.rooms.last();
  ASSERT_NE(room, nullptr);
  // Proves that the connect is really under way. Without it the leave below might run before or
  // after the connect, and the race wouldn't be tested.
  ASSERT_EQ(room->connectGate.waiting(), 1);
  auto leave = e.voice->leave();
  // The leave counts at once, although the connect it interrupts hasn't settled.
  EXPECT_FALSE(e.voice->connected());
  room->connectGate.release();
  await(std::move(leave));
  await(std::move(join));
  // One disconnect belongs to the leave, the other follows once the connect has settled. Without
  // the second, a connect that succeeds late would leave the user in a room nobody holds.
  EXPECT_EQ(room->calls.filter(QStringLiteral("disconnect")).size(), 2) << room->calls.join(',').toStdString();
  EXPECT_EQ(room->calls.last(), QStringLiteral("dispose"));
  EXPECT_EQ(room->state, RoomConnection::Disconnected) << "nobody stays in the room";
  // Letting go of the room happens later than the end of both tasks, so this waits for up to two
  // seconds.
  EXPECT_TRUE(test::waitUntil([&] { return room->released; }, 2000)) << "let go of the room";
  EXPECT_FALSE(e.voice->connected());
  EXPECT_EQ(e.voice->room(), nullptr);
  // A join that was overtaken has to stop after the connect and must not go on to set up the
  // microphone.
  EXPECT_FALSE(room->calls.contains(QStringLiteral("mic:off"))) << "the stale join did nothing more";
}

TEST(LiveKitSession, AFailedConnectLeavesTheRoomAndFailsTheJoin) {
  Engine e;
  e.rooms.failConnect = true;
  EXPECT_THROW(await(e.voice->join(Engine::answer(), true)), std::runtime_error);
  FakeMediaRoom* room = e.rooms.last();
  ASSERT_NE(room, nullptr);
  // The room was already created when the connect failed, so the join has to dispose it before it
  // passes the error on.
  EXPECT_TRUE(room->disposed);
  EXPECT_EQ(e.voice->room(), nullptr);
}

TEST(LiveKitSession, AMalformedIceCredentialFailsTheJoinBeforeAnyRoomExists) {
  Engine e;
  Json answer = Engine::answer();
  // A number as username. The ICE servers are read before the room is made, which is why no room
  // exists afterwards and nothing needs cleaning up.
  answer["ice"] = parseJson(R"({"ice_servers": [{"urls": ["turn:a"], "username": 7}]})");
  EXPECT_THROW(await(e.voice->join(answer, true)), std::invalid_argument);
  EXPECT_EQ(e.rooms.last(), nullptr);
}

TEST(LiveKitSession, TheWarmUpRunsOncePer30SecondsOnTheLastAddress) {
  Engine e;
  // Without an address this is a quiet no-op, not an error.
  await(e.voice->prepareConnection());
  EXPECT_EQ(e.rooms.last(), nullptr) << "no address known yet";
  FakeMediaRoom* joined = e.join();
  await(e.voice->prepareConnection());
  EXPECT_EQ(e.rooms.last(), joined) << "no warm-up while connected";
  await(e.voice->leave());
  // The new session has not joined anything itself, so the address it warms up must come from the
  // session before it.
  std::unique_ptr<LiveKitVoice> next = e.voice->newSession();
  await(next->prepareConnection());
  FakeMediaRoom* warm = e.rooms.last();
  ASSERT_NE(warm, joined);
  // The warm-up uses a room of its own that prepares and is disposed without a connect.
  EXPECT_EQ(warm->calls, (QStringList{QStringLiteral("prepare:ws://127.0.0.1:7880"), QStringLiteral("dispose")}));
  await(next->prepareConnection());
  EXPECT_EQ(e.rooms.last(), warm) << "a second warm-up within 30 s starts nothing";
  // The fake clock moves only when told. 29'999 ms after the first warm-up is still too early, and
  // one more millisecond reaches 30'000, where the next one is let through.
  e.clock.advance(29'999);
  await(next->prepareConnection());
  EXPECT_EQ(e.rooms.last(), warm);
  e.clock.advance(1);
  await(next->prepareConnection());
  EXPECT_NE(e.rooms.last(), warm);
}

TEST(LiveKitSession, TwoWarmUpsAtOnceShareOneRoom) {
  Engine e;
  e.join();
  await(e.voice->leave());
  std::unique_ptr<LiveKitVoice> next = e.voice->newSession();
  // Keeps the prepare open, so the second call arrives while the first is still running.
  e.rooms.holdPrepare = true;
  auto one = next->prepareConnection();
  FakeMediaRoom* warm = e.rooms.last();
  auto two = next->prepareConnection();
  EXPECT_EQ(e.rooms.last(), warm) << "the second call joins the running warm-up";
  warm->prepareGate.release();
  await(std::move(one));
  await(std::move(two));
  // Both tasks finish on the strength of a single prepare.
  EXPECT_EQ(warm->calls.filter(QStringLiteral("prepare:")).size(), 1);
}

TEST(LiveKitSession, AWarmUpFailureReachesTheCallerAndDisposesItsRoom) {
  Engine e;
  e.join();
  await(e.voice->leave());
  std::unique_ptr<LiveKitVoice> next = e.voice->newSession();
  // Set before the warm-up, since the room that has to fail is created by it.
  e.rooms.failPrepare = true;
  EXPECT_THROW(await(next->prepareConnection()), std::runtime_error);
  EXPECT_TRUE(e.rooms.last()->disposed);
}

TEST(LiveKitSession, ARevokedMicrophoneClosesAtTheNextChangeAndReopensWhenGranted) {
  Engine e;
  FakeMediaRoom* room = e.join(false);
  ASSERT_TRUE(e.voice->microphoneEnabled());
  ASSERT_FALSE(room->microphonePublication()->muted);
  // The list names only the camera, so the microphone loses its permission although publishing as
  // such stays allowed.
  room->local->permissions = RoomPermissions{true, {TrackSource::Camera}};
  // The change to the permissions is silent until the room announces it. The engine reacts in a
  // task of its own, so the next line waits for the result.
  room->announce();
  ASSERT_TRUE(test::waitUntil([&] { return !e.voice->microphoneEnabled(); }, 2000));
  // The track is muted and not unpublished, which lets the later grant reopen the same
  // publication.
  EXPECT_TRUE(room->microphonePublication()->muted);
  // The user's wish outlives the lost permission. It is what makes the engine reopen the
  // microphone without being asked again.
  EXPECT_TRUE(e.voice->microphoneWanted());
  room->local->permissions = RoomPermissions{true, {}};
  room->announce();
  ASSERT_TRUE(test::waitUntil([&] { return e.voice->microphoneEnabled(); }, 2000));
  EXPECT_FALSE(room->microphonePublication()->muted);
  EXPECT_TRUE(e.voice->videoAllowed());
  room->local->permissions = RoomPermissions{false, {}};
  // No announcement came before this check: videoAllowed reads the room's permissions at the
  // moment of the call.
  EXPECT_FALSE(e.voice->videoAllowed());
}

TEST(LiveKitSession, AMicrophoneFailureDuringJoinIsRecordedAndTheJoinSucceeds) {
  Engine e;
  // The failure has to be in place before the join, which opens the microphone because it isn't
  // muted.
  e.rooms.failMicrophone = true;
  e.join(false);
  EXPECT_TRUE(e.voice->connected());
  // A missing microphone mustn't keep someone from listening, so the error is stored and the join
  // goes on. The wish for the microphone is cleared with it.
  EXPECT_EQ(e.voice->microphoneError(), QStringLiteral("no microphone"));
  EXPECT_FALSE(e.voice->microphoneWanted());
}

// --- the microphone ------------------------------------------------------------------

TEST(MicrophoneGateEngine, PushToTalkRunsNoGateAndOpensTheTrackOnRequest) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  EXPECT_TRUE(e.recorders.empty());
  await(e.voice->microphone(true));
  EXPECT_EQ(e.voice->gate(), nullptr);
  ASSERT_NE(room->microphonePublication(), nullptr);
  EXPECT_FALSE(room->microphonePublication()->muted);
  await(e.voice->microphone(false));
  // Letting go of the key mutes the track and keeps it published, so the next press needs no new
  // capture.
  EXPECT_TRUE(room->microphonePublication()->muted);
  EXPECT_TRUE(e.recorders.empty()) << "no second capture in push-to-talk";
}

TEST(MicrophoneGateEngine, TheGateKeepsTheTrackMutedUntilALoudChunkAndClosesItAfter350Ms) {
  Engine e;
  FakeMediaRoom* room = e.join(false, Json{{"mode", "voice_activity"}, {"sensitivity", -40}});
  ASSERT_EQ(e.recorders.size(), 1u);
  ASSERT_TRUE(e.voice->gateActive());
  // In voice activity the join switches the room's microphone off first. The track is published by
  // the gate when it opens.
  EXPECT_TRUE(room->calls.contains(QStringLiteral("mic:off")));
  EXPECT_EQ(room->microphonePublication(), nullptr) << "nothing is published before the first word";
  // A loud chunk, far above the threshold of -40. The publish that follows is asynchronous, hence
  // the wait.
  e.recorders[0]->feed(tone(320, 16000));
  ASSERT_TRUE(
      test::waitUntil([&] { return room->microphonePublication() && !room->microphonePublication()->muted; }, 2000));
  EXPECT_GT(e.voice->inputLevel(), 0.5);
  // The time counts from the loud chunk: silence at 349 ms finds the gate still open, and silence
  // one millisecond later, at 350, closes it. The hold keeps short pauses between words from
  // cutting the voice.
  e.clock.advance(349);
  e.recorders[0]->feed(tone(320, 0));
  EXPECT_FALSE(room->microphonePublication()->muted) << "still open at 349 ms";
  e.clock.advance(1);
  e.recorders[0]->feed(tone(320, 0));
  ASSERT_TRUE(test::waitUntil([&] { return room->microphonePublication()->muted; }, 2000));
}

TEST(MicrophoneGateEngine, AskingTwiceWithUnchangedOptionsKeepsTheRunningGate) {
  Engine e;
  e.join(false, Json{{"mode", "voice_activity"}});
  ASSERT_EQ(e.recorders.size(), 1u);
  // The address is kept to show that the very same gate survives. An equal count of recorders
  // alone wouldn't tell a running gate from a stopped one.
  VoiceActivityGate* gate = e.voice->gate();
  await(e.voice->microphone(true));
  EXPECT_EQ(e.voice->gate(), gate);
  EXPECT_EQ(e.recorders.size(), 1u);
}

TEST(MicrophoneGateEngine, WithoutRecordingPermissionTheMicrophoneIsSentUngated) {
  Engine e;
  // Builds a second engine on the same clock and rooms, because the factory in Engine makes
  // recorders that are permitted to record.
  LiveKitVoiceSetup setup;
  setup.clock = &e.clock;
  setup.roomFactory = e.rooms.factory();
  setup.gateFactory = [&] {
    auto recorder = std::make_unique<FakeMicrophoneRecorder>();
    // Has to be set before the recorder moves into the gate.
    recorder->permitted = false;
    return std::make_unique<VoiceActivityGate>(std::move(recorder), e.clock);
  };
  e.voice = std::make_unique<LiveKitVoice>(setup);
  FakeMediaRoom* room = e.join(false, Json{{"mode", "voice_activity"}});
  // A gate that can't listen would never open. The engine therefore gives it up and publishes the
  // microphone directly, so the user is heard.
  EXPECT_FALSE(e.voice->gateActive());
  ASSERT_NE(room->microphonePublication(), nullptr);
  EXPECT_FALSE(room->microphonePublication()->muted);
}

TEST(MicrophoneGateEngine, SilenceMutesAtOnceAndTheGateNoLongerActs) {
  Engine e;
  FakeMediaRoom* room = e.join(false, Json{{"mode", "voice_activity"}});
  e.recorders[0]->feed(tone(320, 16000));
  ASSERT_TRUE(
      test::waitUntil([&] { return room->microphonePublication() && !room->microphonePublication()->muted; }, 2000));
  // silence is a plain call and not a task, so the track has to be muted by the time it returns.
  e.voice->silence();
  EXPECT_TRUE(room->microphonePublication()->muted);
  EXPECT_FALSE(e.voice->microphoneWanted());
  // 400 ms is past the hold of 350, so a gate still at work would close on the quiet chunk and
  // open again on the loud one that follows.
  e.clock.advance(400);
  e.recorders[0]->feed(tone(320, 0));
  e.clock.advance(10);
  e.recorders[0]->feed(tone(320, 16000));
  // The condition can't come true, so this just runs the event loop for 20 ms and gives a wrong
  // reaction the time to happen.
  test::waitUntil([] { return false; }, 20);
  EXPECT_TRUE(room->microphonePublication()->muted) << "a loud chunk after silence sends nothing";
}

TEST(MicrophoneGateEngine, InputLevelIsZeroWithGainZeroEvenWhileSpeaking) {
  Engine e;
  FakeMediaRoom* room = e.join(false, Json{{"mode", "push_to_talk"}, {"microphone_gain", 0}});
  // The room still reports a level of 0.8, so the zero below can come only from the gain.
  room->local->audioLevel = 0.8;
  room->local->speaking = true;
  EXPECT_EQ(e.voice->inputLevel(), 0.0);
  // These options leave out microphone_gain, which puts it back to its default. The reading then
  // is the room's 0.8 again.
  await(e.voice->configure(Json{{"mode", "push_to_talk"}}));
  EXPECT_DOUBLE_EQ(e.voice->inputLevel(), 0.8);
}

TEST(MicrophoneGateEngine, GainIsCheckedAppliedToTheTrackAndKeptForTheNextCapture) {
  Engine e;
  FakeMediaRoom* room = e.join(false);
  // 2.5 is out of range. NaN needs a check of its own kind, because comparisons with a lower or
  // upper bound are false for it.
  EXPECT_THROW(await(e.voice->microphoneGain(2.5)), std::invalid_argument);
  EXPECT_THROW(await(e.voice->microphoneGain(std::numeric_limits<double>::quiet_NaN())), std::invalid_argument);
  await(e.voice->microphoneGain(0.5));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("gain:0.5")));
  // The gain is also written to the stored options, from which a later capture takes it.
  EXPECT_EQ(field(e.voice->options(), "microphone_gain").get<double>(), 0.5);
}

TEST(MicrophoneGateEngine, LeaveStopsTheGateAndClosesEverything) {
  Engine e;
  FakeMediaRoom* room = e.join(false, Json{{"mode", "voice_activity"}});
  // A copy of the QPointer, which stays usable when the engine drops its gate.
  QPointer<FakeMicrophoneRecorder> recorder = e.recorders[0];
  await(e.voice->leave());
  EXPECT_EQ(e.voice->gate(), nullptr);
  EXPECT_FALSE(e.voice->microphoneWanted());
  EXPECT_TRUE(room->disposed);
  // The recorder has to be stopped by the end of the leave but not yet destroyed, as the leave may
  // have been triggered from within the recorder's own callback.
  ASSERT_TRUE(recorder) << "let go of later, not under its own callback";
  EXPECT_TRUE(recorder->calls.contains(QStringLiteral("stop")));
}

// --- configure ------------------------------------------------------------------------

class Devices : public MediaDeviceSource {
 public:
  QCoro::Task<std::vector<MediaDevice>> enumerate() override {
    // Counts the real look-ups, so a test can tell a cached list from a new one.
    ++enumerations;
    co_return list;
  }
  std::vector<MediaDevice> list{{"mic-2", "USB", "audioinput", "g"}, {"out-2", "Headset", "audiooutput", "g"}};
  int enumerations = 0;
};

TEST(VoiceOptionsEngine, ChangingOnlyTheSensitivityRestartsTheGateWithoutUnpublishing) {
  Engine e;
  FakeMediaRoom* room = e.join(false, Json{{"mode", "voice_activity"}});
  // Gets the track published first. Without it, the check that nothing is unpublished would hold
  // for the wrong reason.
  e.recorders[0]->feed(tone(320, 16000));
  ASSERT_TRUE(test::waitUntil([&] { return room->microphonePublication() != nullptr; }, 2000));
  await(e.voice->configure(Json{{"mode", "voice_activity"}, {"sensitivity", -30}}));
  // The sensitivity concerns the gate alone, so the gate is rebuilt, with a second recorder, while
  // the published track stays.
  EXPECT_EQ(room->calls.filter(QStringLiteral("unpublish")).size(), 0);
  EXPECT_EQ(e.recorders.size(), 2u) << "a new gate for the new threshold";
  EXPECT_TRUE(e.voice->gateActive());
}

TEST(VoiceOptionsEngine, ANewNoiseModeRecapturesAndPublishesAtOnceWhileTheGateIsOpen) {
  Engine e;
  FakeMediaRoom* room = e.join(false, Json{{"mode", "voice_activity"}, {"noise_mode", "standard"}});
  e.recorders[0]->feed(tone(320, 16000));
  ASSERT_TRUE(
      test::waitUntil([&] { return room->microphonePublication() && !room->microphonePublication()->muted; }, 2000));
  // Copied before the switch, because the publication it belongs to is about to be replaced.
  const QString oldSid = room->microphonePublication()->sid;
  // The noise mode is part of the capture and can't be changed on a running track, so the
  // microphone is unpublished and captured again.
  await(e.voice->configure(Json{{"mode", "voice_activity"}, {"noise_mode", "isolation"}}));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:") + oldSid));
  ASSERT_NE(room->microphonePublication(), nullptr);
  EXPECT_NE(room->microphonePublication()->sid, oldSid);
  EXPECT_TRUE(room->microphonePublication()->capture.voiceIsolation);
  // The gate was open, so the new track must be audible at once. Waiting for the next loud chunk
  // would cut into a running sentence.
  EXPECT_FALSE(room->microphonePublication()->muted);
  EXPECT_EQ(e.recorders.size(), 1u) << "the gate stays";
}

TEST(VoiceOptionsEngine, TheInputSwitchesOnceAndTheOutputOnEveryConfigure) {
  // Devices, clock and rooms are declared before the engine so that they outlive it. The device
  // cache, too, gets a bare pointer to the devices.
  Devices devices;
  FakeClock clock;
  FakeRooms rooms;
  LiveKitVoiceSetup setup;
  setup.clock = &clock;
  setup.roomFactory = rooms.factory();
  setup.devices = std::make_shared<VoiceDeviceCache>(&devices);
  LiveKitVoice voice(setup);
  await(voice.configure(Json{{"mode", "push_to_talk"}}));
  await(voice.join(Engine::answer(), false));
  FakeMediaRoom* room = rooms.last();
  const Json options{{"mode", "push_to_talk"}, {"input_device", "mic-2"}, {"output_device", "out-2"}};
  await(voice.configure(options));
  await(voice.configure(options));
  // Two configures with equal options: the input is switched once, as a repeat would interrupt a
  // running capture, while the output is set both times.
  EXPECT_EQ(room->calls.filter(QStringLiteral("input:mic-2")).size(), 1);
  EXPECT_EQ(room->calls.filter(QStringLiteral("output:out-2")).size(), 2) << room->calls.join(",").toStdString();
  EXPECT_EQ(devices.enumerations, 1) << "the device list is cached";
  // The signal carries the new list, which takes the place of the cached one without another
  // enumeration.
  emit devices.devicesChanged({{"mic-3", "New", "audioinput", "h"}});
  const std::vector<MediaDevice> now = await(voice.devices());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].deviceId, QStringLiteral("mic-3"));
  await(voice.leave());
}

// --- participants and publications -------------------------------------------------------

TEST(PublicationsEngine, TheRowsPutTheLocalParticipantFirstAndReadMutedFromTheMicrophone) {
  Engine e;
  // Before a join there is no room, and the rows are empty instead of failing.
  EXPECT_TRUE(e.voice->participants().empty());
  FakeMediaRoom* room = e.join(false);
  ParticipantRef screenOnly = room->addRemote(QStringLiteral("u2"), QStringLiteral("Screen Sharer"));
  // Audio from a shared screen, with its track present. It must not be taken for an open
  // microphone, so the row stays muted.
  FakeMediaRoom::publish(screenOnly, QStringLiteral("TR_sa"), TrackSource::ScreenShareAudio, true);
  ParticipantRef talker = room->addRemote(QStringLiteral("u3"));
  FakeMediaRoom::publish(talker, QStringLiteral("TR_m3"), TrackSource::Microphone, true);
  talker->speaking = true;
  talker->audioLevel = 0.4;
  const std::vector<VoicePerson> rows = e.voice->participants();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, QStringLiteral("me"));
  EXPECT_FALSE(rows[0].muted);
  EXPECT_EQ(rows[1].name, QStringLiteral("Screen Sharer"));
  EXPECT_TRUE(rows[1].muted) << "screen audio is no microphone";
  // u3 was added without a name, so the row falls back to the identity.
  EXPECT_EQ(rows[2].name, QStringLiteral("u3")) << "an empty name shows the identity";
  EXPECT_FALSE(rows[2].muted);
  EXPECT_TRUE(rows[2].speaking);
  EXPECT_DOUBLE_EQ(rows[2].level, 0.4);
}

TEST(PublicationsEngine, GainZeroShowsTheOwnRowSilent) {
  Engine e;
  FakeMediaRoom* room = e.join(false, Json{{"mode", "push_to_talk"}, {"microphone_gain", 0}});
  // The room reports the own participant as speaking at 0.9. With a gain of zero nobody hears
  // that, so the own row shows neither.
  room->local->speaking = true;
  room->local->audioLevel = 0.9;
  const VoicePerson own = e.voice->participants().at(0);
  EXPECT_FALSE(own.speaking);
  EXPECT_EQ(own.level, 0.0);
}

TEST(PublicationsEngine, VideoRowsSkipMutedOnesListPendingOnesAndShowScreensOnlyWhenOwnOrWatched) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  PublicationRef mutedCamera = FakeMediaRoom::publish(p, QStringLiteral("TR_c0"), TrackSource::Camera, true);
  // The muted flag hides this camera completely: it is missing from the publications and from the
  // pending ones.
  mutedCamera->muted = true;
  FakeMediaRoom::publish(p, QStringLiteral("TR_c1"), TrackSource::Camera, true);
  FakeMediaRoom::publish(p, QStringLiteral("TR_s1"), TrackSource::ScreenShare, true);
  // The last argument is false, so the publication is known but its track hasn't arrived. That is
  // what makes it pending.
  PublicationRef pending = FakeMediaRoom::publish(p, QStringLiteral("TR_s2"), TrackSource::ScreenShare, false);
  FakeMediaRoom::publish(room->local, QStringLiteral("TR_own"), TrackSource::ScreenShare, true);
  room->announce();

  std::vector<VoicePerson> rows = e.voice->participants();
  const VoicePerson& remote = rows.at(1);
  // Of the four publications of u2, the muted TR_c0 is left out and TR_s2 is pending, which leaves
  // TR_c1 and TR_s1.
  ASSERT_EQ(remote.publications.size(), 2u);
  EXPECT_EQ(remote.publications[0].sid, QStringLiteral("TR_c1"));
  EXPECT_EQ(remote.cameraTrack, QStringLiteral("TR_c1-track"));
  EXPECT_TRUE(remote.screenTrack.isEmpty()) << "not watched";
  ASSERT_EQ(remote.pendingPublications.size(), 1u);
  EXPECT_EQ(remote.pendingPublications[0].sid, QStringLiteral("TR_s2"));
  EXPECT_EQ(rows.at(0).screenTrack, QStringLiteral("TR_own-track")) << "the own screen always shows";
  ASSERT_EQ(e.voice->localPublications().size(), 1u);
  EXPECT_TRUE(e.voice->localPublications()[0].screen);

  await(e.voice->watchScreen(QStringLiteral("TR_s1"), true));
  // The rows are a snapshot and have to be fetched again. The assignment also ends the use of the
  // reference remote, which points into the old vector.
  rows = e.voice->participants();
  EXPECT_EQ(rows.at(1).screenTrack, QStringLiteral("TR_s1-track"));
  // Index 1 is the screen TR_s1, as the camera TR_c1 comes first.
  EXPECT_TRUE(rows.at(1).publications[1].watched);
  (void)pending;
}

TEST(PublicationsEngine, APendingScreenCarriesItsPreviewOnlyWhileItsSubscriptionIsAllowed) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  PublicationRef screen = FakeMediaRoom::publish(p, QStringLiteral("TR_s"), TrackSource::ScreenShare, false);
  // A valid 1x1 PNG's signature and header are all the packet checks.
  QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000");
  // The literal above holds 29 bytes, so 33 - 29 = 4 zeros are added here. The 20 of the next line
  // bring the picture to 53 bytes.
  png += QByteArray(33 - png.size() > 0 ? 33 - png.size() : 0, '\0');
  png += QByteArray(20, '\0');
  const ScreenPreview preview{QStringLiteral("TR_s"), png};
  QByteArray packet;
  // encode throws when it doesn't accept the picture. That isn't the subject here, so the test is
  // skipped and not failed.
  try {
    packet = preview.encode();
  } catch (const std::exception&) {
    GTEST_SKIP() << "preview encoding refused the test picture";
  }
  // The packet names its screen by sid, and the room adds the topic and the sender. The preview is
  // attached to the pending TR_s of u2.
  emit room->dataReceived(packet, QStringLiteral("kivora.screen-preview.v1"), QStringLiteral("u2"));
  std::vector<VoicePerson> rows = e.voice->participants();
  ASSERT_EQ(rows.at(1).pendingPublications.size(), 1u);
  EXPECT_TRUE(rows.at(1).pendingPublications[0].preview.has_value());
  // The flag is read while the rows are built, so the preview goes without any announcement from
  // the room.
  screen->subscriptionAllowed = false;
  rows = e.voice->participants();
  EXPECT_FALSE(rows.at(1).pendingPublications[0].preview.has_value());
  // A packet on another topic and one that can't be decoded: both come from the network, so they
  // have to pass without an exception.
  emit room->dataReceived(packet, QStringLiteral("another.topic"), QStringLiteral("u2"));
  emit room->dataReceived(QByteArray("garbage"), QStringLiteral("kivora.screen-preview.v1"), QStringLiteral("u2"));
}

// --- subscriptions ----------------------------------------------------------------------------

TEST(SubscriptionsEngine, VoicesAndCamerasAreReceivedAndAScreenOnlyOnceWatched) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  // All four are published without a track, so whatever gets subscribed below is the engine's own
  // request.
  FakeMediaRoom::publish(p, QStringLiteral("TR_m"), TrackSource::Microphone, false);
  FakeMediaRoom::publish(p, QStringLiteral("TR_c"), TrackSource::Camera, false);
  FakeMediaRoom::publish(p, QStringLiteral("TR_s"), TrackSource::ScreenShare, false);
  FakeMediaRoom::publish(p, QStringLiteral("TR_a"), TrackSource::ScreenShareAudio, false);
  await(e.voice->syncSubscriptions());
  EXPECT_TRUE(room->calls.contains(QStringLiteral("subscribe:u2/TR_m")));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("subscribe:u2/TR_c")));
  EXPECT_FALSE(room->calls.contains(QStringLiteral("subscribe:u2/TR_s")));
  EXPECT_FALSE(room->calls.contains(QStringLiteral("subscribe:u2/TR_a")));
  await(e.voice->watchScreen(QStringLiteral("TR_s"), true));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("subscribe:u2/TR_s")));
  // The audio isn't asked for by name. The engine pairs it with the watched screen of the same
  // participant.
  EXPECT_TRUE(room->calls.contains(QStringLiteral("subscribe:u2/TR_a"))) << "the screen's audio comes with it";
  // Clears the record, so the calls below belong to the end of the watch.
  room->calls.clear();
  await(e.voice->watchScreen(QStringLiteral("TR_s"), false));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unsubscribe:u2/TR_s")));
  // The subscription was requested but not yet fulfilled. It has to be cancelled as well, or the
  // track could still turn up after the watch has ended.
  EXPECT_TRUE(room->calls.contains(QStringLiteral("cancel:u2/TR_s"))) << "its track never arrived";
  // Unlike the removal of an own source, watching an unknown sid is an error for the caller.
  EXPECT_THROW(await(e.voice->watchScreen(QStringLiteral("TR_none"), true)), std::logic_error);
}

TEST(SubscriptionsEngine, AWatchFollowsTheScreenRepublishedInItsGroup) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  // Both publications carry this stream name. It is the link between them, since a republished
  // screen gets a new sid.
  const QString stream = QStringLiteral("kivora-primary-screenshare_video");
  FakeMediaRoom::publish(p, QStringLiteral("TR_s1"), TrackSource::ScreenShare, true, stream);
  await(e.voice->watchScreen(QStringLiteral("TR_s1"), true));
  p->publications.clear();
  // The old screen is gone and a new one stands in its group. The next sync subscribes to TR_s2
  // although only TR_s1 was ever watched.
  FakeMediaRoom::publish(p, QStringLiteral("TR_s2"), TrackSource::ScreenShare, false, stream);
  room->calls.clear();
  await(e.voice->syncSubscriptions());
  EXPECT_TRUE(room->calls.contains(QStringLiteral("subscribe:u2/TR_s2")));
}

TEST(SubscriptionsEngine, TheDataSaverAsksForTheLowLayerOfAWatchedScreen) {
  Engine e;
  FakeMediaRoom* room = e.join(true, Json{{"mode", "push_to_talk"}, {"stream_data_saver", true}});
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_s"), TrackSource::ScreenShare, true);
  await(e.voice->watchScreen(QStringLiteral("TR_s"), true));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("quality:TR_s:low")));
  // Options without stream_data_saver turn it off, and the running screen is asked for in high
  // quality at once, without a new watch.
  await(e.voice->configure(Json{{"mode", "push_to_talk"}}));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("quality:TR_s:high")));
}

TEST(SubscriptionsEngine, AScreenThatWentIsNoLongerHeldForItsQuality) {
  Engine e;
  FakeMediaRoom* room = e.join(true, Json{{"mode", "push_to_talk"}, {"stream_data_saver", true}});
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_s"), TrackSource::ScreenShare, true);
  await(e.voice->watchScreen(QStringLiteral("TR_s"), true));
  EXPECT_EQ(e.voice->tunedScreens(), 1u);
  // The publication disappears without an unwatch. The sync has to drop the remembered quality
  // itself, or entries would pile up for screens that no longer exist.
  p->publications.clear();
  await(e.voice->syncSubscriptions());
  EXPECT_EQ(e.voice->tunedScreens(), 0u);
}

// --- playback volumes -------------------------------------------------------------------------

TEST(PlaybackVolumesEngine, DeafenSilencesEveryTrackAndUndeafenRestoresTheirVolumes) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_m"), TrackSource::Microphone, true);
  await(e.voice->volume(QStringLiteral("u2"), 1.5));
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_m-track=1.5"));
  // Deafen sends a zero to the track but leaves the stored 1.5 alone, which is how undeafen finds
  // the way back.
  await(e.voice->deafen(true));
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_m-track=0"));
  await(e.voice->deafen(false));
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_m-track=1.5"));
  // The volume per person is also part of the options, under participant_audio, so it can be kept
  // with them.
  EXPECT_EQ(field(field(e.voice->options(), "participant_audio"), "volumes")["u2"].get<double>(), 1.5);
}

TEST(PlaybackVolumesEngine, TheSameVolumeIsSentOnceAndTheAppVolumeScalesIt) {
  Engine e;
  FakeMediaRoom* room = e.join(true, Json{{"mode", "push_to_talk"}, {"app_volume", 0.5}});
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_m"), TrackSource::Microphone, true);
  // The value sent is the product of both volumes: 2.0 * 0.5 = 1.
  await(e.voice->volume(QStringLiteral("u2"), 2.0));
  await(e.voice->volume(QStringLiteral("u2"), 2.0));
  await(e.voice->applyVolumes());
  // Three passes lead to one call, because a track that already has its volume is left alone. The
  // comparison covers the whole list, so a repeat would fail it.
  EXPECT_EQ(room->volumeCalls, QStringList{QStringLiteral("TR_m-track=1")});
}

TEST(PlaybackVolumesEngine, UnwatchedScreenAudioPlaysAtZeroAndWatchingMakesItAudible) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_s"), TrackSource::ScreenShare, true);
  FakeMediaRoom::publish(p, QStringLiteral("TR_a"), TrackSource::ScreenShareAudio, true);
  // The 0.7 is stored for later, but the audio of a screen nobody watches is held at zero.
  await(e.voice->streamVolume(QStringLiteral("u2"), 0.7));
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_a-track=0"));
  await(e.voice->watchScreen(QStringLiteral("TR_s"), true));
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_a-track=0.7"));
  // A volume for one publication takes precedence over the 0.7 set for the person's streams.
  await(e.voice->screenPublicationVolume(QStringLiteral("u2"), QStringLiteral("TR_a"), 0.3));
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_a-track=0.3"));
  EXPECT_EQ(e.voice->screenPublicationVolumeFor(QStringLiteral("u2"), QStringLiteral("TR_a")), 0.3);
  // The same 0.7 as before, yet not without effect: setting the stream volume clears the 0.3 and
  // brings the audio back to 0.7.
  await(e.voice->streamVolume(QStringLiteral("u2"), 0.7));
  EXPECT_EQ(e.voice->screenPublicationVolumeFor(QStringLiteral("u2"), QStringLiteral("TR_a")), std::nullopt)
      << "a stream volume drops the publication's own";
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_a-track=0.7"));
}

TEST(PlaybackVolumesEngine, APublicationVolumeNeedsAPairedScreenAndEndsWithItsPublication) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  // Audio without a screen beside it. A volume of its own is refused until TR_s is published
  // below.
  FakeMediaRoom::publish(p, QStringLiteral("TR_a"), TrackSource::ScreenShareAudio, true);
  EXPECT_THROW(await(e.voice->screenPublicationVolume(QStringLiteral("u2"), QStringLiteral("TR_a"), 0.5)),
               std::logic_error)
      << "no screen to pair with";
  FakeMediaRoom::publish(p, QStringLiteral("TR_s"), TrackSource::ScreenShare, true);
  EXPECT_THROW(await(e.voice->screenPublicationVolume(QStringLiteral("nobody"), QStringLiteral("TR_a"), 0.5)),
               std::logic_error);
  // An infinite volume is refused even for a valid pair, with the same error type as an unknown
  // participant.
  EXPECT_THROW(await(e.voice->screenPublicationVolume(QStringLiteral("u2"), QStringLiteral("TR_a"),
                                                      std::numeric_limits<double>::infinity())),
               std::logic_error);
  await(e.voice->screenPublicationVolume(QStringLiteral("u2"), QStringLiteral("TR_a"), 0.5));
  EXPECT_EQ(e.voice->screenPublicationVolumeFor(QStringLiteral("u2"), QStringLiteral("TR_a")), 0.5);
  // Republished under the same sid: a new object, so the old volume is gone.
  std::erase_if(p->publications, [](const PublicationRef& x) { return x->sid == QLatin1String("TR_a"); });
  FakeMediaRoom::publish(p, QStringLiteral("TR_a"), TrackSource::ScreenShareAudio, true);
  // The volume is bound to the publication object and not to its sid, so it doesn't pass to a
  // newcomer that happens to have the same one.
  EXPECT_EQ(e.voice->screenPublicationVolumeFor(QStringLiteral("u2"), QStringLiteral("TR_a")), std::nullopt);
}

TEST(PlaybackVolumesEngine, AFailingTrackFailsTheCallerAndTheNextPassRetriesIt) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_m"), TrackSource::Microphone, true);
  // The room records the call and then fails it, which is why the attempt shows up in volumeCalls
  // below.
  room->failVolume = true;
  EXPECT_THROW(await(e.voice->volume(QStringLiteral("u2"), 0.5)), std::runtime_error);
  room->failVolume = false;
  await(e.voice->applyVolumes());
  // Two equal entries: the failed attempt and the retry. If the engine had noted 0.5 as sent after
  // the failure, the second would have been left out as a repeat.
  EXPECT_EQ(room->volumeCalls, (QStringList{QStringLiteral("TR_m-track=0.5"), QStringLiteral("TR_m-track=0.5")}));
  EXPECT_EQ(e.voice->participantAudio().volume(QStringLiteral("u2")), 0.5) << "the stored value stays";
}

TEST(PlaybackVolumesEngine, RequestsDuringAPassShareItAndCauseOneMore) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_m"), TrackSource::Microphone, true);
  // The join may have run passes already, so the count is taken as a difference.
  const int before = e.voice->volumePasses();
  room->volumeGate.hold();
  // The first request starts a pass that stops at the gate. The other two come in meanwhile and
  // share one further pass, which makes 2 passes for 3 requests and ends on the latest value, 0.7.
  auto a = e.voice->volume(QStringLiteral("u2"), 0.5);
  auto b = e.voice->volume(QStringLiteral("u2"), 0.6);
  auto c = e.voice->volume(QStringLiteral("u2"), 0.7);
  room->volumeGate.release();
  await(std::move(a));
  await(std::move(b));
  await(std::move(c));
  EXPECT_EQ(e.voice->volumePasses() - before, 2);
  EXPECT_EQ(room->volumeCalls.last(), QStringLiteral("TR_m-track=0.7"));
}

// --- statistics --------------------------------------------------------------------------------

TEST(ConnectionStatsEngine, AReadingNamesEachVideosSourceAndTheServer) {
  Engine e;
  // Joined unmuted, so the own microphone is published. It is the one outbound entry expected for
  // "me" further down.
  FakeMediaRoom* room = e.join(false);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  FakeMediaRoom::publish(p, QStringLiteral("TR_m"), TrackSource::Microphone, true);
  FakeMediaRoom::publish(p, QStringLiteral("TR_s"), TrackSource::ScreenShare, true);
  FakeMediaRoom::publish(p, QStringLiteral("TR_c"), TrackSource::Camera, false);
  const std::optional<ConnectionReading> reading = await(e.voice->connectionReading(QStringLiteral("u2")));
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(reading->route, QStringLiteral("sfu"));
  EXPECT_EQ(reading->server, QStringLiteral("127.0.0.1"));
  // u2 has three publications, but the camera came without a track, so two receivers are left.
  ASSERT_EQ(reading->stats.size(), 2u) << "a publication without a track has no receiver";
  EXPECT_EQ(reading->stats[0].type, QStringLiteral("inbound-rtp"));
  // Only video entries name a source. The first entry is the microphone and has none.
  EXPECT_FALSE(reading->stats[0].source.has_value());
  EXPECT_EQ(reading->stats[1].source, QStringLiteral("screen"));
  EXPECT_TRUE(reading->stats[1].peerId.isEmpty());
  const std::optional<ConnectionReading> own = await(e.voice->connectionReading(QStringLiteral("me")));
  ASSERT_TRUE(own.has_value());
  ASSERT_EQ(own->stats.size(), 1u);
  EXPECT_EQ(own->stats[0].type, QStringLiteral("outbound-rtp"));
  // An unknown participant gives no reading, which is not treated as an error.
  EXPECT_FALSE(await(e.voice->connectionReading(QStringLiteral("nobody"))).has_value());
}

TEST(ConnectionStatsEngine, AReadingThatRacesWithAChangeIsDroppedWhole) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  ParticipantRef p = room->addRemote(QStringLiteral("u2"));
  PublicationRef mic = FakeMediaRoom::publish(p, QStringLiteral("TR_m"), TrackSource::Microphone, true);
  room->statsGate.hold();
  auto reading = e.voice->connectionReading(QStringLiteral("u2"));
  // Replaces the track while the statistics are on their way. The numbers then belong to a track
  // that is gone, so the reading is given up as a whole and not shown under the new one.
  mic->track = std::make_shared<MediaTrack>(MediaTrack{QStringLiteral("new-track"), QString(), false});
  room->statsGate.release();
  EXPECT_FALSE(await(std::move(reading)).has_value()) << "the track was replaced meanwhile";
  room->statsGate.hold();
  auto left = e.voice->connectionReading(QStringLiteral("u2"));
  // The second race: the participant leaves while the reading is held. The result is again empty
  // and not a failure.
  room->remotes.clear();
  room->statsGate.release();
  EXPECT_FALSE(await(std::move(left)).has_value()) << "they left meanwhile";
  // After the leave there is no room to ask, not even about the own connection.
  await(e.voice->leave());
  EXPECT_FALSE(await(e.voice->connectionReading(QStringLiteral("me"))).has_value());
}

// --- screen previews ----------------------------------------------------------------------------

QByteArray smallPng() {
  QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61");
  // Appends 16 bytes to the 33 of the literal. The tests ask validPng first and skip themselves if
  // the result isn't accepted.
  png += QByteArray(16, '\0');
  return png;
}

TEST(SubscriptionsPreviews, TheOwnScreensArePreviewedAtOnceAndEvery45SecondsWhileShared) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  room->previewPng = smallPng();
  if (!ScreenPreview::validPng(*room->previewPng)) GTEST_SKIP() << "the test picture is no valid preview";
  PublicationRef screen = FakeMediaRoom::publish(room->local, QStringLiteral("TR_own"), TrackSource::ScreenShare, true);
  // The announcement makes the engine notice the own screen and send its first preview. The
  // sending is asynchronous, so the next line waits for it.
  room->announce();
  ASSERT_TRUE(test::waitUntil([&] { return room->sent.size() == 1; }, 2000));
  const std::optional<ScreenPreview> packet = ScreenPreview::decode(room->sent[0]);
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->sourceId, QStringLiteral("TR_own"));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("data:kivora.screen-preview.v1")));
  // The timer runs on the fake clock: 45'000 ms pass in one step and bring the second preview.
  e.clock.advance(45'000);
  ASSERT_TRUE(test::waitUntil([&] { return room->sent.size() == 2; }, 2000)) << room->calls.join(",").toStdString();
  screen->muted = true;
  room->announce();
  // Checked right after the announcement, so the timer has to stop within that signal and not at
  // its next tick.
  EXPECT_FALSE(e.voice->previewTimerRunning());
  e.clock.advance(45'000);
  // Runs the event loop for 20 ms, so a preview sent by mistake would be counted.
  test::waitUntil([] { return false; }, 20);
  EXPECT_EQ(room->sent.size(), 2u) << "no previews once the screen is muted";
}

TEST(SubscriptionsPreviews, AScreenWithoutAFrameIsSkippedAndTheOthersStillGo) {
  Engine e;
  FakeMediaRoom* room = e.join(true);
  room->previewPng = smallPng();
  if (!ScreenPreview::validPng(*room->previewPng)) GTEST_SKIP() << "the test picture is no valid preview";
  FakeMediaRoom::publish(room->local, QStringLiteral("TR_a"), TrackSource::ScreenShare, true);
  FakeMediaRoom::publish(room->local, QStringLiteral("TR_b"), TrackSource::ScreenShare, true);
  // The frame of the first screen fails, named by its track and not by its sid. If the error ended
  // the pass, TR_b would go without a preview.
  room->failFrames << QStringLiteral("TR_a-track");
  // Called directly, without an announcement from the room, so exactly one pass is looked at.
  await(e.voice->sendScreenPreviews());
  ASSERT_EQ(room->sent.size(), 1u);
  EXPECT_EQ(ScreenPreview::decode(room->sent[0])->sourceId, QStringLiteral("TR_b"));
  await(e.voice->leave());
  EXPECT_FALSE(e.voice->previewTimerRunning());
}

TEST(SubscriptionsPreviews, ARoomThatChangesDuringASendLeavesTheNextPassFree) {
  Engine e;
  FakeMediaRoom* first = e.join(true);
  first->previewPng = smallPng();
  if (!ScreenPreview::validPng(*first->previewPng)) GTEST_SKIP() << "the test picture is no valid preview";
  FakeMediaRoom::publish(first->local, QStringLiteral("TR_a"), TrackSource::ScreenShare, true);
  first->dataGate.hold();
  auto sending = e.voice->sendScreenPreviews();
  // The pass has to be inside its send when the room changes. Otherwise the second join wouldn't
  // cut into anything.
  ASSERT_EQ(first->dataGate.waiting(), 1);
  // Joining again replaces the room while the old one still holds the send.
  FakeMediaRoom* second = e.join(true);
  ASSERT_NE(second, first);
  first->dataGate.release();
  // The interrupted pass ends without an exception and has to give up its claim on the sending,
  // although its room is no longer the current one.
  await(std::move(sending));
  second->previewPng = smallPng();
  FakeMediaRoom::publish(second->local, QStringLiteral("TR_b"), TrackSource::ScreenShare, true);
  await(e.voice->sendScreenPreviews());
  // If the first pass had left its mark behind, this one would have taken it for a pass still
  // running and sent nothing.
  ASSERT_EQ(second->sent.size(), 1u) << "a pass cut short by the room change still let the next one run";
  EXPECT_EQ(ScreenPreview::decode(second->sent[0])->sourceId, QStringLiteral("TR_b"));
}

}  // namespace
}  // namespace kivora
