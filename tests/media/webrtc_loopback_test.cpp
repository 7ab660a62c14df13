// Two webrtcbin peers in one process, on loopback only, made by the media
// module as the program opens it: the offerer sends a tone, the answerer
// hears it (found by its frequency), and nothing arrives while the sender is
// muted.
#include <gtest/gtest.h>

#include <functional>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <cmath>
#include <numbers>

#include "platform/media_module.h"
#include "support/await.h"
#include "support/pcm_tone.h"

namespace kivora {
namespace {

using test::await;
using test::rms;
using test::tonePower;
using test::waitUntil;

MediaEngines& engines() {
  MediaEngines* opened = openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE));
  if (!opened) throw std::runtime_error("the media module did not open");
  return *opened;
}

WebrtcPeerOptions onLoopback() {
  WebrtcPeerOptions options;
  options.loopbackCandidates = true;
  return options;
}

AudioSourceSpec toneOf(double hz, bool dtx = false) {
  AudioSourceSpec spec;
  spec.toneHz = hz;
  spec.opusBitrate = 64000;
  spec.dtx = dtx;
  return spec;
}

struct Pair {
  std::unique_ptr<PeerConnection> senderPeer = engines().createPeerConnection(onLoopback());
  std::unique_ptr<PeerConnection> receiverPeer = engines().createPeerConnection(onLoopback());
  PeerConnection& sender = *senderPeer;
  PeerConnection& receiver = *receiverPeer;
  int track = -1;
  // Candidates the sender gathered, with their mids, in order.
  QStringList senderMids;

  explicit Pair(double hz, bool dtx = false) {
    track = sender.addAudioTrack(toneOf(hz, dtx));
    PeerConnectionEvents senderEvents;
    senderEvents.iceCandidate = [this](int mline, const QString& mid, const QString& c) {
      senderMids << mid;
      receiver.addIceCandidate(mline, c);
    };
    sender.setEvents(std::move(senderEvents));
    PeerConnectionEvents receiverEvents;
    receiverEvents.iceCandidate = [this](int mline, const QString&, const QString& c) {
      sender.addIceCandidate(mline, c);
    };
    receiver.setEvents(std::move(receiverEvents));
  }
  // One offer and answer; the receiver takes the offer as `delivered`
  // makes it.
  void connect(const std::function<QString(QString)>& delivered = [](QString sdp) { return sdp; }) {
    const QString offer = await(sender.createOffer());
    ASSERT_TRUE(offer.contains(QLatin1String("OPUS/48000/2")));
    await(sender.setLocalDescription(QStringLiteral("offer"), offer));
    await(receiver.setRemoteDescription(QStringLiteral("offer"), delivered(offer)));
    const QString answer = await(receiver.createAnswer());
    await(receiver.setLocalDescription(QStringLiteral("answer"), answer));
    await(sender.setRemoteDescription(QStringLiteral("answer"), answer));
  }
  // About a second of what arrived.
  QByteArray listen() {
    receiver.takeReceivedAudio();
    QByteArray heard;
    waitUntil(
        [&] {
          heard += receiver.takeReceivedAudio();
          return heard.size() >= qsizetype(48000) * 2;
        },
        8000);
    return heard;
  }
};

TEST(MediaWebrtcLoopback, TheAnswererHearsTheOfferersTone) {
  for (double hz : {440.0, 660.0}) {
    Pair pair(hz);
    pair.connect();
    const QByteArray heard = pair.listen();
    ASSERT_GE(heard.size(), 48000 * 2) << "no audio arrived at " << hz;
    const double other = hz == 440.0 ? 660.0 : 440.0;
    EXPECT_GT(tonePower(heard, hz), 20 * tonePower(heard, other)) << hz;
  }
}

TEST(MediaWebrtcLoopback, NothingIsHeardWhileTheSenderIsMuted) {
  Pair pair(440.0);
  pair.connect();
  ASSERT_GT(rms(pair.listen()), 0.05);
  pair.sender.setAudioMuted(pair.track, true);
  // What was in flight drains first.
  waitUntil([] { return false; }, 500);
  pair.receiver.takeReceivedAudio();
  waitUntil([] { return false; }, 1000);
  const QByteArray after = pair.receiver.takeReceivedAudio();
  EXPECT_LT(rms(after), 0.01);
}

// A voice sent with DTX goes nearly silent on the wire once muted: the
// receiver reads it as silent then, not as loud as its last tone.
TEST(MediaWebrtcLoopback, AMutedVoiceSentWithDtxReadsSilentAtTheReceiver) {
  Pair pair(440.0, /*dtx=*/true);
  pair.connect();
  ASSERT_GT(rms(pair.listen()), 0.05);
  const QString mid = pair.sender.trackMid(pair.track);
  const auto inboundLevel = [&] {
    const QJsonObject received = QJsonDocument::fromJson(await(pair.receiver.statistics())).object();
    for (const auto& v : received) {
      const QJsonObject r = v.toObject();
      if (r.value("type").toString() == QLatin1String("inbound-rtp")) return r.value("audio-level").toDouble(-1.0);
    }
    return -1.0;
  };
  ASSERT_NEAR(inboundLevel(), 0.5, 0.1);
  EXPECT_GT(pair.receiver.receivedLevel(mid), 0.5);
  pair.sender.setAudioMuted(pair.track, true);
  EXPECT_TRUE(waitUntil([&] { return inboundLevel() < 0.02; }, 3000)) << inboundLevel();
  EXPECT_LT(pair.receiver.receivedLevel(mid), 0.05);
  // Unmuted, it reads loud again.
  pair.sender.setAudioMuted(pair.track, false);
  EXPECT_TRUE(waitUntil([&] { return inboundLevel() > 0.3; }, 3000)) << inboundLevel();
}

TEST(MediaWebrtcLoopback, CandidatesNameTheirMidFromTheSdp) {
  Pair pair(440.0);
  QStringList& mids = pair.senderMids;
  pair.connect();
  ASSERT_TRUE(waitUntil([&] { return !mids.isEmpty(); }, 5000));
  EXPECT_FALSE(mids.first().isEmpty());
  EXPECT_EQ(mids.first(), pair.sender.midOf(0));
}

// A track the other side stops sending lets go of what plays it (a sound
// server stream, in the program).
TEST(MediaWebrtcLoopback, AReceivedTrackIsLetGoWhileItsSenderStopsIt) {
  Pair pair(440.0);
  pair.connect();
  ASSERT_GT(rms(pair.listen()), 0.05);
  const QString mid = pair.sender.trackMid(pair.track);
  ASSERT_FALSE(mid.isEmpty());
  EXPECT_TRUE(pair.receiver.receiving(mid));
  EXPECT_FALSE(pair.receiver.receiving(QStringLiteral("no-such-section")));

  // The receiver reads the section as sending nothing.
  pair.connect([](QString sdp) { return sdp.replace(QLatin1String("a=sendonly"), QLatin1String("a=inactive")); });
  EXPECT_TRUE(waitUntil([&] { return !pair.receiver.receiving(mid); }, 3000));
  EXPECT_EQ(pair.receiver.receivedLevel(mid), 0.0);
  waitUntil([] { return false; }, 300);
  pair.receiver.takeReceivedAudio();
  waitUntil([] { return false; }, 700);
  EXPECT_TRUE(pair.receiver.takeReceivedAudio().isEmpty());
}

// The statistics carry what the level taps counted: the receiver's stream
// the tone's level and energy, the sender's capture a media source, and the
// selected pair its round trip.
TEST(MediaWebrtcLoopback, StatisticsCarryTheLevelTapsAndTheSelectedPair) {
  Pair pair(440.0);
  pair.connect();
  ASSERT_GT(rms(pair.listen()), 0.05);
  const QString mid = pair.sender.trackMid(pair.track);
  // The first receiver reports come before any RTCP round trip.
  waitUntil([] { return false; }, 1500);
  const QJsonObject received = QJsonDocument::fromJson(await(pair.receiver.statistics())).object();
  const QJsonObject sent = QJsonDocument::fromJson(await(pair.sender.statistics())).object();
  QJsonObject inbound, outbound, source, selected;
  for (const auto& v : received) {
    const QJsonObject r = v.toObject();
    if (r.value("type").toString() == QLatin1String("inbound-rtp")) inbound = r;
  }
  for (const auto& v : sent) {
    const QJsonObject r = v.toObject();
    const QString type = r.value("type").toString();
    if (type == QLatin1String("outbound-rtp")) outbound = r;
    if (type == QLatin1String("media-source")) source = r;
    if (type == QLatin1String("candidate-pair") && r.value("selected").toBool()) selected = r;
  }
  EXPECT_EQ(inbound.value("mid").toString(), mid);
  // The tone is a sine at half scale: peak 0.5, mean square 0.125.
  EXPECT_NEAR(inbound.value("audio-level").toDouble(), 0.5, 0.1);
  const double seconds = inbound.value("total-samples-duration").toDouble();
  EXPECT_GT(seconds, 1.0);
  EXPECT_NEAR(inbound.value("total-audio-energy").toDouble() / seconds, 0.125, 0.04);
  EXPECT_EQ(outbound.value("mid").toString(), mid);
  EXPECT_EQ(outbound.value("media-source-id").toString(), source.value("id").toString());
  EXPECT_NEAR(source.value("audio-level").toDouble(), 0.5, 0.05);
  EXPECT_GT(source.value("total-samples-duration").toDouble(), seconds * 0.5);
  EXPECT_EQ(selected.value("state").toString(), QStringLiteral("succeeded"));
  EXPECT_TRUE(selected.value("current-round-trip-time").isDouble());
  EXPECT_LT(selected.value("current-round-trip-time").toDouble(), 0.5);
  EXPECT_EQ(sent.value(selected.value("local-candidate-id").toString()).toObject().value("type").toString(),
            QStringLiteral("local-candidate"));
}

// A sender's parameters reach its elements and read back from them; the
// same values again touch nothing, and an inactive sender sends nothing.
TEST(MediaWebrtcLoopback, SenderParametersDriveTheEncoderChain) {
  Pair pair(440.0);
  VideoSourceSpec pattern;
  pattern.width = 640;
  pattern.height = 360;
  pattern.bitrate = 1'000'000;
  const int video = pair.sender.addVideoTrack(pattern);
  pair.connect();
  ASSERT_GT(rms(pair.listen()), 0.05);

  const std::optional<SenderParameters> audio = pair.sender.senderParameters(pair.track);
  ASSERT_TRUE(audio);
  EXPECT_EQ(*audio, (SenderParameters{true, 64000, 1.0, std::nullopt}));
  EXPECT_FALSE(pair.sender.setSenderParameters(pair.track, *audio)) << "nothing changed";
  EXPECT_FALSE(pair.sender.senderParameters(7)) << "no such track";

  SenderParameters lower{true, 32000, 1.0, std::nullopt};
  EXPECT_TRUE(pair.sender.setSenderParameters(pair.track, lower));
  EXPECT_EQ(pair.sender.senderParameters(pair.track)->maxBitrate, 32000);
  EXPECT_FALSE(pair.sender.setSenderParameters(pair.track, lower));

  // The video sender's size, rate and bitrate as its elements hold them.
  SenderParameters small{true, 200'000, 4.0, 15};
  EXPECT_TRUE(pair.sender.setSenderParameters(video, small));
  EXPECT_EQ(pair.sender.senderParameters(video), small);
  EXPECT_FALSE(pair.sender.setSenderParameters(video, small));
  small.scaleResolutionDownBy = 1.0;
  small.maxFramerate.reset();
  EXPECT_TRUE(pair.sender.setSenderParameters(video, small));
  EXPECT_EQ(pair.sender.senderParameters(video), small);

  // An inactive microphone sends nothing; active again, it is heard.
  lower.active = false;
  EXPECT_TRUE(pair.sender.setSenderParameters(pair.track, lower));
  EXPECT_FALSE(pair.sender.senderParameters(pair.track)->active);
  waitUntil([] { return false; }, 500);
  pair.receiver.takeReceivedAudio();
  waitUntil([] { return false; }, 800);
  EXPECT_LT(rms(pair.receiver.takeReceivedAudio()), 0.01);
  lower.active = true;
  EXPECT_TRUE(pair.sender.setSenderParameters(pair.track, lower));
  EXPECT_GT(rms(pair.listen()), 0.05);
  // Muting is its own switch: unmuting does not override an inactive sender.
  lower.active = false;
  pair.sender.setSenderParameters(pair.track, lower);
  pair.sender.setTrackMuted(pair.track, true);
  pair.sender.setTrackMuted(pair.track, false);
  EXPECT_FALSE(pair.sender.senderParameters(pair.track)->active);
}

// A view of a sent video track sees its capture; a view of what arrived
// sees the other side's frames at the size the view asks; an audio section
// has no view. It runs after the other pairs of the process: a pair made
// once the elements are warm offers as quickly as its captures start.
TEST(MediaWebrtcLoopback, VideoViewsTapTheSentAndTheReceivedTrack) {
  Pair pair(440.0);
  VideoSourceSpec pattern;
  pattern.width = 320;
  pattern.height = 180;
  const int video = pair.sender.addVideoTrack(pattern);
  std::unique_ptr<VideoFrameTap> sent = pair.sender.tapSentVideo(video);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(pair.sender.tapSentVideo(pair.track)) << "an audio track";
  pair.connect();
  QImage captured;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (captured.isNull()) captured = sent->takeFrame();
        return !captured.isNull();
      },
      8000));

  const QString mid = pair.sender.trackMid(video);
  ASSERT_TRUE(waitUntil([&] { return pair.receiver.receivedFrames(mid) > 0; }, 8000));
  EXPECT_FALSE(pair.receiver.tapReceivedVideo(pair.sender.trackMid(pair.track)));
  std::unique_ptr<VideoFrameTap> received = pair.receiver.tapReceivedVideo(mid);
  ASSERT_TRUE(received);
  received->setTargetSize(160, 90);
  QImage frame;
  ASSERT_TRUE(waitUntil(
      [&] {
        const QImage taken = received->takeFrame();
        if (!taken.isNull()) frame = taken;
        return frame.width() == 160;
      },
      8000));
  EXPECT_EQ(frame.size(), QSize(160, 90));
  // The views go; the frames keep coming.
  received.reset();
  sent.reset();
  const qint64 counted = pair.receiver.receivedFrames(mid);
  EXPECT_TRUE(waitUntil([&] { return pair.receiver.receivedFrames(mid) > counted + 3; }, 4000));
}

// An offer made right after a video track is added names the SSRC of every
// section it sends: without one the other side routes the stream by the
// bundled session alone, and the video lands on the audio section.
TEST(MediaWebrtcLoopback, AnOfferNamesTheSsrcOfEachSentSection) {
  for (int round = 0; round < 2; ++round) {
    Pair pair(440.0);
    VideoSourceSpec pattern;
    pattern.width = 160;
    pattern.height = 90;
    pair.sender.addVideoTrack(pattern);
    const QString offer = await(pair.sender.createOffer());
    const QStringList sections = offer.split(QStringLiteral("\r\nm="));
    int sending = 0;
    for (const QString& section : sections.mid(1)) {
      if (!section.startsWith(QLatin1String("audio")) && !section.startsWith(QLatin1String("video"))) continue;
      ++sending;
      EXPECT_TRUE(section.contains(QLatin1String("a=ssrc:"))) << "round " << round << ": " << section.left(5).toStdString();
    }
    EXPECT_EQ(sending, 2);
  }
}

}  // namespace
}  // namespace kivora
