#pragma once
// The server rail as pure rules: the entries the list shows (fixed head,
// pins, the arrangement with its folders, the end slot) with their rail
// positions and drop spots; the zone of a slot under a dragged entry; the
// move a drop makes; the auto-scroll speed near the edges; the badge text.
#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "model/rail/guild_rail.h"

namespace kivora {

// Where a drop slot stands in the resolved arrangement.
struct RailSpot {
  // The node's top-level index (the folder's for its members; the length
  // for the end slot).
  int index = 0;
  QString guildId;
  QString folderId;
  bool inFolder = false;    // a member of an open folder
  bool folderOpen = false;  // the header of an open folder
};

enum class RailZone { before, on, after };

// What is dragged: a guild or a folder, exactly one.
struct RailDragPayload {
  QString guildId;
  QString folderId;
  bool isGuild() const { return !guildId.isEmpty(); }
};

// The move a drop hands to the state.
struct RailGuildMove {
  QString guildId;
  RailDrop drop;
};
struct RailFolderMove {
  QString folderId;
  int index = 0;
};
using RailMove = std::variant<RailGuildMove, RailFolderMove>;

// Folders never nest: a folder is refused by the slots inside a folder.
bool railSlotAccepts(const RailDragPayload& drag, const RailSpot& spot);
// `ratio`: the dragged picture's centre down the slot, 0 at its top and 1
// at its bottom. A guild over a slot that offers the middle sees before
// (below 0.28), on (to 0.72) and after; everything else halves.
RailZone railZoneAt(double ratio, bool allowOn, bool guildDrag);
// The move of a drop on a slot; none when the drop changes nothing.
std::optional<RailMove> railDropFor(const RailNodes& rail, const RailDragPayload& drag, const RailSpot& spot,
                                    RailZone zone);

// Pixels per tick of the rail's auto-scroll for a pointer at `y` in a list
// `height` high: upwards in the top band, downwards in the bottom one.
double railAutoScrollSpeed(double y, double height);

// The count of a badge: the number, "99+" from 100.
QString countBadgeText(qint64 count);

// One row of the rail's list.
struct RailEntry {
  enum class Kind { home, live, explore, createServer, search, divider, gap, guild, folder, member, endSlot };
  Kind kind = Kind::gap;
  int height = 0;
  QString guildId;
  QString folderId;
  // The rail position of a guild (its placeholder colour and its key); -1
  // for other rows.
  int position = -1;
  bool pinned = false;
  // A drop slot's place; only guild, folder, member and end rows have one.
  std::optional<RailSpot> spot;
  bool allowOn = false;
  // Rows a guild or folder can be dragged from.
  bool draggable = false;
  // The key of the row's view: the same row keeps its view across rebuilds.
  QString key;
};

struct RailEntryInputs {
  QList<QString> pinned;  // pinned guild ids in pin order, all of the user's
  RailNodes arrangement;  // the resolved arrangement
  QList<QString> openFolders;
  // The ids of the user's guilds (a folder may list others).
  QList<QString> guildIds;
  bool phoneTheme = false;
};

QList<RailEntry> railEntries(const RailEntryInputs& in);

}  // namespace kivora
