#pragma once
// The last word on leaving: whatever the application does, the process ends
// a fixed time after the runner decided to leave. Script shells that this
// process started end with it, so that they do not outlive the client and keep
// its files in use.
namespace kivora {

class ShutdownWatchdog {
 public:
  virtual ~ShutdownWatchdog() = default;

  // Ends the process with exit code 0 after ms, from a thread of its own (so
  // a stuck event loop cannot hold it up), first ending the child shells.
  // When the thread cannot be started the process ends at once. Several
  // watchdogs may run; the first to wake ends the process.
  virtual void start(int ms) = 0;
  // Ends this process's PowerShell children now.
  virtual void terminateChildShells() = 0;
};

}  // namespace kivora
