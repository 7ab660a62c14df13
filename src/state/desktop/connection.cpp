// The gateway connection as this computer shows it: the offline banner, and
// what coming back online resumes.
#include <QDebug>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

void DesktopArea::onlineChanged(bool online) {
  if (disposed()) return;
  KivoraState& s = root();
  // Must be worked out before gatewayOnline_ is overwritten below: it is true only on the change
  // from offline to online, so a repeated online report resumes nothing.
  const bool backOnline = online && !gatewayOnline_ && s.session().signedIn();
  gatewayOnline_ = online;
  if (online) {
    _offlineTimer_.cancel();
    // The offline timer is cancelled above as well, so a drop shorter than kOfflineBannerDelayMs
    // never shows the banner. A repeated offline report leaves a running timer alone and does not
    // postpone it.
    connectionLost_ = false;
  } else if (!_offlineTimer_.active()) {
    QPointer<DesktopArea> self(this);
    _offlineTimer_.start(kOfflineBannerDelayMs, [self] {
      if (!self || self->disposed()) return;
      // Checked again when the delay ends, since the user may have signed out meanwhile.
      if (!self->gatewayOnline_ && self->root().session().signedIn()) {
        self->connectionLost_ = true;
        self->publish();
      }
    });
  }
  publish();
  if (!backOnline) return;
  s.gateway().send(QStringLiteral("focus"), Json{{"active", windowActive_}});
  detach(s.voice().reconnectMedia(), "reconnect hooks");
}

void DesktopArea::setCapturePrivacy(bool on) {
  if (disposed() || on == capturePrivacy_) return;
  capturePrivacy_ = on;
  root().changed();
}

}  // namespace kivora
