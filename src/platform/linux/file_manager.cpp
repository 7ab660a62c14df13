/*
 * Checks that the path is an existing regular file, asks the file manager on the bus to select it,
 * and opens the containing folder when the bus is down, the call fails or its time limit passes.
 * The caller's openFolder replaces the desktop's handler when it is set.
 */
#include "platform/linux/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace kivora {

QCoro::Task<bool> showInFileManager(QString path, QDBusConnection bus, std::function<bool(const QUrl&)> openFolder) {
  const QFileInfo info(path);
  if (!info.isFile()) co_return false;
  const QString absolute = info.absoluteFilePath();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, kFileManagerCallMs));
    // A watcher that has already finished may have no finished() signal left to send, so waiting
    // on it could hang.
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (!watcher->isError()) co_return true;
  }
  const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
  co_return openFolder ? openFolder(folder) : QDesktopServices::openUrl(folder);
}

}  // namespace kivora
