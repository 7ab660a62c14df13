#include "platform/linux/launcher_entry.h"

#include <QDBusConnection>
#include <QVariantMap>

namespace kivora {

QDBusMessage launcherEntryUpdate(const QString& desktopFileName, qint64 count) {
  QDBusMessage signal =
      QDBusMessage::createSignal(QStringLiteral("/com/kivora/LauncherEntry"),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  const qint64 shown = count > 0 ? count : 0;
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(shown));
  properties.insert(QStringLiteral("count-visible"), shown > 0);
  signal << QStringLiteral("application://%1.desktop").arg(desktopFileName) << properties;
  return signal;
}

bool sendLauncherCount(const QString& desktopFileName, qint64 count) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  return bus.send(launcherEntryUpdate(desktopFileName, count));
}

}  // namespace kivora
