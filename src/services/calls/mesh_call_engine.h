#pragma once
// The peer-to-peer call engine: one session at a time of a direct call (REST
// prefix "/calls") or a peer-to-peer voice room ("/voice/p2p"), as a mesh of
// at most three remote users. It captures the microphone, signals through
// the service, guards each connection with its ICE watchdog (one restart,
// then the media server), keeps the service's heartbeat and merges the
// service's call updates. Every await re-checks the session's generation, so
// a close wins over whatever was still under way.
#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/json.h"
#include "services/calls/call_adaptation.h"
#include "services/calls/call_capture.h"
#include "services/calls/call_escalation.h"
#include "services/calls/call_media.h"
#include "services/calls/call_mesh.h"
#include "services/calls/ice_watchdog.h"
#include "services/calls/media_totals.h"
#include "services/calls/p2p_call_interface.h"
#include "services/calls/screen_watch.h"
#include "services/capture/screen_preview.h"
#include "services/calls/speech_meter.h"

namespace kivora {

class MeshCallEngine final : public P2PCall {
  Q_OBJECT
 public:
  static constexpr qint64 kHeartbeatMs = 30'000;
  static constexpr qint64 kSampleMs = 2'000;
  static constexpr qint64 kSpeechMs = 400;
  // How long a voice room's link stays bad before the room moves.
  static constexpr qint64 kBadLinkEscalationMs = 12'000;

  // One JSON request to the service (method, path, body or none).
  using Requests = std::function<QCoro::Task<Json>(QString method, QString path, std::optional<Json> body)>;
  // The media-server engine the session moves to; none while there is none.
  using MediaServerProvider = std::function<CallMediaServer*()>;

  MeshCallEngine(Requests requests, Clock& clock, CallMediaEngine* media, MediaServerProvider sfu,
                 QString apiPrefix = QStringLiteral("/calls"), QObject* parent = nullptr);
  ~MeshCallEngine() override;
  // The engine keeps `media` (the one given at construction) for its life.
  void adoptMedia(std::unique_ptr<CallMediaEngine> media);

  QString id() const override;
  QString mode() const override;
  bool microphoneMuted() const override { return muted_; }
  bool deafened() const override { return deafened_; }
  bool speakerOn() const override { return speakerOn_; }
  bool started() const override { return started_; }
  QString pathLabel() const override { return pathLabel_; }
  QString selfId() const override { return selfId_; }
  QStringList peerIds() const override { return mesh_.peerIds(); }
  std::optional<QString> quality() const override { return quality_; }
  bool localSpeaking() const override { return localSpeech_.speaking(); }
  bool peersSpeaking() const override;
  // The local user's speech level 0..1, and a peer's.
  double level() const override { return localSpeech_.level(); }
  bool peerSpeaking(const QString& userId) const override;
  double peerLevel(const QString& userId) const override;
  QString peerQuality(const QString& userId) const override;
  std::optional<QString> remoteVideo(const QString& userId, bool screen) const override;
  std::unique_ptr<VideoFrameTap> tapVideo(const QString& trackId) override;
  std::unique_ptr<VideoRenderer> createVideoRenderer() override;
  bool screenWatched(const QString& screenId) const override { return screenWatch_.watched().contains(screenId); }
  std::optional<QByteArray> screenPreview(const QString& userId, const QString& screenId) const override {
    return screenPreviews_.get(userId, screenId);
  }
  bool peerScreenAudio(const QString& userId) const override;
  QString cameraStream() const override { return cameraTracks().value(0); }
  QString screenStream() const override { return screenTracks().value(0); }
  bool screenAudioActive() const override { return !screenAudioTracks().isEmpty(); }
  QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString userId) override;
  // A peer's last quality sample (empty before the first).
  Json lastSample(const QString& userId) const;
  // The bytes sent to and received from each owner since the session began.
  const MediaTotals& mediaTotals() const { return totals_; }

  QCoro::Task<void> begin(Json call, Json ice, bool muted, Json options, QString selfId, bool video = false) override;
  QCoro::Task<void> joined(QStringList peers) override;
  QCoro::Task<void> handleSignal(Json signal) override;
  QCoro::Task<void> update(Json call) override;
  QCoro::Task<void> peerTransferred(QString userId, std::optional<QString> fromOwnershipId,
                                    std::optional<QString> mediaOwnershipId) override;
  QCoro::Task<void> configure(Json options) override;
  QCoro::Task<void> microphone(bool enabled) override;
  // Throws std::invalid_argument "Expected a finite value from 0 to 2".
  QCoro::Task<void> microphoneGain(double gain) override;
  QCoro::Task<void> deafen(bool on) override;
  QCoro::Task<void> setSpeaker(bool on) override;
  QCoro::Task<void> volume(QString userId, double level) override;
  QCoro::Task<void> streamVolume(QString userId, double level) override;
  bool cameraOn() const override { return cameraOn_; }
  bool sharing() const override;
  // The camera requests run one after another; only the newest waiting one
  // runs. A facing means nothing to a desktop camera: only the back one
  // (false) is asked for by facing, else the chosen device.
  QCoro::Task<void> camera(bool on, bool frontCamera = true) override;
  // The running camera's capture moves to the next camera on its section
  // of every peer; its track stays, so nothing is negotiated.
  QCoro::Task<void> switchCamera() override;
  // In "sfu" mode the media server's cameras take them; on the mesh the
  // capture has no processor yet, so they only wait for the next camera.
  QCoro::Task<void> setCameraEffects(CameraEffectOptions options) override;
  const CameraEffectOptions& cameraEffects() const { return cameraEffects_; }
  qint64 cameraStops() const override { return cameraStops_; }
  qint64 screenStops() const override { return screenStops_; }
  QCoro::Task<void> share(bool on, ShareOptions options = {}) override;
  // `screenId` is a peer's screen track id, or the user id of a peer that
  // shares one (the state names a screen by its sharer).
  QCoro::Task<void> watchScreen(QString screenId, bool watch) override;
  const QSet<QString>& watchedScreens() const { return screenWatch_.watched(); }
  std::optional<QString> remoteScreenId(const QString& userId) const override;
  // The last share's quality as the session's limit left it.
  QString shareQuality() const { return shareQuality_; }
  // The video track ids of our camera and screen streams.
  QStringList cameraTracks() const;
  QStringList screenTracks() const;
  // The audio track ids of our screen stream: its sound, when it has one.
  QStringList screenAudioTracks() const;
  const ScreenPreviewCache& screenPreviews() const { return screenPreviews_; }
  void silence() override;
  void updateOwnership(QString ownershipId) override;
  QCoro::Task<void> reconnect() override;
  QCoro::Task<void> close() override;
  void dispose() override;

  // Fetches the ICE servers again and hands them to every peer.
  QCoro::Task<void> refreshIce();
  QCoro::Task<void> escalate();
  QCoro::Task<void> switchToSfu();
  // One quality sample of every peer (every 2 s; once more, final, at the
  // close).
  QCoro::Task<void> sample(bool finalSample = false);
  // One pass of the speech detection (every 400 ms).
  QCoro::Task<void> senseSpeech();
  // Posts the current statistics bodies to the call's "stats" path.
  QCoro::Task<void> report();
  QCoro::Task<std::vector<Json>> reportBodies();
  // The media server's byte totals after its latest statistics; empty
  // without a joined media server or when the session changed meanwhile.
  QCoro::Task<Json> sfuStats();

  // "/calls/<id>/<action>" (or under the room prefix).
  QString endpoint(const QString& action) const;
  bool closed() const { return closed_; }
  bool videoAllowed() const;
  const Json& call() const { return call_; }
  const Json& limits() const { return limits_; }
  const Json& ice() const { return ice_; }
  std::optional<QString> lastError() const { return lastError_; }
  std::optional<qint64> connectedAt() const { return connectedAt_; }
  qint64 generation() const { return generation_; }
  const CallMesh& mesh() const { return mesh_; }

 private:
  struct Watched;
  struct PeerQuality;

  QCoro::Task<void> closeSession();
  QCoro::Task<std::unique_ptr<CallConnection>> connectPeer(QString userId);
  QCoro::Task<void> restartPeer(QString userId, CallConnection* link);
  QCoro::Task<void> heartbeat();
  QCoro::Task<void> syncMicrophone();
  // A new microphone capture (another device or processing) swapped in on
  // every peer's microphone section, each told with an offer and our
  // sources; the old capture stays when the new one fails.
  QCoro::Task<void> recaptureMicrophone();
  QCoro::Task<void> offerWithSources(QString userId, CallLink* link);
  // One of our captures failed after it opened: the camera or the share
  // goes off for every peer, a microphone that went becomes the error.
  void captureEnded(const QString& trackId);
  QCoro::Task<void> endFailedCamera();
  QCoro::Task<void> endFailedShare();
  Json configuration() const;
  // What every description we send announces of our media.
  Json localSources() const;
  bool live() const { return !muted_ && !deafened_; }
  bool currentLink(const QString& userId, const CallConnection* link) const;
  void dropPeer(const QString& userId);
  void iceStateOf(const QString& userId, CallConnection* link, const QString& state);
  // A background step's failure becomes the engine's error.
  void background(QCoro::Task<void> task);
  static QCoro::Task<void> backgroundOf(QPointer<MeshCallEngine> self, QCoro::Task<void> task);
  void notifyListeners();
  // Hands each remote audio track of the peer the volume the playback
  // rules give it.
  void applyPlayback(const QString& userId);
  void applyPlaybackToAll();
  // The quality state of the peer's current connection (fresh for a new one).
  std::shared_ptr<PeerQuality> qualityOf(const QString& userId, const CallConnection* link);
  QCoro::Task<void> samplePeer(QString userId, bool finalSample);
  // What the peer's adaptation, its screen demand and the session's limits
  // give each sender of its connection.
  void tuneSenders(const QString& userId, CallLink* link, const CallAdaptation& adaptation,
                   std::optional<double> available);
  void listenForSpeech();
  // Samples a leaving peer once more, lets it go and posts its sample.
  QCoro::Task<void> removeWithReport(QString userId);
  static QCoro::Task<void> cameraStep(QPointer<MeshCallEngine> self, bool on, std::optional<bool> facing,
                                      qint64 generation, std::function<bool()> newest);
  // Puts `next` on the slot in place of the stream there (stopped), and
  // tells every peer with a new offer and our sources.
  // `endFirst`: the running stream leaves each peer's section before the
  // next one comes on it, in the same step and offer.
  QCoro::Task<void> replaceVideo(CallVideoSlot slot, std::unique_ptr<CallLocalStream> next, bool endFirst = false);
  QCoro::Task<void> putVideoOn(QString userId, CallLink* link, CallVideoSlot slot, bool endFirst);
  QCoro::Task<void> sendScreenDemand(QString userId);
  void releaseVideo();
  ScreenWatchPeer watchPeer(const QString& userId) const;
  // The peer's senders again as its adaptation and screen demand say now.
  void retune(const QString& userId);
  // A peer's data-channel message, and what its announcement changed.
  void channelText(const QString& userId, CallLink* link, const QString& text);
  void channelData(const QString& userId, const QByteArray& data);
  void sourcesAccepted(const QString& userId, bool demandChanged, bool firstDemand);
  QCoro::Task<std::optional<QByteArray>> screenSnapshot(QString trackId);
  QCoro::Task<void> sendPreview(QString userId, QByteArray packet);
  QCoro::Task<void> postStats(QString callId, Json body);

  Requests requests_;
  Clock* clock_;
  std::unique_ptr<CallMediaEngine> ownedMedia_;
  CallMediaEngine* media_;
  MediaServerProvider sfu_;
  QString apiPrefix_;

  Json call_ = nullptr;
  Json ice_ = Json::object();
  Json options_ = Json::object();
  Json limits_ = Json::object();
  QString selfId_;
  QString pathLabel_ = QStringLiteral("connecting");
  std::optional<QString> lastError_;
  std::optional<qint64> connectedAt_;
  std::unique_ptr<CallLocalStream> microphoneStream_;
  bool muted_ = false;
  bool deafened_ = false;
  bool speakerOn_ = false;
  bool closed_ = true;
  bool started_ = false;
  bool disposed_ = false;
  qint64 generation_ = 0;
  // Moves on with every configure: a re-capture overtaken by a newer one
  // gives up.
  qint64 configureRevision_ = 0;
  qint64 cameraStops_ = 0;
  qint64 screenStops_ = 0;
  ScopedTimer heartbeatTimer_;
  ScopedTimer sampleTimer_;
  ScopedTimer speechTimer_;
  bool sampling_ = false;
  bool sensingSpeech_ = false;
  QString quality_ = QStringLiteral("unknown");
  MediaTotals totals_;
  QHash<QString, std::shared_ptr<PeerQuality>> peerQuality_;
  SpeechMeter localSpeech_;
  SharedTask<void> closing_;
  // The watchdog of each peer's connection, by the connection.
  QHash<const CallConnection*, std::shared_ptr<Watched>> watchdogs_;
  std::vector<std::shared_ptr<Watched>> retiredWatchdogs_;
  // The person's voice and screen volumes, by user id.
  QHash<QString, double> voiceVolumes_;
  QHash<QString, double> streamVolumes_;
  std::unique_ptr<CallLocalStream> cameraStream_;
  std::unique_ptr<CallLocalStream> screenStream_;
  bool cameraOn_ = false;
  bool screenSharing_ = false;
  QString shareQuality_ = QStringLiteral("720p30");
  QString shareSourceId_;
  bool shareSystemAudio_ = false;
  CameraEffectOptions cameraEffects_;
  // Moves on with every screen stream taken, so a preview pass notices.
  qint64 shareRevision_ = 0;
  CameraRequests cameraRequests_;
  ScreenWatch screenWatch_;
  CallMesh mesh_;
  CallEscalation escalation_;
  ScreenPreviewCache screenPreviews_;
  std::unique_ptr<ScreenPreviewSender> previews_;
};

}  // namespace kivora
