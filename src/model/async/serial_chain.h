#pragma once
// Steps that run one after another in the order they were queued. A failing
// step fails only its own caller; the chain goes on with the next step.
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

class SerialChain {
  struct Core {
    bool busy = false;
    bool draining = false;
    std::deque<std::coroutine_handle<>> queue;
    std::deque<std::coroutine_handle<>> ready;
  };

  // Awaiters hold raw pointers: GCC 12 may destroy a co_await temporary
  // twice, which would drop a shared_ptr's count below its real owners.
  struct Turn {
    Core* core;
    bool await_ready() const noexcept { return !core->busy; }
    void await_suspend(std::coroutine_handle<> h) { core->queue.push_back(h); }
    void await_resume() const noexcept { core->busy = true; }
  };

  // Hands the chain to the next queued step. Resuming through a trampoline
  // keeps the stack flat when many queued steps finish without suspending.
  static void release(std::shared_ptr<Core> core) {
    if (core->queue.empty()) {
      core->busy = false;
      return;
    }
    core->ready.push_back(core->queue.front());
    core->queue.pop_front();
    if (core->draining) return;
    core->draining = true;
    while (!core->ready.empty()) {
      auto h = core->ready.front();
      core->ready.pop_front();
      h.resume();
    }
    core->draining = false;
  }

 public:
  SerialChain() : core_(std::make_shared<Core>()) {}
  SerialChain(const SerialChain&) = delete;
  SerialChain& operator=(const SerialChain&) = delete;

  bool busy() const { return core_->busy; }
  int queued() const { return static_cast<int>(core_->queue.size()); }

  template <typename F>
  auto run(F step) -> decltype(step()) {
    using TaskT = decltype(step());
    return runImpl<typename TaskT::value_type>(std::function<TaskT()>(std::move(step)));
  }

 private:
  template <typename T>
  static QCoro::Task<T> runImplStatic(std::shared_ptr<Core> core, std::function<QCoro::Task<T>()> step) {
    co_await Turn{core.get()};
    // The next step's turn is passed on whatever happens to this one.
    if constexpr (std::is_void_v<T>) {
      std::exception_ptr error;
      try {
        co_await step();
      } catch (...) {
        error = std::current_exception();
      }
      release(core);
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace(co_await step());
      } catch (...) {
        error = std::current_exception();
      }
      release(core);
      if (error) std::rethrow_exception(error);
      co_return std::move(*value);
    }
  }

  template <typename T>
  QCoro::Task<T> runImpl(std::function<QCoro::Task<T>()> step) {
    return runImplStatic<T>(core_, std::move(step));
  }

  std::shared_ptr<Core> core_;
};

}  // namespace kivora
