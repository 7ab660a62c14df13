#pragma once
// The media-server engine a peer-to-peer call moves to: the voice engine of
// the media server (LiveKitVoice), as the call's escalation asks it. Which
// engine it is can change between sessions (the voice facade makes a fresh
// one for each), so it is asked for at every call; without one the session
// has no media server to move to.
#include <QString>
#include <functional>

#include "services/calls/call_escalation.h"

namespace kivora {

class LiveKitVoice;

class LiveKitCallMediaServer final : public CallMediaServer {
 public:
  explicit LiveKitCallMediaServer(std::function<LiveKitVoice*()> engine);

  bool connected() const override;
  QString quality() const override;
  bool videoAllowed() const override;
  QCoro::Task<void> configure(Json options) override;
  // std::runtime_error "Media server unavailable" without an engine.
  QCoro::Task<void> join(Json answer, bool muted) override;
  QCoro::Task<void> leave() override;
  QCoro::Task<void> microphone(bool on) override;
  QCoro::Task<void> microphoneGain(double gain) override;
  void silence() override;
  QCoro::Task<void> setCameraEffects(CameraEffectOptions effects) override;
  // A camera already published stays as it is.
  QCoro::Task<void> camera(bool on, std::optional<bool> frontCamera = std::nullopt) override;
  QCoro::Task<void> switchCamera() override;
  QCoro::Task<void> share(bool on, ShareOptions options) override;
  bool sharing() const override;
  QCoro::Task<std::optional<std::vector<Json>>> statistics() override;
  QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString userId) override;
  QCoro::Task<void> deafen(bool on) override;
  QCoro::Task<void> volume(QString userId, double volume) override;
  // A person's stream volume, by user id as the call keeps it.
  QCoro::Task<void> streamVolume(QString userId, double volume) override;

 private:
  std::function<LiveKitVoice*()> engine_;
};

}  // namespace kivora
