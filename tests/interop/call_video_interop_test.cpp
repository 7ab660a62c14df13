// Cameras and screens in a call between our client A (id 9, capturing test
// pictures) and the libwebrtc test peer C, on loopback only: what C decodes
// of our camera, how each side labels the other's tracks, that C gets our
// screen only while it watches it, and that it hears the sound of a share
// with sound (another program's tone on the test's own sound server) only
// while it watches the screen and the share lasts.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <numbers>

#include "platform/media_module.h"
#include "services/calls/call_adaptation.h"
#include "support/call_mesh_harness.h"
#include "support/lossy_link.h"

namespace kivora::test {
namespace {

MediaEngines* videoEngines() { return openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE)); }

struct VideoMesh : Relay {
  VideoMesh() : Relay([] { return videoEngines(); }) {}
};

struct VideoPeer : TestPeer {
  VideoPeer(Relay* relay, QString id, double toneHz, QStringList extra = {})
      : TestPeer(relay, QStringLiteral(KIVORA_TEST_PEER), std::move(id), toneHz, std::move(extra)) {}
};

// The row of C's report for the track whose msid is `trackId` (empty
// without one).
Json trackRow(const Json& report, const QString& trackId) {
  if (!report.is_object()) return Json::object();
  for (const Json& t : report.value("tracks", Json::array()))
    if (t.value("msid", Json()) == trackId.toStdString()) return t;
  return Json::object();
}

// The sources a report's entry says the user announced, null without one.
Json announcedSources(const Json& report) { return field(field(report, "announced"), "media_sources"); }

// A with video allowed, C connected to it and its channel open; with a
// link, everything between the two goes through it.
struct VideoCall {
  explicit VideoCall(QStringList extra = {}, LossyLink* link = nullptr, Json limits = Json())
      : a(relay.addClient(QStringLiteral("9"), 500, /*testVideo=*/true)),
        c(&relay, QStringLiteral("11"), 900, std::move(extra)) {
    if (link) relay.rewriteWith([link](const QString& from, Json& signal) { return link->rewrite(from, signal); });
    relay.begin(a, /*video=*/true, std::move(limits));
    c.send(Json{{"cmd", "call"}, {"to", "9"}});
    connected = waitUntil(
        [&] {
          const Json r = c.report(QStringLiteral("9"));
          return isPeerReport(r) && isTrue(r, "channel") && stringAt(r, "ice") != QLatin1String("new") &&
                 stringAt(r, "signaling") == QLatin1String("stable");
        },
        15000);
  }
  const CallMesh::Peer* cOnA() const { return a.engine->mesh().peer(QStringLiteral("11")); }

  VideoMesh relay;
  Client& a;
  VideoPeer c;
  bool connected = false;
};

std::string senders(VideoCall& call) {
  std::string out;
  const CallMesh::Peer* c = call.cOnA();
  auto* link = c ? dynamic_cast<CallLink*>(c->connection.get()) : nullptr;
  if (!link) return out;
  for (const CallSender& s : link->senders())
    out += " " + s.kind.toStdString() + ":" + s.trackId.toStdString() + ":" + std::to_string(s.parameters.active) +
           ":" + std::to_string(s.parameters.maxBitrate);
  return out;
}

// A track C receives at the test picture's full width, or at a quarter of
// it at most.
bool atFullWidth(const Json& row) { return row.value("width", 0) == 1280; }
bool atQuarterWidth(const Json& row) { return row.value("width", 0) > 0 && row.value("width", 0) <= 1280 / 4; }

// Waits up to `ms` for C's report of one of A's tracks to satisfy `ok`;
// `row` keeps the last report, for the failure message.
bool rowComes(VideoCall& call, const QString& trackId, Json& row, const std::function<bool(const Json&)>& ok, int ms) {
  return waitUntil(
      [&] {
        row = trackRow(call.c.report(QStringLiteral("9")), trackId);
        return ok(row);
      },
      ms);
}

// How C's video reaches A, for a failure message: what A's webrtcbin
// counts of the video it receives, the frames A decoded by section, and
// what C says it encoded and was asked for.
std::string videoFromC(VideoCall& call) {
  std::string out = " A receives:";
  if (PeerConnection* peer = call.relay.peerOf(QStringLiteral("9"), QStringLiteral("11"))) {
    for (int mid = 0; mid < 6; ++mid) out += " " + std::to_string(peer->receivedFrames(QString::number(mid)));
    Json stats = Json::parse(await(peer->statistics()).toStdString(), nullptr, false);
    if (!stats.is_object()) stats = Json::object();
    for (const auto& [id, entry] : stats.items()) {
      if (!entry.is_object() || entry.value("type", "") != "inbound-rtp") continue;
      Json kept = Json::object();
      for (const auto& [key, value] : entry.items())
        if (key.find("packets") != std::string::npos || key.find("bytes") != std::string::npos ||
            key.find("pli") != std::string::npos || key.find("fir") != std::string::npos ||
            key.find("nack") != std::string::npos || key == "ssrc" || key == "kind" || key == "codec-id")
          kept[key] = value;
      out += " " + kept.dump();
    }
  } else {
    out += " no connection";
  }
  out += " C sends: " + field(call.c.report(QStringLiteral("9")), "outbound").dump();
  return out;
}

// Another program playing a tone on the sound server, as long as it lives.
class TonePlayer {
 public:
  explicit TonePlayer(double hz) {
    player_.start(QStringLiteral("pacat"),
                  {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                   QStringLiteral("--client-name=tone player")});
    if (!player_.waitForStarted(5000)) return;
    // More than the test lasts; the player takes it in real time.
    const int n = 48000 * 120;
    QByteArray pcm(qsizetype(n) * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
      const auto v = static_cast<qint16>(0.5 * 32767 * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
      qToLittleEndian(v, pcm.data() + qsizetype(2) * i);
    }
    player_.write(pcm);
  }
  ~TonePlayer() {
    player_.kill();
    player_.waitForFinished(3000);
  }
  bool playing() const { return player_.state() == QProcess::Running; }

 private:
  QProcess player_;
};

class CallVideoInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!videoEngines()) GTEST_FAIL() << "the media module did not open";
  }
};

TEST_F(CallVideoInterop, ThePeerDecodesOurCameraAndKindsAreLabelledBothWays) {
  VideoCall call({QStringLiteral("--video")});
  ASSERT_TRUE(call.connected);
  await(call.a.engine->camera(true));
  ASSERT_TRUE(call.a.engine->cameraOn());
  const QString camera = call.a.engine->cameraTracks().value(0);
  ASSERT_FALSE(camera.isEmpty());
  // C decodes our camera under the id we announce for it.
  Json row;
  EXPECT_TRUE(waitUntil(
      [&] {
        row = trackRow(call.c.report(QStringLiteral("9")), camera);
        return row.value("width", 0) > 0;
      },
      15000))
      << row.dump() << " " << call.a.engine->lastError().value_or(QString()).toStdString() << " offers "
      << call.a.offersSent << " at C " << call.c.offersFrom(QStringLiteral("9")) << " "
      << call.c.errors.join(u'\n').toStdString() << senders(call);
  EXPECT_EQ(row.value("kind", ""), "video");
  EXPECT_EQ(row.value("width", 0), 1280);
  const Json report = call.c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(report));
  EXPECT_EQ(field(field(report, "announced"), "media_sources"), (Json{{camera.toStdString(), "camera"}}))
      << report.dump();
  EXPECT_EQ(field(report, "sections").size(), 5u) << "no section was added";
  EXPECT_TRUE(waitUntil(
      [&] {
        const Json channelled = field(call.c.report(QStringLiteral("9")), "channelAnnounced");
        return channelled.is_object() && channelled["media_sources"] == Json{{camera.toStdString(), "camera"}};
      },
      5000));

  // And A takes C's video as C's camera, and decodes it.
  const CallMesh::Peer* c = call.cOnA();
  ASSERT_NE(c, nullptr);
  auto* link = dynamic_cast<CallLink*>(c->connection.get());
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->remoteVideoTracks().size(), 1);
  EXPECT_EQ(c->negotiation->sources().kindOf(link->remoteVideoTracks().front()), QStringLiteral("camera"));
  EXPECT_TRUE(waitUntil(
      [&] {
        PeerConnection* peer = call.relay.peerOf(QStringLiteral("9"), QStringLiteral("11"));
        qint64 frames = 0;
        for (int mid = 0; peer && mid < 6; ++mid) frames += peer->receivedFrames(QString::number(mid));
        return frames > 10;
      },
      10000))
      << videoFromC(call);

  // Off again: C's track stops, the sections stay.
  await(call.a.engine->camera(false));
  EXPECT_FALSE(call.a.engine->cameraOn());
  EXPECT_TRUE(waitUntil([&] { return announcedSources(call.c.report(QStringLiteral("9"))) == Json::object(); }, 5000));
  const Json after = call.c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(after));
  EXPECT_EQ(field(after, "sections").size(), 5u);
  EXPECT_TRUE(call.c.errors.isEmpty()) << call.c.errors.join(u'\n').toStdString();
}

TEST_F(CallVideoInterop, APeerNotWatchingOurScreenGetsNoneOfItUntilItWatches) {
  VideoCall call;
  ASSERT_TRUE(call.connected);
  // C speaks the watch protocol and watches nothing yet.
  ASSERT_TRUE(waitUntil([&] { return call.cOnA() && call.cOnA()->negotiation->sources().demand().received(); }, 5000));
  ShareOptions options;
  options.sourceId = QStringLiteral("screen:0");
  await(call.a.engine->share(true, options));
  ASSERT_TRUE(call.a.engine->sharing());
  const QString screen = call.a.engine->screenTracks().value(0);
  ASSERT_FALSE(screen.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !trackRow(call.c.report(QStringLiteral("9")), screen).empty(); }, 10000))
      << "C never saw our screen's track";
  EXPECT_EQ(announcedSources(call.c.report(QStringLiteral("9"))), (Json{{screen.toStdString(), "screen"}}));
  // Three seconds in which nothing of it may arrive.
  waitUntil([] { return false; }, 3000);
  Json row = trackRow(call.c.report(QStringLiteral("9")), screen);
  EXPECT_EQ(row.value("bytes", -1), 0) << row.dump();
  EXPECT_EQ(row.value("frames", -1), 0) << row.dump();

  // Watching it brings it at full size.
  call.c.send(Json{{"cmd", "watch"}, {"screens", {screen.toStdString()}}});
  EXPECT_TRUE(rowComes(call, screen, row, atFullWidth, 15000)) << row.dump() << senders(call);

  // Saving data: at most a quarter of the width and 350 kbit/s.
  call.c.send(Json{{"cmd", "watch"}, {"screens", {screen.toStdString()}}, {"saveData", true}});
  EXPECT_TRUE(rowComes(call, screen, row, atQuarterWidth, 15000)) << row.dump();
  waitUntil([] { return false; }, 2000);
  const qint64 before = trackRow(call.c.report(QStringLiteral("9")), screen).value("bytes", 0);
  QElapsedTimer window;
  window.start();
  waitUntil([] { return false; }, 4000);
  const qint64 after = trackRow(call.c.report(QStringLiteral("9")), screen).value("bytes", 0);
  const double bitsPerSecond = double(after - before) * 8000.0 / double(window.elapsed());
  EXPECT_GT(bitsPerSecond, 0.0);
  EXPECT_LE(bitsPerSecond, 350'000.0);

  // A preview goes to C, which follows the watch protocol.
  call.a.clock.advance(45'000);
  EXPECT_TRUE(waitUntil([&] { return whole(field(call.c.report(QStringLiteral("9")), "previews")) >= 1; }, 5000));

  // Unwatched again: the bytes stop.
  call.c.send(Json{{"cmd", "watch"}, {"screens", Json::array()}});
  waitUntil([] { return false; }, 1500);
  const qint64 stopped = trackRow(call.c.report(QStringLiteral("9")), screen).value("bytes", 0);
  waitUntil([] { return false; }, 2000);
  EXPECT_EQ(trackRow(call.c.report(QStringLiteral("9")), screen).value("bytes", 0), stopped);
  EXPECT_TRUE(call.c.errors.isEmpty()) << call.c.errors.join(u'\n').toStdString();
}

TEST_F(CallVideoInterop, APeerWatchingOurScreenHearsTheSharedSoundOnlyWhileItWatchesAndTheShareLasts) {
  constexpr double kShared = 1300;
  VideoCall call;
  ASSERT_TRUE(call.connected);
  ASSERT_TRUE(waitUntil([&] { return call.cOnA() && call.cOnA()->negotiation->sources().demand().received(); }, 5000));
  const Json before = call.c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(before));
  const size_t sections = field(before, "sections").size();
  TonePlayer player(kShared);
  ASSERT_TRUE(player.playing()) << "pacat did not start";

  ShareOptions options;
  options.sourceId = QStringLiteral("screen:0");
  options.systemAudio = true;
  await(call.a.engine->share(true, options));
  ASSERT_TRUE(call.a.engine->sharing()) << call.a.engine->lastError().value_or(QString()).toStdString();
  const QString screen = call.a.engine->screenTracks().value(0);
  ASSERT_FALSE(screen.isEmpty());
  const QString sound = call.a.engine->screenAudioTracks().value(0);
  ASSERT_FALSE(sound.isEmpty()) << "the share has no sound";
  ASSERT_TRUE(waitUntil([&] { return !trackRow(call.c.report(QStringLiteral("9")), sound).empty(); }, 10000))
      << "C never saw our screen's sound";
  EXPECT_EQ(announcedSources(call.c.report(QStringLiteral("9"))),
            (Json{{screen.toStdString(), "screen"}, {sound.toStdString(), "screen_audio"}}));
  const Json shared = call.c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(shared));
  EXPECT_EQ(field(shared, "sections").size(), sections) << "the share added a section";

  // Not watched: nothing of the sound is heard.
  waitUntil([] { return false; }, 2000);
  Json row = trackRow(call.c.report(QStringLiteral("9")), sound);
  EXPECT_LT(row.value("level", 1.0), 0.01) << row.dump();

  // The other program's tone arrives under the sound's own id.
  const auto hearsTheSharedTone = [&] {
    EXPECT_TRUE(heardOnce(
        [&] {
          row = trackRow(call.c.report(QStringLiteral("9")), sound);
          return row.value("level", 0.0) > 0.05 && std::abs(row.value("hz", 0.0) - kShared) <= 20;
        },
        15000))
        << row.dump() << senders(call);
  };
  // Watching the screen brings it (the microphone's tone stays on the
  // microphone).
  call.c.send(Json{{"cmd", "watch"}, {"screens", {screen.toStdString()}}});
  hearsTheSharedTone();
  EXPECT_EQ(row.value("kind", ""), "audio");
  const Json heard = call.c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(heard));
  const Json mics = field(field(heard, "announced"), "microphone_tracks");
  ASSERT_TRUE(mics.is_array() && !mics.empty() && mics[0].is_string()) << heard.dump();
  const Json microphone = trackRow(heard, QString::fromStdString(mics[0].get<std::string>()));
  EXPECT_NEAR(microphone.value("hz", 0.0), 500, 20) << microphone.dump();

  // It stops watching: the sound stops. (C's own id of the track finds it
  // once our description no longer names it.)
  const std::string received = row.value("id", "");
  const auto receivedRow = [&] {
    for (const Json& t : objects(field(call.c.report(QStringLiteral("9")), "tracks")))
      if (t.value("id", "") == received) return t;
    return Json::object();
  };
  const auto stopsArriving = [&] {
    waitUntil([] { return false; }, 1500);
    row = receivedRow();
    ASSERT_FALSE(row.empty());
    EXPECT_LT(row.value("level", 1.0), 0.01) << row.dump();
    waitUntil([] { return false; }, 2000);
    row = receivedRow();
    EXPECT_LT(row.value("level", 1.0), 0.01) << row.dump();
  };
  call.c.send(Json{{"cmd", "watch"}, {"screens", Json::array()}});
  stopsArriving();

  // Watching again brings it back; the share ending stops it for good.
  call.c.send(Json{{"cmd", "watch"}, {"screens", {screen.toStdString()}}});
  hearsTheSharedTone();
  await(call.a.engine->share(false));
  EXPECT_FALSE(call.a.engine->sharing());
  stopsArriving();
  EXPECT_TRUE(waitUntil([&] { return announcedSources(call.c.report(QStringLiteral("9"))) == Json::object(); }, 5000));
  const Json ended = call.c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(ended));
  EXPECT_EQ(field(ended, "sections").size(), sections);
  EXPECT_TRUE(call.c.errors.isEmpty()) << call.c.errors.join(u'\n').toStdString();
}

// What C receives of a track, in bits per second over `ms`.
double receivedRate(VideoCall& call, const QString& trackId, int ms) {
  const qint64 before = trackRow(call.c.report(QStringLiteral("9")), trackId).value("bytes", 0);
  QElapsedTimer window;
  window.start();
  waitUntil([] { return false; }, ms);
  const qint64 after = trackRow(call.c.report(QStringLiteral("9")), trackId).value("bytes", 0);
  return double(after - before) * 8000.0 / double(std::max<qint64>(1, window.elapsed()));
}

// A link that loses a quarter of what C sends A rates "bad": the adaptation
// goes to its lowest level at once, and what C receives of our camera falls
// under 1.2 times that level's ceiling within 5 s, at a quarter of the size.
// The call's limit puts the ceiling below what the test picture takes on a
// clean link (about 180 kbit/s at 1280x720).
TEST_F(CallVideoInterop, ALossyLinkBringsOurCameraUnderTheLowestLevelsCeilingWithinFiveSeconds) {
  constexpr int kMaxBitrate = 600'000;
  LossyLink link(QStringLiteral("9"), QStringLiteral("11"));
  VideoCall call({}, &link, Json{{"max_bitrate", kMaxBitrate}});
  ASSERT_TRUE(call.connected);
  ASSERT_GT(link.forwarded(), 0) << "the call went around the link";
  await(call.a.engine->camera(true));
  const QString camera = call.a.engine->cameraTracks().value(0);
  ASSERT_FALSE(camera.isEmpty());
  Json row;
  ASSERT_TRUE(rowComes(call, camera, row, atFullWidth, 15000)) << row.dump() << senders(call);
  // The ceiling of the lowest level for the call's camera.
  CallAdaptation lowest;
  lowest.sample(QStringLiteral("bad"), 0);
  const double ceiling = lowest.bitrate(kMaxBitrate, std::nullopt);
  const double full = receivedRate(call, camera, 3000);

  // A first sample on the clean link, then a quarter of C's packets lost.
  call.a.clock.advance(MeshCallEngine::kSampleMs);
  ASSERT_TRUE(waitUntil([&] { return call.a.engine->lastSample(QStringLiteral("11")).contains("quality"); }, 5000));
  EXPECT_EQ(call.a.engine->lastSample(QStringLiteral("11")).value("quality", ""), "good");
  link.dropTo(QStringLiteral("9"), 4);
  waitUntil([] { return false; }, 1500);
  call.a.clock.advance(MeshCallEngine::kSampleMs);
  ASSERT_TRUE(waitUntil(
      [&] { return call.a.engine->lastSample(QStringLiteral("11")).value("quality", "") == std::string("bad"); },
      5000))
      << call.a.engine->lastSample(QStringLiteral("11")).dump() << " dropped " << link.dropped();
  QElapsedTimer since;
  since.start();
  double rate = full;
  while (since.elapsed() < 5000 && rate >= 1.2 * ceiling) rate = receivedRate(call, camera, 1000);
  EXPECT_LT(rate, 1.2 * ceiling) << "full " << full << " ceiling " << ceiling << " after " << since.elapsed()
                                 << " ms" << senders(call);
  // And it stays there, at a quarter of the width.
  EXPECT_LT(receivedRate(call, camera, 2000), 1.2 * ceiling) << senders(call);
  EXPECT_TRUE(rowComes(call, camera, row, atQuarterWidth, 5000)) << row.dump();
  // The clean link carried more than the ceiling allows, or the fall proves
  // nothing.
  EXPECT_GT(full, 1.2 * ceiling);
  EXPECT_TRUE(call.c.errors.isEmpty()) << call.c.errors.join(u'\n').toStdString();
}

}  // namespace
}  // namespace kivora::test
