#pragma once
// A stand-in for the desktop panel's org.kde.StatusNotifierWatcher on a bus
// of the test's own: with it on the bus, Qt exports a program's tray icon as
// a StatusNotifierItem instead of an X11 tray window, and the test reads the
// item's picture and tip from there as a panel would.
#include <QDBusConnection>
#include <QDBusContext>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <optional>

namespace kivora::test {

class StatusNotifierWatcher final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
 public:
  explicit StatusNotifierWatcher(const QString& address);
  ~StatusNotifierWatcher() override;
  bool ready() const { return ready_; }

  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  // "<bus name>/<object path>" of each registered item.
  QStringList items() const { return items_; }

  // The picture of `side` pixels the newest item offers (its IconPixmap;
  // 0: the largest), and its tip's title; none when there is no item, it
  // does not answer or offers no such size.
  std::optional<QImage> iconPixmap(int side = 0) const;
  std::optional<QString> toolTipTitle() const;

 public slots:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service);
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

 signals:
  Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);

 private:
  std::optional<QVariant> itemProperty(const char* name) const;

  QString connectionName_;
  bool ready_ = false;
  QStringList items_;
};

}  // namespace kivora::test
