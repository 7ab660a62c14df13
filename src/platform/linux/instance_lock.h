#pragma once
// The lock that makes one process the running instance of its profile: an
// exclusive advisory lock on a file in the private instance folder. The kernel
// drops it when the process ends in any way, so a crashed instance never
// blocks the next start; the file itself may stay behind and is reused.
#include <QString>

namespace kivora {

class InstanceLock {
 public:
  enum class Result {
    Acquired,
    // Another live process holds it.
    Held,
    // The lock file cannot be opened or locked.
    Failed,
  };

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Opens (creating with mode 0600, never through a symbolic link) and tries
  // to lock path without waiting. Acquired keeps the lock until release().
  Result tryAcquire(const QString& path);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kivora
