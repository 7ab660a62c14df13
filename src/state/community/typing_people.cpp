// The people typing in the open channel: each lapses 7 s after its last
// report; the typing indicator listens to typingSignal only. Beside them, the
// user's own typing signal, the typing-style controller and the service's
// capability for it. The controller's requests are bound to the generation
// it was made under, so nothing of an ended session reaches the service or
// comes back from it.
#include <QDate>
#include <QDateTime>

#include "data/api_error.h"
#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// One error for each way a request can outlive its session: the area is gone, the generation has
// moved on, or the user is no longer allowed.
ApiError sessionChanged() {
  return ApiError(QStringLiteral("session_changed"), QStringLiteral("The active account changed."), 0, Json::object());
}

// The controller's request, through a guard: the area may be gone by the
// time the controller asks.
QCoro::Task<Json> styleRequest(QPointer<CommunityArea> area, qint64 generation, QString method, QString address,
                               std::optional<Json> body) {
  if (!area) throw sessionChanged();
  // The product query goes again with every session-bound request.
  const QString path = address.section(QLatin1Char('?'), 0, 0);
  QCoro::Task<Json> request = area->_requestTypingStyle(generation, std::move(method), path, std::move(body));
  co_return co_await std::move(request);
}

}  // namespace

// Stands for "not sent yet": a time so far back that the next typing() passes the interval check.
qint64 CommunityArea::typingEpochMs() {
  return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

ValueSignal<int>* CommunityArea::typingSignal() const { return root().typingSignal(); }

// Tells the service that the user is typing, at most once per kTypingSendSeconds. The difference
// is cut to whole seconds, so 2999 ms counts as 2. One time serves all channels, and without an
// open channel nothing is sent or recorded.
void CommunityArea::typing() {
  KivoraState& state = root();
  const QString& channelId = state.navigation().channelId();
  if (channelId.isEmpty()) return;
  const qint64 now = state.clock().nowMs();
  if ((now - _lastTypingSentMs_) / 1000 < kTypingSendSeconds) return;
  _lastTypingSentMs_ = now;
  state.gateway().send(QStringLiteral("typing"), Json{{"channel_id", channelId.toStdString()}});
}

void CommunityArea::receiveTyping(PessoaDigitando person) {
  // The id is copied first because the person is moved into the map on the next line, while the
  // timer still needs it.
  const QString userId = person.userId;
  typingPeople_.insert(userId, std::move(person));
  Clock& clock = root().clock();
  // Each report restarts the lapse. Without cancelling the earlier timer, reports at 0 s and 5 s
  // would remove the person at 7 s instead of 12 s.
  const auto running = _typingTimers_.find(userId);
  if (running != _typingTimers_.end()) clock.cancel(*running);
  QPointer<CommunityArea> self(this);
  _typingTimers_.insert(userId, clock.singleShot(kTypingLapseMs, [self, userId] {
    if (!self) return;
    // The timer has fired, so its entry goes first; _removeTyping() then finds no timer to cancel.
    self->_typingTimers_.remove(userId);
    self->_removeTyping(userId);
  }));
  root()._scheduleGateway(root().typingSignal());
}

// Ends someone's typing before the lapse or at it. The timer goes too, or it could later remove a
// newer report, and the signal is scheduled only if the person was listed.
void CommunityArea::_removeTyping(const QString& userId) {
  const auto timer = _typingTimers_.find(userId);
  if (timer != _typingTimers_.end()) {
    root().clock().cancel(*timer);
    _typingTimers_.erase(timer);
  }
  if (typingPeople_.remove(userId)) root()._scheduleGateway(root().typingSignal());
}

// Timers are cancelled before the early return, so none survives even when nobody is listed. The
// signal steps at once here, and not at all once the state is disposed.
void CommunityArea::_clearTyping() {
  for (TimerId id : std::as_const(_typingTimers_)) root().clock().cancel(id);
  _typingTimers_.clear();
  if (typingPeople_.isEmpty()) return;
  typingPeople_.clear();
  if (!root().disposed()) root().typingSignal()->step();
}

// Creates the controller on first use and returns null while the capability is off, nobody is
// signed in or the session is restricted. The area owns it: the pointer must not be kept across
// _resetTypingStyle().
TypingStyleController* CommunityArea::typingStyle() {
  const SessionArea& session = root().session();
  if (!typingStyleEnabled_ || !session.user() || session.restricted()) return nullptr;
  if (!_typingStyle_ && makeTypingStyle_) {
    QPointer<CommunityArea> self(this);
    // Captured by value, so a controller from before a reset keeps its old number and its requests
    // are refused.
    const qint64 generation = _typingStyleGeneration_;
    _typingStyle_ = makeTypingStyle_([self, generation](QString method, QString address, std::optional<Json> body) {
      return styleRequest(self, generation, std::move(method), std::move(address), std::move(body));
    });
  }
  return _typingStyle_.get();
}

// Sends a request bound to one generation. The same check runs before sending, is handed to the
// API for its own use, and runs again on the answer; when it fails here, sessionChanged() is
// thrown.
QCoro::Task<Json> CommunityArea::_requestTypingStyle(qint64 generation, QString method, QString stylePath,
                                                     std::optional<Json> body) {
  QPointer<CommunityArea> self(this);
  KivoraState* state = &root();
  std::function<bool()> allowed = [self, state, generation] {
    // self comes first, because the state pointer and the members may only be read while the area
    // exists.
    if (!self || state->disposed() || generation != self->_typingStyleGeneration_ || !self->typingStyleEnabled_)
      return false;
    const SessionArea& session = state->session();
    return session.user().has_value() && !session.restricted();
  };
  if (!allowed()) throw sessionChanged();
  QCoro::Task<Json> request =
      state->api().requestForSession(std::move(method), std::move(stylePath), std::move(body), allowed);
  const Json answer = co_await std::move(request);
  // An answer for a session that ended meanwhile is not this session's.
  if (!allowed()) throw sessionChanged();
  co_return object(answer);
}

// Uses the generation current at the call, so a report is dropped with an error if the session is
// reset before the answer arrives.
QCoro::Task<Json> CommunityArea::reportTypingStyle(QString styleId, QString reason, QString details) {
  QCoro::Task<Json> request = _requestTypingStyle(
      _typingStyleGeneration_, QStringLiteral("POST"), QStringLiteral("/digitando/denunciar"),
      Json{
          {"estilo_id", styleId.toStdString()}, {"motivo", reason.toStdString()}, {"detalhes", details.toStdString()}});
  co_return co_await std::move(request);
}

QCoro::Task<Json> CommunityArea::resetTypingStyleFor(QString accountId) {
  QCoro::Task<Json> request =
      _requestTypingStyle(_typingStyleGeneration_, QStringLiteral("POST"), QStringLiteral("/digitando/admin/reset"),
                          Json{{"conta_id", accountId.toStdString()}});
  co_return co_await std::move(request);
}

// Losing the capability discards the controller and the typing state. Any other report, even one
// that repeats the current value, makes an existing controller invalidate its styles.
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

// The generation steps before the controller is disposed, so requests it still has running are
// already outdated by then. Putting the send time back lets the next typing() go out at once.
void CommunityArea::_resetTypingStyle() {
  typingStyleEnabled_ = false;
  ++_typingStyleGeneration_;
  if (_typingStyle_) {
    _typingStyle_->dispose();
    _typingStyle_.reset();
  }
  _lastTypingSentMs_ = typingEpochMs();
  _clearTyping();
}

}  // namespace kivora
