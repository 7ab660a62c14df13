/*
 * Plays one opacity animation over a child that fills the widget. pulse() installs an opacity
 * effect and starts the clock, each tick passes through apply(), and the effect is removed at the
 * end or when the widget turns inactive. A request made while hidden waits in pendingPulse_ until
 * showEvent().
 */
#include "ui/layout/signal_pulse.h"

#include <QGraphicsOpacityEffect>
#include <cmath>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"

namespace kivora {

SignalPulse::SignalPulse(QWidget* child, bool active, QWidget* parent)
    : QWidget(parent),
      child_(child),
      anim_(new ClockAnimation(KivoraContext(parent).clock(), this)),
      active_(active),
      pendingPulse_(active) {
  if (child_) {
    child_->setParent(this);
    setSizePolicy(child_->sizePolicy());
  }
  connect(anim_, &ClockAnimation::ticked, this, [this] { apply(); });
  connect(anim_, &ClockAnimation::finished, this, [this] {
    // Qt deletes the effect when it is replaced, so fade_ must be cleared with it or apply() would
    // use a dead pointer.
    if (child_) child_->setGraphicsEffect(nullptr);
    fade_ = nullptr;
  });
}

// The cosine makes one full turn: t = 0, 0.5 and 1 give 1, while t = 0.25 and 0.75 give 0.72,
// hence two dips.
double SignalPulse::opacityAt(double t) { return 0.72 + 0.28 * std::abs(std::cos(2 * M_PI * t)); }

bool SignalPulse::pulsing() const { return anim_->running(); }

double SignalPulse::childOpacity() const { return pulsing() ? opacityAt(anim_->value()) : 1.0; }

void SignalPulse::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!active_) {
    anim_->stop();
    pendingPulse_ = false;
    if (child_) child_->setGraphicsEffect(nullptr);
    fade_ = nullptr;
    return;
  }
  // A pulse plays when the control turns active; one not yet on screen
  // plays when it is shown.
  if (isVisible())
    pulse();
  else
    pendingPulse_ = true;
}

void SignalPulse::showEvent(QShowEvent*) {
  if (pendingPulse_ && active_) pulse();
  pendingPulse_ = false;
}

void SignalPulse::pulse() {
  pendingPulse_ = false;
  if (!child_) return;
  fade_ = new QGraphicsOpacityEffect(child_);
  child_->setGraphicsEffect(fade_);
  anim_->start(KMotion::of(this, durationMs));
  apply();
}

void SignalPulse::apply() {
  if (fade_) fade_->setOpacity(childOpacity());
}

void SignalPulse::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
}

QSize SignalPulse::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }
QSize SignalPulse::minimumSizeHint() const { return child_ ? child_->minimumSizeHint() : QSize(); }

}  // namespace kivora
