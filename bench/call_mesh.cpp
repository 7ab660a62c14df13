// The peer-to-peer call engine's cost and speed against independent
// libwebrtc peers (tools/test-peer), on loopback; run it inside
// tests/support/with-loopback-netns so nothing leaves 127.0.0.1.
//
//   cpu_ms_per_s_peers_1, _peers_3   this process's CPU per wall second with
//                                    one and three peers, each sent audio
//                                    and a 720p camera
//   cpu_ms_per_s_per_added_peer      what each peer past the first adds
//   baseline_send_cpu_ms_per_s       one bare webrtcbin peer with the same
//                                    encoders, no engine
//   per_peer_ratio                   added peer / baseline (goal <= 1.3)
//   connect_ms_p50                   our offer to ICE connected with a peer
//   baseline_wrtc_connect_ms_p50     the same between two libwebrtc peers
//   connect_ratio                    (goal <= 1.5)
//   mouth_to_ear_ms_p50              a peer's tone switched on until we hear
//                                    it; baseline between two libwebrtc peers
//   latency_ratio                    (goal <= 1.2)
//   sample_us_p50                    one statistics pass over three peers'
//                                    reports: link rating, speech, byte totals
//   speech_pass_us_p50               one speech reading of one peer
//
//   bench_call_mesh [--smoke]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/media_module.h"
#include "services/calls/call_adaptation.h"
#include "services/calls/media_totals.h"
#include "services/calls/speech_meter.h"
#include "support/call_mesh_harness.h"

using namespace kivora;
using namespace kivora::test;

namespace {

MediaEngines* engines() { return openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE)); }
const QString kScript = QStringLiteral(KIVORA_TEST_PEER);

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double p50(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void spin(int ms) {
  waitUntil([] { return false; }, ms);
}

// CPU per wall second of this process over `ms`.
double cpuPerSecond(int ms) {
  const double before = cpuMs();
  QElapsedTimer wall;
  wall.start();
  spin(ms);
  return (cpuMs() - before) * 1000.0 / static_cast<double>(wall.elapsed());
}

bool connected(Client& c, const QString& peer) {
  const CallMesh::Peer* p = c.engine->mesh().peer(peer);
  return p && c.engine->pathLabel() == QLatin1String("p2p") && p->negotiation->remoteDescribed();
}

// Our engine with `peers` libwebrtc peers, all sent audio and the camera.
double meshCpu(int peers, int ms) {
  Relay relay([] { return engines(); });
  Client& a = relay.addClient(QStringLiteral("9"), 500, /*testVideo=*/true);
  relay.begin(a, /*video=*/true);
  await(a.engine->camera(true));
  std::vector<std::unique_ptr<TestPeer>> remote;
  QStringList ids;
  for (int i = 0; i < peers; ++i) {
    ids << QString::number(20 + i);
    remote.push_back(std::make_unique<TestPeer>(&relay, kScript, ids.back(), 700 + 100 * i));
  }
  await(a.engine->joined(ids));
  for (const QString& id : ids)
    if (!waitUntil([&] { return !relay.heard(QStringLiteral("9"), id).isEmpty(); }, 15000))
      std::fprintf(stderr, "call_mesh: peer %s never connected\n", qPrintable(id));
  spin(1000);
  return cpuPerSecond(ms);
}

// One bare webrtcbin peer sending the same audio and camera to one
// libwebrtc peer, signalled by hand.
double baselineCpu(int ms) {
  struct Bare {
    std::unique_ptr<PeerConnection> peer = engines()->createPeerConnection([] {
      WebrtcPeerOptions o;
      o.loopbackCandidates = true;
      return o;
    }());
  } bare;
  PeerConnection& peer = *bare.peer;
  // The relay hands the test peer's signals to a client "9" that does not
  // exist here: they are taken from it by a stand-in.
  Relay relay([] { return engines(); });
  TestPeer c(&relay, kScript, QStringLiteral("20"), 700);
  AudioSourceSpec audio;
  audio.toneHz = 500;
  audio.dtx = false;
  audio.receive = true;
  peer.addAudioTrack(audio);
  VideoSourceSpec video;
  video.receive = true;
  peer.addVideoTrack(video);
  PeerConnectionEvents events;
  events.iceCandidate = [&](int mline, QString mid, QString candidate) {
    c.send(Json{{"cmd", "signal"},
                {"from", "9"},
                {"type", "ice"},
                {"candidate",
                 {{"candidate", candidate.toStdString()}, {"sdpMid", mid.toStdString()}, {"sdpMLineIndex", mline}}}});
  };
  peer.setEvents(std::move(events));
  relay.interceptFor(QStringLiteral("9"), [&](Json signal) {
    const std::string type = signal.value("type", "");
    if (type == "answer") {
      detach(peer.setRemoteDescription(QStringLiteral("answer"), QString::fromStdString(signal.value("sdp", ""))),
             "bench answer");
    } else if (type == "ice") {
      const Json& cand = signal["candidate"];
      peer.addIceCandidate(cand.value("sdpMLineIndex", 0), QString::fromStdString(cand.value("candidate", "")));
    }
  });
  const QString offer = await(peer.createOffer());
  await(peer.setLocalDescription(QStringLiteral("offer"), offer));
  c.send(Json{{"cmd", "signal"}, {"from", "9"}, {"type", "offer"}, {"sdp", offer.toStdString()}});
  if (!waitUntil([&] { return c.iceWith(QStringLiteral("9")) == QLatin1String("connected"); }, 15000))
    std::fprintf(stderr, "call_mesh: the bare peer never connected\n");
  spin(1000);
  return cpuPerSecond(ms);
}

double engineConnectMs() {
  Relay relay([] { return engines(); });
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a);
  TestPeer c(&relay, kScript, QStringLiteral("20"), 700);
  QElapsedTimer timer;
  timer.start();
  detach(a.engine->joined(QStringList{QStringLiteral("20")}), "bench offer");
  if (!waitUntil([&] { return connected(a, QStringLiteral("20")); }, 15000)) return 15000;
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double wrtcConnectMs() {
  Relay relay([] { return engines(); });
  TestPeer c1(&relay, kScript, QStringLiteral("20"), 700);
  TestPeer c2(&relay, kScript, QStringLiteral("21"), 900);
  bool up = false;
  c1.onIce = [&](QString peer, QString state) {
    if (peer == QLatin1String("21") && (state == QLatin1String("connected") || state == QLatin1String("completed")))
      up = true;
  };
  QElapsedTimer timer;
  timer.start();
  c1.send(Json{{"cmd", "call"}, {"to", "21"}});
  if (!waitUntil([&] { return up; }, 15000)) return 15000;
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The tone of a silent peer switched on until our engine hears it.
std::vector<double> engineMouthToEar(int rounds) {
  Relay relay([] { return engines(); });
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a);
  TestPeer c(&relay, kScript, QStringLiteral("20"), 700, {QStringLiteral("--silent")});
  await(a.engine->joined(QStringList{QStringLiteral("20")}));
  waitUntil([&] { return connected(a, QStringLiteral("20")); }, 15000);
  spin(1500);
  std::vector<double> out;
  for (int i = 0; i < rounds; ++i) {
    PeerConnection* peer = relay.peerOf(QStringLiteral("9"), QStringLiteral("20"));
    if (!peer) break;
    peer->takeReceivedAudio();
    QElapsedTimer timer;
    timer.start();
    c.send(Json{{"cmd", "tone"}, {"on", true}});
    // The wait asks once more after the poll that saw the tone, and a read
    // takes the audio away: what was heard stays heard.
    bool loud = false;
    const bool heard = waitUntil(
        [&] {
          if (loud) return true;
          const QByteArray pcm = peer->takeReceivedAudio();
          for (qsizetype at = 0; at + 960 <= pcm.size() && !loud; at += 960) {
            double sum = 0;
            for (qsizetype j = at; j < at + 960; j += 2) {
              const double x = qFromLittleEndian<qint16>(pcm.constData() + j) / 32768.0;
              sum += x * x;
            }
            loud = std::sqrt(sum / 480) > 0.05;
          }
          return loud;
        },
        3000);
    if (heard) out.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    c.send(Json{{"cmd", "tone"}, {"on", false}});
    spin(600);
  }
  return out;
}

std::vector<double> wrtcMouthToEar(int rounds) {
  Relay relay([] { return engines(); });
  TestPeer speaker(&relay, kScript, QStringLiteral("20"), 700, {QStringLiteral("--silent")});
  TestPeer listener(&relay, kScript, QStringLiteral("21"), 900, {QStringLiteral("--silent")});
  bool heard = false;
  listener.onOnset = [&](QString) { heard = true; };
  speaker.send(Json{{"cmd", "call"}, {"to", "21"}});
  waitUntil([&] { return listener.iceWith(QStringLiteral("20")) == QLatin1String("connected"); }, 15000);
  spin(1500);
  std::vector<double> out;
  for (int i = 0; i < rounds; ++i) {
    heard = false;
    listener.send(Json{{"cmd", "arm"}});
    spin(50);
    QElapsedTimer timer;
    timer.start();
    speaker.send(Json{{"cmd", "tone"}, {"on", true}});
    if (waitUntil([&] { return heard; }, 3000)) out.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    speaker.send(Json{{"cmd", "tone"}, {"on", false}});
    spin(600);
  }
  return out;
}

// Statistics reports as a live connection gives them, for the passes that
// read them (taken from a real connection, so the names are webrtcbin's).
std::vector<Json> liveReports() {
  Relay relay([] { return engines(); });
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a);
  TestPeer c(&relay, kScript, QStringLiteral("20"), 700);
  await(a.engine->joined(QStringList{QStringLiteral("20")}));
  waitUntil([&] { return connected(a, QStringLiteral("20")); }, 15000);
  spin(2500);
  const CallMesh::Peer* peer = a.engine->mesh().peer(QStringLiteral("20"));
  auto* link = peer ? dynamic_cast<CallLink*>(peer->connection.get()) : nullptr;
  if (!link) return {};
  return await(link->statistics());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  if (!engines()) {
    std::fprintf(stderr, "call_mesh: the media module did not open\n");
    return 1;
  }
  const int window = smoke ? 500 : 5000;
  const int rounds = smoke ? 1 : 9;

  const double peers1 = meshCpu(1, window);
  const double peers3 = meshCpu(3, window);
  const double added = (peers3 - peers1) / 2.0;
  const double baseline = baselineCpu(window);

  std::vector<double> connects, wrtcConnects;
  for (int i = 0; i < rounds; ++i) {
    connects.push_back(engineConnectMs());
    wrtcConnects.push_back(wrtcConnectMs());
  }
  const std::vector<double> ears = engineMouthToEar(rounds);
  const std::vector<double> wrtcEars = wrtcMouthToEar(rounds);

  // The passes over reports a live connection gave, as for three peers.
  const std::vector<Json> reports = liveReports();
  const QByteArray text = QByteArray::fromStdString(Json(reports).dump());
  std::vector<double> samples, speech;
  const int passes = smoke ? 10 : 2000;
  PeerLinkMeter meters[3] = {PeerLinkMeter(0), PeerLinkMeter(0), PeerLinkMeter(0)};
  SpeechMeter speakers[3];
  MediaTotals totals;
  qint64 now = 0;
  for (int i = 0; i < passes; ++i) {
    now += 2000;
    QElapsedTimer timer;
    timer.start();
    std::vector<Json> qualities;
    for (int p = 0; p < 3; ++p) {
      // Each peer's reports arrive as text from the media module.
      const Json parsed = parseJson(text);
      std::vector<Json> peerReports(parsed.begin(), parsed.end());
      const PeerLinkMeter::Reading reading = meters[p].read(peerReports, now);
      qualities.push_back(Json{{"quality", reading.quality.toStdString()}});
      speakers[p].read(peerReports, QStringLiteral("inbound-rtp"), now);
      totals.add(QString::number(p), peerReports);
    }
    callQuality(qualities);
    samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
    QElapsedTimer pass;
    pass.start();
    speakers[0].read(reports, QStringLiteral("inbound-rtp"), now + 1000);
    speech.push_back(static_cast<double>(pass.nsecsElapsed()) / 1e3);
  }

  const double connect = p50(connects);
  const double wrtcConnect = p50(wrtcConnects);
  const double ear = p50(ears);
  const double wrtcEar = p50(wrtcEars);
  std::printf("cpu_ms_per_s_peers_1=%.1f\n", peers1);
  std::printf("cpu_ms_per_s_peers_3=%.1f\n", peers3);
  std::printf("cpu_ms_per_s_per_added_peer=%.1f\n", added);
  std::printf("baseline_send_cpu_ms_per_s=%.1f\n", baseline);
  std::printf("per_peer_ratio=%.2f\n", baseline > 0 ? added / baseline : 0.0);
  std::printf("connect_ms_p50=%.1f\n", connect);
  std::printf("baseline_wrtc_connect_ms_p50=%.1f\n", wrtcConnect);
  std::printf("connect_ratio=%.2f\n", wrtcConnect > 0 ? connect / wrtcConnect : 0.0);
  std::printf("mouth_to_ear_ms_p50=%.1f\n", ear);
  std::printf("baseline_wrtc_mouth_to_ear_ms_p50=%.1f\n", wrtcEar);
  std::printf("latency_ratio=%.2f\n", wrtcEar > 0 ? ear / wrtcEar : 0.0);
  std::printf("sample_us_p50=%.1f\n", p50(samples));
  std::printf("speech_pass_us_p50=%.1f\n", p50(speech));
  std::printf("reports_per_peer=%zu\n", reports.size());
  return 0;
}
