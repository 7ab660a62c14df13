#include "platform/linux/media_microphone_recorder.h"

#include <stdexcept>

namespace kivora {

MediaMicrophoneRecorder::MediaMicrophoneRecorder(std::function<MediaEngines*()> engines, QObject* parent)
    : MicrophoneRecorder(parent), engines_(std::move(engines)) {}

MediaMicrophoneRecorder::~MediaMicrophoneRecorder() = default;

// The desktop asks no permission to record; the module is what it takes.
QCoro::Task<bool> MediaMicrophoneRecorder::hasPermission() { co_return engines_&& engines_() != nullptr; }

QCoro::Task<std::vector<RecorderDevice>> MediaMicrophoneRecorder::listInputDevices() {
  std::vector<RecorderDevice> out;
  MediaEngines* engines = engines_ ? engines_() : nullptr;
  if (!engines) co_return out;
  try {
    std::unique_ptr<DeviceWatch> watch = engines->createDeviceWatch();
    for (const SoundDevice& device : watch->devices())
      if (device.input) out.push_back(RecorderDevice{device.id, device.label});
  } catch (const std::runtime_error&) {
    // No monitor: the default source is all there is.
  }
  co_return out;
}

QCoro::Task<void> MediaMicrophoneRecorder::startStream(RecorderStreamConfig config) {
  MediaEngines* engines = engines_ ? engines_() : nullptr;
  if (!engines) throw std::runtime_error("media engines unavailable");
  PcmCaptureSpec spec;
  spec.sampleRate = config.sampleRate;
  spec.channels = config.channels;
  spec.device = config.deviceId;
  spec.noiseSuppression = config.noiseSuppress;
  spec.gainControl = config.autoGain;
  spec.echoCancel = config.echoCancel;
  spec.output = config.outputDeviceId;
  std::unique_ptr<PcmCapture> capture = engines->createPcmCapture(spec);
  PcmCaptureEvents events;
  events.chunk = [this](QByteArray pcm) { emit chunk(pcm); };
  events.failed = [this](QString) { emit streamFailed(); };
  capture->setEvents(std::move(events));
  capture->start();
  capture_ = std::move(capture);
  co_return;
}

QCoro::Task<void> MediaMicrophoneRecorder::stop() {
  capture_.reset();
  co_return;
}

}  // namespace kivora
