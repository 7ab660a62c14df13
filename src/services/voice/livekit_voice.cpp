/*
 * Runs one user's side of a call on a media-server room. A join first leaves the previous room,
 * then creates, connects and subscribes a new one and opens the microphone. After that the room's
 * change signal drives the work: each change reconciles subscriptions, playback volumes, screen
 * previews and the microphone with what the user asked for. Nearly every step is a coroutine that
 * can be overtaken, so code after a wait checks that the engine still exists, that the room is
 * still the same one, and often that a session or revision number has not moved.
 */
#include "services/voice/livekit_voice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cxxabi.h>
#include <set>
#include <stdexcept>
#include <typeinfo>

#include "model/voice_volume.h"
#include "services/voice/livekit/room_options.h"
#include "services/voice/voice_publications.h"

namespace kivora {

// Settles once; its waiters go on from the event loop, never from inside the
// room callback that settled it, so nothing a waiter does (a leave that
// disposes the room) runs under that callback.
struct ConnectCompletion {
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;

  // The waiter list is emptied before the wake-up is posted, so a second call finds nobody to
  // resume. Anyone who waits after this sees `done` and does not suspend at all. The posted
  // function owns its copy of the handles and needs nothing from this object.
  void finish() {
    done = true;
    std::vector<std::coroutine_handle<>> woken = std::exchange(waiters, {});
    if (woken.empty()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [woken] {
          for (std::coroutine_handle<> h : woken) h.resume();
        },
        Qt::QueuedConnection);
  }
  // Trivially destructible (GCC 12 may destroy a co_await temporary twice).
  struct Awaiter {
    ConnectCompletion* completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> h) { completion->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }
};

namespace {

// Failures are logged by type only: an error's text may carry an address
// with its token.
QString engineErrorType(const std::exception& e) {
  // The demangled name is allocated with malloc, hence the free below, which accepts null. When
  // demangling fails the raw type name is logged instead.
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
  std::free(demangled);
  return name;
}

void logEngineFailure(const char* text, const std::exception& e) { qDebug().noquote() << text + engineErrorType(e); }

// Lets callers start a step without awaiting it: QCoro tasks run at once, and whatever is thrown
// ends here as a log line instead of being lost in a dropped task. The text is kept as a bare
// pointer across the wait, so it has to be a string literal or live as long.
QCoro::Task<void> loggedStep(QCoro::Task<void> task, const char* text) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    logEngineFailure(text, e);
  } catch (...) {
    qDebug().noquote() << text;
  }
}

// The shape the pairing of screens with their audio works on. A publication without a track has an
// empty stream id, so only the signalled stream can pair it before it is subscribed.
std::vector<PublicationInfo> roomPublicationInfos(const RoomParticipant& participant) {
  std::vector<PublicationInfo> infos;
  infos.reserve(participant.publications.size());
  for (const PublicationRef& p : participant.publications) {
    infos.push_back(PublicationInfo{p->sid, p->source, p->signalledStream, p->track ? p->track->streamId : QString()});
  }
  return infos;
}

bool isAudioPublication(const PublicationRef& p) { return !p->video; }

QString inputDeviceOption(const Json& options) {
  const Json& v = field(options, "input_device");
  return v.is_null() ? QStringLiteral("default") : string(v);
}

// Out-of-range numbers are clamped, so 1.7 plays at 1.0 and -1 at 0.0. A missing, non-numeric or
// non-finite value means full volume.
double appVolumeOption(const Json& options) {
  const Json& v = field(options, "app_volume");
  if (!v.is_number()) return 1.0;
  const double d = v.get<double>();
  return std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 1.0;
}

// Stands in when the setup brings no frame yield, so that leaving can await one without testing
// for it.
QCoro::Task<void> noFrameToYield() { co_return; }

}  // namespace

// --- devices ------------------------------------------------------------------

QCoro::Task<std::vector<MediaDevice>> VoiceDeviceCache::devices() {
  if (!source_) co_return std::vector<MediaDevice>{};
  if (!changes_) {
    // The listener is attached before the first list is loaded. A device plugged in during that
    // load is therefore noticed, and from then on the pushed lists keep the cache current without
    // asking the system again.
    changes_ =
        QObject::connect(source_, &MediaDeviceSource::devicesChanged, source_, [this](std::vector<MediaDevice> list) {
          ++generation_;
          devices_ = std::move(list);
        });
  }
  if (devices_) {
    // Not a non-const lvalue: QCoro would move the cache out.
    const std::vector<MediaDevice>& cached = *devices_;
    co_return cached;
  }
  auto loading = loading_.run([this] { return load(); });
  std::vector<MediaDevice> list = co_await std::move(loading);
  co_return list;
}

QCoro::Task<std::vector<MediaDevice>> VoiceDeviceCache::load() {
  // If a change signal arrives while the system is being asked, the generation moves, say from 3
  // to 4, and the older answer is not stored. The caller then gets the pushed list from the cache,
  // not the outdated one it waited for.
  const int generation = generation_;
  std::vector<MediaDevice> list = co_await source_->enumerate();
  if (generation_ == generation) devices_ = list;
  if (devices_) {
    const std::vector<MediaDevice>& cached = *devices_;
    co_return cached;
  }
  co_return list;
}

// --- the engine -----------------------------------------------------------------

LiveKitVoice::LiveKitVoice(LiveKitVoiceSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), previewCache_(std::make_unique<ScreenPreviewCache>(*setup_.clock)) {
  if (!setup_.yieldFrame) setup_.yieldFrame = noFrameToYield;
}

LiveKitVoice::~LiveKitVoice() {
  stopPreviewTimer();
  if (!room_) return;
  // The signals are cut before the room is handed to the event loop for deletion, so nothing it
  // emits until then reaches a half-destroyed engine.
  QObject::disconnect(room_.get(), nullptr, this, nullptr);
  room_.release()->deleteLater();
}

// The new engine shares the setup, including the device cache, and takes over the last address so
// it can warm up before its own join. Options, volumes and the room are not carried over.
std::unique_ptr<LiveKitVoice> LiveKitVoice::newSession() const {
  auto next = std::make_unique<LiveKitVoice>(setup_);
  next->url_ = url_;
  return next;
}

bool LiveKitVoice::connected() const { return room_ && room_->connection() == RoomConnection::Connected; }

QString LiveKitVoice::quality() const {
  ParticipantRef local = room_ ? room_->localParticipant() : nullptr;
  return local ? local->quality : QStringLiteral("unknown");
}

bool LiveKitVoice::videoAllowed() const {
  ParticipantRef local = room_ ? room_->localParticipant() : nullptr;
  // Without a room or before permissions arrive this is true, as the publish rule allows a missing
  // participant.
  return publishAllowed(local.get(), TrackSource::Camera);
}

QCoro::Task<std::vector<MediaDevice>> LiveKitVoice::devices() {
  if (!setup_.devices) co_return std::vector<MediaDevice>{};
  // The local shared pointer keeps the cache alive while this waits, even if the engine is
  // destroyed in the meantime.
  std::shared_ptr<VoiceDeviceCache> cache = setup_.devices;
  std::vector<MediaDevice> list = co_await cache->devices();
  co_return list;
}

void LiveKitVoice::dispose() {
  disposed_ = true;
  stopPreviewTimer();
}

// --- warm-up --------------------------------------------------------------------

QCoro::Task<void> LiveKitVoice::prepareConnection() {
  if (!url_ || connected()) co_return;
  const QString url = *url_;
  // The time is noted when a warm-up starts, not when it succeeds, so a failed attempt also holds
  // back the next until the interval has passed. While one is running the interval is not
  // consulted.
  if (!warmUp_.running()) {
    const qint64 now = setup_.clock->monotonicMs();
    if (warmedAtMs_ && now - *warmedAtMs_ < kWarmUpIntervalMs) co_return;
    warmedAtMs_ = now;
  }
  auto running = warmUp_.run([this, url] { return warmUp(url); });
  co_await std::move(running);
}

// Uses a throwaway room that never becomes `room_`, so a join running alongside is not disturbed.
// The room is disposed and deleted whether or not the preparation worked, and only then is a
// failure passed on. The failure is stored first because a coroutine cannot await inside a catch
// handler.
QCoro::Task<void> LiveKitVoice::warmUp(QString url) {
  std::unique_ptr<MediaRoom> room = setup_.roomFactory(RoomOptions{});
  std::exception_ptr failure;
  try {
    co_await room->prepareConnection(url);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await room->dispose();
  } catch (...) {
  }
  room.release()->deleteLater();
  if (failure) std::rethrow_exception(failure);
}

// --- join and leave ---------------------------------------------------------------

QCoro::Task<void> LiveKitVoice::join(Json answer, bool muted) {
  QPointer<LiveKitVoice> self(this);
  auto leaving = leave();
  // The call to leave() above has already run up to its first wait and raised the session number,
  // so this reads the number that belongs to this join. If another join or leave raises it during
  // the wait, say from 5 to 6, this join gives up without touching the newer room.
  const qint64 session = session_;
  co_await std::move(leaving);
  if (!self || session_ != session) co_return;

  url_ = string(field(answer, "url"));
  serverHost_ = roomHost(*url_);
  // Leaving has just emptied the per-person volumes, so they are loaded again from the kept
  // options.
  participantAudio_.load(field(options_, "participant_audio"));
  limits_ = object(field(answer, "limits"));
  RoomConnectOptions connectOptions;
  // A malformed ICE entry fails the join before any room exists.
  connectOptions.iceServers = iceServersFrom(object(field(answer, "ice")));

  room_ = setup_.roomFactory(roomOptionsFor(limits_, options_));
  // The raw pointer serves as the identity of this attempt. After each wait it is compared with
  // `room_` and used further only when they match, because leaving moves the room out and may
  // delete it.
  MediaRoom* r = room_.get();
  QObject::connect(r, &MediaRoom::changed, this, &LiveKitVoice::onRoomChanged);
  QObject::connect(r, &MediaRoom::dataReceived, this, &LiveKitVoice::onData);
  QObject::connect(r, &MediaRoom::captureEnded, this, &LiveKitVoice::onCaptureEnded);

  std::exception_ptr failure;
  try {
    auto connecting = connectRoom(r, *url_, string(field(answer, "token")), connectOptions);
    co_await std::move(connecting);
    if (!self || room_.get() != r) co_return;
    auto syncing = syncSubscriptions();
    co_await std::move(syncing);
    if (!self || room_.get() != r) co_return;
  } catch (...) {
    // An error from a room that was left or replaced meanwhile is dropped: whoever replaced it has
    // taken over the cleanup.
    if (!self || room_.get() != r) co_return;
    failure = std::current_exception();
  }
  // A join that fails to connect or to subscribe leaves no half-open room: it goes through the
  // full leave before the caller sees the error.
  if (failure) {
    auto leavingAgain = leave();
    co_await std::move(leavingAgain);
    std::rethrow_exception(failure);
  }

  // A microphone that cannot be opened does not fail the join. The error text is kept in
  // `microphoneError_`, and the user stays in the call muted and able to listen.
  microphoneError_.reset();
  std::optional<QString> microphoneFailure;
  try {
    auto opening = microphone(!muted);
    co_await std::move(opening);
  } catch (const std::exception& e) {
    microphoneFailure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  if (microphoneFailure && room_.get() == r) {
    microphoneError_ = microphoneFailure;
    microphoneWanted_ = false;
    microphoneEnabled_ = false;
    // The failed attempt may have left a gate behind. It is taken out and stopped before the
    // microphone is switched off, and errors on the way are swallowed because the first failure is
    // the one worth reporting.
    std::unique_ptr<VoiceActivityGate> g = takeGate();
    if (g) {
      try {
        co_await g->stop();
      } catch (...) {
      }
      g.release()->deleteLater();
    }
    if (self && room_.get() == r && r->localParticipant()) {
      try {
        co_await r->setMicrophoneEnabled(false, captureOptions());
      } catch (...) {
      }
    }
  }
  if (self) notifyListeners();
}

// Wraps the room's connect so that a leave started meanwhile can wait for it to finish. The
// completion is registered under the room before connecting starts and is held by shared pointer,
// so it outlives both the map entry and the engine.
QCoro::Task<void> LiveKitVoice::connectRoom(MediaRoom* r, QString url, QString token, RoomConnectOptions options) {
  QPointer<LiveKitVoice> self(this);
  auto done = std::make_shared<ConnectCompletion>();
  connecting_[r] = done;
  std::exception_ptr failure;
  try {
    co_await r->connect(url, token, options);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    auto it = connecting_.find(r);
    if (it != connecting_.end() && it->second == done) connecting_.erase(it);
  }
  // Reached after success and failure alike, and also when the engine is gone. Without it a leave
  // waiting on this connect would never go on to dispose the room.
  done->finish();
  if (failure) std::rethrow_exception(failure);
}

// Detaches the gate and resets the fields that describe it in one go, so none of them can refer to
// a gate no longer held. The caller becomes the owner and has to stop the gate and delete it
// later.
std::unique_ptr<VoiceActivityGate> LiveKitVoice::takeGate() {
  std::unique_ptr<VoiceActivityGate> g = std::move(gate_);
  gateActive_ = false;
  gateRoom_ = nullptr;
  gateConfiguration_.reset();
  return g;
}

// Everything up to the first wait runs at once in the caller: the room is moved out, its signals
// are cut and the call state is cleared. Other calls made during the slow teardown therefore see
// an engine without a room and can already start a new one. The moved-out room is owned by this
// coroutine until it is disposed.
QCoro::Task<void> LiveKitVoice::leave() {
  QPointer<LiveKitVoice> self(this);
  stopPreviewTimer();
  previewCache_->clear();
  ++session_;
  // Has to come before the room is moved out, since it looks up the microphone publication through
  // `room_`.
  silence();

  std::unique_ptr<MediaRoom> r = std::move(room_);
  std::shared_ptr<ConnectCompletion> pending;
  if (r) {
    // A connect still in progress is noted now, because it removes its own entry from the map when
    // it ends.
    auto it = connecting_.find(r.get());
    if (it != connecting_.end()) pending = it->second;
    QObject::disconnect(r.get(), nullptr, this, nullptr);
  }
  watchedScreens_.clear();
  requestedSubscriptions_.clear();
  highQuality_.clear();
  endSources();
  cameraEffects_ = CameraEffectOptions{};
  ++microphoneRevision_;
  microphoneWanted_ = false;
  microphoneEnabled_ = false;
  participantAudio_.load(Json::object());
  std::unique_ptr<VoiceActivityGate> g = takeGate();
  appliedVolumes_.clear();
  appliedTracks_.clear();
  screenPublicationVolumes_.clear();

  if (r || g) co_await setup_.yieldFrame();

  std::optional<QCoro::Task<void>> disconnecting;
  // The task starts running here and is awaited further down, so the server is told while the gate
  // is still shutting down.
  if (r) disconnecting.emplace(r->disconnect());

  if (g) {
    try {
      co_await g->stop();
    } catch (const std::exception& e) {
      logEngineFailure("Kivora microphone gate cleanup failed: ", e);
    }
    g.release()->deleteLater();
  }
  if (self) {
    try {
      // A volume pass may still be waiting on a call into this room. It is given time to settle
      // before the room is disposed. The runner belongs to the engine, hence the check that the
      // engine still exists.
      co_await volumeRunner_.settled();
    } catch (...) {
    }
  }

  std::exception_ptr disconnectFailure;
  if (r) {
    if (self) QObject::disconnect(r.get(), nullptr, this, nullptr);
    try {
      co_await std::move(*disconnecting);
    } catch (...) {
      disconnectFailure = std::current_exception();
    }
    if (pending) {
      co_await pending->wait();
      // A connect that finished after the first disconnect left the room
      // connected.
      try {
        co_await r->disconnect();
      } catch (...) {
      }
    }
    try {
      co_await r->dispose();
    } catch (...) {
    }
    r.release()->deleteLater();
  }
  if (self) notifyListeners();
  // Of the teardown errors only the first disconnect's reaches the caller, and only after the room
  // is disposed, queued for deletion and the listeners are told.
  if (disconnectFailure) std::rethrow_exception(disconnectFailure);
}

// --- the room's changes ---------------------------------------------------------

void LiveKitVoice::onRoomChanged() {
  MediaRoom* r = room_.get();
  if (r) {
    std::vector<ParticipantRef> remotes = r->remoteParticipants();
    // Cached previews survive only while their owner still publishes that screen, unmuted and open
    // to subscription. An unpublished, muted or withdrawn screen loses its picture on the next
    // change.
    previewCache_->retain([&](const QString& owner, const QString& sid) {
      for (const ParticipantRef& p : remotes) {
        if (p->identity != owner) continue;
        for (const PublicationRef& pub : p->publications) {
          if (pub->sid == sid && pub->video && pub->source == TrackSource::ScreenShare && pub->subscriptionAllowed &&
              !pub->muted)
            return true;
        }
      }
      return false;
    });
  } else {
    previewCache_->clear();
  }
  syncPreviewTimer();
  reconcileScreenAudio();
  // This step and the volumes below are started but not awaited, since a signal handler cannot
  // wait. Their failures end in the log.
  loggedStep(syncSubscriptions(), "Kivora subscription update failed: ");
  notifyListeners();
  loggedStep(applyVolumes(), "Kivora playback gain failed: ");

  if (!r) return;
  ParticipantRef local = r->localParticipant();
  // Compares what the user wants and the server permits with what was last applied. If the right
  // to publish is withdrawn, wanted stays true while permitted turns false, so the microphone is
  // switched off; when the right returns, the same comparison switches it on again.
  const bool permitted = microphoneWanted_ && publishAllowed(local.get(), TrackSource::Microphone);
  if (r->connection() == RoomConnection::Connected && !reconcilingMicrophone_ && permitted != microphoneEnabled_) {
    // Switching the microphone can itself change the room and lead back here; the flag keeps a
    // second reconciliation from starting inside the first.
    reconcilingMicrophone_ = true;
    reconcileOf(QPointer<LiveKitVoice>(this));
  }
}

QCoro::Task<void> LiveKitVoice::reconcileOf(QPointer<LiveKitVoice> self) {
  std::optional<QString> failure;
  try {
    auto reconciling = self->microphone(self->microphoneWanted_);
    co_await std::move(reconciling);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  if (failure) self->microphoneError_ = failure;
  self->reconcilingMicrophone_ = false;
  // Changes that came while the flag was set were not reconciled, so the check runs once more. A
  // failed attempt does not loop, because microphone() notes the permitted state before its first
  // wait.
  self->onRoomChanged();
}

// --- the microphone ---------------------------------------------------------------

PublicationRef LiveKitVoice::localMicrophone() const {
  ParticipantRef local = room_ ? room_->localParticipant() : nullptr;
  if (!local) return nullptr;
  for (const PublicationRef& p : local->publications) {
    if (isAudioPublication(p) && p->source == TrackSource::Microphone) return p;
  }
  return nullptr;
}

// Brings the microphone to the wanted state. The old gate is stopped first; then either a new
// voice gate takes charge of opening and closing a muted track, or the track is switched directly.
// The direct way serves push-to-talk, a disabled microphone, a setup without gates and a gate that
// did not start.
QCoro::Task<void> LiveKitVoice::microphone(bool enabled) {
  MediaRoom* r = room_.get();
  const Json configuration = voiceGateCaptureConfiguration(options_);
  ParticipantRef local = r ? r->localParticipant() : nullptr;
  const bool permitted = enabled && publishAllowed(local.get(), TrackSource::Microphone);
  // With an active gate for the same room, wish, permission and capture settings there is nothing
  // to do. Restarting it would interrupt speech on every unrelated options change.
  if (gateActive_ && gate_ && gateRoom_ == r && microphoneWanted_ == enabled && microphoneEnabled_ == permitted &&
      gateConfiguration_ && *gateConfiguration_ == configuration)
    co_return;

  // Each real change takes a new number, and code that resumes with an older one stops. The wish
  // and the permission are stored before the first wait, so room changes arriving meanwhile
  // compare against the new state.
  const qint64 revision = ++microphoneRevision_;
  microphoneWanted_ = enabled;
  microphoneEnabled_ = permitted;

  QPointer<LiveKitVoice> self(this);
  std::unique_ptr<VoiceActivityGate> old = takeGate();
  if (old) {
    co_await old->stop();
    old.release()->deleteLater();
  }
  if (!self || room_.get() != r || microphoneRevision_ != revision) co_return;

  if (permitted && !pushToTalk(options_) && r && setup_.gateFactory) {
    gate_ = setup_.gateFactory();
    VoiceActivityGate* gate = gate_.get();
    gateRoom_ = r;
    gateConfiguration_ = configuration;
    // The callback carries the room and revision it was made for. A late report from a gate since
    // replaced no longer matches and is ignored.
    auto starting =
        gate->start(options_, [self, r, revision](bool open) { return gateChangeOf(self, r, revision, open); });
    const bool started = co_await std::move(starting);
    if (!self) co_return;
    if (room_.get() != r || microphoneRevision_ != revision) {
      // Overtaken while starting. The gate is stopped here only if it is still the held one;
      // otherwise the call that took it out already owns its cleanup.
      if (gate_.get() == gate) {
        std::unique_ptr<VoiceActivityGate> stale = takeGate();
        co_await stale->stop();
        stale.release()->deleteLater();
      }
      co_return;
    }
    if (started) {
      gateActive_ = true;
      // The track stays muted until the gate opens.
      co_await r->setMicrophoneEnabled(false, captureOptions());
      if (self && room_.get() == r) notifyListeners();
      co_return;
    }
  }

  if (r && r->localParticipant()) {
    // The room may be deleted during the wait, so a guarded pointer is needed before it is called
    // again.
    QPointer<MediaRoom> alive(r);
    PublicationRef returned = co_await r->setMicrophoneEnabled(microphoneEnabled_, captureOptions());
    if (!self) co_return;
    const bool roomChanged = room_.get() != r;
    // The wish can change while the track is being opened, for instance through silence(). A track
    // that came up too late is muted again, and its capture is stopped as well when the room is no
    // longer the current one.
    if ((roomChanged || !microphoneEnabled_) && returned && alive) co_await r->mute(returned, roomChanged);
  }
  if (self && room_.get() == r) notifyListeners();
}

// Static, so that a gate callback arriving after the engine is gone can check for that before any
// member is touched.
QCoro::Task<void> LiveKitVoice::gateChangeOf(QPointer<LiveKitVoice> self, MediaRoom* r, qint64 revision, bool open) {
  if (!self) co_return;
  co_await self->onGateChange(r, revision, open);
}

QCoro::Task<void> LiveKitVoice::onGateChange(MediaRoom* r, qint64 revision, bool open) {
  // A gate may open the track only while the microphone is enabled and the gate belongs to the
  // latest change in the current room.
  if (!microphoneEnabled_ || room_.get() != r || microphoneRevision_ != revision) co_return;
  QPointer<LiveKitVoice> self(this);
  QPointer<MediaRoom> alive(r);
  PublicationRef returned = co_await r->setMicrophoneEnabled(open, captureOptions());
  if (!self) co_return;
  const bool roomChanged = room_.get() != r;
  if ((roomChanged || !microphoneEnabled_) && returned && alive) co_await r->mute(returned, roomChanged);
}

// Sets the gain on the live track first and stores it in the options only afterwards, so a refused
// change is not remembered. The value is checked before anything is touched.
QCoro::Task<void> LiveKitVoice::microphoneGain(double gain) {
  checkedMicrophoneGain(gain);
  MediaRoom* r = room_.get();
  ParticipantRef local = r ? r->localParticipant() : nullptr;
  PublicationRef pub = localMicrophone();
  TrackRef track = pub ? pub->track : nullptr;
  QPointer<LiveKitVoice> self(this);
  if (track) {
    co_await r->setMicrophoneGain(track, gain);
    if (!self || room_.get() != r) co_return;
    ParticipantRef localNow = r->localParticipant();
    PublicationRef pubNow = localMicrophone();
    // If the participant, publication or track was replaced during the wait, the gain went to
    // something no longer in use, so it is not recorded.
    if (localNow != local || !pubNow || pubNow->sid != pub->sid || pubNow->track != track) co_return;
  }
  // Without a track the next capture is opened with the gain.
  Json next = options_;
  next["microphone_gain"] = gain;
  options_ = std::move(next);
}

// Mutes at once without waiting and stays in the room. The raised revision ends microphone changes
// still in flight and makes gate reports void, so neither can open the track again. The capture
// itself is left running.
void LiveKitVoice::silence() {
  microphoneWanted_ = false;
  microphoneEnabled_ = false;
  ++microphoneRevision_;
  ParticipantRef local = room_ ? room_->localParticipant() : nullptr;
  if (!local) return;
  for (const PublicationRef& p : local->publications) {
    if (isAudioPublication(p) && p->source == TrackSource::Microphone)
      loggedStep(room_->mute(p, false), "Kivora microphone stop failed: ");
  }
}

QCoro::Task<void> LiveKitVoice::deafen(bool value) {
  // The volume pass reads this flag and treats every remote track as muted while it is set.
  deafened_ = value;
  co_await applyVolumes();
}

double LiveKitVoice::inputLevel() const {
  // At zero gain nothing is sent, so the meter shows silence too. Otherwise a gate's own reading
  // is preferred: it is available even while the gate keeps the track muted.
  if (microphoneGainOption(options_) == 0.0) return 0.0;
  if (gate_) return gate_->level();
  ParticipantRef local = room_ ? room_->localParticipant() : nullptr;
  return local ? std::clamp(local->audioLevel, 0.0, 1.0) : 0.0;
}

// --- options ----------------------------------------------------------------------

QCoro::Task<void> LiveKitVoice::configure(Json options) {
  const Json prev = options_;
  const qint64 revision = ++configureRevision_;
  options_ = options.is_object() ? std::move(options) : Json::object();
  participantAudio_.load(field(options_, "participant_audio"));
  appVolume_ = appVolumeOption(options_);

  MediaRoom* r = room_.get();
  if (!r || !r->localParticipant()) co_return;
  // After every await: a newer configure or another room ends this one.
  QPointer<LiveKitVoice> self(this);
  const auto stale = [this, self, r, revision] {
    // The engine's existence is tested first, because the other comparisons read its members.
    return !self || room_.get() != r || configureRevision_ != revision;
  };

  if (isTrue(prev, "stream_data_saver") != isTrue(options_, "stream_data_saver")) {
    co_await syncSubscriptions();
    if (stale()) co_return;
  }

  PublicationRef pub = localMicrophone();
  TrackRef track = pub ? pub->track : nullptr;
  const MicrophoneCaptureOptions wanted = captureOptions();
  // When processing and input device are unchanged, the running capture can stay and only its gain
  // is set, which avoids a gap in the sound.
  if (track && pub->capture.sameProcessing(wanted) && inputDeviceOption(prev) == inputDeviceOption(options_)) {
    co_await microphoneGain(microphoneGainOption(options_));
    if (stale()) co_return;
  } else if (track) {
    // A processing switch or the input device changed: a new capture.
    const bool keep = gateActive_ && gate_ && gateRoom_ == r && gateConfiguration_ &&
                      *gateConfiguration_ == voiceGateCaptureConfiguration(options_);
    const qint64 microphoneRevision = microphoneRevision_;
    const bool wasOpen = keep && !pub->muted;
    if (!keep) {
      // Makes reports from the gate being stopped void. The later call to microphone() starts a
      // fresh gate with the new settings.
      ++microphoneRevision_;
      std::unique_ptr<VoiceActivityGate> g = takeGate();
      if (g) {
        co_await g->stop();
        g.release()->deleteLater();
      }
    }
    if (stale()) co_return;
    // A capture keeps the options it was opened with, so the old publication has to go before one
    // with the new processing can be made.
    co_await r->unpublish(pub->sid);
    if (stale()) co_return;
    // The kept gate is not restarted, so if it had the track open before the unpublish, the new
    // track is opened here instead of waiting for the gate's next report. The revision check
    // leaves this out if the microphone was changed in between.
    if (keep && wasOpen && microphoneWanted_ && microphoneEnabled_ && microphoneRevision_ == microphoneRevision) {
      co_await r->setMicrophoneEnabled(true, wanted);
      if (stale()) co_return;
    }
  }

  const std::vector<MediaDevice> list = co_await devices();
  if (stale()) co_return;
  const QString input = inputDeviceOption(options_);
  const bool inputChanged = inputDeviceOption(prev) != input;
  const Json& outputValue = field(options_, "output_device");
  for (const MediaDevice& d : list) {
    if (stale()) co_return;
    // The input is switched only when its option changed and a listed device carries that id. The
    // output is set on every pass that names one.
    if (inputChanged && d.kind != QLatin1String("audiooutput") && d.deviceId == input) {
      co_await r->switchAudioInput(d.deviceId);
      if (stale()) co_return;
    }
    if (!outputValue.is_null() && d.kind != QLatin1String("audioinput") && d.deviceId == string(outputValue)) {
      co_await r->switchAudioOutput(d.deviceId);
    }
  }
  if (stale()) co_return;
  co_await microphone(microphoneWanted_);
  if (stale()) co_return;
  co_await followVideoDevice(r, prev, revision);
  if (stale()) co_return;
  co_await applyVolumes();
}

// --- participants -------------------------------------------------------------------

std::vector<VoicePerson> LiveKitVoice::participants() const {
  std::vector<VoicePerson> rows;
  if (!room_) return rows;
  ParticipantRef local = room_->localParticipant();
  std::vector<ParticipantRef> people;
  if (local) people.push_back(local);
  for (const ParticipantRef& p : room_->remoteParticipants()) people.push_back(p);
  // With the gain at zero the local row never shows as speaking, matching inputLevel().
  const bool gainZero = microphoneGainOption(options_) == 0.0;

  for (const ParticipantRef& p : people) {
    const bool isLocal = p == local;
    VoicePerson row;
    row.id = p->identity;
    row.name = p->name.isEmpty() ? p->identity : p->name;
    row.quality = p->quality;
    row.speaking = isLocal && gainZero ? false : p->speaking;
    row.level = isLocal && gainZero ? 0.0 : std::clamp(p->audioLevel, 0.0, 1.0);
    // The microphone decides: a sharer of screen audio alone is muted.
    row.muted = true;
    for (const PublicationRef& pub : p->publications) {
      if (isAudioPublication(pub) && pub->source == TrackSource::Microphone) {
        row.muted = pub->muted;
        break;
      }
    }
    // Maps each screen's sid to the sid of the audio that belongs to it.
    const QHash<QString, QString> bindings = screenAudioBindings(roomPublicationInfos(*p));
    for (const PublicationRef& pub : p->publications) {
      if (!pub->video || pub->muted) continue;
      const bool screen = pub->source == TrackSource::ScreenShare;
      const bool watched = watchedScreens_.contains(pub->sid);
      std::optional<QString> audioSid;
      if (auto it = bindings.constFind(pub->sid); it != bindings.constEnd()) audioSid = *it;
      std::optional<QByteArray> preview;
      if (!isLocal && pub->subscriptionAllowed) preview = previewCache_->get(p->identity, pub->sid);
      if (pub->track && pub->track->video) {
        row.publications.push_back(
            VoicePublication{pub->sid, pub->name, audioSid, screen, watched, pub->track->id, preview});
        if (pub->source == TrackSource::Camera && row.cameraTrack.isEmpty()) row.cameraTrack = pub->track->id;
        // The first suitable screen is the main one. A remote screen counts only when watched, as
        // its track may linger briefly after watching ends.
        if (screen && (isLocal || watched) && row.screenTrack.isEmpty()) row.screenTrack = pub->track->id;
      } else if (!pub->track) {
        row.pendingPublications.push_back(
            PendingVoicePublication{pub->sid, pub->name, preview, screen, watched, audioSid});
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<VoicePublication> LiveKitVoice::localPublications() const {
  std::vector<VoicePublication> list;
  ParticipantRef local = room_ ? room_->localParticipant() : nullptr;
  if (!local) return list;
  for (const PublicationRef& pub : local->publications) {
    // Screens and cameras still being published have no track yet and are left out.
    if (!pub->video || !pub->track || !pub->track->video) continue;
    list.push_back(VoicePublication{pub->sid, pub->name, std::nullopt, pub->source == TrackSource::ScreenShare, false,
                                    pub->track->id, std::nullopt});
  }
  return list;
}

// --- statistics -------------------------------------------------------------------------

QCoro::Task<std::optional<ConnectionReading>> LiveKitVoice::connectionReading(QString identity) {
  QPointer<LiveKitVoice> self(this);
  MediaRoom* r = room_.get();
  if (!r || r->connection() != RoomConnection::Connected) co_return std::nullopt;
  ParticipantRef local = r->localParticipant();
  const bool isLocal = local && local->identity == identity;
  ParticipantRef person = isLocal ? local : remoteParticipant(identity);
  if (!person) co_return std::nullopt;
  // A copy, because the participant's own list can change during the waits in the loop.
  const std::vector<PublicationRef> publications = person->publications;
  std::vector<ConnectionStat> stats;
  for (const PublicationRef& pub : publications) {
    if (!pub->track) continue;
    const TrackRef track = pub->track;
    std::vector<ConnectionStat> reports = co_await r->trackStatistics(track, isLocal);
    // A reading that raced with a change is dropped whole.
    if (!self || room_.get() != r || r->connection() != RoomConnection::Connected) co_return std::nullopt;
    bool same = false;
    for (const PublicationRef& now : person->publications) {
      // The same sid is not enough: a republished or resubscribed track is a new object whose
      // counters start over.
      if (now->sid == pub->sid) same = now->track == track;
    }
    if (!same || (!isLocal && !stillRemote(r, person))) co_return std::nullopt;
    std::optional<QString> source;
    if (pub->video && pub->source == TrackSource::ScreenShare) source = QStringLiteral("screen");
    if (pub->video && pub->source == TrackSource::Camera) source = QStringLiteral("camera");
    for (ConnectionStat& report : reports) {
      report.source = source;
      report.peerId = QString();
      stats.push_back(std::move(report));
    }
  }
  co_return ConnectionReading{std::move(stats), QStringLiteral("sfu"), serverHost_};
}

QCoro::Task<std::optional<std::vector<ConnectionStat>>> LiveKitVoice::mediaStatistics() {
  QPointer<LiveKitVoice> self(this);
  MediaRoom* r = room_.get();
  if (!r || r->connection() != RoomConnection::Connected) co_return std::nullopt;
  const qint64 session = session_;
  // The tracks are gathered before the first wait. The shared pointers keep them alive, and a room
  // that changes its participants meanwhile cannot disturb the loop.
  std::vector<std::pair<TrackRef, bool>> tracks;
  if (ParticipantRef local = r->localParticipant())
    for (const PublicationRef& pub : local->publications)
      if (pub->track) tracks.emplace_back(pub->track, true);
  for (const ParticipantRef& p : r->remoteParticipants())
    for (const PublicationRef& pub : p->publications)
      if (pub->track) tracks.emplace_back(pub->track, false);
  std::vector<ConnectionStat> all;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TrackRef track = tracks[i].first;
    std::vector<ConnectionStat> reports = co_await r->trackStatistics(track, tracks[i].second);
    // The session number also catches a leave followed by a new room that happens to sit at the
    // same address.
    if (!self || room_.get() != r || session_ != session) co_return std::nullopt;
    for (ConnectionStat& report : reports) all.push_back(std::move(report));
  }
  co_return all;
}

// --- subscriptions ------------------------------------------------------------------

bool LiveKitVoice::wantsPublication(const RoomParticipant& participant, const RoomPublication& publication) const {
  switch (publication.source) {
    case TrackSource::Microphone:
    case TrackSource::Camera:
      return true;
    case TrackSource::ScreenShare:
      return watchedScreens_.contains(publication.sid);
    case TrackSource::ScreenShareAudio: {
      const QHash<QString, QString> bindings = screenAudioBindings(roomPublicationInfos(participant));
      for (auto it = bindings.constBegin(); it != bindings.constEnd(); ++it) {
        if (it.value() == publication.sid && watchedScreens_.contains(it.key())) return true;
      }
      return false;
    }
    case TrackSource::Unknown:
      break;
  }
  return false;
}

ParticipantRef LiveKitVoice::remoteParticipant(const QString& identity) const {
  if (!room_) return nullptr;
  for (const ParticipantRef& p : room_->remoteParticipants()) {
    if (p->identity == identity) return p;
  }
  return nullptr;
}

bool LiveKitVoice::stillRemote(MediaRoom* r, const ParticipantRef& participant) const {
  // Checked before `r` is used, as a replaced room may already be deleted. The participant is
  // compared as an object, so someone who left and came back under the same identity counts as
  // gone.
  if (room_.get() != r) return false;
  const std::vector<ParticipantRef> remotes = r->remoteParticipants();
  return std::find(remotes.begin(), remotes.end(), participant) != remotes.end();
}

QCoro::Task<void> LiveKitVoice::syncSubscriptions() { co_await subscriptionRunner_.request(); }

// Keeps a screen watched when its publisher publishes it again under a new sid. If "A" in group
// "g" is gone and the same person now has exactly one screen "B" in "g", the watch moves to "B".
// With two candidates the choice would be a guess, so nothing moves, and the old entry stays for a
// later pass.
void LiveKitVoice::restoreWatched(MediaRoom* r) {
  // The loop changes `watchedScreens_`, so it walks a copy.
  const QHash<QString, Watch> snapshot = watchedScreens_;
  const std::vector<ParticipantRef> remotes = r->remoteParticipants();
  for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
    const Watch& watch = it.value();
    ParticipantRef person;
    for (const ParticipantRef& p : remotes) {
      if (p->identity == watch.identity) person = p;
    }
    if (!person || watch.group.isEmpty()) continue;
    std::vector<PublicationRef> screens;
    bool stillThere = false;
    for (const PublicationRef& pub : person->publications) {
      if (!pub->video || pub->source != TrackSource::ScreenShare) continue;
      if (pub->sid == it.key()) stillThere = true;
      screens.push_back(pub);
    }
    if (stillThere) continue;
    PublicationRef match;
    int matches = 0;
    for (const PublicationRef& pub : screens) {
      const PublicationInfo info{pub->sid, pub->source, pub->signalledStream,
                                 pub->track ? pub->track->streamId : QString()};
      if (publicationGroup(info) == watch.group) {
        match = pub;
        ++matches;
      }
    }
    if (matches == 1) {
      watchedScreens_.remove(it.key());
      watchedScreens_.insert(match->sid, watch);
    }
  }
}

// Compares the wish for each remote publication with what was last requested and sends only the
// differences. Each wait may see the room replaced, which ends the pass.
QCoro::Task<void> LiveKitVoice::subscriptionPass() {
  QPointer<LiveKitVoice> self(this);
  MediaRoom* r = room_.get();
  if (!r) co_return;
  if (r->connection() != RoomConnection::Connected) {
    // Forgetting the requests while disconnected makes the next connected pass send them all
    // again.
    requestedSubscriptions_.clear();
    co_return;
  }
  restoreWatched(r);
  std::set<PublicationRef> seen;
  const std::vector<ParticipantRef> remotes = r->remoteParticipants();
  for (const ParticipantRef& p : remotes) {
    // Audio goes first, so voices are not held up behind video requests.
    std::vector<PublicationRef> publications;
    for (const PublicationRef& pub : p->publications)
      if (isAudioPublication(pub)) publications.push_back(pub);
    for (const PublicationRef& pub : p->publications)
      if (!isAudioPublication(pub)) publications.push_back(pub);
    for (const PublicationRef& pub : publications) {
      if (!stillRemote(r, p)) break;
      seen.insert(pub);
      const bool wanted = wantsPublication(*p, *pub);
      if (wanted && !pub->subscriptionAllowed) {
        // Forgotten rather than kept, so the request goes out as new once the publisher allows it.
        requestedSubscriptions_.erase(pub);
        continue;
      }
      if (wanted && pub->track && pub->source == TrackSource::ScreenShare) {
        const bool high = !isTrue(options_, "stream_data_saver");
        auto q = highQuality_.find(pub);
        // A publication without a note counts as high quality. With the data saver off no call is
        // therefore made for a new screen, and the first call comes when the saver is switched on.
        const bool last = q == highQuality_.end() ? true : q->second;
        if (last != high) {
          co_await r->setVideoQuality(pub, high);
          if (!self || room_.get() != r) co_return;
          highQuality_[pub] = high;
        }
      }
      auto it = requestedSubscriptions_.find(pub);
      // A repeated wish is skipped, with one exception: an unwanted publication that still has a
      // track although its unsubscribe was already requested. That happens when the track arrives
      // late, and it is unsubscribed again.
      if (it != requestedSubscriptions_.end() && it->second == wanted &&
          (wanted || !pub->subscriptionAllowed || !pub->track))
        continue;
      // Read before the note is overwritten below. It tells whether a subscription had been asked
      // for.
      const bool wasRequested = it != requestedSubscriptions_.end() && it->second;
      const bool subscribedNow = pub->subscriptionAllowed && pub->track != nullptr;
      requestedSubscriptions_[pub] = wanted;
      std::exception_ptr failure;
      try {
        co_await r->setSubscribed(p, pub, wanted);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        // The note was made before the call; removing it after a failure lets a later pass try
        // again.
        if (self && room_.get() == r) requestedSubscriptions_.erase(pub);
        std::rethrow_exception(failure);
      }
      if (!self || room_.get() != r) co_return;
      // The subscription was requested, its track never came and it is no longer wanted, so the
      // pending request is withdrawn.
      if (!wanted && !subscribedNow && wasRequested) r->cancelPendingSubscription(p, pub);
    }
  }
  if (room_.get() != r) co_return;
  // Notes about publications not seen in this pass are dropped; their shared pointers would
  // otherwise keep dead publications alive.
  for (auto it = requestedSubscriptions_.begin(); it != requestedSubscriptions_.end();) {
    if (seen.count(it->first) == 0) {
      it = requestedSubscriptions_.erase(it);
    } else {
      ++it;
    }
  }
  // A screen that went lets go of its publication here too.
  std::erase_if(highQuality_, [&seen](const auto& entry) { return seen.count(entry.first) == 0; });
}

// Starts or stops watching a remote screen. Watching an unknown sid throws before any state
// changes, while stopping works for any sid, including one that has already gone.
QCoro::Task<void> LiveKitVoice::watchScreen(QString sid, bool watch) {
  if (watch) {
    std::optional<Watch> found;
    if (room_) {
      for (const ParticipantRef& p : room_->remoteParticipants()) {
        for (const PublicationRef& pub : p->publications) {
          if (pub->video && pub->source == TrackSource::ScreenShare && pub->sid == sid) {
            const PublicationInfo info{pub->sid, pub->source, pub->signalledStream,
                                       pub->track ? pub->track->streamId : QString()};
            // Without a signalled stream the group stays empty, and such a watch is not carried
            // over to a republished screen.
            found = Watch{pub->signalledStream.isEmpty() ? QString() : publicationGroup(info), p->identity};
            break;
          }
        }
        if (found) break;
      }
    }
    if (!found) throw std::logic_error("Screen publication unavailable");
    watchedScreens_.insert(sid, *found);
  } else {
    watchedScreens_.remove(sid);
  }
  QPointer<LiveKitVoice> self(this);
  MediaRoom* r = room_.get();
  notifyListeners();
  // Volumes come before subscriptions, so the audio of a screen no longer watched falls silent
  // without waiting for the server.
  co_await applyVolumes();
  if (!self) co_return;
  co_await syncSubscriptions();
  if (self && room_.get() == r) notifyListeners();
}

std::vector<PublicationRef> LiveKitVoice::previewScreens() const {
  std::vector<PublicationRef> screens;
  ParticipantRef local = room_ ? room_->localParticipant() : nullptr;
  if (!local) return screens;
  for (const PublicationRef& pub : local->publications) {
    if (pub->video && pub->source == TrackSource::ScreenShare && !pub->muted) screens.push_back(pub);
  }
  return screens;
}

void LiveKitVoice::stopPreviewTimer() {
  if (previewTimer_ != 0) setup_.clock->cancel(previewTimer_);
  previewTimer_ = 0;
}

// The timer runs as long as at least one own screen is shared unmuted. The first previews go out
// right when it starts, and later room changes leave a running timer alone, so they do not cause
// extra captures.
void LiveKitVoice::syncPreviewTimer() {
  if (previewScreens().empty()) {
    stopPreviewTimer();
    return;
  }
  if (previewTimer_ != 0) return;
  QPointer<LiveKitVoice> self(this);
  previewTimer_ = setup_.clock->periodic(45'000, [self] {
    if (self) loggedStep(self->sendScreenPreviews(), "Kivora screen preview failed: ");
  });
  loggedStep(sendScreenPreviews(), "Kivora screen preview failed: ");
}

QCoro::Task<void> LiveKitVoice::sendScreenPreviews() {
  MediaRoom* r = room_.get();
  // A pass slower than the 45-second period would overlap the next, so a second one returns at
  // once.
  if (!r || r->connection() != RoomConnection::Connected || sendingPreviews_) co_return;
  QPointer<LiveKitVoice> self(this);
  sendingPreviews_ = true;
  std::vector<PublicationRef> screens = previewScreens();
  // At most ten screens are captured in one pass.
  if (screens.size() > 10) screens.resize(10);
  for (const PublicationRef& pub : screens) {
    if (!pub->track) continue;
    std::optional<QByteArray> png;
    bool failed = false;
    try {
      png = co_await r->captureScreenPreview(pub->track);
    } catch (...) {
      failed = true;
    }
    if (!self) co_return;
    if (room_.get() != r || r->connection() != RoomConnection::Connected) {
      sendingPreviews_ = false;
      co_return;
    }
    if (failed || !png) continue;
    const std::vector<PublicationRef> now = previewScreens();
    // The screen may have been unpublished or muted while it was being captured; its picture must
    // not go out then.
    if (std::find(now.begin(), now.end(), pub) == now.end()) continue;
    QByteArray packet;
    try {
      packet = ScreenPreview{pub->sid, *png}.encode();
    } catch (const std::exception&) {
      // A picture that cannot be encoded costs only that screen its preview; the others still
      // follow.
      continue;
    }
    try {
      co_await r->publishData(packet, QStringLiteral("kivora.screen-preview.v1"));
    } catch (...) {
    }
    if (!self) co_return;
    if (room_.get() != r) break;
  }
  // Cleared on every way out, or no later pass would ever run.
  sendingPreviews_ = false;
}

void LiveKitVoice::onData(const QByteArray& payload, const QString& topic, const QString& sender) {
  if (topic != QLatin1String("kivora.screen-preview.v1") || sender.isEmpty() || !room_) return;
  const std::optional<ScreenPreview> preview = ScreenPreview::decode(payload);
  if (!preview) return;
  // A preview is marked as allowed only if its sender currently publishes that very screen,
  // unmuted and open to this user. Participants therefore cannot supply pictures for each other's
  // screens.
  bool allowed = false;
  if (ParticipantRef p = remoteParticipant(sender)) {
    for (const PublicationRef& pub : p->publications) {
      if (pub->video && pub->sid == preview->sourceId && pub->source == TrackSource::ScreenShare &&
          pub->subscriptionAllowed && !pub->muted)
        allowed = true;
    }
  }
  if (previewCache_->accept(sender, *preview, allowed)) notifyListeners();
}

// --- volumes --------------------------------------------------------------------------

QCoro::Task<void> LiveKitVoice::volume(QString userId, double volume) {
  participantAudio_.set(userId, volume);
  // Written back to the options as well, because leaving clears the live table and the next join
  // loads it from there.
  options_["participant_audio"] = participantAudio_.toJson();
  co_await applyVolumes();
}

QCoro::Task<void> LiveKitVoice::streamVolume(QString userId, double volume) {
  participantAudio_.setStream(userId, volume);
  // Volumes set for single screens would take precedence over this one, so the person's are
  // removed.
  screenPublicationVolumes_.remove(userId);
  options_["participant_audio"] = participantAudio_.toJson();
  co_await applyVolumes();
}

// Sets the volume of one screen's audio, for people who share several. The audio has to be paired
// with a screen; otherwise, or for a non-finite volume, it throws and nothing is stored. Other
// values are clamped, so 3.0 becomes 2.0.
QCoro::Task<void> LiveKitVoice::screenPublicationVolume(QString userId, QString audioSid, double volume) {
  ParticipantRef person = remoteParticipant(userId);
  PublicationRef publication;
  if (person) {
    for (const PublicationRef& pub : person->publications) {
      if (isAudioPublication(pub) && pub->sid == audioSid) {
        publication = pub;
        break;
      }
    }
  }
  bool paired = false;
  if (publication && std::isfinite(volume)) {
    const QHash<QString, QString> bindings = screenAudioBindings(roomPublicationInfos(*person));
    for (const QString& sid : bindings) paired = paired || sid == audioSid;
  }
  if (!paired) throw std::logic_error("Screen audio publication unavailable");
  // The publication is stored with the volume, which ties the setting to that object and not
  // merely to its sid.
  screenPublicationVolumes_[userId][audioSid] = {publication, std::clamp(volume, 0.0, 2.0)};
  QPointer<LiveKitVoice> self(this);
  co_await applyVolumes();
  if (self) notifyListeners();
}

std::optional<double> LiveKitVoice::screenPublicationVolumeFor(const QString& userId, const QString& audioSid) const {
  auto byUser = screenPublicationVolumes_.constFind(userId);
  if (byUser == screenPublicationVolumes_.constEnd()) return std::nullopt;
  auto entry = byUser->constFind(audioSid);
  if (entry == byUser->constEnd()) return std::nullopt;
  ParticipantRef person = remoteParticipant(userId);
  if (!person) return std::nullopt;
  for (const PublicationRef& pub : person->publications) {
    // A publication replaced under the same sid does not inherit the old volume.
    if (isAudioPublication(pub) && pub == entry->first) return entry->second;
  }
  return std::nullopt;
}

QCoro::Task<void> LiveKitVoice::applyVolumes() { co_await volumeRunner_.request(); }

// Collects all received audio tracks, drops notes about those that went, then sets each volume
// that differs from the last one applied. Tracks can change during the waits, so each is checked
// before and after its call, and a mismatch asks the runner for another pass.
QCoro::Task<void> LiveKitVoice::volumePass() {
  QPointer<LiveKitVoice> self(this);
  MediaRoom* r = room_.get();
  if (!r) co_return;
  struct Record {
    ParticipantRef participant;
    PublicationRef publication;
    TrackRef track;
  };
  QHash<QString, QHash<QString, const RoomPublication*>> screenAudio;
  QSet<AppliedVolumes::TrackKey> live;
  QHash<const void*, TrackRef> liveTracks;
  std::vector<Record> work;
  for (const ParticipantRef& p : r->remoteParticipants()) {
    for (const PublicationRef& pub : p->publications) {
      if (!isAudioPublication(pub)) continue;
      if (pub->source == TrackSource::ScreenShareAudio) screenAudio[p->identity][pub->sid] = pub.get();
      if (pub->track) {
        live.insert(pub->track.get());
        liveTracks.insert(pub->track.get(), pub->track);
        work.push_back(Record{p, pub, pub->track});
      }
    }
  }
  appliedVolumes_.prune(live);
  appliedTracks_.removeIf([&](const auto& e) { return !live.contains(e.key()); });
  for (auto byUser = screenPublicationVolumes_.begin(); byUser != screenPublicationVolumes_.end();) {
    const QHash<QString, const RoomPublication*> noted = screenAudio.value(byUser.key());
    // A setting goes when its publication is missing or has been replaced by another object with
    // the same sid.
    byUser->removeIf([&](const auto& e) { return noted.value(e.key()) != e.value().first.get(); });
    byUser = byUser->isEmpty() ? screenPublicationVolumes_.erase(byUser) : std::next(byUser);
  }

  const auto current = [this, r](const Record& rec) {
    if (room_.get() != r) return false;
    for (const ParticipantRef& p : r->remoteParticipants()) {
      if (p != rec.participant) continue;
      for (const PublicationRef& pub : p->publications) {
        if (pub == rec.publication) return pub->track == rec.track;
      }
    }
    return false;
  };

  for (const Record& rec : work) {
    if (room_.get() != r) co_return;
    if (!current(rec)) {
      volumeRunner_.again();
      continue;
    }
    const QString& identity = rec.participant->identity;
    const bool screen = rec.publication->source == TrackSource::ScreenShareAudio;
    // Screen audio that is not watched is muted here too, which covers the time until it is
    // unsubscribed.
    const bool muted = deafened_ || (screen && !wantsPublication(*rec.participant, *rec.publication));
    double stream = participantAudio_.streamVolume(identity);
    // A volume set for this one screen takes the place of the person's general stream volume.
    if (auto byUser = screenPublicationVolumes_.constFind(identity); byUser != screenPublicationVolumes_.constEnd()) {
      if (auto e = byUser->constFind(rec.publication->sid); e != byUser->constEnd()) stream = e->second;
    }
    const double v = voiceTrackVolume(muted, screen, appVolume_, participantAudio_.volume(identity), stream);
    if (!appliedVolumes_.changed(rec.track.get(), v)) continue;
    std::exception_ptr failure;
    try {
      co_await r->setTrackVolume(rec.track, v);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
      // An error from a replaced room no longer matters, and one caused by a track that changed
      // leads to another pass. Any other error goes to the caller.
      if (room_ && room_.get() != r) co_return;
      if (room_.get() == r && !current(rec)) {
        volumeRunner_.again();
        continue;
      }
      std::rethrow_exception(failure);
    }
    if (room_.get() != r) co_return;
    if (current(rec)) {
      // Noted only after the call succeeded, so a failed volume still counts as changed next time.
      // The track is held as well: volumes are keyed by its address, which a new track could
      // otherwise reuse and be taken for already set.
      appliedVolumes_.store(rec.track.get(), v);
      appliedTracks_.insert(rec.track.get(), rec.track);
    } else {
      volumeRunner_.again();
    }
  }
}

}  // namespace kivora
