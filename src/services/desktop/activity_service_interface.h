#pragma once
// Game activity: scans running games and reports the current activity.
// Created by the first bootstrap of the process with a callback that receives
// the current activity object (null when none).
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class ActivityService {
 public:
  using OnActivity = std::function<void(const Json& activity)>;
  virtual ~ActivityService() = default;
  // Only the first call does anything.
  virtual QCoro::Task<void> start() = 0;
  // true scans running games; false clears the current game.
  virtual QCoro::Task<void> setEnabled(bool enabled) = 0;
  virtual QCoro::Task<void> dispose() = 0;
};

class StandbyActivityService final : public ActivityService {
 public:
  QCoro::Task<void> start() override { co_return; }
  QCoro::Task<void> setEnabled(bool) override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
};

}  // namespace kivora
