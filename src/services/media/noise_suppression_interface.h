#pragma once
// Noise suppression through the native processor.
#include <QObject>
#include <QString>

#include "model/json.h"
#include <qcoro/qcorotask.h>

namespace kivora {

class Preferences;

class NoiseSuppression : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~NoiseSuppression() override = default;
  // Once: reads its own keys from the store and applies them.
  virtual QCoro::Task<void> initialize(Preferences* preferences) = 0;
  // Queues a change of mode ("off", "standard", "strong", "automatic",
  // "isolation").
  virtual QCoro::Task<void> select(QString /*mode*/) { co_return; }
  // The voice-activity threshold in dB, clamped to -70..-20.
  virtual void setSensitivity(double /*sensitivity*/) {}
  virtual QString mode() const { return QStringLiteral("off"); }
  // Clamps the voice-activity sensitivity to -70..-20 dB and queues applying
  // the current mode.
  virtual void apply(double /*sensitivity*/) {}
  virtual void refreshStatus() {}
  virtual bool neuralActive() const { return false; }
  // The noise entries of the voice options ("noise_mode", "noise_neural"...).
  virtual Json voiceOptions() const { return Json::object(); }
  virtual void dispose() = 0;

 Q_SIGNALS:
  void notified();
};

class StandbyNoiseSuppression final : public NoiseSuppression {
 public:
  using NoiseSuppression::NoiseSuppression;
  QCoro::Task<void> initialize(Preferences*) override { co_return; }
  void dispose() override {}
};

}  // namespace kivora
