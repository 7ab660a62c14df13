/*
 * Decides whether a desktop notification may go out at a given instant. notificationPasses asks
 * three gates in turn: the muted channel set, the catalogue of switches per kind, then
 * NotificationPolicy::allows, which weighs quiet hours, do not disturb, the snooze and the server
 * and channel scope records. The first gate that refuses settles it. An unusable zone, time or
 * "muted_until" counts as absent, so it silences nothing. The code keeps no state beyond constant
 * tables, and the caller supplies the time.
 */
#include "services/desktop/notification_policy.h"

#include <QDateTime>

namespace kivora {

namespace {

// These types skip the catalogue only, even with "all" off. NotificationPolicy::allows still
// judges them, so "call_end" is held back by do not disturb.
const QSet<QString>& alwaysAllowedTypes() {
  static const QSet<QString> types = {QStringLiteral("call_end"),     QStringLiteral("security"),
                                      QStringLiteral("safety"),       QStringLiteral("spend_limit_refund"),
                                      QStringLiteral("bolto_relato"), QStringLiteral("unread_state")};
  return types;
}

// Quiet hours use fixed offsets for the zones the settings offer; a zone
// outside them switches quiet hours off rather than guessing.
std::optional<int> quietZoneOffsetMinutes(const QString& zone) {
  if (zone == QLatin1String("UTC")) return 0;
  if (zone == QLatin1String("America/Sao_Paulo")) return -3 * 60;
  if (zone == QLatin1String("Asia/Tokyo")) return 9 * 60;
  return std::nullopt;
}

constexpr qint64 kMsPerMinute = 60'000;
constexpr qint64 kMinutesPerDay = qint64{24} * 60;

// The offset is added to whole UTC minutes: 01:30 UTC with -180 gives 90 - 180 = -90, which wraps
// to 1350, or 22:30 the day before.
int minuteOfDayAt(qint64 nowMs, int offsetMinutes) {
  // Floor division keeps instants before the epoch on the right day.
  qint64 minutes = nowMs / kMsPerMinute;
  if (nowMs % kMsPerMinute < 0) --minutes;
  minutes += offsetMinutes;
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again to land in 0 to 1439. For nowMs = -1 and offset 0, minutes is -1 and the result
  // 1439.
  const qint64 minute = ((minutes % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
  return static_cast<int>(minute);
}

// A "muted_until" with a zone is read in it; one without (the way the
// settings page writes it) is the user's local time.
std::optional<qint64> mutedUntil(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const QString text = string(value).trimmed();
  if (text.isEmpty()) return std::nullopt;
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
  if (!at.isValid()) return std::nullopt;
  return at.toMSecsSinceEpoch();
}

// "muted_forever" wins over any date. The end is exclusive: at the very instant of "muted_until"
// the mute is already over.
bool mutedAt(const Json& scope, qint64 nowMs) {
  if (isTrue(field(scope, "muted_forever"))) return true;
  const std::optional<qint64> until = mutedUntil(field(scope, "muted_until"));
  return until && *until > nowMs;
}

}  // namespace

// An empty catalogue lets kinds through, because notificationCatalogAllows takes a missing switch
// as on.
NotificationCatalogue notificationCatalogueFrom(const Json& setting) {
  NotificationCatalogue catalogue;
  if (!setting.is_object()) return catalogue;
  for (auto it = setting.begin(); it != setting.end(); ++it)
    catalogue.insert(QString::fromStdString(it.key()), !isFalse(it.value()));
  return catalogue;
}

// The lookup goes one step: "reply" answers to "mention", while a type that is its own category
// returns itself.
QString notificationCategory(const QString& type) {
  static const QHash<QString, QString> categories = {
      {QStringLiteral("announcement"), QStringLiteral("message")},
      {QStringLiteral("follow"), QStringLiteral("message")},
      {QStringLiteral("channel_message"), QStringLiteral("message")},
      {QStringLiteral("guild_message"), QStringLiteral("message")},
      {QStringLiteral("reply"), QStringLiteral("mention")},
      {QStringLiteral("friend_accept"), QStringLiteral("friend_request")},
      {QStringLiteral("golive"), QStringLiteral("live")},
      {QStringLiteral("call"), QStringLiteral("calls")},
      {QStringLiteral("missed_call"), QStringLiteral("calls")},
      {QStringLiteral("event_start"), QStringLiteral("events")},
      {QStringLiteral("break_reminder"), QStringLiteral("reminder")},
  };
  static const QSet<QString> ownCategory = {
      QStringLiteral("dm"),      QStringLiteral("message"), QStringLiteral("mention"), QStringLiteral("friend_request"),
      QStringLiteral("invite"),  QStringLiteral("live"),    QStringLiteral("calls"),   QStringLiteral("events"),
      QStringLiteral("reminder")};
  const auto found = categories.constFind(type);
  if (found != categories.cend()) return *found;
  if (ownCategory.contains(type)) return type;
  return QString();
}

// A type needs each switch that concerns it: a "reply" is refused when "all", "reply" or "mention"
// is off. The always allowed types are tested first, so "all" can't silence them.
bool notificationCatalogAllows(const NotificationCatalogue& catalogue, const QString& type, bool messageBound) {
  if (alwaysAllowedTypes().contains(type)) return true;
  if (catalogue.value(QStringLiteral("all"), true) == false) return false;
  const QString category = notificationCategory(type);
  // Outside messages and server channels a type without a category goes on and depends on "all"
  // and its own switch.
  if (category.isEmpty() && messageBound) return false;
  if (catalogue.value(type, true) == false) return false;
  if (!category.isEmpty() && catalogue.value(category, true) == false) return false;
  return true;
}

std::optional<int> minuteOfDay(const QString& text) {
  // The length test comes first, so the fixed positions read below exist.
  if (text.size() != 5 || text.at(2) != QLatin1Char(':')) return std::nullopt;
  // Only the digits 0 to 9 pass; digitValue alone would also accept digits of other scripts.
  for (int i : {0, 1, 3, 4})
    if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) return std::nullopt;
  const int hours = text.at(0).digitValue() * 10 + text.at(1).digitValue();
  const int minutes = text.at(3).digitValue() * 10 + text.at(4).digitValue();
  return hours * 60 + minutes;
}

// Start and end are minutes of the local day in the configured zone. A start of "24:00" gives
// 1440, which no minute reaches, while an end of "24:00" covers the day up to midnight.
bool NotificationPolicy::quiet(qint64 nowMs) const {
  if (!isTrue(field(quietHours, "enabled"))) return false;
  const std::optional<int> offset = quietZoneOffsetMinutes(string(field(quietHours, "tz")));
  if (!offset) return false;
  const Json& startValue = field(quietHours, "start");
  const Json& endValue = field(quietHours, "end");
  if (!startValue.is_string() || !endValue.is_string()) return false;
  const std::optional<int> start = minuteOfDay(string(startValue));
  const std::optional<int> end = minuteOfDay(string(endValue));
  if (!start || !end) return false;
  const int minute = minuteOfDayAt(nowMs, *offset);
  // Equal times mean the whole day, not an empty span.
  if (*start == *end) return true;
  // The start is included and the end is not, so adjoining spans don't overlap.
  if (*start < *end) return *start <= minute && minute < *end;
  // The span crosses midnight. From 22:00 to 07:00 (1320 and 420), minutes 1380 and 419 are quiet
  // and 420 is not.
  return minute >= *start || minute < *end;
}

// The order of the checks is the rule: an earlier one can't be lifted by a later one. Quiet hours
// come first and hold back even the types let through right after them.
bool NotificationPolicy::allows(qint64 nowMs, const QString& channel, bool doNotDisturb, const QString& type,
                                const QString& guild, bool mention, bool everyone) const {
  if (quiet(nowMs)) return false;
  if (type == QLatin1String("reminder") || type == QLatin1String("security") || type == QLatin1String("missed_call"))
    return true;

  // Both pointers start at one shared empty object, so the reads below need no null test. The two
  // flags tell a found record from this placeholder.
  static const Json kNoScope = Json::object();
  const Json* guildScope = &kNoScope;
  const Json* channelScope = &kNoScope;
  bool hasGuildScope = false;
  bool hasChannelScope = false;
  if (!guild.isEmpty()) {
    const auto found = scopes.constFind(guild);
    if (found != scopes.cend()) guildScope = &*found, hasGuildScope = true;
  }
  if (!channel.isEmpty()) {
    const auto found = scopes.constFind(channel);
    if (found != scopes.cend()) channelScope = &*found, hasChannelScope = true;
  }

  const bool live = type == QLatin1String("golive") || type == QLatin1String("live");
  // Only a literal false in the server's "notify_golive" switches live alerts off; a missing value
  // leaves them on.
  if (live && (!goLive || isFalse(field(*guildScope, "notify_golive")))) return false;
  if (doNotDisturb) return false;
  // A snooze holds everything back that do not disturb holds back.
  if (mutedUntilMs && *mutedUntilMs > nowMs) return false;
  // Live alerts and invites obey the server's own level, read before the merge. With "none" on the
  // server and "mentions" on the channel, a mention passes but a live alert does not.
  if ((live || type == QLatin1String("invite")) && string(field(*guildScope, "level")) == QLatin1String("none"))
    return false;

  const bool mentionLike = mention || type == QLatin1String("reply");
  // Mutes are read from each record separately, because a merge would let a channel's
  // "muted_forever": false undo the server's mute. A mention does not get through a mute.
  if (hasGuildScope && mutedAt(*guildScope, nowMs)) return false;
  if (hasChannelScope && mutedAt(*channelScope, nowMs)) return false;

  // The channel's keys overwrite the server's, and keys the channel lacks are inherited. Records
  // that aren't objects are left out.
  Json merged = Json::object();
  if (hasGuildScope && guildScope->is_object()) merged.update(*guildScope);
  if (hasChannelScope && channelScope->is_object()) merged.update(*channelScope);

  if (everyone && isTrue(field(merged, "suppress_everyone")) && !mentionLike) return false;
  const QString level = string(field(merged, "level"));
  if (level == QLatin1String("none")) return false;
  // Direct messages and live alerts still pass at this level. A missing or other level lets
  // everything through that got this far.
  if (level == QLatin1String("mentions"))
    return mentionLike || type == QLatin1String("dm") || type == QLatin1String("reply") || live;
  return true;
}

// A muted channel refuses even the always allowed types, since it is tested before the catalogue.
bool notificationPasses(const NotificationPolicy& policy, const NotificationCatalogue& catalogue,
                        const QSet<QString>& mutedChannels, qint64 nowMs, const NotificationFacts& facts) {
  if (!facts.channel.isEmpty() && mutedChannels.contains(facts.channel)) return false;
  if (!notificationCatalogAllows(catalogue, facts.type, facts.messageBound)) return false;
  return policy.allows(nowMs, facts.channel, facts.doNotDisturb, facts.type, facts.guild,
                       facts.mention || facts.type == QLatin1String("mention"), facts.everyone);
}

}  // namespace kivora
