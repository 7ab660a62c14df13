#pragma once
// A channel's announcement record: pending announcements and when to ask
// again.
#include <QList>
#include <optional>

#include "model/json.h"
#include "model/records/message.h"

namespace kivora {

struct ChatAttention {
  // Refuses (none) a reply whose "refresh_in_seconds" is neither a number nor
  // null; the caller keeps the record it had, as after any failed refresh.
  static std::optional<ChatAttention> fromJson(const Json& map);

  qint64 pendingCount = 0;
  // Seconds, truncated toward zero; none when the service names no interval.
  std::optional<qint64> refreshInterval;
  std::optional<Message> next;
  QList<Message> announcements;
};

}  // namespace kivora
