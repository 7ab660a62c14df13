#pragma once
// The ICE watchdog of one call peer: a connection that is not up 8 s after
// it was made, or stays failed or disconnected for 8 s, is restarted once;
// when it is still not up 15 s after that restart, or fails again later, the
// whole session moves to the media server.
#include <QString>
#include <functional>

#include "model/async/clock.h"

namespace kivora {

class IceWatchdog {
 public:
  static constexpr qint64 kWatchMs = 8'000;
  static constexpr qint64 kRestartGraceMs = 15'000;

  struct Hooks {
    // The engine is open and the peer is still the one it holds.
    std::function<bool()> current;
    // Fresh ICE servers, then an ICE-restart offer on the peer's queue.
    std::function<void()> restart;
    // The session moves to the media server.
    std::function<void()> escalate;
  };

  IceWatchdog(Clock& clock, Hooks hooks);

  // The peer's connection was made: the first watch runs.
  void start();
  // The connection's ICE state ("connected", "completed", "failed",
  // "disconnected" or another).
  void iceState(const QString& state);
  // The peer goes: nothing of it fires any more.
  void stop();

  bool connected() const { return connected_; }
  bool restarted() const { return restarted_; }
  // A watch was started and not ended by a connection since (it may have
  // fired already: one watch per outage).
  bool watching() const { return watching_; }
  bool restartTimerRunning() const { return restartTimer_.active(); }

 private:
  void watch();
  void fire();

  Hooks hooks_;
  ScopedTimer watchdog_;
  ScopedTimer restartTimer_;
  bool connected_ = false;
  bool restarted_ = false;
  bool watching_ = false;
};

}  // namespace kivora
