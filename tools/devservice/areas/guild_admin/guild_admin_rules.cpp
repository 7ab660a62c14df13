// What each administration route asks of the caller, and the checks of the
// values they take. A route refuses with the guild guards' answers: 404 for
// a stranger, 403 for a member without the bits.
#include "areas/guild_admin/guild_admin_rules.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kivora::devservice {

bool validTimeoutUntil(const QString& text, const QString& now) {
  // UTC with milliseconds and "Z", and not in the past.
  static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
  if (!shape.match(text).hasMatch()) return false;
  const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  const QDateTime from = QDateTime::fromString(now, Qt::ISODateWithMs);
  return at.isValid() && (!from.isValid() || at >= from);
}

bool validEmojiName(const QString& name) {
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_]{2,32}$"));
  return shape.match(name).hasMatch();
}

bool validGuildName(const QString& name) { return !name.trimmed().isEmpty() && name.trimmed().size() <= 100; }

QStringList templateChannels(const QString& key) {
  if (key == QLatin1String("gaming")) return {QStringLiteral("general"), QStringLiteral("clips"), QStringLiteral("Gaming")};
  if (key == QLatin1String("friends")) return {QStringLiteral("general"), QStringLiteral("plans"), QStringLiteral("Hangout")};
  if (key == QLatin1String("study")) return {QStringLiteral("general"), QStringLiteral("notes"), QStringLiteral("Study room")};
  if (key == QLatin1String("music")) return {QStringLiteral("general"), QStringLiteral("tracks"), QStringLiteral("Listening")};
  return {QStringLiteral("general"), QString(), QStringLiteral("General")};
}

}  // namespace kivora::devservice
