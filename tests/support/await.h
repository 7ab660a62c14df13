#pragma once
// Awaiting coroutines from a test with a time limit: a task that never ends
// fails the test instead of hanging the run.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace kivora::test {

struct AwaitTimeout : std::runtime_error {
  AwaitTimeout() : std::runtime_error("test await timed out") {}
};

// How many times longer every wait of await() and waitUntil() may take:
// KIVORA_TEST_WAIT_SCALE, a whole number of at least 1 (1 when unset). The
// sanitizer build sets it for the real-time media tests, whose peers run
// several times slower there (tests/CMakeLists.txt).
inline int waitScale() {
  static const int scale = [] {
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("KIVORA_TEST_WAIT_SCALE", &ok);
    return ok && given > 1 ? given : 1;
  }();
  return scale;
}

namespace detail {
template <typename T>
struct AwaitBox {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};
template <>
struct AwaitBox<void> {
  std::exception_ptr error;
  bool done = false;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<AwaitBox<T>> box, QEventLoop* loop,
                        std::shared_ptr<bool> loopAlive) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      box->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    box->error = std::current_exception();
  }
  box->done = true;
  if (*loopAlive) loop->quit();
}
}  // namespace detail

// Runs the event loop until the task settles or `ms` (times waitScale())
// passes. Rethrows the
// task's failure; throws AwaitTimeout (and records a test failure) on time-out.
template <typename T>
T await(QCoro::Task<T> task, int ms = 10000) {
  ms *= waitScale();
  auto box = std::make_shared<detail::AwaitBox<T>>();
  QEventLoop loop;
  auto alive = std::make_shared<bool>(true);
  auto driver = detail::drive<T>(std::move(task), box, &loop, alive);
  if (!box->done) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
  }
  *alive = false;
  if (!box->done) {
    ADD_FAILURE() << "coroutine did not finish within " << ms << " ms";
    throw AwaitTimeout();
  }
  if (box->error) std::rethrow_exception(box->error);
  if constexpr (!std::is_void_v<T>) {
    std::optional<T>& value = box->value;
    if (!value) throw std::logic_error("test await: the task ended without a value");
    return std::move(*value);
  }
}

// Spins the event loop until `pred` holds or `ms` (times waitScale())
// passes; returns pred().
template <typename Pred>
bool waitUntil(Pred pred, int ms = 10000) {
  ms *= waitScale();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  if (pred()) return true;
  poll.start(2);
  limit.start(ms);
  loop.exec();
  return pred();
}

// The coroutine behind a hook that records what it was given and answers:
// a plain lambda starts it, so what it touches lives in its frame rather
// than in a lambda that may be gone before it ends.
//   hooks.show = [this](QString path) { return test::recordThenAnswer(&shown, path, true); };
template <typename List, typename Item, typename T>
QCoro::Task<T> recordThenAnswer(List* seen, Item item, T answer) {
  seen->push_back(std::move(item));
  co_return answer;
}

}  // namespace kivora::test
