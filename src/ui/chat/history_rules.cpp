#include "ui/chat/history_rules.h"

#include "ui/chat/chat_dates.h"

namespace kivora {

HistoryRowFacts historyRowFacts(const QList<Message>& messages, qsizetype position, bool channelUnread) {
  HistoryRowFacts facts;
  if (position < 0 || position >= messages.size()) return facts;
  const Message& m = messages[position];
  if (position > 0) {
    const Message& previous = messages[position - 1];
    // The oldest message has none: its date stands in the welcome header.
    facts.daySeparator = differentLocalDays(m.time(), previous.time());
    facts.grouped = m.groupsWith(previous);
  }
  facts.newMarker = channelUnread && position == messages.size() - 1;
  return facts;
}

}  // namespace kivora
