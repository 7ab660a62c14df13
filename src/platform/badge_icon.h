#pragma once
// The small icons painted at run time instead of shipped as images: the
// unread-count badge (red for the tray, gold for the launcher overlay) and
// the tray icon of a running call (the program icon with a call dot). Both
// are 32 x 32, pixel-exact and without antialiasing, so they read the same
// on every desktop.
#include <QFont>
#include <QImage>
#include <QString>

#include "platform/tray_icon.h"

namespace kivora {

// The text a count shows: the decimal count below 100, "99" from 100 on.
QString badgeText(qint64 count);

// A filled disc of radius 15 around (16, 16) with the count in bold at
// 21 px of `face`'s family. Callers pass counts above 0.
QImage drawBadgeIcon(qint64 count, bool trayVariant, const QFont& face = QFont());

// `programIcon` at 32 x 32 with a call dot (radius 6, a 2-pixel ring) around
// (25, 25).
QImage drawInCallTrayIcon(const QImage& programIcon);

// What the tray shows for `look`: the program icon, the red count badge or
// the in-call icon.
QImage trayIconImage(const TrayIconLook& look, const QImage& programIcon, const QFont& face = QFont());

}  // namespace kivora
