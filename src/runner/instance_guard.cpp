/*
 * Repeats lock attempt, hand-over and sleep until one of them settles the start or time runs out.
 */
#include "runner/instance_guard.h"

namespace kivora {

GuardOutcome runInstanceGuard(const InstanceGuardSteps& steps, const Clock& clock) {
  const qint64 deadline = clock.monotonicMs() + kInstanceGuardLimitMs;
  for (;;) {
    switch (steps.tryLock()) {
      case InstanceLock::Result::Acquired:
        return GuardOutcome::FirstInstance;
      case InstanceLock::Result::Failed:
        return GuardOutcome::GaveUp;
      case InstanceLock::Result::Held:
        break;
    }
    if (steps.handOver()) return GuardOutcome::HandedOver;
    // An attempt that ends at 19999 ms still sleeps 50 ms and tries once more; at 20000 it gives
    // up.
    if (clock.monotonicMs() >= deadline) return GuardOutcome::GaveUp;
    steps.sleep(kInstanceGuardRetryMs);
  }
}

}  // namespace kivora
