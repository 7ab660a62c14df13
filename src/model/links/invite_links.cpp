/*
 * Finds the invite in a chat message, builds its link and words its card. Invites stay loose JSON
 * throughout, so each function tests the fields it needs for itself. A link found in message text
 * becomes a bare invite that inviteNeedsLookup() reports as needing a lookup.
 */
#include "model/links/invite_links.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace kivora {

std::optional<Json> messageInvite(const Json& message, const QString& siteHost) {
  const Json& invite = field(message, "invite");
  if (invite.is_object()) return Json(invite);
  if (siteHost.isEmpty()) return std::nullopt;
  // The host is escaped so that its dots match only dots. The lookahead rejects a code that runs
  // on instead of cutting it short: "/i/abc/def" and a code of 101 characters both give no match.
  const QRegularExpression link(QStringLiteral("https://") + QRegularExpression::escape(siteHost) +
                                QStringLiteral("/i/([A-Za-z0-9_-]{1,100})(?=$|[\\s)\\]<>.,!?])"));
  const QRegularExpressionMatch found = link.match(stringAt(message, "content"));
  if (!found.hasMatch()) return std::nullopt;
  // Marked invalid but without a reason, which is the combination inviteNeedsLookup() answers with
  // true.
  return Json{{"code", found.captured(1).toStdString()}, {"valid", false}};
}

QString encodeInviteComponent(const QString& text) {
  // Qt already leaves letters, digits and - . _ ~ alone; the list adds the rest, so "a b(c)"
  // becomes "a%20b(c)".
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

QString inviteUrl(const Json& invite, const QString& siteHost) {
  const Json& url = field(invite, "url");
  if (!url.is_null() && !url.is_discarded()) return string(url);
  return QStringLiteral("https://") + siteHost + QStringLiteral("/i/") + encodeInviteComponent(stringAt(invite, "code"));
}

QString inviteFailureKey(const QString& code) {
  if (code == QLatin1String("invite_expired")) return QStringLiteral("inviteExpired");
  if (code == QLatin1String("invite_revoked")) return QStringLiteral("inviteRevoked");
  if (code == QLatin1String("invite_maxed")) return QStringLiteral("inviteMaxed");
  if (code == QLatin1String("not_found") || code == QLatin1String("invite_not_found"))
    return QStringLiteral("inviteNotFound");
  return QStringLiteral("invalidInvite");
}

QString inviteExpiry(const Json& value, const QString& language, const std::function<QString(const QString&)>& t) {
  const QString text = string(value);
  const QDateTime moment = text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!moment.isValid()) return t(QStringLiteral("never"));
  const QLocale locale(language);
  // Converted before date and time are split, so the date moves too: 23:30 UTC shows as 01:30 of
  // the next day at UTC+2.
  const QDateTime local = moment.toLocalTime();
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         local.time().toString(QStringLiteral("HH:mm"));
}

namespace {

bool hasKey(const Json& object, const char* key) { return object.is_object() && object.contains(key); }

}  // namespace

bool inviteNeedsLookup(const Json& invite) {
  if (stringAt(invite, "code").isEmpty()) return false;
  const Json& reason = field(invite, "reason");
  const bool invalid = isFalse(invite, "valid");
  if (invalid && !reason.is_null() && !reason.is_discarded()) return false;
  const Json& guild = field(invite, "guild");
  // Tests for the keys, not their values: a "banner_url" of null still counts as known, so a
  // server without a banner is not looked up for that.
  const bool complete = hasKey(guild, "banner_url") && (hasKey(guild, "online_count") || hasKey(invite, "online_count"));
  return !(complete && !invalid);
}

bool inviteShownChanged(const Json& before, const Json& after) {
  // Only the fields listed here and below count as a change, so a field newly drawn on the card
  // has to be added.
  for (const char* key : {"valid", "member_count", "online_count"})
    if (field(before, key) != field(after, key)) return true;
  const Json& a = field(before, "guild");
  const Json& b = field(after, "guild");
  for (const char* key : {"id", "name", "age_rating", "banner_url", "icon_url", "member_count", "online_count"})
    if (field(a, key) != field(b, key)) return true;
  return false;
}

QString inviteCounts(const Json& invite, const std::function<QString(const QString&)>& t) {
  const Json& guild = field(invite, "guild");
  // Each count falls back by itself: members may come from the server object while online comes
  // from the invite.
  const auto count = [&](const char* key) -> const Json& {
    const Json& own = field(guild, key);
    return own.is_null() || own.is_discarded() ? field(invite, key) : own;
  };
  const Json& members = count("member_count");
  const Json& online = count("online_count");
  QStringList parts;
  if (!online.is_null() && !online.is_discarded())
    parts << QStringLiteral("● ") + string(online) + QLatin1Char(' ') + t(QStringLiteral("online"));
  if (!members.is_null() && !members.is_discarded())
    parts << string(members) + QLatin1Char(' ') + t(QStringLiteral("members"));
  return parts.join(QStringLiteral(" · "));
}

}  // namespace kivora
