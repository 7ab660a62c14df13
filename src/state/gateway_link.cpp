// The state's side of the gateway connection: the offline banner and the
// reconnection hooks.
#include <QDebug>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

void KivoraState::onlineChanged(bool online) {
  if (_disposed) return;
  // Read before gatewayOnline is overwritten on the next line: it holds only for the step from
  // offline to online with someone signed in, so a repeated online report sends nothing and
  // reconnects no media.
  const bool backOnline = online && !gatewayOnline && session().signedIn();
  gatewayOnline = online;
  if (online) {
    _offlineTimer.cancel();
    connectionLost = false;
  } else if (!_offlineTimer.active()) {
    // Only the first offline report starts the delay; further ones leave it running, so they
    // cannot push the banner back.
    QPointer<KivoraState> self(this);
    _offlineTimer.start(kOfflineBannerDelayMs, [self] {
      if (!self || self->_disposed) return;
      if (!self->gatewayOnline && self->session().signedIn()) {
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

}  // namespace kivora
