#pragma once
// What the program asks of the media module (kivora-media.so, beside the
// program, opened on the first call). Everything that links GStreamer lives
// in that module, so a start maps none of it; the program sees only these
// abstract classes, one factory per engine.
//
// The classes carry no Qt meta-object: the module and the program each have
// their own copy of anything compiled on both sides, so signals and
// qobject_cast would not match across. Events are plain callbacks instead,
// always called on the thread that made the object, never from GStreamer's
// own threads. Both sides share Qt Core, QCoro and the C++ run-time, so
// QString, QByteArray, coroutines, std::function and exceptions pass as they
// are.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace kivora {

struct WebrtcPeerOptions {
  // libnice gathers no loopback candidates unless told to: tests reach
  // their media server on 127.0.0.1 only.
  bool loopbackCandidates = false;
  std::vector<QString> stunServers;
  // Received audio plays on the sound server (the default output, or
  // `audioOutput`); otherwise it is kept for takeReceivedAudio().
  bool playToDevice = false;
  std::optional<QString> audioOutput;
  // Gathers relay candidates only ("iceTransportPolicy" "relay").
  bool relayOnly = false;
  // The volume a received track plays at until setReceivedVolume() names
  // its section: a call keeps a track silent until the peer said what it is.
  double initialTrackVolume = 1.0;
  // TURN servers as turn(s)://user:password@host:port.
  std::vector<QString> turnServers;
  // How long received RTP waits in the jitter buffer; 0: webrtcbin's own
  // (200 ms).
  int latencyMs = 0;
};

// What a sent audio track is captured from, and how.
struct AudioSourceSpec {
  // A test tone of this frequency instead of the microphone.
  std::optional<double> toneHz;
  int opusBitrate = 64000;
  bool dtx = true;
  // The sound server's source to capture; none: its default.
  std::optional<QString> device;
  // What other applications play instead of a source (a screen's sound):
  // each playback stream of another process, mixed; this process's own
  // playback is never in it.
  bool otherApplications = false;
  // The audio processor's stages (webrtcdsp); it runs when one is on.
  bool echoCancel = false;
  bool noiseSuppression = false;
  // "low", "moderate", "high" or "very-high".
  QString noiseSuppressionLevel = QStringLiteral("moderate");
  bool gainControl = false;
  bool highPassFilter = false;
  // The native gain after the processor, 0..2.
  double volume = 1.0;
  // The section also receives (a call's microphone); else it only sends.
  bool receive = false;
  // The stream id the sent description's a=msid names; empty: webrtcbin's.
  QString streamId;
  // Each packet carries the capture's level (the RFC 6464 header
  // extension), so a media server sees who speaks.
  bool audioLevel = false;
  // Tests: once set, the capture fails as a device that went away does
  // (its source's data flow errors).
  std::shared_ptr<std::atomic<bool>> failure;
  // The RTP payload type. A second audio section of a bundle needs one of
  // its own: packets without a mid extension are told apart by it.
  int payloadType = 111;
  // A section that waits for its capture (a call's screen sound): it runs
  // on silence instead, and its RTP waits at a gate as a video section's
  // does while it does not send, so its caps and SSRC reach webrtcbin and
  // the section is linked and described before anything of it leaves. As
  // a new capture for setAudioSource(): back to that silence.
  bool idle = false;
};

// One layer of a simulcast video track: its rid, how far it is scaled down
// from the capture, and its bitrate.
struct SimulcastLayerSpec {
  QString rid;
  double scaleDown = 1.0;
  int bitrate = 0;
};

// What a sent video track is captured from: a test pattern, a camera
// (Video4Linux device path) or an X11 screen or window.
struct VideoSourceSpec {
  enum class Kind { TestPattern, Camera, Screen };
  Kind kind = Kind::TestPattern;
  // The camera's device path; none: the first camera.
  std::optional<QString> device;
  // An X11 window id to capture instead of the whole screen.
  std::optional<quint64> window;
  // Else the part of the X screen to capture, in root coordinates (one
  // monitor of several); none: the whole screen.
  std::optional<QRect> area;
  int width = 1280;
  int height = 720;
  int framerate = 30;
  int bitrate = 1'500'000;
  // The section also receives; else it only sends.
  bool receive = false;
  QString streamId;
  // Two or more: simulcast, one encoder per layer on the one m-line (the
  // first layer is the full size); else one encoder at `bitrate`.
  std::vector<SimulcastLayerSpec> layers;
  // The section starts without a capture and sends nothing until
  // setVideoSource() gives it one (a call's camera and screen sections).
  bool idle = false;
  // Tests: once set, the capture fails as an unplugged camera does (its
  // source's data flow errors).
  std::shared_ptr<std::atomic<bool>> failure;
};

// How a data channel carries its messages.
struct DataChannelSpec {
  bool ordered = true;
  // Unset: reliable; 0: a message is sent once and may be lost.
  std::optional<int> maxRetransmits;
  // The channel's sub-protocol name ("" for none).
  QString protocol;
};

// What a sent track's sender does (the standard's encoding parameters),
// over its one encoder chain: active is its valve, maxBitrate the encoder's
// bitrate, scaleResolutionDownBy the size after it (video), maxFramerate the
// rate limit before the encoder (video).
struct SenderParameters {
  bool active = true;
  // Bits per second; 0: the track's own.
  int maxBitrate = 0;
  double scaleResolutionDownBy = 1.0;
  // None: the capture's rate.
  std::optional<int> maxFramerate;
  bool operator==(const SenderParameters&) const = default;
};

struct VideoFrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const VideoFrameSize&) const = default;
};

struct PeerConnectionEvents {
  // A local candidate of an m-line, with that m-line's a=mid from the local
  // description.
  std::function<void(int mlineIndex, QString mid, QString candidate)> iceCandidate;
  // Decoded audio arrived (read it with takeReceivedAudio()).
  std::function<void()> audioReceived;
  // The pipeline stopped on an error; the text never holds SDP or ICE
  // credentials.
  std::function<void(QString reason)> failed;
  // The capture of one sent track failed after it opened (a camera
  // unplugged, a sound source gone): that track's section lost its capture
  // and sends nothing more, the connection goes on. The reason is the
  // element's own words.
  std::function<void(int track, QString reason)> captureFailed;
  // A received track's media began to arrive on the m-line of this mid.
  std::function<void(QString mid, bool video)> trackReceived;
  // A binary message on a data channel (of either side).
  std::function<void(QString label, QByteArray data)> dataReceived;
  // A text message on a data channel (of either side).
  std::function<void(QString label, QString text)> textReceived;
  // The first data channel of this label (ours or the other side's) opened.
  std::function<void(QString label)> channelOpened;
  // The ICE connection's state: "new", "checking", "connected",
  // "completed", "failed", "disconnected" or "closed".
  std::function<void(QString state)> iceStateChanged;
  // The connection is up, once: its ICE state reached connected, or a data
  // channel opened (webrtcbin tells no ICE state for a session that has
  // data channels only).
  std::function<void()> ready;
};

struct VideoFrameTapEvents {
  // A frame newer than the last one taken is there (one hand-over waits at
  // a time, however many frames arrive meanwhile).
  std::function<void()> frameReady;
};

// One view's frames of a video track: a branch of the track's tee that
// converts and scales each frame to the view's size in device pixels and
// keeps only the newest. The frame is the mapped buffer itself (no copy);
// its QImage releases the buffer when the last copy of it goes. Dropping
// the tap takes its branch out of the pipeline.
class VideoFrameTap {
 public:
  virtual ~VideoFrameTap() = default;
  virtual void setEvents(VideoFrameTapEvents events) = 0;
  // 0 x 0: the track's own size.
  virtual void setTargetSize(int width, int height) = 0;
  // The newest frame since the last take (BGRx as Format_RGB32), or a null
  // image when none came.
  virtual QImage takeFrame() = 0;
  // Frames that a newer one replaced before they were taken.
  virtual qint64 droppedFrames() const = 0;
  virtual qint64 deliveredFrames() const = 0;
};

// One WebRTC peer connection, bundled on one transport. A failed operation
// throws std::runtime_error (std::invalid_argument for a description that
// does not parse); nothing waits on the caller's thread.
class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  virtual void setEvents(PeerConnectionEvents events) = 0;
  // Adds a sent audio track before the next offer; answers its index among
  // the sent tracks. Opus with encoding-params=2 in its RTP caps.
  virtual int addAudioTrack(const AudioSourceSpec& spec) = 0;
  // Mutes a sent track by a valve: nothing leaves while muted.
  virtual void setAudioMuted(int track, bool muted) = 0;
  // Received audio, as 48 kHz mono PCM16 since the last read (at most the
  // last 10 s).
  virtual QByteArray takeReceivedAudio() = 0;
  // Playback volume 0..2 of received audio.
  virtual void setPlaybackVolume(double volume) = 0;

  // Adds a sent video track (VP8) before the next offer; answers its index
  // among the sent tracks.
  virtual int addVideoTrack(const VideoSourceSpec& spec) = 0;
  // Mutes any sent track (audio or video) by its valve.
  virtual void setTrackMuted(int track, bool muted) = 0;
  // The native gain 0..2 of a sent audio track.
  virtual void setTrackGain(int track, double gain) = 0;
  // Stops a sent track for good: nothing more leaves, its capture ends and
  // its m-line goes inactive at the next negotiation.
  virtual void removeTrack(int track) = 0;
  // The a=mid of a sent track's m-line ("" before the first offer).
  virtual QString trackMid(int track) const = 0;
  // The last level 0..1 of a sent audio track's capture.
  virtual double trackLevel(int track) const = 0;
  // The playback volume 0..2 of one received audio track.
  virtual void setReceivedVolume(const QString& mid, double volume) = 0;
  // The last level 0..1 of one received audio track.
  virtual double receivedLevel(const QString& mid) const = 0;
  // Decoded frames of one received video track so far.
  virtual qint64 receivedFrames(const QString& mid) const = 0;
  // One frame of a sent video track as PNG, scaled to fit width x height;
  // none before a frame has passed.
  virtual std::optional<QByteArray> trackSnapshot(int track, int width, int height) = 0;
  // Opens a data channel before the next offer, unless one of that label
  // (ours or the other side's) is there already; messages on it arrive
  // through dataReceived and textReceived.
  virtual void createDataChannel(const QString& label, const DataChannelSpec& spec) = 0;
  // Sends on an open data channel of that label (either side's); false when
  // none is open.
  virtual bool sendData(const QString& label, const QByteArray& data) = 0;
  virtual bool sendText(const QString& label, const QString& text) = 0;
  // Adds a section of `kind` ("audio", or "video" as VP8) that only
  // receives, before the next offer.
  virtual void addReceiveSection(const QString& kind) = 0;
  virtual void setRelayOnly(bool relayOnly) = 0;
  // webrtcbin's statistics: {report id: {"type": ..., field: value}} as JSON
  // text with the structure's own field names.
  virtual QCoro::Task<QByteArray> statistics() = 0;

  virtual QCoro::Task<QString> createOffer() = 0;
  virtual QCoro::Task<QString> createAnswer() = 0;
  virtual QCoro::Task<void> setLocalDescription(QString type, QString sdp) = 0;
  virtual QCoro::Task<void> setRemoteDescription(QString type, QString sdp) = 0;
  virtual void addIceCandidate(int mlineIndex, const QString& candidate) = 0;
  // The a=mid of an m-line of the local description ("" when unknown).
  virtual QString midOf(int mlineIndex) const = 0;
  // Whether the pipeline runs (it starts with the first description).
  virtual bool running() const = 0;
  // Whether the received track of section `mid` is played (decoder to
  // sink): from its first media until a remote description stops the
  // other side sending on the section (webrtcbin never resumes one).
  virtual bool receiving(const QString& mid) const = 0;
  // ICE credentials of the transport's agent stream. webrtcbin writes the
  // first ones into every description (its "ice-restart" offer option is
  // ignored): restartIce() restarts the agent's stream, which makes fresh
  // ones, and a description whose text carries them restarts ICE with the
  // other side. None before the transport exists.
  struct IceCredentials {
    QString ufrag;
    QString pwd;
  };
  virtual std::optional<IceCredentials> restartIce() = 0;
  virtual std::optional<IceCredentials> iceCredentials() const = 0;
  // A sent track's parameters as its elements hold them; none for a track
  // that is not there (or removed).
  virtual std::optional<SenderParameters> senderParameters(int track) const = 0;
  // Applies what differs from the track's current parameters (a value that
  // did not change touches no element); true when anything changed. A new
  // size asks the encoder for a key frame.
  virtual bool setSenderParameters(int track, const SenderParameters& parameters) = 0;
  // The size of what the decoder of one received video track puts out now;
  // none before its first frame (or for an audio track).
  virtual std::optional<VideoFrameSize> receivedFrameSize(const QString& /*mid*/) const { return std::nullopt; }
  // Sends only the named layers of a simulcast track (the others' valves
  // close); false for a track without layers.
  virtual bool setActiveLayers(int /*track*/, const std::vector<QString>& /*rids*/) { return false; }
  // The rids a simulcast track sends now; empty for a track without layers.
  virtual std::vector<QString> activeLayers(int /*track*/) const { return {}; }
  // Puts another capture on a sent video track's section (none: no capture
  // at all) without touching its m-line: the section sends while it has a
  // capture and nothing without one. Its transceiver's direction stays as
  // made (webrtcbin takes no change of a negotiated direction but to
  // inactive): what the other side is told is the caller's text. The
  // spec's size and rate replace the track's; its sender parameters stay.
  virtual void setVideoSource(int track, const std::optional<VideoSourceSpec>& spec) = 0;
  // Puts another capture (device and processing) on a sent audio track's
  // section without touching its m-line, its valve or its encoder: a muted
  // track stays muted. None: the section keeps no capture and sends
  // nothing. The spec's codec, direction and stream id are the track's own
  // and stay.
  virtual void setAudioSource(int /*track*/, const std::optional<AudioSourceSpec>& /*spec*/) {}
  // A view's frames of the received video of section `mid`, or of a sent
  // video track (its capture as it goes to the encoder); none before the
  // track has media, or for an audio track.
  virtual std::unique_ptr<VideoFrameTap> tapReceivedVideo(const QString& /*mid*/) { return nullptr; }
  virtual std::unique_ptr<VideoFrameTap> tapSentVideo(int /*track*/) { return nullptr; }
};

// A light capture of a sound server source as 16-bit little-endian PCM, in
// chunks of about `chunkMs`; the voice-activity gate listens to one.
struct PcmCaptureSpec {
  int sampleRate = 16000;
  int channels = 1;
  // The sound server's source; none: its default.
  std::optional<QString> device;
  // What other applications play instead (as AudioSourceSpec's).
  bool otherApplications = false;
  // The audio processor's stages (webrtcdsp); it runs when one is on.
  bool noiseSuppression = false;
  bool gainControl = false;
  // Cancels the echo of what this process plays on `output` (none: the
  // sound server's default).
  bool echoCancel = false;
  std::optional<QString> output;
  int chunkMs = 20;
};

struct PcmCaptureEvents {
  std::function<void(QByteArray pcm16)> chunk;
  // The capture stopped on an error (the element's own words).
  std::function<void(QString reason)> failed;
};

// Events are called on the thread that made the capture.
class PcmCapture {
 public:
  virtual ~PcmCapture() = default;
  virtual void setEvents(PcmCaptureEvents events) = 0;
  // Throws std::runtime_error when an element is missing or the source
  // does not open.
  virtual void start() = 0;
  virtual void stop() = 0;
};

// A device of the sound server as the capture and playback open it.
struct SoundDevice {
  // The name the sound server opens it by.
  QString id;
  QString label;
  bool input = false;
  bool isDefault = false;
};

struct DeviceWatchEvents {
  // A device came, went or changed; read devices() again.
  std::function<void()> changed;
};

// The machine's audio sources and sinks while the watch lives (a device
// monitor); events on the thread that made it.
class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
  virtual void setEvents(DeviceWatchEvents events) = 0;
  // Sources first, then sinks, each in the monitor's order; the monitors
  // of sinks are no microphones and are left out.
  virtual std::vector<SoundDevice> devices() = 0;
};

// The module's table of engines. A new engine adds a factory at the end and
// raises kMediaEnginesVersion, so a module of another build is refused
// rather than called through a table of another shape.
// A short clip from memory (a soundboard sound) played into the playback mix
// of `output`, so the echo canceller of a microphone hears it like the
// voices.
struct ClipPlaybackSpec {
  QByteArray bytes;
  // 0..1.
  double volume = 1.0;
  // The sound server's sink; none: its default.
  std::optional<QString> output;
};

struct ClipPlaybackEvents {
  // The clip played to its end.
  std::function<void()> ended;
  // The clip could not be decoded or played (the element's own words).
  std::function<void(QString reason)> failed;
};

// Events are called on the thread that made the playback. Dropping it stops
// the clip.
class ClipPlayback {
 public:
  virtual ~ClipPlayback() = default;
  virtual void setEvents(ClipPlaybackEvents events) = 0;
  // Throws std::runtime_error when an element is missing or the pipeline
  // does not start; bytes that do not decode fail through the events.
  virtual void start() = 0;
  virtual void setVolume(double volume) = 0;
};

class MediaEngines {
 public:
  virtual ~MediaEngines() = default;
  // Throws std::runtime_error when clips cannot play here.
  virtual std::unique_ptr<ClipPlayback> createClipPlayback(ClipPlaybackSpec spec) = 0;
  // Throws std::runtime_error when GStreamer lacks webrtcbin.
  virtual std::unique_ptr<PeerConnection> createPeerConnection(WebrtcPeerOptions options) = 0;
  virtual std::unique_ptr<PcmCapture> createPcmCapture(PcmCaptureSpec spec) = 0;
  // Throws std::runtime_error when the device monitor does not start.
  virtual std::unique_ptr<DeviceWatch> createDeviceWatch() = 0;
};

inline constexpr int kMediaEnginesVersion = 13;

}  // namespace kivora

// The module's one exported function: its engines when `version` is the one
// it was built with, else null.
#define KIVORA_MEDIA_ENGINES_ENTRY "kivora_media_engines"
using KivoraMediaEnginesEntry = kivora::MediaEngines* (*)(int version);
