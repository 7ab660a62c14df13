/*
 * Works out where downloads go by reading the user's XDG directories file, with Qt's answer as the
 * fallback. path() loads the file and passes its text to xdgDownloadDirOf(), whose empty result
 * stands for a missing line and a rejected value alike, so both lead to the fallback.
 */
#include "platform/linux/xdg_downloads_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kivora {

QString xdgDownloadDirOf(const QByteArray& userDirs, const QString& home) {
  for (QByteArray line : userDirs.split('\n')) {
    line = line.trimmed();
    if (!line.startsWith("XDG_DOWNLOAD_DIR=")) continue;
    QString value = QString::fromUtf8(line.mid(int(sizeof("XDG_DOWNLOAD_DIR=") - 1)));
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    // "$HOME" is five characters long: with a home of /home/u, "$HOME/Files" keeps "/Files" and
    // becomes /home/u/Files.
    if (value.startsWith(QLatin1String("$HOME"))) value = home + value.mid(5);
    // Only an absolute folder: "$HOME/" alone means the user turned it off.
    if (!QDir::isAbsolutePath(value) || QDir::cleanPath(value) == QDir::cleanPath(home)) return {};
    return QDir::cleanPath(value);
  }
  return {};
}

std::optional<QString> XdgDownloadsFolder::path() const {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated as unset.
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
  if (dirs.open(QIODevice::ReadOnly)) {
    const QString named = xdgDownloadDirOf(dirs.readAll(), QDir::homePath());
    if (!named.isEmpty()) return named;
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

}  // namespace kivora
