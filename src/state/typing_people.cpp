// The people typing in the open channel: each lapses 7 s after its last
// report; the typing indicator listens to typingSignal only.
#include "state/kivora_state.h"

namespace kivora {

void KivoraState::_removeTyping(const QString& userId) {
  const auto timer = _typingTimers.find(userId);
  if (timer != _typingTimers.end()) {
    clock_->cancel(*timer);
    _typingTimers.erase(timer);
  }
  if (typingPeople.remove(userId) > 0) _scheduleGateway(typingSignal);
}

void KivoraState::_clearTyping() {
  for (TimerId id : std::as_const(_typingTimers)) clock_->cancel(id);
  _typingTimers.clear();
  if (typingPeople.isEmpty()) return;
  typingPeople.clear();
  if (!_disposed) typingSignal->step();
}

}  // namespace kivora
