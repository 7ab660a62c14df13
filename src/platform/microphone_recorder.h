#pragma once
// A microphone recorder that streams PCM16 chunks at a chosen rate from a
// chosen device; the voice-activity gate listens to one of its own.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace kivora {

struct RecorderDevice {
  QString id;
  QString label;
};

struct RecorderStreamConfig {
  int sampleRate = 16000;
  int channels = 1;
  int bitRate = 128000;
  std::optional<QString> deviceId;
  bool autoGain = false;
  bool echoCancel = true;
  bool noiseSuppress = true;
  // Where the process plays the voices whose echo is cancelled; none: the
  // default output.
  std::optional<QString> outputDeviceId;
};

class MicrophoneRecorder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MicrophoneRecorder() override = default;

  virtual QCoro::Task<bool> hasPermission() = 0;
  virtual QCoro::Task<std::vector<RecorderDevice>> listInputDevices() = 0;
  // Starts streaming; chunks arrive through chunk() on the UI thread.
  virtual QCoro::Task<void> startStream(RecorderStreamConfig config) = 0;
  virtual QCoro::Task<void> stop() = 0;

 Q_SIGNALS:
  void chunk(QByteArray pcm16);
  void streamFailed();
};

}  // namespace kivora
