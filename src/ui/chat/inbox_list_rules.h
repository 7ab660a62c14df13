#pragma once
// What the inbox list shows of its entries, apart from the widgets: the
// header rows between places and days, a row's preview, its picture and the
// actions it offers at a window width.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "model/chat/inbox_entries.h"

namespace kivora {

// One row of the list: a header before the first entry of each place and
// day, then the entry.
struct InboxListItem {
  bool header = false;
  // Of a header: the server's name, or none for direct messages (shown as
  // "directMessages").
  std::optional<QString> place;
  // Of a header: the time the day label is made from.
  QDateTime day;
  // Of an entry: its index in the entries.
  qsizetype entry = -1;
};
QList<InboxListItem> inboxListItems(const QList<InboxEntry>& entries);

// A header's text: the place, " · " and the day label ("today",
// "yesterday", else the date in the language's medium form).
QString inboxHeaderText(const InboxListItem& header, const QDateTime& now,
                        const std::function<QString(const QString&)>& t, const QString& language);

// A row's first line: the author's display name, then " · #" and the
// channel's name when the channel has one (a channel the client does not
// know, or a direct message whose other party is unknown, has none).
QString inboxRowTitle(const InboxEntry& entry);

// The preview under a row's first line: a text, or a text key when `key`.
struct InboxPreview {
  QString text;
  bool key = false;
};
InboxPreview inboxPreview(const InboxEntry& entry, bool streamer, const QList<Channel>& directMessages);

// The avatar of a row: the server's picture and name when it has them,
// else the author's.
struct InboxAvatar {
  QString image;
  QString name;
};
InboxAvatar inboxAvatar(const InboxEntry& entry);

// The tooltip keys of a row's action buttons, in order: "markRead" (while
// unread) and "muteChannel" on a wide window, "delete" for a reminder.
QStringList inboxRowActions(const InboxEntry& entry, bool wide);

// The relative age of a message as shown: the key's text with {count}.
QString inboxRelativeTime(const QDateTime& time, const QDateTime& now, const std::function<QString(const QString&)>& t);

}  // namespace kivora
