#pragma once
// Single flight: the first caller of run() starts the work, every caller that
// arrives while it runs awaits the same result or failure, and the flight is
// forgotten as soon as it settles, so the next call starts afresh.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <qcoro/qcorotask.h>

namespace kivora {

template <typename T>
class SharedTask {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

  struct Flight {
    std::optional<Stored> value;
    std::exception_ptr error;
    bool settled = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Core {
    std::shared_ptr<Flight> current;
  };

  // Trivially destructible on purpose: GCC 12 may destroy a co_await
  // temporary twice.
  struct Awaiter {
    Flight* flight;
    bool await_ready() const noexcept { return flight->settled; }
    void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<void> drive(std::function<QCoro::Task<T>()> start, std::shared_ptr<Flight> flight,
                                 std::weak_ptr<Core> core) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await start();
        flight->value.emplace(true);
      } else {
        flight->value.emplace(co_await start());
      }
    } catch (...) {
      flight->error = std::current_exception();
    }
    flight->settled = true;
    // Clear before waking anyone, so a waiter that calls run() again starts a
    // new flight instead of joining the settled one.
    if (auto c = core.lock(); c && c->current == flight) c->current.reset();
    auto waiters = std::move(flight->waiters);
    for (auto h : waiters) h.resume();
  }

 public:
  SharedTask() : core_(std::make_shared<Core>()) {}
  SharedTask(const SharedTask&) = delete;
  SharedTask& operator=(const SharedTask&) = delete;

  bool running() const { return core_->current != nullptr; }

  // Joins the running flight, or starts one with `start`.
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> start) {
    std::shared_ptr<Flight> flight = core_->current;
    if (!flight) {
      flight = std::make_shared<Flight>();
      core_->current = flight;
      drive(std::move(start), flight, core_);
    }
    co_await Awaiter{flight.get()};
    if (flight->error) std::rethrow_exception(flight->error);
    if constexpr (!std::is_void_v<T>) {
      // Every waiter takes a copy of its own, checked where it is read:
      // moving the flight's value would hand the first waiter the value and
      // every later one an emptied object.
      std::optional<Stored> value = flight->value;
      if (!value) throw std::logic_error("SharedTask: settled without a value");
      co_return std::move(*value);
    }
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace kivora
