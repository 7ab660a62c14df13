/*
 * Puts one interface over two engines: a media-server engine that exists from construction on, and
 * a direct call that exists only after a join answered with "p2p". The call can itself be in "sfu"
 * mode, where the read-outs turn to the media-server engine. join leaves the old session first and
 * falls back to the media server when the call does not start. Each leave raises session_, which
 * lets a join that wakes from a wait see that it is outdated. Signals and transport news for a
 * call that has not started are held, and join delivers them.
 */
#include "services/voice/voice_facade.h"

#include <QPointer>
#include <stdexcept>

#include "model/api_path.h"
#include "model/async/detach.h"
#include "services/voice/livekit/media_room.h"
#include "services/voice/tapped_video_renderer.h"

namespace kivora {

namespace {

// Ids arrive as text or as numbers.
QString idText(const Json& value) {
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
  return string(value);
}

// Outside the coroutines: GCC 12 cannot keep an initializer list in a frame.
QString p2pPath(const QString& channelId, const char* leaf) {
  return apiPath({QStringLiteral("voice"), QStringLiteral("p2p"), channelId, QString::fromLatin1(leaf)});
}

// Takes the call by value, so it lives until its close has ended. A failed close is kept and
// rethrown only after dispose, which has to run either way.
QCoro::Task<void> closeAndDispose(std::unique_ptr<P2PCall, LaterDeleter> call) {
  std::exception_ptr failure;
  try {
    co_await call->close();
  } catch (...) {
    failure = std::current_exception();
  }
  call->dispose();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// release() moves the engine from its default deleter to a pointer that uses LaterDeleter.
VoiceFacade::VoiceFacade(HttpApi* api, std::unique_ptr<LiveKitVoice> liveKit, CallFactory callFactory, QObject* parent)
    : AdaptiveVoice(parent), api_(api), liveKit_(liveKit.release()), callFactory_(std::move(callFactory)) {
  listenTo(liveKit_.get());
}

VoiceFacade::~VoiceFacade() = default;

void VoiceFacade::listenTo(LiveKitVoice* engine) {
  QObject::connect(engine, &LiveKitVoice::notified, this, &AdaptiveVoice::notified);
}

bool VoiceFacade::forThisChannel(const Json& event) const {
  // Without a channel no event matches. Both sides are compared as text, so a numeric id 42
  // matches the channel "42".
  return !channelId_.isEmpty() && idText(field(event, "channel_id")) == channelId_;
}

// --- read-outs ---------------------------------------------------------------

bool VoiceFacade::connected() const {
  if (channelId_.isEmpty()) return false;
  if (!p2p_) return liveKit_->connected();
  // In "sfu" mode the media runs over the server, so the engine's connection counts and not the
  // call's start.
  if (p2p_->mode() == QLatin1String("sfu")) return liveKit_->connected();
  return p2p_->started();
}

QString VoiceFacade::quality() const {
  if (p2p_) {
    // The engine's value is used only when the call has none to give.
    if (std::optional<QString> q = p2p_->quality()) return *q;
  }
  return liveKit_->quality();
}

QString VoiceFacade::pathLabel() const {
  if (p2p_) {
    QString label = p2p_->pathLabel();
    if (!label.isEmpty()) return label;
  }
  return QStringLiteral("sfu");
}

bool VoiceFacade::videoAllowed() const {
  // A direct call allows video by itself; without one, or in "sfu" mode, the engine decides.
  if (p2p_ && p2p_->mode() == QLatin1String("p2p")) return true;
  return liveKit_->videoAllowed();
}

std::optional<QString> VoiceFacade::microphoneError() const {
  if (!onMediaServer()) return std::nullopt;
  return liveKit_->microphoneError();
}

double VoiceFacade::inputLevel() const {
  // The call only tells whether the user speaks, so speech shows as a fixed 0.5; otherwise the
  // engine's measured level is used.
  if (p2p_ && p2p_->localSpeaking()) return 0.5;
  return liveKit_->inputLevel();
}

bool VoiceFacade::screenAudioActive() const {
  // This and participants() rely on onMediaServer() being true whenever there is no call, as they
  // read p2p_ without a check.
  if (!onMediaServer()) return p2p_->screenAudioActive();
  return liveKit_->screenAudioActive();
}

qint64 VoiceFacade::screenStopRevision() const {
  // The two counts are added, so a stop in either engine moves the number: 2 in the engine and 1
  // in the call read 3.
  return liveKit_->screenStopRevision() + (p2p_ ? p2p_->screenStops() : 0);
}

qint64 VoiceFacade::cameraStopRevision() const {
  return liveKit_->cameraStopRevision() + (p2p_ ? p2p_->cameraStops() : 0);
}

bool VoiceFacade::publishesCamera() const {
  // Looks at the engine's own publications only; one that is not a screen counts as a camera.
  for (const VoicePublication& p : liveKit_->localPublications())
    if (!p.screen) return true;
  return false;
}

bool VoiceFacade::publishesScreen() const {
  for (const VoicePublication& p : liveKit_->localPublications())
    if (p.screen) return true;
  return false;
}

std::vector<VoicePerson> VoiceFacade::participants() const {
  // On the media server the engine has the whole list. For a direct call it is built here: the
  // user first, then the peers in the call's order, with names and video flags taken from the
  // voice states.
  if (onMediaServer()) return liveKit_->participants();
  std::vector<VoicePerson> rows;
  VoicePerson self;
  self.id = p2p_->selfId();
  self.name = self.id;
  self.speaking = p2p_->localSpeaking();
  self.level = p2p_->level();
  self.muted = p2p_->microphoneMuted();
  if (std::optional<QString> q = p2p_->quality()) self.quality = *q;
  self.cameraStream = p2p_->cameraStream();
  self.stream = p2p_->screenStream();
  rows.push_back(std::move(self));
  for (const QString& peer : p2p_->peerIds()) {
    VoicePerson row;
    row.id = peer;
    row.name = peer;
    bool presenceName = false;
    bool video = false;
    bool screen = false;
    // A peer may have several voice states. The video and screen flags add up over all of them,
    // while the name is taken from the first match alone; if that one has no display name, the id
    // stays.
    for (const Json& state : presence_) {
      if (idText(field(state, "user_id")) != peer) continue;
      if (!presenceName) {
        const QString name = string(field(field(state, "user"), "display_name"));
        if (!name.isEmpty()) row.name = name;
        presenceName = true;
      }
      video = video || isTrue(state, "video");
      screen = screen || isTrue(state, "screen");
    }
    row.speaking = p2p_->peerSpeaking(peer);
    row.level = p2p_->peerLevel(peer);
    row.quality = p2p_->peerQuality(peer);
    // The voice states carry a peer's mute flags.
    row.muted = false;
    // A camera or screen shows only while the voice state says it is on:
    // a track that outlives the switch-off stays hidden.
    if (video) row.cameraStream = p2p_->remoteVideo(peer, false).value_or(QString());
    row.screenId = p2p_->remoteScreenId(peer);
    // The preview and the watched flag belong to a screen id, so they are asked for only when the
    // peer has one.
    if (row.screenId) {
      row.screenPreview = p2p_->screenPreview(peer, *row.screenId);
      row.screenWatched = p2p_->screenWatched(*row.screenId);
    }
    row.screenAudio = p2p_->peerScreenAudio(peer);
    if (screen) row.stream = p2p_->remoteVideo(peer, true).value_or(QString());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<VideoRenderer> VoiceFacade::createVideoRenderer() {
  QPointer<VoiceFacade> self(this);
  // The lambda looks up the call or the room each time it runs, so a renderer that outlasts a
  // leave finds the new engine's tracks. The guarded pointer covers a renderer that outlasts the
  // facade.
  return tappedVideoRenderer(this, [self](const QString& stream,
                                          const std::optional<QString>& track) -> std::unique_ptr<VideoFrameTap> {
    if (!self) return nullptr;
    // A given track id wins over the stream id. While there is a call, the engine's room is not
    // asked.
    const QString id = track.value_or(stream);
    if (self->p2p_) return self->p2p_->tapVideo(id);
    MediaRoom* room = self->liveKit_ ? self->liveKit_->room() : nullptr;
    return room ? room->tapVideo(id) : nullptr;
  });
}

// --- session ------------------------------------------------------------------

QCoro::Task<void> VoiceFacade::join(Json answer, bool muted) {
  QPointer<VoiceFacade> self(this);
  // A QCoro task runs at once up to its first wait, so the members are already reset when this
  // returns, and the old session closes while the new one starts.
  auto leaving = leave();
  // The leave has replaced the engine and counted the session already.
  const qint64 session = session_;
  LiveKitVoice* engine = liveKit_.get();
  QPointer<LiveKitVoice> alive(engine);
  detach(std::move(leaving), "voice leave before join");

  co_await engine->configure(options_);
  // Another join or leave during the wait has raised session_, and this join must then not
  // overwrite the newer channel.
  if (!self || session_ != session) co_return;
  // Set before the call begins, so that events arriving meanwhile pass forThisChannel and can be
  // held.
  channelId_ = idText(field(answer, "channel_id"));
  presence_ = objects(field(answer, "participants"));

  // An answer without a mode also goes to the media server.
  if (!isText(field(answer, "mode"), "p2p")) {
    co_await engine->join(answer, muted);
    co_return;
  }

  p2p_.reset(callFactory_(api_, engine, QStringLiteral("/voice/p2p")).release());
  // The plain pointer serves to recognise the call after the wait, when p2p_ may be empty or hold
  // another one.
  P2PCall* call = p2p_.get();
  QObject::connect(call, &P2PCall::notified, this, &AdaptiveVoice::notified);

  std::exception_ptr startFailure;
  try {
    co_await call->begin(answer, object(field(answer, "ice")), muted, options_, idText(field(answer, "self_id")));
  } catch (...) {
    // The failure is only kept here, because the fallback has to wait for requests and a catch
    // block cannot contain co_await.
    startFailure = std::current_exception();
  }
  if (!self || p2p_.get() != call) co_return;

  if (startFailure) {
    if (session_ != session) co_return;
    const QString channel = channelId_;
    // The fallback first asks the server to escalate the channel and then fetches the token for
    // the media server. The session is checked after each wait, so a user who has left meanwhile
    // is not joined again.
    co_await api_->request(QStringLiteral("POST"), p2pPath(channel, "escalate"));
    if (!self || session_ != session) co_return;
    Json sfu = co_await api_->request(QStringLiteral("POST"), p2pPath(channel, "sfu-token"));
    if (!self || session_ != session) co_return;
    // Disconnected before it closes, so that the failed call no longer notifies the views. Moving
    // it out of p2p_ sends later operations to the engine.
    QObject::disconnect(call, nullptr, this, nullptr);
    std::unique_ptr<P2PCall, LaterDeleter> failed = std::move(p2p_);
    co_await closeAndDispose(std::move(failed));
    if (!self || session_ != session || !alive) co_return;
    // What was held was meant for the failed call and must not reach a later one.
    heldTransport_.reset();
    queuedSignals_.clear();
    co_await engine->join(object(sfu), muted);
    co_return;
  }

  // The held transport goes in first, then the signals in the order they came, and the peer list
  // last.
  if (heldTransport_) {
    const Json held = *heldTransport_;
    co_await call->update(held);
    if (!self || session_ != session) co_return;
    heldTransport_.reset();
  }
  // The loop runs over a copy, because a leave during one of its waits clears the member.
  const std::vector<Json> queued = queuedSignals_;
  for (const Json& signal : queued) {
    co_await call->handleSignal(signal);
    if (!self || session_ != session) co_return;
  }
  queuedSignals_.clear();
  QStringList peers;
  const Json& listed = field(answer, "peers");
  if (listed.is_array()) {
    for (const Json& peer : listed) peers << idText(peer);
  }
  co_await call->joined(peers);
}

QCoro::Task<void> VoiceFacade::leave() {
  // Everything down to the first wait runs in one go, so a caller sees a fresh engine, no call and
  // no channel as soon as this returns its task. After that only locals are used, so the facade
  // may be deleted while the old session closes.
  ++session_;
  silence();
  std::unique_ptr<LiveKitVoice, LaterDeleter> old = std::move(liveKit_);
  std::unique_ptr<P2PCall, LaterDeleter> call = std::move(p2p_);
  QObject::disconnect(old.get(), nullptr, this, nullptr);
  // The old engine makes its own successor, so it has to be alive here.
  liveKit_.reset(old->newSession().release());
  listenTo(liveKit_.get());
  channelId_.clear();
  heldTransport_.reset();
  queuedSignals_.clear();
  if (call) QObject::disconnect(call.get(), nullptr, this, nullptr);

  // Started before the call is closed, so that the two endings overlap instead of following each
  // other.
  auto leavingRoom = old->leave();
  std::exception_ptr failure;
  if (call) {
    try {
      co_await closeAndDispose(std::move(call));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    co_await std::move(leavingRoom);
  } catch (...) {
    // Both endings are waited for even if one fails; the call's failure wins over the room's when
    // both do.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void VoiceFacade::silence() {
  if (p2p_) p2p_->silence();
  liveKit_->silence();
}

// The state leaves before it disposes; the engine stays for any late read.
void VoiceFacade::dispose() {
  QObject::disconnect(liveKit_.get(), nullptr, this, nullptr);
  liveKit_->dispose();
}

// --- forwarded operations ------------------------------------------------------

QCoro::Task<void> VoiceFacade::configure(Json options) {
  // Kept for the next join, which configures its new engine with them. Anything that is no object
  // becomes an empty one.
  options_ = options.is_object() ? options : Json::object();
  if (p2p_) {
    co_await p2p_->configure(options_);
  } else {
    co_await liveKit_->configure(options_);
  }
}

QCoro::Task<void> VoiceFacade::microphone(bool on) {
  if (p2p_) {
    co_await p2p_->microphone(on);
  } else {
    co_await liveKit_->microphone(on);
  }
}

QCoro::Task<void> VoiceFacade::microphoneGain(double gain) {
  QPointer<VoiceFacade> self(this);
  // Channel and call are remembered to see after the wait whether the gain still belongs to the
  // current session. If either has changed, or the engine throws, options_ stays as it was.
  const QString channel = channelId_;
  P2PCall* call = p2p_.get();
  if (call) {
    co_await call->microphoneGain(gain);
  } else {
    co_await liveKit_->microphoneGain(gain);
  }
  if (!self || p2p_.get() != call || channelId_ != channel) co_return;
  // The next join or configure keeps the gain.
  Json next = options_;
  next["microphone_gain"] = gain;
  options_ = std::move(next);
}

QCoro::Task<void> VoiceFacade::deafen(bool on) {
  if (p2p_) {
    co_await p2p_->deafen(on);
  } else {
    co_await liveKit_->deafen(on);
  }
}

QCoro::Task<void> VoiceFacade::camera(bool on, bool frontCamera) {
  if (p2p_) {
    co_await p2p_->camera(on, frontCamera);
    co_return;
  }
  // The default (front) leaves the choice to the "video_device" option; only
  // the back camera is a facing asked for.
  const std::optional<bool> facing = frontCamera ? std::nullopt : std::optional<bool>(false);
  auto switching = liveKit_->camera(on, facing);
  co_await std::move(switching);
}

QCoro::Task<void> VoiceFacade::switchCamera() {
  if (p2p_) {
    // In "sfu" mode the call passes it on to the media-server engine.
    QCoro::Task<void> switching = p2p_->switchCamera();
    co_await std::move(switching);
    co_return;
  }
  auto switching = liveKit_->switchCamera();
  co_await std::move(switching);
}

QCoro::Task<void> VoiceFacade::share(bool on, ShareOptions options) {
  if (p2p_) {
    co_await p2p_->share(on, std::move(options));
    co_return;
  }
  auto sharing = liveKit_->share(on, std::move(options));
  co_await std::move(sharing);
}

QCoro::Task<void> VoiceFacade::requireMediaServer() {
  // Passes without a call or when the call is already in "sfu" mode. Otherwise it asks for the
  // switch and then throws, so the source is not added on this try and the caller has to repeat it
  // once the media server is connected.
  if (!p2p_ || p2p_->mode() == QLatin1String("sfu")) co_return;
  const QString channel = channelId_;
  co_await api_->request(QStringLiteral("POST"), p2pPath(channel, "escalate"));
  throw std::logic_error("Switching to SFU; retry after connection");
}

QCoro::Task<void> VoiceFacade::addScreenSource(QString sourceId) {
  QPointer<VoiceFacade> self(this);
  co_await requireMediaServer();
  if (!self) co_return;
  auto adding = liveKit_->addScreenSource(std::move(sourceId));
  co_await std::move(adding);
}

QCoro::Task<std::vector<DesktopCaptureSource>> VoiceFacade::sources() {
  // Capture sources and their thumbnails come from the engine, even during a direct call.
  auto listing = liveKit_->sources();
  std::vector<DesktopCaptureSource> listed = co_await std::move(listing);
  co_return listed;
}

QCoro::Task<QByteArray> VoiceFacade::thumbnail(QString sourceId) {
  auto reading = liveKit_->thumbnail(std::move(sourceId));
  QByteArray bytes = co_await std::move(reading);
  co_return bytes;
}

QCoro::Task<void> VoiceFacade::addCameraSource(QString sourceId) {
  QPointer<VoiceFacade> self(this);
  co_await requireMediaServer();
  if (!self) co_return;
  auto adding = liveKit_->addCameraSource(std::move(sourceId));
  co_await std::move(adding);
}

// Extra sources live only on the media server, whichever engine runs.
QCoro::Task<void> VoiceFacade::removeSource(QString sourceId) {
  auto removing = liveKit_->removeSource(std::move(sourceId));
  co_await std::move(removing);
}

QCoro::Task<void> VoiceFacade::volume(QString userId, double volume) {
  if (p2p_) {
    co_await p2p_->volume(userId, volume);
  } else {
    co_await liveKit_->volume(userId, volume);
  }
}

QCoro::Task<void> VoiceFacade::streamVolume(QString userId, double volume) {
  if (p2p_) {
    co_await p2p_->streamVolume(userId, volume);
  } else {
    co_await liveKit_->streamVolume(userId, volume);
  }
}

QCoro::Task<void> VoiceFacade::watchScreen(QString screenId, bool watch) {
  if (p2p_) {
    co_await p2p_->watchScreen(screenId, watch);
  } else {
    co_await liveKit_->watchScreen(screenId, watch);
  }
}

QCoro::Task<void> VoiceFacade::screenPublicationVolume(QString userId, QString publicationKey, double volume) {
  // Volumes of single screen publications are kept by the engine alone, so these two do not look
  // at the call.
  co_await liveKit_->screenPublicationVolume(userId, publicationKey, volume);
}

std::optional<double> VoiceFacade::screenPublicationVolumeFor(const QString& userId,
                                                              const QString& publicationKey) const {
  return liveKit_->screenPublicationVolumeFor(userId, publicationKey);
}

QCoro::Task<std::optional<ConnectionReading>> VoiceFacade::connectionReading(QString userId) {
  if (p2p_) {
    // In "sfu" mode the call hands it on to the media server itself.
    QCoro::Task<std::optional<ConnectionReading>> reading = p2p_->connectionReading(std::move(userId));
    std::optional<ConnectionReading> read = co_await std::move(reading);
    co_return read;
  }
  QCoro::Task<std::optional<ConnectionReading>> reading = liveKit_->connectionReading(std::move(userId));
  std::optional<ConnectionReading> read = co_await std::move(reading);
  co_return read;
}

QCoro::Task<void> VoiceFacade::setCameraEffects(CameraEffectOptions options) {
  // Checked before the engine is chosen, so the check covers both ways.
  options.validate();
  if (p2p_) {
    QCoro::Task<void> setting = p2p_->setCameraEffects(std::move(options));
    co_await std::move(setting);
    co_return;
  }
  QCoro::Task<void> setting = liveKit_->setCameraEffects(std::move(options));
  co_await std::move(setting);
}

QCoro::Task<void> VoiceFacade::prepareConnection() { co_await liveKit_->prepareConnection(); }

QCoro::Task<void> VoiceFacade::reconnect() {
  // Without a call this does nothing, and so does updateOwnership.
  if (p2p_) co_await p2p_->reconnect();
}

void VoiceFacade::updateOwnership(QString ownershipId) {
  if (p2p_) p2p_->updateOwnership(std::move(ownershipId));
}

// --- gateway inputs ---------------------------------------------------------------

void VoiceFacade::presence(std::vector<Json> states) {
  // The new list replaces the old one as a whole. The views are notified because participants()
  // reads names and video flags from it.
  presence_ = std::move(states);
  emit notified();
}

QCoro::Task<void> VoiceFacade::signal(Json payload) {
  if (!forThisChannel(payload) || !p2p_) co_return;
  // While join still waits for the call to begin, p2p_ is set but not started; signals from that
  // time are queued in order for join to deliver.
  if (p2p_->started()) {
    co_await p2p_->handleSignal(std::move(payload));
  } else {
    queuedSignals_.push_back(std::move(payload));
  }
}

QCoro::Task<void> VoiceFacade::transport(Json payload) {
  if (!forThisChannel(payload) || !p2p_) co_return;
  if (p2p_->started()) {
    co_await p2p_->update(std::move(payload));
  } else {
    // Only the newest one matters.
    heldTransport_ = std::move(payload);
  }
}

QCoro::Task<void> VoiceFacade::peerTransferred(Json payload) {
  if (!forThisChannel(payload) || !p2p_) co_return;
  // An id that is missing or null stays unset instead of becoming an empty text, so the call can
  // tell the two apart.
  std::optional<QString> from, to;
  if (const Json& f = field(payload, "from_ownership_id"); !f.is_null()) from = idText(f);
  if (const Json& t = field(payload, "media_ownership_id"); !t.is_null()) to = idText(t);
  co_await p2p_->peerTransferred(idText(field(payload, "user_id")), from, to);
}

QCoro::Task<std::vector<MediaDevice>> VoiceFacade::devices() {
  if (!liveKit_) co_return std::vector<MediaDevice>{};
  QCoro::Task<std::vector<MediaDevice>> listing = liveKit_->devices();
  std::vector<MediaDevice> list = co_await std::move(listing);
  co_return list;
}

}  // namespace kivora
