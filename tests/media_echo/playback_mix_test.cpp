// The process's playback mix on a sound server of its own (a null sink as
// the output, its monitor as the microphone), with peers on loopback: voices
// join and leave the mix, the mix lends each echo canceller a probe of its
// own (a room's microphone, a call's peers, the voice gate's capture),
// and a tone played into the mix is taken out of what the microphone
// sends while echo cancellation is on.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <csignal>
#include <functional>

#include "platform/media/gst_support.h"
#include "platform/media/pcm_capture.h"
#include "platform/media/playback_mix.h"
#include "platform/media/webrtc_peer.h"
#include "support/await.h"
#include "support/pcm_tone.h"

namespace kivora {
namespace {

using test::await;
using test::rms;
using test::waitUntil;

const std::optional<QString> kDefaultOutput;
// The null sink's monitor hears everything the output plays.
const QString kMonitor = QStringLiteral("nullsink.monitor");

void pause(int ms) {
  waitUntil([] { return false; }, ms);
}

// A live tone into the mix of the default output, as a received voice
// would bring it.
struct TonePlayer {
  GstElement* pipeline = nullptr;
  explicit TonePlayer(double hz) {
    initGstreamer();
    pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gstElement("audiotestsrc");
    g_object_set(source, "is-live", TRUE, "freq", hz, "volume", 0.3, "samplesperbuffer", 960, nullptr);
    GstElement* format = gstElement("capsfilter");
    GstCaps* caps = gst_caps_from_string(kMixVoiceCaps);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* sink = playbackMixFeeder(kDefaultOutput);
    if (!sink) throw std::runtime_error("no playback mix");
    gst_bin_add_many(GST_BIN(pipeline), source, format, sink, nullptr);
    if (!gst_element_link_many(source, format, sink, nullptr)) throw std::runtime_error("tone does not link");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
  }
  ~TonePlayer() {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};

WebrtcPeerOptions onLoopback(bool playToDevice) {
  WebrtcPeerOptions options;
  options.loopbackCandidates = true;
  options.playToDevice = playToDevice;
  return options;
}

// A sender and a receiver connected on loopback.
struct Pair {
  std::unique_ptr<WebrtcPeer> sender;
  std::unique_ptr<WebrtcPeer> receiver;
  int track = -1;

  Pair(const AudioSourceSpec& spec, bool senderPlays, bool receiverPlays)
      : sender(std::make_unique<WebrtcPeer>(onLoopback(senderPlays))),
        receiver(std::make_unique<WebrtcPeer>(onLoopback(receiverPlays))) {
    track = sender->addAudioTrack(spec);
    PeerConnectionEvents senderEvents;
    senderEvents.iceCandidate = [this](int mline, const QString&, const QString& c) {
      receiver->addIceCandidate(mline, c);
    };
    sender->setEvents(std::move(senderEvents));
    PeerConnectionEvents receiverEvents;
    receiverEvents.iceCandidate = [this](int mline, const QString&, const QString& c) {
      sender->addIceCandidate(mline, c);
    };
    receiver->setEvents(std::move(receiverEvents));
  }
  void connect(const std::function<QString(QString)>& delivered = [](QString sdp) { return sdp; }) {
    const QString offer = await(sender->createOffer());
    await(sender->setLocalDescription(QStringLiteral("offer"), offer));
    await(receiver->setRemoteDescription(QStringLiteral("offer"), delivered(offer)));
    const QString answer = await(receiver->createAnswer());
    await(receiver->setLocalDescription(QStringLiteral("answer"), answer));
    await(sender->setRemoteDescription(QStringLiteral("answer"), answer));
  }
  // `ms` of what the receiver got, from now on.
  QByteArray listen(int ms) {
    receiver->takeReceivedAudio();
    QByteArray heard;
    const qsizetype wanted = qsizetype(48) * 2 * ms;
    waitUntil(
        [&] {
          heard += receiver->takeReceivedAudio();
          return heard.size() >= wanted;
        },
        ms + 8000);
    return heard;
  }
};

AudioSourceSpec toneSpec(double hz) {
  AudioSourceSpec spec;
  spec.toneHz = hz;
  spec.dtx = false;
  return spec;
}

AudioSourceSpec microphoneSpec(bool echoCancel) {
  AudioSourceSpec spec;
  spec.device = kMonitor;
  spec.dtx = false;
  spec.echoCancel = echoCancel;
  return spec;
}

TEST(PlaybackMix, LendsEachProbeOnceAndTakesItBack) {
  std::vector<std::unique_ptr<EchoProbeLease>> leases;
  while (auto lease = leaseEchoProbe(kDefaultOutput)) leases.push_back(std::move(lease));
  ASSERT_GE(leases.size(), 2u) << "a room's microphone and a call's peers each need one";
  const PlaybackMixState state = playbackMixState(kDefaultOutput);
  EXPECT_EQ(state.leased, static_cast<int>(leases.size()));
  QSet<QString> names;
  for (const auto& lease : leases) {
    names.insert(lease->name());
    EXPECT_TRUE(std::find(state.probes.begin(), state.probes.end(), lease->name()) != state.probes.end())
        << "the canceller names a probe of the mix";
  }
  EXPECT_EQ(names.size(), static_cast<qsizetype>(leases.size())) << "no two cancellers share a probe";
  EXPECT_FALSE(state.playing) << "no voice plays: the sound server's stream is closed";

  const QString freed = leases.back()->name();
  leases.pop_back();
  std::unique_ptr<EchoProbeLease> again = leaseEchoProbe(kDefaultOutput);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name(), freed);
  again.reset();
  leases.clear();
  EXPECT_FALSE(playbackMixState(kDefaultOutput).exists) << "a mix nobody holds is gone";
}

TEST(PlaybackMix, AMicrophoneThatCancelsEchoHoldsAProbeWhileItsPeerLives) {
  for (const bool echoCancel : {true, false}) {
    {
      WebrtcPeer peer(onLoopback(true));
      peer.addAudioTrack(microphoneSpec(echoCancel));
      EXPECT_EQ(playbackMixState(kDefaultOutput).leased, echoCancel ? 1 : 0) << echoCancel;
    }
    EXPECT_EQ(playbackMixState(kDefaultOutput).leased, 0);
  }
  // Nothing of this process plays on the sound server without a device.
  WebrtcPeer quiet(onLoopback(false));
  quiet.addAudioTrack(microphoneSpec(true));
  EXPECT_EQ(playbackMixState(kDefaultOutput).leased, 0);
}

TEST(PlaybackMix, TheVoiceGatesCaptureCancelsEchoWhileItRuns) {
  PcmCaptureSpec spec;
  spec.device = kMonitor;
  spec.echoCancel = true;
  GstPcmCapture capture(spec);
  int chunks = 0;
  PcmCaptureEvents events;
  events.chunk = [&chunks](QByteArray) { ++chunks; };
  capture.setEvents(std::move(events));
  capture.start();
  EXPECT_EQ(playbackMixState(kDefaultOutput).leased, 1);
  EXPECT_TRUE(waitUntil([&] { return chunks > 5; }, 5000)) << "the canceller found its probe and runs";
  capture.stop();
  EXPECT_EQ(playbackMixState(kDefaultOutput).leased, 0);
}

TEST(PlaybackMix, ReceivedVoicesShareOneStreamUntilTheLastStopsSending) {
  Pair first(toneSpec(440.0), false, true);
  Pair second(toneSpec(660.0), false, true);
  first.connect();
  second.connect();
  ASSERT_TRUE(waitUntil([] { return playbackMixState(kDefaultOutput).voices == 2; }, 8000));
  EXPECT_TRUE(playbackMixState(kDefaultOutput).playing);

  // A section the other side no longer sends on lets go of its voice.
  const auto inactive = [](QString sdp) { return sdp.replace(QLatin1String("a=sendonly"), QLatin1String("a=inactive")); };
  first.connect(inactive);
  EXPECT_TRUE(waitUntil([] { return playbackMixState(kDefaultOutput).voices == 1; }, 5000));
  EXPECT_TRUE(playbackMixState(kDefaultOutput).playing);
  second.connect(inactive);
  EXPECT_TRUE(waitUntil([] { return playbackMixState(kDefaultOutput).voices == 0; }, 5000));
  EXPECT_FALSE(playbackMixState(kDefaultOutput).playing) << "the stream closes with the last voice";
}

// Voices that come and go while others start: a voice's source could be
// stopped while its thread waited in a query at the mixer, and the removal
// then waited for that thread forever.
TEST(PlaybackMix, VoicesThatComeAndGoAtOnceNeverHangTheMix) {
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<TonePlayer>> tones;
    for (int i = 0; i < 8; ++i) {
      tones.push_back(std::make_unique<TonePlayer>(300.0 + 50.0 * i));
      if (i % 3 == 2) tones.erase(tones.begin());
    }
    ASSERT_TRUE(waitUntil([] { return playbackMixState(kDefaultOutput).playing; }, 5000)) << round;
    tones.clear();
    EXPECT_TRUE(waitUntil([] { return playbackMixState(kDefaultOutput).voices == 0; }, 5000)) << round;
  }
}

// The sound server of this test (tests/support/with-pulseaudio), by the
// pid file in its runtime folder; 0 when there is none.
pid_t soundServer() {
  QFile file(qEnvironmentVariable("PULSE_RUNTIME_PATH") + QStringLiteral("/pid"));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return static_cast<pid_t>(file.readAll().trimmed().toLongLong());
}

// A voice's audio goes into the mixer on the thread that brings it. With the
// sound server stopped, the mix soon takes nothing more; a voice then keeps
// only its newest audio and never waits for the mix (a voice that waited
// would wait here for good: ten seconds of audio need the mix to play on).
TEST(PlaybackMix, AVoiceIsNeverHeldUpByAMixThatStalls) {
  const pid_t server = soundServer();
  ASSERT_GT(server, 0) << "runs beside tests/support/with-pulseaudio";
  auto voice = joinPlaybackMix(kDefaultOutput);
  ASSERT_TRUE(waitUntil([] { return playbackMixState(kDefaultOutput).playing; }, 5000));
  GstBuffer* frame = gst_buffer_new_allocate(nullptr, 960 * sizeof(int16_t), nullptr);
  gst_buffer_memset(frame, 0, 0, 960 * sizeof(int16_t));
  GST_BUFFER_DURATION(frame) = 20 * GST_MSECOND;
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  for (int i = 0; i < 500; ++i) voice->push(frame);
  ASSERT_EQ(kill(server, SIGCONT), 0);
  gst_buffer_unref(frame);
  voice.reset();
  EXPECT_EQ(playbackMixState(kDefaultOutput).voices, 0);
}

// What the microphone sends while a tone plays on the output, once the
// canceller had time to learn the echo.
double echoLevel(bool echoCancel) {
  TonePlayer tone(1000.0);
  Pair microphone(microphoneSpec(echoCancel), true, false);
  microphone.connect();
  pause(5000);
  return rms(microphone.listen(1500));
}

TEST(PlaybackMix, TheEchoOfTheMixIsTakenOutOfWhatTheMicrophoneSends) {
  const double plain = echoLevel(false);
  const double cancelled = echoLevel(true);
  ASSERT_GT(plain, 0.02) << "the microphone hears the output";
  EXPECT_LT(cancelled, plain / 10) << "plain " << plain << ", cancelled " << cancelled;
}

}  // namespace
}  // namespace kivora
