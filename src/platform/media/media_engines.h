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
#include <QString>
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
  // Decoded audio plays on the default output instead of being kept for
  // takeReceivedAudio().
  bool playOut = false;
  // Gathers relay candidates only ("iceTransportPolicy" "relay").
  bool relayOnly = false;
  // The volume a received track plays at until setTrackVolume() names its
  // section: a call keeps a track silent until the peer said what it is.
  double initialTrackVolume = 1.0;
  // TURN servers as turn(s)://user:password@host:port.
  std::vector<QString> turnServers;
  // How long received RTP waits in the jitter buffer; 0: webrtcbin's own
  // (200 ms).
  int latencyMs = 0;
};

// What a sent audio track is captured from.
struct AudioSourceSpec {
  // A test tone of this frequency instead of the microphone.
  std::optional<double> toneHz;
  int opusBitrate = 64000;
  bool dtx = true;
  // The section also receives (a call's microphone); else it only sends.
  bool receive = false;
  // The stream id the sent description's a=msid names; empty: webrtcbin's.
  QString streamId;
};

// A sent video track: a test picture (the benchmark's camera), VP8.
struct VideoSourceSpec {
  int width = 1280;
  int height = 720;
  int framerate = 30;
  int bitrate = 1'500'000;
  // The section also receives; else it only sends.
  bool receive = false;
  QString streamId;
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
  // The ICE connection state, by the standard's names ("new", "checking",
  // "connected", "completed", "failed", "disconnected", "closed").
  std::function<void(QString state)> iceConnectionState;
  // A remote track of the section `mid` started decoding: "audio" or "video".
  std::function<void(QString mid, QString kind)> remoteTrack;
  // A text message on the data channel.
  std::function<void(QString text)> channelText;
  // The data channel opened.
  std::function<void()> channelOpen;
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

  virtual QCoro::Task<QString> createOffer() = 0;
  virtual QCoro::Task<QString> createAnswer() = 0;
  virtual QCoro::Task<void> setLocalDescription(QString type, QString sdp) = 0;
  virtual QCoro::Task<void> setRemoteDescription(QString type, QString sdp) = 0;
  virtual void addIceCandidate(int mlineIndex, const QString& candidate) = 0;
  // The a=mid of an m-line of the local description ("" when unknown).
  virtual QString midOf(int mlineIndex) const = 0;
  // Whether the pipeline runs (it starts with the first description).
  virtual bool running() const = 0;

  // Adds a section of `kind` ("audio", or "video" as VP8) that only
  // receives, before the next offer.
  virtual void addReceiveSection(const QString& kind) = 0;
  // Opens a data channel, before the first offer.
  virtual void createDataChannel(const QString& label, bool ordered, const QString& protocol) = 0;
  // Sends a text on the data channel; false while it is not open.
  virtual bool sendChannelText(const QString& text) = 0;
  // The volume 0..2 of the received track of section `mid` (times the
  // playback volume).
  virtual void setTrackVolume(const QString& mid, double volume) = 0;
  virtual void setRelayOnly(bool relayOnly) = 0;
  // Adds a sent video track before the next offer; answers its index among
  // the sent tracks.
  virtual int addVideoTrack(const VideoSourceSpec& spec) = 0;
  // The connection's statistics as a JSON array of reports, by the
  // standard's names: "type" ("inbound-rtp", "outbound-rtp",
  // "remote-inbound-rtp", "candidate-pair" ...), "id", and every field of
  // the report in camel case ("bytesReceived", "roundTripTime" ...).
  virtual QCoro::Task<QByteArray> statistics() = 0;
};

// The module's table of engines. A new engine adds a factory at the end and
// raises kMediaEnginesVersion, so a module of another build is refused
// rather than called through a table of another shape.
class MediaEngines {
 public:
  virtual ~MediaEngines() = default;
  // Throws std::runtime_error when GStreamer lacks webrtcbin.
  virtual std::unique_ptr<PeerConnection> createPeerConnection(WebrtcPeerOptions options) = 0;
};

inline constexpr int kMediaEnginesVersion = 1;

}  // namespace kivora

// The module's one exported function: its engines when `version` is the one
// it was built with, else null.
#define KIVORA_MEDIA_ENGINES_ENTRY "kivora_media_engines"
using KivoraMediaEnginesEntry = kivora::MediaEngines* (*)(int version);
