// The people typing in the open channel: each lapses 7 s after its last
// report; the typing indicator listens to typingSignal only. Beside them, the
// typing-style controller and the service's capability for it.
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

void CommunityArea::receiveTyping(const QString& userId, Json person) {
  typingPeople_.emplace(userId, std::move(person));
  Clock& clock = root().clock();
  const auto running = _typingTimers_.find(userId);
  if (running != _typingTimers_.end()) clock.cancel(*running);
  QPointer<CommunityArea> self(this);
  _typingTimers_.insert(userId, clock.singleShot(kTypingLapseMs, [self, userId] {
    if (!self) return;
    self->_typingTimers_.remove(userId);
    self->_removeTyping(userId);
  }));
  root()._scheduleGateway(root().typingSignal());
}

void CommunityArea::_removeTyping(const QString& userId) {
  const auto timer = _typingTimers_.find(userId);
  if (timer != _typingTimers_.end()) {
    root().clock().cancel(*timer);
    _typingTimers_.erase(timer);
  }
  if (typingPeople_.remove(userId) > 0) root()._scheduleGateway(root().typingSignal());
}

void CommunityArea::_clearTyping() {
  for (TimerId id : std::as_const(_typingTimers_)) root().clock().cancel(id);
  _typingTimers_.clear();
  if (typingPeople_.isEmpty()) return;
  typingPeople_.clear();
  if (!root().disposed()) root().typingSignal()->step();
}

TypingStyleController* CommunityArea::typingStyle() {
  const SessionArea& session = root().session();
  if (!typingStyleEnabled_ || !session.user() || session.restricted()) return nullptr;
  if (!_typingStyle_ && makeTypingStyle_) _typingStyle_ = makeTypingStyle_();
  return _typingStyle_.get();
}

void CommunityArea::receiveTypingCapability(bool capability) {
  if (typingStyleEnabled_ && !capability) {
    _resetTypingStyle();
  } else {
    invalidateTypingStyles();
  }
  if (typingStyleEnabled_ == capability) return;
  typingStyleEnabled_ = capability;
  revision().step();
}

void CommunityArea::invalidateTypingStyles() {
  if (_typingStyle_) _typingStyle_->invalidar();
}

void CommunityArea::_resetTypingStyle() {
  if (!_typingStyle_) return;
  _typingStyle_->dispose();
  _typingStyle_.reset();
}

}  // namespace kivora
