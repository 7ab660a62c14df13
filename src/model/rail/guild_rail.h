#pragma once
// The arrangement of the server rail: single guilds and named, coloured
// folders of guilds, in the order the user gave them. Everything here is a
// pure function over immutable values: the stored form, its merge with the
// guild list the account has now, and the moves of drag and drop. A refused
// move returns its input unchanged.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "model/json.h"
#include "model/records/guild.h"

class QRandomGenerator;

namespace kivora {

struct RailGuild {
  QString id;
  bool operator==(const RailGuild& other) const { return id == other.id; }
};

struct RailFolder {
  QString id;
  // May be empty: the rail then shows its default name.
  QString name;
  // 24-bit RGB; none: the default colour.
  std::optional<int> color;
  QStringList guilds;

  // The same folder with the given values replaced; `clearColor` wins over
  // `color`.
  RailFolder copyWith(std::optional<QString> name = std::nullopt, std::optional<int> color = std::nullopt,
                      bool clearColor = false, std::optional<QStringList> guilds = std::nullopt) const;
};

using RailNode = std::variant<RailGuild, RailFolder>;
using RailNodes = QList<RailNode>;

// Where a dragged guild lands.
struct DropAt {
  // Before the node now at this top-level index; the length means the end.
  int index = 0;
};
struct DropOnGuild {
  QString guildId;
};
struct DropInFolder {
  QString folderId;
  // Among the folder's guilds; none: at the end.
  std::optional<int> index;
};
using RailDrop = std::variant<DropAt, DropOnGuild, DropInFolder>;

// The most folders a rail holds.
inline constexpr int kMaxRailFolders = 50;
// The longest folder name, in code points.
inline constexpr int kMaxRailFolderName = 32;

// Any decoded value read as an arrangement; never fails. Elements that are
// no object, of another type or with an empty id are skipped; duplicates and
// empty folders stay.
RailNodes parseRail(const Json& value);
// The stored and wire form; a folder without guilds is left out.
Json railToJson(const RailNodes& nodes);

// The arrangement to draw: guilds the stored one does not place come first
// (ordered by `sort`), then the stored nodes keeping only unpinned guilds
// of the list, each once at its first place; emptied folders vanish.
RailNodes resolveRail(const RailNodes& stored, const QList<Guild>& guilds, const QStringList& pinned,
                      const QString& sort);

// `random` is the source of a new folder's id; none: a fresh one.
RailNodes moveGuild(const RailNodes& rail, const QString& guildId, const RailDrop& drop,
                    QRandomGenerator* random = nullptr);
RailNodes moveFolder(const RailNodes& rail, const QString& folderId, int index);
RailNodes keepOnlyFolders(const RailNodes& nodes);
// The folder replaced, in place, by its guilds as top-level entries.
RailNodes ungroupFolder(const RailNodes& rail, const QString& folderId);
// A given name is trimmed and cut to kMaxRailFolderName code points; a given
// colour is cut to 24 bits; `clearColor` removes the colour.
RailNodes updateFolder(const RailNodes& rail, const QString& folderId, bool clearColor,
                       std::optional<int> color = std::nullopt, std::optional<QString> name = std::nullopt);

// The first `count` code points of `text`: a pair of surrogates is kept or
// dropped whole.
QString firstCodePoints(const QString& text, int count);

// "f" and 10 characters of a-z and 0-9, each drawn uniformly.
QString newFolderId(QRandomGenerator* random = nullptr);

// Both guilds with the same id, or both folders with the same id.
bool _same(const RailNode& a, const RailNode& b);
// The index of the top-level guild with that id; -1 when none.
int _topIndexOfGuild(const RailNodes& rail, const QString& guildId);

const RailFolder* asFolder(const RailNode& node);
const RailGuild* asGuild(const RailNode& node);

}  // namespace kivora
