// Construction of the voice area over its engines and services, their
// notifications, the game activity service, and what a sign-out and the end
// of the state leave of it.
#include "state/voice/voice_area.h"

#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// Moves the offered service out and leaves its pointer empty, so a second call on the same pointer
// yields the standby. Either way the caller gets an object, which is why the members filled here
// are used without null checks.
template <typename Service, typename Standby>
std::unique_ptr<Service> orStandby(std::unique_ptr<Service>& offered) {
  if (offered) return std::move(offered);
  return std::make_unique<Standby>();
}

}  // namespace

// Empties the service pointers it takes out of services. The voice engine has no standby and must
// not be null: it is dereferenced at once below.
VoiceArea::VoiceArea(KivoraState& root, std::unique_ptr<AdaptiveVoice> engine, KivoraServices& services)
    : StateArea(root),
      pushToTalk_(orStandby<GlobalPushToTalk, StandbyPushToTalk>(services.pushToTalk)),
      gameLibrary_(orStandby<GameLibrary, StandbyGameLibrary>(services.gameLibrary)),
      engine_(std::move(engine)),
      noiseSuppression_(orStandby<NoiseSuppression, StandbyNoiseSuppression>(services.noiseSuppression)),
      callEngine_(orStandby<P2PCall, StandbyP2PCall>(services.callEngine)),
      callPresentation_(orStandby<CallPresentation, StandbyCallPresentation>(services.callPresentation)),
      offeredDucking_(std::move(services.audioDucking)),
      duckingSupported_(services.duckingSupported),
      makeSoundboardPlayer_(std::move(services.soundboardPlayer)),
      makeLivePublisher_(std::move(services.livePublisher)),
      makeActivityService_(std::move(services.activityService)) {
  _ringTimer_.setClock(root.clock());
  voiceActivityTimer_.setClock(root.clock());
  thumbnailTimer_.setClock(root.clock());
  duckTimer_.setClock(root.clock());
  QObject::connect(noiseSuppression_.get(), &NoiseSuppression::notified, this, &VoiceArea::_noiseChanged);
  QObject::connect(engine_.get(), &AdaptiveVoice::notified, this, &VoiceArea::_voiceChanged);
  QObject::connect(callEngine_.get(), &P2PCall::notified, this, &VoiceArea::_voiceChanged);
  // This connection runs straight to the root, not through the area. The destructor therefore does
  // not cut it: Qt removes it with the root itself.
  QObject::connect(callPresentation_.get(), &CallPresentation::notified, &root, &KivoraState::notifyListeners);
}

// Qt would drop these connections only in the base destructor, after the members that own the
// engines are destroyed. Cutting them here also covers an area that was never disposed.
VoiceArea::~VoiceArea() {
  // The root is already gone when its children go: an engine's last
  // notification must not reach it through this area.
  engine_->disconnect(this);
  callEngine_->disconnect(this);
  noiseSuppression_->disconnect(this);
}

AudioDucking& VoiceArea::audioDucking() {
  // The offered ducking is moved out on first use; without one a standby is kept, so later calls
  // return the same object.
  if (!audioDucking_) audioDucking_ = orStandby<AudioDucking, StandbyAudioDucking>(offeredDucking_);
  return *audioDucking_;
}

// Each call builds a new player owned by the caller; the area keeps no reference to it. The
// standby takes no policy.
std::unique_ptr<SoundboardPlayer> VoiceArea::makeSoundboardPlayer(SoundboardPolicy policy) const {
  if (makeSoundboardPlayer_) return makeSoundboardPlayer_(std::move(policy));
  return std::make_unique<StandbySoundboardPlayer>();
}

SoundboardPlayer& VoiceArea::soundboardPlayer() {
  if (!soundboardPlayer_) {
    // The player may call the policy after the area is gone. The guarded pointer is then null, so
    // playing is refused and both volumes read 0.
    QPointer<VoiceArea> self(this);
    SoundboardPolicy policy;
    policy.mayPlay = [self] { return self && self->soundboardMayPlay(); };
    policy.volume = [self] { return self ? self->soundboardVolume() : 0.0; };
    policy.senderVolume = [self](const QString& userId) { return self ? self->soundboardSenderVolume(userId) : 0.0; };
    soundboardPlayer_ =
        makeSoundboardPlayer_ ? makeSoundboardPlayer_(std::move(policy)) : std::make_unique<StandbySoundboardPlayer>();
  }
  return *soundboardPlayer_;
}

LivePublisher& VoiceArea::livePublisher() {
  if (!livePublisher_) {
    QPointer<VoiceArea> self(this);
    std::function<bool()> inCallOrVoice = [self] { return self && (self->call_ || self->voiceChannel_); };
    livePublisher_ =
        makeLivePublisher_ ? makeLivePublisher_(std::move(inCallOrVoice)) : std::make_unique<StandbyLivePublisher>();
    // A broadcast's captured screen audio must not carry the call: the
    // publisher looks again at every change of the state.
    LivePublisher* publisher = livePublisher_.get();
    // Connected inside the first-use branch, so there is one connection per publisher. The area is
    // its context object, which ends it together with the publisher's owner.
    QObject::connect(&root(), &KivoraState::notified, this, [publisher] { publisher->protectCallAudio(); });
  }
  return *livePublisher_;
}

QCoro::Task<void> VoiceArea::startActivity() {
  if (!activityService_) {
    ActivityService::OnActivity onActivity = [self = QPointer<KivoraState>(&root())](const Json& activity) {
      // Checked again for each reported activity, so signing out, a guardian lock or a teen
      // account stops the sharing without rebuilding the service.
      if (!self || !self->session().user() || self->session().guardianLocked() || self->session().teen()) return;
      self->gateway().send(
          QStringLiteral("presence"),
          Json{{"status", self->desktop().settings().value("status", Json("online"))}, {"activity", activity}});
    };
    activityService_ =
        makeActivityService_ ? makeActivityService_(std::move(onActivity)) : std::make_unique<StandbyActivityService>();
  }
  co_await activityService_->start();
}

QCoro::Task<void> VoiceArea::setActivityScanning(bool on) {
  // Before startActivity has made the service the request is dropped, not remembered for later.
  if (!activityService_) co_return;
  co_await activityService_->setEnabled(on);
}

void VoiceArea::invalidate() {
  ++voiceStatesRevision_;
  revision().step();
}

QCoro::Task<void> VoiceArea::endMediaLocally() {
  QPointer<VoiceArea> self(this);
  participantVolumes_.load(Json::object());
  voiceStates_.clear();
  voiceStateIndex_.clear();
  // A QCoro task starts running when it is called, so the voice leave is already under way while
  // the hang-up is awaited; only its completion is collected last. The area may be destroyed
  // during any wait, hence the check after each one.
  QCoro::Task<void> leaving = leaveVoice(false);
  co_await _hangUp(false);
  if (!self) co_return;
  co_await _clearIncoming();
  if (!self) co_return;
  co_await std::move(leaving);
}

// Clears what belongs to the account but leaves the device-side choices selfMute_, selfDeaf_ and
// speakerphone_, and the ducking timer, as they are.
void VoiceArea::forgetAccount() {
  call_.reset();
  incomingCall_.reset();
  _ringTimer_.cancel();
  voiceActivityTimer_.cancel();
  thumbnailTimer_.cancel();
  pushToTalk_->stop();
  voiceChannel_.reset();
  joiningVoice_ = false;
  voiceLimits_ = Json::object();
  mutedBeforeStage_.reset();
  video_ = false;
  screen_ = false;
  broadcasting_ = false;
  shareSource_.reset();
  screenAudioMissing_ = false;
  heldMediaOwnership_.reset();
  // A release the service refused belongs to the account that left.
  pendingOwnershipReleases_.clear();
  voiceStates_.clear();
  voiceStateIndex_.clear();
  ++voiceStatesRevision_;
  // A hand-over, join or leave still running compares these and stops.
  ++_voiceGeneration_;
  // The generations are stepped, not set back to 0: work that started under 4 now finds 5, while a
  // reset could let an old number match again.
  ++mediaGeneration_;
  ++microphoneGainGeneration_;
  ++gameScanGeneration_;
  _handledCalls_.clear();
  _ringingCalls_.clear();
  _pendingCallSignals_.clear();
  connectedCallId_.reset();
  publishingVoiceActivity_ = false;
  publishedSpeaking_ = false;
  publishedSpeakingAt_.reset();
  lastVoiceSoundAt_.clear();
  ownSoundboardPlays_.clear();
  liveNow_.clear();
  ++liveNowRevision_;
  // Otherwise a fetch made 10 s ago for the old account would still count as fresh under the 30 s
  // of kLiveStaleMs.
  liveFetchedAt_.reset();
  installedGames_.clear();
  scanningGames_ = false;
  participantVolumes_.load(Json::object());
  revision().step();
}

// Each notifier is disconnected before it is disposed, so its last changes do not run the area's
// handlers. The function cannot wait, so the asynchronous stops are detached.
void VoiceArea::dispose() {
  QObject::disconnect(noiseSuppression_.get(), &NoiseSuppression::notified, this, &VoiceArea::_noiseChanged);
  noiseSuppression_->dispose();
  gameLibrary_->dispose();
  _ringTimer_.cancel();
  voiceActivityTimer_.cancel();
  thumbnailTimer_.cancel();
  duckTimer_.cancel();
  // The pointer is tested directly because audioDucking() would create a service just to stop it;
  // the other first-use services are treated alike.
  if (audioDucking_) detach(audioDucking_->stop(), "ducking stop");
  if (soundboardPlayer_) detach(soundboardPlayer_->dispose(), "soundboard dispose");
  if (livePublisher_) livePublisher_->dispose();
  pushToTalk_->stop();
  if (activityService_) detach(activityService_->dispose(), "activity dispose");
  QObject::disconnect(callEngine_.get(), &P2PCall::notified, this, &VoiceArea::_voiceChanged);
  QObject::disconnect(callPresentation_.get(), &CallPresentation::notified, &root(), &KivoraState::notifyListeners);
  callPresentation_->dispose();
  QObject::disconnect(engine_.get(), &AdaptiveVoice::notified, this, &VoiceArea::_voiceChanged);
  detach(_leaveAndDisposeVoice(), "voice release");
}

// Each engine is disposed only after its own close or leave has completed, the call engine first.
// If the area dies during a wait, its engines are gone too, so the remaining steps are skipped.
QCoro::Task<void> VoiceArea::_leaveAndDisposeVoice() {
  QPointer<VoiceArea> self(this);
  co_await callEngine_->close();
  if (!self) co_return;
  callEngine_->dispose();
  co_await engine_->leave();
  if (!self) co_return;
  engine_->dispose();
}

}  // namespace kivora
