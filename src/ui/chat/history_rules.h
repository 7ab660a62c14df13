#pragma once
// What stands with each message of the history: a day separator when the
// day changed since the message before, the grouping under the previous
// author's header, the new-messages marker on the newest message of an
// unread channel.
#include <QList>
#include <QString>

#include "model/records/message.h"

namespace kivora {

struct HistoryRowFacts {
  bool daySeparator = false;
  bool grouped = false;
  bool newMarker = false;
  bool operator==(const HistoryRowFacts&) const = default;
};

// How far the signed-in user read the open channel.
struct HistoryReadMark {
  bool unread = false;
  // The signed-in user: what they wrote themselves is never news to them.
  QString viewerId;
  // "last_read_id"; empty when the service sent none.
  QString lastReadId;
};

// The facts of the message at `position` (0 is the oldest) of `messages`.
HistoryRowFacts historyRowFacts(const QList<Message>& messages, qsizetype position, const HistoryReadMark& read);

}  // namespace kivora
