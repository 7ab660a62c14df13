#pragma once
// The game-activity service of the tests: records starts and switches.
#include <QList>

#include "services/desktop/activity_service_interface.h"

namespace kivora::test {

class FakeActivityService final : public ActivityService {
 public:
  QCoro::Task<void> start() override {
    ++starts;
    co_return;
  }
  QCoro::Task<void> setEnabled(bool enabled) override {
    switches.append(enabled);
    co_return;
  }
  QCoro::Task<void> dispose() override { co_return; }

  int starts = 0;
  QList<bool> switches;
};

}  // namespace kivora::test
