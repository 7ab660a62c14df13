/*
 * Opens and checks the lock file, then takes a non-blocking flock on it; the open descriptor in
 * fd_ is what holds the lock.
 */
#include "platform/linux/instance_lock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivora {

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Result InstanceLock::tryAcquire(const QString& path) {
  // Locks of two descriptors conflict even within one process, so a lock this object still held
  // would be reported as Held.
  release();
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Failed;
  struct stat st {};
  // A file someone else placed there is not our lock.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return Result::Failed;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::Held : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

void InstanceLock::release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kivora
