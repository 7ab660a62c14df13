#pragma once
// The rules the desktop alerts ask before showing a notification or playing
// its sound. The state fills them from the settings; deciding lives with the
// notifications subsystem.
#include <QHash>
#include <QString>

#include "model/json.h"

namespace kivora {

struct NotificationPolicy {
  // Server and channel scope records by id.
  QHash<QString, Json> scopes;
  // {"enabled", "tz", "start", "end"}; empty when none.
  Json quietHours = Json::object();
  bool goLive = true;
};

}  // namespace kivora
