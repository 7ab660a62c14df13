/*
 * Runs one call session at a time: it captures the microphone, holds a connection to each peer
 * through mesh_, posts signals, heartbeats and statistics, and hands the call to the media server
 * through escalation_. begin() closes the session before it, and closeSession() takes everything
 * down. In between, signals, updates and link events change the shared state in call_, options_
 * and the local media flags. Since nearly every step waits, coroutines copy generation_ first and
 * compare it afterwards, together with closed_ and a guarded pointer, so that a step of an ended
 * session stops instead of touching the next one.
 */
#include "services/calls/mesh_call_engine.h"

#include <QPointer>
#include <QSet>
#include <exception>
#include <stdexcept>
#include <utility>

#include "model/api_path.h"
#include "model/async/detach.h"
#include "services/calls/call_capture.h"
#include "services/calls/call_playback.h"
#include "services/calls/failure_text.h"
#include "services/calls/media_sources.h"
#include "services/voice/voice_options.h"

namespace kivora {

namespace {

// A task that is already finished, for hooks that must return one although their work is done
// synchronously.
QCoro::Task<void> noEngineStep() { co_return; }

// Drops the answer of a request but not its failure, which still reaches whoever awaits this task.
QCoro::Task<void> answered(QCoro::Task<Json> request) { co_await std::move(request); }

// The users a call update still counts as in the session.
QSet<QString> presentUsers(const Json& call) {
  QSet<QString> present;
  for (const Json& p : field(call, "participants")) {
    const QString state = stringAt(p, "state");
    if (state != QLatin1String("joined") && state != QLatin1String("accepted") && state != QLatin1String("active") &&
        state != QLatin1String("connected"))
      continue;
    // The nested user's id comes first and "user_id" stands in for it; a participant with neither
    // cannot be matched to a peer and is left out.
    QString id = stringAt(field(p, "user"), "id");
    if (id.isEmpty()) id = stringAt(p, "user_id");
    if (!id.isEmpty()) present.insert(id);
  }
  return present;
}

}  // namespace

// A connection's watchdog and the user it belongs to.
struct MeshCallEngine::Watched {
  QString userId;
  std::unique_ptr<IceWatchdog> watchdog;
};

// The hooks capture this and read the members when they are called, not now, so they see the call,
// options and volumes of that moment.
MeshCallEngine::MeshCallEngine(Requests requests, Clock& clock, CallMediaEngine* media, MediaServerProvider sfu,
                               QString apiPrefix, QObject* parent)
    : P2PCall(parent),
      requests_(std::move(requests)),
      clock_(&clock),
      media_(media),
      sfu_(std::move(sfu)),
      apiPrefix_(std::move(apiPrefix)),
      heartbeatTimer_(clock),
      sampleTimer_(clock),
      speechTimer_(clock),
      mesh_(CallMesh::Hooks{[this](QString userId) { return connectPeer(std::move(userId)); },
                            [this](Json body) -> QCoro::Task<void> {
                              return answered(requests_(QStringLiteral("POST"), endpoint(QStringLiteral("signal")),
                                                        std::move(body)));
                            },
                            [this] { return localSources(); }, [this] { return videoAllowed(); }}),
      escalation_(clock, CallEscalation::Hooks{
                             [this] { return !closed_; }, [this] { return generation_; }, [this] { return mode(); },
                             [this](Json entries) {
                               // The entries are laid over the present call key by key, so keys
                               // they do not name survive. The mode is set last and therefore wins
                               // over a mode among the entries.
                               Json merged = call_.is_object() ? call_ : Json::object();
                               for (auto it = entries.begin(); it != entries.end(); ++it) merged[it.key()] = it.value();
                               merged["mode"] = "sfu";
                               call_ = std::move(merged);
                             },
                             [this](QString action) {
                               return requests_(QStringLiteral("POST"), endpoint(action), std::nullopt);
                             },
                             // The peers' statistics go before the peers do.
                             [this] { return report(); },
                             [this]() -> QCoro::Task<void> {
                               // The lambda is no coroutine: the peers are dropped before it
                               // returns, and the task it hands back has nothing left to do.
                               for (const QString& id : mesh_.peerIds()) dropPeer(id);
                               return noEngineStep();
                             },
                             [this]() -> QCoro::Task<void> {
                               if (microphoneStream_) microphoneStream_->stop();
                               microphoneStream_.reset();
                               releaseVideo();
                               return noEngineStep();
                             },
                             [this] { return sfu_ ? sfu_() : nullptr; },
                             [this] {
                               CallEscalation::LocalMedia local;
                               // A copy of the local state at the moment of asking. Changes made
                               // later do not reach a copy already handed out.
                               local.muted = muted_;
                               local.deafened = deafened_;
                               local.cameraOn = cameraOn_;
                               local.screenSharing = screenSharing_;
                               local.share.sourceId = shareSourceId_;
                               local.share.systemAudio = shareSystemAudio_;
                               local.share.quality = shareQuality_;
                               local.cameraEffects = cameraEffects_;
                               local.options = options_;
                               for (auto it = voiceVolumes_.cbegin(); it != voiceVolumes_.cend(); ++it)
                                 local.volumes.emplace_back(it.key(), it.value());
                               for (auto it = streamVolumes_.cbegin(); it != streamVolumes_.cend(); ++it)
                                 local.streamVolumes.emplace_back(it.key(), it.value());
                               return local;
                             },
                             [this](Json limits) { limits_ = std::move(limits); },
                             [this] {
                               cameraOn_ = false;
                               screenSharing_ = false;
                               notifyListeners();
                             },
                             [this] {
                               screenSharing_ = false;
                               notifyListeners();
                             },
                             [this] {
                               pathLabel_ = QStringLiteral("sfu");
                               // A call that was already connected between peers keeps its first
                               // connection time when it moves.
                               if (!connectedAt_) connectedAt_ = clock_->nowMs();
                               notifyListeners();
                             },
                             [this](QString text) {
                               lastError_ = std::move(text);
                               notifyListeners();
                             }}),
      screenPreviews_(clock) {
  ScreenPreviewSender::Hooks previews;
  previews.open = [this] { return !closed_ && mode() != QLatin1String("sfu"); };
  previews.screenTracks = [this] { return screenTracks(); };
  previews.shareRevision = [this] { return shareRevision_; };
  previews.generation = [this] { return generation_; };
  previews.capture = [this](QString trackId) { return screenSnapshot(std::move(trackId)); };
  previews.peers = [this] {
    std::vector<ScreenPreviewSender::PreviewPeer> peers;
    for (const QString& id : mesh_.peerIds()) {
      const CallMesh::Peer* peer = mesh_.peer(id);
      // A peer whose negotiation does not exist yet has no demand to read and is left out of this
      // round.
      if (!peer || !peer->negotiation) continue;
      // A channel that is not open takes nothing; the send says so.
      peers.push_back({id, peer->negotiation->sources().demand().received(), true});
    }
    return peers;
  };
  previews.send = [this](QString peerId, QByteArray packet) {
    return sendPreview(std::move(peerId), std::move(packet));
  };
  previews_ = std::make_unique<ScreenPreviewSender>(clock, std::move(previews));
}

MeshCallEngine::~MeshCallEngine() {
  // Set first, so that nothing stopped below can still notify. The watchdogs must stop too,
  // because their hooks hold a plain pointer to this engine.
  disposed_ = true;
  heartbeatTimer_.cancel();
  for (const std::shared_ptr<Watched>& watched : watchdogs_) watched->watchdog->stop();
}

void MeshCallEngine::adoptMedia(std::unique_ptr<CallMediaEngine> media) {
  // The plain pointer is taken before the move, which leaves `media` empty.
  media_ = media.get();
  ownedMedia_ = std::move(media);
}

QString MeshCallEngine::id() const { return stringAt(call_, "id"); }

QString MeshCallEngine::mode() const {
  // A call without a mode counts as peer-to-peer.
  const QString given = stringAt(call_, "mode");
  return given.isEmpty() ? QStringLiteral("p2p") : given;
}

// Only an explicit false forbids video; a call that does not mention it allows it.
bool MeshCallEngine::videoAllowed() const { return field(call_, "video_allowed") != Json(false); }

QString MeshCallEngine::endpoint(const QString& action) const {
  // The prefix is ours ("/calls" or "/voice/p2p"); the id is the service's
  // and is encoded as one segment.
  return apiPrefix_ + apiPath({id(), action});
}

Json MeshCallEngine::localSources() const {
  // Built afresh from the current captures at each call, so an announcement sent after a capture
  // changed names the new tracks. Without a microphone capture its list is empty.
  LocalMediaSources local;
  local.saveData = field(options_, "stream_data_saver") == Json(true);
  if (microphoneStream_) local.microphone = microphoneStream_->audioTrackIds();
  local.cameraVideo = cameraTracks();
  local.screenVideo = screenTracks();
  local.screenAudio = screenAudioTracks();
  local.watchedScreens = QStringList(screenWatch_.watched().begin(), screenWatch_.watched().end());
  return media_sources::object(local);
}

Json MeshCallEngine::configuration() const {
  // An answer without a server list gives an empty array, so the setting keeps its type. New links
  // and refreshIce() both take their settings from here.
  const Json& servers = field(ice_, "ice_servers");
  return Json{{"iceServers", servers.is_array() ? servers : Json::array()},
              {"iceTransportPolicy", "all"},
              {"sdpSemantics", "unified-plan"}};
}

void MeshCallEngine::notifyListeners() {
  if (!disposed_) Q_EMIT notified();
}

void MeshCallEngine::background(QCoro::Task<void> task) {
  // For steps nobody awaits: their failures become lastError_ instead of being thrown.
  detach(backgroundOf(QPointer(this), std::move(task)), "call step");
}

QCoro::Task<void> MeshCallEngine::backgroundOf(QPointer<MeshCallEngine> self, QCoro::Task<void> task) {
  // The guarded pointer is a parameter and lives in the coroutine's frame, so the step may outlast
  // the engine. A failure that comes after the engine is gone is dropped.
  try {
    co_await std::move(task);
  } catch (...) {
    const QString text = failureText(std::current_exception(), QStringLiteral("Call media failed"));
    if (self) {
      self->lastError_ = text;
      self->notifyListeners();
    }
  }
}

QCoro::Task<void> MeshCallEngine::begin(Json call, Json ice, bool muted, Json options, QString selfId, bool video) {
  QPointer<MeshCallEngine> self(this);
  QCoro::Task<void> closing = close();
  // Must be read after close() was called, because that call raises generation_ as it starts; a
  // value taken earlier would no longer match. A further begin() or close() during the wait raises
  // it again, and this begin gives up.
  const qint64 generation = generation_;
  co_await std::move(closing);
  if (!self || generation_ != generation) co_return;

  closed_ = false;
  started_ = false;
  retiredWatchdogs_.clear();
  call_ = call.is_object() ? std::move(call) : Json::object();
  ice_ = ice.is_object() ? std::move(ice) : Json::object();
  options_ = options.is_object() ? std::move(options) : Json::object();
  selfId_ = std::move(selfId);
  limits_ = object(field(call_, "limits"));
  muted_ = muted;
  speakerOn_ = video && videoAllowed();
  pathLabel_ = QStringLiteral("connecting");
  lastError_.reset();
  connectedAt_.reset();
  quality_ = QStringLiteral("unknown");
  totals_.clear();
  peerQuality_.clear();
  localSpeech_.reset();
  cameraRequests_.reset();
  cameraOn_ = false;
  screenSharing_ = false;
  shareQuality_ = QStringLiteral("720p30");
  screenWatch_.clear();
  screenPreviews_.clear();
  const Json& ownership = field(call_, "media_ownership_id");
  // Anything but a string counts as no ownership id.
  mesh_.open(id(), selfId_, ownership.is_string() ? std::optional<QString>(string(ownership)) : std::nullopt);

  // Asked after each wait below. It captures the locals by reference, which is sound because they
  // live in this coroutine's frame.
  const auto same = [&] { return self && !closed_ && generation_ == generation; };
  try {
    QCoro::Task<std::unique_ptr<CallLocalStream>> capturing = media_->capture(callMicrophoneConstraints(options_));
    std::unique_ptr<CallLocalStream> stream = co_await std::move(capturing);
    if (!same()) {
      // The capture came too late for its session. Nothing else holds it yet, so it has to be
      // stopped here.
      if (stream) stream->stop();
      co_return;
    }
    if (!stream) throw std::runtime_error("Microphone unavailable");
    // live() is asked now and not before the capture, since the user may have muted while the
    // device was opening.
    stream->setAudioEnabled(live());
    stream->setGain(microphoneGainOption(options_));
    microphoneStream_ = std::move(stream);
    started_ = true;
    // A call that is on the media server from the start goes through the same switch as one that
    // moves there later.
    if (mode() == QLatin1String("sfu")) {
      QCoro::Task<void> switching = switchToSfu();
      co_await std::move(switching);
      if (!same()) co_return;
    }
    QCoro::Task<void> replaying = mesh_.start();
    co_await std::move(replaying);
    if (!same()) co_return;
  } catch (...) {
    // A handler cannot co_await, so the close runs in the background, and the caller still gets
    // the failure that caused it.
    const std::exception_ptr failure = std::current_exception();
    if (self) background(close());
    std::rethrow_exception(failure);
  }
  // The timers start after everything that can fail, so a failed start leaves none running.
  // Heartbeat and statistics share one period but run as separate steps, so a failing heartbeat
  // does not hold back the report.
  heartbeatTimer_.startPeriodic(kHeartbeatMs, [this] {
    background(heartbeat());
    background(report());
  });
  sampleTimer_.startPeriodic(kSampleMs, [this] { background(sample()); });
  listenForSpeech();
  notifyListeners();
}

QCoro::Task<void> MeshCallEngine::heartbeat() {
  if (closed_) co_return;
  const Json& ownership = field(call_, "media_ownership_id");
  std::optional<Json> body;
  // Without an ownership id the request has no body at all, rather than one with a null in it.
  if (!ownership.is_null()) body = Json{{"media_ownership_id", ownership}};
  QCoro::Task<Json> posting = requests_(QStringLiteral("POST"), endpoint(QStringLiteral("heartbeat")), body);
  co_await std::move(posting);
}

QCoro::Task<void> MeshCallEngine::joined(QStringList peers) {
  if (closed_ || mode() == QLatin1String("sfu")) co_return;
  QCoro::Task<void> joining = mesh_.joined(std::move(peers));
  co_await std::move(joining);
}

QCoro::Task<void> MeshCallEngine::handleSignal(Json signal) {
  QPointer<MeshCallEngine> self(this);
  if (closed_ || mode() == QLatin1String("sfu")) co_return;
  // Read before the signal is moved into the mesh; the steps after the wait need the sender.
  const QString from = stringAt(signal, "from");
  QCoro::Task<void> handling = mesh_.handleSignal(std::move(signal));
  co_await std::move(handling);
  // A description may have said what the peer's tracks are, and which of
  // our screens it watches.
  if (!self || closed_) co_return;
  // Which volume applies to a track depends on its announced kind, so the levels are set again
  // once the description has been handled.
  applyPlayback(from);
  retune(from);
  screenWatch_.restorePeerScreen(watchPeer(from));
}

void MeshCallEngine::applyPlayback(const QString& userId) {
  const CallMesh::Peer* peer = mesh_.peer(userId);
  // A peer without a link is passed over quietly. Its stored levels are not lost: the remoteTrack
  // event comes back here when a track arrives.
  if (!peer || !peer->negotiation) return;
  auto* link = dynamic_cast<CallLink*>(peer->connection.get());
  if (!link) return;
  CallTrackPlayback playback;
  playback.deafened = deafened_;
  const Json& app = field(options_, "app_volume");
  // Levels nobody set count as 1.0.
  playback.appVolume = app.is_number() ? app.get<double>() : 1.0;
  playback.voiceVolume = voiceVolumes_.value(userId, 1.0);
  playback.streamVolume = streamVolumes_.value(userId, 1.0);
  const PeerMediaSources& sources = peer->negotiation->sources();
  for (const QString& track : link->remoteAudioTracks())
    link->setRemoteTrackVolume(track, callTrackVolume(sources, track, playback));
}

void MeshCallEngine::applyPlaybackToAll() {
  for (const QString& peerId : mesh_.peerIds()) applyPlayback(peerId);
}

QCoro::Task<void> MeshCallEngine::volume(QString userId, double level) {
  // Stored even while closed. Neither begin() nor closeSession() clears the map, so a level set
  // between sessions holds in the next one.
  voiceVolumes_.insert(userId, level);
  if (!closed_) applyPlayback(userId);
  co_return;
}

QCoro::Task<void> MeshCallEngine::streamVolume(QString userId, double level) {
  streamVolumes_.insert(userId, level);
  if (!closed_) applyPlayback(userId);
  co_return;
}

QCoro::Task<void> MeshCallEngine::update(Json newCall) {
  QPointer<MeshCallEngine> self(this);
  // An update for another call is ignored, as is one that arrives after the close.
  if (closed_ || stringAt(newCall, "id") != id()) co_return;
  // An update may be partial: keys it leaves out keep their present values.
  Json merged = call_.is_object() ? call_ : Json::object();
  for (auto it = newCall.begin(); it != newCall.end(); ++it) merged[it.key()] = it.value();
  call_ = std::move(merged);
  if (field(newCall, "limits").is_object()) limits_ = field(newCall, "limits");
  const qint64 generation = generation_;
  if (mode() == QLatin1String("sfu")) {
    QCoro::Task<void> switching = switchToSfu();
    co_await std::move(switching);
    if (!self || closed_ || generation_ != generation) co_return;
  }
  // Without a participant list nobody is removed. With peers a and b and an update that has a as
  // "joined" and b as "left", b goes. Newcomers are not connected here; joined() does that.
  if (newCall.contains("participants")) {
    const QSet<QString> present = presentUsers(newCall);
    for (const QString& peer : mesh_.peerIds()) {
      if (present.contains(peer)) continue;
      QCoro::Task<void> removing = removeWithReport(peer);
      co_await std::move(removing);
      if (!self || closed_ || generation_ != generation) co_return;
    }
  }
  notifyListeners();
}

QCoro::Task<void> MeshCallEngine::peerTransferred(QString userId, std::optional<QString> fromOwnershipId,
                                                  std::optional<QString> mediaOwnershipId) {
  if (closed_) co_return;
  mesh_.peerTransferred(userId, fromOwnershipId.value_or(QString()), mediaOwnershipId.value_or(QString()));
  notifyListeners();
}

QCoro::Task<void> MeshCallEngine::configure(Json options) {
  QPointer<MeshCallEngine> self(this);
  // The old options are kept for comparison, since what has to be redone below depends on what
  // changed.
  const Json previous = options_;
  options_ = options.is_object() ? std::move(options) : Json::object();
  // A newer configure raises the revision, and an older one still waiting then stops at its next
  // check instead of carrying on beside it.
  const qint64 revision = ++configureRevision_;
  const qint64 generation = generation_;
  const auto current = [&] {
    return self && !closed_ && generation_ == generation && configureRevision_ == revision;
  };
  // A gain alone needs no new capture.
  if (!closed_ && microphoneStream_ && microphoneGainChanged(previous, options_))
    microphoneStream_->setGain(microphoneGainOption(options_));
  // The app volume is one of the options, so each peer's track levels are worked out again.
  if (!closed_) applyPlaybackToAll();
  if (closed_) co_return;
  if (mode() != QLatin1String("sfu")) {
    // The peers send their screens at the size our data saver asks for.
    if (isTrue(previous, "stream_data_saver") != isTrue(options_, "stream_data_saver")) {
      for (const QString& peerId : mesh_.peerIds()) {
        QCoro::Task<void> telling = sendScreenDemand(peerId);
        co_await std::move(telling);
        if (!current()) co_return;
      }
    }
    if (microphoneStream_ && microphoneNeedsRecapture(previous, options_)) {
      QCoro::Task<void> recapturing = recaptureMicrophone();
      co_await std::move(recapturing);
    }
    co_return;
  }
  if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) {
    QCoro::Task<void> configuring = sfu->configure(options_);
    co_await std::move(configuring);
    if (!current()) co_return;
  }
  QCoro::Task<void> syncing = syncMicrophone();
  co_await std::move(syncing);
}

QCoro::Task<void> MeshCallEngine::syncMicrophone() {
  // The local capture follows first, in either mode and without waiting; the media server is told
  // afterwards.
  if (microphoneStream_) microphoneStream_->setAudioEnabled(live());
  if (closed_ || mode() != QLatin1String("sfu")) co_return;
  CallMediaServer* sfu = sfu_ ? sfu_() : nullptr;
  // A media server not joined yet gets the state when the switch ends.
  if (!sfu || !sfu->connected()) co_return;
  QCoro::Task<void> applying = sfu->microphone(live());
  co_await std::move(applying);
}

QCoro::Task<void> MeshCallEngine::microphone(bool enabled) {
  QPointer<MeshCallEngine> self(this);
  // The flag changes and listeners hear of it before the wait, so the new state shows at once. The
  // second notification follows when the media server has taken it.
  muted_ = !enabled;
  notifyListeners();
  if (closed_) co_return;
  const qint64 generation = generation_;
  QCoro::Task<void> syncing = syncMicrophone();
  co_await std::move(syncing);
  if (self && !closed_ && generation_ == generation) notifyListeners();
}

QCoro::Task<void> MeshCallEngine::deafen(bool on) {
  QPointer<MeshCallEngine> self(this);
  deafened_ = on;
  const qint64 generation = generation_;
  applyPlaybackToAll();
  notifyListeners();
  QCoro::Task<void> syncing = syncMicrophone();
  co_await std::move(syncing);
  if (!self || closed_ || generation_ != generation || mode() != QLatin1String("sfu")) co_return;
  if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) {
    // Sends the member and not `on`: if the user toggled again during the wait, the latest choice
    // goes out.
    QCoro::Task<void> deafening = sfu->deafen(deafened_);
    co_await std::move(deafening);
  }
}

QCoro::Task<void> MeshCallEngine::microphoneGain(double gain) {
  const double checked = checkedMicrophoneGain(gain);
  if (microphoneStream_) microphoneStream_->setGain(checked);
  // Written back to the options because recaptureMicrophone() takes the gain from there; otherwise
  // a new capture would return to the old gain.
  if (!closed_ && options_.is_object()) options_["microphone_gain"] = checked;
  if (closed_ || mode() != QLatin1String("sfu")) co_return;
  if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) {
    QCoro::Task<void> setting = sfu->microphoneGain(checked);
    co_await std::move(setting);
  }
}

QCoro::Task<void> MeshCallEngine::setSpeaker(bool on) {
  if (closed_) co_return;
  speakerOn_ = on;
  notifyListeners();
}

void MeshCallEngine::silence() {
  // Nothing here waits, so the local capture is off when this returns. That is why closeSession()
  // can begin with it.
  muted_ = true;
  if (microphoneStream_) microphoneStream_->setAudioEnabled(false);
  // What was heard before is not the user speaking any more.
  const bool wasSpeaking = localSpeech_.speaking();
  localSpeech_.reset();
  if (wasSpeaking) notifyListeners();
  if (!closed_ && mode() == QLatin1String("sfu"))
    if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) sfu->silence();
}

void MeshCallEngine::updateOwnership(QString ownershipId) {
  // Heartbeats and ICE signals read the id from call_ each time, so the next one sent carries the
  // new value.
  if (call_.is_object()) call_["media_ownership_id"] = ownershipId.toStdString();
}

QCoro::Task<void> MeshCallEngine::refreshIce() {
  QPointer<MeshCallEngine> self(this);
  if (closed_) co_return;
  const qint64 generation = generation_;
  // Under "/calls" the servers are asked for without a call id; under another prefix the request
  // belongs to this call.
  const QString path =
      apiPrefix_ == QLatin1String("/calls") ? QStringLiteral("/calls/ice") : endpoint(QStringLiteral("ice"));
  QCoro::Task<Json> fetching = requests_(QStringLiteral("GET"), path, std::nullopt);
  Json answer = co_await std::move(fetching);
  if (!self || closed_ || generation_ != generation) co_return;
  ice_ = answer.is_object() ? std::move(answer) : Json::object();
  // Existing links are given the new servers here, while later ones get them through
  // configuration(). A link uses changed servers when it next gathers candidates, so callers
  // refresh first and make their restart offer after.
  const Json settings = configuration();
  for (const QString& peerId : mesh_.peerIds())
    if (const CallMesh::Peer* peer = mesh_.peer(peerId))
      if (auto* link = dynamic_cast<CallLink*>(peer->connection.get())) link->setConfiguration(settings);
}

QCoro::Task<void> MeshCallEngine::reconnect() {
  QPointer<MeshCallEngine> self(this);
  if (closed_ || mode() == QLatin1String("sfu")) co_return;
  const qint64 generation = generation_;
  QCoro::Task<void> refreshing = refreshIce();
  co_await std::move(refreshing);
  for (const QString& peerId : mesh_.peerIds()) {
    if (!self || closed_ || generation_ != generation) co_return;
    // Looked up again on each round, because a peer may have left while the one before it was
    // renegotiating.
    const CallMesh::Peer* peer = mesh_.peer(peerId);
    if (!peer) continue;
    PeerNegotiation* negotiation = peer->negotiation.get();
    std::function<QCoro::Task<void>()> restart = [negotiation] { return negotiation->offer(true); };
    // The offer goes through the peer's own queue so that it does not run in between another
    // negotiation step with the same peer.
    QCoro::Task<void> restarting = negotiation->serial(std::move(restart));
    co_await std::move(restarting);
  }
}

QCoro::Task<void> MeshCallEngine::escalate() {
  QCoro::Task<void> escalating = escalation_.escalate();
  co_await std::move(escalating);
}

QCoro::Task<void> MeshCallEngine::switchToSfu() {
  QCoro::Task<void> switching = escalation_.switchToSfu();
  co_await std::move(switching);
}

void MeshCallEngine::dropPeer(const QString& userId) {
  if (const CallMesh::Peer* peer = mesh_.peer(userId)) {
    // The connection's address is the key in watchdogs_, so the watchdog has to be taken out
    // before mesh_.remove() lets the peer go.
    const CallConnection* connection = peer->connection.get();
    // Its connection's events and watchdog fall silent before it goes.
    if (auto* link = dynamic_cast<CallLink*>(peer->connection.get())) link->listen({});
    // Kept until the next session: the watchdog may be the one whose timer
    // is asking for this.
    if (std::shared_ptr<Watched> watched = watchdogs_.take(connection)) {
      watched->watchdog->stop();
      retiredWatchdogs_.push_back(std::move(watched));
    }
  }
  // Only the counters go. If the peer returns, its totals continue from where they stood.
  totals_.dropCounters(userId);
  screenPreviews_.removeOwner(userId);
  mesh_.remove(userId);
}

bool MeshCallEngine::currentLink(const QString& userId, const CallConnection* link) const {
  if (closed_) return false;
  const CallMesh::Peer* peer = mesh_.peer(userId);
  // Compares addresses and does not look inside `link`, so a pointer to a connection already gone
  // may be passed. After a peer is connected anew, events of its former link fail this test.
  return peer && peer->connection.get() == link;
}

QCoro::Task<std::unique_ptr<CallConnection>> MeshCallEngine::connectPeer(QString userId) {
  QPointer<MeshCallEngine> self(this);
  QCoro::Task<std::unique_ptr<CallLink>> connecting =
      media_->connect(configuration(), microphoneStream_.get(), videoAllowed());
  std::unique_ptr<CallLink> link = co_await std::move(connecting);
  // Failures are thrown, so the mesh is not handed an empty connection.
  if (!self) throw std::runtime_error("Call ended");
  if (!link) throw std::runtime_error("Call unavailable");
  CallLink* raw = link.get();
  // A new peer gets our camera and screen from its first offer on.
  raw->setVideoStream(CallVideoSlot::Camera, cameraStream_.get());
  raw->setVideoStream(CallVideoSlot::Screen, screenStream_.get());
  auto watched = std::make_shared<Watched>();
  watched->userId = userId;
  // The three hooks tell the watchdog whether its link still counts, restart this one peer, and
  // move the whole call to the media server.
  watched->watchdog = std::make_unique<IceWatchdog>(
      *clock_, IceWatchdog::Hooks{[this, self, userId, raw] { return self && currentLink(userId, raw); },
                                  [this, userId, raw] { background(restartPeer(userId, raw)); },
                                  [this] { background(escalate()); }});
  // Registered before the events are attached, because iceStateOf() looks the watchdog up by this
  // pointer.
  watchdogs_.insert(raw, watched);
  CallLink::Events events;
  events.candidate = [this, self, userId, raw](IceCandidate candidate) {
    // An empty candidate marks the end of gathering and is not sent on.
    if (!self || !currentLink(userId, raw) || candidate.candidate.isEmpty()) return;
    Json fields = {{"candidate", candidate.candidate.toStdString()}};
    if (candidate.sdpMid) fields["sdpMid"] = candidate.sdpMid->toStdString();
    if (candidate.sdpMLineIndex) fields["sdpMLineIndex"] = *candidate.sdpMLineIndex;
    Json body = {{"to", userId.toStdString()}, {"type", "ice"}};
    const Json& ownership = field(call_, "media_ownership_id");
    if (ownership.is_string()) body["media_ownership_id"] = ownership;
    body["candidate"] = std::move(fields);
    // Posted in the background: the event does not wait for the answer, and a failed request shows
    // as lastError_.
    QCoro::Task<Json> posting = requests_(QStringLiteral("POST"), endpoint(QStringLiteral("signal")), body);
    background(answered(std::move(posting)));
  };
  events.iceState = [this, self, userId, raw](QString state) {
    // No currentLink() test here, since iceStateOf() begins with it.
    if (self) iceStateOf(userId, raw, state);
  };
  // The channel carries our sources once it is up, and the peer's.
  events.channelOpen = [this, self, userId, raw] {
    if (self && currentLink(userId, raw)) raw->sendChannelText(QString::fromStdString(dumpJson(localSources())));
  };
  events.channelText = [this, self, userId, raw](QString text) {
    if (self && currentLink(userId, raw)) channelText(userId, raw, text);
  };
  events.channelData = [this, self, userId, raw](QByteArray data) {
    if (self && currentLink(userId, raw)) channelData(userId, data);
  };
  events.remoteTrack = [this, self, userId, raw] {
    if (self && currentLink(userId, raw)) applyPlayback(userId);
  };
  events.captureEnded = [this, self, userId, raw](QString trackId) {
    if (self && currentLink(userId, raw)) captureEnded(trackId);
  };
  events.signalingStateChanged = [this, self, userId, raw] {
    if (!self || !currentLink(userId, raw)) return;
    if (const CallMesh::Peer* peer = mesh_.peer(userId)) peer->negotiation->signalingStateChanged();
  };
  raw->listen(std::move(events));
  watched->watchdog->start();
  // Ownership passes to the caller under the base type. The object stays the same, so `raw` in the
  // callbacks still points to it.
  co_return std::unique_ptr<CallConnection>(link.release());
}

void MeshCallEngine::iceStateOf(const QString& userId, CallConnection* link, const QString& state) {
  if (!currentLink(userId, link)) return;
  const std::shared_ptr<Watched> watched = watchdogs_.value(link);
  if (watched) watched->watchdog->iceState(state);
  if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
    // Later reconnections and further peers leave the first connection time alone.
    if (!connectedAt_) connectedAt_ = clock_->nowMs();
    // Changes only from "connecting", so a late state change does not overwrite "sfu".
    if (pathLabel_ == QLatin1String("connecting")) pathLabel_ = QStringLiteral("p2p");
  }
  notifyListeners();
}

QCoro::Task<void> MeshCallEngine::restartPeer(QString userId, CallConnection* link) {
  QPointer<MeshCallEngine> self(this);
  QCoro::Task<void> refreshing = refreshIce();
  co_await std::move(refreshing);
  // The peer may have left or been connected anew while the servers were fetched; the restart was
  // meant for this link alone.
  if (!self || !currentLink(userId, link)) co_return;
  PeerNegotiation* negotiation = mesh_.peer(userId)->negotiation.get();
  std::function<QCoro::Task<void>()> restart = [negotiation] { return negotiation->offer(true); };
  QCoro::Task<void> restarting = negotiation->serial(std::move(restart));
  co_await std::move(restarting);
}

QCoro::Task<void> MeshCallEngine::close() {
  // Raised even when already closed, so that a begin() still waiting gives up.
  ++generation_;
  // closed_ turns true early in closeSession(), long before the peers and captures are gone.
  // Without the running() test a caller arriving in between would return at once, and begin()
  // would set up a session in the middle of the teardown.
  if (closing_.running() || !closed_) {
    QPointer<MeshCallEngine> self(this);
    QCoro::Task<void> closing = closing_.run([self]() -> QCoro::Task<void> {
      if (!self) return noEngineStep();
      return self->closeSession();
    });
    co_await std::move(closing);
  }
}

QCoro::Task<void> MeshCallEngine::closeSession() {
  QPointer<MeshCallEngine> self(this);
  // Comes before closed_ is set, because silence() does not reach the media server once the call
  // is closed.
  silence();
  // The mode and the id are copied because call_ is emptied before the last statistics are posted.
  // The media server is left later still, after waits during which the mode could change.
  const bool onMediaServer = mode() == QLatin1String("sfu");
  const QString callId = id();
  closed_ = true;
  started_ = false;
  ++generation_;
  heartbeatTimer_.cancel();
  sampleTimer_.cancel();
  speechTimer_.cancel();
  escalation_.stop();
  // The last statistics are read before the peers go and sent after.
  std::vector<Json> finalBodies;
  try {
    QCoro::Task<void> sampling = sample(true);
    co_await std::move(sampling);
    if (!self) co_return;
    QCoro::Task<std::vector<Json>> building = reportBodies();
    finalBodies = co_await std::move(building);
  } catch (...) {
    // No final statistics then.
  }
  if (!self) co_return;
  for (const QString& peer : mesh_.peerIds()) dropPeer(peer);
  // dropPeer() takes only the watchdogs of peers in the mesh. This catches the rest, such as one
  // whose connection was made but not yet taken in.
  for (const std::shared_ptr<Watched>& watched : watchdogs_) {
    watched->watchdog->stop();
    retiredWatchdogs_.push_back(watched);
  }
  watchdogs_.clear();
  mesh_.close();
  if (microphoneStream_) microphoneStream_->stop();
  microphoneStream_.reset();
  releaseVideo();
  cameraOn_ = false;
  screenSharing_ = false;
  cameraEffects_ = CameraEffectOptions{};
  screenWatch_.clear();
  screenPreviews_.clear();
  if (onMediaServer) {
    if (CallMediaServer* sfu = sfu_ ? sfu_() : nullptr) {
      try {
        QCoro::Task<void> leaving = sfu->leave();
        co_await std::move(leaving);
      } catch (...) {
        // A close always completes.
      }
    }
  }
  if (!self) co_return;
  // Listeners learn that the call is over before the statistics are sent, so a slow request does
  // not delay them.
  call_ = nullptr;
  notifyListeners();
  for (const Json& body : finalBodies) {
    // Each body has its own handler, so one that fails to post does not keep the next from being
    // sent.
    try {
      QCoro::Task<void> posting = postStats(callId, body);
      co_await std::move(posting);
    } catch (...) {
      // A close always completes.
    }
    if (!self) co_return;
  }
}

void MeshCallEngine::dispose() {
  // Quiets notifications, previews, timers and the escalation without waiting. Taking down the
  // peers and captures is the work of close().
  disposed_ = true;
  if (previews_) previews_->stop();
  heartbeatTimer_.cancel();
  sampleTimer_.cancel();
  speechTimer_.cancel();
  escalation_.stop();
}

}  // namespace kivora
