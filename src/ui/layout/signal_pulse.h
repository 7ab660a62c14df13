#pragma once
// Dims its child twice and brings it back to full opacity, once, whenever
// it turns active; inactive, the child shows unchanged.
#include <QWidget>
#include "ui/design/kivora_tokens.h"

class QGraphicsOpacityEffect;

namespace kivora {

class ClockAnimation;

class SignalPulse : public QWidget {
  Q_OBJECT
 public:
  static constexpr int durationMs = kSignalPulseMetrics.durationMs;

  SignalPulse(QWidget* child, bool active, QWidget* parent = nullptr);

  bool active() const { return active_; }
  void setActive(bool active);
  bool pulsing() const;
  // The child's opacity now: 0.72 + 0.28 |cos 2πt| while pulsing, else 1.
  double childOpacity() const;
  static double opacityAt(double t);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void pulse();
  void apply();

  QWidget* child_;
  QGraphicsOpacityEffect* fade_ = nullptr;
  ClockAnimation* anim_;
  bool active_;
  bool pendingPulse_;
};

}  // namespace kivora
