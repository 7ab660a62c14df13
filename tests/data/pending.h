#pragma once
// A task started now and inspected later: tests that move FakeClock while a
// request is under way start it with start(), act, then look at the outcome.
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace kivora::test {

template <typename T>
class Pending {
  struct State {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
  };

  static QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<State> st) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        st->value.emplace(true);
      } else {
        st->value.emplace(co_await std::move(task));
      }
    } catch (...) {
      st->error = std::current_exception();
    }
    st->done = true;
  }

 public:
  explicit Pending(QCoro::Task<T> task) : st_(std::make_shared<State>()) { drive(std::move(task), st_); }

  bool done() const { return st_->done; }
  bool failed() const { return st_->done && st_->error; }
  // Rethrows the failure, or gives the value.
  auto get() const {
    if (st_->error) std::rethrow_exception(st_->error);
    if constexpr (!std::is_void_v<T>) {
      const auto& value = st_->value;
      if (!value) throw std::logic_error("Pending: read before the task finished");
      return *value;
    }
  }
  std::exception_ptr error() const { return st_->error; }

 private:
  std::shared_ptr<State> st_;
};

template <typename T>
Pending<T> start(QCoro::Task<T>&& task) {
  return Pending<T>(std::move(task));
}

}  // namespace kivora::test
