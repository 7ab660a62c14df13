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
};

// What a sent audio track is captured from.
struct AudioSourceSpec {
  // A test tone of this frequency instead of the microphone.
  std::optional<double> toneHz;
  int opusBitrate = 64000;
  bool dtx = true;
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
