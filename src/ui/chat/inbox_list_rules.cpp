/*
 * Turns inbox entries into what the list shows, without touching any widget. inboxListItems cuts
 * the entries into runs of one place and day and puts a header before each run, which
 * inboxHeaderText later puts into words. The remaining functions work out one row's texts, picture
 * and actions, and no state is kept between calls. Some results are text keys, which still have to
 * go through a translation such as `t`.
 */
#include "ui/chat/inbox_list_rules.h"

#include "ui/chat/chat_dates.h"

namespace kivora {

namespace {

// A member that is there and not null: the server's "name" and "icon_url"
// stand for the server only then, an empty text included.
bool present(const Json& map, const char* key) {
  const Json& value = field(map, key);
  return !value.is_null();
}

}  // namespace

QList<InboxListItem> inboxListItems(const QList<InboxEntry>& entries) {
  QList<InboxListItem> items;
  QString previous;
  bool first = true;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const InboxEntry& e = entries[i];
    const QString group = e.scope() + u':' + e.day().toString(Qt::ISODate);
    // Only neighbours are compared, so the entries must come grouped: days 2, 2, 1 of one place
    // give header, 0, 1, header, 2, while places A, B, A on one day give three headers.
    if (first || group != previous) {
      InboxListItem header;
      header.header = true;
      if (present(e.guild, "name")) header.place = stringAt(e.guild, "name");
      header.day = e.remindAt ? *e.remindAt : e.message.time();
      items << header;
      previous = group;
      first = false;
    }
    InboxListItem row;
    // The row knows its entry by position alone, so the items fit only this list in this order.
    row.entry = i;
    items << row;
  }
  return items;
}

QString inboxHeaderText(const InboxListItem& header, const QDateTime& now,
                        const std::function<QString(const QString&)>& t, const QString& language) {
  const QString place = header.place ? *header.place : t(QStringLiteral("directMessages"));
  const std::optional<QString> dayKey = inboxDayKey(header.day, now);
  const QString day = dayKey ? t(*dayKey) : messageDate(header.day, language);
  return place + QStringLiteral(" · ") + day;
}

InboxPreview inboxPreview(const InboxEntry& entry, bool streamer, const QList<Channel>& directMessages) {
  if (streamer) {
    const QString channelId = entry.channel.id();
    bool direct = false;
    for (const Channel& dm : directMessages)
      if (dm.id() == channelId) {
        direct = true;
        break;
      }
    // Only a server's message keeps its text while streaming.
    if (stringAt(entry.guild, "id").isEmpty() || direct) return {QStringLiteral("hiddenPreview"), true};
  }
  // Line breaks and runs of blanks become one space, so a message of blanks alone counts as empty
  // and reads "attach".
  const QString text = entry.message.content().simplified();
  if (text.isEmpty()) return {QStringLiteral("attach"), true};
  return {text, false};
}

QString inboxRowTitle(const InboxEntry& entry) {
  const QString author = entry.message.author().name();
  const QString channel = entry.channel.name();
  if (channel.isEmpty()) return author;
  return author + QStringLiteral(" · #") + channel;
}

InboxAvatar inboxAvatar(const InboxEntry& entry) {
  const User author = entry.message.author();
  InboxAvatar out;
  out.image = present(entry.guild, "icon_url") ? stringAt(entry.guild, "icon_url") : author.avatar();
  out.name = present(entry.guild, "name") ? stringAt(entry.guild, "name") : author.name();
  return out;
}

QStringList inboxRowActions(const InboxEntry& entry, bool wide) {
  QStringList keys;
  // An unread reminder offers "markRead", "muteChannel" and "delete" when wide, but "delete" alone
  // when narrow.
  if (wide) {
    if (entry.unread) keys << QStringLiteral("markRead");
    keys << QStringLiteral("muteChannel");
  }
  if (entry.reminderId) keys << QStringLiteral("delete");
  return keys;
}

QString inboxRelativeTime(const QDateTime& time, const QDateTime& now,
                          const std::function<QString(const QString&)>& t) {
  const RelativeAge age = relativeAge(time, now);
  QString text = t(age.key);
  text.replace(QStringLiteral("{count}"), QString::number(age.count));
  return text;
}

}  // namespace kivora
