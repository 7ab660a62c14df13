#pragma once
// The unread count on the program's launcher icon (a dock or a task bar that
// reads the launcher entry signal). The signal carries only the count and
// whether to show it: docks show no text beside it.
#include <QDBusMessage>
#include <QString>

namespace kivora {

// The signal for the program known to the desktop by `desktopFileName`
// (without ".desktop"); the count shows when above 0.
QDBusMessage launcherEntryUpdate(const QString& desktopFileName, qint64 count);

// Sends it on the session bus; false when there is none or it refused.
bool sendLauncherCount(const QString& desktopFileName, qint64 count);

}  // namespace kivora
