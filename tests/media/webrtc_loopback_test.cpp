// Two webrtcbin peers in one process, on loopback only, made by the media
// module as the program opens it: the offerer sends a tone, the answerer
// hears it (found by its frequency), and nothing arrives while the sender is
// muted.
#include <gtest/gtest.h>

#include <functional>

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

AudioSourceSpec toneOf(double hz) {
  AudioSourceSpec spec;
  spec.toneHz = hz;
  spec.opusBitrate = 64000;
  spec.dtx = false;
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

  explicit Pair(double hz) {
    track = sender.addAudioTrack(toneOf(hz));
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
          return heard.size() >= 48000 * 2;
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

}  // namespace
}  // namespace kivora
