// The participant rows of a peer-to-peer voice room, built by the facade
// over the real call engine on fake media: who speaks and how loud, each
// peer's link rating, and a camera or screen shown only while the voice
// state says it is on (a screen also only while it is watched).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QPointer>

#include "data/http_api.h"
#include "services/voice/voice_facade.h"
#include "support/fakes/fake_rest.h"
#include "call_engine_fakes.h"
#include "fake_media_room.h"

namespace kivora::test {
namespace {

// Runs a voice facade joined as user 10 to a room with one peer, user 9, and checks what it
// reports. The fixture wires a real call engine to a fake clock, media and service, then the tests
// inject tracks, announcements, presence and statistics and read the result back through the
// facade. The parameterized suite covers the combinations of presence, tracks and watching; the
// remaining tests cover speech levels, the local row and connection readings. The facade must go
// before the fakes it runs on.
struct P2PRoom {
  FakeRest rest;
  HttpApi api{rest.apiBase()};
  FakeClock clock;
  FakeRooms rooms;
  EngineMedia media;
  std::vector<Sent> sent;
  // Observes the engine without owning it; the facade holds the engine, and this pointer turns
  // null once it is deleted.
  QPointer<MeshCallEngine> call;
  std::unique_ptr<VoiceFacade> voice;

  P2PRoom() {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    voice = std::make_unique<VoiceFacade>(
        &api, std::make_unique<LiveKitVoice>(setup), [this](HttpApi*, LiveKitVoice*, QString prefix) {
          auto engine = std::make_unique<MeshCallEngine>(
              [this](QString method, QString path, std::optional<Json> body) {
                return serviceAnswer(&sent, method, path, std::move(body));
              },
              clock, &media, [] { return static_cast<CallMediaServer*>(nullptr); }, std::move(prefix));
          // Taken before the move below, which leaves the local pointer empty.
          call = engine.get();
          return std::unique_ptr<P2PCall>(std::move(engine));
        });
    // The join is awaited in the constructor, so a test starts with the call engine made and the
    // link to peer 9 in place.
    await(voice->join(Json{{"mode", "p2p"},
                           {"channel_id", "7"},
                           {"id", "7"},
                           {"self_id", "10"},
                           {"video_allowed", true},
                           {"peers", Json::array({"9"})}},
                      false));
  }
  // The engines go with deleteLater(): they run on this clock and media.
  ~P2PRoom() {
    // Members are destroyed only after this body, so releasing the facade and then running the
    // deferred deletions here lets the engines end while clock and media still exist.
    voice.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // With a single peer, its link is the first; at() checks the index.
  EngineLink* link() const { return media.links.at(0); }
  // The peer's tracks as they arrived and as it announced them.
  void peerSends(bool camera, bool screen) {
    Json sources = Json::object();
    // Each call replaces the earlier video and audio tracks, so the link holds just what this call
    // asks for.
    link()->videoTracks.clear();
    link()->audioTracks = {QStringLiteral("mic-9")};
    if (camera) {
      link()->videoTracks << QStringLiteral("cam-9");
      sources["cam-9"] = "camera";
    }
    // A screen always brings its sound track here, which is why the row test expects screenAudio
    // whenever there is a screen track.
    if (screen) {
      link()->videoTracks << QStringLiteral("scr-9");
      link()->audioTracks << QStringLiteral("aud-9");
      sources["scr-9"] = "screen";
      sources["aud-9"] = "screen_audio";
    }
    const Json message = {{"screen_watch_protocol", 1},
                          {"screen_watch", Json::array()},
                          {"screen_save_data", false},
                          {"media_sources", sources}};
    // Delivered as text on the link's channel, the way the peer's own announcement would arrive.
    link()->events.channelText(QString::fromStdString(message.dump()));
  }
  VoicePerson peerRow() const {
    // The local user comes first and the peer second. EXPECT_EQ does not stop the function, so the
    // size is tested again before indexing.
    const std::vector<VoicePerson> rows = voice->participants();
    EXPECT_EQ(rows.size(), 2u);
    return rows.size() == 2 ? rows[1] : VoicePerson{};
  }
};

// Bits of the row: presence "video", presence "screen", a camera track, a
// screen track, and the user watching the screen.
struct RowCase {
  bool video, screen, cameraTrack, screenTrack, watch;
};

// For example 13 is 1 + 4 + 8: video presence, a camera track and a screen track, with no screen
// presence and no watching. That row shows cam-9, carries scr-9 as its screen id, but has an empty
// screen stream.
RowCase rowCase(int bits) {
  return RowCase{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
}

class P2PRows : public ::testing::TestWithParam<int> {};

TEST_P(P2PRows, ShowAPeersVideoOnlyAsThePresenceAndTheWatchAllow) {
  const RowCase c = rowCase(GetParam());
  P2PRoom room;
  ASSERT_TRUE(room.call);
  room.peerSends(c.cameraTrack, c.screenTrack);
  room.voice->presence(
      {Json{{"user_id", "9"}, {"user", {{"display_name", "Nine"}}}, {"video", c.video}, {"screen", c.screen}}});
  if (c.watch) {
    if (c.screenTrack) {
      await(room.voice->watchScreen(QStringLiteral("9"), true));
    } else {
      // Watching needs a screen track; presence alone does not make the request valid.
      EXPECT_THROW(await(room.voice->watchScreen(QStringLiteral("9"), true)), std::logic_error)
          << "nothing to watch";
    }
  }
  const VoicePerson row = room.peerRow();
  EXPECT_EQ(row.name, QStringLiteral("Nine"));
  EXPECT_EQ(row.cameraStream, c.video && c.cameraTrack ? QStringLiteral("cam-9") : QString());
  // The stream needs all three conditions, while the screen id and the sound flag below follow the
  // track alone, so a screen can be offered before it is watched.
  EXPECT_EQ(row.stream, c.screen && c.screenTrack && c.watch ? QStringLiteral("scr-9") : QString());
  EXPECT_EQ(row.screenId, c.screenTrack ? std::optional<QString>(QStringLiteral("scr-9")) : std::nullopt);
  EXPECT_EQ(row.screenWatched, c.screenTrack && c.watch);
  EXPECT_EQ(row.screenAudio, c.screenTrack);
  EXPECT_TRUE(row.publications.empty());
  EXPECT_TRUE(row.pendingPublications.empty());
}

// The range excludes 32, so 0 to 31 covers every combination of the five bits.
INSTANTIATE_TEST_SUITE_P(PresenceTracksWatch, P2PRows, ::testing::Range(0, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Each bit adds one of two words, which gives each of the 32 cases a
                           // unique name made of letters and digits only.
                           const RowCase c = rowCase(info.param);
                           std::string name;
                           name += c.video ? "Video" : "NoVideo";
                           name += c.screen ? "Screen" : "NoScreen";
                           name += c.cameraTrack ? "CameraTrack" : "NoCameraTrack";
                           name += c.screenTrack ? "ScreenTrack" : "NoScreenTrack";
                           name += c.watch ? "Watched" : "Unwatched";
                           return name;
                         });

TEST(P2PRowsSpeech, AnotherSpeakerLightsTheirRowAndTheLocalRowCarriesItsLevel) {
  P2PRoom room;
  room.peerSends(false, false);
  // The trackIdentifier ties a level to a row: mic-9 at 0.4 belongs to the peer, mic-1 at 0.3 to
  // the local user.
  room.link()->stats = {
      Json{{"type", "inbound-rtp"}, {"id", "in"}, {"kind", "audio"}, {"trackIdentifier", "mic-9"}, {"audioLevel", 0.4}},
      Json{{"type", "media-source"}, {"id", "src"}, {"kind", "audio"}, {"trackIdentifier", "mic-1"}, {"audioLevel", 0.3}}};
  // The statistics are set before the clock moves, so the engine's speech check finds them when
  // this interval passes.
  room.clock.advance(MeshCallEngine::kSpeechMs);
  const std::vector<VoicePerson> rows = room.voice->participants();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, QStringLiteral("10"));
  EXPECT_TRUE(rows[0].speaking);
  EXPECT_DOUBLE_EQ(rows[0].level, 0.3);
  EXPECT_TRUE(rows[1].speaking) << "the other speaker's ring lights";
  EXPECT_DOUBLE_EQ(rows[1].level, 0.4);
  // The facade's input level is a separate reading from the local row's level, 0.5 here against
  // 0.3 there.
  EXPECT_DOUBLE_EQ(room.voice->inputLevel(), 0.5);
}

TEST(P2PRowsSpeech, OurCameraAndScreenAreOnTheLocalRowAndAScreensSoundIsSeen) {
  P2PRoom room;
  // Set before the share starts, so that the captured screen comes with sound.
  room.media.screenSound = true;
  await(room.voice->camera(true));
  // A camera alone must not count as screen audio; the same check turns true after the share.
  EXPECT_FALSE(room.voice->screenAudioActive());
  await(room.voice->share(true, ShareOptions{QStringLiteral("screen:0"), true, QStringLiteral("720p30")}));
  const std::vector<VoicePerson> rows = room.voice->participants();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].cameraStream, QStringLiteral("cam-1"));
  EXPECT_EQ(rows[0].stream, QStringLiteral("screen-2"));
  EXPECT_TRUE(room.voice->screenAudioActive());
}

TEST(P2PRowsSpeech, TheConnectionReadingComesFromThePeersConnections) {
  P2PRoom room;
  room.peerSends(true, false);
  room.link()->stats = {
      Json{{"type", "inbound-rtp"}, {"id", "in-cam"}, {"kind", "video"}, {"trackIdentifier", "cam-9"}},
      Json{{"type", "candidate-pair"}, {"id", "pair"}}};
  const std::optional<ConnectionReading> peer = await(room.voice->connectionReading(QStringLiteral("9")));
  ASSERT_TRUE(peer.has_value());
  ASSERT_EQ(peer->stats.size(), 2u);
  // The statistics name only the track; "camera" comes from peerSends, which announced cam-9 as
  // one.
  EXPECT_EQ(peer->stats[0].source, std::optional<QString>(QStringLiteral("camera")));
  EXPECT_EQ(peer->stats[0].peerId, QStringLiteral("9"));
  // The candidate pair carries nothing but its type and id, so the route cannot be told.
  EXPECT_EQ(peer->route, QStringLiteral("unknown"));
  const std::optional<ConnectionReading> own = await(room.voice->connectionReading(QStringLiteral("10")));
  ASSERT_TRUE(own.has_value());
  // Asking for user 10 gathers the readings of the peer links; with one peer that is the same two
  // entries.
  EXPECT_EQ(own->stats.size(), 2u) << "every peer's connection, for the own user";
  EXPECT_FALSE(await(room.voice->connectionReading(QStringLiteral("12"))).has_value()) << "not a peer";
}

}  // namespace
}  // namespace kivora::test
