#pragma once
// Records one voice note at a time into a WAV file: 48 kHz, one channel,
// 16 bits, the microphone's own processing off. stop() answers the file
// written; cancel() removes it.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/microphone_recorder.h"
#include "platform/wav_writer.h"

namespace kivora {

struct VoiceNoteFormat {
  int sampleRate = 48000;
  int channels = 1;
  int bitRate = 128000;
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
};

class VoiceNoteRecorder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~VoiceNoteRecorder() override = default;

  // False without an input device (or where the user refused it).
  virtual QCoro::Task<bool> hasPermission() = 0;
  virtual QCoro::Task<void> start(VoiceNoteFormat format, QString path) = 0;
  // The written file, or nothing when nothing was recorded.
  virtual QCoro::Task<std::optional<QString>> stop() = 0;
  virtual QCoro::Task<void> cancel() = 0;
  virtual void release() = 0;
};

// A voice-note recorder over a microphone stream and our WAV writer.
class WavVoiceNoteRecorder final : public VoiceNoteRecorder {
  Q_OBJECT
 public:
  explicit WavVoiceNoteRecorder(std::unique_ptr<MicrophoneRecorder> microphone, QObject* parent = nullptr);
  ~WavVoiceNoteRecorder() override;

  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<void> start(VoiceNoteFormat format, QString path) override;
  QCoro::Task<std::optional<QString>> stop() override;
  QCoro::Task<void> cancel() override;
  void release() override;

  bool recording() const { return recording_; }

 private:
  std::unique_ptr<MicrophoneRecorder> microphone_;
  WavWriter wav_;
  QMetaObject::Connection samples_;
  QMetaObject::Connection failures_;
  bool recording_ = false;
  bool failed_ = false;
};

}  // namespace kivora
