#pragma once
// Renders what the desktop shows of the alerts: the tray's count badge for 1,
// 10 and 100, the in-call tray icon (each at its size and magnified eight
// times, on a dark and a light panel), and a toast's sender picture with
// initials and with a photo:
// <folder>/tray-badge-1.png, tray-badge-10.png, tray-badge-100.png,
// tray-in-call.png, notification-avatar-initials.png and
// notification-avatar-photo.png.
#include <QDir>

class QApplication;

namespace kivora {

void renderDesktopAlertScreens(QApplication& app, const QDir& out);

}  // namespace kivora
