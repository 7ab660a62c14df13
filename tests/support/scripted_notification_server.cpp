/*
 * Client calls arrive through QtDBus at the scriptable slots, which record them and answer;
 * signals go the other way as messages built by hand in emitSignal. Both use one named connection,
 * which is looked up by connectionName_ wherever it is needed instead of being held as a member.
 * The constructor stops at the first step that fails, and ready_ then stays false.
 */
#include "support/scripted_notification_server.h"

#include <QDBusConnectionInterface>
#include <QUuid>

namespace kivora::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

QList<QPair<QString, QString>> ScriptedNotificationServer::Notified::pairs() const {
  QList<QPair<QString, QString>> out;
  // A last key without a label is dropped: five strings give two pairs.
  for (qsizetype i = 0; i + 1 < actions.size(); i += 2) out.push_back({actions[i], actions[i + 1]});
  return out;
}

ScriptedNotificationServer::ScriptedNotificationServer(const QString& address, QStringList caps)
    : capabilities(std::move(caps)),
      connectionName_(QStringLiteral("scripted-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
  if (!bus.isConnected()) return;
  // The object comes before the service name, so a client that sees the name appear can already
  // call it.
  if (!bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots)) return;
  ready_ = bus.registerService(kService);
}

ScriptedNotificationServer::~ScriptedNotificationServer() {
  QDBusConnection bus(connectionName_);
  if (bus.isConnected()) {
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
  }
  QDBusConnection::disconnectFromBus(connectionName_);
}

QString ScriptedNotificationServer::uniqueName() const { return QDBusConnection(connectionName_).baseService(); }

QStringList ScriptedNotificationServer::GetCapabilities() {
  if (silent) {
    // QtDBus then sends no reply of its own and the returned value goes nowhere; the caller waits
    // until its own timeout.
    setDelayedReply(true);
    return {};
  }
  return capabilities;
}

uint ScriptedNotificationServer::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                        const QString& body, const QStringList& actions, const QVariantMap& hints,
                                        int timeout) {
  if (silent) {
    setDelayedReply(true);
    return 0;
  }
  // Ids start at 1, as 0 is not a valid notification id. The id to replace is ignored: a
  // replacement gets a new id and a new record.
  const uint id = nextId_++;
  notified.push_back({id, appName, summary, body, actions, hints, timeout});
  return id;
}

void ScriptedNotificationServer::CloseNotification(uint id) {
  closed.push_back(id);
  // Reason 3 means closed by a CloseNotification call. Only such calls enter the closed list;
  // closeByServer alone just sends the signal.
  closeByServer(id, 3);
}

QString ScriptedNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
  vendor = QStringLiteral("Kivora tests");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("scripted");
}

void ScriptedNotificationServer::emitSignal(const QString& name, const QList<QVariant>& arguments) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
  signal.setArguments(arguments);
  QDBusConnection(connectionName_).send(signal);
}

void ScriptedNotificationServer::invokeAction(uint id, const QString& key) {
  // The id stays a uint inside the variant, giving the signature "us" that clients match on.
  emitSignal(QStringLiteral("ActionInvoked"), {id, key});
}

void ScriptedNotificationServer::reply(uint id, const QString& text) {
  emitSignal(QStringLiteral("NotificationReplied"), {id, text});
}

void ScriptedNotificationServer::closeByServer(uint id, uint reason) {
  emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
}

void ScriptedNotificationServer::impostorInvokes(const QString& address, uint id, const QString& key) {
  // A name of its own makes a second connection, so the bus stamps the signal with a sender other
  // than uniqueName().
  const QString name = QStringLiteral("impostor-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  {
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << key;
    bus.send(signal);
    // A round trip to the bus: the signal before it has left.
    bus.interface()->isServiceRegistered(kService);
  }
  // Done after the block, once the local handle to the connection is gone.
  QDBusConnection::disconnectFromBus(name);
}

}  // namespace kivora::test
