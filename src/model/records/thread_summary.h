#pragma once
// The summary on a thread's first message, copied out of its map.
#include <QDateTime>
#include <QStringList>
#include <optional>

#include "model/json.h"

namespace kivora {

struct ThreadSummary {
  ThreadSummary() = default;
  explicit ThreadSummary(const Json& map);

  qint64 count = 0;
  std::optional<QDateTime> lastMessageAt;
  // Ids of the latest authors; empty ids are left out.
  QStringList lastAuthors;
};

}  // namespace kivora
