/*
 * Detaching only advances a generation counter; synchronizing finishes without doing anything.
 */
#include "services/push/mobile_push.h"

namespace kivora {

QCoro::Task<void> MobilePush::detach(bool) {
  ++generation_;
  co_return;
}

QCoro::Task<void> MobilePush::synchronize(QString) { co_return; }

}  // namespace kivora
