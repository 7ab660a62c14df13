#pragma once
// The noise processor of the tests: records the modes chosen, the
// sensitivities handed to it and the status reads; the test flips the
// neural flag and notifies as the processor would.
#include <QStringList>
#include <vector>

#include "services/media/noise_suppression_interface.h"

namespace kivora::test {

class FakeNoiseSuppression final : public NoiseSuppression {
 public:
  QCoro::Task<void> initialize(Preferences*) override {
    ++initializations;
    co_return;
  }
  QCoro::Task<void> select(QString mode) override {
    modes << mode;
    chosen = mode;
    co_return;
  }
  QString mode() const override { return chosen; }
  void setSensitivity(double value) override { sensitivities.push_back(value); }
  void apply(double value) override { applied.push_back(value); }
  void refreshStatus() override { ++statusReads; }
  bool neuralActive() const override { return neural; }
  Json voiceOptions() const override { return Json{{"noise_mode", chosen.toStdString()}, {"noise_neural", neural}}; }
  void dispose() override { ++disposals; }

  // The processor's status changed: the flag, then its listeners.
  void setNeural(bool on) {
    neural = on;
    Q_EMIT notified();
  }

  QString chosen = QStringLiteral("off");
  bool neural = false;
  QStringList modes;
  std::vector<double> sensitivities;
  std::vector<double> applied;
  int statusReads = 0;
  int initializations = 0;
  int disposals = 0;
};

}  // namespace kivora::test
