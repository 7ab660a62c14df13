/*
 * Runs timers in two ways: on QTimer and the event loop, or on an ordered map that moves when
 * advance() is called. Both number their timers from 1, which leaves 0 free to mean "no timer" in
 * ScopedTimer. A single shot is forgotten before its callback runs, so cancelling its id from
 * inside does nothing, while a periodic timer stays registered and can be cancelled from its own
 * callback.
 */
#include "model/async/clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>

namespace kivora {

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

void ScopedTimer::start(qint64 ms, std::function<void()> fn) {
  cancel();
  Q_ASSERT(clock_);
  // The id is cleared before the callback runs, so the callback may re-arm.
  id_ = clock_->singleShot(ms, [this, fn = std::move(fn)] {
    id_ = 0;
    fn();
  });
}

void ScopedTimer::startPeriodic(qint64 ms, std::function<void()> fn) {
  cancel();
  Q_ASSERT(clock_);
  // Unlike a single shot, id_ stays set between firings, so active() holds until cancel().
  id_ = clock_->periodic(ms, std::move(fn));
}

void ScopedTimer::cancel() {
  if (id_ && clock_) clock_->cancel(id_);
  id_ = 0;
}

// --- SystemClock -----------------------------------------------------------

struct SystemClock::Impl {
  // Started once in the constructor, so monotonicMs() counts from the creation of the clock and
  // only differences between readings mean anything.
  QElapsedTimer steady;
  TimerId next = 1;
  QHash<TimerId, QTimer*> timers;
};

SystemClock::SystemClock() : d(std::make_unique<Impl>()) { d->steady.start(); }

SystemClock::~SystemClock() {
  for (QTimer* t : std::as_const(d->timers)) delete t;
}

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

qint64 SystemClock::nowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 SystemClock::monotonicMs() const { return d->steady.elapsed(); }

TimerId SystemClock::singleShot(qint64 ms, std::function<void()> fn) {
  const TimerId id = d->next++;
  auto* t = new QTimer;
  t->setSingleShot(true);
  t->setTimerType(Qt::PreciseTimer);
  QObject::connect(t, &QTimer::timeout, t, [this, id, t, fn = std::move(fn)] {
    d->timers.remove(id);
    // Deletion waits for the event loop because this lambda, and the fn it holds, belong to the
    // timer's connection and are still running.
    t->deleteLater();
    fn();
  });
  d->timers.insert(id, t);
  // QTimer takes an int here: a negative delay becomes 0, and one above 2147483647 ms (about 24.8
  // days) fires at that limit.
  t->start(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
  return id;
}

TimerId SystemClock::periodic(qint64 ms, std::function<void()> fn) {
  const TimerId id = d->next++;
  auto* t = new QTimer;
  QObject::connect(t, &QTimer::timeout, t, std::move(fn));
  d->timers.insert(id, t);
  t->start(static_cast<int>(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max())));
  return id;
}

void SystemClock::cancel(TimerId id) {
  if (QTimer* t = d->timers.take(id)) {
    t->stop();
    t->deleteLater();
  }
}

// --- FakeClock -------------------------------------------------------------

FakeClock::FakeClock(qint64 startMs) : start_(startMs), now_(startMs) {}

TimerId FakeClock::singleShot(qint64 ms, std::function<void()> fn) {
  const TimerId id = next_++;
  const qint64 due = now_ + std::max<qint64>(0, ms);
  timers_.emplace(std::pair{due, id}, Entry{due, 0, std::make_shared<std::function<void()>>(std::move(fn))});
  // Remembers the due time so that cancel() can rebuild the (due, id) key from the id alone.
  dueOf_[id] = due;
  return id;
}

TimerId FakeClock::periodic(qint64 ms, std::function<void()> fn) {
  const TimerId id = next_++;
  // At least 1, because a period of 0 marks a single shot in advance().
  const qint64 period = std::max<qint64>(1, ms);
  const qint64 due = now_ + period;
  timers_.emplace(std::pair{due, id}, Entry{due, period, std::make_shared<std::function<void()>>(std::move(fn))});
  dueOf_[id] = due;
  return id;
}

void FakeClock::cancel(TimerId id) {
  auto it = dueOf_.find(id);
  if (it == dueOf_.end()) return;
  timers_.erase({it->second, id});
  dueOf_.erase(it);
}

std::optional<qint64> FakeClock::nextDue() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

void FakeClock::advance(qint64 ms) {
  const qint64 target = now_ + std::max<qint64>(0, ms);
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto node = timers_.extract(timers_.begin());
    const TimerId id = node.key().second;
    Entry e = std::move(node.mapped());
    // After setNow() has jumped ahead, an overdue timer must not pull the time back.
    now_ = std::max(now_, e.due);
    if (e.period > 0) {
      // Counted from the due time, not from now_, so no period is skipped: with a period of 10 set
      // at 0, advance(25) fires at 10 and 20 and leaves the next at 30. Re-inserting before the
      // call lets the callback cancel it.
      const qint64 due = e.due + e.period;
      timers_.emplace(std::pair{due, id}, Entry{due, e.period, e.fn});
      dueOf_[id] = due;
    } else {
      dueOf_.erase(id);
    }
    auto fn = e.fn;  // the callback may cancel its own timer
    (*fn)();
  }
  now_ = target;
}

}  // namespace kivora
