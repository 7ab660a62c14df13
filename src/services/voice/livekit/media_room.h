#pragma once
// What the media-server engine needs of a room of the media server: its
// connection, its participants with their publications and permissions, the
// local participant's microphone, subscriptions, per-track playback volume
// and data packets. The engine reads the participants as snapshots on every
// change; a participant, publication or track is the same object for as long
// as the room keeps it, so the engine can tell a replaced one by identity.
#include "services/voice/media_device.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <qcoro/qcorotask.h>

#include "platform/media/media_engines.h"
#include "services/voice/audio_quality.h"
#include "services/voice/connection_stats.h"
#include "services/voice/voice_options.h"
#include "services/voice/voice_publications.h"

namespace kivora {

struct MediaTrack {
  QString id;
  // The media stream the track belongs to (empty when unknown).
  QString streamId;
  bool video = false;
};
using TrackRef = std::shared_ptr<const MediaTrack>;

struct RoomPublication {
  QString sid;
  QString name;
  bool video = false;
  TrackSource source = TrackSource::Unknown;
  bool muted = false;
  // Present while published locally or subscribed.
  TrackRef track;
  // The stream name the media server repeats from the publisher.
  QString signalledStream;
  // Remote only: whether the publisher lets this participant subscribe.
  bool subscriptionAllowed = true;
  // Remote only: what the engine asked for.
  bool subscribed = false;
  // Local microphone only: what its capture was opened with.
  MicrophoneCaptureOptions capture;
};
using PublicationRef = std::shared_ptr<RoomPublication>;

struct RoomPermissions {
  bool canPublish = true;
  // Empty: every source.
  std::vector<TrackSource> sources;
};

struct RoomParticipant {
  QString identity;
  QString name;
  bool speaking = false;
  double audioLevel = 0.0;
  QString quality = QStringLiteral("unknown");
  std::vector<PublicationRef> publications;
  // None until the server sent them.
  std::optional<RoomPermissions> permissions;
};
using ParticipantRef = std::shared_ptr<RoomParticipant>;

enum class RoomConnection { Disconnected, Connecting, Connected, Reconnecting };

struct IceServer {
  QStringList urls;
  std::optional<QString> username;
  std::optional<QString> credential;
};

struct RoomConnectOptions {
  bool autoSubscribe = false;
  std::vector<IceServer> iceServers;
  int protocol = 16;
  qint64 timeoutMs = 10'000;
};

struct VideoCaptureDefaults {
  int width = 0;
  int height = 0;
  int maxFramerate = 0;
  int maxBitrate = 0;
  bool frontCamera = true;
  bool stopWhenMuted = false;
  bool autoFocusAndExposure = false;
  bool systemAudio = false;
};

struct VideoPublishDefaults {
  QString codec = QStringLiteral("vp8");
  bool simulcast = true;
  int cameraMaxFramerate = 30;
  int cameraMaxBitrate = 1'500'000;
  int screenMaxFramerate = 30;
  int screenMaxBitrate = 2'500'000;
  QString backupCodec = QStringLiteral("vp8");
  bool backupSimulcast = true;
  QString streamName;
};

struct ScreenAudioPublishDefaults {
  int maxBitrate = 96'000;
  bool dtx = false;
  bool red = false;
  QString streamName;
};

// A local camera or screen to publish: what it is captured from and how it
// is sent.
struct VideoPublishOptions {
  // Camera or ScreenShare.
  TrackSource source = TrackSource::Camera;
  QString name;
  // A camera's device; none: the first camera.
  std::optional<QString> device;
  // A screen share of one X11 window, or else of one monitor (the desktop
  // sources' "screen:N"); neither: nothing to capture.
  std::optional<quint64> window;
  std::optional<int> screen;
  int width = 1280;
  int height = 720;
  int maxFramerate = 30;
  int maxBitrate = 1'700'000;
  // The publish stream name; the room appends its source's suffix.
  QString streamName;
  // The id of the local track (and the add-track request's cid); empty:
  // the room makes one.
  QString trackId;
};

// Everything a room is created with.
struct RoomOptions {
  VideoCaptureDefaults camera;
  VideoCaptureDefaults screen;
  MicrophoneCaptureOptions microphone;
  VideoPublishDefaults video;
  MicrophonePublishOptions audio;
  ScreenAudioPublishDefaults screenAudio;
  // None: the system's default output.
  std::optional<QString> audioOutput;
  bool adaptiveStream = true;
  bool dynacast = true;
  bool stopLocalTrackOnUnpublish = true;
  bool fastPublish = true;
};

class MediaRoom : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaRoom() override = default;

  virtual RoomConnection connection() const = 0;
  virtual ParticipantRef localParticipant() const = 0;
  virtual std::vector<ParticipantRef> remoteParticipants() const = 0;

  // Opens the connection to the server ahead of a join.
  virtual QCoro::Task<void> prepareConnection(QString url) = 0;
  virtual QCoro::Task<void> connect(QString url, QString token, RoomConnectOptions options) = 0;
  virtual QCoro::Task<void> disconnect() = 0;
  virtual QCoro::Task<void> dispose() = 0;

  // Publishes the microphone on first use and unmutes it afterwards, or
  // mutes it; answers its publication (none without one).
  virtual QCoro::Task<PublicationRef> setMicrophoneEnabled(bool enabled, MicrophoneCaptureOptions capture) = 0;
  // Mutes a local publication; the capture stops too when `stopCapture`.
  virtual QCoro::Task<void> mute(PublicationRef publication, bool stopCapture) = 0;
  virtual QCoro::Task<void> unpublish(QString sid) = 0;
  // Captures and publishes a camera or a screen; answers its publication
  // once the server took it and the media is negotiated. A failed step
  // leaves nothing published.
  virtual QCoro::Task<PublicationRef> publishVideo(VideoPublishOptions options) = 0;
  // Publishes the sound other applications play (never this program's own)
  // as the screen's audio, in the stream `streamName` names, so it pairs
  // with the screen published there; answers its publication. Fails, with
  // nothing left published, where that sound cannot be captured.
  virtual QCoro::Task<PublicationRef> publishScreenAudio(QString /*streamName*/) {
    throw std::runtime_error("System audio capture unavailable");
    co_return PublicationRef{};
  }
  // The native capture gain (0..2) of a local microphone track.
  virtual QCoro::Task<void> setMicrophoneGain(TrackRef track, double gain) = 0;
  // Asks the server for a remote publication (or stops receiving it).
  virtual QCoro::Task<void> setSubscribed(ParticipantRef participant, PublicationRef publication, bool subscribed) = 0;
  // The layer a subscribed video is received at.
  virtual QCoro::Task<void> setVideoQuality(PublicationRef publication, bool high) = 0;
  // Withdraws at the server a subscription whose track has not arrived yet
  // (an unsubscribe alone leaves it pending there).
  virtual void cancelPendingSubscription(ParticipantRef participant, PublicationRef publication) = 0;
  // The playback volume 0..2 of one received audio track.
  virtual QCoro::Task<void> setTrackVolume(TrackRef track, double volume) = 0;
  virtual QCoro::Task<void> switchAudioInput(QString deviceId) = 0;
  virtual QCoro::Task<void> switchAudioOutput(QString deviceId) = 0;
  virtual QCoro::Task<void> publishData(QByteArray payload, QString topic) = 0;
  // One frame of a local screen track as a small PNG; none when no frame
  // came.
  virtual QCoro::Task<std::optional<QByteArray>> captureScreenPreview(TrackRef track) = 0;
  // The statistics reports (W3C names) of a local track's sender or a
  // remote track's receiver; empty without one.
  virtual QCoro::Task<std::vector<ConnectionStat>> trackStatistics(TrackRef track, bool local) = 0;
  // A view's frames of a video track by its id: a local camera or screen
  // as it goes to the encoder, or a received one; none while the room has
  // no such track playing.
  virtual std::unique_ptr<VideoFrameTap> tapVideo(const QString& /*trackId*/) { return nullptr; }

 Q_SIGNALS:
  // Anything about the room changed: connection, participants,
  // publications, permissions, speakers, quality.
  void changed();
  void dataReceived(QByteArray payload, QString topic, QString senderIdentity);
  // The capture of a local publication failed after it opened (a camera
  // unplugged, a sound source gone): its track sends nothing more, and the
  // publication stays until the engine ends it.
  void captureEnded(PublicationRef publication);
};

using RoomFactory = std::function<std::unique_ptr<MediaRoom>(const RoomOptions&)>;

// The media devices of the system and their changes; one list for all
// engines.
class MediaDeviceSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaDeviceSource() override = default;
  virtual QCoro::Task<std::vector<MediaDevice>> enumerate() = 0;

 Q_SIGNALS:
  void devicesChanged(std::vector<MediaDevice> devices);
};

}  // namespace kivora
