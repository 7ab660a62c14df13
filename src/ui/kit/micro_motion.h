#pragma once
// The hover and press motion of buttons: a little larger and tilted while
// hovered, smaller while pressed. It only listens to the control's pointer
// events; the control applies transform() when it paints.
#include <QObject>
#include <QPointer>
#include <QTransform>
#include <QWidget>
#include "ui/design/kivora_tokens.h"

namespace kivora {

class ClockAnimation;

class MicroMotion : public QObject {
  Q_OBJECT
 public:
  static constexpr int durationMs = kMicroMotionMetrics.durationMs;

  explicit MicroMotion(QWidget* control);

  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  // Where the animation is heading for the current flags.
  double targetScale() const;
  double targetTurns() const;
  // The animated values now.
  double scale() const { return scale_; }
  double turns() const { return turns_; }
  // Scale and tilt about the centre of `rect`.
  QTransform transform(const QRectF& rect) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setFlags(bool hovered, bool pressed);

  QPointer<QWidget> control_;
  ClockAnimation* anim_;
  bool hovered_ = false;
  bool pressed_ = false;
  double scale_ = 1, turns_ = 0;
  double fromScale_ = 1, fromTurns_ = 0;
};

}  // namespace kivora
