#pragma once
// One WebRTC peer connection on GStreamer's webrtcbin, bundled on one
// transport; part of the media module only (the program reaches it through
// MediaEngines). GStreamer calls back on its own threads; every callback and
// promise reply is queued to the thread that owns the peer before it touches
// anything, and no caller ever waits on a promise. SDP and ICE credentials
// pass through here but are never logged.
//
// Sent audio: source -> audio processor (when a stage is on) -> native gain
// -> level -> valve -> Opus. Sent video: source -> scale and rate -> a tee
// for snapshots -> valve -> VP8. Received audio: decoder -> level -> volume
// -> the sound server (or a buffer for tests); received video is decoded and
// counted.
#include <QObject>
#include <QString>
#include <memory>

#include "platform/media/media_engines.h"

namespace kivora {

class WebrtcPeer final : public PeerConnection {
 public:
  explicit WebrtcPeer(WebrtcPeerOptions options = {});
  ~WebrtcPeer() override;

  void setEvents(PeerConnectionEvents events) override;
  int addAudioTrack(const AudioSourceSpec& spec) override;
  void setAudioMuted(int track, bool muted) override;
  QByteArray takeReceivedAudio() override;
  void setPlaybackVolume(double volume) override;
  int addVideoTrack(const VideoSourceSpec& spec) override;
  void setTrackMuted(int track, bool muted) override;
  void setTrackGain(int track, double gain) override;
  void removeTrack(int track) override;
  QString trackMid(int track) const override;
  double trackLevel(int track) const override;
  void setReceivedVolume(const QString& mid, double volume) override;
  double receivedLevel(const QString& mid) const override;
  qint64 receivedFrames(const QString& mid) const override;
  std::optional<QByteArray> trackSnapshot(int track, int width, int height) override;
  void createDataChannel(const QString& label, const DataChannelSpec& spec) override;
  bool sendData(const QString& label, const QByteArray& data) override;
  bool sendText(const QString& label, const QString& text) override;
  void addReceiveSection(const QString& kind) override;
  void setRelayOnly(bool relayOnly) override;
  QCoro::Task<QByteArray> statistics() override;

  QCoro::Task<QString> createOffer() override;
  QCoro::Task<QString> createAnswer() override;
  QCoro::Task<void> setLocalDescription(QString type, QString sdp) override;
  QCoro::Task<void> setRemoteDescription(QString type, QString sdp) override;
  void addIceCandidate(int mlineIndex, const QString& candidate) override;
  QString midOf(int mlineIndex) const override;
  bool running() const override;
  bool receiving(const QString& mid) const override;
  std::optional<IceCredentials> restartIce() override;
  std::optional<IceCredentials> iceCredentials() const override;
  std::optional<SenderParameters> senderParameters(int track) const override;
  bool setSenderParameters(int track, const SenderParameters& parameters) override;
  std::optional<VideoFrameSize> receivedFrameSize(const QString& mid) const override;
  bool setActiveLayers(int track, const std::vector<QString>& rids) override;
  std::vector<QString> activeLayers(int track) const override;
  void setVideoSource(int track, const std::optional<VideoSourceSpec>& spec) override;
  void setAudioSource(int track, const std::optional<AudioSourceSpec>& spec) override;
  std::unique_ptr<VideoFrameTap> tapReceivedVideo(const QString& mid) override;
  std::unique_ptr<VideoFrameTap> tapSentVideo(int track) override;

  struct Impl;

 private:
  // Until every sending video section's caps reached webrtcbin, at most a
  // moment.
  QCoro::Task<void> awaitSentCaps();
  std::unique_ptr<Impl> d;
};

}  // namespace kivora
