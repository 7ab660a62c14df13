#pragma once
// An animation value from 0 to 1 driven by kivora::Clock frames, so every
// animation of the kit runs on the fake clock in tests like any other timer.
#include <QObject>
#include <functional>
#include "model/async/clock.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

// Easing curves of the design.
double easeOutCubic(double t);
double easeInCubic(double t);
double easeOut(double t);

class ClockAnimation : public QObject {
  Q_OBJECT
 public:
  static constexpr int frameMs = kMotionMetrics.frameMs;

  explicit ClockAnimation(Clock& clock, QObject* parent = nullptr);
  ~ClockAnimation() override;

  // Runs from `from` to 1 over durationMs; 0 ms jumps to 1 at once.
  void start(int durationMs, double from = 0.0);
  // Runs backwards to 0 over durationMs.
  void reverse(int durationMs);
  void stop();
  void setValue(double v);

  double value() const { return value_; }
  // Under way, though perhaps held while its view's animation clock is
  // stopped (KMotion::setTickerEnabled).
  bool running() const { return timer_ != 0 || held_; }
  // Under way without frames: its view's clock is stopped.
  bool held() const { return held_; }
  Clock& clock() const { return clock_; }

 signals:
  void ticked(double value);
  void finished();

 private:
  void run(int durationMs, double from, double to);
  void tick();
  // Frames run only while the animation's view lets its clock run; time
  // goes on meanwhile, so a held animation that comes back is where it
  // would have been.
  bool tickerOn() const;
  void followTicker();

  Clock& clock_;
  TimerId timer_ = 0;
  double value_ = 0;
  double from_ = 0;
  double to_ = 1;
  qint64 startedAt_ = 0;
  int duration_ = 0;
  bool held_ = false;
};

}  // namespace kivora
