#pragma once
// Voice: voice states, calls, media chains, live, sounds and games. The area
// owns the voice facade, the call engine and the media services the root
// receives, and the only way to change the user's voice and call state.
// Definitions, one concern per file:
//   voice_area.cpp            construction, engines and services, activity, reset and dispose
//   media.cpp                 the media and voice request chains, admission, hand-over both ways
//   voice_join.cpp            joining and leaving a voice channel, the facade's listener
//   voice_state_requests.cpp  the own voice state sent to the service, the derived own flags, extra sources
//   voice_states.cpp          every channel's voice states, their loading and lookup
//   voice_activity.cpp        the speaking reports and push-to-talk
//   stage.cpp                 stage roles, voice moderation, local mutes
//   calls.cpp                 placing, ringing, accepting and declining direct calls
//   call_controls.cpp         hang-up, call events, call launches, in-call controls
//   voice_controls.cpp        mute, deafen, camera, screen share and speaker in a voice channel
//   volumes.cpp               per-person volumes
//   sounds.cpp                event sounds and the soundboard
//   audio_settings.cpp        noise suppression, microphone gain and ducking
//   live.cpp                  the people who are live now, the live viewer, the publisher
//   games.cpp                 the game library, manual games and the shared play activity
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/serial_chain.h"
#include "model/json.h"
#include "model/ordered_map.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/voice_state_list.h"
#include "services/store/store_catalog_cache.h"
#include "services/voice/participant_audio.h"
#include "state/kivora_services.h"
#include "state/state_area.h"

namespace kivora {

// What the screen-share dialog asks of VoiceArea::share: the source, its
// system audio, a live broadcast with its title, the quality.
struct ShareRequest {
  bool audio = false;
  bool broadcast = false;
  QString quality = QStringLiteral("720p30");
  QString source;
  std::optional<QString> title;
};

class VoiceArea final : public StateArea {
  Q_OBJECT
 public:
  static constexpr qint64 kRingMs = 45'000;
  static constexpr int kHandledCallsKept = 200;
  static constexpr int kSeenCallsKept = 200;
  static constexpr int kVoiceStateBatch = 4;
  static constexpr qint64 kVoiceActivityTickMs = 500;
  static constexpr qint64 kVoiceActivityGapMs = 450;
  static constexpr qint64 kVoiceActivityRepeatMs = 2'000;
  static constexpr qint64 kThumbnailMs = 60'000;
  static constexpr qint64 kVoiceSoundGapMs = 1'500;
  static constexpr qint64 kOwnSoundEchoMs = 30'000;
  static constexpr qint64 kDuckTickMs = 250;
  static constexpr qint64 kLiveStaleMs = 30'000;
  static constexpr int kSoundboardFavoritesKept = 100;
  static constexpr int kManualGamesKept = 100;
  static constexpr int kGameNameGraphemes = 128;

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
  // From the start of a join until the facade joined and the deafen state is set.
  bool joiningVoice() const { return joiningVoice_; }
  // The join reply's "limits" ("max_bitrate", "max_screen" ...).
  const Json& voiceLimits() const { return voiceLimits_; }
  // Every known voice state, by channel id.
  const QHash<QString, VoiceStateList>& voiceStates() const { return voiceStates_; }
  qint64 voiceStatesRevision() const { return voiceStatesRevision_; }
  bool selfMute() const { return selfMute_; }
  bool selfDeaf() const { return selfDeaf_; }
  bool video() const { return video_; }
  bool screen() const { return screen_; }
  bool broadcasting() const { return broadcasting_; }
  const std::optional<QString>& shareSource() const { return shareSource_; }
  // The last share asked for system audio the engine does not send.
  bool screenAudioMissing() const { return screenAudioMissing_; }
  bool speakerphone() const { return speakerphone_; }
  // The media ownership id this device holds for its call or voice media.
  const std::optional<QString>& heldMediaOwnership() const { return heldMediaOwnership_; }
  // Voice ownerships whose release the service refused twice; tried again
  // when the gateway is back, forgotten with the account.
  const QStringList& pendingOwnershipReleases() const { return pendingOwnershipReleases_; }
  const OrderedMap<QString, Json>& liveNow() const { return liveNow_; }
  qint64 liveNowRevision() const { return liveNowRevision_; }
  bool liveFetchInFlight() const { return liveFetchInFlight_; }
  const ParticipantAudio& participantVolumes() const { return participantVolumes_; }
  // Calls that ended or whose notification was cancelled, oldest first: never
  // rung or made current again.
  const QStringList& handledCalls() const { return _handledCalls_; }
  // Incoming calls already announced, oldest first.
  const OrderedMap<QString, bool>& ringingCalls() const { return _ringingCalls_; }
  // Call signals that wait for the call engine to take the current call.
  const std::vector<Json>& pendingCallSignals() const { return _pendingCallSignals_; }
  // The call whose "join" sound was played.
  const std::optional<QString>& connectedCallId() const { return connectedCallId_; }
  // The installed games of the last accepted scan, and whether a scan of
  // the newest request runs.
  const std::vector<InstalledGame>& installedGames() const { return installedGames_; }
  bool scanningGames() const { return scanningGames_; }

  // ---- engines and services -----------------------------------------------------
  AdaptiveVoice& engine() const { return *engine_; }
  NoiseSuppression& noiseSuppression() const { return *noiseSuppression_; }
  P2PCall& callEngine() const { return *callEngine_; }
  CallPresentation& callPresentation() const { return *callPresentation_; }
  // Made on first use.
  AudioDucking& audioDucking();
  SoundboardPlayer& soundboardPlayer();
  // A clip player of its own under `policy` (the conversation's library
  // sounds), of the same kind as the soundboard's: it shares the one slot.
  std::unique_ptr<SoundboardPlayer> makeSoundboardPlayer(SoundboardPolicy policy) const;
  // Settings "voice"."app_volume", 0..1 (1 when unset).
  double applicationVolume() const;
  LivePublisher& livePublisher();
  GlobalPushToTalk& pushToTalk() const { return *pushToTalk_; }
  GameLibrary& gameLibrary() const { return *gameLibrary_; }
  // None before the first bootstrap.
  ActivityService* activityService() const { return activityService_.get(); }

  // ---- media chains and ownership (media.cpp) ---------------------------------------
  // Bumped by every voice join past its checks, every call start and accept:
  // a queued call operation that finds it moved ends without effect.
  qint64 mediaGeneration() const { return mediaGeneration_; }
  // Bumped by every voice join (as it makes its channel current) and every
  // leave: each step of an older join stops.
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
  // Another device of this account took the media over ("MEDIA_SESSION_TRANSFER"):
  // the call ends and the voice channel is left here, after any join or
  // hang-up already queued on the media chain.
  QCoro::Task<void> receiveMediaTransfer(Json payload);
  // The gateway is back: the call engine and the facade reconnect their
  // peers, on the call-event chain, and refused ownership releases are sent
  // again.
  QCoro::Task<void> reconnectMedia();

  // ---- joining and leaving (voice_join.cpp) -----------------------------------------
  // Joins a guild voice or stage channel, `transfer` taking the session
  // over from another device; completes when the join is done, overtaken
  // (without failure) or failed.
  QCoro::Task<void> joinVoice(Channel channel, bool transfer = false);
  // Leaves at once here: the microphone is silent and the flags are clear
  // before the first wait. Completes after the service's release (with
  // `server`), the leave sound and the window's restore.
  QCoro::Task<void> leaveVoice(bool server = true);
  // Releases a voice ownership on the service; never fails.
  QCoro::Task<void> _leaveVoiceOwnership(std::optional<QString> ownershipId, qint64 generation);
  // Prepares the facade's connection for a channel about to be shown;
  // failures are only written down.
  QCoro::Task<void> warmVoiceConnection();
  // The facade or the call engine changed: an ended share, the noise
  // status, the call overlay.
  void _voiceChanged();
  // Makes `channel` the joined voice channel without a join (a scene a
  // test or a restored place starts from).
  void enterVoiceChannel(Channel channel);
  // The media ownership the service granted this device for its call or
  // voice media.
  void holdMediaOwnership(QString ownershipId);

  // ---- own voice state (voice_state_requests.cpp) --------------------------------------
  // Sends the own voice state; a session the service lost is joined again
  // once (with `retry`), else the channel is left with "voice_unavailable".
  QCoro::Task<void> _voiceState(bool retry = true);
  // The first report after a join: one retry, a failure becomes the shell's
  // failure text.
  QCoro::Task<void> _initialVoiceState(qint64 generation);
  // The own voice state's moderator flags.
  bool serverDeafened() const;
  bool serverMuted() const;
  bool serverScreenBlocked() const;
  // Whether the user may turn on a camera, share a screen or go live now.
  bool videoAllowed() const;
  // Settings "voice", the noise options and "participant_audio".
  Json _voiceOptions() const;
  // An extra camera (`screen` false) or screen in the joined channel.
  QCoro::Task<void> addVoiceSource(bool screen, QString sourceId);
  QCoro::Task<void> removeVoiceSource(QString sourceId);

  // ---- channel voice states (voice_states.cpp) -------------------------------------------
  // A voice state event ("VOICE_STATE_UPDATE" when `update`): one state per
  // user, kept under its channel; the facade hears the joined channel's
  // states, and an own update or another person's coming and going there
  // starts the own moderation or an event sound. No notification: the
  // dispatcher's frame brings it.
  void receiveVoiceState(const Json& state, bool update);
  // The voice states a channel's own request answered, replacing its list.
  void storeVoiceStates(const QString& channelId, std::vector<Json> states);
  // Loads the voice states of a guild's voice channels, four at a time.
  QCoro::Task<void> _loadVoiceStates(Guild guild);
  // A user's voice state record; an empty map when none is held.
  const Json& voiceStateFor(const QString& userId) const;
  // Whether the user shares a screen in the joined channel or the call.
  bool participantSharing(const QString& userId) const;

  // ---- voice activity and push-to-talk (voice_activity.cpp) --------------------------------
  void _startVoiceActivity();
  QCoro::Task<void> _publishVoiceActivity();
  // Stops push-to-talk and starts it again when it applies now.
  void _configurePtt();
  bool publishedSpeaking() const { return publishedSpeaking_; }
  // A speaking report is on its way; ticks meanwhile do nothing.
  bool publishingVoiceActivity() const { return publishingVoiceActivity_; }

  // ---- stage and moderation (stage.cpp) ------------------------------------------------------
  // The user listens in a stage's audience (never during a call).
  bool stageAudience() const;
  // The stage role of a join or re-join reply.
  void _applyStageRole(const Channel& channel, const Json& reply);
  // Mutes, and stops camera and screen, after becoming audience.
  QCoro::Task<void> silenceStageAudience();
  // Ends the own screen share after a moderator's block.
  QCoro::Task<void> stopModeratedScreen();
  QCoro::Task<void> stageAction(QString action, std::optional<QString> invitedAt = std::nullopt,
                                std::optional<QString> targetUserId = std::nullopt);
  // Server mute or deafen of a member ({"mute": bool} or {"deaf": bool}).
  QCoro::Task<void> moderateVoice(QString userId, Json changes);
  QCoro::Task<void> stopParticipantScreen(QString userId);
  QCoro::Task<void> toggleParticipantMute(QString userId);
  QCoro::Task<void> toggleParticipantScreenMute(QString userId);

  // ---- calls (calls.cpp) ------------------------------------------------------------
  // Places a call in a direct message or group.
  QCoro::Task<void> startCall(Channel channel, bool transfer = false, bool video = false);
  // An announced incoming call ("CALL_CREATE").
  QCoro::Task<void> receiveCall(Json payload);
  QCoro::Task<void> acceptCall(bool transfer = false, bool video = false);
  QCoro::Task<void> declineCall();
  // The steps start and accept put on the media chain; `ticket` is the media
  // generation they were asked under.
  QCoro::Task<void> _startCall(qint64 ticket, Channel channel, bool transfer, bool video);
  QCoro::Task<void> _acceptCall(qint64 ticket, bool transfer, bool video);
  // Makes `call` the ringing call for 45 s; the ringtone and the desktop
  // alert are the caller's.
  void ring(Json call);
  // Makes `call` the current call, unless it already ended here; true when
  // it did.
  bool makeCallCurrent(Json call);
  // The call of a start or accept reply becomes the current call and the
  // engine starts it.
  QCoro::Task<void> _prepareCall(Json reply, bool video);
  // The call ended on the service: remembered as handled, it stops ringing
  // or is hung up here.
  QCoro::Task<void> endCall(QString callId);
  // The same for the payload's "call_id"; nothing without one.
  QCoro::Task<void> cancelCallNotification(Json payload);
  // A copy of a call record whose participants all carry a user object.
  Json _normalizeCall(const Json& record) const;
  QCoro::Task<void> _clearIncoming();

  // ---- hang-up, call events and in-call controls (call_controls.cpp) -----------------
  QCoro::Task<void> _hangUp(bool server = true);
  // Hangs up on the media chain.
  QCoro::Task<void> hangUp();
  // A call launched from a notification {"call_id", "action"}.
  QCoro::Task<void> handleCallLaunch(Json launch);
  QCoro::Task<void> receiveCallUpdate(Json payload);
  QCoro::Task<void> receiveCallSignal(Json payload);
  // Queues a step on the call-event chain. A failing step sets the state's
  // failure text and notifies; the chain goes on.
  void queueCallEvent(std::function<QCoro::Task<void>()> step);
  QCoro::Task<void> toggleCallMute();
  QCoro::Task<void> toggleCallCamera(std::optional<bool> frontCamera = std::nullopt);
  QCoro::Task<void> toggleCallScreen(bool audio = false, QString quality = QStringLiteral("720p30"),
                                     QString source = QString());
  // One device-side voice option: stored locally, the running engine
  // reconfigured.
  QCoro::Task<void> _setLocalCallOption(QString key, Json value);
  // Settings "voice" "app_volume", clamped to 0..1; not a number fails.
  QCoro::Task<void> setCallOutputVolume(double volume);

  // ---- in-voice controls (voice_controls.cpp) ---------------------------------------------
  QCoro::Task<void> toggleMute();
  // Mutes (or unmutes) the microphone the next join starts with.
  void setSelfMute(bool muted);
  // The voice options went to the running engine: the call engine in a
  // call, else the facade.
  QCoro::Task<void> reconfigureRunningEngine();
  // The game scan was switched off: the list empties, a running scan's
  // answer is dropped.
  void stopGameScan();
  QCoro::Task<void> toggleDeaf();
  QCoro::Task<void> toggleCamera(std::optional<bool> frontCamera = std::nullopt);
  QCoro::Task<void> switchCamera();
  // Turns the screen share on when it is off and off when it is on.
  QCoro::Task<void> share(ShareRequest request = {});
  QCoro::Task<void> _publishThumbnail();
  QCoro::Task<void> toggleVoiceSpeaker();
  QCoro::Task<void> setStreamDataSaver(bool on);
  QCoro::Task<void> watchStream(QString userId, bool watch);

  // ---- volumes (volumes.cpp) --------------------------------------------------------------
  double participantVolume(const QString& userId) const;
  double participantScreenVolume(const QString& userId) const;
  double participantScreenPublicationVolume(const QString& userId, const QString& publicationKey) const;
  QCoro::Task<void> setParticipantVolume(QString userId, double volume);
  QCoro::Task<void> setParticipantScreenVolume(QString userId, double volume);
  QCoro::Task<void> setParticipantScreenPublicationVolume(QString userId, QString publicationKey, double volume);
  // Pushes every stored volume to the running engine, streams first; stops
  // once the media session changes.
  QCoro::Task<void> _applyParticipantVolumes();
  // The signed-in user's stored per-participant volumes.
  void restoreParticipantVolumes(const Json& stored);

  // ---- sounds (sounds.cpp) ---------------------------------------------------------------
  // An event sound; with `userId` (another person came or went) at most one
  // per person per 1.5 s.
  QCoro::Task<void> voiceSound(QString name, QString userId = QString());
  void _configureAlertAudio();
  void _applySavedSounds();
  // (account sounds, device sounds) of a sounds map; values that are not
  // booleans go to neither.
  static std::pair<Json, Json> splitSounds(const Json& sounds);
  Json soundboardPreferences() const;
  QSet<QString> soundboardMutedUsers() const;
  QStringList soundboardFavorites() const;
  QCoro::Task<void> favoriteSound(QString soundId);
  QCoro::Task<void> updateSoundboard(Json changes);
  QCoro::Task<void> playSoundboard(Json sound);
  // A soundboard sound played in a channel ("voice_sound").
  void receiveVoiceSound(const Json& payload);
  // Plays soundboard favourite `slot` (0 to 8) in a voice channel or call.
  QCoro::Task<void> playSoundboardShortcut(int slot);
  // Whether the soundboard may play now, how loud, and a sender's volume.
  bool soundboardMayPlay() const;
  // The running clip is checked against the policy again (nothing before
  // the player's first use); every notification of the state does it.
  void syncSoundboardPolicy();
  double soundboardVolume() const;
  double soundboardSenderVolume(const QString& userId) const;

  // ---- noise, gain and ducking (audio_settings.cpp) ------------------------------------------
  QCoro::Task<void> setNoiseMode(QString mode);
  void _noiseChanged();
  // Settings "voice" "microphone_gain" when it is a number from 0 to 2, else 1.
  double microphoneGain() const;
  // Only the newest of quick changes is applied and stored.
  QCoro::Task<void> setMicrophoneGain(double gain);
  // One queued gain, skipped once a newer one was asked for.
  QCoro::Task<void> _applyGain(double gain, QString userId, qint64 generation);
  void _configureDucking();
  void _duckTick();
  QCoro::Task<void> updateDucking(Json changes);

  // ---- live (live.cpp) -----------------------------------------------------------------
  void applyLiveState(const Json& payload);
  QCoro::Task<void> refreshLiveNow();
  // The same, unless the last fetch is younger than `staleMs`.
  QCoro::Task<void> refreshLiveNowIfStale(qint64 staleMs);
  // The first live entry of a guild, none when nobody of it is live.
  std::optional<Json> liveForGuild(const QString& guildId) const;
  // Feeds a guild joined from a live stream to the state and opens it.
  QCoro::Task<void> openJoinedLiveGuild(Json guild);

  // ---- games (games.cpp) -----------------------------------------------------------------
  // The detected games followed by the manual ones.
  std::vector<InstalledGame> registeredGames() const;
  QCoro::Task<void> scanGameLibrary();
  QCoro::Task<void> addManualGame(QString name);
  QCoro::Task<void> removeManualGame(QString id);
  // Shares a registered game as the own "playing" activity.
  void shareGameActivity(const InstalledGame& game);
  // A manual game's name as it is stored: no control or direction marks,
  // trimmed, at most 128 user-perceived characters.
  static QString cleanGameName(const QString& name);
  // The store catalogue cache, made on first use over the preference store.
  StoreCatalogCache& storeCatalog();

  // ---- engines, activity and sign-out (voice_area.cpp) -------------------------------------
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
  QCoro::Task<void> _joinVoice(Channel channel, bool transfer);
  // The own participant of a call record, matched by its user's id.
  const Json* ownParticipant(const Json& call) const;
  bool joinCurrent(qint64 generation) const;
  bool startMuted(const Channel& channel) const;
  // The open-microphone rule of the voice controls.
  bool microphoneMayOpen() const;
  QCoro::Task<void> _ownModeration();
  QCoro::Task<void> _mediaTaken(Json payload);
  QCoro::Task<void> _afterJoin(qint64 generation);
  QCoro::Task<void> _retryOwnershipReleases();
  void rememberHandledCall(const QString& callId);
  void rememberSeenCall(const QString& callId);
  QCoro::Task<void> _leaveAndDisposeVoice();
  void publishVoiceStatesRevision();

  std::optional<Json> call_;
  std::optional<Json> incomingCall_;
  std::optional<Channel> voiceChannel_;
  bool joiningVoice_ = false;
  Json voiceLimits_ = Json::object();
  std::optional<bool> mutedBeforeStage_;
  QHash<QString, VoiceStateList> voiceStates_;
  // user id -> the channel whose list holds the user's state, and its slot
  // there; a user a loaded list found in a second list is scattered until
  // the next event about them, and looked up in every list meanwhile.
  struct VoiceStateSpot {
    QString channel;
    int slot = -1;
  };
  QHash<QString, VoiceStateSpot> voiceStateIndex_;
  QSet<QString> scatteredVoiceUsers_;
  // Reused for the ids of each voice-state event, so an event of a known
  // person in a known channel allocates only what its record needs.
  QString eventUserBuffer_;
  QString eventChannelBuffer_;
  qint64 voiceStatesRevision_ = 0;
  bool selfMute_ = false;
  bool selfDeaf_ = false;
  bool video_ = false;
  bool screen_ = false;
  bool broadcasting_ = false;
  std::optional<QString> shareSource_;
  bool screenAudioMissing_ = false;
  bool speakerphone_ = false;
  qint64 screenStopRevision_ = 0;
  qint64 cameraStopRevision_ = 0;
  std::optional<QString> heldMediaOwnership_;
  QStringList pendingOwnershipReleases_;
  OrderedMap<QString, Json> liveNow_;
  qint64 liveNowRevision_ = 0;
  bool liveFetchInFlight_ = false;
  std::optional<qint64> liveFetchedAt_;
  ParticipantAudio participantVolumes_;
  std::unique_ptr<GlobalPushToTalk> pushToTalk_;
  std::unique_ptr<GameLibrary> gameLibrary_;
  std::unique_ptr<ActivityService> activityService_;
  ScopedTimer _ringTimer_;
  ScopedTimer voiceActivityTimer_;
  ScopedTimer thumbnailTimer_;
  ScopedTimer duckTimer_;
  bool publishingVoiceActivity_ = false;
  bool publishedSpeaking_ = false;
  std::optional<qint64> publishedSpeakingAt_;
  SerialChain _callEventChain_;
  SerialChain _mediaChain_;
  SerialChain _voiceRequestChain_;
  SerialChain microphoneGainChain_;
  qint64 microphoneGainGeneration_ = 0;
  qint64 mediaGeneration_ = 0;
  int pendingMediaOperations_ = 0;
  QStringList _handledCalls_;
  OrderedMap<QString, bool> _ringingCalls_;
  std::vector<Json> _pendingCallSignals_;
  std::optional<QString> connectedCallId_;
  qint64 _voiceGeneration_ = 0;
  QHash<QString, qint64> lastVoiceSoundAt_;
  QHash<QString, qint64> ownSoundboardPlays_;
  std::optional<bool> lastNeuralActive_;
  std::optional<bool> duckingActive_;
  std::vector<InstalledGame> installedGames_;
  bool scanningGames_ = false;
  qint64 gameScanGeneration_ = 0;
  std::unique_ptr<StoreCatalogCache> storeCatalog_;

  std::unique_ptr<AdaptiveVoice> engine_;
  std::unique_ptr<NoiseSuppression> noiseSuppression_;
  std::unique_ptr<P2PCall> callEngine_;
  std::unique_ptr<CallPresentation> callPresentation_;
  std::unique_ptr<AudioDucking> audioDucking_;
  // The ducking, soundboard player and live publisher the composition
  // offered, taken on first use.
  std::unique_ptr<AudioDucking> offeredDucking_;
  bool duckingSupported_ = false;
  std::function<std::unique_ptr<SoundboardPlayer>(SoundboardPolicy)> makeSoundboardPlayer_;
  std::unique_ptr<SoundboardPlayer> soundboardPlayer_;
  std::function<std::unique_ptr<LivePublisher>(std::function<bool()>)> makeLivePublisher_;
  std::unique_ptr<LivePublisher> livePublisher_;
  std::function<std::unique_ptr<ActivityService>(ActivityService::OnActivity)> makeActivityService_;
};

}  // namespace kivora
