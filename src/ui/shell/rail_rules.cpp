/*
 * Turns the rail's data into list rows, and a drag over those rows into a move. railEntries gives
 * each row that can take a drop a RailSpot; railSlotAccepts judges a drag against that spot,
 * railZoneAt turns the pointer's place into a zone, and railDropFor combines spot and zone into
 * the move. Nothing here keeps state or changes the arrangement. Spot indices count the nodes of
 * the arrangement passed in, hidden ones included, so the moves must be applied to that same
 * arrangement.
 */
#include "ui/shell/rail_rules.h"

#include <QSet>

#include "ui/shell/shell_metrics.h"

namespace kivora {

namespace {

constexpr double kBeforeBelow = 0.28;
constexpr double kOnTo = 0.72;
constexpr double kEdgeBand = 56;
constexpr double kSpeedDivisor = 5;

// The result points into `rail`, so it is good only while that list stays unchanged.
const RailFolder* folderIn(const RailNodes& rail, const QString& id) {
  for (const RailNode& node : rail)
    if (const RailFolder* f = asFolder(node); f && f->id == id) return f;
  return nullptr;
}

}  // namespace

// A payload with neither id is refused by every slot. A guild is accepted even by its own slot;
// railDropFor then yields no move.
bool railSlotAccepts(const RailDragPayload& drag, const RailSpot& spot) {
  if (drag.isGuild()) return true;
  return !drag.folderId.isEmpty() && !spot.inFolder;
}

RailZone railZoneAt(double ratio, bool allowOn, bool guildDrag) {
  if (allowOn && guildDrag) {
    // Both limits belong to the middle: on a slot 100 pixels high, 27 is before, 28 to 72 is on,
    // and 73 is after.
    if (ratio < kBeforeBelow) return RailZone::before;
    if (ratio <= kOnTo) return RailZone::on;
    return RailZone::after;
  }
  return ratio < 0.5 ? RailZone::before : RailZone::after;
}

std::optional<RailMove> railDropFor(const RailNodes& rail, const RailDragPayload& drag, const RailSpot& spot,
                                    RailZone zone) {
  if (drag.isGuild()) {
    const QString& x = drag.guildId;
    if (spot.guildId == x) return std::nullopt;
    if (spot.inFolder) {
      const RailFolder* folder = folderIn(rail, spot.folderId);
      if (!folder) return std::nullopt;
      QStringList others = folder->guilds;
      // The place is counted without the dragged guild. With a, x, b in the folder, dropping x
      // after b leaves a, b, finds b at 1 and gives place 2, the end.
      others.removeAll(x);
      const int j = int(others.indexOf(spot.guildId));
      const int at = zone == RailZone::before ? j : j + 1;
      // If the spot's guild has left the folder, j is -1; the clamp then makes the place 0 instead
      // of a negative number.
      return RailGuildMove{x, DropInFolder{spot.folderId, std::max(0, at)}};
    }
    // With both ids empty this is the end slot, where the zone makes no difference.
    if (spot.folderId.isEmpty() && spot.guildId.isEmpty()) return RailGuildMove{x, DropAt{spot.index}};
    if (spot.folderId.isEmpty()) {
      if (zone == RailZone::after) return RailGuildMove{x, DropAt{spot.index + 1}};
      if (zone == RailZone::on) return RailGuildMove{x, DropOnGuild{spot.guildId}};
      return RailGuildMove{x, DropAt{spot.index}};
    }
    // A folder's header.
    if (zone == RailZone::after) {
      // The first member's row follows an open header directly, so the lower part of the header
      // means the front of the folder, not the place after it.
      if (spot.folderOpen) return RailGuildMove{x, DropInFolder{spot.folderId, 0}};
      return RailGuildMove{x, DropAt{spot.index + 1}};
    }
    if (zone == RailZone::on) return RailGuildMove{x, DropInFolder{spot.folderId, std::nullopt}};
    return RailGuildMove{x, DropAt{spot.index}};
  }
  if (drag.folderId.isEmpty() || spot.inFolder) return std::nullopt;
  // Its own header.
  if (spot.folderId == drag.folderId && spot.guildId.isEmpty()) return std::nullopt;
  // A folder has no middle zone, so anything but after means before: at index 2 the result is 3 or
  // 2.
  return RailFolderMove{drag.folderId, zone == RailZone::after ? spot.index + 1 : spot.index};
}

double railAutoScrollSpeed(double y, double height) {
  // The speed grows with the depth in the band: at y = 6 it is -(56 - 6) / 5 = -10. Beyond the
  // edge it keeps growing. In a list lower than two bands the top one wins.
  if (y < kEdgeBand) return -(kEdgeBand - y) / kSpeedDivisor;
  if (y > height - kEdgeBand) return (y - (height - kEdgeBand)) / kSpeedDivisor;
  return 0;
}

QString countBadgeText(qint64 count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

QList<RailEntry> railEntries(const RailEntryInputs& in) {
  const KRailMetrics& m = kRailMetrics;
  // Guild and folder rows carry the gap below them in their own height; the fixed head uses
  // separate gap rows.
  const int item = m.iconSize(in.phoneTheme) + m.itemGap;
  QList<RailEntry> out;
  auto row = [&out](RailEntry::Kind kind, int height, const char* key) {
    RailEntry e;
    e.kind = kind;
    e.height = height;
    e.key = QLatin1String(key);
    out << e;
  };
  row(RailEntry::Kind::home, m.iconSize(in.phoneTheme), "rail-home");
  row(RailEntry::Kind::gap, m.itemGap, "rail-gap-home");
  row(RailEntry::Kind::live, m.iconSize(in.phoneTheme), "rail-live");
  row(RailEntry::Kind::divider, m.dividerHeight, "rail-divider-head");
  row(RailEntry::Kind::explore, m.iconSize(in.phoneTheme), "rail-explore");
  row(RailEntry::Kind::gap, m.itemGap, "rail-gap-explore");
  row(RailEntry::Kind::createServer, m.iconSize(in.phoneTheme), "rail-create");
  row(RailEntry::Kind::gap, m.itemGap, "rail-gap-create");
  row(RailEntry::Kind::search, m.iconSize(in.phoneTheme), "rail-search");

  const QSet<QString> known(in.guildIds.begin(), in.guildIds.end());
  QStringList pins;
  for (const QString& id : in.pinned)
    if (known.contains(id)) pins << id;
  if (!pins.isEmpty() || !in.arrangement.isEmpty())
    row(RailEntry::Kind::divider, m.dividerHeight, "rail-divider-servers");
  int position = 0;
  for (const QString& id : pins) {
    RailEntry e;
    e.kind = RailEntry::Kind::guild;
    e.height = item;
    e.guildId = id;
    e.position = position++;
    e.pinned = true;
    // Pins are keyed by position and arrangement rows by id, so a guild in both lists gets two
    // different keys. Pins have no spot and cannot be dragged.
    e.key = QStringLiteral("rail-guild-%1").arg(e.position);
    out << e;
  }
  if (!pins.isEmpty() && !in.arrangement.isEmpty()) row(RailEntry::Kind::divider, m.dividerHeight, "rail-divider-pins");
  const QSet<QString> open(in.openFolders.begin(), in.openFolders.end());
  for (int i = 0; i < in.arrangement.size(); ++i) {
    const RailNode& node = in.arrangement[i];
    if (const RailGuild* g = asGuild(node)) {
      // A guild the user no longer has takes no place and no position.
      if (!known.contains(g->id)) continue;
      RailEntry e;
      e.kind = RailEntry::Kind::guild;
      e.height = item;
      e.guildId = g->id;
      e.position = position++;
      e.spot = RailSpot{i, g->id, QString(), false, false};
      e.allowOn = true;
      e.draggable = true;
      e.key = QStringLiteral("rail-slot-") + g->id;
      out << e;
      continue;
    }
    const RailFolder* f = asFolder(node);
    if (!f) continue;
    const bool isOpen = open.contains(f->id);
    RailEntry head;
    head.kind = RailEntry::Kind::folder;
    head.height = item;
    head.folderId = f->id;
    head.spot = RailSpot{i, QString(), f->id, false, isOpen};
    head.allowOn = true;
    head.draggable = true;
    head.key = QStringLiteral("rail-folder-") + f->id;
    out << head;
    // A folder counts every id it lists, found or not.
    const int first = position;
    // The count moves on whether the folder is open or not, so opening one never recolours the
    // guilds below: a folder of three starting at 4 makes the next position 7.
    position += int(f->guilds.size());
    if (!isOpen) continue;
    for (int j = 0; j < f->guilds.size(); ++j) {
      const QString& id = f->guilds[j];
      if (!known.contains(id)) continue;
      RailEntry e;
      e.kind = RailEntry::Kind::member;
      e.height = item;
      e.guildId = id;
      e.folderId = f->id;
      e.position = first + j;
      // Members leave allowOn unset, so their slots split into halves only.
      e.spot = RailSpot{i, id, f->id, true, false};
      e.draggable = true;
      e.key = QStringLiteral("rail-slot-") + id;
      out << e;
    }
  }
  if (!in.arrangement.isEmpty()) {
    RailEntry end;
    end.kind = RailEntry::Kind::endSlot;
    end.height = in.phoneTheme ? m.endSlotPhone : m.endSlot;
    end.spot = RailSpot{int(in.arrangement.size()), QString(), QString(), false, false};
    end.key = QStringLiteral("rail-end");
    out << end;
  }
  return out;
}

}  // namespace kivora
