#pragma once
// A pass that many callers may ask for while it runs: one run at a time; a
// request during a run shares that run's completion and makes it go once
// more, so a burst of requests costs at most one further pass. A failing pass
// ends the run (and every waiting request) with its error.
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "model/async/shared_task.h"

namespace kivora {

class CoalescingRunner {
 public:
  using Pass = std::function<QCoro::Task<void>()>;

  explicit CoalescingRunner(Pass pass) : state_(std::make_shared<State>()) { state_->pass = std::move(pass); }
  // A run still waiting goes no further: its pass belongs to an owner that
  // is gone.
  ~CoalescingRunner() {
    state_->pass = nullptr;
    state_->again = false;
  }
  CoalescingRunner(const CoalescingRunner&) = delete;
  CoalescingRunner& operator=(const CoalescingRunner&) = delete;

  // Completes when no further pass is pending.
  QCoro::Task<void> request() {
    state_->again = true;
    std::shared_ptr<State> state = state_;
    auto run = state->flight.run([state] { return loop(state); });
    co_await std::move(run);
  }
  // Awaits the run in progress, if any, without asking for another pass.
  QCoro::Task<void> settled() {
    if (!state_->flight.running()) co_return;
    std::shared_ptr<State> state = state_;
    auto run = state->flight.run([state] { return loop(state); });
    co_await std::move(run);
  }
  // A pass found work it could not finish: the run goes once more.
  void again() { state_->again = true; }
  bool running() const { return state_->flight.running(); }
  int passes() const { return state_->passes; }

 private:
  struct State {
    Pass pass;
    SharedTask<void> flight;
    bool again = false;
    int passes = 0;
  };

  static QCoro::Task<void> loop(std::shared_ptr<State> state) {
    while (state->again && state->pass) {
      state->again = false;
      ++state->passes;
      auto pass = state->pass();
      co_await std::move(pass);
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace kivora
