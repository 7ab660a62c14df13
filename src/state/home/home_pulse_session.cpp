#include "state/home/home_pulse_session.h"

#include "data/http_api.h"
#include "model/async/detach.h"
#include "state/home/home_area.h"
#include "state/kivora_state.h"

namespace kivora {

HomePulseSession::HomePulseSession(KivoraState& app, std::optional<QString> userId, QObject* parent)
    : QObject(parent), app_(app), userId_(std::move(userId)), timer_(app.clock()) {}

void HomePulseSession::watch() {
  if (stopped_) return;
  ++watchers_;
  if (!pulse_ || _stale()) detach(load(), "home pulse");
  _schedule();
}

void HomePulseSession::unwatch() {
  watchers_ = std::max(0, watchers_ - 1);
  if (watchers_ == 0) timer_.cancel();
}

void HomePulseSession::_schedule() {
  timer_.cancel();
  if (watchers_ == 0) return;
  // The period is fixed here: a reply with another ttl changes it only at
  // the next watch.
  period_ = pulse_ ? pulse_->ttl : kFirstPeriodSeconds;
  QPointer<HomePulseSession> self(this);
  timer_.startPeriodic(period_ * 1000, [self] {
    if (!self || self->watchers_ == 0) return;
    // In the background the timer keeps running but does not load.
    if (!self->app_.home().foreground()) return;
    detach(self->load(), "home pulse");
  });
}

QCoro::Task<void> HomePulseSession::load() {
  std::shared_ptr<SharedTask<void>> flight = inflight_;
  if (!flight) {
    loading_ = !pulse_;
    flight = std::make_shared<SharedTask<void>>();
    inflight_ = flight;
    QPointer<HomePulseSession> self(this);
    const QString language = app_.language();
    detach(flight->run([self, language] { return _load(self, language); }), "home pulse");
  }
  QCoro::Task<void> joined = flight->run([]() -> QCoro::Task<void> { co_return; });
  co_await std::move(joined);
}

QCoro::Task<void> HomePulseSession::_load(QPointer<HomePulseSession> self, QString language) {
  if (!self) co_return;
  std::optional<Json> reply;
  try {
    QCoro::Task<Json> request = self->app_.api().request(QStringLiteral("GET"), QStringLiteral("/home/pulse"),
                                                         std::nullopt, QueryMap{{QStringLiteral("locale"), language}});
    reply = co_await std::move(request);
  } catch (...) {
    // The pulse held stays; the next tick or watch tries again.
  }
  if (!self) co_return;
  // Replies are matched to the account by id: one for a user who left is
  // dropped.
  if (reply && self->app_.home().currentUserId() == self->userId_) self->pulse_ = HomePulse::fromJson(std::move(*reply));
  self->loading_ = false;
  self->inflight_.reset();
  if (!self->stopped_) emit self->notified();
}

bool HomePulseSession::_stale() const {
  if (!pulse_ || !pulse_->refreshedAt) return true;
  const qint64 elapsedMs = app_.clock().nowMs() - pulse_->refreshedAt->toMSecsSinceEpoch();
  // A time in the future reads as fresh.
  const qint64 elapsed = elapsedMs / 1000;
  return elapsed > pulse_->ttl;
}

void HomePulseSession::stop() {
  stopped_ = true;
  watchers_ = 0;
  timer_.cancel();
}

void HomePulseSession::dispose() {
  stop();
  disconnect(this, &HomePulseSession::notified, nullptr, nullptr);
}

}  // namespace kivora
