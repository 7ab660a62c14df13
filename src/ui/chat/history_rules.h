#pragma once
// What stands with each message of the history: a day separator when the
// day changed since the message before, the grouping under the previous
// author's header, the new-messages marker on the newest message of an
// unread channel.
#include <QList>

#include "model/records/message.h"

namespace kivora {

struct HistoryRowFacts {
  bool daySeparator = false;
  bool grouped = false;
  bool newMarker = false;
  bool operator==(const HistoryRowFacts&) const = default;
};

// The facts of the message at `position` (0 is the oldest) of `messages`.
HistoryRowFacts historyRowFacts(const QList<Message>& messages, qsizetype position, bool channelUnread);

}  // namespace kivora
