#pragma once
// One tab of the inbox as the list shows it: the service's reply flattened to
// one entry per message, first occurrence winning, each resolved to the
// channel and server the client knows, sorted by day, place and time.
#include <QDateTime>
#include <QList>
#include <optional>

#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/records/message.h"

namespace kivora {

struct InboxEntry {
  Message message;
  Channel channel;
  Json guild = Json::object();  // the server's JSON as far as known; empty for direct messages
  bool unread = false;
  std::optional<QString> reminderId;  // "reminders" tab only
  std::optional<QDateTime> remindAt;  // "reminders" tab only

  // Local midnight of the reminder's time, or of the message's.
  QDateTime day() const;
  // "guild:<id>" when the server has an id, else "dm:<channel id>".
  QString scope() const;
  // The key of the row: "inbox:<channel id>:<message id>".
  QString rowKey() const;
};

QList<InboxEntry> inboxEntries(const Json& data, const QString& tab, const QList<Channel>& directMessages,
                               const QList<Guild>& guilds);

// The text of a relative age: "justNow" under a minute (also for a time in
// the future), else "daysAgo", "hoursAgo" or "minutesAgo" with {count}.
struct RelativeAge {
  QString key;
  qint64 count = 0;
};
RelativeAge relativeAge(const QDateTime& time, const QDateTime& now);

// The day label of a header: "today", "yesterday", or none (the caller then
// writes the date in the locale's medium format).
std::optional<QString> inboxDayKey(const QDateTime& time, const QDateTime& now);

}  // namespace kivora
