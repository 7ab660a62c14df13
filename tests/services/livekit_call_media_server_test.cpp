// The media-server engine a peer-to-peer call moves to, over the voice
// engine of the media server and a room the test drives; and a call's move
// there through it, as the program wires it.
#include <gtest/gtest.h>

#include <QPointer>
#include <QtEndian>
#include <stdexcept>
#include <vector>

#include "model/async/clock.h"
#include "platform/fake/fake_microphone_recorder.h"
#include "services/calls/livekit_call_media_server.h"
#include "services/calls/mesh_call_engine.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "call_engine_fakes.h"
#include "fake_media_room.h"

namespace kivora {
namespace {

using test::await;
using test::FakeMediaRoom;
using test::FakeRooms;

// The tests act at the top of a chain and look at its lower end, a fake room that records what it
// is asked. LiveKitCallMediaServer asks a function for the voice engine and passes each step on to
// it, and the voice engine works on rooms from FakeRooms. The first tests drive the media server
// directly, while EscalatedCall puts a MeshCallEngine above it, so that escalate() carries a
// running call's settings down the same chain. All engines run on a FakeClock, so retries and
// samples come only when a test advances it.
Json sfuAnswer() { return Json{{"url", "ws://127.0.0.1:7880"}, {"token", "secret-token"}, {"limits", Json::object()}}; }

// The voice engine is declared last and so destroyed first, while the clock it points to and the
// rooms behind its factory still exist.
struct VoiceEngine {
  FakeClock clock;
  FakeRooms rooms;
  std::unique_ptr<LiveKitVoice> voice;
  VoiceEngine() {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    voice = std::make_unique<LiveKitVoice>(std::move(setup));
  }
};

TEST(CallMediaServerOnTheVoiceEngine, WithoutAnEngineThereIsNothingToMoveTo) {
  // The cast gives the lambda a LiveKitVoice pointer as its return type, where a bare nullptr
  // would make it std::nullptr_t.
  LiveKitCallMediaServer none([] { return static_cast<LiveKitVoice*>(nullptr); });
  EXPECT_FALSE(none.connected());
  EXPECT_FALSE(none.videoAllowed());
  // Joining is the one step here that must fail: a silent return would let the caller believe the
  // call had moved.
  EXPECT_THROW(await(none.join(sfuAnswer(), true)), std::runtime_error);
  // What has no engine to go to does nothing, and fails nothing.
  EXPECT_NO_THROW(await(none.leave()));
  EXPECT_NO_THROW(await(none.microphone(true)));
  EXPECT_NO_THROW(await(none.volume(QStringLiteral("u2"), 0.5)));
}

TEST(CallMediaServerOnTheVoiceEngine, TheMoveJoinsTheEnginesRoomAndLeavesIt) {
  VoiceEngine e;
  LiveKitCallMediaServer server([&e] { return e.voice.get(); });
  await(server.configure(Json{{"mode", "voice_activity"}}));
  EXPECT_FALSE(server.connected());
  await(server.join(sfuAnswer(), true));
  // Fatal, because last() is dereferenced right after and needs a room to exist.
  ASSERT_FALSE(e.rooms.made.empty());
  EXPECT_TRUE(e.rooms.last()->connected);
  EXPECT_TRUE(server.connected());
  EXPECT_EQ(server.videoAllowed(), e.voice->videoAllowed());
  await(server.deafen(true));
  EXPECT_TRUE(e.voice->deafened());
  await(server.leave());
  EXPECT_FALSE(server.connected());
}

TEST(CallMediaServerOnTheVoiceEngine, ItFollowsTheEngineOfTheMoment) {
  VoiceEngine first;
  VoiceEngine second;
  LiveKitVoice* current = first.voice.get();
  // The variable is captured by reference, so assigning to it changes the engine the media server
  // finds at its next step.
  LiveKitCallMediaServer server([&current] { return current; });
  await(server.join(sfuAnswer(), true));
  EXPECT_TRUE(server.connected());
  current = second.voice.get();
  // The second engine has not joined yet. The answer comes from the engine found now, not from a
  // memory of the first join.
  EXPECT_FALSE(server.connected());
  await(server.join(sfuAnswer(), true));
  EXPECT_EQ(second.rooms.made.size(), 1u);
  // Still one room, so the second join did not reach the first engine.
  EXPECT_EQ(first.rooms.made.size(), 1u);
}

TEST(CallMediaServerOnTheVoiceEngine, CameraShareSwitchAndEffectsReachTheRoom) {
  VoiceEngine e;
  LiveKitCallMediaServer server([&e] { return e.voice.get(); });
  await(server.join(sfuAnswer(), true));
  FakeMediaRoom* room = e.rooms.last();
  // The second argument is the facing: false asks for the camera that is not the front one.
  await(server.camera(true, false));
  EXPECT_FALSE(e.voice->frontCamera()) << "the facing asked for goes with it";
  ASSERT_EQ(room->videoOptions.size(), 1u);
  EXPECT_EQ(room->videoOptions[0].source, TrackSource::Camera);
  await(server.camera(true));
  EXPECT_EQ(room->videoOptions.size(), 1u) << "a camera already published stays";
  EXPECT_FALSE(server.sharing()) << "a camera is no screen share";

  await(server.share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")}));
  EXPECT_TRUE(server.sharing());
  // The camera's options are the first entry, so the share is looked for at the end.
  EXPECT_EQ(room->videoOptions.back().source, TrackSource::ScreenShare);
  await(server.share(false, ShareOptions{}));
  EXPECT_FALSE(server.sharing());

  CameraEffectOptions blur;
  blur.effect = QStringLiteral("blur");
  await(server.setCameraEffects(blur));
  EXPECT_EQ(e.voice->cameraEffects(), blur);
  // A background effect with nothing else set is invalid and is refused before it can replace the
  // blur.
  CameraEffectOptions broken;
  broken.effect = QStringLiteral("background");
  EXPECT_THROW(await(server.setCameraEffects(broken)), std::invalid_argument);
  EXPECT_EQ(e.voice->cameraEffects(), blur) << "invalid effects change nothing";

  await(server.microphoneGain(1.5));
  EXPECT_EQ(e.voice->options()["microphone_gain"], 1.5);
  await(server.camera(false));
  EXPECT_FALSE(e.voice->publishesCamera());
  // The fake room records each call as text with the track's id, which shows that the camera's own
  // track was withdrawn.
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:TR_camera1")));
  await(server.leave());
  EXPECT_EQ(e.voice->cameraEffects(), CameraEffectOptions{}) << "a leave resets the effects";
}

// A direct call whose media server is the voice engine of the moment, as
// the program composes it, over rooms the test drives.
struct EscalatedCall {
  // Members are destroyed from the last to the first, so the engine goes before the media server,
  // voice engine, rooms and clock it works through.
  FakeClock clock;
  FakeRooms rooms;
  std::unique_ptr<LiveKitVoice> voice;
  // The voice engine is looked up at each use, so this member can be built while the pointer is
  // still null; the constructor fills it in before the call begins.
  LiveKitCallMediaServer server{[this] { return voice.get(); }};
  test::EngineMedia media;
  std::vector<test::Sent> sent;
  MeshCallEngine engine{[this](QString method, QString path, std::optional<Json> body) {
                          return test::serviceAnswer(&sent, method, path, std::move(body));
                        },
                        clock, &media, [this] { return static_cast<CallMediaServer*>(&server); }};

  // With `gated`, the engine opens the microphone by voice activity, as the
  // program's does; `recorders` are what its gates listen to.
  std::vector<QPointer<FakeMicrophoneRecorder>> recorders;

  explicit EscalatedCall(bool failFirstVideo = false, bool gated = false) {
    // Set before any room exists, so the first room made already refuses video. A test lifts this
    // later on the room itself.
    rooms.failVideo = failFirstVideo;
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    if (gated) {
      setup.gateFactory = [this] {
        auto recorder = std::make_unique<FakeMicrophoneRecorder>();
        // The pointer has to be noted before the move below, which leaves the local unique_ptr
        // empty.
        recorders.emplace_back(recorder.get());
        return std::make_unique<VoiceActivityGate>(std::move(recorder), clock);
      };
    }
    voice = std::make_unique<LiveKitVoice>(std::move(setup));
    const Json call = {{"id", "call-1"}, {"video_allowed", true}, {"participants", Json::array()}};
    await(engine.begin(call, Json{{"ice_servers", Json::array()}}, false, Json::object(), QStringLiteral("10")));
  }
  // The camera on, deafened and two people at their own volumes.
  void prepare() {
    await(engine.camera(true));
    await(engine.deafen(true));
    await(engine.volume(QStringLiteral("9"), 0.5));
    await(engine.volume(QStringLiteral("11"), 1.5));
  }
  // Someone speaks in the room: what the user hears of them.
  QString heardOf(const char* identity) {
    FakeMediaRoom* room = rooms.last();
    ParticipantRef person = room->addRemote(QString::fromLatin1(identity));
    FakeMediaRoom::publish(person, QStringLiteral("TR_%1").arg(identity), TrackSource::Microphone, true);
    // Drops what was recorded earlier, so that only the volumes set from the announcement on are
    // returned.
    room->volumeCalls.clear();
    room->announce();
    await(voice->applyVolumes());
    return room->volumeCalls.join(QLatin1Char(','));
  }
};

TEST(EscalationThroughTheVoiceEngine, TheCameraDeafenAndVolumesFollowTheCallToTheMediaServer) {
  EscalatedCall c;
  c.prepare();
  ASSERT_TRUE(c.engine.cameraOn());
  await(c.engine.escalate());
  EXPECT_EQ(c.engine.pathLabel(), QStringLiteral("sfu"));
  EXPECT_FALSE(c.engine.lastError().has_value()) << c.engine.lastError().value_or(QString()).toStdString();
  ASSERT_EQ(c.rooms.made.size(), 1u);
  EXPECT_TRUE(c.voice->publishesCamera());
  EXPECT_TRUE(c.engine.cameraOn());
  EXPECT_FALSE(c.engine.sharing());
  EXPECT_TRUE(c.voice->deafened());
  // The chosen volumes survive next to the deafening: person 9 is still stored at 0.5, although
  // the room is told 0 for their track.
  EXPECT_EQ(c.voice->participantAudio().volume(QStringLiteral("9")), 0.5);
  EXPECT_EQ(c.voice->participantAudio().volume(QStringLiteral("11")), 1.5);
  EXPECT_EQ(c.heardOf("9"), QStringLiteral("TR_9-track=0")) << "a deafened user hears nothing";

  // On the media server the call's camera is the room's.
  await(c.engine.camera(false));
  EXPECT_FALSE(c.voice->publishesCamera());
  EXPECT_FALSE(c.engine.cameraOn());
  await(c.engine.share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")}));
  EXPECT_TRUE(c.voice->publishesScreen());
  EXPECT_TRUE(c.engine.sharing());
  await(c.engine.microphoneGain(0.25));
  EXPECT_EQ(c.voice->options()["microphone_gain"], 0.25);
}

TEST(EscalationThroughTheVoiceEngine, AStepThatFailsAfterTheJoinIsTakenUpAgainInTheSameRoom) {
  // The first room refuses video, so the move gets through the join and then fails when the camera
  // is published.
  EscalatedCall c(true);
  c.prepare();
  EXPECT_THROW(await(c.engine.escalate()), std::exception);
  EXPECT_NE(c.engine.pathLabel(), QStringLiteral("sfu"));
  ASSERT_EQ(c.rooms.made.size(), 1u);
  // The cause is removed on the room already joined, because the retry is expected to go on there
  // and not to make a new one.
  c.rooms.last()->failVideo = false;
  // Runs the retry the engine has set on the clock. The path is read straight after, so the retry
  // has to finish within this advance.
  c.clock.advance(CallEscalation::kRetryMs);
  EXPECT_EQ(c.engine.pathLabel(), QStringLiteral("sfu"));
  EXPECT_EQ(c.rooms.made.size(), 1u) << "the room joined before is kept";
  EXPECT_TRUE(c.voice->publishesCamera());
  EXPECT_TRUE(c.voice->deafened());
  EXPECT_EQ(c.voice->participantAudio().volume(QStringLiteral("11")), 1.5);
  EXPECT_EQ(c.heardOf("11"), QStringLiteral("TR_11-track=0"));
}

// 16 kHz samples of a loud square wave, as the gate hears a voice.
QByteArray loudChunk() {
  // 320 samples of two bytes make 640 bytes, or 20 ms at 16 kHz. The buffer may start
  // uninitialised because the loop fills it to the end, the last sample going to bytes 638 and
  // 639.
  QByteArray pcm(qsizetype(320) * 2, Qt::Uninitialized);
  for (int i = 0; i < 320; ++i) qToLittleEndian<qint16>(i % 2 ? 16000 : -16000, pcm.data() + qsizetype(2) * i);
  return pcm;
}

TEST(EscalationThroughTheVoiceEngine, AfterTheMoveTheUnmutedMicrophoneIsSentOnceTheUserSpeaks) {
  EscalatedCall c(false, true);
  // The mode is set on the call before there is a room, so the gate below also shows that the move
  // took it along.
  await(c.engine.configure(Json{{"mode", "voice_activity"}}));
  await(c.engine.escalate());
  ASSERT_EQ(c.engine.pathLabel(), QStringLiteral("sfu"));
  FakeMediaRoom* room = c.rooms.last();
  ASSERT_TRUE(c.voice->gateActive()) << "the unmuted call's microphone is wanted in the room";
  ASSERT_FALSE(c.recorders.empty());
  // The latest recorder belongs to the gate made last; it is checked for being alive before audio
  // is fed to it.
  QPointer<FakeMicrophoneRecorder> listening = c.recorders.back();
  ASSERT_TRUE(listening);
  listening->feed(loudChunk());
  // The publication may not exist yet when the chunk has been fed, so it is tested for null first
  // and polled until it is there and unmuted.
  EXPECT_TRUE(
      test::waitUntil([&] { return room->microphonePublication() && !room->microphonePublication()->muted; }, 2000))
      << room->calls.join(u' ').toStdString();
}

TEST(CallStats, OnTheMediaServerTheBodyCarriesTheRoomsBytesAndTheSamplesKeepThemCurrent) {
  EscalatedCall c;
  await(c.engine.escalate());
  ASSERT_EQ(c.engine.pathLabel(), QStringLiteral("sfu"));
  FakeMediaRoom* room = c.rooms.last();
  ParticipantRef other = room->addRemote(QStringLiteral("9"));
  FakeMediaRoom::publish(other, QStringLiteral("TR_9"), TrackSource::Microphone, true);
  // The microphone's sender reports 1200 bytes, the remote voice's
  // receiver 800.
  const std::vector<Json> bodies = await(c.engine.reportBodies());
  // On the media server there is one body for the room.
  ASSERT_EQ(bodies.size(), 1u);
  const Json& body = bodies[0];
  EXPECT_EQ(body["path"], "sfu");
  EXPECT_EQ(body["bytes_sent"], 1200);
  EXPECT_EQ(body["bytes_received"], 800);
  QStringList keys;
  // The order of the keys is compared too, which relies on Json keeping the order of insertion:
  // sorted keys would begin with bytes_received.
  for (auto it = body.begin(); it != body.end(); ++it) keys << QString::fromStdString(it.key());
  EXPECT_EQ(keys, (QStringList{"peer_id", "path", "bytes_sent", "bytes_received", "local_candidate",
                               "remote_candidate", "quality"}));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("stats:mic-track:sender")));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("stats:TR_9-track:receiver")));

  // Counters that stay put add nothing; the 2 s sample reads them again.
  const qsizetype reads = room->calls.filter(QStringLiteral("stats:")).size();
  c.clock.advance(MeshCallEngine::kSampleMs);
  EXPECT_GT(room->calls.filter(QStringLiteral("stats:")).size(), reads);
  // The sender's counter is a running total. A second reading of 1200 adds 1200 - 1200 = 0, so the
  // sum stays at 1200 and does not become 2400.
  EXPECT_EQ(c.engine.mediaTotals().of(QStringLiteral("sfu"))["bytes_sent"], 1200);
}

TEST(CallStats, WithoutAJoinedRoomTheMediaServerBodyHasNoBytes) {
  EscalatedCall c;
  await(c.engine.escalate());
  const Json totals = await(c.engine.sfuStats());
  EXPECT_TRUE(totals.contains("bytes_sent"));
  // Leaves through the voice engine, behind the call engine's back, so the call's statistics are
  // asked for with no room joined.
  await(c.voice->leave());
  // An empty object and not zeros, so that no traffic cannot be confused with no reading.
  EXPECT_EQ(await(c.engine.sfuStats()), Json::object());
}

}  // namespace
}  // namespace kivora
