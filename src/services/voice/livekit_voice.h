#pragma once
// The media-server engine: one voice session in a room of the media server.
// It joins with what the service handed out, opens the microphone (through
// the voice-activity gate unless push-to-talk), decides itself which remote
// publications it receives, and sets every received track's playback volume.
// Every step after an await checks that the session, room or revision it
// started with is still current and otherwise ends quietly.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/coalescing_runner.h"
#include "model/async/shared_task.h"
#include "model/json.h"
#include "platform/desktop_sources.h"
#include "services/capture/camera_effect_options.h"
#include "services/capture/screen_preview.h"
#include "services/capture/source_publication_gate.h"
#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/applied_volumes.h"
#include "services/voice/livekit/media_room.h"
#include "services/voice/participant_audio.h"
#include "services/voice/voice_activity_gate.h"

namespace kivora {

// The device list of the system, shared by every engine: a slow enumeration
// never overwrites a newer list that a change notification brought.
class VoiceDeviceCache {
 public:
  explicit VoiceDeviceCache(MediaDeviceSource* source) : source_(source) {}
  QCoro::Task<std::vector<MediaDevice>> devices();
  int generation() const { return generation_; }

 private:
  QCoro::Task<std::vector<MediaDevice>> load();
  MediaDeviceSource* source_;
  std::optional<std::vector<MediaDevice>> devices_;
  SharedTask<std::vector<MediaDevice>> loading_;
  QMetaObject::Connection changes_;
  int generation_ = 0;
};

struct LiveKitVoiceSetup {
  Clock* clock = nullptr;
  // Lets the screen render before heavy media work.
  std::function<QCoro::Task<void>()> yieldFrame;
  RoomFactory roomFactory;
  // A new voice-activity gate; none: the microphone is sent ungated.
  std::function<std::unique_ptr<VoiceActivityGate>()> gateFactory;
  std::shared_ptr<VoiceDeviceCache> devices;
  // The desktop's screens and windows; none: nothing can be shared by
  // choice (a share with sound and extra screens are refused).
  std::shared_ptr<DesktopSourceLister> desktopSources;
};

struct ConnectCompletion;

// Its owner deletes it with deleteLater(): a room's callback may be on the
// stack when a leave completes.
class LiveKitVoice : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kWarmUpIntervalMs = 30'000;

  explicit LiveKitVoice(LiveKitVoiceSetup setup, QObject* parent = nullptr);
  ~LiveKitVoice() override;

  // No listener hears of it any more and its timers stop; a session still
  // running is left by the owner first.
  void dispose();
  QCoro::Task<void> prepareConnection();
  QCoro::Task<void> join(Json answer, bool muted);
  QCoro::Task<void> leave();
  // A fresh engine for the next session, warm-up address included.
  std::unique_ptr<LiveKitVoice> newSession() const;
  QCoro::Task<void> configure(Json options);
  QCoro::Task<std::vector<MediaDevice>> devices();

  QCoro::Task<void> microphone(bool enabled);
  // std::invalid_argument for a gain outside 0..2; std::runtime_error
  // "Microphone capture gain is unavailable" without a gain stage.
  QCoro::Task<void> microphoneGain(double gain);
  void silence();
  QCoro::Task<void> deafen(bool value);

  QCoro::Task<void> volume(QString userId, double volume);
  QCoro::Task<void> streamVolume(QString userId, double volume);
  // std::logic_error "Screen audio publication unavailable" unless the audio
  // is paired with one of that person's screens.
  QCoro::Task<void> screenPublicationVolume(QString userId, QString audioSid, double volume);
  std::optional<double> screenPublicationVolumeFor(const QString& userId, const QString& audioSid) const;

  // The user's cameras and screens. Failures: std::logic_error "Voice
  // source unavailable" (no connected room, or video not allowed), "Voice
  // session ended" (the room changed or the start was cancelled), the
  // publication gate's "Publication already in progress" and "Publication
  // limit reached"; a share fails with "Use addScreenSource for additional
  // screens" while a screen is published, and with "Shared audio requires
  // an explicitly selected source" for system audio of a source that is not
  // listed. A failed or cancelled start leaves nothing published.
  // `frontCamera` none: the "video_device" option decides.
  QCoro::Task<void> camera(bool enabled, std::optional<bool> frontCamera = std::nullopt);
  QCoro::Task<void> switchCamera();
  QCoro::Task<void> addCameraSource(QString deviceId);
  QCoro::Task<void> share(bool enabled, ShareOptions options);
  QCoro::Task<void> removeSource(QString sid);
  // An extra screen or window, without sound; std::invalid_argument "An
  // exact screen or window is required" for a blank id and "The selected
  // screen or window is no longer available" for one not listed, then the
  // failures of the camera's start above.
  QCoro::Task<void> addScreenSource(QString sourceId);
  bool frontCamera() const { return frontCamera_; }
  // std::invalid_argument "Invalid camera background" for options that do
  // not validate (nothing changes then). Kept for the session: cameras
  // started later are captured with them; a leave resets them.
  QCoro::Task<void> setCameraEffects(CameraEffectOptions options);
  const CameraEffectOptions& cameraEffects() const { return cameraEffects_; }
  // Whether a local camera or screen-share publication is unmuted.
  bool publishesCamera() const;
  bool publishesScreen() const;
  // The desktop's screens and windows with 480 x 270 thumbnails; empty
  // without a lister (or where the desktop shows none).
  QCoro::Task<std::vector<DesktopCaptureSource>> sources();
  // A listed source's JPEG thumbnail; empty when it is not listed or its
  // picture is not an acceptable JPEG.
  QCoro::Task<QByteArray> thumbnail(QString sourceId);
  // The screen publication whose share carries the screen's audio.
  const std::optional<QString>& screenAudioOwner() const { return screenAudioOwner_; }

  // std::logic_error "Screen publication unavailable" when nobody in the
  // room publishes that screen.
  QCoro::Task<void> watchScreen(QString sid, bool watch);

  // One participant's statistics; none without a connected room, for
  // someone not in it, or when the room or their tracks changed meanwhile.
  QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString identity);
  // The reports of the sender of every local track, then of the receiver of
  // every remote one; none without a connected room, or when the room or
  // the session changed meanwhile.
  QCoro::Task<std::optional<std::vector<ConnectionStat>>> mediaStatistics();

  bool connected() const;
  QString quality() const;
  bool videoAllowed() const;
  double inputLevel() const;
  std::vector<VoicePerson> participants() const;
  std::vector<VoicePublication> localPublications() const;
  const std::optional<QString>& microphoneError() const { return microphoneError_; }
  const std::optional<QString>& serverHost() const { return serverHost_; }
  const Json& options() const { return options_; }
  const Json& limits() const { return limits_; }
  bool deafened() const { return deafened_; }
  double appVolume() const { return appVolume_; }
  const ParticipantAudio& participantAudio() const { return participantAudio_; }
  MediaRoom* room() const { return room_.get(); }
  qint64 screenStopRevision() const { return screenStopRevision_; }
  qint64 cameraStopRevision() const { return cameraStopRevision_; }
  // A local screen-audio publication exists.
  bool screenAudioActive() const;
  // Whether the gate decides over the published microphone right now.
  bool gateActive() const { return gateActive_; }
  VoiceActivityGate* gate() const { return gate_.get(); }
  bool microphoneEnabled() const { return microphoneEnabled_; }
  bool microphoneWanted() const { return microphoneWanted_; }

  // The subscription policy: voices and cameras always; a screen while
  // watched; a screen's audio while its screen is watched.
  bool wantsPublication(const RoomParticipant& participant, const RoomPublication& publication) const;
  // Completes when no further pass is pending.
  QCoro::Task<void> syncSubscriptions();
  QCoro::Task<void> applyVolumes();
  // Sends a preview of each of the user's unmuted screens (at most 10) to
  // the room; runs every 45 s while the user shares one.
  QCoro::Task<void> sendScreenPreviews();
  bool previewTimerRunning() const { return previewTimer_ != 0; }
  // The screen publications whose video quality was set, by the last pass.
  std::size_t tunedScreens() const { return highQuality_.size(); }
  int volumePasses() const { return volumeRunner_.passes(); }

 Q_SIGNALS:
  void notified();

 private:
  struct Watch {
    QString group;
    QString identity;
  };

  void notifyListeners() {
    if (!disposed_) emit notified();
  }
  void onRoomChanged();
  // A local publication's capture failed: the engine ends it as the user's
  // stop would, and the state hears that the camera or the share went.
  void onCaptureEnded(PublicationRef publication);
  static QCoro::Task<void> endFailedCapture(QPointer<LiveKitVoice> self, QPointer<MediaRoom> room,
                                            PublicationRef publication);
  void onData(const QByteArray& payload, const QString& topic, const QString& sender);
  QCoro::Task<void> connectRoom(MediaRoom* room, QString url, QString token, RoomConnectOptions options);
  QCoro::Task<void> warmUp(QString url);
  QCoro::Task<void> onGateChange(MediaRoom* room, qint64 revision, bool open);
  QCoro::Task<void> subscriptionPass();
  QCoro::Task<void> volumePass();
  static QCoro::Task<void> reconcileOf(QPointer<LiveKitVoice> self);
  static QCoro::Task<void> gateChangeOf(QPointer<LiveKitVoice> self, MediaRoom* room, qint64 revision, bool open);
  void restoreWatched(MediaRoom* room);
  std::vector<PublicationRef> previewScreens() const;
  void syncPreviewTimer();
  void stopPreviewTimer();
  ParticipantRef remoteParticipant(const QString& identity) const;
  bool stillRemote(MediaRoom* room, const ParticipantRef& participant) const;
  PublicationRef localMicrophone() const;
  MicrophoneCaptureOptions captureOptions() const { return microphoneCaptureOptions(options_); }
  std::unique_ptr<VoiceActivityGate> takeGate();
  QCoro::Task<void> publishSource(bool screen, VideoPublishOptions capture);
  QCoro::Task<void> stopSources(MediaRoom* room, TrackSource source);
  QCoro::Task<void> stopScreenAudio(MediaRoom* room, std::optional<QString> owner, std::vector<QString> sids);
  QCoro::Task<std::optional<QString>> cameraDevice(bool front, bool useOption);
  // A configure that changed "video_device" captures a running camera anew
  // on the new device.
  QCoro::Task<void> followVideoDevice(MediaRoom* room, Json previous, qint64 configureRevision);
  // Forgets every camera and screen start under way (a leave).
  void endSources();
  // The screen that owns the shared audio went (by any path): its audio
  // publications go too, once per room however many changes arrive.
  void reconcileScreenAudio();
  std::set<MediaRoom*> screenAudioCleanups_;

  LiveKitVoiceSetup setup_;
  bool disposed_ = false;
  qint64 session_ = 0;
  std::optional<QString> url_;
  std::optional<qint64> warmedAtMs_;
  SharedTask<void> warmUp_;
  std::unique_ptr<MediaRoom> room_;
  // The running connect of a room, present only while it is in flight.
  std::map<MediaRoom*, std::shared_ptr<ConnectCompletion>> connecting_;
  QHash<QString, Watch> watchedScreens_;
  std::map<PublicationRef, bool> requestedSubscriptions_;
  std::map<PublicationRef, bool> highQuality_;
  CoalescingRunner subscriptionRunner_{[this] { return subscriptionPass(); }};
  std::optional<QString> serverHost_;
  Json options_ = Json::object();
  Json limits_ = Json::object();
  bool deafened_ = false;
  double appVolume_ = 1.0;
  qint64 screenStopRevision_ = 0;
  // Grows when a camera or a screen ended by itself (its capture failed).
  qint64 cameraStopRevision_ = 0;
  ParticipantAudio participantAudio_;
  std::unique_ptr<VoiceActivityGate> gate_;
  MediaRoom* gateRoom_ = nullptr;
  std::optional<Json> gateConfiguration_;
  bool gateActive_ = false;
  bool microphoneEnabled_ = false;
  bool microphoneWanted_ = false;
  bool reconcilingMicrophone_ = false;
  qint64 microphoneRevision_ = 0;
  std::optional<QString> microphoneError_;
  std::unique_ptr<ScreenPreviewCache> previewCache_;
  TimerId previewTimer_ = 0;
  bool sendingPreviews_ = false;
  AppliedVolumes appliedVolumes_;
  // Keeps every track keyed in appliedVolumes_ alive, so its address is
  // never taken by a new track while it is remembered.
  QHash<const void*, TrackRef> appliedTracks_;
  // identity -> audio sid -> (the publication object, its volume)
  QHash<QString, QHash<QString, std::pair<PublicationRef, double>>> screenPublicationVolumes_;
  CoalescingRunner volumeRunner_{[this] { return volumePass(); }};
  qint64 configureRevision_ = 0;
  SourcePublicationGate publicationGate_;
  bool frontCamera_ = true;
  CameraEffectOptions cameraEffects_;
  qint64 cameraRevision_ = 0;
  // A fresh token per share start; the share it belongs to is the current
  // one while it is still here.
  std::shared_ptr<int> shareToken_;
  std::optional<QString> screenAudioOwner_;
};

}  // namespace kivora
