#pragma once
// Noise suppression through the native processor.
#include <QObject>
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
