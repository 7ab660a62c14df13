// Voice through the test media server, our rooms against libwebrtc peers:
//   mouth_to_ear_ms_p50/p95       a burst leaving our capture (the valve
//                                 opens) to its first samples at another
//                                 room's playback input
//   baseline_mouth_to_ear_ms_p50  the same between two libwebrtc peers
//                                 (bench/voice_media_baseline.mjs)
//   latency_ratio                 ours / baseline
//   cpu_ms_per_s_per_audio_peer   one listener's extra CPU per second for
//                                 each of 8 speakers it hears
//   baseline_decode_cpu_ms_per_s_per_peer
//                                 bare Opus decode and level of one stream
//   cpu_ratio                     ours / baseline
// Run inside a network namespace with loopback only, beside a sound server
// (ctest does, through tests/support/with-loopback-netns and
// with-pulseaudio). --smoke: a few bursts, short windows.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/media_module.h"
#include "services/voice/livekit/livekit_room.h"
#include "support/await.h"
#include "support/test_media_server.h"
#include "support/pcm_tone.h"
#include "support/source_tree.h"

using namespace kivora;
using kivora::test::await;
using kivora::test::TestMediaServer;
using kivora::test::waitUntil;

namespace {

using kivora::test::rms;

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(std::ceil(p * values.size())) - 1);
  return values[index];
}

// Runs the event loop for `ms` without polling, so the waiting itself adds
// no CPU to the windows the listener is measured in.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// `plays`: what the room hears plays on the sound server, as in the program;
// else it is kept for takeReceivedAudio().
std::unique_ptr<LiveKitRoom> newRoom(std::optional<double> toneHz, bool plays = false) {
  LiveKitRoomSetup setup;
  setup.loopbackCandidates = true;
  setup.playToDevice = plays;
  setup.microphoneToneHz = toneHz;
  setup.peerFactory = [](WebrtcPeerOptions options) {
    MediaEngines* engines = openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE));
    if (!engines) throw std::runtime_error("the media module did not open");
    return engines->createPeerConnection(std::move(options));
  };
  RoomOptions options;
  options.audio.dtx = false;
  return std::make_unique<LiveKitRoom>(std::move(setup), options);
}

PublicationRef microphoneOf(const ParticipantRef& participant) {
  if (!participant) return nullptr;
  for (const PublicationRef& p : participant->publications) {
    if (p->source == TrackSource::Microphone) return p;
  }
  return nullptr;
}

ParticipantRef remote(const LiveKitRoom& room, const QString& identity) {
  for (const ParticipantRef& p : room.remoteParticipants()) {
    if (p->identity == identity) return p;
  }
  return nullptr;
}

bool subscribe(LiveKitRoom& room, const QString& identity) {
  if (!waitUntil([&] { return microphoneOf(remote(room, identity)) != nullptr; }, 10000)) return false;
  ParticipantRef who = remote(room, identity);
  await(room.setSubscribed(who, microphoneOf(who), true));
  return waitUntil([&] { return microphoneOf(remote(room, identity))->track != nullptr; }, 10000);
}

// Bursts from one room to another: the valve opens, the first loud chunk
// at the listener ends the measurement.
std::vector<double> ourLatencies(TestMediaServer& server, int bursts) {
  auto speaker = newRoom(440.0);
  auto listener = newRoom(std::nullopt);
  const QString room = QStringLiteral("latency");
  await(speaker->connect(server.url(), server.token(QStringLiteral("s"), QStringLiteral("S"), room), {}), 15000);
  await(listener->connect(server.url(), server.token(QStringLiteral("l"), QStringLiteral("L"), room), {}), 15000);
  await(speaker->setMicrophoneEnabled(true, {}), 15000);
  if (!subscribe(*listener, QStringLiteral("s"))) throw std::runtime_error("the speaker was not heard");
  spin(1000);
  std::vector<double> out;
  for (int i = 0; i < bursts; ++i) {
    speaker->publisher()->setTrackMuted(0, true);
    spin(400);
    listener->subscriber()->takeReceivedAudio();
    QElapsedTimer t;
    t.start();
    speaker->publisher()->setTrackMuted(0, false);
    while (t.elapsed() < 3000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (rms(listener->subscriber()->takeReceivedAudio()) > 0.02) {
        out.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        break;
      }
      QThread::usleep(250);
    }
  }
  await(speaker->disconnect());
  await(listener->disconnect());
  return out;
}

std::vector<double> baselineLatencies(TestMediaServer& server, int bursts) {
  QProcess node;
  const QString room = QStringLiteral("baseline");
  node.start(QStringLiteral(KIVORA_NODE_BIN),
             {kivora::test::sourcePath(QStringLiteral("bench/voice_media_baseline.mjs")), server.url(),
              server.token(QStringLiteral("bs"), QStringLiteral("BS"), room),
              server.token(QStringLiteral("bl"), QStringLiteral("BL"), room), QString::number(bursts)});
  std::vector<double> out;
  if (!node.waitForFinished(60000 + bursts * 4000)) {
    node.kill();
    node.waitForFinished(3000);
    return out;
  }
  for (const QByteArray& line : node.readAllStandardOutput().split('\n')) {
    if (line.startsWith("burst_ms=")) out.push_back(line.mid(9).toDouble());
  }
  return out;
}

// One listener's CPU per second for each of 8 speakers: the process's CPU
// with all 8 heard, less the same room with none heard. The speakers are
// libwebrtc peers in a process of their own (bench/voice_media_speakers.mjs),
// so this process's CPU is the listener's alone. The listener plays what it
// hears on the sound server (run beside one: ctest and
// tests/support/with-pulseaudio start a daemon of its own).
double listenerCpu(TestMediaServer& server, int windowMs) {
  const QString room = QStringLiteral("crowd");
  QStringList args{kivora::test::sourcePath(QStringLiteral("bench/voice_media_speakers.mjs")), server.url()};
  for (int i = 0; i < 8; ++i) args << server.token(QStringLiteral("sp%1").arg(i), QStringLiteral("S"), room);
  QProcess speakers;
  speakers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  speakers.start(QStringLiteral(KIVORA_NODE_BIN), args);
  const bool ready = waitUntil([&] { return speakers.canReadLine() || speakers.state() == QProcess::NotRunning; }, 30000);
  if (!ready || !speakers.readLine().startsWith("ready")) {
    speakers.kill();
    speakers.waitForFinished(3000);
    throw std::runtime_error("the speakers did not start");
  }
  const auto stopSpeakers = [&speakers] {
    speakers.closeWriteChannel();
    if (!speakers.waitForFinished(5000)) {
      speakers.kill();
      speakers.waitForFinished(3000);
    }
  };
  auto listener = newRoom(std::nullopt, true);
  await(listener->connect(server.url(), server.token(QStringLiteral("ear"), QStringLiteral("E"), room), {}), 15000);
  spin(1500);
  const double idleStart = cpuMs();
  spin(windowMs);
  const double idle = cpuMs() - idleStart;
  for (int i = 0; i < 8; ++i) {
    if (!subscribe(*listener, QStringLiteral("sp%1").arg(i))) {
      stopSpeakers();
      throw std::runtime_error("a speaker was not heard");
    }
  }
  spin(1500);
  const double busyStart = cpuMs();
  spin(windowMs);
  const double busy = cpuMs() - busyStart;
  await(listener->disconnect());
  stopSpeakers();
  return std::max(0.0, busy - idle) / 8.0 / (windowMs / 1000.0);
}

// Opus packets of `seconds` of a tone, encoded ahead, then decoded and
// levelled as fast as the decoder goes: CPU per second of audio.
double bareDecodeCpu(int seconds) {
  gst_init(nullptr, nullptr);
  const int buffers = seconds * 50;
  GError* error = nullptr;
  GstElement* encode =
      gst_parse_launch(QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=960 freq=440 ! "
                                      "audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=64000 frame-size=20 ! "
                                      "appsink name=out sync=false")
                           .arg(buffers)
                           .toUtf8()
                           .constData(),
                       &error);
  if (!encode) throw std::runtime_error("no Opus encoder");
  GstElement* out = gst_bin_get_by_name(GST_BIN(encode), "out");
  std::vector<GstSample*> packets;
  gst_element_set_state(encode, GST_STATE_PLAYING);
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out))) packets.push_back(sample);
  gst_element_set_state(encode, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(encode);
  if (packets.empty()) throw std::runtime_error("no Opus packets");

  GstElement* decode = gst_parse_launch(
      "appsrc name=in format=time ! opusdec ! audioconvert ! level post-messages=false ! fakesink sync=false", &error);
  if (!decode) throw std::runtime_error("no Opus decoder");
  GstElement* in = gst_bin_get_by_name(GST_BIN(decode), "in");
  g_object_set(in, "caps", gst_sample_get_caps(packets.front()), nullptr);
  gst_element_set_state(decode, GST_STATE_PLAYING);
  const double start = cpuMs();
  for (GstSample* sample : packets) {
    gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_ref(gst_sample_get_buffer(sample)));
  }
  gst_app_src_end_of_stream(GST_APP_SRC(in));
  GstBus* bus = gst_element_get_bus(decode);
  GstMessage* done = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const double spent = cpuMs() - start;
  if (done) gst_message_unref(done);
  gst_object_unref(bus);
  gst_element_set_state(decode, GST_STATE_NULL);
  gst_object_unref(in);
  gst_object_unref(decode);
  for (GstSample* sample : packets) gst_sample_unref(sample);
  return spent / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
  const int bursts = smoke ? 3 : 40;
  const int windowMs = smoke ? 1000 : 5000;
  try {
    TestMediaServer server;
    if (!server.started()) {
      std::fprintf(stderr, "bench_voice_media: %s\n", qPrintable(server.error()));
      return 1;
    }
    const std::vector<double> ours = ourLatencies(server, bursts);
    const std::vector<double> baseline = baselineLatencies(server, bursts);
    if (ours.empty() || baseline.empty()) {
      std::fprintf(stderr, "bench_voice_media: no burst arrived (ours %zu, baseline %zu)\n", ours.size(),
                   baseline.size());
      return 1;
    }
    const double p50 = percentile(ours, 0.5);
    const double p95 = percentile(ours, 0.95);
    const double baseP50 = percentile(baseline, 0.5);
    const double perPeer = listenerCpu(server, windowMs);
    const double bare = bareDecodeCpu(smoke ? 2 : 20);
    std::printf("mouth_to_ear_ms_p50=%.1f\n", p50);
    std::printf("mouth_to_ear_ms_p95=%.1f\n", p95);
    std::printf("baseline_mouth_to_ear_ms_p50=%.1f\n", baseP50);
    std::printf("latency_ratio=%.2f\n", baseP50 > 0 ? p50 / baseP50 : 0.0);
    std::printf("cpu_ms_per_s_per_audio_peer=%.2f\n", perPeer);
    std::printf("baseline_decode_cpu_ms_per_s_per_peer=%.2f\n", bare);
    std::printf("cpu_ratio=%.2f\n", bare > 0 ? perPeer / bare : 0.0);
    std::printf("bursts=%zu baseline_bursts=%zu\n", ours.size(), baseline.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_voice_media: %s\n", e.what());
    return 1;
  }
  return 0;
}
