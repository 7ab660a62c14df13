#pragma once
// What the application state needs of the voice facade: it joins a
// media-server room or a peer-to-peer session as the service decides. The
// engines themselves come with the voice subsystem; the state only holds the
// facade, listens to it and leaves it.
#include "services/voice/media_device.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "platform/desktop_sources.h"
#include "services/capture/camera_effect_options.h"
#include "services/voice/connection_stats.h"
#include "services/voice/video_renderer.h"

namespace kivora {

// One video publication of a person that can be shown.
struct VoicePublication {
  QString sid;
  QString name;
  // The screen-audio publication paired with this screen.
  std::optional<QString> audioSid;
  bool screen = false;
  bool watched = false;
  // The video track's id.
  QString track;
  // The cached preview picture of a remote screen (PNG).
  std::optional<QByteArray> preview;
};

// A video publication whose track has not arrived yet.
struct PendingVoicePublication {
  QString sid;
  QString name;
  std::optional<QByteArray> preview;
  bool screen = false;
  bool watched = false;
  std::optional<QString> audioSid;
};

// One participant row of the running voice session.
struct VoicePerson {
  QString id;
  QString name;
  bool speaking = false;
  bool muted = false;
  // The screen track, stream and stream id the engine publishes for them.
  QString screenTrack;
  QString stream;
  QString streamId;
  // The person's video publications that carry a track.
  std::vector<VoicePublication> publications;
  QString quality = QStringLiteral("unknown");
  // Audio level 0..1.
  double level = 0.0;
  // The camera track shown for them; the camera stream of a peer session.
  QString cameraTrack;
  QString cameraStream;
  // Peer sessions: the shared screen's source id, whether it is watched,
  // whether it carries audio, and its cached preview.
  std::optional<QString> screenId;
  bool screenWatched = false;
  bool screenAudio = false;
  std::optional<QByteArray> screenPreview;
  std::vector<PendingVoicePublication> pendingPublications;
};

// How a screen share is captured.
struct ShareOptions {
  QString sourceId;
  bool systemAudio = false;
  QString quality = QStringLiteral("720p30");
};

// The capture of a screen or its audio was refused (the person closed the
// picker, the system withheld it): the share ends quietly.
class ScreenCaptureRefused : public std::exception {
 public:
  const char* what() const noexcept override { return "screen capture refused"; }
};

class AdaptiveVoice : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AdaptiveVoice() override = default;

  // A voice session is joined and its room (or peer session) is connected.
  virtual bool connected() const = 0;
  virtual QCoro::Task<void> configure(Json options) = 0;
  virtual QCoro::Task<void> deafen(bool on) = 0;
  virtual QCoro::Task<void> microphone(bool on) = 0;
  // Leaves any previous session and joins the one the service's join reply
  // describes (a media-server room or, for "mode" "p2p", a peer session),
  // with the microphone closed when `muted`.
  virtual QCoro::Task<void> join(Json /*reply*/, bool /*muted*/) { co_return; }
  // Closes the local microphone at once on both engines.
  virtual void silence() {}
  // Ends the session: silences, forgets the channel and closes the engines.
  virtual QCoro::Task<void> leave() = 0;
  // The machine's devices as the engine would open them; empty when none
  // can be listed.
  virtual QCoro::Task<std::vector<MediaDevice>> devices() { co_return std::vector<MediaDevice>{}; }
  // The running session's participants; in peer mode the own user first.
  virtual std::vector<VoicePerson> participants() const { return {}; }
  // Link quality ("unknown" by default), the microphone's error text, the
  // room's permission to publish video, and a counter that grows whenever a
  // screen share ended in either engine.
  virtual QString quality() const { return QStringLiteral("unknown"); }
  virtual std::optional<QString> microphoneError() const { return std::nullopt; }
  virtual bool videoAllowed() const { return false; }
  virtual qint64 screenStopRevision() const { return 0; }
  // Grows whenever a camera ended by itself in either engine (its capture
  // failed: a camera unplugged).
  virtual qint64 cameraStopRevision() const { return 0; }
  virtual bool screenAudioActive() const { return false; }
  // The microphone's level 0..1 and the path media takes ("sfu" on the
  // media server).
  virtual double inputLevel() const { return 0.0; }
  virtual QString pathLabel() const { return QStringLiteral("sfu"); }
  // A new ownership id for the running peer session.
  virtual void updateOwnership(QString /*ownershipId*/) {}
  // Warms up the media-server connection before a likely join.
  virtual QCoro::Task<void> prepareConnection() { co_return; }
  virtual QCoro::Task<void> camera(bool /*on*/, bool /*frontCamera*/ = true) { co_return; }
  virtual QCoro::Task<void> switchCamera() { co_return; }
  // Fails with ScreenCaptureRefused when the source or its audio cannot be
  // captured in a way that ends the share quietly.
  virtual QCoro::Task<void> share(bool /*on*/, ShareOptions /*options*/ = {}) { co_return; }
  // Extra camera and screen sources; in peer mode adding one asks the service
  // to move to the media server first and fails with a hint to retry.
  virtual QCoro::Task<void> addScreenSource(QString /*sourceId*/) { co_return; }
  virtual QCoro::Task<void> addCameraSource(QString /*sourceId*/) { co_return; }
  virtual QCoro::Task<void> removeSource(QString /*sourceId*/) { co_return; }
  // Whether any local publication of the media-server engine is a camera or
  // a screen.
  virtual bool publishesCamera() const { return false; }
  virtual bool publishesScreen() const { return false; }
  // The media-server engine's own camera and screen publications.
  virtual std::vector<VoicePublication> localPublications() const { return {}; }
  // std::invalid_argument "Invalid camera background" for options that do
  // not validate; kept for the cameras of the session.
  virtual QCoro::Task<void> setCameraEffects(CameraEffectOptions /*options*/) { co_return; }
  // One person's raw connection statistics; none when there are none.
  virtual QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString /*userId*/) {
    co_return std::nullopt;
  }
  // Playback volumes (0 to 2) of a person's voice and screen share.
  virtual QCoro::Task<void> volume(QString /*userId*/, double /*volume*/) { co_return; }
  virtual QCoro::Task<void> streamVolume(QString /*userId*/, double /*volume*/) { co_return; }
  virtual QCoro::Task<void> microphoneGain(double /*gain*/) { co_return; }
  virtual QCoro::Task<void> watchScreen(QString /*userId*/, bool /*watch*/) { co_return; }
  // One screen publication's volume (0 to 2, not stored); fails with
  // std::logic_error "Screen audio publication unavailable" when the person
  // or publication is not in the room. None when none is held.
  virtual QCoro::Task<void> screenPublicationVolume(QString /*userId*/, QString /*publicationKey*/, double /*volume*/) {
    co_return;
  }
  virtual std::optional<double> screenPublicationVolumeFor(const QString& /*userId*/,
                                                           const QString& /*publicationKey*/) const {
    return std::nullopt;
  }
  // The speakerphone output of the audio route; nothing where none exists.
  virtual QCoro::Task<void> setSpeakerphone(bool /*on*/) { co_return; }
  // JPEG bytes of a capture source; empty when none.
  virtual QCoro::Task<QByteArray> thumbnail(QString /*sourceId*/) { co_return QByteArray(); }
  // The desktop's screens and windows a share can capture, with 480 x 270
  // thumbnails; empty where none can be captured.
  virtual QCoro::Task<std::vector<DesktopCaptureSource>> sources() { co_return std::vector<DesktopCaptureSource>{}; }
  // Asks a running peer-to-peer session to reconnect its peers.
  virtual QCoro::Task<void> reconnect() = 0;
  // The voice states of the joined channel, whenever they change.
  virtual void presence(std::vector<Json> /*states*/) {}
  // Peer signalling, transport changes and a peer's move to another device
  // for a peer-to-peer voice room; each acts only for the joined channel.
  virtual QCoro::Task<void> signal(Json /*payload*/) { co_return; }
  virtual QCoro::Task<void> transport(Json /*payload*/) { co_return; }
  virtual QCoro::Task<void> peerTransferred(Json /*payload*/) { co_return; }
  virtual void dispose() = 0;
  // A renderer for one view of a person's camera or screen (the stream and
  // track ids of participants()); an engine without video gives a blank one.
  virtual std::unique_ptr<VideoRenderer> createVideoRenderer() { return std::make_unique<BlankVideoRenderer>(); }

 Q_SIGNALS:
  void notified();
};

// The facade until a voice engine is built in: never connected, every
// operation completes at once.
class StandbyVoice final : public AdaptiveVoice {
 public:
  // `soundModule`: the sound module the devices are read through; the one
  // beside the program when empty.
  explicit StandbyVoice(QString soundModule = QString()) : soundModule_(std::move(soundModule)) {}
  bool connected() const override { return false; }
  QCoro::Task<void> configure(Json) override { co_return; }
  QCoro::Task<void> deafen(bool) override { co_return; }
  QCoro::Task<void> microphone(bool) override { co_return; }
  QCoro::Task<void> leave() override { co_return; }
  QCoro::Task<void> reconnect() override { co_return; }
  void dispose() override {}
  // The sound server's devices, read through the sound module.
  QCoro::Task<std::vector<MediaDevice>> devices() override;

 private:
  QString soundModule_;
};

}  // namespace kivora
