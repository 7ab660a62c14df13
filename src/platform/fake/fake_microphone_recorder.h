#pragma once
// Test double of the microphone recorder: the test decides permission,
// devices and failures, and feeds chunks by hand.
#include <QStringList>
#include <stdexcept>

#include "platform/microphone_recorder.h"

namespace kivora {

class FakeMicrophoneRecorder final : public MicrophoneRecorder {
  Q_OBJECT
 public:
  using MicrophoneRecorder::MicrophoneRecorder;

  QCoro::Task<bool> hasPermission() override {
    calls << QStringLiteral("permission");
    co_return permitted;
  }
  // A const reference: QCoro moves a plain member out.
  QCoro::Task<std::vector<RecorderDevice>> listInputDevices() override {
    const std::vector<RecorderDevice>& list = devices;
    co_return list;
  }
  QCoro::Task<void> startStream(RecorderStreamConfig config) override {
    calls << QStringLiteral("start:%1").arg(config.deviceId.value_or(QStringLiteral("default")));
    started = config;
    if (failStart) throw std::runtime_error("recorder busy");
    co_return;
  }
  QCoro::Task<void> stop() override {
    calls << QStringLiteral("stop");
    co_return;
  }

  void feed(const QByteArray& pcm) { emit chunk(pcm); }

  bool permitted = true;
  bool failStart = false;
  std::vector<RecorderDevice> devices;
  std::optional<RecorderStreamConfig> started;
  QStringList calls;
};

}  // namespace kivora
