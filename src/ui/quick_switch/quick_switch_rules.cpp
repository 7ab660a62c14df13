/*
 * Filters guild channels by a lower-cased substring test. An empty search matches every name, so
 * it yields the first `limit` non-category channels in guild order.
 */
#include "ui/quick_switch/quick_switch_rules.h"

namespace kivora {

QList<QuickSwitchCandidate> quickSwitchMatches(const QList<Guild>& guilds, const QString& search, int limit) {
  QList<QuickSwitchCandidate> out;
  const QString needle = search.toLower();
  for (const Guild& guild : guilds) {
    for (const Channel& channel : guild.channels()) {
      if (channel.type() == QLatin1String("category") || !channel.name().toLower().contains(needle)) continue;
      out.push_back({channel, guild});
      if (out.size() >= limit) return out;
    }
  }
  return out;
}

}  // namespace kivora
