/*
 * Turns ICE state changes into one restart and then an escalation. An outage arms the watch; when
 * it fires, the first time calls the restart hook and starts the grace timer, and later times
 * escalate at once. Both timers check again, on firing, that the peer is current and still
 * unconnected.
 */
#include "services/calls/ice_watchdog.h"

namespace kivora {

IceWatchdog::IceWatchdog(Clock& clock, Hooks hooks)
    : hooks_(std::move(hooks)), watchdog_(clock), restartTimer_(clock) {}

void IceWatchdog::start() { watch(); }

void IceWatchdog::watch() {
  watching_ = true;
  watchdog_.start(kWatchMs, [this] { fire(); });
}

void IceWatchdog::iceState(const QString& state) {
  if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
    connected_ = true;
    watching_ = false;
    watchdog_.cancel();
    // The one restart stays used: a later failure escalates.
    restartTimer_.cancel();
  } else if (state == QLatin1String("failed") || state == QLatin1String("disconnected")) {
    connected_ = false;
    // Going from "disconnected" to "failed" keeps the running deadline instead of pushing it back.
    if (!watching_) watch();
  }
}

void IceWatchdog::stop() {
  watchdog_.cancel();
  restartTimer_.cancel();
  watching_ = false;
}

void IceWatchdog::fire() {
  if (connected_ || !hooks_.current || !hooks_.current()) return;
  if (restarted_) {
    hooks_.escalate();
    return;
  }
  restarted_ = true;
  hooks_.restart();
  restartTimer_.start(kRestartGraceMs, [this] {
    if (!connected_ && hooks_.current && hooks_.current()) hooks_.escalate();
  });
}

}  // namespace kivora
