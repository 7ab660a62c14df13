/*
 * Sizes the directory's card grid, builds the query for a page, merges answers into the list
 * already shown and shapes the user's own servers like directory entries. The functions keep no
 * state between calls. Paging runs through the offset: discoveryQuery sends one, and
 * appendDirectoryPage returns the next one or nothing at the end.
 */
#include "model/discovery/discovery_rules.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "model/format_error.h"

namespace kivora {

int discoveryColumns(double windowWidth) {
  if (windowWidth < 600) return 2;
  if (windowWidth < 1000) return 3;
  return 4;
}

DiscoveryGridMetrics discoveryGrid(double windowWidth, double pageWidth, double textScale) {
  DiscoveryGridMetrics m;
  m.columns = discoveryColumns(windowWidth);
  // A window of 1200 and a page of 1000 give 4 columns and 3 gaps of 12, so (1000 - 32 - 36) / 4 =
  // 233. A page narrower than its margins and gaps would give a negative width, which is held at
  // 0.
  m.cellWidth = std::max(0.0, (pageWidth - 32 - m.gap * (m.columns - 1)) / m.columns);
  // Only the 116 grows with the text scale. A cell 160 wide is 90 + 34 + 116 = 240 high at scale
  // 1.
  m.cellHeight = m.cellWidth * 9 / 16 + 34 + 116 * textScale;
  return m;
}

QList<QPair<QString, QString>> discoveryQuery(const QString& section, qint64 offset, const QString& search,
                                              const QString& category) {
  QList<QPair<QString, QString>> query{{QStringLiteral("section"), section},
                                       {QStringLiteral("limit"), QString::number(kDiscoveryPageSize)},
                                       {QStringLiteral("offset"), QString::number(offset)}};
  const QString q = search.trimmed();
  if (!q.isEmpty()) query.append({QStringLiteral("q"), q});
  if (!category.isEmpty()) query.append({QStringLiteral("category"), category});
  return query;
}

std::optional<qint64> appendDirectoryPage(std::vector<Json>& entries, const Json& answer) {
  QSet<QString> shown;
  for (const Json& entry : entries) shown.insert(stringAt(entry, "id"));
  for (Json& guild : objects(field(answer, "guilds"))) {
    const QString id = stringAt(guild, "id");
    if (shown.contains(id)) continue;
    // Recording the id at once also drops a second entry with the same id later in this answer.
    shown.insert(id);
    entries.push_back(std::move(guild));
  }
  const Json& next = field(answer, "next_offset");
  if (next.is_null() || next.is_discarded()) return std::nullopt;
  if (next.is_number_integer()) return next.get<qint64>();
  if (next.is_number_float()) {
    // The bound of 9.0e15 lies below 2^53, so the cast to qint64 cannot overflow. 48.7 gives 48.
    const double value = next.get<double>();
    // A fraction is cut to its whole part; a value no offset can be is not
    // an offset at all.
    if (!std::isfinite(value) || std::abs(value) > 9.0e15) throw FormatError("next_offset");
    return static_cast<qint64>(std::trunc(value));
  }
  throw FormatError("next_offset");
}

QString discoveryCounts(const Json& server, const std::function<QString(const QString&)>& t) {
  QStringList parts;
  const Json& online = field(server, "online_count");
  if (online.is_number()) parts << string(online) + QLatin1Char(' ') + t(QStringLiteral("online"));
  const Json& members = field(server, "member_count");
  if (members.is_number() || !isTrue(server, "member")) {
    // For a server the user has not joined, a null count shows as "0 members".
    const QString count = members.is_null() || members.is_discarded() ? QStringLiteral("0") : string(members);
    parts << count + QLatin1Char(' ') + t(QStringLiteral("members"));
  }
  return parts.join(QStringLiteral(" · "));
}

std::vector<Json> myServerEntries(const std::vector<Json>& guilds, const QString& search, const QString& category,
                                  const std::optional<QString>& viewerId) {
  const QString query = search.trimmed().toLower();
  std::vector<Json> kept;
  for (const Json& guild : guilds) {
    if (!query.isEmpty() && !stringAt(guild, "name").toLower().contains(query)) continue;
    if (!category.isEmpty() && stringAt(guild, "category") != category) continue;
    // The changes go to a copy, so the caller's records stay as they were. A guild that is not an
    // object becomes an empty one, because setting a key on a text or a list would throw.
    Json entry = guild.is_object() ? guild : Json::object();
    entry["id"] = stringAt(guild, "id").toStdString();
    entry["name"] = stringAt(guild, "name").toStdString();
    entry["member"] = true;
    kept.push_back(std::move(entry));
  }
  // Ownership alone orders the list: within each group the rail's order stays.
  std::stable_partition(kept.begin(), kept.end(), [&](const Json& entry) {
    // Without a viewer id the test is false for every entry and the order does not change.
    return viewerId && !viewerId->isEmpty() && stringAt(entry, "owner_id") == *viewerId;
  });
  return kept;
}

}  // namespace kivora
