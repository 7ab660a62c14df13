#pragma once
// The rules the desktop alerts ask before showing a notification or playing
// its sound. The state fills them from the settings; deciding lives with the
// notifications subsystem.
#include <QHash>
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora {

struct NotificationPolicy {
  // Server and channel scope records by id.
  QHash<QString, Json> scopes;
  // {"enabled", "tz", "start", "end"}; empty when none.
  Json quietHours = Json::object();
  bool goLive = true;
  // Until this time (ms since the epoch, the state's clock) every
  // notification and its sound is held back, except the kinds that always
  // pass; empty when not muted.
  std::optional<qint64> mutedUntilMs;
};

}  // namespace kivora
