/*
 * Animates a scale and a tilt from a control's hover and press events. The event filter turns
 * events into two flags, setFlags() starts the animation from the present values, and its ticks
 * move these towards the targets and ask the control to repaint. The events themselves go on to
 * the control.
 */
#include "ui/kit/micro_motion.h"

#include <QEvent>
#include <QMouseEvent>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

MicroMotion::MicroMotion(QWidget* control)
    : QObject(control), control_(control), anim_(new ClockAnimation(KivoraContext(control).clock(), this)) {
  control->installEventFilter(this);
  control->setAttribute(Qt::WA_Hover);
  connect(anim_, &ClockAnimation::ticked, this, [this](double t) {
    // The scale eases out while the tilt moves linearly. The targets are read afresh at each tick.
    scale_ = fromScale_ + (targetScale() - fromScale_) * easeOut(t);
    turns_ = fromTurns_ + (targetTurns() - fromTurns_) * t;
    if (control_) control_->update();
  });
}

double MicroMotion::targetScale() const {
  if (KMotion::animationsDisabled(control_)) return 1.0;
  // Pressed wins over hovered, so a hovered button shrinks when pressed and loses its tilt.
  if (pressed_) return kMicroMotionMetrics.pressScale;
  if (hovered_) return kMicroMotionMetrics.hoverScale;
  return 1.0;
}

double MicroMotion::targetTurns() const {
  if (KMotion::animationsDisabled(control_)) return 0.0;
  return hovered_ && !pressed_ ? kMicroMotionMetrics.hoverTurns : 0.0;
}

QTransform MicroMotion::transform(const QRectF& rect) const {
  QTransform t;
  const QPointF c = rect.center();
  // Points pass through these steps from last to first: the centre moves to the origin, scale and
  // tilt apply there, then it moves back. A turn of 0.25 is 90 degrees.
  t.translate(c.x(), c.y());
  t.rotate(turns_ * 360.0);
  t.scale(scale_, scale_);
  t.translate(-c.x(), -c.y());
  return t;
}

void MicroMotion::setFlags(bool hovered, bool pressed) {
  // Enter and HoverEnter can both report the same change; without this check the second would
  // restart the animation.
  if (hovered == hovered_ && pressed == pressed_) return;
  hovered_ = hovered;
  pressed_ = pressed;
  // Starting from the values shown now avoids a jump when a motion is interrupted.
  fromScale_ = scale_;
  fromTurns_ = turns_;
  anim_->start(KMotion::of(control_, durationMs));
}

bool MicroMotion::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
      setFlags(true, pressed_);
      break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
      // Leaving also ends the press, so a control left with the button down goes back to rest.
      setFlags(false, false);
      break;
    case QEvent::MouseButtonPress:
      setFlags(hovered_, true);
      break;
    case QEvent::MouseButtonRelease:
      setFlags(hovered_, false);
      break;
    case QEvent::TouchCancel:
      setFlags(hovered_, false);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kivora
