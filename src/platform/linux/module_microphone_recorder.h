#pragma once
// The microphone as a stream of 16-bit samples, recorded by the microphone
// module beside the program (kivora-microphone.so), opened at the first
// recording. Without the module, or without an input device, permission is
// refused and nothing records.
#include <QString>

#include "platform/microphone_recorder.h"

struct KivoraMicrophoneCapture;
struct KivoraMicrophoneModule;

namespace kivora {

// Beside the program.
QString microphoneModulePath();

class ModuleMicrophoneRecorder final : public MicrophoneRecorder {
  Q_OBJECT
 public:
  explicit ModuleMicrophoneRecorder(QString modulePath, QObject* parent = nullptr);
  ~ModuleMicrophoneRecorder() override;

  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<std::vector<RecorderDevice>> listInputDevices() override;
  QCoro::Task<void> startStream(RecorderStreamConfig config) override;
  QCoro::Task<void> stop() override;

 private:
  const KivoraMicrophoneModule* module();
  void stopNow();

  QString path_;
  const KivoraMicrophoneModule* module_ = nullptr;
  bool tried_ = false;
  KivoraMicrophoneCapture* capture_ = nullptr;
};

}  // namespace kivora
