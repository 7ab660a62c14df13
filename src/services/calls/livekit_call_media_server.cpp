#include "services/calls/livekit_call_media_server.h"

#include <stdexcept>
#include <utility>

#include "services/voice/livekit_voice.h"

namespace kivora {

LiveKitCallMediaServer::LiveKitCallMediaServer(std::function<LiveKitVoice*()> engine) : engine_(std::move(engine)) {}

bool LiveKitCallMediaServer::connected() const {
  const LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  return engine && engine->connected();
}

bool LiveKitCallMediaServer::videoAllowed() const {
  const LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  return engine && engine->videoAllowed();
}

QCoro::Task<void> LiveKitCallMediaServer::configure(Json options) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> configuring = engine->configure(std::move(options));
  co_await std::move(configuring);
}

QCoro::Task<void> LiveKitCallMediaServer::join(Json answer, bool muted) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) throw std::runtime_error("Media server unavailable");
  QCoro::Task<void> joining = engine->join(std::move(answer), muted);
  co_await std::move(joining);
}

QCoro::Task<void> LiveKitCallMediaServer::leave() {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> leaving = engine->leave();
  co_await std::move(leaving);
}

QCoro::Task<void> LiveKitCallMediaServer::microphone(bool on) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> switching = engine->microphone(on);
  co_await std::move(switching);
}

QCoro::Task<void> LiveKitCallMediaServer::setCameraEffects(Json) { co_return; }

QCoro::Task<void> LiveKitCallMediaServer::camera(bool on) {
  if (on) throw std::runtime_error("Camera unavailable on the media server");
  co_return;
}

QCoro::Task<void> LiveKitCallMediaServer::share(bool on, ShareOptions) {
  if (on) throw ScreenCaptureRefused();
  co_return;
}

QCoro::Task<void> LiveKitCallMediaServer::deafen(bool on) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> deafening = engine->deafen(on);
  co_await std::move(deafening);
}

QCoro::Task<void> LiveKitCallMediaServer::volume(QString userId, double volume) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> setting = engine->volume(std::move(userId), volume);
  co_await std::move(setting);
}

QCoro::Task<void> LiveKitCallMediaServer::streamVolume(QString userId, double volume) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> setting = engine->streamVolume(std::move(userId), volume);
  co_await std::move(setting);
}

}  // namespace kivora
