#pragma once
// Voice: voice states, calls, media chains, live, sounds and games. The area
// owns the voice facade, the call engine and the media services the root
// receives, and the only way to change the user's voice and call state.
// Definitions, one concern per file:
//   voice_area.cpp     construction, engines and services, activity, reset and dispose
//   media.cpp          the media and voice request chains, admission, hand-over
//   voice_channel.cpp  voice states, own moderation, mute and deafen, leaving, media hand-over
//   calls.cpp          the ringing and the current call, call events, hang-up
//   live.cpp           the people who are live now
//   sounds.cpp         event sounds and the soundboard
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/serial_chain.h"
#include "model/json.h"
#include "model/ordered_map.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "services/voice/participant_audio.h"
#include "state/kivora_services.h"
#include "state/state_area.h"

namespace kivora {

class VoiceArea final : public StateArea {
  Q_OBJECT
 public:
  static constexpr qint64 kRingMs = 45'000;
  static constexpr int kHandledCallsKept = 200;

  // Takes the voice facade and, out of `services`, every voice-side service
  // (the standby forms for those left empty).
  VoiceArea(KivoraState& root, std::unique_ptr<AdaptiveVoice> engine, KivoraServices& services);
  ~VoiceArea() override;

  // ---- data -------------------------------------------------------------------
  // The current direct call and the ringing one (service call records).
  const std::optional<Json>& call() const { return call_; }
  const std::optional<Json>& incomingCall() const { return incomingCall_; }
  // The joined voice or stage channel.
  const std::optional<Channel>& voiceChannel() const { return voiceChannel_; }
  // Every known voice state, by channel id.
  const QHash<QString, std::vector<Json>>& voiceStates() const { return voiceStates_; }
  qint64 voiceStatesRevision() const { return voiceStatesRevision_; }
  bool selfMute() const { return selfMute_; }
  bool selfDeaf() const { return selfDeaf_; }
  // The media ownership id this device holds for its call or voice media.
  const std::optional<QString>& heldMediaOwnership() const { return heldMediaOwnership_; }
  const OrderedMap<QString, Json>& liveNow() const { return liveNow_; }
  qint64 liveNowRevision() const { return liveNowRevision_; }
  const ParticipantAudio& participantVolumes() const { return participantVolumes_; }
  // Calls that ended or whose notification was cancelled, oldest first: never
  // rung or made current again.
  const QStringList& handledCalls() const { return _handledCalls_; }
  // Call signals that wait for the call engine to take the current call.
  const std::vector<Json>& pendingCallSignals() const { return _pendingCallSignals_; }

  // ---- engines and services -----------------------------------------------------
  AdaptiveVoice& engine() const { return *engine_; }
  NoiseSuppression& noiseSuppression() const { return *noiseSuppression_; }
  P2PCall& callEngine() const { return *callEngine_; }
  CallPresentation& callPresentation() const { return *callPresentation_; }
  // Made on first use.
  AudioDucking& audioDucking();
  GlobalPushToTalk& pushToTalk() const { return *pushToTalk_; }
  GameLibrary& gameLibrary() const { return *gameLibrary_; }
  // None before the first bootstrap.
  ActivityService* activityService() const { return activityService_.get(); }

  // ---- media chains and ownership (media.cpp) ---------------------------------------
  // Bumped by every voice join past its checks, every call start and accept:
  // a queued call operation that finds it moved ends without effect.
  qint64 mediaGeneration() const { return mediaGeneration_; }
  qint64 voiceGeneration() const { return _voiceGeneration_; }
  // Operations on the media chain that have not completed yet.
  int pendingMediaOperations() const { return pendingMediaOperations_; }
  // Runs `action` after every media operation queued before it; the caller
  // sees its failure, the chain goes on.
  QCoro::Task<void> _serializeMedia(std::function<QCoro::Task<void>()> action);
  // The same for voice requests (join, state, leave), on their own chain.
  template <typename T>
  QCoro::Task<T> _voiceRequest(std::function<QCoro::Task<T>()> action) {
    return _voiceRequestChain_.run(std::move(action));
  }
  // POST `admissionPath` with `body`. When another device holds the account's media
  // session, fails with MediaTransferRequired carrying the take-over of the
  // session the service names, or `retry` when it names none.
  QCoro::Task<Json> _admitMedia(QString admissionPath, Json body, std::function<QCoro::Task<void>()> retry);
  // Takes over here the session an "active_call" map describes.
  QCoro::Task<void> _transferExistingMedia(Json active);
  // user id ":" "call:" call id | "voice:" channel id ":" ownership id; none
  // without a call or a joined voice channel. Equal keys mean one session.
  std::optional<QString> mobileCallSession() const;
  // Lets a voice step run on its own; its failure is only written down.
  void _voiceBackground(QCoro::Task<void>&& task);
  // Nothing to stop on the desktop.
  QCoro::Task<void> stopMobileVoiceService() { co_return; }
  // Joins a guild voice or stage channel, `transfer` taking the session
  // over from another device.
  QCoro::Task<void> joinVoice(Channel channel, bool transfer = false);

  // ---- voice channel (voice_channel.cpp) ------------------------------------------
  // Whether the user listens in a stage's audience, has the screen share
  // blocked or is deafened by the server, from the own voice state.
  bool stageAudience() const;
  bool serverScreenBlocked() const;
  bool serverDeafened() const;
  // Makes `channel` the joined voice channel (the join's admission brings it).
  void enterVoiceChannel(Channel channel);
  // The media ownership the service granted this device for its call or
  // voice media.
  void holdMediaOwnership(QString ownershipId);
  QCoro::Task<void> leaveVoice(bool server = true);
  QCoro::Task<void> toggleMute();
  QCoro::Task<void> toggleDeaf();
  // A voice state event ("VOICE_STATE_UPDATE" when `update`): one state per
  // user, kept under its channel; the facade hears the joined channel's
  // states, and an own update or another person's coming and going there
  // starts the own moderation or an event sound. No notification: the
  // dispatcher's frame brings it.
  void receiveVoiceState(const Json& state, bool update);
  // The voice states a channel's own request answered, replacing its list.
  void storeVoiceStates(const QString& channelId, std::vector<Json> states);
  // Loads the voice states of a guild's voice channels.
  QCoro::Task<void> _loadVoiceStates(Guild guild);
  // Prepares the voice engine's connection for a channel about to be shown;
  // failures are swallowed.
  QCoro::Task<void> warmVoiceConnection();
  // Stage moderation of the own voice: the microphone of an audience
  // listener, a screen share the server blocked.
  QCoro::Task<void> silenceStageAudience();
  QCoro::Task<void> stopModeratedScreen();
  // Another device of this account took the media over ("MEDIA_SESSION_TRANSFER"):
  // the call ends and the voice channel is left here, after any join or
  // hang-up already queued on the media chain.
  QCoro::Task<void> receiveMediaTransfer(Json payload);
  // The gateway is back: the call engine and the facade reconnect their
  // peers, on the call-event chain.
  QCoro::Task<void> reconnectMedia();
  // The signed-in user's stored per-participant volumes.
  void restoreParticipantVolumes(const Json& stored);

  // ---- calls (calls.cpp) ------------------------------------------------------------
  // Makes `call` the ringing call for 45 s; the ringtone and the desktop
  // alert are the caller's.
  void ring(Json call);
  // Makes `call` the current call, unless it already ended here; true when
  // it did.
  bool makeCallCurrent(Json call);
  // An announced incoming call ("CALL_CREATE").
  QCoro::Task<void> receiveCall(Json payload);
  // A call launched from a notification {"call_id", "action"}.
  QCoro::Task<void> handleCallLaunch(Json launch);
  QCoro::Task<void> receiveCallUpdate(Json payload);
  QCoro::Task<void> receiveCallSignal(Json payload);
  // The call ended on the service: remembered as handled, it stops ringing
  // or is hung up here.
  QCoro::Task<void> endCall(QString callId);
  // The same for the payload's "call_id"; nothing without one.
  QCoro::Task<void> cancelCallNotification(Json payload);
  // A copy of a call record whose participants all carry a user object.
  Json _normalizeCall(const Json& record) const;
  QCoro::Task<void> _hangUp(bool server = true);
  // Hangs up on the media chain.
  QCoro::Task<void> hangUp();
  QCoro::Task<void> _clearIncoming();
  // Queues a step on the call-event chain. A failing step sets the state's
  // failure text and notifies; the chain goes on.
  void queueCallEvent(std::function<QCoro::Task<void>()> step);

  // ---- live (live.cpp) -----------------------------------------------------------------
  void applyLiveState(const Json& payload);
  QCoro::Task<void> refreshLiveNow();
  // The same, unless the last fetch is younger than `staleMs`.
  QCoro::Task<void> refreshLiveNowIfStale(qint64 staleMs);

  // ---- sounds (sounds.cpp) ---------------------------------------------------------------
  // A soundboard sound played in a channel ("voice_sound").
  void receiveVoiceSound(const Json& payload);
  // An event sound ("join", "leave") for a user.
  QCoro::Task<void> voiceSound(QString name, QString userId);
  // Plays soundboard favourite `slot` (0 to 8) in a voice channel or call.
  QCoro::Task<void> playSoundboardShortcut(int slot);
  void _applySavedSounds();

  // ---- engines, activity and sign-out (voice_area.cpp) -------------------------------------
  void _configureDucking();
  void _voiceChanged();
  void _noiseChanged();
  // Makes the game activity service on first use and starts it.
  QCoro::Task<void> startActivity();
  // Switches the game activity scan on or off (nothing before the start).
  QCoro::Task<void> setActivityScanning(bool on);
  // Steps the voice-state revision for a change nobody pinned down.
  void invalidate();
  // The service refused the session: the call, the ringing and the voice
  // channel end here without telling it.
  QCoro::Task<void> endMediaLocally();
  void forgetAccount() override;
  void dispose() override;

 private:
  const Json* ownVoiceState() const;
  QCoro::Task<void> _ownModeration();
  QCoro::Task<void> _mediaTaken(Json payload);
  void rememberHandledCall(const QString& callId);
  QCoro::Task<void> _leaveAndDisposeVoice();

  std::optional<Json> call_;
  std::optional<Json> incomingCall_;
  std::optional<Channel> voiceChannel_;
  QHash<QString, std::vector<Json>> voiceStates_;
  qint64 voiceStatesRevision_ = 0;
  bool selfMute_ = false;
  bool selfDeaf_ = false;
  std::optional<QString> heldMediaOwnership_;
  OrderedMap<QString, Json> liveNow_;
  qint64 liveNowRevision_ = 0;
  ParticipantAudio participantVolumes_;
  std::unique_ptr<GlobalPushToTalk> pushToTalk_;
  std::unique_ptr<GameLibrary> gameLibrary_;
  std::unique_ptr<ActivityService> activityService_;
  ScopedTimer _ringTimer_;
  SerialChain _callEventChain_;
  SerialChain _mediaChain_;
  SerialChain _voiceRequestChain_;
  qint64 mediaGeneration_ = 0;
  int pendingMediaOperations_ = 0;
  QStringList _handledCalls_;
  std::vector<Json> _pendingCallSignals_;
  qint64 _voiceGeneration_ = 0;

  std::unique_ptr<AdaptiveVoice> engine_;
  std::unique_ptr<NoiseSuppression> noiseSuppression_;
  std::unique_ptr<P2PCall> callEngine_;
  std::unique_ptr<CallPresentation> callPresentation_;
  std::unique_ptr<AudioDucking> audioDucking_;
  // The ducking the composition offered, taken on first use.
  std::unique_ptr<AudioDucking> offeredDucking_;
  bool duckingSupported_ = false;
  std::function<std::unique_ptr<ActivityService>(ActivityService::OnActivity)> makeActivityService_;
};

}  // namespace kivora
