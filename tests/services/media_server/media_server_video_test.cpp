// Cameras and screens through the test media server, on loopback only: a
// published camera reaches the other participant at the size it was sent, is
// offered in three layers and sent in the one the server's answer took, and
// pauses while nobody receives it; a
// screen reaches another engine only once it watches it, and stopping the
// share unpublishes it at the server and at the others. Every video comes
// from a moving test pattern behind the capture's seam.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/media_module.h"
#include "services/voice/livekit/livekit_room.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "support/pcm_tone.h"
#include "support/test_media_server.h"

namespace kivora {
namespace {

using test::await;
using test::rms;
using test::tonePower;
using test::TestMediaServer;
using test::waitUntil;

// Builds the setup shared by the rooms here: test pattern, 440 Hz tone as microphone, no playback.
// A flag passed in lets a test make the video capture fail later; left null, the room has no such
// switch. The flag is shared, so the test keeps its own reference and can set it after the room
// has been built.
LiveKitRoomSetup patternRoomSetup(std::shared_ptr<std::atomic<bool>> videoFailure = nullptr) {
  LiveKitRoomSetup setup;
  setup.videoFailure = std::move(videoFailure);
  setup.loopbackCandidates = true;
  setup.playToDevice = false;
  setup.microphoneToneHz = 440.0;
  setup.videoTestPattern = true;
  // Runs when a room needs a peer connection, not when the setup is built. A module that does not
  // open throws here, so the failure names its cause instead of showing up as a null dereference
  // on the next line.
  setup.peerFactory = [](WebrtcPeerOptions options) {
    MediaEngines* engines = openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE));
    if (!engines) throw std::runtime_error("the media module did not open");
    return engines->createPeerConnection(std::move(options));
  };
  return setup;
}

// Null when nobody by that identity is in the room yet. The waits call this again on each poll, so
// a participant who joins late is still found.
ParticipantRef remoteNamed(const LiveKitRoom& room, const QString& identity) {
  for (const ParticipantRef& p : room.remoteParticipants()) {
    if (p->identity == identity) return p;
  }
  return nullptr;
}

// Accepts a null participant and answers null, so it can be wrapped directly around remoteNamed:
// "not here yet" and "here but not publishing" look the same to a wait. With several publications
// of one source, the first is returned.
PublicationRef publicationFrom(const ParticipantRef& participant, TrackSource source) {
  if (!participant) return nullptr;
  for (const PublicationRef& p : participant->publications) {
    if (p->source == source) return p;
  }
  return nullptr;
}

// What a room's subscriber received, read as nothing once the room lost its
// connections: a test then fails on what arrived rather than on a subscriber
// that is gone.
QByteArray takeHeard(const LiveKitRoom& room) {
  PeerConnection* subscriber = room.subscriber();
  return subscriber ? subscriber->takeReceivedAudio() : QByteArray();
}

// Zero both before the first frame and once the subscriber is gone, so a wait for more than a few
// frames times out in either case.
qint64 framesOf(const LiveKitRoom& room, const QString& mid) {
  PeerConnection* subscriber = room.subscriber();
  return subscriber ? subscriber->receivedFrames(mid) : 0;
}

// Empty while no size is known or the subscriber is gone. An empty optional never equals a
// VideoFrameSize, so callers can compare the result directly.
std::optional<VideoFrameSize> frameSizeOf(const LiveKitRoom& room, const QString& mid) {
  PeerConnection* subscriber = room.subscriber();
  return subscriber ? subscriber->receivedFrameSize(mid) : std::nullopt;
}

// The server's view of one participant's tracks of a source (2 camera, 3
// screen share in the protocol's numbering) and of what others receive.
// The server's rooms; none while it does not answer (a loaded machine can
// hold its admin answer past the request's wait), so that a wait asks again.
TestMediaServer::Json roomsOf(TestMediaServer& server) {
  TestMediaServer::Json rooms = server.rooms();
  // An empty object makes the loops in the callers run zero times, so they need no error branch of
  // their own.
  return rooms.is_object() ? rooms : TestMediaServer::Json::object();
}

int serverTracks(TestMediaServer& server, const QString& identity, int source) {
  int count = 0;
  // Kept in a named local because items() only refers to the JSON it iterates; called on the
  // temporary inside the loop header, it could outlive the object it reads.
  const auto rooms = roomsOf(server);
  for (const auto& [name, people] : rooms.items()) {
    for (const auto& person : people) {
      // The object check has to come first, since looking up a key in something that is not an
      // object is an error in the JSON library. The lookups are on const values, so a person entry
      // must really carry "identity" and "tracks".
      if (!person.is_object() || person["identity"] != identity.toStdString()) continue;
      for (const auto& track : person["tracks"])
        if (track["source"] == source) ++count;
    }
  }
  return count;
}

// Looks at the receiver's entry, not the publisher's: true once the sid is in the list of tracks
// the server has subscribed this participant to. It tells what the server forwards, independently
// of what the client believes.
bool serverForwards(TestMediaServer& server, const QString& to, const QString& sid) {
  const auto rooms = roomsOf(server);
  for (const auto& [name, people] : rooms.items()) {
    for (const auto& person : people) {
      if (!person.is_object() || person["identity"] != to.toStdString()) continue;
      for (const auto& subscribed : person["subscribed"])
        if (subscribed == sid.toStdString()) return true;
    }
  }
  return false;
}

// Compared with the numeric "source" field of the server's track entries, which is separate from
// the client's TrackSource enum. The sound of a screen has its own number, 4, in the test that
// needs it.
constexpr int kCameraSource = 1;
constexpr int kScreenSource = 3;

TEST(LiveKitRoomVideoOnTheTestServer, APublishedCameraReachesTheOtherParticipantAtItsSize) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  LiveKitRoom ana(patternRoomSetup(), RoomOptions{});
  LiveKitRoom ben(patternRoomSetup(), RoomOptions{});
  const QString lounge = QStringLiteral("lounge");
  await(ana.connect(server.url(), server.token(QStringLiteral("ana"), QStringLiteral("Ana"), lounge), {}), 15000);
  await(ben.connect(server.url(), server.token(QStringLiteral("ben"), QStringLiteral("Ben"), lounge), {}), 15000);

  VideoPublishOptions camera;
  camera.source = TrackSource::Camera;
  camera.width = 640;
  camera.height = 360;
  camera.maxFramerate = 15;
  camera.maxBitrate = 600'000;
  // Only the prefix is given here; the signalled name checked below is this prefix with a suffix
  // appended, for a camera as well.
  camera.streamName = QStringLiteral("kivora-primary-");
  PublicationRef mine = await(ana.publishVideo(camera), 15000);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->video);
  EXPECT_EQ(mine->source, TrackSource::Camera);
  EXPECT_EQ(mine->signalledStream, QStringLiteral("kivora-primary-screenshare_video"));

  ASSERT_TRUE(waitUntil(
      [&] { return publicationFrom(remoteNamed(ben, QStringLiteral("ana")), TrackSource::Camera) != nullptr; }, 10000));
  ParticipantRef who = remoteNamed(ben, QStringLiteral("ana"));
  PublicationRef theirs = publicationFrom(who, TrackSource::Camera);
  // Both ends must hold the same sid, because later calls such as unpublishing, watching and the
  // server lookups identify a track by it alone.
  EXPECT_EQ(theirs->sid, mine->sid);
  EXPECT_TRUE(theirs->video);
  // A bare room does not receive a published track by itself: the publication is known first, and
  // its track stays null until this subscription has brought the media. The engine tests further
  // down rely on LiveKitVoice for that step.
  await(ben.setSubscribed(who, theirs, true));
  ASSERT_TRUE(waitUntil([&] { return theirs->track != nullptr; }, 10000)) << "the camera did not arrive";
  // The subscriber's frame counters and sizes are looked up by mid, not by sid, so the track has
  // to have arrived before either can be read.
  const QString mid = ben.midOf(theirs->track);
  ASSERT_FALSE(mid.isEmpty());
  EXPECT_TRUE(theirs->track->video);
  ASSERT_TRUE(waitUntil([&] { return framesOf(ben, mid) > 10; }, 10000));
  // The server forwards what it receives; the size it was sent at comes out
  // of the decoder once the sender's rate control settled.
  std::optional<VideoFrameSize> seen;
  // The predicate stores each size it sees in a variable outside it, so that on a timeout the
  // message can print the last one, or 0x0 when no frame size was ever known.
  EXPECT_TRUE(waitUntil(
      [&] {
        seen = frameSizeOf(ben, mid);
        return seen == VideoFrameSize{640, 360};
      },
      10000))
      << "last size " << (seen ? seen->width : 0) << "x" << (seen ? seen->height : 0);
}

// Declared ahead of its definition because the next test uses it in a failure message.
qint64 serverPacketsOf(TestMediaServer& server, const QString& identity, int source);

// What a room's publisher says it sends, for a failure message: each
// outbound stream's SSRC, payload type and packets.
std::string sentStreams(LiveKitRoom& room) {
  PeerConnection* publisher = room.publisher();
  if (!publisher) return "no publisher";
  // With exceptions turned off, text that does not parse gives a discarded value, which is not an
  // object and ends in "no statistics" below. A broken report thus cannot hide the failure it was
  // meant to explain.
  Json stats = Json::parse(await(publisher->statistics()).toStdString(), nullptr, false);
  if (!stats.is_object()) return "no statistics";
  std::string out;
  for (const auto& [id, entry] : stats.items()) {
    if (!entry.is_object() || entry.value("type", "") != "outbound-rtp") continue;
    Json kept = Json::object();
    for (const auto& [key, value] : entry.items())
      if (key == "ssrc" || key == "kind" || key == "codec-id" || key.find("packets") != std::string::npos) kept[key] = value;
    // Each stream starts with a space, so the result can follow words such as "Ana sends"
    // directly.
    out += " " + kept.dump();
  }
  return out.empty() ? "no outbound stream" : out;
}

TEST(LiveKitRoomVideoOnTheTestServer, AScreensSoundGoesInItsStreamAndIsHeardWithoutTheMicrophone) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  // Ana's screen sounds at 660 Hz (what other applications would play), her
  // microphone at 440.
  LiveKitRoomSetup sharing = patternRoomSetup();
  // A different pitch from the microphone's 440 Hz is what lets the test tell the two sounds apart
  // in the received audio.
  sharing.screenAudioToneHz = 660.0;
  LiveKitRoom ana(sharing, RoomOptions{});
  LiveKitRoom ben(patternRoomSetup(), RoomOptions{});
  const QString lounge = QStringLiteral("lounge");
  await(ana.connect(server.url(), server.token(QStringLiteral("ana"), QStringLiteral("Ana"), lounge), {}), 15000);
  await(ben.connect(server.url(), server.token(QStringLiteral("ben"), QStringLiteral("Ben"), lounge), {}), 15000);
  // The microphone is really on and publishing. Otherwise the missing 440 Hz tone at the end would
  // prove nothing about the screen's sound being kept apart from it.
  ASSERT_NE(await(ana.setMicrophoneEnabled(true, {}), 15000), nullptr);

  VideoPublishOptions screen;
  screen.source = TrackSource::ScreenShare;
  screen.width = 640;
  screen.height = 360;
  screen.streamName = QStringLiteral("kivora-primary-");
  ASSERT_NE(await(ana.publishVideo(screen), 15000), nullptr);
  // Published separately from the picture, with the same stream prefix. The two signalled names
  // then differ only in their ending, which is what ties the sound to its screen.
  PublicationRef sound = await(ana.publishScreenAudio(QStringLiteral("kivora-primary-")), 15000);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->source, TrackSource::ScreenShareAudio);
  EXPECT_FALSE(sound->video);
  EXPECT_EQ(sound->signalledStream, QStringLiteral("kivora-primary-screenshare_audio"));
  constexpr int kScreenAudioSource = 4;
  EXPECT_TRUE(waitUntil([&] { return serverTracks(server, QStringLiteral("ana"), kScreenAudioSource) == 1; }, 10000));

  ASSERT_TRUE(waitUntil(
      [&] {
        return publicationFrom(remoteNamed(ben, QStringLiteral("ana")), TrackSource::ScreenShareAudio) != nullptr;
      },
      10000));
  ParticipantRef who = remoteNamed(ben, QStringLiteral("ana"));
  PublicationRef theirs = publicationFrom(who, TrackSource::ScreenShareAudio);
  EXPECT_EQ(theirs->sid, sound->sid);
  await(ben.setSubscribed(who, theirs, true));
  ASSERT_TRUE(waitUntil([&] { return theirs->track != nullptr; }, 10000))
      << "the screen's sound did not arrive; the server received "
      << serverPacketsOf(server, QStringLiteral("ana"), kScreenAudioSource) << " packets of it; Ana sends"
      << sentStreams(ana);
  // Throws away what was received up to here, so that the measurement starts from audio taken
  // after the track arrived.
  takeHeard(ben);
  QByteArray heard;
  // Each call takes only what came in since the last one, hence the appending. The wait's own
  // result is ignored: the assertion after it checks the same amount, 48 * 2 * 1000 = 96000 bytes,
  // and reports the size actually reached.
  waitUntil(
      [&] {
        heard += takeHeard(ben);
        return heard.size() >= qsizetype(48) * 2 * 1000;
      },
      9000);
  ASSERT_GE(heard.size(), 48000 * 2);
  // Only the screen's sound is subscribed: the microphone is not in it.
  EXPECT_GT(tonePower(heard, 660.0), 20 * tonePower(heard, 440.0));
  // The comparison of the two tones is only a ratio, which near silence could also satisfy. This
  // sets a floor for the loudness.
  EXPECT_GT(rms(heard), 0.02);
  EXPECT_GT(serverPacketsOf(server, QStringLiteral("ana"), kScreenAudioSource), 0);

  // Unpublished, it leaves the server.
  await(ana.unpublish(sound->sid), 15000);
  EXPECT_TRUE(waitUntil([&] { return serverTracks(server, QStringLiteral("ana"), kScreenAudioSource) == 0; }, 10000));
}

// The server's view of someone's track of a source: its entry.
TestMediaServer::Json serverTrack(TestMediaServer& server, const QString& identity, int source) {
  // The entry is returned by value because the whole answer is local to this call. When no track
  // matches, the nullptr at the end becomes a JSON null, so callers test is_object() before
  // reading fields.
  const auto rooms = roomsOf(server);
  for (const auto& [name, people] : rooms.items()) {
    for (const auto& person : people) {
      if (!person.is_object() || person["identity"] != identity.toStdString()) continue;
      for (const auto& track : person["tracks"])
        if (track["source"] == source) return track;
    }
  }
  return nullptr;
}

// Gives -1 when the track is not listed, to keep that apart from a listed track with 0 packets.
// Both fail a check for more than 0, but the printed value tells which one it was.
qint64 serverPacketsOf(TestMediaServer& server, const QString& identity, int source) {
  const TestMediaServer::Json track = serverTrack(server, identity, source);
  return track.is_object() ? track["packets"].get<qint64>() : -1;
}

TEST(LiveKitRoomVideoOnTheTestServer, ACameraIsOfferedInThreeLayersSentInOneAndPausedWhileNobodyReceivesIt) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  LiveKitRoom ana(patternRoomSetup(), RoomOptions{});
  LiveKitRoom ben(patternRoomSetup(), RoomOptions{});
  const QString lounge = QStringLiteral("lounge");
  await(ana.connect(server.url(), server.token(QStringLiteral("ana"), QStringLiteral("Ana"), lounge), {}), 15000);
  await(ben.connect(server.url(), server.token(QStringLiteral("ben"), QStringLiteral("Ben"), lounge), {}), 15000);
  // The source is left at its default, and the lookups below expect that to be the camera.
  VideoPublishOptions camera;
  camera.width = 640;
  camera.height = 360;
  camera.maxFramerate = 15;
  camera.maxBitrate = 900'000;
  PublicationRef mine = await(ana.publishVideo(camera), 15000);
  ASSERT_NE(mine, nullptr);
  // The entry may appear at the server a little after publishVideo has finished on the client, so
  // its layers are read only once it is there.
  ASSERT_TRUE(waitUntil([&] { return serverTrack(server, QStringLiteral("ana"), kCameraSource).is_object(); }, 10000));
  EXPECT_EQ(serverTrack(server, QStringLiteral("ana"), kCameraSource)["layers"], 3);

  // Nobody receives it: the server says so and nothing is sent.
  ASSERT_TRUE(waitUntil([&] { return ana.sentLayers(mine).empty(); }, 10000));
  // A predicate that is never true makes waitUntil a plain pause. This one lets packets already on
  // their way be counted before the baseline is read. A baseline of 120, say, must still be 120
  // after the second pause of 1000 ms.
  waitUntil([] { return false; }, 800);
  const qint64 paused = serverPacketsOf(server, QStringLiteral("ana"), kCameraSource);
  waitUntil([] { return false; }, 1000);
  EXPECT_EQ(serverPacketsOf(server, QStringLiteral("ana"), kCameraSource), paused);

  // Ben receives it: the full layer goes, as the server's answer took one
  // layer only (no a=simulcast).
  ASSERT_TRUE(waitUntil(
      [&] { return publicationFrom(remoteNamed(ben, QStringLiteral("ana")), TrackSource::Camera) != nullptr; }, 10000));
  ParticipantRef who = remoteNamed(ben, QStringLiteral("ana"));
  PublicationRef theirs = publicationFrom(who, TrackSource::Camera);
  await(ben.setSubscribed(who, theirs, true));
  // Checked at the sender: the subscription has to travel from Ben through the server to Ana
  // before her list goes from empty to exactly one layer, "f". A second layer in the list would
  // fail the comparison too.
  EXPECT_TRUE(waitUntil([&] { return ana.sentLayers(mine) == std::vector<QString>{QStringLiteral("f")}; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return theirs->track != nullptr; }, 10000));
  const QString mid = ben.midOf(theirs->track);
  EXPECT_TRUE(waitUntil([&] { return frameSizeOf(ben, mid) == VideoFrameSize{640, 360}; }, 10000));
  // Compares with the count taken during the pause, so it shows that sending resumed rather than
  // that packets were sent at some time before.
  EXPECT_GT(serverPacketsOf(server, QStringLiteral("ana"), kCameraSource), paused);
}

// Two media-server engines, each capturing the test pattern.
struct VideoEngines {
  TestMediaServer server;
  // Ana's cameras fail once it is set.
  std::shared_ptr<std::atomic<bool>> anaCameraFails = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<LiveKitVoice> ana = engine(anaCameraFails);
  std::unique_ptr<LiveKitVoice> ben = engine();

  // The factory captures the shared flag by value, so any room this engine builds watches the same
  // flag as the test, and the flag lives at least as long as the factory. Ben's engine gets none,
  // so his capture is unaffected by it.
  static std::unique_ptr<LiveKitVoice> engine(std::shared_ptr<std::atomic<bool>> videoFailure = nullptr) {
    LiveKitVoiceSetup setup;
    setup.clock = &Clock::system();
    setup.roomFactory = [videoFailure](const RoomOptions& options) -> std::unique_ptr<MediaRoom> {
      return std::make_unique<LiveKitRoom>(patternRoomSetup(videoFailure), options);
    };
    return std::make_unique<LiveKitVoice>(std::move(setup));
  }
  // Stands for the join answer the engine takes: address, token and limits. The identity doubles
  // as the display name, and the fixed room name is what brings both engines into the same room.
  Json answer(const QString& identity) const {
    return Json{{"url", server.url().toStdString()},
                {"token", server.token(identity, identity, QStringLiteral("lounge")).toStdString()},
                {"limits", {{"max_bitrate", 800000}}}};
  }
  // The cast gives null when there is no room or it is of another type, so the tests assert the
  // result before using it. The pointer is not owned and is fetched after joining.
  static LiveKitRoom* roomOf(const LiveKitVoice& voice) { return qobject_cast<LiveKitRoom*>(voice.room()); }
  // A failed ASSERT returns from this function only, not from the test that called it. That is why
  // each test checks HasFatalFailure() right after join() and leaves; without it the test would go
  // on with engines that are not connected.
  void join() {
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    await(ana->configure(Json{{"mode", "push_to_talk"}}));
    await(ben->configure(Json{{"mode", "push_to_talk"}}));
    await(ana->join(answer(QStringLiteral("ana")), true), 20000);
    await(ben->join(answer(QStringLiteral("ben")), true), 20000);
    ASSERT_TRUE(ana->connected());
    ASSERT_TRUE(ben->connected());
  }
};

TEST(LiveKitVoiceVideoOnTheTestServer, AScreenArrivesOnlyOnceWatchedAndStoppingTheShareUnpublishesIt) {
  VideoEngines e;
  e.join();
  if (HasFatalFailure()) return;
  LiveKitRoom* benRoom = VideoEngines::roomOf(*e.ben);
  ASSERT_NE(benRoom, nullptr);
  await(e.ana->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("480p30")}), 15000);
  // Exactly one publication, which also makes index 0 on the next line the screen.
  ASSERT_EQ(e.ana->localPublications().size(), 1u);
  const QString sid = e.ana->localPublications()[0].sid;

  ASSERT_TRUE(waitUntil(
      [&] {
        return publicationFrom(remoteNamed(*benRoom, QStringLiteral("ana")), TrackSource::ScreenShare) != nullptr;
      },
      10000));
  // Announced but not watched: pending for Ben, not forwarded to him.
  waitUntil([] { return false; }, 1500);
  // Looked up again after the pause instead of being kept from the wait, so that a publication
  // withdrawn in the meantime shows up as null.
  PublicationRef screen = publicationFrom(remoteNamed(*benRoom, QStringLiteral("ana")), TrackSource::ScreenShare);
  ASSERT_NE(screen, nullptr) << "the announced screen went away before anyone watched it";
  EXPECT_EQ(screen->sid, sid);
  EXPECT_FALSE(screen->subscribed);
  EXPECT_EQ(screen->track, nullptr);
  EXPECT_FALSE(serverForwards(e.server, QStringLiteral("ben"), sid));
  bool pending = false;
  for (const VoicePerson& person : e.ben->participants()) {
    // Matching both the sid and the screen flag, and accumulating over every person, so the order
    // in which participants are listed does not matter.
    for (const PendingVoicePublication& p : person.pendingPublications) pending = pending || (p.sid == sid && p.screen);
  }
  EXPECT_TRUE(pending);

  await(e.ben->watchScreen(sid, true), 10000);
  // Polls the reference obtained before watching. This relies on the room filling in the track on
  // the existing publication object; replacing that object on subscription would leave this one
  // without a track.
  ASSERT_TRUE(waitUntil([&] { return screen->track != nullptr; }, 10000)) << "the watched screen did not arrive";
  const QString mid = benRoom->midOf(screen->track);
  ASSERT_FALSE(mid.isEmpty());
  EXPECT_TRUE(waitUntil([&] { return framesOf(*benRoom, mid) > 10; }, 10000));
  EXPECT_TRUE(serverForwards(e.server, QStringLiteral("ben"), sid));
  bool shown = false;
  // Ties the two levels together: the track id the engine reports for a person must be that of the
  // track the room received.
  for (const VoicePerson& person : e.ben->participants()) shown = shown || person.screenTrack == screen->track->id;
  EXPECT_TRUE(shown);

  await(e.ana->share(false, ShareOptions{}), 15000);
  // Checked without a wait, since the sharer's own list must be empty once share() has finished.
  // The server and Ben learn of it afterwards, so those checks poll.
  EXPECT_TRUE(e.ana->localPublications().empty());
  EXPECT_TRUE(waitUntil([&] { return serverTracks(e.server, QStringLiteral("ana"), kScreenSource) == 0; }, 10000));
  EXPECT_TRUE(waitUntil(
      [&] { return !publicationFrom(remoteNamed(*benRoom, QStringLiteral("ana")), TrackSource::ScreenShare); }, 10000));
}

TEST(LiveKitVoiceVideoOnTheTestServer, AnUnwatchedScreenShowsThePreviewItsSharerSends) {
  VideoEngines e;
  e.join();
  if (HasFatalFailure()) return;
  // Ben never watches in this test, so the screen stays among his pending publications, which is
  // where the preview is read from.
  await(e.ana->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("480p30")}), 15000);
  ASSERT_EQ(e.ana->localPublications().size(), 1u);
  const QString sid = e.ana->localPublications()[0].sid;
  EXPECT_TRUE(e.ana->previewTimerRunning());
  // The first preview goes at once, well before the next one 45 s later.
  std::optional<QByteArray> preview;
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const VoicePerson& person : e.ben->participants()) {
          for (const PendingVoicePublication& p : person.pendingPublications)
            if (p.sid == sid) preview = p.preview;
        }
        return preview.has_value();
      },
      10000));
  ASSERT_TRUE(preview.has_value());
  // These are the first four bytes of the PNG signature. The hex escape ends after 89 because P is
  // not a hex digit, so the literal is one byte followed by three letters.
  EXPECT_TRUE(preview->startsWith(QByteArrayLiteral("\x89PNG")));
}

TEST(LiveKitVoiceVideoOnTheTestServer, ACameraIsReceivedWithoutAskingAndGoesWhenTurnedOff) {
  VideoEngines e;
  e.join();
  if (HasFatalFailure()) return;
  LiveKitRoom* benRoom = VideoEngines::roomOf(*e.ben);
  ASSERT_NE(benRoom, nullptr);
  // No subscribe or watch call follows on Ben's side: frames reaching him show that the engine
  // takes cameras by itself, unlike screens.
  await(e.ana->camera(true), 15000);
  EXPECT_TRUE(waitUntil([&] { return serverTracks(e.server, QStringLiteral("ana"), kCameraSource) == 1; }, 10000));
  ASSERT_TRUE(waitUntil(
      [&] {
        // Fetched afresh on each poll, and the conditions run in order: publication, then track,
        // then frames. The mid can only be asked for once there is a track.
        PublicationRef camera = publicationFrom(remoteNamed(*benRoom, QStringLiteral("ana")), TrackSource::Camera);
        return camera && camera->track && framesOf(*benRoom, benRoom->midOf(camera->track)) > 5;
      },
      15000));
  bool shown = false;
  for (const VoicePerson& person : e.ben->participants())
    shown = shown || (person.id == QStringLiteral("ana") && !person.cameraTrack.isEmpty());
  EXPECT_TRUE(shown);
  await(e.ana->camera(false), 15000);
  EXPECT_TRUE(waitUntil([&] { return serverTracks(e.server, QStringLiteral("ana"), kCameraSource) == 0; }, 10000));
  EXPECT_TRUE(waitUntil(
      [&] { return !publicationFrom(remoteNamed(*benRoom, QStringLiteral("ana")), TrackSource::Camera); }, 10000));
}

// An unplugged camera: its publication ends at the server and at the
// others, and the room goes on.
TEST(LiveKitVoiceVideoOnTheTestServer, ACameraWhoseCaptureFailsIsUnpublishedAndTheRoomGoesOn) {
  VideoEngines e;
  e.join();
  if (HasFatalFailure()) return;
  LiveKitRoom* benRoom = VideoEngines::roomOf(*e.ben);
  ASSERT_NE(benRoom, nullptr);
  await(e.ana->camera(true), 15000);
  // Frames must be flowing before the failure is triggered; otherwise the test could be observing
  // a camera that never started instead of one that broke off.
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef camera = publicationFrom(remoteNamed(*benRoom, QStringLiteral("ana")), TrackSource::Camera);
        return camera && camera->track && framesOf(*benRoom, benRoom->midOf(camera->track)) > 5;
      },
      15000));
  // Reaches the capture through the flag handed to Ana's room when it was built. Nothing asks the
  // engine to turn the camera off, so what follows is its own reaction.
  e.anaCameraFails->store(true);
  // The engine is new and has had no earlier stop, so 1 means that this failure was counted once.
  EXPECT_TRUE(waitUntil([&] { return e.ana->cameraStopRevision() == 1; }, 10000));
  EXPECT_TRUE(e.ana->localPublications().empty());
  EXPECT_TRUE(waitUntil([&] { return serverTracks(e.server, QStringLiteral("ana"), kCameraSource) == 0; }, 10000));
  EXPECT_TRUE(waitUntil(
      [&] { return !publicationFrom(remoteNamed(*benRoom, QStringLiteral("ana")), TrackSource::Camera); }, 10000));
  // Both sides are checked last, after the unpublishing has gone all the way through, so a
  // connection dropped as part of that clean-up would be noticed.
  EXPECT_TRUE(e.ana->connected());
  EXPECT_TRUE(e.ben->connected());
}

}  // namespace
}  // namespace kivora
