#pragma once
// Shows a file to the user: selected in their file manager through the
// org.freedesktop.FileManager1 "ShowItems" call, else its folder opened by
// the desktop's handler for folders. The file itself is never opened.
#include <QDBusConnection>
#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivora {

// How long the file manager may take to answer before the folder is opened
// instead.
inline constexpr int kFileManagerCallMs = 5000;

// True when the file manager took the call or the folder was opened.
// openFolder defaults to QDesktopServices::openUrl.
QCoro::Task<bool> showInFileManager(QString path, QDBusConnection bus = QDBusConnection::sessionBus(),
                                    std::function<bool(const QUrl& folder)> openFolder = {});

}  // namespace kivora
