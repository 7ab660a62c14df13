#pragma once
// The microphone recorder of the voice-activity gate on the media module: a
// capture of its own from the sound server at the asked rate, chunks on the
// UI thread. Without the module there is no recording (the microphone is
// then sent without a gate).
#include <functional>
#include <memory>

#include "platform/media/media_engines.h"
#include "platform/microphone_recorder.h"

namespace kivora {

class MediaMicrophoneRecorder final : public MicrophoneRecorder {
  Q_OBJECT
 public:
  // `engines` opens the media module when first asked (null: none).
  explicit MediaMicrophoneRecorder(std::function<MediaEngines*()> engines, QObject* parent = nullptr);
  ~MediaMicrophoneRecorder() override;

  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<std::vector<RecorderDevice>> listInputDevices() override;
  // Throws std::runtime_error without the module or when the source does
  // not open.
  QCoro::Task<void> startStream(RecorderStreamConfig config) override;
  QCoro::Task<void> stop() override;

 private:
  std::function<MediaEngines*()> engines_;
  std::unique_ptr<PcmCapture> capture_;
};

}  // namespace kivora
