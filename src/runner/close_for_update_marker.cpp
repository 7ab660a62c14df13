/*
 * Looks for the installer's marker with lstat, so even a dangling symbolic link counts; an empty
 * folder name or a failed lstat answers false.
 */
#include "runner/close_for_update_marker.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace kivora {

bool closeForUpdateMarkerExists(const QString& programFolder) {
  if (programFolder.isEmpty()) return false;
  const QString path = QDir(programFolder).filePath(QString::fromLatin1(kCloseForUpdateMarker));
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace kivora
