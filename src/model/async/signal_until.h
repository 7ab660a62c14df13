#pragma once
// Waits until a condition holds, reading it again at each emission of an
// object's signal, and resumes once, from the event loop.
//
// QCoro's signal awaiter is queued and each emission it posted points back
// at the awaiter itself: awaited in a loop while the object emits twice
// before the event loop runs, the second emission resumes an awaiter that
// is already gone. Here every posted emission holds the shared wait and
// finds it finished. The wait also ends when the object is destroyed.
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <utility>

namespace kivora {

template <typename T, typename Signal, typename Done>
auto signalUntil(T* object, Signal signal, Done done) {
  struct Wait {
    std::coroutine_handle<> waiter;
    bool finished = false;
    QMetaObject::Connection emitted;
    QMetaObject::Connection destroyed;
    void finish() {
      if (finished) return;
      finished = true;
      QObject::disconnect(emitted);
      QObject::disconnect(destroyed);
      if (waiter) waiter.resume();
    }
  };
  struct Awaiter {
    QPointer<T> object;
    Signal signal;
    Done done;
    std::shared_ptr<Wait> wait = std::make_shared<Wait>();

    bool await_ready() { return !object || done(); }
    void await_suspend(std::coroutine_handle<> waiter) {
      wait->waiter = waiter;
      const std::shared_ptr<Wait> w = wait;
      const QPointer<T> o = object;
      wait->emitted = QObject::connect(
          object.data(), signal, object.data(),
          [w, o, d = done](auto&&...) {
            if (!o || d()) w->finish();
          },
          Qt::QueuedConnection);
      wait->destroyed = QObject::connect(object.data(), &QObject::destroyed, [w] { w->finish(); });
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{QPointer<T>(object), signal, std::move(done)};
}

}  // namespace kivora
