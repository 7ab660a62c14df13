#pragma once
// The indeterminate progress ring (stroke width 2) that loaders show while a
// result is pending. It turns on the state's clock, and only while shown.
#include <QWidget>
#include "model/async/clock.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

class KSpinner : public QWidget {
  Q_OBJECT
 public:
  static constexpr int frameMs = kMotionMetrics.frameMs;
  static constexpr int turnMs = kSpinnerMetrics.turnMs;

  explicit KSpinner(QWidget* parent = nullptr);
  // The start angle of the arc now, in degrees.
  double angle() const;
  bool turning() const { return ticker_.active(); }
  QSize sizeHint() const override { return QSize(28, 28); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  Clock& clock_;
  ScopedTimer ticker_;
  qint64 startedAt_ = 0;
};

}  // namespace kivora
