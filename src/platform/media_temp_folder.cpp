/*
 * Puts one media file into a fresh temporary folder and takes both away again; a null dir_ marks a
 * folder that could not be made or was released, and write() then only returns an empty path.
 */
#include "platform/media_temp_folder.h"

#include <QDir>
#include <QFile>

namespace kivora {

MediaTempFolder::MediaTempFolder(const QString& prefix)
    : dir_(std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")))) {
  if (!dir_->isValid()) {
    dir_.reset();
    return;
  }
  // Other users of the computer must not read what a message carried.
  QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString MediaTempFolder::write(const QString& name, const QByteArray& bytes) {
  // A refused name also ends the folder, so a later write() fails too.
  if (!dir_ || name.isEmpty() || name.contains(QLatin1Char('/'))) {
    release();
    return QString();
  }
  QString path = QDir(dir_->path()).filePath(name);
  QFile f(path);
  // A short write or failed flush counts as failure; file_ does not name this file yet, so
  // removing the folder is what deletes the partial copy.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
    f.close();
    release();
    return QString();
  }
  f.close();
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file_ = path;
  return path;
}

void MediaTempFolder::release() {
  if (!file_.isEmpty()) QFile::remove(file_);
  file_.clear();
  if (dir_) dir_->remove();
  dir_.reset();
}

QString videoFileExtension(const QString& contentType) {
  if (contentType == QLatin1String("video/webm")) return QStringLiteral("webm");
  if (contentType == QLatin1String("video/quicktime")) return QStringLiteral("mov");
  return QStringLiteral("mp4");
}

}  // namespace kivora
