/*
 * Bounds the time a shutdown may take: start() returns at once, and its thread ends the process
 * after `ms` milliseconds, or start() does so itself when no thread can be created.
 */
#include "platform/linux/thread_shutdown_watchdog.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/linux/child_shells.h"

namespace kivora {

void ThreadShutdownWatchdog::start(int ms) {
  try {
    std::thread([ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      kivora::terminateChildShells();
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    ::_exit(0);
  }
}

// Without the qualifier this would call itself.
void ThreadShutdownWatchdog::terminateChildShells() { kivora::terminateChildShells(); }

}  // namespace kivora
