#pragma once
// A notification server of the tests on a bus of the test's own: it owns
// org.freedesktop.Notifications, advertises the capabilities the test picks,
// records every Notify and CloseNotification, and emits the server's signals
// when the test asks. It can also keep its answers to itself, as a hung
// server does.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace kivora::test {

class ScriptedNotificationServer final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Notified {
    uint id = 0;
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    // The (key, label) pairs of the actions.
    QList<QPair<QString, QString>> pairs() const;
  };

  // Connects to the bus at `address` under its own connection name and
  // takes the service name; ready() tells whether it did.
  ScriptedNotificationServer(const QString& address, QStringList capabilities);
  ~ScriptedNotificationServer() override;
  bool ready() const { return ready_; }
  // The unique name the bus gave this connection.
  QString uniqueName() const;

  QStringList capabilities;
  // GetCapabilities and Notify are never answered while set.
  bool silent = false;
  std::vector<Notified> notified;
  QList<uint> closed;

  // The signals, as the server sends them.
  void invokeAction(uint id, const QString& key);
  void reply(uint id, const QString& text);
  void closeByServer(uint id, uint reason = 2);

  // Sends the same signal from another connection of the bus: a process that
  // is not the server.
  static void impostorInvokes(const QString& address, uint id, const QString& key);

 public slots:
  Q_SCRIPTABLE QStringList GetCapabilities();
  Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                           const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
  Q_SCRIPTABLE void CloseNotification(uint id);
  Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

 private:
  void emitSignal(const QString& name, const QList<QVariant>& arguments);

  QString connectionName_;
  bool ready_ = false;
  uint nextId_ = 1;
};

}  // namespace kivora::test
