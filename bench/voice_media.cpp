// Voice through the test media server, our rooms beside the official
// media-server client for Node (bench/voice_media_listener.mjs) and
// libwebrtc peers:
//   mouth_to_ear_ms_p50/p95       a burst leaving our capture (the valve
//                                 opens) to its first samples at another
//                                 room's playback input
//   official_mouth_to_ear_ms_p50  the same between two official clients
//   latency_ratio                 ours / official
//   baseline_mouth_to_ear_ms_p50  the same between two libwebrtc peers
//                                 (bench/voice_media_baseline.mjs)
//   cpu_ms_per_s_per_audio_peer   one listener's extra CPU per second for
//                                 each of 8 speakers it hears (busy window
//                                 less idle window, median of five pairs)
//   official_cpu_ms_per_s_per_audio_peer
//                                 the official client's, joined at the same
//                                 time and measured over the same windows
//   cpu_ratio                     ours / official, median of the pairs
//   baseline_decode_cpu_ms_per_s_per_peer
//                                 bare Opus decode and level of one stream
// and what each listener negotiated and received (Opus format, packets and
// bytes per second in the busy windows). Run inside a network namespace
// with loopback and a virtual link only, beside a sound server (ctest does,
// through tests/support/with-loopback-netns --private-link and
// with-pulseaudio). --smoke: a few bursts, one short pair of windows.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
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
#include "support/node_tool.h"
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

// Bursts through a Node script that prints "burst_ms=N" lines.
std::vector<double> scriptLatencies(const QString& script, QStringList args, int bursts) {
  QProcess node;
  node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  auto [program, wrapped] =
      kivora::test::withoutRealtimePriority(QStringLiteral(KIVORA_NODE_BIN), QStringList{script} + args);
  node.start(program, wrapped);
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

std::vector<double> baselineLatencies(TestMediaServer& server, int bursts) {
  const QString room = QStringLiteral("baseline");
  return scriptLatencies(kivora::test::sourcePath(QStringLiteral("bench/voice_media_baseline.mjs")),
                         {server.url(), server.token(QStringLiteral("bs"), QStringLiteral("BS"), room),
                          server.token(QStringLiteral("bl"), QStringLiteral("BL"), room), QString::number(bursts)},
                         bursts);
}

std::vector<double> officialLatencies(TestMediaServer& server, int bursts) {
  const QString room = QStringLiteral("official");
  return scriptLatencies(kivora::test::sourcePath(QStringLiteral("bench/voice_media_listener.mjs")),
                         {QStringLiteral("--latency"), server.url(),
                          server.token(QStringLiteral("os"), QStringLiteral("OS"), room),
                          server.token(QStringLiteral("ol"), QStringLiteral("OL"), room), QString::number(bursts)},
                         bursts);
}

// Every thread of this process on `cores` (threads started later inherit
// it from the one that starts them, as do child processes).
bool pinTo(const cpu_set_t& cores) {
  bool all = true;
  for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    all = sched_setaffinity(static_cast<pid_t>(tid.toInt()), sizeof(cores), &cores) == 0 && all;
  }
  return all;
}

// The official listener (bench/voice_media_listener.mjs) in its own process,
// spoken to in JSON lines.
class OfficialListener {
 public:
  OfficialListener(const QString& url, const QString& token) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto [program, args] = kivora::test::withoutRealtimePriority(
        QStringLiteral(KIVORA_NODE_BIN), {kivora::test::sourcePath(QStringLiteral("bench/voice_media_listener.mjs")),
                                          QStringLiteral("--url"), url, QStringLiteral("--token"), token});
    process_.start(program, args);
  }
  ~OfficialListener() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }
  qint64 pid() const { return process_.processId(); }
  // The next event of `kind` (the others before it are dropped).
  Json next(const std::string& kind, int ms = 10000) {
    Json found;
    waitUntil(
        [&] {
          while (process_.canReadLine()) {
            Json event = Json::parse(process_.readLine().toStdString(), nullptr, false);
            if (event.is_object() && event.value("event", "") == kind) {
              found = std::move(event);
              return true;
            }
          }
          return process_.state() == QProcess::NotRunning;
        },
        ms);
    return found;
  }
  void send(const Json& command) { process_.write(QByteArray::fromStdString(command.dump()) + '\n'); }
  double cpuMs() {
    send(Json{{"cmd", "cpu"}});
    const Json event = next("cpu", 5000);
    if (!event.is_object()) throw std::runtime_error("the official listener did not tell its CPU");
    return event.value("ms", 0.0);
  }
  // How many different tones it hears now.
  size_t tonesHeard() {
    send(Json{{"cmd", "heard"}});
    const Json event = next("heard", 5000);
    std::vector<int> tones;
    if (event.is_object()) {
      for (const Json& hz : event.value("tones", Json::array())) tones.push_back(hz.get<int>());
    }
    std::sort(tones.begin(), tones.end());
    return static_cast<size_t>(std::unique(tones.begin(), tones.end()) - tones.begin());
  }

 private:
  QProcess process_;
};

// What the server sends one participant: its Opus format and the audio
// packets and bytes so far.
struct Receiving {
  QString opus;
  double packets = 0;
  double bytes = 0;
};

Receiving receivingOf(TestMediaServer& server, const QString& identity) {
  Receiving out;
  const auto rooms = server.rooms();
  for (const auto& [name, people] : rooms.items()) {
    for (const auto& person : people) {
      if (person.value("identity", "") != identity.toStdString() || !person.contains("receiving")) continue;
      const auto& r = person["receiving"];
      out.opus = QString::fromStdString(r.value("opus", ""));
      out.packets = r.value("packets", 0.0);
      out.bytes = r.value("bytes", 0.0);
    }
  }
  return out;
}

struct SideBySide {
  std::vector<double> ours;      // ms of CPU per s per speaker, per pair
  std::vector<double> official;  // the same of the official client
  std::vector<double> ratios;    // ours / official, per pair
  Receiving oursReceiving;
  Receiving officialReceiving;
  double oursPacketsPerS = 0, oursBytesPerS = 0, officialPacketsPerS = 0, officialBytesPerS = 0;
  QString pinned;
};

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The two listeners' CPU per second for each of 8 speakers: each process's
// CPU with all 8 heard, less the same room with none subscribed, over the
// same wall-clock windows. The speakers are libwebrtc peers in a process of
// their own (bench/voice_media_speakers.mjs). Our listener plays what it
// hears on the sound server (run beside one: ctest and
// tests/support/with-pulseaudio start a daemon of its own).
SideBySide listenersCpu(TestMediaServer& server, int windowMs, int pairs) {
  const QString room = QStringLiteral("crowd");
  QStringList args{kivora::test::sourcePath(QStringLiteral("bench/voice_media_speakers.mjs")), server.url()};
  for (int i = 0; i < 8; ++i) args << server.token(QStringLiteral("sp%1").arg(i), QStringLiteral("S"), room);
  QProcess speakers;
  speakers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  auto [program, wrapped] = kivora::test::withoutRealtimePriority(QStringLiteral(KIVORA_NODE_BIN), args);
  speakers.start(program, wrapped);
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
  SideBySide out;
  // Both listeners on the same two cores, away from the speakers and the
  // server, where the machine has cores to spare.
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof(all), &all);
  cpu_set_t listenerCores = all;
  if (cores >= 4) {
    CPU_ZERO(&listenerCores);
    CPU_SET(cores - 2, &listenerCores);
    CPU_SET(cores - 1, &listenerCores);
    if (pinTo(listenerCores)) out.pinned = QStringLiteral("%1,%2").arg(cores - 2).arg(cores - 1);
  }
  if (out.pinned.isEmpty()) {
    listenerCores = all;
    out.pinned = QStringLiteral("none");
  }
  try {
    OfficialListener official(server.url(), server.token(QStringLiteral("official-ear"), QStringLiteral("O"), room));
    auto listener = newRoom(std::nullopt, true);
    await(listener->connect(server.url(), server.token(QStringLiteral("ear"), QStringLiteral("E"), room), {}), 15000);
    if (!official.next("ready", 20000).is_object()) throw std::runtime_error("the official listener did not join");
    for (int i = 0; i < 8; ++i) {
      if (!waitUntil([&] { return microphoneOf(remote(*listener, QStringLiteral("sp%1").arg(i))) != nullptr; }, 10000))
        throw std::runtime_error("a speaker was not announced");
    }
    const auto setAll = [&](bool on) {
      for (int i = 0; i < 8; ++i) {
        ParticipantRef who = remote(*listener, QStringLiteral("sp%1").arg(i));
        if (who) await(listener->setSubscribed(who, microphoneOf(who), on));
      }
      official.send(Json{{"cmd", "subscribe"}, {"on", on}});
    };
    // Ours hears a speaker once its track's level shows the tone.
    const auto oursHearsAll = [&] {
      int heard = 0;
      for (int i = 0; i < 8; ++i) {
        PublicationRef mic = microphoneOf(remote(*listener, QStringLiteral("sp%1").arg(i)));
        if (!mic || !mic->track || !listener->subscriber()) continue;
        const QString mid = listener->midOf(mic->track);
        if (!mid.isEmpty() && listener->subscriber()->receivedLevel(mid) > 0.01) ++heard;
      }
      return heard == 8;
    };
    const auto window = [&](double& oursMs, double& officialMs) {
      // Threads started since (a subscription's) are pinned too.
      pinTo(listenerCores);
      const double a0 = cpuMs();
      const double b0 = official.cpuMs();
      spin(windowMs);
      oursMs = cpuMs() - a0;
      officialMs = official.cpuMs() - b0;
    };
    spin(1500);
    for (int pair = 0; pair < pairs; ++pair) {
      double oursIdle = 0, officialIdle = 0, oursBusy = 0, officialBusy = 0;
      window(oursIdle, officialIdle);
      setAll(true);
      if (!waitUntil([&] { return oursHearsAll(); }, 15000)) {
        QStringList why;
        for (int i = 0; i < 8; ++i) {
          PublicationRef mic = microphoneOf(remote(*listener, QStringLiteral("sp%1").arg(i)));
          const QString mid = mic && mic->track ? listener->midOf(mic->track) : QString();
          why << QStringLiteral("sp%1: %2 mid %3 level %4")
                     .arg(i)
                     .arg(!mic ? QStringLiteral("no microphone") : mic->track ? QStringLiteral("track") : QStringLiteral("no track"))
                     .arg(mid)
                     .arg(mid.isEmpty() || !listener->subscriber() ? -1.0 : listener->subscriber()->receivedLevel(mid));
        }
        throw std::runtime_error("ours did not hear all eight: " + why.join(QStringLiteral("; ")).toStdString());
      }
      if (!waitUntil([&] { return official.tonesHeard() == 8; }, 15000))
        throw std::runtime_error("the official client did not hear all eight");
      spin(1000);
      const Receiving oursBefore = receivingOf(server, QStringLiteral("ear"));
      const Receiving officialBefore = receivingOf(server, QStringLiteral("official-ear"));
      window(oursBusy, officialBusy);
      const Receiving oursAfter = receivingOf(server, QStringLiteral("ear"));
      const Receiving officialAfter = receivingOf(server, QStringLiteral("official-ear"));
      const double seconds = windowMs / 1000.0;
      const double ours = std::max(0.0, oursBusy - oursIdle) / 8.0 / seconds;
      const double theirs = std::max(0.0, officialBusy - officialIdle) / 8.0 / seconds;
      out.ours.push_back(ours);
      out.official.push_back(theirs);
      out.ratios.push_back(theirs > 0 ? ours / theirs : 0.0);
      std::fprintf(stderr,
                   "bench_voice_media: pair %d: ours idle %.0f busy %.0f ms, official idle %.0f busy %.0f ms "
                   "in %d ms\n",
                   pair + 1, oursIdle, oursBusy, officialIdle, officialBusy, windowMs);
      out.oursReceiving = oursAfter;
      out.officialReceiving = officialAfter;
      out.oursPacketsPerS += (oursAfter.packets - oursBefore.packets) / seconds / pairs;
      out.oursBytesPerS += (oursAfter.bytes - oursBefore.bytes) / seconds / pairs;
      out.officialPacketsPerS += (officialAfter.packets - officialBefore.packets) / seconds / pairs;
      out.officialBytesPerS += (officialAfter.bytes - officialBefore.bytes) / seconds / pairs;
      setAll(false);
      spin(1500);
    }
    await(listener->disconnect());
  } catch (...) {
    pinTo(all);
    stopSpeakers();
    throw;
  }
  pinTo(all);
  stopSpeakers();
  return out;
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
  const int pairs = smoke ? 1 : 5;
  try {
    TestMediaServer server;
    if (!server.started()) {
      std::fprintf(stderr, "bench_voice_media: %s\n", qPrintable(server.error()));
      return 1;
    }
    const std::vector<double> ours = ourLatencies(server, bursts);
    const std::vector<double> official = officialLatencies(server, bursts);
    const std::vector<double> baseline = baselineLatencies(server, bursts);
    if (ours.empty() || official.empty() || baseline.empty()) {
      std::fprintf(stderr, "bench_voice_media: no burst arrived (ours %zu, official %zu, baseline %zu)\n",
                   ours.size(), official.size(), baseline.size());
      return 1;
    }
    const double p50 = percentile(ours, 0.5);
    const double p95 = percentile(ours, 0.95);
    const double officialP50 = percentile(official, 0.5);
    const double baseP50 = percentile(baseline, 0.5);
    const SideBySide cpu = listenersCpu(server, windowMs, pairs);
    const double bare = bareDecodeCpu(smoke ? 2 : 20);
    std::printf("mouth_to_ear_ms_p50=%.1f\n", p50);
    std::printf("mouth_to_ear_ms_p95=%.1f\n", p95);
    std::printf("official_mouth_to_ear_ms_p50=%.1f\n", officialP50);
    std::printf("official_mouth_to_ear_ms_p95=%.1f\n", percentile(official, 0.95));
    std::printf("latency_ratio=%.2f\n", officialP50 > 0 ? p50 / officialP50 : 0.0);
    std::printf("baseline_mouth_to_ear_ms_p50=%.1f\n", baseP50);
    std::printf("cpu_ms_per_s_per_audio_peer=%.2f\n", median(cpu.ours));
    std::printf("official_cpu_ms_per_s_per_audio_peer=%.2f\n", median(cpu.official));
    std::printf("cpu_ratio=%.2f\n", median(cpu.ratios));
    std::printf("baseline_decode_cpu_ms_per_s_per_peer=%.2f\n", bare);
    QStringList ratios;
    for (double r : cpu.ratios) ratios << QString::number(r, 'f', 2);
    std::printf("cpu_ratio_pairs=%s\n", qPrintable(ratios.join(QLatin1Char(','))));
    std::printf("listener_cores=%s\n", qPrintable(cpu.pinned));
    // DTX is on where the answer's Opus format says usedtx=1.
    const auto dtx = [](const QString& opus) { return opus.contains(QStringLiteral("usedtx=1")) ? 1 : 0; };
    std::printf("opus=%s dtx=%d\n", qPrintable(cpu.oursReceiving.opus), dtx(cpu.oursReceiving.opus));
    std::printf("official_opus=%s official_dtx=%d\n", qPrintable(cpu.officialReceiving.opus),
                dtx(cpu.officialReceiving.opus));
    std::printf("inbound_packets_per_s=%.0f inbound_bytes_per_s=%.0f\n", cpu.oursPacketsPerS, cpu.oursBytesPerS);
    std::printf("official_inbound_packets_per_s=%.0f official_inbound_bytes_per_s=%.0f\n", cpu.officialPacketsPerS,
                cpu.officialBytesPerS);
    std::printf("bursts=%zu official_bursts=%zu baseline_bursts=%zu\n", ours.size(), official.size(),
                baseline.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_voice_media: %s\n", e.what());
    return 1;
  }
  return 0;
}
