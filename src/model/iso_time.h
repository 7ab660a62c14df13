#pragma once
// Times from the service: ISO 8601 date-times such as "2024-05-01T12:30:00Z",
// "2024-05-01T12:30:00.250+02:00" or a date alone ("2024-05-01", midnight).
// Without a zone suffix the time is local time.
#include <QDateTime>
#include <optional>

#include "model/json.h"

namespace kivora {

std::optional<QDateTime> parseIsoTime(const QString& text);
// The text form of value (as string() gives it) parsed as above; null, a
// number or a text that is no date-time give none.
std::optional<QDateTime> parseIsoTime(const Json& value);

// 1970-01-01T00:00:00Z: the time of a message that carries none.
QDateTime epochUtc();

}  // namespace kivora
