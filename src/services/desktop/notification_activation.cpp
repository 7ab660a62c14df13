#include "services/desktop/notification_activation.h"

#include <QStringList>

#include "model/base64url.h"

namespace kivora {

namespace {

const QString kJsonPrefix = QStringLiteral("kivora-json:");

}  // namespace

const QStringList& notificationActivationKeys() {
  static const QStringList keys = {
      QStringLiteral("kind"),       QStringLiteral("type"),           QStringLiteral("channel_id"),
      QStringLiteral("message_id"), QStringLiteral("thread_root_id"), QStringLiteral("invite_code"),
      QStringLiteral("invite_id"),  QStringLiteral("code"),           QStringLiteral("call_id"),
      QStringLiteral("case_id"),    QStringLiteral("username"),       QStringLiteral("live_id"),
      QStringLiteral("clip_slug")};
  return keys;
}

QString notificationActivation(const Json& routing, const QString& action) {
  Json carried = Json::object();
  for (const QString& key : notificationActivationKeys()) {
    const Json& value = field(routing, key.toStdString());
    if (!value.is_null()) carried[key.toStdString()] = value;
  }
  carried["action"] = action.toStdString();
  const QByteArray json = QByteArray::fromStdString(dumpJson(carried));
  return kJsonPrefix + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
}

QString toastActivation(int toastId, const QString& action) {
  return QStringLiteral("kivora:") + QString::number(toastId) + QLatin1Char(':') + action;
}

Json decodeNotificationActivation(const QString& text) {
  if (!text.startsWith(kJsonPrefix)) return Json::object();
  const std::optional<QByteArray> bytes = base64UrlDecode(QStringView(text).mid(kJsonPrefix.size()));
  if (!bytes) return Json::object();
  // Invalid UTF-8 reads as no routing rather than as a guess.
  const QString decoded = QString::fromUtf8(*bytes);
  if (decoded.toUtf8() != *bytes) return Json::object();
  Json value = parseJson(*bytes);
  if (value.is_discarded() || !value.is_object()) return Json::object();
  return value;
}

}  // namespace kivora
