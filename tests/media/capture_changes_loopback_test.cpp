// A sent track's capture changing under it, between two webrtcbin peers on
// loopback made by the media module: a new capture on the same section is
// heard without a negotiation and a muted track stays silent through it,
// and a capture that fails after it opened is told as that track's failure
// while the connection and its other tracks go on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/media_module.h"
#include "support/await.h"
#include "support/pcm_tone.h"

namespace kivora::capture_loopback {
namespace {

using test::await;
using test::rms;
using test::tonePower;
using test::waitUntil;

MediaEngines& moduleEngines() {
  MediaEngines* opened = openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE));
  if (!opened) throw std::runtime_error("the media module did not open");
  return *opened;
}

WebrtcPeerOptions loopbackOnly() {
  WebrtcPeerOptions options;
  options.loopbackCandidates = true;
  return options;
}

AudioSourceSpec tone(double hz, std::shared_ptr<std::atomic<bool>> failure = nullptr) {
  AudioSourceSpec spec;
  spec.toneHz = hz;
  spec.dtx = false;
  spec.failure = std::move(failure);
  return spec;
}

struct CapturePair {
  std::unique_ptr<PeerConnection> senderPeer = moduleEngines().createPeerConnection(loopbackOnly());
  std::unique_ptr<PeerConnection> receiverPeer = moduleEngines().createPeerConnection(loopbackOnly());
  PeerConnection& sender = *senderPeer;
  PeerConnection& receiver = *receiverPeer;
  std::vector<int> failedTracks;
  int connectionFailures = 0;

  void listenToEvents() {
    PeerConnectionEvents senderEvents;
    senderEvents.iceCandidate = [this](int mline, const QString&, const QString& c) {
      receiver.addIceCandidate(mline, c);
    };
    senderEvents.captureFailed = [this](int track, QString) { failedTracks.push_back(track); };
    senderEvents.failed = [this](QString) { ++connectionFailures; };
    sender.setEvents(std::move(senderEvents));
    PeerConnectionEvents receiverEvents;
    receiverEvents.iceCandidate = [this](int mline, const QString&, const QString& c) {
      sender.addIceCandidate(mline, c);
    };
    receiver.setEvents(std::move(receiverEvents));
  }
  void connect() {
    listenToEvents();
    const QString offer = await(sender.createOffer());
    await(sender.setLocalDescription(QStringLiteral("offer"), offer));
    await(receiver.setRemoteDescription(QStringLiteral("offer"), offer));
    const QString answer = await(receiver.createAnswer());
    await(receiver.setLocalDescription(QStringLiteral("answer"), answer));
    await(sender.setRemoteDescription(QStringLiteral("answer"), answer));
  }
  // About a second of what arrives from now on (what was in flight drains
  // first).
  QByteArray heard() {
    waitUntil([] { return false; }, 400);
    receiver.takeReceivedAudio();
    QByteArray pcm;
    waitUntil(
        [&] {
          pcm += receiver.takeReceivedAudio();
          return pcm.size() >= qsizetype(48000) * 2;
        },
        4000);
    return pcm;
  }
  // What arrives in one second from now on, when nothing should.
  QByteArray quiet() {
    waitUntil([] { return false; }, 400);
    receiver.takeReceivedAudio();
    waitUntil([] { return false; }, 1000);
    return receiver.takeReceivedAudio();
  }
};

bool dominant(const QByteArray& pcm, double hz, double other) {
  return rms(pcm) > 0.05 && tonePower(pcm, hz) > 20 * tonePower(pcm, other);
}

TEST(MediaCaptureSwap, ANewCaptureIsHeardOnTheSameSectionAndAMutedTrackStaysSilent) {
  CapturePair pair;
  const int track = pair.sender.addAudioTrack(tone(440.0));
  pair.connect();
  ASSERT_TRUE(dominant(pair.heard(), 440.0, 660.0));

  pair.sender.setAudioSource(track, tone(660.0));
  EXPECT_TRUE(dominant(pair.heard(), 660.0, 440.0)) << "the new capture, with no negotiation";

  pair.sender.setAudioMuted(track, true);
  pair.sender.setAudioSource(track, tone(440.0));
  EXPECT_LT(rms(pair.quiet()), 0.01) << "nothing of the new capture leaves while muted";
  pair.sender.setAudioMuted(track, false);
  EXPECT_TRUE(dominant(pair.heard(), 440.0, 660.0));

  pair.sender.setAudioSource(track, std::nullopt);
  EXPECT_LT(rms(pair.quiet()), 0.01) << "a section without a capture sends nothing";
  EXPECT_EQ(pair.connectionFailures, 0);
}

TEST(MediaCaptureFailure, AFailingCaptureIsItsTracksFailureAndTheConnectionGoesOn) {
  CapturePair pair;
  auto microphoneFails = std::make_shared<std::atomic<bool>>(false);
  auto cameraFails = std::make_shared<std::atomic<bool>>(false);
  const int microphone = pair.sender.addAudioTrack(tone(440.0, microphoneFails));
  VideoSourceSpec camera;
  camera.width = 320;
  camera.height = 180;
  camera.failure = cameraFails;
  const int video = pair.sender.addVideoTrack(camera);
  pair.connect();
  ASSERT_TRUE(dominant(pair.heard(), 440.0, 660.0));

  // The camera is unplugged: its track alone is told, the voice goes on.
  cameraFails->store(true);
  waitUntil([&] { return !pair.failedTracks.empty(); }, 4000);
  EXPECT_EQ(pair.failedTracks, std::vector<int>{video});
  EXPECT_EQ(pair.connectionFailures, 0);
  EXPECT_TRUE(dominant(pair.heard(), 440.0, 660.0));

  // The sound source goes: silence, until a new capture comes.
  microphoneFails->store(true);
  waitUntil([&] { return pair.failedTracks.size() >= 2; }, 4000);
  EXPECT_EQ(pair.failedTracks, (std::vector<int>{video, microphone}));
  EXPECT_LT(rms(pair.quiet()), 0.01);
  pair.sender.setAudioSource(microphone, tone(660.0));
  EXPECT_TRUE(dominant(pair.heard(), 660.0, 440.0));
  EXPECT_EQ(pair.connectionFailures, 0);
}

}  // namespace
}  // namespace kivora::capture_loopback
