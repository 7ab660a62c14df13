#include "model/records/chat_attention.h"

#include <cmath>
#include <limits>

namespace kivora {

std::optional<ChatAttention> ChatAttention::fromJson(const Json& map) {
  ChatAttention out;
  const Json& interval = field(map, "refresh_in_seconds");
  switch (interval.type()) {
    case Json::value_t::null:
      break;
    case Json::value_t::number_integer:
      out.refreshInterval = interval.get<qint64>();
      break;
    case Json::value_t::number_unsigned: {
      const auto u = interval.get<std::uint64_t>();
      const auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
      out.refreshInterval = static_cast<qint64>(u > max ? max : u);
      break;
    }
    case Json::value_t::number_float: {
      const double d = std::trunc(interval.get<double>());
      if (d >= 9223372036854775807.0)
        out.refreshInterval = std::numeric_limits<qint64>::max();
      else if (d <= -9223372036854775808.0)
        out.refreshInterval = std::numeric_limits<qint64>::min();
      else
        out.refreshInterval = static_cast<qint64>(d);
      break;
    }
    default:
      return std::nullopt;
  }
  out.pendingCount = whole(field(map, "pending_count"));
  const Json& next = field(map, "next");
  if (next.is_object()) out.next = Message(Json(next));
  const Json& list = field(map, "announcements");
  if (list.is_array()) {
    out.announcements.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& e : list) out.announcements.push_back(Message(object(e)));
  }
  return out;
}

}  // namespace kivora
