/*
 * Turns each recorded chunk into a level and an open or closed decision, and reports changes
 * through the callback. One change runs at a time: changing_ is set before it starts and cleared
 * when the callback ends, and chunks in between still update the level. Stopping marks the gate,
 * cuts the connections, lets a running change finish and then stops the recorder. The gate may be
 * deleted during a wait, so the coroutines check a guarded pointer before they touch it again.
 */
#include "services/voice/voice_activity_gate.h"

#include <QPointer>
#include <algorithm>

#include "model/async/detach.h"

#include "services/voice/audio_quality.h"
#include "services/voice/voice_options.h"

namespace kivora {

namespace {
// Coroutines of their own, so that no lambda is a coroutine.
QCoro::Task<void> nothing() { co_return; }
}  // namespace

QCoro::Task<void> VoiceActivityGate::changeOf(QPointer<VoiceActivityGate> gate, bool open) {
  if (gate) co_await gate->runChange(open);
}

QCoro::Task<void> VoiceActivityGate::stopOf(QPointer<VoiceActivityGate> gate) {
  if (gate) co_await gate->doStop();
}

VoiceActivityGate::VoiceActivityGate(std::unique_ptr<MicrophoneRecorder> recorder, Clock& clock, QObject* parent)
    : QObject(parent), recorder_(std::move(recorder)), clock_(clock) {}

VoiceActivityGate::~VoiceActivityGate() {
  QObject::disconnect(chunks_);
  QObject::disconnect(failures_);
}

QCoro::Task<bool> VoiceActivityGate::start(Json options, OnChange onChange) {
  QPointer<VoiceActivityGate> self(this);
  options_ = std::move(options);
  onChange_ = std::move(onChange);
  try {
    const bool permitted = co_await recorder_->hasPermission();
    if (!self) co_return false;
    if (!permitted) {
      co_await stop();
      co_return false;
    }
    const QString wanted = string(field(options_, "input_device"));
    std::optional<QString> device;
    const std::vector<RecorderDevice> devices = co_await recorder_->listInputDevices();
    if (!self) co_return false;
    // A wanted device that is not listed leaves the config without one, instead of naming a device
    // that is gone.
    for (const RecorderDevice& d : devices) {
      if (d.id == wanted) {
        device = d.id;
        break;
      }
    }
    // A stop during the waits above must keep the recorder from being started.
    if (stopped_) co_return false;
    RecorderStreamConfig config;
    config.deviceId = device;
    config.autoGain = voiceAutoGainEnabled(options_);
    config.echoCancel = !isFalse(options_, "echo_cancellation");
    config.noiseSuppress = noiseSuppressionEnabled(options_);
    // The echo to cancel is what the room plays, on its output.
    const QString output = string(field(options_, "output_device"));
    if (!output.isEmpty()) config.outputDeviceId = output;
    co_await recorder_->startStream(config);
    if (!self || stopped_) co_return false;
    chunks_ = connect(recorder_.get(), &MicrophoneRecorder::chunk, this, &VoiceActivityGate::onChunk);
    failures_ = connect(recorder_.get(), &MicrophoneRecorder::streamFailed, this, [this] { level_ = 0.0; });
    co_return true;
  } catch (...) {
  }
  // A catch block cannot contain co_await, so the failure path stops the gate down here.
  if (self) co_await stop();
  co_return false;
}

void VoiceActivityGate::onChunk(const QByteArray& pcm) {
  if (stopped_) return;
  const double db = pcm16Decibels(pcm);
  // -60 dB gives 0, -30 dB gives 0.5 and 0 dB gives 1.
  level_ = std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
  const qint64 now = clock_.nowMs();
  // With the last loud chunk at 1000 ms, a quiet one at 1349 still holds the gate open and one at
  // 1350 closes it.
  if (db >= voiceGateThreshold(options_)) lastLoudMs_ = now;
  // Whole milliseconds, as the hold time is counted.
  const bool open = now - lastLoudMs_ < kHoldMs;
  // open_ stays untouched while a change runs, so the first chunk afterwards compares again and
  // catches up.
  if (open == open_ || changing_) return;
  open_ = open;
  changing_ = true;
  QPointer<VoiceActivityGate> self(this);
  auto change = pending_.run([self, open] { return changeOf(self, open); });
  detach(std::move(change), "voice gate change");
}

QCoro::Task<void> VoiceActivityGate::runChange(bool open) {
  QPointer<VoiceActivityGate> self(this);
  // The copy keeps the function alive through the wait, even if the gate is deleted.
  OnChange callback = onChange_;
  try {
    if (callback) co_await callback(open);
  } catch (...) {
    // A failed change leaves the gate running; the next chunk tries again.
  }
  if (self) changing_ = false;
}

QCoro::Task<void> VoiceActivityGate::stop() {
  QPointer<VoiceActivityGate> self(this);
  auto stopping = stopping_.run([self] { return stopOf(self); });
  co_await std::move(stopping);
}

QCoro::Task<void> VoiceActivityGate::doStop() {
  if (stopped_) co_return;
  QPointer<VoiceActivityGate> self(this);
  // Set before the first wait, so that chunks and a start still in progress see it.
  stopped_ = true;
  QObject::disconnect(chunks_);
  QObject::disconnect(failures_);
  if (pending_.running()) {
    auto settled = pending_.run(nothing);
    co_await std::move(settled);
    if (!self) co_return;
  }
  try {
    co_await recorder_->stop();
  } catch (...) {
  }
}

}  // namespace kivora
