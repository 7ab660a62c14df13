#pragma once
// What the application state needs of the peer-to-peer call engine.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "model/json.h"
#include "platform/media/media_engines.h"
#include "services/capture/camera_effect_options.h"
#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/connection_stats.h"
#include <qcoro/qcorotask.h>

namespace kivora {

class P2PCall : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~P2PCall() override = default;

  // The "id" of the engine's call; empty when none runs.
  virtual QString id() const = 0;
  // Whether the running call's microphone is muted.
  virtual bool microphoneMuted() const { return false; }
  // The running call's camera, loudspeaker, screen share and deafen flag.
  virtual bool cameraOn() const { return false; }
  virtual bool speakerOn() const { return false; }
  virtual bool sharing() const { return false; }
  virtual bool deafened() const { return false; }
  // Whether the local speech detection hears the user, and whether any peer
  // speaks.
  virtual bool localSpeaking() const { return false; }
  virtual bool peersSpeaking() const { return false; }
  // The local speech level 0..1.
  virtual double level() const { return 0.0; }
  // One peer's speech, its level 0..1 and its link's rating ("good",
  // "medium", "bad"; "unknown" before the first sample).
  virtual bool peerSpeaking(const QString& /*userId*/) const { return false; }
  virtual double peerLevel(const QString& /*userId*/) const { return 0.0; }
  virtual QString peerQuality(const QString& /*userId*/) const { return QStringLiteral("unknown"); }
  // The peer's video track to show: its screen (only while it is watched)
  // or its camera; none when there is none.
  virtual std::optional<QString> remoteVideo(const QString& /*userId*/, bool /*screen*/) const {
    return std::nullopt;
  }
  // The track id of the screen the peer shares, whether the user watches
  // it, the peer's last preview of it, and whether the peer shares a
  // screen's sound.
  virtual std::optional<QString> remoteScreenId(const QString& /*userId*/) const { return std::nullopt; }
  virtual bool screenWatched(const QString& /*screenId*/) const { return false; }
  virtual std::optional<QByteArray> screenPreview(const QString& /*userId*/, const QString& /*screenId*/) const {
    return std::nullopt;
  }
  virtual bool peerScreenAudio(const QString& /*userId*/) const { return false; }
  // The video track ids of our own camera and screen; empty when off.
  virtual QString cameraStream() const { return {}; }
  virtual QString screenStream() const { return {}; }
  // A view's frames of a video track of the call, ours or a peer's (the
  // ids remoteVideo(), cameraStream() and screenStream() give); none while
  // no connection carries it.
  virtual std::unique_ptr<VideoFrameTap> tapVideo(const QString& /*trackId*/) { return nullptr; }
  // A renderer for one view of such a track; blank without video.
  virtual std::unique_ptr<VideoRenderer> createVideoRenderer() { return std::make_unique<BlankVideoRenderer>(); }
  // Our shared screen carries its sound.
  virtual bool screenAudioActive() const { return false; }
  // The raw statistics of the peers' connections for one person (every
  // peer for the own user); none when closed or not a peer.
  virtual QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString /*userId*/) {
    co_return std::nullopt;
  }
  // Completes when the session ended; repeated calls share it.
  virtual QCoro::Task<void> close() = 0;
  // Restarts every peer's negotiation with fresh ICE servers.
  virtual QCoro::Task<void> reconnect() = 0;
  // Closes any previous session and starts one for `call`.
  virtual QCoro::Task<void> begin(Json /*call*/, Json /*ice*/, bool /*muted*/, Json /*options*/, QString /*selfId*/,
                                  bool /*video*/ = false) {
    co_return;
  }
  // Connects to the joined peers (at most 3 besides the own user).
  virtual QCoro::Task<void> joined(QStringList /*peers*/) { co_return; }
  virtual QCoro::Task<void> configure(Json /*options*/) { co_return; }
  virtual QCoro::Task<void> deafen(bool /*on*/) { co_return; }
  virtual QCoro::Task<void> microphone(bool /*enabled*/) { co_return; }
  virtual QCoro::Task<void> camera(bool /*on*/, bool /*frontCamera*/ = true) { co_return; }
  // std::invalid_argument "Invalid camera background" for options that do
  // not validate; kept for cameras started later in the session.
  virtual QCoro::Task<void> setCameraEffects(CameraEffectOptions /*options*/) { co_return; }
  // Moves the running camera to the next camera; nothing while it is off.
  virtual QCoro::Task<void> switchCamera() { co_return; }
  // How many times the camera and the screen share ended by themselves (a
  // camera unplugged, a screen whose capture failed).
  virtual qint64 cameraStops() const { return 0; }
  virtual qint64 screenStops() const { return 0; }
  virtual QCoro::Task<void> setSpeaker(bool /*on*/) { co_return; }
  // Fails with ScreenCaptureRefused when the share did not start.
  virtual QCoro::Task<void> share(bool /*on*/, ShareOptions /*options*/ = {}) { co_return; }
  // Fails with "Microphone capture gain is unavailable" when the native gain
  // is missing and the gain is not 1.
  virtual QCoro::Task<void> microphoneGain(double /*gain*/) { co_return; }
  virtual QCoro::Task<void> volume(QString /*userId*/, double /*volume*/) { co_return; }
  virtual QCoro::Task<void> streamVolume(QString /*userId*/, double /*volume*/) { co_return; }
  virtual QCoro::Task<void> watchScreen(QString /*userId*/, bool /*watch*/) { co_return; }
  // The current call record changed (participants joined or left).
  virtual QCoro::Task<void> update(Json /*call*/) { co_return; }
  // A signalling message of the running call.
  virtual QCoro::Task<void> handleSignal(Json /*signal*/) { co_return; }
  // A peer moved its media to another of its devices.
  virtual QCoro::Task<void> peerTransferred(QString /*userId*/, std::optional<QString> /*fromOwnershipId*/,
                                            std::optional<QString> /*mediaOwnershipId*/) {
    co_return;
  }
  // Whether begin() has finished: signals and transport updates that come
  // earlier are held for it.
  virtual bool started() const { return false; }
  // "p2p", or "sfu" once the session moved to the media server.
  virtual QString mode() const { return QStringLiteral("p2p"); }
  // The path media takes ("connecting", "p2p", "turn", "sfu"); empty when unknown.
  virtual QString pathLabel() const { return {}; }
  virtual std::optional<QString> quality() const { return std::nullopt; }
  virtual QString selfId() const { return {}; }
  // The peers' user ids in the order they joined.
  virtual QStringList peerIds() const { return {}; }
  // Closes the local microphone at once.
  virtual void silence() {}
  virtual void updateOwnership(QString /*ownershipId*/) {}
  virtual void dispose() = 0;

 Q_SIGNALS:
  void notified();
};

class StandbyP2PCall final : public P2PCall {
 public:
  using P2PCall::P2PCall;
  QString id() const override { return {}; }
  QCoro::Task<void> close() override { co_return; }
  QCoro::Task<void> reconnect() override { co_return; }
  void dispose() override {}
};

}  // namespace kivora
