#pragma once
// Opens the published microphone while the user speaks: a light 16 kHz
// capture of the same microphone whose level decides, chunk by chunk, whether
// the track is unmuted. It holds open 350 ms after the last loud chunk.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/json.h"
#include "platform/microphone_recorder.h"

namespace kivora {

class VoiceActivityGate : public QObject {
  Q_OBJECT
 public:
  using OnChange = std::function<QCoro::Task<void>(bool open)>;
  static constexpr qint64 kHoldMs = 350;

  VoiceActivityGate(std::unique_ptr<MicrophoneRecorder> recorder, Clock& clock, QObject* parent = nullptr);
  ~VoiceActivityGate() override;

  // True when the gate runs and will call onChange on every change; false
  // (already stopped) without recording permission or when the recorder fails.
  QCoro::Task<bool> start(Json options, OnChange onChange);
  // Idempotent: every call awaits the same stop.
  QCoro::Task<void> stop();

  // Level of the last chunk, 0..1 (-60 dBFS and below read 0).
  double level() const { return level_; }
  bool open() const { return open_; }
  bool stopped() const { return stopped_; }

 private:
  void onChunk(const QByteArray& pcm);
  QCoro::Task<void> runChange(bool open);
  QCoro::Task<void> doStop();
  static QCoro::Task<void> changeOf(QPointer<VoiceActivityGate> gate, bool open);
  static QCoro::Task<void> stopOf(QPointer<VoiceActivityGate> gate);

  std::unique_ptr<MicrophoneRecorder> recorder_;
  Clock& clock_;
  Json options_;
  OnChange onChange_;
  QMetaObject::Connection chunks_, failures_;
  SharedTask<void> pending_;
  SharedTask<void> stopping_;
  qint64 lastLoudMs_ = 0;
  double level_ = 0.0;
  bool open_ = false;
  bool stopped_ = false;
  bool changing_ = false;
};

}  // namespace kivora
