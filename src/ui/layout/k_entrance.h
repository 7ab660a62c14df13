#pragma once
// Plays once when first shown: the child fades in and rises from 6 pixels
// below its place, over the standard duration with an ease-out cubic curve.
#include <QWidget>
#include "ui/design/kivora_tokens.h"

class QGraphicsOpacityEffect;

namespace kivora {

class ClockAnimation;

class KEntrance : public QWidget {
  Q_OBJECT
 public:
  static constexpr double riseDistance = kEntranceMetrics.riseDistance;

  explicit KEntrance(QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  // The animation value from 0 to 1 (1 once played).
  double progress() const;
  double childOpacity() const;
  double childOffset() const;
  bool played() const { return started_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int w) const override;

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();

  QWidget* child_;
  QGraphicsOpacityEffect* fade_;
  ClockAnimation* anim_;
  bool started_ = false;
};

}  // namespace kivora
