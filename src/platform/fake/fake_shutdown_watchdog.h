#pragma once
// Test double of the watchdog: records what would have ended the process.
#include <QList>

#include "platform/shutdown_watchdog.h"

namespace kivora {

class FakeShutdownWatchdog final : public ShutdownWatchdog {
 public:
  void start(int ms) override { started_.push_back(ms); }
  void terminateChildShells() override { ++shellTerminations_; }

  // The time of each watchdog started, in order.
  const QList<int>& started() const { return started_; }
  int shellTerminations() const { return shellTerminations_; }

 private:
  QList<int> started_;
  int shellTerminations_ = 0;
};

}  // namespace kivora
