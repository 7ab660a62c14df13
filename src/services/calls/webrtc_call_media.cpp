#include "services/calls/webrtc_call_media.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/linux/camera_devices.h"
#include "services/calls/call_sdp.h"
#include "services/voice/screen_capture_target.h"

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
  // The device and processing every link's section captures with.
  AudioSourceSpec spec;
  bool enabled = true;
  bool stopped = false;
  double gain = 1.0;
  // Each link's peer and the index of its microphone track there.
  std::vector<std::pair<PeerConnection*, int>> senders;

  void apply() {
    for (const auto& [peer, track] : senders) peer->setAudioMuted(track, !enabled || stopped);
  }
  void applyGain() {
    for (const auto& [peer, track] : senders) peer->setTrackGain(track, gain);
  }
};

// The microphone as the user-media constraints ask for it: the device and
// the audio processor's stages. The echo canceller hears the process's
// playback mix, where every peer's voices play.
AudioSourceSpec microphoneSpec(const Json& audio) {
  AudioSourceSpec spec;
  const QString device = stringAt(audio, "deviceId");
  if (!device.isEmpty() && device != QLatin1String("default")) spec.device = device;
  spec.echoCancel = field(audio, "echoCancellation") == Json(true);
  const bool isolation = field(audio, "voiceIsolation") == Json(true);
  spec.noiseSuppression = field(audio, "noiseSuppression") == Json(true) || isolation;
  spec.noiseSuppressionLevel = isolation ? QStringLiteral("very-high") : QStringLiteral("moderate");
  spec.gainControl = field(audio, "autoGainControl") == Json(true);
  return spec;
}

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
  void setGain(double gain) override {
    share_->gain = std::clamp(gain, 0.0, 2.0);
    share_->applyGain();
  }
  const std::shared_ptr<MicrophoneShare>& share() const { return share_; }

 private:
  std::shared_ptr<MicrophoneShare> share_;
};

// The screen's sound section of every link, while no share with sound is
// on it: silence that never leaves (the section keeps its m-line, its
// payload type and its direction).
AudioSourceSpec screenSoundIdle() {
  AudioSourceSpec spec;
  spec.idle = true;
  spec.receive = true;
  spec.dtx = false;
  spec.opusBitrate = 96'000;
  // The microphone's section sends Opus on 111: a second audio section of
  // the bundle needs a payload type of its own, or a peer that demuxes by
  // payload type could not tell the two apart.
  spec.payloadType = 109;
  return spec;
}

// A share's sound: what other applications play, from each of their
// playback streams, so the call's own voices never go back to the peers.
AudioSourceSpec screenSoundCapture() {
  AudioSourceSpec spec = screenSoundIdle();
  spec.idle = false;
  spec.otherApplications = true;
  return spec;
}

// What a camera or screen stream and the links that send it share, as for
// the microphone: each link's section captures on its own from the spec.
// A share with sound also has the track of its sound, sent on each link's
// screen sound section.
struct VideoShare {
  QString streamId = freshId();
  QString trackId = freshId();
  VideoSourceSpec spec;
  // The sound's track id, none for a share without sound.
  std::optional<QString> soundTrackId;
  bool stopped = false;
  std::vector<std::pair<PeerConnection*, int>> senders;
  std::vector<std::pair<PeerConnection*, int>> soundSenders;

  void forget(PeerConnection* peer) {
    const auto of = [peer](const auto& s) { return s.first == peer; };
    senders.erase(std::remove_if(senders.begin(), senders.end(), of), senders.end());
    soundSenders.erase(std::remove_if(soundSenders.begin(), soundSenders.end(), of), soundSenders.end());
  }
};

class WebrtcVideo final : public CallLocalStream {
 public:
  explicit WebrtcVideo(VideoSourceSpec spec, bool sound = false) : share_(std::make_shared<VideoShare>()) {
    share_->spec = std::move(spec);
    share_->spec.streamId = share_->streamId;
    if (sound) share_->soundTrackId = freshId();
  }
  ~WebrtcVideo() override { stop(); }
  QStringList audioTrackIds() const override {
    return share_->soundTrackId ? QStringList{*share_->soundTrackId} : QStringList();
  }
  QStringList videoTrackIds() const override { return {share_->trackId}; }
  void setAudioEnabled(bool) override {}
  void stop() override {
    if (share_->stopped) return;
    share_->stopped = true;
    // Every section that sends it lets its capture go and only receives;
    // the sound's sections fall silent and shut.
    for (const auto& [peer, track] : std::exchange(share_->senders, {})) peer->setVideoSource(track, std::nullopt);
    for (const auto& [peer, track] : std::exchange(share_->soundSenders, {})) {
      peer->setAudioMuted(track, true);
      peer->setAudioSource(track, screenSoundIdle());
    }
  }
  const std::shared_ptr<VideoShare>& share() const { return share_; }

 private:
  std::shared_ptr<VideoShare> share_;
};

class WebrtcCallLink final : public CallLink {
 public:
  WebrtcCallLink(std::unique_ptr<PeerConnection> peer, std::shared_ptr<MicrophoneShare> microphone, bool videoAllowed,
                 std::optional<double> toneHz)
      : peer_(std::move(peer)), microphone_(std::move(microphone)), toneHz_(toneHz) {
    // The sections are fixed from here on: a change of source never adds
    // one, so the first audio section stays the microphone's.
    microphoneTrack_ = peer_->addAudioTrack(microphoneSpec());
    if (microphone_) {
      microphone_->senders.emplace_back(peer_.get(), microphoneTrack_);
      microphone_->apply();
    } else {
      // Without a microphone the section still receives; nothing is sent.
      peer_->setAudioMuted(microphoneTrack_, true);
    }
    if (videoAllowed) {
      // The camera and the screen wait without a capture: a stream put on
      // them later changes their direction, never the m-lines.
      VideoSourceSpec idle;
      idle.receive = true;
      idle.idle = true;
      cameraTrack_ = peer_->addVideoTrack(idle);
      screenTrack_ = peer_->addVideoTrack(idle);
    }
    // The screen's sound sends from the first offer on (webrtcbin turns no
    // negotiated section into a sending one later), shut and on silence
    // until a share with sound comes; peers hear it is not sending. It
    // comes after the video sections: webrtcbin binds each sent section to
    // the m-line of its place, and a peer's first offer of a microphone
    // and a camera must find the camera's section second.
    screenSoundTrack_ = peer_->addAudioTrack(screenSoundIdle());
    peer_->setAudioMuted(screenSoundTrack_, true);
    PeerConnectionEvents events;
    events.iceCandidate = [this](int mline, QString mid, QString candidate) {
      if (!events_.candidate) return;
      IceCandidate out;
      out.candidate = std::move(candidate);
      if (!mid.isEmpty()) out.sdpMid = mid == dataMidOwn_ && !dataMidTold_.isEmpty() ? dataMidTold_ : std::move(mid);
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
    events.dataReceived = [this](QString label, QByteArray data) {
      if (label == kChannelLabel && events_.channelData) events_.channelData(std::move(data));
    };
    events.failed = [this](QString) {
      if (events_.iceState) events_.iceState(QStringLiteral("failed"));
    };
    // The module has let go of the section's capture already; the call
    // hears which of its tracks it was.
    events.captureFailed = [this](int track, QString) {
      QString trackId;
      if (track == microphoneTrack_ && microphone_) trackId = microphone_->trackId;
      if (track == cameraTrack_ && sends(camera_)) trackId = camera_->trackId;
      if (track == screenTrack_ && sends(screen_)) trackId = screen_->trackId;
      // The sound belongs to its share: the share ends with it.
      if (track == screenSoundTrack_ && sendsSound(screen_)) trackId = screen_->trackId;
      if (!trackId.isEmpty() && events_.captureEnded) events_.captureEnded(trackId);
    };
    peer_->setEvents(std::move(events));
  }

  ~WebrtcCallLink() override {
    *alive_ = false;
    if (camera_) camera_->forget(peer_.get());
    if (screen_) screen_->forget(peer_.get());
    forgetMicrophone();
    // The peer's queued events die with it; nothing reaches the listeners.
    peer_->setEvents({});
  }

  void setMicrophoneStream(CallLocalStream* stream) override {
    std::shared_ptr<MicrophoneShare> next;
    if (auto* ours = dynamic_cast<WebrtcMicrophone*>(stream)) next = ours->share();
    if (next == microphone_) return;
    forgetMicrophone();
    microphone_ = std::move(next);
    if (!microphone_) {
      peer_->setAudioMuted(microphoneTrack_, true);
      peer_->setAudioSource(microphoneTrack_, std::nullopt);
      return;
    }
    // The valve takes the new stream's state before its capture comes: a
    // muted microphone sends nothing of it.
    microphone_->senders.emplace_back(peer_.get(), microphoneTrack_);
    microphone_->apply();
    peer_->setTrackGain(microphoneTrack_, microphone_->gain);
    peer_->setAudioSource(microphoneTrack_, microphoneSpec());
  }

  PeerConnection* peer() const { return peer_.get(); }

  QString signalingState() const override { return state_; }

  QCoro::Task<QString> createOffer(bool iceRestart) override {
    const std::shared_ptr<bool> alive = alive_;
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
    throwIfClosed(alive);
    // An offer leaves the role to the answer; webrtcbin's later offers name
    // its own, which libwebrtc takes as a role change.
    sdp = call_sdp::withSetup(sdp, QStringLiteral("actpass"));
    if (!lastLocal_.isEmpty()) sdp = call_sdp::offerKeepingSections(sdp, lastLocal_);
    if (iceRestart && !lastLocal_.isEmpty() && peer_->restartIce()) restarted_ = true;
    co_return told(ownIds(withAgentCredentials(std::move(sdp))), false);
  }

  QCoro::Task<QString> createAnswer() override {
    const std::shared_ptr<bool> alive = alive_;
    QCoro::Task<QString> creating = peer_->createAnswer();
    QString sdp = co_await std::move(creating);
    throwIfClosed(alive);
    // webrtcbin answers "active" whatever role the transport already has;
    // libwebrtc refuses a DTLS role that changes within a connection.
    if (dtlsRole_) sdp = call_sdp::withSetup(sdp, *dtlsRole_);
    co_return told(ownIds(withAgentCredentials(std::move(sdp))), true);
  }

  QCoro::Task<void> setLocalDescription(QString type, QString sdp) override {
    const std::shared_ptr<bool> alive = alive_;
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
    const QString applied = webrtcbinText(sdp);
    QCoro::Task<void> setting = peer_->setLocalDescription(type, applied);
    co_await std::move(setting);
    throwIfClosed(alive);
    if (!dtlsRole_) dtlsRole_ = call_sdp::setupOf(sdp);
    lastLocal_ = applied;
    setState(QStringLiteral("stable"));
  }

  QCoro::Task<void> setRemoteDescription(QString type, QString sdp) override {
    const std::shared_ptr<bool> alive = alive_;
    if (type == QLatin1String("answer")) {
      if (!pendingOffer_) throw std::runtime_error("No offer for this answer");
      const QString offer = webrtcbinText(std::exchange(pendingOffer_, std::nullopt).value_or(QString()));
      QCoro::Task<void> applying = peer_->setLocalDescription(QStringLiteral("offer"), offer);
      co_await std::move(applying);
      throwIfClosed(alive);
      lastLocal_ = offer;
      QCoro::Task<void> answering = peer_->setRemoteDescription(type, remoteForWebrtcbin(sdp));
      co_await std::move(answering);
      throwIfClosed(alive);
      noteRefusedData(offer, sdp);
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
    QCoro::Task<void> applying = peer_->setRemoteDescription(type, remoteForWebrtcbin(sdp));
    co_await std::move(applying);
    throwIfClosed(alive);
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

  void collidingOfferIgnored(const QString& sdp) override {
    const std::optional<call_sdp::DataSection> theirs = call_sdp::dataSectionOf(sdp);
    if (theirs && theirs->used) peerDataMid_ = theirs->mid;
  }

  bool takeOfferWanted() override { return std::exchange(offerWanted_, false); }

  void setConfiguration(Json configuration) override {
    peer_->setRelayOnly(configuration.value("iceTransportPolicy", "all") == "relay");
  }

  QStringList remoteAudioTracks() const override {
    QStringList tracks;
    for (const call_sdp::Section& section : call_sdp::sections(remoteSdp_))
      if (section.kind == QLatin1String("audio") && !section.trackId.isEmpty()) tracks << section.trackId;
    return tracks;
  }

  QStringList remoteVideoTracks() const override {
    QStringList tracks;
    for (const call_sdp::Section& section : call_sdp::sections(remoteSdp_))
      if (section.kind == QLatin1String("video") && !section.trackId.isEmpty() &&
          (section.direction == QLatin1String("sendrecv") || section.direction == QLatin1String("sendonly")))
        tracks << section.trackId;
    return tracks;
  }

  bool sendChannelText(const QString& text) override { return peer_->sendText(kChannelLabel, text); }
  bool sendChannelData(const QByteArray& data) override { return peer_->sendData(kChannelLabel, data); }

  void setVideoStream(CallVideoSlot slot, CallLocalStream* stream) override {
    const int track = slot == CallVideoSlot::Camera ? cameraTrack_ : screenTrack_;
    if (track < 0) return;
    std::shared_ptr<VideoShare>& current = slot == CallVideoSlot::Camera ? camera_ : screen_;
    std::shared_ptr<VideoShare> next;
    if (auto* video = dynamic_cast<WebrtcVideo*>(stream)) next = video->share();
    if (next && next->stopped) next.reset();
    if (current == next) return;
    if (slot == CallVideoSlot::Screen) {
      // The sound first: a sound server that cannot be reached refuses the
      // share before anything of it is on the link.
      if (next && next->soundTrackId) {
        peer_->setAudioSource(screenSoundTrack_, screenSoundCapture());
        peer_->setAudioMuted(screenSoundTrack_, false);
      } else if (sendsSound(current)) {
        peer_->setAudioMuted(screenSoundTrack_, true);
        peer_->setAudioSource(screenSoundTrack_, screenSoundIdle());
      }
    }
    if (current) current->forget(peer_.get());
    current = next;
    if (next) next->senders.emplace_back(peer_.get(), track);
    if (next && next->soundTrackId && slot == CallVideoSlot::Screen)
      next->soundSenders.emplace_back(peer_.get(), screenSoundTrack_);
    peer_->setVideoSource(track, next ? std::optional<VideoSourceSpec>(next->spec) : std::nullopt);
  }

  std::unique_ptr<VideoFrameTap> tapVideo(const QString& trackId) override {
    if (trackId.isEmpty()) return nullptr;
    if (sends(camera_) && camera_->trackId == trackId) return peer_->tapSentVideo(cameraTrack_);
    if (sends(screen_) && screen_->trackId == trackId) return peer_->tapSentVideo(screenTrack_);
    for (const call_sdp::Section& section : call_sdp::sections(remoteSdp_))
      if (section.kind == QLatin1String("video") && section.trackId == trackId && !section.mid.isEmpty())
        return peer_->tapReceivedVideo(section.mid);
    return nullptr;
  }

  std::optional<QByteArray> videoSnapshot(const QString& trackId, int width, int height) override {
    if (sends(camera_) && camera_->trackId == trackId) return peer_->trackSnapshot(cameraTrack_, width, height);
    if (sends(screen_) && screen_->trackId == trackId) return peer_->trackSnapshot(screenTrack_, width, height);
    return std::nullopt;
  }

  std::vector<CallSender> senders() const override {
    std::vector<CallSender> out;
    for (const auto& [track, kind] : senderTracks()) {
      const std::optional<SenderParameters> parameters = peer_->senderParameters(track);
      if (!parameters) continue;
      CallSender sender;
      sender.kind = kind;
      if (track == microphoneTrack_ && microphone_) sender.trackId = microphone_->trackId;
      if (track == screenSoundTrack_) sender.trackId = *screen_->soundTrackId;
      if (track == cameraTrack_) sender.trackId = camera_->trackId;
      if (track == screenTrack_) sender.trackId = screen_->trackId;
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
    const std::shared_ptr<bool> alive = alive_;
    QCoro::Task<QByteArray> reading = peer_->statistics();
    const QByteArray text = co_await std::move(reading);
    throwIfClosed(alive);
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
  // The microphone section's capture: the stream's device and processing
  // (a tone in tests), at the stream's gain.
  AudioSourceSpec microphoneSpec() const {
    AudioSourceSpec spec = microphone_ ? microphone_->spec : AudioSourceSpec{};
    spec.toneHz = toneHz_;
    spec.receive = true;
    spec.dtx = false;
    if (microphone_) {
      spec.streamId = microphone_->streamId;
      spec.volume = microphone_->gain;
    }
    return spec;
  }

  void forgetMicrophone() {
    if (!microphone_) return;
    auto& senders = microphone_->senders;
    senders.erase(std::remove_if(senders.begin(), senders.end(),
                                 [this](const auto& sender) { return sender.first == peer_.get(); }),
                  senders.end());
  }

  void setState(QString state) {
    if (state_ == state) return;
    state_ = std::move(state);
    if (events_.signalingStateChanged) events_.signalingStateChanged();
  }

  // The module's sent tracks and their kinds, in section order.
  std::vector<std::pair<int, QString>> senderTracks() const {
    std::vector<std::pair<int, QString>> tracks;
    if (microphoneTrack_ >= 0) tracks.emplace_back(microphoneTrack_, QStringLiteral("audio"));
    // The video sections and the screen's sound have a sender only while a
    // stream sends on them.
    if (cameraTrack_ >= 0 && sends(camera_)) tracks.emplace_back(cameraTrack_, QStringLiteral("video"));
    if (screenTrack_ >= 0 && sends(screen_)) tracks.emplace_back(screenTrack_, QStringLiteral("video"));
    if (screenSoundTrack_ >= 0 && sendsSound(screen_)) tracks.emplace_back(screenSoundTrack_, QStringLiteral("audio"));
    return tracks;
  }

  // webrtcbin takes no change of a negotiated direction but to inactive,
  // so its screen sound and video sections stay "sendrecv" in everything it
  // applies; the peer is told the real directions: a camera or screen
  // section without a stream does not send, nor the screen's sound without
  // a share that has sound. The text told is remembered with webrtcbin's
  // own, which is what it applies as our description.
  QString told(QString own, bool answer) {
    const std::vector<call_sdp::Section> remote =
        answer ? call_sdp::sections(remoteSdp_) : std::vector<call_sdp::Section>{};
    QString sdp = own;
    int audio = 0;
    int video = 0;
    for (const call_sdp::Section& section : call_sdp::sections(own)) {
      bool sending = false;
      if (section.kind == QLatin1String("audio")) {
        if (audio++ != 1) continue;
        sending = sendsSound(screen_);
      } else if (section.kind == QLatin1String("video")) {
        sending = sends(video++ == 0 ? camera_ : screen_);
      } else {
        continue;
      }
      QString direction = sending ? QStringLiteral("sendrecv") : QStringLiteral("recvonly");
      if (answer) {
        QString offered = QStringLiteral("sendrecv");
        for (const call_sdp::Section& theirs : remote)
          if (theirs.mid == section.mid) offered = theirs.direction;
        direction = call_sdp::answeredDirection(offered, sending);
      }
      if (direction != section.direction) sdp = call_sdp::withDirection(sdp, section.index, direction);
    }
    if (!dataMidTold_.isEmpty()) sdp = call_sdp::withMidRenamed(sdp, dataMidOwn_, dataMidTold_);
    toldTexts_.emplace_back(sdp, std::move(own));
    // An offer or answer is applied or dropped before the next few exist.
    if (toldTexts_.size() > 4) toldTexts_.erase(toldTexts_.begin());
    return sdp;
  }

  // A remote description as webrtcbin takes it: every bundled section with
  // the bundle's own ICE credentials (webrtcbin would give its one agent
  // stream the last section's), and media sections both ways.
  QString remoteForWebrtcbin(const QString& sdp) const {
    const QString named = dataMidTold_.isEmpty() ? sdp : call_sdp::withMidRenamed(sdp, dataMidTold_, dataMidOwn_);
    return call_sdp::withMediaBothWays(call_sdp::withBundledCredentials(named));
  }

  // A libwebrtc peer keeps the mid of the data section of its first offer
  // after that offer is rolled back, and refuses every data section of
  // another mid: a glare where it rolled back leaves the channel without a
  // transport. When an answer refuses ours so, and the peer's colliding
  // offer (ignored here) named its own data section otherwise, our data
  // section goes by the peer's mid from the next offer on (its m-line
  // taken up again; libwebrtc takes a new mid on a refused one), and that
  // offer is wanted. webrtcbin keeps its own mid: what it applies names
  // ours, what the peer is told or tells names the peer's.
  void noteRefusedData(const QString& offer, const QString& answer) {
    if (!dataMidTold_.isEmpty() || !peerDataMid_) return;
    const std::optional<call_sdp::DataSection> ours = call_sdp::dataSectionOf(offer);
    const std::optional<call_sdp::DataSection> answered = call_sdp::dataSectionOf(answer);
    if (!ours || !ours->used || !answered || answered->used || answered->mid != ours->mid) return;
    if (*peerDataMid_ == ours->mid || call_sdp::indexOfMid(offer, *peerDataMid_)) return;
    dataMidOwn_ = ours->mid;
    dataMidTold_ = *peerDataMid_;
    offerWanted_ = true;
  }

  // What webrtcbin applies for a description of ours that was told.
  QString webrtcbinText(const QString& sdp) const {
    for (const auto& [said, own] : toldTexts_)
      if (said == sdp) return own;
    return call_sdp::withMediaBothWays(sdp);
  }

  // A stream stopped elsewhere is on no section any more, though the link
  // still holds it until another one comes.
  static bool sends(const std::shared_ptr<VideoShare>& share) { return share && !share->stopped; }
  static bool sendsSound(const std::shared_ptr<VideoShare>& share) { return sends(share) && share->soundTrackId; }

  // Once the agent restarted, its credentials are not webrtcbin's first
  // ones: every description names the agent's own.
  QString withAgentCredentials(QString sdp) const {
    if (!restarted_) return sdp;
    const std::optional<PeerConnection::IceCredentials> credentials = peer_->iceCredentials();
    return credentials ? call_sdp::withIceCredentials(sdp, credentials->ufrag, credentials->pwd) : sdp;
  }

  // Our track ids in the sent text: peers learn the microphone's id from
  // the first audio section's msid, and every track's from its section,
  // and match them with what we announce. The sections are fixed: the
  // first audio one is the microphone's, the second the screen's sound (in
  // the screen's stream), the first video one the camera's, the second the
  // screen's.
  QString ownIds(QString sdp) const {
    int audio = 0;
    int video = 0;
    for (const call_sdp::Section& section : call_sdp::sections(sdp)) {
      if (section.kind == QLatin1String("audio")) {
        const int at = audio++;
        if (at == 0 && microphone_) {
          sdp = call_sdp::withTrackId(sdp, section.index, microphone_->streamId, microphone_->trackId);
        } else if (at == 1 && sendsSound(screen_)) {
          sdp = call_sdp::withTrackId(sdp, section.index, screen_->streamId, *screen_->soundTrackId);
        }
      } else if (section.kind == QLatin1String("video")) {
        const std::shared_ptr<VideoShare>& share = video++ == 0 ? camera_ : screen_;
        if (sends(share)) sdp = call_sdp::withTrackId(sdp, section.index, share->streamId, share->trackId);
      }
    }
    return sdp;
  }

  std::unique_ptr<PeerConnection> peer_;
  std::shared_ptr<MicrophoneShare> microphone_;
  std::optional<double> toneHz_;
  int microphoneTrack_ = -1;
  int screenSoundTrack_ = -1;
  int cameraTrack_ = -1;
  int screenTrack_ = -1;
  // The streams on the camera and screen sections, none while idle.
  std::shared_ptr<VideoShare> camera_;
  std::shared_ptr<VideoShare> screen_;
  // The agent's stream restarted at least once.
  bool restarted_ = false;
  bool channelAsked_ = false;
  // A remote offer was taken: the channel is the offerer's to open.
  bool offered_ = false;
  // False once the link is gone. A step of it that waits on the peer (a
  // description applied, an offer made) may resume after the call let go of
  // the link: it reads this before anything of the link and ends as a
  // failure.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  static void throwIfClosed(const std::shared_ptr<bool>& alive) {
    if (!*alive) throw std::runtime_error("the call link closed");
  }
  QString state_ = QStringLiteral("stable");
  std::optional<QString> pendingOffer_;
  QString remoteSdp_;
  // Our DTLS role ("active" or "passive") once the first exchange settled it.
  std::optional<QString> dtlsRole_;
  // Our last description webrtcbin applied: later offers keep its sections.
  QString lastLocal_;
  // The mid of the peer's own data section, from a colliding offer of its
  // that was ignored.
  std::optional<QString> peerDataMid_;
  // Once the peer knows our data section by another mid: webrtcbin's mid
  // of it, and the one the peer knows.
  QString dataMidOwn_;
  QString dataMidTold_;
  bool offerWanted_ = false;
  // The texts told to the peer lately, each with webrtcbin's own.
  std::vector<std::pair<QString, QString>> toldTexts_;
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

int wholeNumber(const Json& value, int fallback) {
  return value.is_number() ? static_cast<int>(value.get<double>()) : fallback;
}

// The camera as the constraints ask for it. Desktops tell no facing: the
// front camera is the first one, the back camera the next; a device id
// names one.
VideoSourceSpec cameraSpec(const Json& video, bool testPicture, const QStringList& cameras) {
  VideoSourceSpec spec;
  spec.kind = testPicture ? VideoSourceSpec::Kind::TestPattern : VideoSourceSpec::Kind::Camera;
  spec.width = std::clamp(wholeNumber(field(video, "width"), 1280), 16, 1920);
  spec.height = std::clamp(wholeNumber(field(video, "height"), 720), 16, 1080);
  spec.framerate = std::clamp(wholeNumber(field(video, "frameRate"), 30), 1, 60);
  spec.receive = true;
  QString device = stringAt(video, "deviceId");
  const QString facing = stringAt(video, "facingMode");
  if (facing == QLatin1String("environment") && cameras.size() >= 2) device = cameras.at(1);
  if (facing == QLatin1String("user")) device = cameras.value(0);
  // Only a device path reaches the capture element's property; a test
  // picture keeps the id it stands for.
  if (device.startsWith(QLatin1String("/dev/video")) || (testPicture && !device.isEmpty())) spec.device = device;
  return spec;
}

// The screen brought to the share's format ("maxWidth", "maxHeight",
// 1280 x 720 without them) at its frame rate, aimed at the chosen window or
// monitor as the desktop has it now.
VideoSourceSpec screenSpec(const Json& video, bool testPicture) {
  VideoSourceSpec spec;
  spec.kind = testPicture ? VideoSourceSpec::Kind::TestPattern : VideoSourceSpec::Kind::Screen;
  const Json& mandatory = field(video, "mandatory");
  spec.framerate = std::clamp(wholeNumber(field(mandatory, "frameRate"), 30), 1, 60);
  spec.width = std::clamp(wholeNumber(field(mandatory, "maxWidth"), 1280), 16, 3840);
  spec.height = std::clamp(wholeNumber(field(mandatory, "maxHeight"), 720), 16, 2160);
  spec.bitrate = 2'500'000;
  spec.receive = true;
  const QString source = stringAt(field(video, "deviceId"), "exact");
  if (!testPicture) aimScreenCapture(spec, sourceWindow(source), sourceScreen(source), desktopScreenAreas());
  return spec;
}

}  // namespace

WebrtcCallMedia::WebrtcCallMedia(Setup setup) : setup_(std::move(setup)) {}

WebrtcCallMedia::~WebrtcCallMedia() = default;

std::unique_ptr<CallLink> WebrtcCallMedia::linkOver(std::unique_ptr<PeerConnection> peer, CallLocalStream* microphone,
                                                    bool videoAllowed, std::optional<double> toneHz) {
  std::shared_ptr<MicrophoneShare> share;
  if (auto* ours = dynamic_cast<WebrtcMicrophone*>(microphone)) share = ours->share();
  return std::make_unique<WebrtcCallLink>(std::move(peer), std::move(share), videoAllowed, toneHz);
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
  co_return linkOver(std::move(peer), microphone, videoAllowed, setup_.toneHz);
}

QCoro::Task<std::unique_ptr<CallLocalStream>> WebrtcCallMedia::capture(Json constraints) {
  const Json& video = field(constraints, "video");
  if (video.is_object()) {
    VideoSourceSpec spec = cameraSpec(video, setup_.testVideo, cameras());
    if (setup_.testVideo) spec.failure = setup_.cameraFailure;
    co_return std::make_unique<WebrtcVideo>(std::move(spec));
  }
  // Each peer's pipeline captures on its own from the chosen source; the
  // stream is what they share: the track ids, the capture's device and
  // processing, its gain and whether it is on.
  auto share = std::make_shared<MicrophoneShare>();
  share->spec = microphoneSpec(field(constraints, "audio"));
  co_return std::make_unique<WebrtcMicrophone>(std::move(share));
}

QStringList WebrtcCallMedia::cameras() const { return setup_.cameras ? setup_.cameras() : videoCaptureDevices(); }

bool WebrtcCallMedia::switchCamera(CallLocalStream* camera) {
  auto* video = dynamic_cast<WebrtcVideo*>(camera);
  if (!video || video->share()->stopped) return false;
  const QStringList list = cameras();
  if (list.size() < 2) return false;
  VideoShare& share = *video->share();
  // A capture on no named device runs on the first camera.
  const qsizetype at = share.spec.device ? std::max<qsizetype>(0, list.indexOf(*share.spec.device)) : 0;
  const QString next = list.at((at + 1) % list.size());
  if (share.spec.device == next) return false;
  share.spec.device = next;
  // Each section swaps its capture; the track, its m-line and its sender
  // stay, so nothing is negotiated.
  for (const auto& [peer, track] : share.senders) peer->setVideoSource(track, share.spec);
  return true;
}

QCoro::Task<std::unique_ptr<CallLocalStream>> WebrtcCallMedia::captureDisplay(Json constraints) {
  // The sound asked with the picture ("audio" true) is captured by each
  // link's screen sound section once the stream is put on it.
  const bool sound = field(constraints, "audio") == Json(true);
  co_return std::make_unique<WebrtcVideo>(screenSpec(field(constraints, "video"), setup_.testVideo), sound);
}

}  // namespace kivora
