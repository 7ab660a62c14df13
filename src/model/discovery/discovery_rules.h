#pragma once
// The rules of the public server directory that need no view: how many
// columns the grid has and how large its cells are, the query of a
// directory page, how a page of answers joins the entries already shown,
// the counts line of a server, and the user's own servers as directory
// entries.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "model/json.h"

namespace kivora {

inline constexpr int kDiscoveryPageSize = 24;

struct DiscoveryGridMetrics {
  int columns = 2;
  double cellWidth = 0;
  double cellHeight = 0;
  double gap = 12;
};

// Columns follow the window's width (2 below 600, 3 below 1000, else 4);
// the cells share the page's width less 16 pixels on each side, and are a
// 16:9 banner plus a text block that grows with the text scale.
int discoveryColumns(double windowWidth);
DiscoveryGridMetrics discoveryGrid(double windowWidth, double pageWidth, double textScale);

// The query of GET "/discovery/guilds", in the order the service reads it:
// "section", "limit", "offset", then "q" (trimmed; left out when blank) and
// "category" (left out when empty).
QList<QPair<QString, QString>> discoveryQuery(const QString& section, qint64 offset, const QString& search,
                                              const QString& category);

// Appends the answer's "guilds" whose "id" is not shown yet (an id repeated
// within the answer counts once) and gives the answer's "next_offset" as a
// whole number (none at the end). A "next_offset" that is neither a number
// nor null throws FormatError after the entries were appended.
std::optional<qint64> appendDirectoryPage(std::vector<Json>& entries, const Json& answer);

// "3 online · 10 members": the online part when "online_count" is a number,
// the members part unless "member_count" is not a number and "member" is
// true; empty when neither part applies.
QString discoveryCounts(const Json& server, const std::function<QString(const QString&)>& t);

// The user's servers (their maps, in rail order) kept by name and category,
// as directory entries ("id" and "name" as text, "member" true), the ones
// the viewer owns first.
std::vector<Json> myServerEntries(const std::vector<Json>& guilds, const QString& search, const QString& category,
                                  const std::optional<QString>& viewerId);

}  // namespace kivora
