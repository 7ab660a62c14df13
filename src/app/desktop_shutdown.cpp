#include "app/desktop_shutdown.h"

#include <QDebug>

namespace kivora {

namespace {

// Runs a step and keeps its failure to itself: the shutdown goes on.
QCoro::Task<void> quietly(DesktopShutdown::Step step, const char* what) {
  if (!step) co_return;
  try {
    QCoro::Task<void> running = step();
    co_await std::move(running);
  } catch (const std::exception& e) {
    qDebug().noquote() << "Kivora: shutdown step" << what << "failed:" << e.what();
  } catch (...) {
    qDebug().noquote() << "Kivora: shutdown step" << what << "failed";
  }
}

// Both tasks already run (tasks start when made); this only waits for both.
QCoro::Task<void> both(QCoro::Task<void> first, QCoro::Task<void> second) {
  co_await std::move(first);
  co_await std::move(second);
}

QCoro::Task<void> within(Clock* clock, QCoro::Task<void> task, qint64 ms) {
  try {
    co_await clock->timeout(std::move(task), ms);
  } catch (const TimeoutError&) {
  }
}

}  // namespace

QCoro::Task<void> DesktopShutdown::close(bool toTray) {
  if (closing_) co_return;
  if (toTray) {
    if (callbacks_.hide) {
      QCoro::Task<void> hidden = callbacks_.hide();
      co_await std::move(hidden);
    }
    co_return;
  }
  closing_ = true;
  // Copies: the owner of this object may go during the steps (disposing the
  // state ends what holds it).
  const Callbacks steps = callbacks_;
  Clock& clock = clock_;
  QCoro::Task<void> begin = quietly(steps.begin, "begin");
  co_await std::move(begin);
  QCoro::Task<void> one = quietly(steps.stepOne, "one");
  QCoro::Task<void> limitedOne = within(&clock, std::move(one), kStepOneLimitMs);
  co_await std::move(limitedOne);
  QCoro::Task<void> two = quietly(steps.stepTwo, "two");
  QCoro::Task<void> three = quietly(steps.stepThree, "three");
  QCoro::Task<void> together = both(std::move(two), std::move(three));
  QCoro::Task<void> limitedRest = within(&clock, std::move(together), kStepsTwoAndThreeLimitMs);
  co_await std::move(limitedRest);
  if (steps.destroy) steps.destroy();
}

}  // namespace kivora
