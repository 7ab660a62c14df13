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
  if (!dir_ || name.isEmpty() || name.contains(QLatin1Char('/'))) {
    release();
    return QString();
  }
  const QString path = QDir(dir_->path()).filePath(name);
  QFile f(path);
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

QString audioFileExtension(const QString& contentType) {
  const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  if (type == QLatin1String("audio/wav") || type == QLatin1String("audio/x-wav") || type == QLatin1String("audio/wave"))
    return QStringLiteral("wav");
  if (type == QLatin1String("audio/ogg") || type == QLatin1String("audio/opus")) return QStringLiteral("ogg");
  if (type == QLatin1String("audio/mpeg")) return QStringLiteral("mp3");
  if (type == QLatin1String("audio/webm")) return QStringLiteral("webm");
  if (type == QLatin1String("audio/mp4") || type == QLatin1String("audio/aac")) return QStringLiteral("m4a");
  return QStringLiteral("audio");
}

}  // namespace kivora
