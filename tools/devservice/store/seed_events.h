#pragma once
// The demo guild's calendar: thirty events over the current and the next
// month, dated from the day the service starts so that they never go stale.
#include <QDateTime>

#include "core/json_value.h"

namespace kivora::devservice {

void seedGuildEvents(Json& doc, const QDateTime& now);

}  // namespace kivora::devservice
