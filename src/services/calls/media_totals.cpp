/*
 * Turns byte counters that can restart into running totals, by adding only the growth of each
 * counter since its last reading.
 */
#include "services/calls/media_totals.h"

#include <cmath>

namespace kivora {

namespace {

Json totalsJson(qint64 sent, qint64 received) { return Json{{"bytes_sent", sent}, {"bytes_received", received}}; }

// A byte counter as an integer; absent, negative or not a number reads 0.
qint64 byteCounterOf(const Json& report, const char* key) {
  const Json& value = field(report, key);
  if (!value.is_number()) return 0;
  const double number = value.get<double>();
  return std::isfinite(number) && number > 0 ? static_cast<qint64>(number) : 0;
}

}  // namespace

Json MediaTotals::add(const QString& owner, const std::vector<Json>& reports) {
  Totals& totals = totals_[owner];
  for (const Json& report : reports) {
    const QString type = stringAt(report, "type");
    const bool sent = type == QLatin1String("outbound-rtp");
    if (!sent && type != QLatin1String("inbound-rtp")) continue;
    const qint64 value = byteCounterOf(report, sent ? "bytesSent" : "bytesReceived");
    const QString key = owner + QLatin1Char(':') + type + QLatin1Char(':') + stringAt(report, "id");
    // An unseen counter starts from 0, so its first reading counts in full. Readings of 100, 250
    // and 40 add 100, 150 and 40, which makes 290.
    const qint64 last = counters_.value(key, 0);
    // A counter below the last reading started again: all of it is new.
    const qint64 grown = value < last ? value : value - last;
    (sent ? totals.sent : totals.received) += grown;
    counters_.insert(key, value);
  }
  return totalsJson(totals.sent, totals.received);
}

Json MediaTotals::of(const QString& owner) const {
  const Totals totals = totals_.value(owner);
  return totalsJson(totals.sent, totals.received);
}

void MediaTotals::dropCounters(const QString& owner) {
  // The colon belongs to the prefix: without it, dropping owner "1" would also drop the counters
  // of owner "12".
  const QString prefix = owner + QLatin1Char(':');
  for (auto it = counters_.begin(); it != counters_.end();)
    it = it.key().startsWith(prefix) ? counters_.erase(it) : std::next(it);
}

void MediaTotals::clear() {
  // Both maps go together. Counters left behind would be subtracted from the next session's first
  // readings and make its totals too small.
  totals_.clear();
  counters_.clear();
}

}  // namespace kivora
