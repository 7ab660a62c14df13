#pragma once
// The one voice engine the application state holds. The service decides per
// join whether the channel runs on the media server or as a peer-to-peer
// room; this facade hides the choice: it forwards each operation to the
// engine of the session, holds the gateway's signals and transport updates
// until the peer-to-peer call has started, and moves to the media server
// when the peer-to-peer start fails. Every session starts on a fresh
// media-server engine.
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/http_api.h"
#include "services/calls/p2p_call_interface.h"
#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/livekit_voice.h"

namespace kivora {

// Engines are let go of with deleteLater(): one of their own callbacks may
// be on the stack when a session ends.
struct LaterDeleter {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

class VoiceFacade final : public AdaptiveVoice {
  Q_OBJECT
 public:
  // A peer-to-peer call over the given media-server engine (which it drives
  // once it moves there), its requests under `apiPrefix`.
  using CallFactory = std::function<std::unique_ptr<P2PCall>(HttpApi* api, LiveKitVoice* liveKit, QString apiPrefix)>;

  VoiceFacade(HttpApi* api, std::unique_ptr<LiveKitVoice> liveKit, CallFactory callFactory, QObject* parent = nullptr);
  ~VoiceFacade() override;

  bool connected() const override;
  QCoro::Task<void> configure(Json options) override;
  QCoro::Task<void> deafen(bool on) override;
  QCoro::Task<void> microphone(bool on) override;
  QCoro::Task<void> join(Json answer, bool muted) override;
  void silence() override;
  QCoro::Task<void> leave() override;
  std::vector<VoicePerson> participants() const override;
  // The media-server engine's device list (its device monitor's).
  QCoro::Task<std::vector<MediaDevice>> devices() override;
  QString quality() const override;
  std::optional<QString> microphoneError() const override;
  bool videoAllowed() const override;
  qint64 screenStopRevision() const override;
  qint64 cameraStopRevision() const override;
  bool screenAudioActive() const override;
  double inputLevel() const override;
  QString pathLabel() const override;
  void updateOwnership(QString ownershipId) override;
  QCoro::Task<void> prepareConnection() override;
  QCoro::Task<void> camera(bool on, bool frontCamera = true) override;
  QCoro::Task<void> switchCamera() override;
  QCoro::Task<void> share(bool on, ShareOptions options = {}) override;
  QCoro::Task<void> addScreenSource(QString sourceId) override;
  // The media-server engine's listing, whichever engine runs the session:
  // both capture through the same desktop.
  QCoro::Task<std::vector<DesktopCaptureSource>> sources() override;
  QCoro::Task<QByteArray> thumbnail(QString sourceId) override;
  QCoro::Task<void> addCameraSource(QString sourceId) override;
  QCoro::Task<void> removeSource(QString sourceId) override;
  bool publishesCamera() const override;
  bool publishesScreen() const override;
  std::vector<VoicePublication> localPublications() const override { return liveKit_->localPublications(); }
  QCoro::Task<void> setCameraEffects(CameraEffectOptions options) override;
  QCoro::Task<void> volume(QString userId, double volume) override;
  QCoro::Task<void> streamVolume(QString userId, double volume) override;
  QCoro::Task<void> microphoneGain(double gain) override;
  QCoro::Task<void> watchScreen(QString screenId, bool watch) override;
  QCoro::Task<void> screenPublicationVolume(QString userId, QString publicationKey, double volume) override;
  std::optional<double> screenPublicationVolumeFor(const QString& userId, const QString& publicationKey) const override;
  QCoro::Task<void> reconnect() override;
  void presence(std::vector<Json> states) override;
  QCoro::Task<void> signal(Json payload) override;
  QCoro::Task<void> transport(Json payload) override;
  QCoro::Task<void> peerTransferred(Json payload) override;
  void dispose() override;

  // One person's statistics: the peer connections' in a peer-to-peer room,
  // else the media server's.
  QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString userId) override;

  // Resolves a source in the running session: the peer-to-peer room's
  // tracks, else the media server's.
  std::unique_ptr<VideoRenderer> createVideoRenderer() override;
  LiveKitVoice* liveKit() const { return liveKit_.get(); }
  P2PCall* call() const { return p2p_.get(); }
  const QString& channelId() const { return channelId_; }
  const Json& options() const { return options_; }

 private:
  void listenTo(LiveKitVoice* engine);
  bool onMediaServer() const { return !p2p_ || p2p_->mode() == QLatin1String("sfu"); }
  bool forThisChannel(const Json& event) const;
  // Extra sources exist only on the media server: a peer-to-peer room is
  // asked to move there first.
  QCoro::Task<void> requireMediaServer();

  HttpApi* api_;
  std::unique_ptr<LiveKitVoice, LaterDeleter> liveKit_;
  CallFactory callFactory_;
  qint64 session_ = 0;
  std::unique_ptr<P2PCall, LaterDeleter> p2p_;
  Json options_ = Json::object();
  QString channelId_;
  std::vector<Json> presence_;
  std::optional<Json> heldTransport_;
  std::vector<Json> queuedSignals_;
};

}  // namespace kivora
