#pragma once
// One WebRTC peer connection on GStreamer's webrtcbin, bundled on one
// transport; part of the media module only (the program reaches it through
// MediaEngines). GStreamer calls back on its own threads; every callback and
// promise reply is queued to the thread that owns the peer before it touches
// anything, and no caller ever waits on a promise. SDP and ICE credentials
// pass through here but are never logged.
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

  QCoro::Task<QString> createOffer() override;
  QCoro::Task<QString> createAnswer() override;
  QCoro::Task<void> setLocalDescription(QString type, QString sdp) override;
  QCoro::Task<void> setRemoteDescription(QString type, QString sdp) override;
  void addIceCandidate(int mlineIndex, const QString& candidate) override;
  QString midOf(int mlineIndex) const override;
  bool running() const override;
  void addReceiveSection(const QString& kind) override;
  void createDataChannel(const QString& label, bool ordered, const QString& protocol) override;
  bool sendChannelText(const QString& text) override;
  void setTrackVolume(const QString& mid, double volume) override;
  void setRelayOnly(bool relayOnly) override;
  int addVideoTrack(const VideoSourceSpec& spec) override;
  QCoro::Task<QByteArray> statistics() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace kivora
