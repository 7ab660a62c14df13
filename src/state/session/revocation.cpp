// The session's side of the gateway connection: the token it connects with,
// and what a revoked session leads to.
#include <QRandomGenerator>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

QCoro::Task<std::optional<QString>> SessionArea::gatewayToken() {
  QPointer<SessionArea> self(this);
  KivoraState& s = root();
  auto usable = [this, &s] { return user_ && !restricted_ && s.api().accessToken(); };
  if (accessExpiry_ && s.clock().nowMs() > accessExpiry_->toMSecsSinceEpoch() - kRefreshAheadMs) {
    bool renewed = false;
    try {
      renewed = co_await refresh();
    } catch (...) {
      renewed = false;
    }
    if (!self || disposed()) co_return std::nullopt;
    if (!renewed) {
      if (!usable()) co_await s.gateway().disconnect();
      co_return std::nullopt;
    }
  }
  if (usable()) co_return *s.api().accessToken();
  co_await s.gateway().disconnect();
  co_return std::nullopt;
}

QCoro::Task<void> SessionArea::_gatewayRevoked() {
  QPointer<SessionArea> self(this);
  _revocationRetryTimer_.cancel();
  if (sanction_) {
    co_await root().sessionRevoked();
    co_return;
  }
  bool renewed = false;
  try {
    renewed = co_await refresh();
  } catch (...) {
    renewed = false;
  }
  if (!self || disposed()) co_return;
  KivoraState& s = root();
  if (renewed) {
    _revocationRetries_ = 0;
    if (restricted_) {
      co_await s.voice().leaveVoice();
      if (!self || disposed()) co_return;
      co_await bootstrap();
    } else if (user_ && s.api().accessToken()) {
      _connectGateway(*s.api().accessToken());
    }
    co_return;
  }
  if (!user_) {
    _revocationRetries_ = 0;
    if (!sanction_) failure_ = s.t(QStringLiteral("sessionRevoked"));
    authMode_ = QStringLiteral("login");
    publish();
    co_return;
  }
  // Still signed in: the refresh could not reach the service, so the revoked
  // access token is all there is. Connecting with it at once would be closed
  // with 4003 again and loop; instead the refresh is tried again on the
  // gateway's back-off, and a refusal then signs the account out.
  if (!restricted_ && s.api().accessToken()) _scheduleRevocationRetry();
}

void SessionArea::_scheduleRevocationRetry() {
  const qint64 base = SocketGateway::backoffBaseMs(_revocationRetries_);
  const qint64 jitter = QRandomGenerator::global()->bounded(base / SocketGateway::kJitterDivisor + 1);
  ++_revocationRetries_;
  QPointer<SessionArea> self(this);
  _revocationRetryTimer_.start(base + jitter, [self] {
    if (self && !self->disposed()) detach(self->_gatewayRevoked(), "session revocation retry");
  });
}

}  // namespace kivora
