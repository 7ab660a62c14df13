#pragma once
// One WebRTC peer connection on GStreamer's webrtcbin, bundled on one
// transport. GStreamer calls back on its own threads; every callback and
// promise reply is queued to the thread that owns the peer before it touches
// anything, and no caller ever waits on a promise. SDP and ICE credentials
// pass through here but are never logged.
#include <QObject>
#include <QString>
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

class WebrtcPeer : public QObject {
  Q_OBJECT
 public:
  explicit WebrtcPeer(WebrtcPeerOptions options = {}, QObject* parent = nullptr);
  ~WebrtcPeer() override;

  // Adds a sent audio track before the next offer; answers its transceiver's
  // index. Opus with encoding-params=2 in its RTP caps, as libwebrtc wants.
  int addAudioTrack(const AudioSourceSpec& spec);
  // Mutes a sent track by a valve: nothing leaves while muted.
  void setAudioMuted(int track, bool muted);
  // Received audio is kept as 48 kHz mono PCM16 for the caller to read.
  QByteArray takeReceivedAudio();
  // Playback volume 0..2 of received audio.
  void setPlaybackVolume(double volume);

  QCoro::Task<QString> createOffer();
  QCoro::Task<QString> createAnswer();
  QCoro::Task<void> setLocalDescription(QString type, QString sdp);
  QCoro::Task<void> setRemoteDescription(QString type, QString sdp);
  void addIceCandidate(int mlineIndex, const QString& candidate);
  // The a=mid of an m-line of the local description ("" when unknown).
  QString midOf(int mlineIndex) const;
  // Whether the pipeline runs (it starts with the first description).
  bool running() const;

 Q_SIGNALS:
  void iceCandidate(int mlineIndex, QString mid, QString candidate);
  void audioReceived();
  void failed(QString reason);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace kivora
