#pragma once
#include "platform/shutdown_watchdog.h"

namespace kivora {

// A detached thread per watchdog that sleeps, ends the child shells and
// leaves with _exit(0): no destructors and no event loop, which may be the
// thing that hangs.
class ThreadShutdownWatchdog final : public ShutdownWatchdog {
 public:
  void start(int ms) override;
  void terminateChildShells() override;
};

}  // namespace kivora
