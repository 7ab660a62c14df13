/*
 * Forwards a call's media-server operations to a voice engine obtained through a function. Each
 * method asks for the engine anew and does not touch that pointer after its await, so no method
 * relies on an engine seen by an earlier call. Without an engine the getters give a neutral value
 * and stopping or adjusting ends quietly, while joining or turning on the camera or a share
 * throws, so that the caller does not take missing media for running media. Only statistics are
 * converted, into JSON reports.
 */
#include "services/calls/livekit_call_media_server.h"

#include <stdexcept>
#include <utility>

#include "services/voice/livekit_voice.h"

namespace kivora {

// The function may be empty or return null. Both cases are tested before each use, since calling
// an empty std::function throws.
LiveKitCallMediaServer::LiveKitCallMediaServer(std::function<LiveKitVoice*()> engine) : engine_(std::move(engine)) {}

QString LiveKitCallMediaServer::quality() const {
  const LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  return engine ? engine->quality() : QStringLiteral("unknown");
}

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
  // The exception is stored in the task and reaches the caller when it awaits the join.
  if (!engine) throw std::runtime_error("Media server unavailable");
  QCoro::Task<void> joining = engine->join(std::move(answer), muted);
  co_await std::move(joining);
}

QCoro::Task<void> LiveKitCallMediaServer::leave() {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  // With no engine there is no session to end, so leaving counts as done.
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

QCoro::Task<void> LiveKitCallMediaServer::microphoneGain(double gain) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> setting = engine->microphoneGain(gain);
  co_await std::move(setting);
}

// A plain call without a task: the engine's silence() has returned by the time this does.
void LiveKitCallMediaServer::silence() {
  if (LiveKitVoice* engine = engine_ ? engine_() : nullptr) engine->silence();
}

QCoro::Task<void> LiveKitCallMediaServer::setCameraEffects(CameraEffectOptions effects) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> setting = engine->setCameraEffects(std::move(effects));
  co_await std::move(setting);
}

QCoro::Task<void> LiveKitCallMediaServer::camera(bool on, std::optional<bool> frontCamera) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) {
    // Turning the camera off without an engine is already fulfilled; only turning it on has to
    // fail.
    if (on) throw std::runtime_error("Media server unavailable");
    co_return;
  }
  // A camera that is already published is left alone, so a different frontCamera has no effect
  // here; switchCamera() is the way to change it.
  if (on && engine->publishesCamera()) co_return;
  QCoro::Task<void> switching = engine->camera(on, frontCamera);
  co_await std::move(switching);
}

QCoro::Task<void> LiveKitCallMediaServer::switchCamera() {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return;
  QCoro::Task<void> switching = engine->switchCamera();
  co_await std::move(switching);
}

QCoro::Task<void> LiveKitCallMediaServer::share(bool on, ShareOptions options) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) {
    if (on) throw std::runtime_error("Media server unavailable");
    co_return;
  }
  // Unlike camera(), a request to turn on goes through even while a screen is published, so new
  // options reach the engine.
  QCoro::Task<void> sharing = engine->share(on, std::move(options));
  co_await std::move(sharing);
}

bool LiveKitCallMediaServer::sharing() const {
  const LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  // Asks what the engine publishes now, not what the last share() call wanted.
  return engine && engine->publishesScreen();
}

QCoro::Task<std::optional<std::vector<Json>>> LiveKitCallMediaServer::statistics() {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  if (!engine) co_return std::nullopt;
  QCoro::Task<std::optional<std::vector<ConnectionStat>>> reading = engine->mediaStatistics();
  const std::optional<std::vector<ConnectionStat>> stats = co_await std::move(reading);
  // None means that there was no reading, which differs from an empty list, where the engine
  // answered without any entries.
  if (!stats) co_return std::nullopt;
  std::vector<Json> reports;
  for (const ConnectionStat& stat : *stats) {
    // Values that are not an object are replaced by an empty one, so that keys can be set on it.
    // The id and type are written last and win over entries of the same name: id "A" with values
    // {"id": "x", "n": 5} keeps n and reports "A".
    Json report = stat.values.is_object() ? stat.values : Json::object();
    report["id"] = stat.id.toStdString();
    report["type"] = stat.type.toStdString();
    reports.push_back(std::move(report));
  }
  co_return reports;
}

QCoro::Task<std::optional<ConnectionReading>> LiveKitCallMediaServer::connectionReading(QString userId) {
  LiveKitVoice* engine = engine_ ? engine_() : nullptr;
  // The caller gets the same empty result whether there is no engine or the engine has no reading
  // for this user.
  if (!engine) co_return std::nullopt;
  QCoro::Task<std::optional<ConnectionReading>> reading = engine->connectionReading(std::move(userId));
  std::optional<ConnectionReading> read = co_await std::move(reading);
  co_return read;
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
