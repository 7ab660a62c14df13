#pragma once
// A point where a fake's operation can be made to wait: while the test holds
// the gate, every operation that passes it suspends until the test releases
// it. This is how a test puts a second join, a leave or a hang-up between
// two steps of the first.
#include <coroutine>
#include <utility>
#include <vector>

namespace kivora::test {

class FakeGate {
 public:
  void hold() { held_ = true; }
  // Lets every waiting operation go on, oldest first, and stops holding.
  void release() {
    held_ = false;
    std::vector<std::coroutine_handle<>> waiting = std::exchange(waiters_, {});
    for (std::coroutine_handle<> h : waiting) h.resume();
  }
  bool held() const { return held_; }
  int waiting() const { return static_cast<int>(waiters_.size()); }

  // Trivially destructible on purpose (GCC 12 may destroy a co_await
  // temporary twice).
  struct Pass {
    FakeGate* gate;
    bool await_ready() const noexcept { return !gate->held_; }
    void await_suspend(std::coroutine_handle<> h) { gate->waiters_.push_back(h); }
    void await_resume() const noexcept {}
  };
  Pass pass() { return Pass{this}; }

 private:
  bool held_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace kivora::test
