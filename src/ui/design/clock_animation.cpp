/*
 * Moves a value linearly between two ends by elapsed clock time and reports it through signals;
 * the easing curves are separate functions. start and reverse both go through run, which either
 * sets a periodic timer or, while the parent view's ticker is off, sets held_. followTicker swaps
 * one state for the other, and stop clears both.
 */
#include "ui/design/clock_animation.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include "ui/design/k_motion.h"

namespace kivora {

double easeOutCubic(double t) {
  const double u = 1 - t;
  return 1 - u * u * u;
}
double easeInCubic(double t) { return t * t * t; }
// The toolkit's standard ease-out curve (cubic 0, 0, 0.58, 1), close enough
// to a quadratic ease-out for the small movements it is used for.
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }

ClockAnimation::ClockAnimation(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  connect(&KTickerSwitch::instance(), &KTickerSwitch::changed, this, &ClockAnimation::followTicker);
}

bool ClockAnimation::tickerOn() const {
  // The nearest widget among the ancestors decides; with none, frames run.
  for (QObject* o = parent(); o; o = o->parent())
    if (o->isWidgetType()) return KMotion::tickerEnabled(static_cast<QWidget*>(o));
  return true;
}

void ClockAnimation::followTicker() {
  if (held_ && tickerOn()) {
    held_ = false;
    timer_ = clock_.periodic(frameMs, [this] { tick(); });
    // startedAt_ was not moved during the hold, so this tick jumps to the current position and may
    // finish at once.
    tick();
  } else if (timer_ && !tickerOn()) {
    clock_.cancel(std::exchange(timer_, 0));
    held_ = true;
  }
}

ClockAnimation::~ClockAnimation() { stop(); }

void ClockAnimation::start(int durationMs, double from) { run(durationMs, from, 1.0); }

void ClockAnimation::reverse(int durationMs) { run(durationMs, value_, 0.0); }

void ClockAnimation::run(int durationMs, double from, double to) {
  stop();
  from_ = from;
  to_ = to;
  duration_ = durationMs;
  // Also keeps tick from dividing by a zero duration.
  if (durationMs <= 0) {
    setValue(to);
    emit finished();
    return;
  }
  value_ = from;
  startedAt_ = clock_.monotonicMs();
  if (tickerOn())
    timer_ = clock_.periodic(frameMs, [this] { tick(); });
  else
    held_ = true;
  emit ticked(value_);
}

void ClockAnimation::tick() {
  const double elapsed = static_cast<double>(clock_.monotonicMs() - startedAt_);
  const double p = std::clamp(elapsed / duration_, 0.0, 1.0);
  // Reversing from 0.4 over 200 ms gives 0.4 - 0.4 * 0.25 = 0.3 after 50 ms.
  value_ = from_ + (to_ - from_) * p;
  emit ticked(value_);
  if (p >= 1.0) {
    // Stopping comes before the signal, so a handler of finished can start a new run without
    // having it cancelled here.
    stop();
    emit finished();
  }
}

void ClockAnimation::stop() {
  held_ = false;
  if (timer_) clock_.cancel(std::exchange(timer_, 0));
}

void ClockAnimation::setValue(double v) {
  value_ = v;
  emit ticked(v);
}

}  // namespace kivora
