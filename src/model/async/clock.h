#pragma once
// Time for the whole client. Nothing outside this file reads the wall clock or
// starts a QTimer directly: production uses SystemClock, tests use FakeClock
// and move time forward by hand, so a 21600 s check runs in microseconds.
#include <QDateTime>
#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace kivora {

using TimerId = quint64;

// Raised by Clock::timeout when the limit passes before the task settles.
struct TimeoutError : std::runtime_error {
  explicit TimeoutError(qint64 ms) : std::runtime_error("timed out"), limitMs(ms) {}
  qint64 limitMs;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since the Unix epoch.
  virtual qint64 nowMs() const = 0;
  // Milliseconds on a steady clock (never jumps); for measuring durations.
  virtual qint64 monotonicMs() const = 0;
  // Microseconds since the Unix epoch, where the clock knows them; else the
  // milliseconds scaled.
  virtual qint64 nowMicros() const { return nowMs() * 1000; }
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

  // Calls fn once after ms (0 = the next turn of the event loop). The returned
  // id cancels it; ids are never reused.
  virtual TimerId singleShot(qint64 ms, std::function<void()> fn) = 0;
  // Calls fn every ms until cancelled.
  virtual TimerId periodic(qint64 ms, std::function<void()> fn) = 0;
  // Cancelling an unknown or fired timer does nothing.
  virtual void cancel(TimerId id) = 0;

  // Resumes the awaiting coroutine after ms.
  QCoro::Task<void> sleep(qint64 ms);

  // Awaits `task` for at most ms; throws TimeoutError when the limit passes
  // first. The task keeps running after a time-out but its result is dropped.
  template <typename T>
  QCoro::Task<T> timeout(QCoro::Task<T> task, qint64 ms);

  // The process-wide system clock.
  static Clock& system();
};

// Cancels its timer when it goes out of scope or is re-armed.
class ScopedTimer {
 public:
  ScopedTimer() = default;
  explicit ScopedTimer(Clock& clock) : clock_(&clock) {}
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ~ScopedTimer() { cancel(); }

  void setClock(Clock& clock) {
    cancel();
    clock_ = &clock;
  }
  void start(qint64 ms, std::function<void()> fn);
  void startPeriodic(qint64 ms, std::function<void()> fn);
  void cancel();
  bool active() const { return id_ != 0; }

 private:
  Clock* clock_ = nullptr;
  TimerId id_ = 0;
};

// Production clock: wall time and QTimer on the current thread's event loop.
class SystemClock final : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  qint64 nowMs() const override;
  qint64 nowMicros() const override;
  qint64 monotonicMs() const override;
  TimerId singleShot(qint64 ms, std::function<void()> fn) override;
  TimerId periodic(qint64 ms, std::function<void()> fn) override;
  void cancel(TimerId id) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// Test clock: time stands still until advance() moves it; due timers fire in
// order of due time (then of creation), each seeing now() at its due time.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(qint64 startMs = 1'700'000'000'000);
  qint64 nowMs() const override { return now_; }
  qint64 monotonicMs() const override { return now_ - start_; }
  TimerId singleShot(qint64 ms, std::function<void()> fn) override;
  TimerId periodic(qint64 ms, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  // Moves time forward by ms, firing every timer that falls due on the way,
  // including timers those callbacks start within the window.
  void advance(qint64 ms);
  // Fires timers due now (zero-delay timers among them) without moving time.
  void flush() { advance(0); }
  // Sets the wall time without firing timers (a clock jump).
  void setNow(qint64 ms) { now_ = ms; }
  int pendingTimers() const { return static_cast<int>(timers_.size()); }
  // Due time of the next timer, if any.
  std::optional<qint64> nextDue() const;

 private:
  struct Entry {
    qint64 due;
    qint64 period;  // 0 for single shots
    std::shared_ptr<std::function<void()>> fn;
  };
  qint64 start_;
  qint64 now_;
  TimerId next_ = 1;
  // Keyed by (due, id) so equal due times fire in creation order.
  std::map<std::pair<qint64, TimerId>, Entry> timers_;
  std::map<TimerId, qint64> dueOf_;
};

// ---------------------------------------------------------------------------

namespace detail {

struct SleepAwaiter {
  Clock& clock;
  qint64 ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    clock.singleShot(ms, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};

template <typename T>
struct RaceState {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool settled = false;
  std::coroutine_handle<> waiter;
  TimerId timer = 0;
};

template <typename T>
QCoro::Task<void> raceRunner(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> st, Clock* clock) {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      value.emplace(true);
    } else {
      value.emplace(co_await std::move(task));
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (st->settled) co_return;  // the limit passed first: drop the result
  st->settled = true;
  st->value = std::move(value);
  st->error = error;
  if (st->timer) clock->cancel(st->timer);
  if (auto w = std::exchange(st->waiter, {})) w.resume();
}

// Trivially destructible on purpose: GCC 12 may destroy a co_await temporary
// twice.
template <typename T>
struct RaceAwaiter {
  RaceState<T>* st;
  bool await_ready() const noexcept { return st->settled; }
  void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
  void await_resume() const noexcept {}
};

}  // namespace detail

inline QCoro::Task<void> Clock::sleep(qint64 ms) { co_await detail::SleepAwaiter{*this, ms}; }

template <typename T>
QCoro::Task<T> Clock::timeout(QCoro::Task<T> task, qint64 ms) {
  auto st = std::make_shared<detail::RaceState<T>>();
  auto runner = detail::raceRunner<T>(std::move(task), st, this);
  if (!st->settled) {
    std::weak_ptr<detail::RaceState<T>> weak = st;
    st->timer = singleShot(ms, [weak, ms] {
      auto s = weak.lock();
      if (!s || s->settled) return;
      s->settled = true;
      s->error = std::make_exception_ptr(TimeoutError(ms));
      if (auto w = std::exchange(s->waiter, {})) w.resume();
    });
    co_await detail::RaceAwaiter<T>{st.get()};
  }
  if (st->error) std::rethrow_exception(st->error);
  if constexpr (!std::is_void_v<T>) {
    // The value is taken into this frame, where the check on it is the one
    // the read relies on. A race settles with its task's value or a failure,
    // never with neither.
    std::optional<T> value = std::move(st->value);
    if (!value) throw std::logic_error("Clock::timeout: settled without a value");
    co_return std::move(*value);
  }
}

}  // namespace kivora
