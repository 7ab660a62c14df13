/*
 * Flattens a reply whose items come in several shapes into one list of inbox rows, and supplies
 * the age and day labels for them. Each message is checked for an id and for repeats, then joined
 * with the servers and direct messages the client already holds, since the reply may name a
 * channel by id only. Sorting comes last and uses the entry's own day and scope, so the guild,
 * channel and reminder time must be filled in before it.
 */
#include "model/chat/inbox_entries.h"

#include <QSet>
#include <algorithm>

#include "model/iso_time.h"

namespace kivora {

// The shift to local time comes before the date is taken, so a message of 23:30 UTC belongs to the
// next day for a viewer two hours ahead.
QDateTime InboxEntry::day() const {
  const QDateTime when = remindAt ? *remindAt : message.time();
  return QDateTime(when.toLocalTime().date(), QTime(0, 0));
}

QString InboxEntry::scope() const {
  const QString guildId = stringAt(guild, "id");
  if (!guildId.isEmpty()) return QStringLiteral("guild:") + guildId;
  return QStringLiteral("dm:") + channel.id();
}

QString InboxEntry::rowKey() const { return QStringLiteral("inbox:") + message.channelId() + u':' + message.id(); }

QList<InboxEntry> inboxEntries(const Json& data, const QString& tab, const QList<Channel>& directMessages,
                               const QList<Guild>& guilds) {
  QList<InboxEntry> entries;
  if (!data.is_array()) return entries;
  const bool reminders = tab == u"reminders";
  QSet<QString> seen;
  for (const Json& rawItem : data) {
    const Json& item = rawItem.is_object() ? rawItem : Json::object();
    const Json& grouped = field(item, "messages");
    const bool isGroup = grouped.is_array();
    // An item is a group with a "messages" array, a reminder wrapping one "message", or the
    // message itself. The pointers reach into item, which is a copy that lives for this pass of
    // the loop, so they must not be kept beyond it.
    QList<const Json*> messages;
    if (isGroup) {
      for (const Json& m : grouped) messages.push_back(&m);
    } else if (reminders) {
      messages.push_back(&field(item, "message"));
    } else {
      messages.push_back(&item);
    }
    for (const Json* raw : messages) {
      const Json& messageJson = raw->is_object() ? *raw : Json::object();
      const QString id = stringAt(messageJson, "id");
      if (id.isEmpty()) continue;
      const QString channelId = stringAt(messageJson, "channel_id");
      // A message found again in a later item is skipped whole, so the unread mark, server and
      // reminder of its first item stay.
      const QString key = channelId + u':' + id;
      if (seen.contains(key)) continue;
      seen.insert(key);

      InboxEntry entry;
      entry.message = Message(messageJson);
      const Json& itemChannel = field(item, "channel");
      Json channelJson = itemChannel.is_object() ? itemChannel : Json::object();
      const Json& itemGuild = field(item, "guild");
      entry.guild = itemGuild.is_object() ? itemGuild : Json::object();

      for (const Guild& guild : guilds) {
        const QList<Channel> channels = guild.channels();
        const auto found =
            std::find_if(channels.begin(), channels.end(), [&](const Channel& c) { return c.id() == channelId; });
        if (found == channels.end()) continue;
        // The known server is the base and the reply's fields go over it: a name in the reply
        // replaces the known one, while fields the reply leaves out survive. The search stops at
        // the first server that has the channel.
        Json merged = guild.json().is_object() ? guild.json() : Json::object();
        for (const auto& [k, v] : entry.guild.items()) merged[k] = v;
        entry.guild = std::move(merged);
        if (stringAt(channelJson, "id").isEmpty()) channelJson = found->json();
        break;
      }
      // A listed direct message lends its viewer too: without it a
      // one-to-one conversation has no name (the other party is unknown).
      const auto dm = std::find_if(directMessages.begin(), directMessages.end(),
                                   [&](const Channel& c) { return c.id() == channelId; });
      std::optional<QString> viewer;
      if (dm != directMessages.end()) viewer = dm->viewerId();
      // A channel in the reply that has an id wins, then the known server's, then the listed
      // direct message. The last resort holds the id alone, which scope() needs to keep
      // conversations apart.
      if (stringAt(channelJson, "id").isEmpty())
        channelJson = dm != directMessages.end() ? dm->json() : Json{{"id", channelId.toStdString()}};
      entry.channel = Channel(std::move(channelJson), std::move(viewer));
      // Messages grouped on the "unread" tab count as unread even without a flag of their own.
      entry.unread = isTrue(messageJson, "unread") || (isGroup && tab == u"unread");
      if (reminders) {
        entry.reminderId = stringAt(item, "id");
        entry.remindAt = parseIsoTime(field(item, "remind_at"));
      }
      entries.push_back(std::move(entry));
    }
  }
  // Keys computed once: day() and time() parse text on every call.
  struct Keyed {
    QDateTime day;
    QString scope;
    QDateTime time;
    qsizetype index;
  };
  std::vector<Keyed> keys;
  keys.reserve(std::size_t(entries.size()));
  for (qsizetype i = 0; i < entries.size(); ++i)
    keys.push_back({entries[i].day(), entries[i].scope(), entries[i].message.time(), i});
  // Newest day first, then scope in text order, so "dm:5" comes before "guild:1", then newest
  // message first. On the reminders tab the day is the reminder's but the time is still the
  // message's. The stable sort leaves full ties in the order of the reply.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    if (a.day != b.day) return a.day > b.day;
    if (a.scope != b.scope) return a.scope < b.scope;
    return a.time > b.time;
  });
  QList<InboxEntry> sorted;
  sorted.reserve(entries.size());
  // Each index occurs once in keys, so every entry is moved exactly once; entries must not be read
  // after this.
  for (const Keyed& k : keys) sorted.push_back(std::move(entries[k.index]));
  return sorted;
}

RelativeAge relativeAge(const QDateTime& time, const QDateTime& now) {
  // Whole units are cut, not rounded: 59 s is "justNow", 3599 s is 59 minutes, 90000 s is 1 day.
  const qint64 seconds = time.secsTo(now);
  if (seconds < 60) return {QStringLiteral("justNow"), 0};
  if (seconds >= 86400) return {QStringLiteral("daysAgo"), seconds / 86400};
  if (seconds >= 3600) return {QStringLiteral("hoursAgo"), seconds / 3600};
  return {QStringLiteral("minutesAgo"), seconds / 60};
}

std::optional<QString> inboxDayKey(const QDateTime& time, const QDateTime& now) {
  // Calendar days are compared, not hours: 23:50 seen at 00:10 is already "yesterday", though only
  // 20 minutes have passed.
  const QDate day = time.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return QStringLiteral("today");
  if (day == today.addDays(-1)) return QStringLiteral("yesterday");
  return std::nullopt;
}

}  // namespace kivora
