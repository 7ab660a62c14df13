#pragma once
// One running instance per profile. A start that finds the profile's lock
// taken hands its links to the running instance and ends; when that does not
// work (the running instance is still starting, or shutting down) it tries
// again every 50 ms, taking the lock itself as soon as the old process is
// gone, and gives up after 20 s.
#include <functional>

#include "model/async/clock.h"
#include "platform/linux/instance_lock.h"

namespace kivora {

enum class GuardOutcome {
  // This process holds the lock and runs the main window.
  FirstInstance,
  // The running instance took the links or the activation (exit code 0).
  HandedOver,
  // The lock could not be made, or the running instance could not be reached
  // in time (exit code 1).
  GaveUp,
};

struct InstanceGuardSteps {
  std::function<InstanceLock::Result()> tryLock;
  std::function<bool()> handOver;
  // Blocks for ms (the real start sleeps; tests move a FakeClock).
  std::function<void(int ms)> sleep;
};

constexpr qint64 kInstanceGuardLimitMs = 20000;
constexpr int kInstanceGuardRetryMs = 50;

// The deadline is checked after each attempt, so one attempt may run past it
// by its own time limits.
GuardOutcome runInstanceGuard(const InstanceGuardSteps& steps, const Clock& clock);

}  // namespace kivora
