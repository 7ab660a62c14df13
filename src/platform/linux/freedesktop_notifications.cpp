/*
 * Talks to the desktop's notification server over D-Bus. start() fetches the server's capabilities
 * and only then connects the signals; show() shapes each toast by those capabilities and returns
 * the id the server gave it. That id ties later signals to the toast: the private slots forward
 * them as actionInvoked, replied and closed. A change of the name's owner is reported as
 * serverReplaced. Shutdown and destruction both undo the signal connections.
 */
#include "platform/linux/freedesktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>

namespace kivora {

namespace {

// The key of a reply box's button on servers that offer one.
const QString kInlineReply = QStringLiteral("inline-reply");
// When this passes without an answer, the awaited reply is an error message and show() throws.
constexpr int kShowLimitMs = 10000;

QDBusMessage serverCall(const QString& method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(FreedesktopNotifications::kService),
                                        QString::fromLatin1(FreedesktopNotifications::kPath),
                                        QString::fromLatin1(FreedesktopNotifications::kInterface), method);
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject* parent)
    : ToastService(parent), bus_(std::move(bus)) {}

FreedesktopNotifications::~FreedesktopNotifications() { shutdown(); }

// Each input character is looked at once, so the ampersands that the replacements add are not
// escaped again: "a & b" grows from 5 characters to 9.
QString FreedesktopNotifications::escapeMarkup(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('&'))
      out += QStringLiteral("&amp;");
    else if (c == QLatin1Char('<'))
      out += QStringLiteral("&lt;");
    else if (c == QLatin1Char('>'))
      out += QStringLiteral("&gt;");
    else
      out += c;
  }
  return out;
}

QCoro::Task<void> FreedesktopNotifications::start() {
  if (!bus_.isConnected()) throw ToastServiceError("No session bus");
  QPointer<FreedesktopNotifications> self(this);
  QDBusPendingCall pending = bus_.asyncCall(serverCall(QStringLiteral("GetCapabilities")), kStartLimitMs);
  const QDBusMessage reply = co_await pending;
  // The object may be destroyed during the wait; from here on members are touched, so a cleared
  // pointer must end the coroutine first.
  if (!self) co_return;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    throw ToastServiceError("No notification server answered");
  // Until this is stored the list is empty, and show() then sends the body unescaped and leaves
  // out the reply button.
  capabilities_ = reply.arguments().first().toStringList();
  listen();
}

void FreedesktopNotifications::listen() {
  // A second start() must not connect again, or each server signal would reach its slot twice.
  if (listening_) return;
  listening_ = true;
  const QString service = QString::fromLatin1(kService);
  const QString path = QString::fromLatin1(kPath);
  const QString interface = QString::fromLatin1(kInterface);
  // Naming the service makes the bus library deliver only the signals whose
  // sender is the name's current owner.
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationReplied"), this, SLOT(onReplied(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
  watcher_ = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString& before, const QString& after) {
            // One of the names is empty when the server appears or goes away, so both of those
            // cases are reported too, not just a direct handover.
            if (before != after) emit serverReplaced();
          });
}

void FreedesktopNotifications::stopListening() {
  if (!listening_) return;
  listening_ = false;
  const QString service = QString::fromLatin1(kService);
  const QString path = QString::fromLatin1(kPath);
  const QString interface = QString::fromLatin1(kInterface);
  bus_.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
  bus_.disconnect(service, path, interface, QStringLiteral("NotificationReplied"), this,
                  SLOT(onReplied(uint, QString)));
  bus_.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
  // Deleting the watcher also ends its connection to the lambda, so no serverReplaced follows.
  delete watcher_;
  watcher_ = nullptr;
}

QCoro::Task<quint32> FreedesktopNotifications::show(ToastRequest toast) {
  if (!bus_.isConnected()) throw ToastServiceError("No session bus");
  const bool markup = capabilities_.contains(QStringLiteral("body-markup"));
  QStringList actions;
  // Notify takes the buttons as one flat list of key and label in turn: two actions give four
  // entries.
  for (const auto& [key, label] : std::as_const(toast.actions)) actions << key << label;
  QVariantMap hints;
  if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
    hints.insert(QStringLiteral("desktop-entry"), entry);
  // The application plays its own sound.
  hints.insert(QStringLiteral("suppress-sound"), true);
  if (!toast.imagePath.isEmpty())
    hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(toast.imagePath).toString());
  // The hint has to travel as a D-Bus byte, hence uchar; 2 is critical and 1 is normal.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(toast.urgent ? 2 : 1));
  // Without the server's reply box there is no reply button at all: a button
  // that only opened the window would promise what it cannot do.
  if (toast.replyLabel && capabilities_.contains(kInlineReply)) {
    actions << kInlineReply << *toast.replyLabel;
    hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), toast.replyPlaceholder);
  }
  QDBusMessage call = serverCall(QStringLiteral("Notify"));
  // The order and integer types must match Notify's signature. The 0 after the name asks for a new
  // toast instead of replacing one; the empty string is the icon. In the last argument 0 means no
  // expiry and -1 leaves the time to the server.
  call << QStringLiteral("Kivora") << quint32(0) << QString() << toast.title
       << (markup ? escapeMarkup(toast.body) : toast.body) << actions
       << hints
       // A ringing call stays up until it is answered or withdrawn.
       << qint32(toast.urgent ? 0 : -1);
  QDBusPendingCall pending = bus_.asyncCall(call, kShowLimitMs);
  // Nothing after this wait touches a member, so there is no check for a destroyed object as in
  // start().
  const QDBusMessage reply = co_await pending;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    throw ToastServiceError("The notification server refused the toast");
  bool ok = false;
  const quint32 id = reply.arguments().first().toUInt(&ok);
  // 0 is not a valid id, and close() ignores it, so a toast with it could not be withdrawn.
  if (!ok || id == 0) throw ToastServiceError("The notification server gave no id");
  co_return id;
}

void FreedesktopNotifications::close(quint32 id) {
  if (!bus_.isConnected() || id == 0) return;
  QDBusMessage call = serverCall(QStringLiteral("CloseNotification"));
  call << id;
  // The answer is not awaited: closing a toast that is already gone makes no difference to the
  // caller.
  bus_.asyncCall(call);
}

void FreedesktopNotifications::shutdown() { stopListening(); }

void FreedesktopNotifications::onActionInvoked(uint id, const QString& key) {
  // The reply box reports its text through NotificationReplied; passing this key on would add a
  // plain button press to it.
  if (key == kInlineReply) return;
  emit actionInvoked(id, key);
}

void FreedesktopNotifications::onReplied(uint id, const QString& text) { emit replied(id, text); }

// The reason is dropped, so expiry, dismissal and close() look the same to listeners.
void FreedesktopNotifications::onClosed(uint id, uint) { emit closed(id); }

}  // namespace kivora
