/*
 * Picks and creates a private folder for this user, trying the runtime directory first and the
 * temporary folder second. Each candidate must pass the same check of type, owner and mode before
 * its path is returned.
 */
#include "platform/linux/runtime_folder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kivora {

namespace {

bool ownedPrivateDirectory(const QByteArray& path, bool narrow) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the directory test below.
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) == 0) return true;
  return narrow && ::chmod(path.constData(), 0700) == 0;
}

}  // namespace

bool makePrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // An existing entry is no failure yet; the check that follows decides whether it can be used.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  return ownedPrivateDirectory(native, true);
}

QString instanceFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Passing false leaves the runtime directory's own mode alone: one with mode 0755 is rejected,
  // not narrowed.
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && ownedPrivateDirectory(QFile::encodeName(runtime), false)) {
    QString folder = QDir(runtime).filePath(QStringLiteral("kivora"));
    if (makePrivateFolder(folder)) return folder;
  }
  QString fallback = QDir(QDir::tempPath()).filePath(QStringLiteral("kivora-%1").arg(::geteuid()));
  if (makePrivateFolder(fallback)) return fallback;
  return {};
}

}  // namespace kivora
