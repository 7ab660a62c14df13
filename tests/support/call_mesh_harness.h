#pragma once
// A call mesh on loopback for the interop tests and the benchmark: our
// clients (the call engine over the media module's webrtcbin, on FakeClock)
// and independent libwebrtc peers (tools/test-peer, one Node process each),
// with a relay that hands each signal on a turn of the event loop later, as
// the service's gateway would. Where a test gives it a media server, each
// client's call moves to a media-server engine of its own (LiveKitVoice on
// the media module) when it escalates.
#include <gtest/gtest.h>

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>

#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/json.h"
#include "platform/media/media_engines.h"
#include "platform/microphone_recorder.h"
#include "services/calls/livekit_call_media_server.h"
#include "services/calls/mesh_call_engine.h"
#include "services/calls/webrtc_call_media.h"
#include "services/voice/livekit/livekit_room.h"
#include "services/voice/livekit_voice.h"
#include "services/voice/voice_activity_gate.h"
#include "support/await.h"
#include "support/node_tool.h"
#include "support/pcm_tone.h"

namespace kivora::test {

inline constexpr const char* kCallId = "call-1";

class Relay;

// The recorder of a voice-activity gate, fed by the test: whatever it is
// given is the microphone the gate hears.
class FedRecorder final : public MicrophoneRecorder {
 public:
  QCoro::Task<bool> hasPermission() override { co_return true; }
  QCoro::Task<std::vector<RecorderDevice>> listInputDevices() override { co_return std::vector<RecorderDevice>{}; }
  QCoro::Task<void> startStream(RecorderStreamConfig) override { co_return; }
  QCoro::Task<void> stop() override { co_return; }
  void feed(const QByteArray& pcm16) { emit chunk(pcm16); }
};

// The libwebrtc peer as a child process speaking JSON lines.
class TestPeer {
 public:
  // Runs `script` (tools/test-peer/peer.mjs) with Node.
  TestPeer(Relay* relay, QString script, QString id, double toneHz, QStringList extra = {});
  ~TestPeer();
  void send(const Json& command) { process_.write(QByteArray::fromStdString(command.dump()) + '\n'); }
  // The latest report's entry for a user: null when none came in time (a
  // loaded machine can hold the peer past the wait) or it names no such
  // user. Read it through isPeerReport() or field(), never value().
  Json report(const QString& of) {
    reports_ = Json();
    send(Json{{"cmd", "report"}});
    waitUntil([this] { return !reports_.is_null(); }, 5000);
    return reports_.is_object() ? reports_.value(of.toStdString(), Json()) : Json();
  }
  const QString& id() const { return id_; }
  QString microphone() const { return microphone_; }
  int offersTo(const QString& to) const { return offers_.count(to) ? offers_.at(to) : 0; }
  int offersFrom(const QString& from) const { return received_.count(from) ? received_.at(from) : 0; }
  QString iceWith(const QString& peer) const { return ice_.count(peer) ? ice_.at(peer) : QString(); }
  QStringList errors;
  int glares = 0;
  // Loud audio arrived from a user after an "arm".
  std::function<void(QString from)> onOnset;
  // The ICE connection state towards a user changed.
  std::function<void(QString peer, QString state)> onIce;

 private:
  void readLines();

  Relay* relay_;
  QString id_;
  QProcess process_;
  QByteArray pending_;
  QString microphone_;
  Json reports_;
  std::map<QString, int> offers_;
  std::map<QString, int> received_;
  std::map<QString, QString> ice_;
};

// Whether `report` is one user's entry of a test peer's report, with the
// members every reading of one takes for granted.
inline ::testing::AssertionResult isPeerReport(const Json& report) {
  if (report.is_object() && field(report, "tracks").is_array() && field(report, "sections").is_array() &&
      field(report, "signaling").is_string() && field(report, "bytes").is_object())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not a report of the test peer: " << report.dump();
}

// Whether `hears` holds once within `ms`. Each try listens afresh, so the
// first one that held counts: waitUntil() would ask once more at the end,
// and a fresh stretch of audio may miss what the last one had.
inline bool heardOnce(const std::function<bool()>& hears, int ms) {
  bool heard = false;
  waitUntil(
      [&] {
        if (!heard) heard = hears();
        return heard;
      },
      ms);
  return heard;
}

// One of our clients: the engine over the webrtcbin media, its requests
// answered by the relay.
struct Client {
  QString id;
  double toneHz;
  FakeClock clock;
  // The media-server engine the call moves to, with the client's tone as
  // its microphone; none without a media server. Both outlive the engine.
  std::unique_ptr<LiveKitVoice> voice;
  std::unique_ptr<LiveKitCallMediaServer> sfu;
  // With voice gates: the recorders of the media-server engine's gates
  // (each gate owns its own), for the test to feed.
  std::vector<QPointer<FedRecorder>> gateRecorders;
  std::unique_ptr<MeshCallEngine> engine;
  QStringList paths;
  int offersSent = 0;
  // The statistics bodies posted, each with how many peers the engine had
  // when it went.
  std::vector<std::pair<Json, int>> statsPosted;
};

class Relay {
 public:
  // `engines` opens the media module.
  explicit Relay(std::function<MediaEngines*()> engines) : engines_(std::move(engines)) {}

  // From now on added clients can move to a media server: `answer` gives
  // the service's "sfu-token" answer for a client's id ("url", "token",
  // "limits"). An escalation is answered as the service does, with the call
  // in mode "sfu", and the other clients hear of the move as an update.
  void useMediaServer(std::function<Json(QString clientId)> answer) { sfuAnswer_ = std::move(answer); }
  // From now on added clients' media-server engines open their microphone
  // through a voice-activity gate, as the program's do, on a recorder the
  // test feeds (Client::gateRecorders).
  void useVoiceGates() { voiceGates_ = true; }

  // `testVideo`: the camera and screen capture a test picture.
  Client& addClient(const QString& id, double toneHz, bool testVideo = false) {
    auto client = std::make_unique<Client>();
    Client* c = client.get();
    c->id = id;
    c->toneHz = toneHz;
    WebrtcCallMedia::Setup setup;
    setup.engines = engines_;
    setup.testVideo = testVideo;
    setup.toneHz = toneHz;
    setup.loopbackCandidates = true;
    setup.playOut = false;
    if (sfuAnswer_) {
      LiveKitVoiceSetup voice;
      voice.clock = &Clock::system();
      voice.roomFactory = [engines = engines_, toneHz](const RoomOptions& options) -> std::unique_ptr<MediaRoom> {
        LiveKitRoomSetup room;
        room.loopbackCandidates = true;
        room.playToDevice = false;
        room.microphoneToneHz = toneHz;
        room.peerFactory = [engines](WebrtcPeerOptions peer) {
          MediaEngines* opened = engines();
          if (!opened) throw std::runtime_error("the media module did not open");
          return opened->createPeerConnection(std::move(peer));
        };
        return std::make_unique<LiveKitRoom>(std::move(room), options);
      };
      if (voiceGates_) {
        voice.gateFactory = [c] {
          auto recorder = std::make_unique<FedRecorder>();
          c->gateRecorders.emplace_back(recorder.get());
          return std::make_unique<VoiceActivityGate>(std::move(recorder), Clock::system());
        };
      }
      c->voice = std::make_unique<LiveKitVoice>(std::move(voice));
      c->sfu = std::make_unique<LiveKitCallMediaServer>([c] { return c->voice.get(); });
    }
    auto engine = std::make_unique<MeshCallEngine>(
        [this, c](QString method, QString path, std::optional<Json> body) {
          return answer(c, std::move(method), std::move(path), std::move(body));
        },
        c->clock, nullptr, [c] { return static_cast<CallMediaServer*>(c->sfu.get()); });
    engine->adoptMedia(std::make_unique<WebrtcCallMedia>(std::move(setup)));
    c->engine = std::move(engine);
    clients_[id] = std::move(client);
    return *c;
  }

  // `limits`: the call's "limits" (none without).
  void begin(Client& c, bool video = false, Json limits = Json()) {
    Json call{{"id", kCallId}, {"video_allowed", video}, {"participants", Json::array()}};
    if (limits.is_object()) call["limits"] = std::move(limits);
    await(c.engine->begin(call, Json{{"ice_servers", Json::array()}}, false, Json::object(), c.id));
  }

  void attach(TestPeer* peer) { peers_[peer->id()] = peer; }
  void detachPeer(const QString& id) { peers_.erase(id); }
  // Signals to `id` are lost from now on.
  void drop(const QString& id) { dropped_ << id; }
  // Signals to `id` go to `take` (a stand-in that is neither a client nor a
  // test peer).
  void interceptFor(const QString& id, std::function<void(Json)> take) { intercepts_[id] = std::move(take); }
  // Every signal passes `rewrite` (given its sender) on its way; false: it
  // is lost.
  void rewriteWith(std::function<bool(const QString& from, Json& signal)> rewrite) { rewrite_ = std::move(rewrite); }

  // A signal of the test peer, for one of our clients.
  void fromPeer(const QString& from, Json signal) {
    const QString to = QString::fromStdString(signal.value("to", ""));
    signal.erase("to");
    signal.erase("event");
    signal["from"] = from.toStdString();
    signal["call_id"] = kCallId;
    deliver(to, std::move(signal));
  }

  Client* client(const QString& id) { return clients_.count(id) ? clients_.at(id).get() : nullptr; }

  // What our client `of` receives from `from` over about a second.
  QByteArray heard(const QString& of, const QString& from) {
    PeerConnection* peer = peerOf(of, from);
    if (!peer) return {};
    peer->takeReceivedAudio();
    QByteArray heard;
    waitUntil(
        [&] {
          if (PeerConnection* now = peerOf(of, from)) heard += now->takeReceivedAudio();
          return heard.size() >= qsizetype(48000) * 2;
        },
        4000);
    return heard;
  }

  PeerConnection* peerOf(const QString& of, const QString& from) {
    Client* c = client(of);
    if (!c) return nullptr;
    const CallMesh::Peer* peer = c->engine->mesh().peer(from);
    if (!peer) return nullptr;
    return WebrtcCallMedia::peerOf(dynamic_cast<CallLink*>(peer->connection.get()));
  }

 private:
  QCoro::Task<Json> answer(Client* c, QString method, QString path, std::optional<Json> body) {
    c->paths << method + QLatin1Char(' ') + path;
    if (path.endsWith(QLatin1String("/ice"))) co_return Json{{"ice_servers", Json::array()}};
    if (sfuAnswer_ && path.endsWith(QLatin1String("/sfu-token"))) co_return sfuAnswer_(c->id);
    if (sfuAnswer_ && path.endsWith(QLatin1String("/escalate"))) {
      const Json moved{{"id", kCallId}, {"mode", "sfu"}};
      // As the service's "CALL_UPDATE" to the others, a turn later.
      for (const auto& [id, other] : clients_)
        if (other.get() != c)
          QTimer::singleShot(0, &context_, [this, id = id, moved] {
            if (Client* o = client(id)) detach(o->engine->update(moved), "relayed call update");
          });
      co_return Json{{"call", moved}};
    }
    if (path.endsWith(QLatin1String("/stats")) && body)
      c->statsPosted.emplace_back(*body, static_cast<int>(c->engine->peerIds().size()));
    if (path.endsWith(QLatin1String("/signal")) && body) {
      Json signal = *body;
      const QString to = QString::fromStdString(signal.value("to", ""));
      if (signal.value("type", "") == "offer") ++c->offersSent;
      signal.erase("to");
      signal["from"] = c->id.toStdString();
      signal["call_id"] = kCallId;
      deliver(to, std::move(signal));
    }
    co_return Json::object();
  }

  void deliver(const QString& to, Json signal) {
    if (dropped_.contains(to)) return;
    if (rewrite_ && !rewrite_(QString::fromStdString(signal.value("from", "")), signal)) return;
    // A turn of the event loop later, as a message through the gateway.
    QTimer::singleShot(0, &context_, [this, to, signal] {
      if (intercepts_.count(to)) {
        intercepts_.at(to)(signal);
      } else if (TestPeer* peer = peers_.count(to) ? peers_.at(to) : nullptr) {
        Json command = signal;
        command["cmd"] = "signal";
        peer->send(command);
      } else if (Client* c = client(to)) {
        detach(c->engine->handleSignal(signal), "relayed call signal");
      }
    });
  }

  // What queued deliveries run on: they go with the relay.
  QObject context_;
  std::function<MediaEngines*()> engines_;
  std::map<QString, std::unique_ptr<Client>> clients_;
  std::map<QString, TestPeer*> peers_;
  QStringList dropped_;
  std::map<QString, std::function<void(Json)>> intercepts_;
  std::function<Json(QString)> sfuAnswer_;
  bool voiceGates_ = false;
  std::function<bool(const QString&, Json&)> rewrite_;
};

inline TestPeer::TestPeer(Relay* relay, QString script, QString id, double toneHz, QStringList extra)
    : relay_(relay), id_(std::move(id)) {
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  auto [program, args] = withoutRealtimePriority(
      QStringLiteral("node"),
      QStringList{script, QStringLiteral("--id"), id_, QStringLiteral("--tone"), QString::number(toneHz)} + extra);
  process_.start(program, args);
  relay_->attach(this);
  if (!process_.waitForStarted(5000)) ADD_FAILURE() << "the test peer did not start";
  waitUntil([this] { return !microphone_.isEmpty(); }, 10000);
}

inline TestPeer::~TestPeer() {
  relay_->detachPeer(id_);
  QObject::disconnect(&process_, nullptr, nullptr, nullptr);
  send(Json{{"cmd", "quit"}});
  if (!process_.waitForFinished(3000)) process_.kill();
}

inline void TestPeer::readLines() {
  pending_ += process_.readAllStandardOutput();
  for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
    const QByteArray line = pending_.left(end);
    pending_.remove(0, end + 1);
    Json event = Json::parse(line.toStdString(), nullptr, false);
    if (!event.is_object()) continue;
    const std::string kind = event.value("event", "");
    if (kind == "ready") {
      microphone_ = QString::fromStdString(event.value("microphone", ""));
    } else if (kind == "signal") {
      if (event.value("type", "") == "offer") ++offers_[QString::fromStdString(event.value("to", ""))];
      relay_->fromPeer(id_, std::move(event));
    } else if (kind == "offer-received") {
      ++received_[QString::fromStdString(event.value("peer", ""))];
    } else if (kind == "ice") {
      const QString peer = QString::fromStdString(event.value("peer", ""));
      ice_[peer] = QString::fromStdString(event.value("state", ""));
      if (onIce) onIce(peer, ice_[peer]);
    } else if (kind == "glare") {
      ++glares;
    } else if (kind == "report") {
      reports_ = event.value("peers", Json::object());
    } else if (kind == "onset") {
      if (onOnset) onOnset(QString::fromStdString(event.value("peer", "")));
    } else if (kind == "error") {
      errors << QString::fromStdString(event.value("message", ""));
    }
  }
}

}  // namespace kivora::test
