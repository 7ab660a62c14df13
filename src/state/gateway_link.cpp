// The state's side of the gateway connection: the token it connects with,
// the offline banner, and what a revoked session leads to.
#include <QDebug>
#include <QRandomGenerator>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "state/voice/voice_area.h"

namespace kivora {

QCoro::Task<std::optional<QString>> KivoraState::gatewayToken() {
  QPointer<KivoraState> self(this);
  auto usable = [this] { return user && !restricted && api->accessToken(); };
  if (accessExpiry && clock_->nowMs() > accessExpiry->toMSecsSinceEpoch() - kRefreshAheadMs) {
    bool renewed = false;
    try {
      renewed = co_await refresh();
    } catch (...) {
      renewed = false;
    }
    if (!self || _disposed) co_return std::nullopt;
    if (!renewed) {
      if (!usable()) co_await gateway->disconnect();
      co_return std::nullopt;
    }
  }
  if (usable()) co_return *api->accessToken();
  co_await gateway->disconnect();
  co_return std::nullopt;
}

void KivoraState::onlineChanged(bool online) {
  if (_disposed) return;
  const bool backOnline = online && !gatewayOnline && user;
  gatewayOnline = online;
  if (online) {
    _offlineTimer.cancel();
    connectionLost = false;
  } else if (!_offlineTimer.active()) {
    QPointer<KivoraState> self(this);
    _offlineTimer.start(kOfflineBannerDelayMs, [self] {
      if (!self || self->_disposed) return;
      if (!self->gatewayOnline && self->user) {
        self->connectionLost = true;
        self->notifyListeners();
      }
    });
  }
  notifyListeners();
  if (!backOnline) return;
  gateway->send(QStringLiteral("focus"), Json{{"active", windowActive}});
  detach(voice().reconnectMedia(), "reconnect hooks");
}

void KivoraState::_connectGateway(QString token) { gateway->connect(std::move(token)); }

QCoro::Task<void> KivoraState::_gatewayRevoked() {
  QPointer<KivoraState> self(this);
  _revocationRetryTimer.cancel();
  if (sanction) {
    co_await sessionRevoked();
    co_return;
  }
  bool renewed = false;
  try {
    renewed = co_await refresh();
  } catch (...) {
    renewed = false;
  }
  if (!self || _disposed) co_return;
  if (renewed) {
    _revocationRetries = 0;
    if (restricted) {
      co_await voice().leaveVoice();
      if (!self || _disposed) co_return;
      co_await bootstrap();
    } else if (user && api->accessToken()) {
      _connectGateway(*api->accessToken());
    }
    co_return;
  }
  if (!user) {
    _revocationRetries = 0;
    if (!sanction) failure = t(QStringLiteral("sessionRevoked"));
    authMode = QStringLiteral("login");
    notifyListeners();
    co_return;
  }
  // Still signed in: the refresh could not reach the service, so the revoked
  // access token is all there is. Connecting with it at once would be closed
  // with 4003 again and loop; instead the refresh is tried again on the
  // gateway's back-off, and a refusal then signs the account out.
  if (!restricted && api->accessToken()) _scheduleRevocationRetry();
}

void KivoraState::_scheduleRevocationRetry() {
  const qint64 base = SocketGateway::backoffBaseMs(_revocationRetries);
  const qint64 jitter = QRandomGenerator::global()->bounded(base / SocketGateway::kJitterDivisor + 1);
  ++_revocationRetries;
  QPointer<KivoraState> self(this);
  _revocationRetryTimer.start(base + jitter, [self] {
    if (self && !self->_disposed) detach(self->_gatewayRevoked(), "session revocation retry");
  });
}

}  // namespace kivora
