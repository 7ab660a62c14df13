#include "services/calls/webrtc_call_media.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

#include "services/calls/call_sdp.h"

namespace kivora {

namespace {

QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The one data channel of a call.
const QString kChannelLabel = QStringLiteral("kivora");

// "bytes-received" -> "bytesReceived".
std::string camelCase(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '-' || c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

}  // namespace

std::vector<Json> standardReports(const Json& reports) {
  // webrtcbin names each report by its id and its fields as GStreamer
  // structures do; the call's readers take the standard's reports.
  std::vector<Json> out;
  if (!reports.is_object()) return out;
  for (auto it = reports.begin(); it != reports.end(); ++it) {
    if (!it.value().is_object() || !it.value().contains("type")) continue;
    Json report = Json::object();
    report["type"] = it.value()["type"];
    report["id"] = it.key();
    for (auto field = it.value().begin(); field != it.value().end(); ++field) {
      if (field.key() == "type" || field.key() == "id") continue;
      report[camelCase(field.key())] = field.value();
    }
    out.push_back(std::move(report));
  }
  return out;
}

namespace {

// What the microphone stream and the links that send it share: a stream
// may go before its links, or the other way round.
struct MicrophoneShare {
  QString streamId = freshId();
  QString trackId = freshId();
  bool enabled = true;
  bool stopped = false;
  // Each link's peer and the index of its microphone track there.
  std::vector<std::pair<PeerConnection*, int>> senders;

  void apply() {
    for (const auto& [peer, track] : senders) peer->setAudioMuted(track, !enabled || stopped);
  }
};

class WebrtcMicrophone final : public CallLocalStream {
 public:
  explicit WebrtcMicrophone(std::shared_ptr<MicrophoneShare> share) : share_(std::move(share)) {}
  ~WebrtcMicrophone() override { stop(); }
  QStringList audioTrackIds() const override { return {share_->trackId}; }
  void setAudioEnabled(bool enabled) override {
    share_->enabled = enabled;
    share_->apply();
  }
  void stop() override {
    share_->stopped = true;
    share_->apply();
  }
  const std::shared_ptr<MicrophoneShare>& share() const { return share_; }

 private:
  std::shared_ptr<MicrophoneShare> share_;
};

class WebrtcCallLink final : public CallLink {
 public:
  WebrtcCallLink(std::unique_ptr<PeerConnection> peer, std::shared_ptr<MicrophoneShare> microphone, bool videoAllowed,
                 std::optional<double> toneHz, bool testCamera)
      : peer_(std::move(peer)), microphone_(std::move(microphone)) {
    // The sections are fixed from here on: a change of source never adds
    // one, so the first audio section stays the microphone's.
    AudioSourceSpec spec;
    spec.toneHz = toneHz;
    spec.receive = true;
    spec.dtx = false;
    if (microphone_) spec.streamId = microphone_->streamId;
    microphoneTrack_ = peer_->addAudioTrack(spec);
    if (microphone_) {
      microphone_->senders.emplace_back(peer_.get(), microphoneTrack_);
      microphone_->apply();
    } else {
      // Without a microphone the section still receives; nothing is sent.
      peer_->setAudioMuted(microphoneTrack_, true);
    }
    peer_->addReceiveSection(QStringLiteral("audio"));
    if (videoAllowed) {
      if (testCamera) {
        VideoSourceSpec camera;
        camera.receive = true;
        if (microphone_) camera.streamId = microphone_->streamId;
        cameraTrack_ = peer_->addVideoTrack(camera);
      } else {
        peer_->addReceiveSection(QStringLiteral("video"));
      }
      peer_->addReceiveSection(QStringLiteral("video"));
    }
    PeerConnectionEvents events;
    events.iceCandidate = [this](int mline, QString mid, QString candidate) {
      if (!events_.candidate) return;
      IceCandidate out;
      out.candidate = std::move(candidate);
      if (!mid.isEmpty()) out.sdpMid = std::move(mid);
      out.sdpMLineIndex = mline;
      events_.candidate(std::move(out));
    };
    events.iceStateChanged = [this](QString state) {
      if (events_.iceState) events_.iceState(std::move(state));
    };
    events.trackReceived = [this](QString, bool video) {
      if (!video && events_.remoteTrack) events_.remoteTrack();
    };
    events.channelOpened = [this](QString label) {
      if (label == kChannelLabel && events_.channelOpen) events_.channelOpen();
    };
    events.textReceived = [this](QString label, QString text) {
      if (label == kChannelLabel && events_.channelText) events_.channelText(std::move(text));
    };
    events.failed = [this](QString) {
      if (events_.iceState) events_.iceState(QStringLiteral("failed"));
    };
    peer_->setEvents(std::move(events));
  }

  ~WebrtcCallLink() override {
    if (microphone_) {
      auto& senders = microphone_->senders;
      senders.erase(std::remove_if(senders.begin(), senders.end(),
                                   [this](const auto& sender) { return sender.first == peer_.get(); }),
                    senders.end());
    }
    // The peer's queued events die with it; nothing reaches the listeners.
    peer_->setEvents({});
  }

  PeerConnection* peer() const { return peer_.get(); }

  QString signalingState() const override { return state_; }

  QCoro::Task<QString> createOffer(bool iceRestart) override {
    // webrtcbin writes its first ICE credentials into every offer: for a
    // restart the agent's stream restarts, and the offer carries the fresh
    // credentials it made. The side that offers first opens the data
    // channel; the other side takes the one that comes with the offer.
    if (!channelAsked_ && !offered_) {
      channelAsked_ = true;
      DataChannelSpec channel;
      channel.ordered = true;
      channel.protocol = QStringLiteral("sctp");
      peer_->createDataChannel(kChannelLabel, channel);
    }
    QCoro::Task<QString> creating = peer_->createOffer();
    QString sdp = co_await std::move(creating);
    // An offer leaves the role to the answer; webrtcbin's later offers name
    // its own, which libwebrtc takes as a role change.
    sdp = call_sdp::withSetup(sdp, QStringLiteral("actpass"));
    if (!lastLocal_.isEmpty()) sdp = call_sdp::offerKeepingSections(sdp, lastLocal_);
    if (iceRestart && !lastLocal_.isEmpty() && peer_->restartIce()) restarted_ = true;
    co_return ownIds(withAgentCredentials(std::move(sdp)));
  }

  QCoro::Task<QString> createAnswer() override {
    QCoro::Task<QString> creating = peer_->createAnswer();
    QString sdp = co_await std::move(creating);
    // webrtcbin answers "active" whatever role the transport already has;
    // libwebrtc refuses a DTLS role that changes within a connection.
    if (dtlsRole_) sdp = call_sdp::withSetup(sdp, *dtlsRole_);
    co_return ownIds(withAgentCredentials(std::move(sdp)));
  }

  QCoro::Task<void> setLocalDescription(QString type, QString sdp) override {
    if (type == QLatin1String("rollback")) {
      pendingOffer_.reset();
      setState(QStringLiteral("stable"));
      co_return;
    }
    if (type == QLatin1String("offer")) {
      if (state_ == QLatin1String("have-remote-offer")) throw std::runtime_error("Offer while an offer is answered");
      // Kept until the answer: until then a rollback costs nothing.
      pendingOffer_ = std::move(sdp);
      setState(QStringLiteral("have-local-offer"));
      co_return;
    }
    if (type != QLatin1String("answer")) throw std::invalid_argument("Invalid session description type");
    if (state_ != QLatin1String("have-remote-offer")) throw std::runtime_error("No offer to answer");
    QCoro::Task<void> setting = peer_->setLocalDescription(type, sdp);
    co_await std::move(setting);
    if (!dtlsRole_) dtlsRole_ = call_sdp::setupOf(sdp);
    lastLocal_ = std::move(sdp);
    setState(QStringLiteral("stable"));
  }

  QCoro::Task<void> setRemoteDescription(QString type, QString sdp) override {
    if (type == QLatin1String("answer")) {
      if (!pendingOffer_) throw std::runtime_error("No offer for this answer");
      const QString offer = *std::exchange(pendingOffer_, std::nullopt);
      QCoro::Task<void> applying = peer_->setLocalDescription(QStringLiteral("offer"), offer);
      co_await std::move(applying);
      lastLocal_ = offer;
      QCoro::Task<void> answering = peer_->setRemoteDescription(type, sdp);
      co_await std::move(answering);
      if (!dtlsRole_) {
        // Ours is the other end of what the answer took.
        const std::optional<QString> theirs = call_sdp::setupOf(sdp);
        if (theirs == QLatin1String("active")) dtlsRole_ = QStringLiteral("passive");
        if (theirs == QLatin1String("passive")) dtlsRole_ = QStringLiteral("active");
      }
      remoteSdp_ = std::move(sdp);
      setState(QStringLiteral("stable"));
      co_return;
    }
    if (type != QLatin1String("offer")) throw std::invalid_argument("Invalid session description type");
    if (pendingOffer_) throw std::runtime_error("Offer collides with our own");
    offered_ = true;
    // The other side restarts ICE (its credentials changed): ours restart
    // too, before its description reaches the agent, and the answer
    // carries them.
    const QString before = call_sdp::iceUfragOf(remoteSdp_);
    const QString now = call_sdp::iceUfragOf(sdp);
    if (!before.isEmpty() && !now.isEmpty() && before != now && peer_->restartIce()) restarted_ = true;
    QCoro::Task<void> applying = peer_->setRemoteDescription(type, sdp);
    co_await std::move(applying);
    remoteSdp_ = std::move(sdp);
    setState(QStringLiteral("have-remote-offer"));
  }

  QCoro::Task<void> addIceCandidate(IceCandidate candidate) override {
    std::optional<int> index = candidate.sdpMLineIndex;
    if (!index && candidate.sdpMid) index = call_sdp::indexOfMid(remoteSdp_, *candidate.sdpMid);
    // A candidate of a section we do not know is dropped, as a browser would.
    if (index && *index >= 0) peer_->addIceCandidate(*index, candidate.candidate);
    co_return;
  }

  void listen(Events events) override { events_ = std::move(events); }

  void setConfiguration(Json configuration) override {
    peer_->setRelayOnly(configuration.value("iceTransportPolicy", "all") == "relay");
  }

  QStringList remoteAudioTracks() const override {
    QStringList tracks;
    for (const call_sdp::Section& section : call_sdp::sections(remoteSdp_))
      if (section.kind == QLatin1String("audio") && !section.trackId.isEmpty()) tracks << section.trackId;
    return tracks;
  }

  bool sendChannelText(const QString& text) override { return peer_->sendText(kChannelLabel, text); }

  std::vector<CallSender> senders() const override {
    std::vector<CallSender> out;
    for (const auto& [track, kind] : senderTracks()) {
      const std::optional<SenderParameters> parameters = peer_->senderParameters(track);
      if (!parameters) continue;
      CallSender sender;
      sender.kind = kind;
      if (track == microphoneTrack_ && microphone_) sender.trackId = microphone_->trackId;
      sender.parameters = CallSenderParameters{parameters->active, parameters->maxBitrate,
                                               parameters->scaleResolutionDownBy, parameters->maxFramerate};
      out.push_back(std::move(sender));
    }
    return out;
  }

  bool setSenderParameters(int index, const CallSenderParameters& parameters) override {
    const std::vector<std::pair<int, QString>> tracks = senderTracks();
    if (index < 0 || index >= static_cast<int>(tracks.size())) return false;
    return peer_->setSenderParameters(tracks[static_cast<size_t>(index)].first,
                                      SenderParameters{parameters.active, parameters.maxBitrate,
                                                       parameters.scaleResolutionDownBy, parameters.maxFramerate});
  }

  QCoro::Task<std::vector<Json>> statistics() override {
    QCoro::Task<QByteArray> reading = peer_->statistics();
    const QByteArray text = co_await std::move(reading);
    std::vector<Json> reports = standardReports(parseJson(text));
    // The module names each stream's section; the call reads tracks by the
    // ids the descriptions give them: the peer's from its description, the
    // microphone's our own.
    const std::vector<call_sdp::Section> remote = call_sdp::sections(remoteSdp_);
    const QString microphoneMid = microphone_ ? peer_->trackMid(microphoneTrack_) : QString();
    for (Json& report : reports) {
      const QString mid = stringAt(report, "mid");
      if (mid.isEmpty() || report.contains("trackIdentifier")) continue;
      const QString type = stringAt(report, "type");
      if (type == QLatin1String("inbound-rtp")) {
        for (const call_sdp::Section& section : remote)
          if (section.mid == mid && !section.trackId.isEmpty())
            report["trackIdentifier"] = section.trackId.toStdString();
      } else if (type == QLatin1String("media-source") && mid == microphoneMid) {
        report["trackIdentifier"] = microphone_->trackId.toStdString();
      }
    }
    co_return reports;
  }

  void setRemoteTrackVolume(const QString& trackId, double volume) override {
    for (const call_sdp::Section& section : call_sdp::sections(remoteSdp_))
      if (section.kind == QLatin1String("audio") && section.trackId == trackId)
        peer_->setReceivedVolume(section.mid, volume);
  }

 private:
  void setState(QString state) {
    if (state_ == state) return;
    state_ = std::move(state);
    if (events_.signalingStateChanged) events_.signalingStateChanged();
  }

  // The module's sent tracks and their kinds, in section order.
  std::vector<std::pair<int, QString>> senderTracks() const {
    std::vector<std::pair<int, QString>> tracks;
    if (microphoneTrack_ >= 0) tracks.emplace_back(microphoneTrack_, QStringLiteral("audio"));
    if (cameraTrack_ >= 0) tracks.emplace_back(cameraTrack_, QStringLiteral("video"));
    return tracks;
  }

  // Once the agent restarted, its credentials are not webrtcbin's first
  // ones: every description names the agent's own.
  QString withAgentCredentials(QString sdp) const {
    if (!restarted_) return sdp;
    const std::optional<PeerConnection::IceCredentials> credentials = peer_->iceCredentials();
    return credentials ? call_sdp::withIceCredentials(sdp, credentials->ufrag, credentials->pwd) : sdp;
  }

  // Our track ids in the sent text: peers learn the microphone's id from
  // the first audio section's msid and match it with what we announce.
  QString ownIds(QString sdp) const {
    if (!microphone_) return sdp;
    for (const call_sdp::Section& section : call_sdp::sections(sdp)) {
      if (section.kind != QLatin1String("audio")) continue;
      return call_sdp::withTrackId(sdp, section.index, microphone_->streamId, microphone_->trackId);
    }
    return sdp;
  }

  std::unique_ptr<PeerConnection> peer_;
  std::shared_ptr<MicrophoneShare> microphone_;
  int microphoneTrack_ = -1;
  int cameraTrack_ = -1;
  // The agent's stream restarted at least once.
  bool restarted_ = false;
  bool channelAsked_ = false;
  // A remote offer was taken: the channel is the offerer's to open.
  bool offered_ = false;
  QString state_ = QStringLiteral("stable");
  std::optional<QString> pendingOffer_;
  QString remoteSdp_;
  // Our DTLS role ("active" or "passive") once the first exchange settled it.
  std::optional<QString> dtlsRole_;
  // Our last description webrtcbin applied: later offers keep its sections.
  QString lastLocal_;
  Events events_;
};

// "stun:host:port" and "turn:host:port?transport=udp" with the server's
// user name and credential, as webrtcbin takes them.
void addServers(const Json& servers, WebrtcPeerOptions& options) {
  if (!servers.is_array()) return;
  for (const Json& server : servers) {
    if (!server.is_object()) continue;
    std::vector<QString> urls;
    const Json& given = field(server, "urls");
    if (given.is_string()) urls.push_back(string(given));
    if (given.is_array())
      for (const Json& url : given)
        if (url.is_string()) urls.push_back(string(url));
    const QString user = stringAt(server, "username");
    const QString credential = stringAt(server, "credential");
    for (const QString& url : urls) {
      const QString address = url.section(QLatin1Char(':'), 1).section(QLatin1Char('?'), 0, 0);
      if (address.isEmpty()) continue;
      if (url.startsWith(QLatin1String("stun:"))) {
        options.stunServers.push_back(QStringLiteral("stun://") + address);
      } else if (url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:"))) {
        const QString scheme =
            url.startsWith(QLatin1String("turns:")) ? QStringLiteral("turns://") : QStringLiteral("turn://");
        const QString who = QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char(':') +
                            QString::fromUtf8(QUrl::toPercentEncoding(credential));
        options.turnServers.push_back(scheme + who + QLatin1Char('@') + address);
      }
    }
  }
}

}  // namespace

WebrtcCallMedia::WebrtcCallMedia(Setup setup) : setup_(std::move(setup)) {}

WebrtcCallMedia::~WebrtcCallMedia() = default;

std::unique_ptr<CallLink> WebrtcCallMedia::linkOver(std::unique_ptr<PeerConnection> peer, CallLocalStream* microphone,
                                                    bool videoAllowed, std::optional<double> toneHz, bool testCamera) {
  std::shared_ptr<MicrophoneShare> share;
  if (auto* ours = dynamic_cast<WebrtcMicrophone*>(microphone)) share = ours->share();
  return std::make_unique<WebrtcCallLink>(std::move(peer), std::move(share), videoAllowed, toneHz, testCamera);
}

PeerConnection* WebrtcCallMedia::peerOf(CallLink* link) {
  auto* ours = dynamic_cast<WebrtcCallLink*>(link);
  return ours ? ours->peer() : nullptr;
}

QCoro::Task<std::unique_ptr<CallLink>> WebrtcCallMedia::connect(Json configuration, CallLocalStream* microphone,
                                                                bool videoAllowed) {
  MediaEngines* engines = setup_.engines ? setup_.engines() : nullptr;
  if (!engines) throw std::runtime_error("Call media unavailable");
  WebrtcPeerOptions options;
  options.loopbackCandidates = setup_.loopbackCandidates;
  options.playToDevice = setup_.playOut;
  // A track plays once the engine knows what it is.
  options.initialTrackVolume = 0.0;
  options.latencyMs = setup_.latencyMs;
  options.relayOnly = configuration.value("iceTransportPolicy", "all") == "relay";
  addServers(field(configuration, "iceServers"), options);
  std::unique_ptr<PeerConnection> peer = engines->createPeerConnection(std::move(options));
  co_return linkOver(std::move(peer), microphone, videoAllowed, setup_.toneHz, setup_.testCamera);
}

QCoro::Task<std::unique_ptr<CallLocalStream>> WebrtcCallMedia::capture(Json /*constraints*/) {
  // Each peer's pipeline captures on its own from the default source; the
  // stream is what they share: the track ids and whether it is on.
  co_return std::make_unique<WebrtcMicrophone>(std::make_shared<MicrophoneShare>());
}

}  // namespace kivora
