/*
 * Plays the tray's watcher on a given D-Bus: programs register their status items with it, and a
 * test then reads back what the item shows. Registration stores each item as bus name and object
 * path in one string, and the readers split that string again to address a property call. The icon
 * and tooltip readers both go through that one call and then unpack the reply by hand, in the
 * order of its D-Bus signature. They ask about the item registered last, so an item has to
 * register before anything can be read.
 */
#include "support/desktop/status_notifier_watcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QUuid>
#include <QtEndian>

namespace kivora::test {

namespace {

// The zero sizes matter: a pixmap that was never filled in is turned down by imageOf(), which is
// how iconPixmap() notices that nothing matched.
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
  argument.endStructure();
  return argument;
}

// (iiay) pixmaps are ARGB32 in network byte order.
QImage imageOf(const SniPixmap& pixmap) {
  // Data shorter than the stated size gives a null image, so the loop can't read past the end: 22
  // by 22 needs 1936 bytes. Widening to qsizetype first keeps the product from overflowing int.
  if (pixmap.width <= 0 || pixmap.height <= 0 || pixmap.bytes.size() < qsizetype(pixmap.width) * pixmap.height * 4)
    return QImage();
  QImage image(pixmap.width, pixmap.height, QImage::Format_ARGB32);
  const auto* in = reinterpret_cast<const uchar*>(pixmap.bytes.constData());
  for (int y = 0; y < pixmap.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < pixmap.width; ++x)
      line[x] = qFromBigEndian<quint32>(in + 4 * (qsizetype(y) * pixmap.width + x));
  }
  return image;
}

}  // namespace

// The random suffix gives each watcher a bus connection of its own. The object is exported before
// the service name is claimed, so whoever sees the name appear can already call it.
StatusNotifierWatcher::StatusNotifierWatcher(const QString& address)
    : connectionName_(QStringLiteral("watcher-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
  if (!bus.isConnected()) return;
  if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                          QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                              QDBusConnection::ExportAllProperties))
    return;
  ready_ = bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

StatusNotifierWatcher::~StatusNotifierWatcher() { QDBusConnection::disconnectFromBus(connectionName_); }

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
  // An item names either its bus name or, with a leading "/", its path on
  // the caller's connection.
  const QString item = service.startsWith(QLatin1Char('/')) ? message().service() + service
                                                            : service + QStringLiteral("/StatusNotifierItem");
  // A path "/Item" from caller ":1.7" is kept as ":1.7/Item"; a plain name "org.example" becomes
  // "org.example/StatusNotifierItem".
  items_.push_back(item);
  emit StatusNotifierItemRegistered(item);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}

std::optional<QVariant> StatusNotifierWatcher::itemProperty(const char* name) const {
  if (items_.isEmpty()) return std::nullopt;
  const QString item = items_.back();
  // Bus names hold no slash, so the first one starts the object path.
  const qsizetype slash = item.indexOf(QLatin1Char('/'));
  QDBusMessage get = QDBusMessage::createMethodCall(
      item.left(slash), item.mid(slash), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
  // Blocks for at most 5 seconds; an error or a time-out ends as nullopt below.
  const QDBusMessage reply = QDBusConnection(connectionName_).call(get, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().first().value<QDBusVariant>().variant();
}

std::optional<QImage> StatusNotifierWatcher::iconPixmap(int side) const {
  const std::optional<QVariant> value = itemProperty("IconPixmap");
  if (!value) return std::nullopt;
  const QDBusArgument argument = value->value<QDBusArgument>();
  SniPixmap largest;
  argument.beginArray();
  while (!argument.atEnd()) {
    SniPixmap pixmap;
    argument >> pixmap;
    // With a positive side the width must match exactly, and the last match wins; otherwise the
    // widest is taken, the first among equals.
    if (side > 0 ? pixmap.width == side : pixmap.width > largest.width) largest = pixmap;
  }
  argument.endArray();
  const QImage image = imageOf(largest);
  if (image.isNull()) return std::nullopt;
  return image;
}

std::optional<QString> StatusNotifierWatcher::toolTipTitle() const {
  const std::optional<QVariant> value = itemProperty("ToolTip");
  if (!value) return std::nullopt;
  // (sa(iiay)ss): icon name, icon pixmaps, title, text.
  const QDBusArgument argument = value->value<QDBusArgument>();
  QString iconName;
  QString title;
  QString text;
  argument.beginStructure();
  argument >> iconName;
  argument.beginArray();
  while (!argument.atEnd()) {
    // Read only to move the argument on to the title behind the pixmaps.
    SniPixmap skipped;
    argument >> skipped;
  }
  argument.endArray();
  argument >> title >> text;
  argument.endStructure();
  // An item may fill in only the text, which then stands in for the title.
  return title.isEmpty() ? text : title;
}

}  // namespace kivora::test
