#include "model/rail/guild_rail.h"

#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "model/rail/guild_order.h"

namespace kivora {

namespace {

// A colour as stored: the low 24 bits of a number's integer part.
std::optional<int> colorOf(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<int>(value.get<std::uint64_t>() & 0xFFFFFFu);
  if (value.is_number_integer())
    return static_cast<int>(static_cast<std::uint64_t>(value.get<std::int64_t>()) & 0xFFFFFFu);
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<int>(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) & 0xFFFFFFu);
  }
  return std::nullopt;
}

// The JSON text form the stored rail reads every id and name in.
QString textOf(const Json& value) { return value.is_null() ? QString() : string(value); }

RailNodes withoutGuild(const RailNodes& rail, const QString& guildId) {
  RailNodes out;
  out.reserve(rail.size());
  for (const RailNode& node : rail) {
    if (const RailGuild* g = asGuild(node)) {
      if (g->id != guildId) out.push_back(node);
      continue;
    }
    const RailFolder& folder = std::get<RailFolder>(node);
    const qsizetype at = folder.guilds.indexOf(guildId);
    if (at < 0) {
      out.push_back(node);
      continue;
    }
    QStringList members = folder.guilds;
    members.removeAt(at);
    if (!members.isEmpty()) out.push_back(folder.copyWith(std::nullopt, std::nullopt, false, members));
  }
  return out;
}

qsizetype indexOfSame(const RailNodes& rail, const RailNode& anchor) {
  for (qsizetype i = 0; i < rail.size(); ++i)
    if (_same(rail[i], anchor)) return i;
  return -1;
}

qsizetype indexOfFolder(const RailNodes& rail, const QString& folderId) {
  for (qsizetype i = 0; i < rail.size(); ++i)
    if (const RailFolder* f = asFolder(rail[i]); f && f->id == folderId) return i;
  return -1;
}

int folderCount(const RailNodes& rail) {
  return static_cast<int>(std::count_if(rail.cbegin(), rail.cend(), [](const RailNode& n) { return asFolder(n); }));
}

// The node a top-level drop goes before: the node at `index`, or the next
// one when that is the moved node itself; none: the end.
std::optional<RailNode> anchorAt(const RailNodes& rail, int index, const RailNode& moved) {
  qsizetype i = index;
  if (i >= 0 && i < rail.size() && _same(rail[i], moved)) ++i;
  if (i >= 0 && i < rail.size()) return rail[i];
  return std::nullopt;
}

}  // namespace

RailFolder RailFolder::copyWith(std::optional<QString> newName, std::optional<int> newColor, bool clearColor,
                                std::optional<QStringList> newGuilds) const {
  RailFolder out = *this;
  if (newName) out.name = *newName;
  if (clearColor) {
    out.color.reset();
  } else if (newColor) {
    out.color = *newColor;
  }
  if (newGuilds) out.guilds = *newGuilds;
  return out;
}

const RailFolder* asFolder(const RailNode& node) { return std::get_if<RailFolder>(&node); }
const RailGuild* asGuild(const RailNode& node) { return std::get_if<RailGuild>(&node); }

bool _same(const RailNode& a, const RailNode& b) {
  if (a.index() != b.index()) return false;
  if (const RailGuild* g = asGuild(a)) return g->id == std::get<RailGuild>(b).id;
  return std::get<RailFolder>(a).id == std::get<RailFolder>(b).id;
}

int _topIndexOfGuild(const RailNodes& rail, const QString& guildId) {
  for (qsizetype i = 0; i < rail.size(); ++i)
    if (const RailGuild* g = asGuild(rail[i]); g && g->id == guildId) return static_cast<int>(i);
  return -1;
}

RailNodes parseRail(const Json& value) {
  RailNodes out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (!element.is_object()) continue;
    const QString type = textOf(field(element, "type"));
    const QString id = textOf(field(element, "id"));
    if (id.isEmpty()) continue;
    if (type == QLatin1String("guild")) {
      out.push_back(RailGuild{id});
    } else if (type == QLatin1String("folder")) {
      RailFolder folder;
      folder.id = id;
      folder.name = textOf(field(element, "name"));
      folder.color = colorOf(field(element, "color"));
      const Json& members = field(element, "guilds");
      if (members.is_array())
        for (const Json& m : members) {
          const QString guildId = textOf(m);
          if (!guildId.isEmpty()) folder.guilds.push_back(guildId);
        }
      out.push_back(std::move(folder));
    }
  }
  return out;
}

Json railToJson(const RailNodes& nodes) {
  Json out = Json::array();
  for (const RailNode& node : nodes) {
    if (const RailGuild* g = asGuild(node)) {
      out.push_back(Json{{"type", "guild"}, {"id", g->id.toStdString()}});
      continue;
    }
    const RailFolder& f = std::get<RailFolder>(node);
    if (f.guilds.isEmpty()) continue;
    Json members = Json::array();
    for (const QString& id : f.guilds) members.push_back(id.toStdString());
    out.push_back(Json{{"type", "folder"},
                       {"id", f.id.toStdString()},
                       {"name", f.name.toStdString()},
                       {"color", f.color ? Json(*f.color) : Json()},
                       {"guilds", std::move(members)}});
  }
  return out;
}

RailNodes resolveRail(const RailNodes& stored, const QList<Guild>& guilds, const QStringList& pinned,
                      const QString& sort) {
  QSet<QString> known;
  known.reserve(guilds.size());
  for (const Guild& g : guilds) known.insert(g.id());
  for (const QString& p : pinned) known.remove(p);

  QSet<QString> placed;
  RailNodes kept;
  kept.reserve(stored.size());
  for (const RailNode& node : stored) {
    if (const RailGuild* g = asGuild(node)) {
      if (known.contains(g->id) && !placed.contains(g->id)) {
        placed.insert(g->id);
        kept.push_back(node);
      }
      continue;
    }
    const RailFolder& folder = std::get<RailFolder>(node);
    QStringList members;
    for (const QString& id : folder.guilds) {
      if (!known.contains(id) || placed.contains(id)) continue;
      placed.insert(id);
      members.push_back(id);
    }
    if (!members.isEmpty()) kept.push_back(folder.copyWith(std::nullopt, std::nullopt, false, members));
  }

  QList<Guild> newcomers;
  for (const Guild& g : guilds) {
    const QString id = g.id();
    if (known.contains(id) && !placed.contains(id)) newcomers.push_back(g);
  }
  RailNodes out;
  out.reserve(newcomers.size() + kept.size());
  for (const Guild& g : orderGuilds(newcomers, sort).first) out.push_back(RailGuild{g.id()});
  out.append(kept);
  return out;
}

RailNodes moveGuild(const RailNodes& rail, const QString& guildId, const RailDrop& drop, QRandomGenerator* random) {
  const RailNode moved = RailGuild{guildId};
  if (const DropOnGuild* onGuild = std::get_if<DropOnGuild>(&drop); onGuild && onGuild->guildId == guildId) return rail;
  std::optional<RailNode> anchor;
  if (const DropAt* at = std::get_if<DropAt>(&drop)) anchor = anchorAt(rail, at->index, moved);

  RailNodes r = withoutGuild(rail, guildId);
  if (std::holds_alternative<DropAt>(drop)) {
    const qsizetype at = anchor ? indexOfSame(r, *anchor) : -1;
    if (at < 0) {
      r.push_back(moved);
    } else {
      r.insert(at, moved);
    }
    return r;
  }
  if (const DropInFolder* in = std::get_if<DropInFolder>(&drop)) {
    const qsizetype at = indexOfFolder(r, in->folderId);
    if (at < 0) return rail;
    const RailFolder& folder = std::get<RailFolder>(r[at]);
    QStringList members = folder.guilds;
    const qsizetype place = in->index ? std::clamp<qsizetype>(*in->index, 0, members.size()) : members.size();
    members.insert(place, guildId);
    r[at] = folder.copyWith(std::nullopt, std::nullopt, false, members);
    return r;
  }
  const QString target = std::get<DropOnGuild>(drop).guildId;
  const int top = _topIndexOfGuild(r, target);
  if (top >= 0) {
    if (folderCount(r) >= kMaxRailFolders) return rail;
    r[top] = RailFolder{newFolderId(random), QString(), std::nullopt, {target, guildId}};
    return r;
  }
  for (qsizetype i = 0; i < r.size(); ++i) {
    const RailFolder* folder = asFolder(r[i]);
    if (!folder) continue;
    const qsizetype at = folder->guilds.indexOf(target);
    if (at < 0) continue;
    QStringList members = folder->guilds;
    members.insert(at + 1, guildId);
    r[i] = folder->copyWith(std::nullopt, std::nullopt, false, members);
    return r;
  }
  return rail;
}

RailNodes moveFolder(const RailNodes& rail, const QString& folderId, int index) {
  const qsizetype from = indexOfFolder(rail, folderId);
  if (from < 0) return rail;
  const RailNode& folder = rail[from];
  const std::optional<RailNode> anchor = anchorAt(rail, index, folder);
  RailNodes r = rail;
  r.removeAt(from);
  if (!anchor) {
    r.push_back(folder);
    return r;
  }
  const qsizetype at = indexOfSame(r, *anchor);
  r.insert(at < 0 ? std::min(from, r.size()) : at, folder);
  return r;
}

RailNodes keepOnlyFolders(const RailNodes& nodes) {
  RailNodes out;
  for (const RailNode& node : nodes)
    if (asFolder(node)) out.push_back(node);
  return out;
}

RailNodes ungroupFolder(const RailNodes& rail, const QString& folderId) {
  RailNodes out;
  out.reserve(rail.size());
  for (const RailNode& node : rail) {
    const RailFolder* folder = asFolder(node);
    if (!folder || folder->id != folderId) {
      out.push_back(node);
      continue;
    }
    for (const QString& id : folder->guilds) out.push_back(RailGuild{id});
  }
  return out;
}

RailNodes updateFolder(const RailNodes& rail, const QString& folderId, bool clearColor, std::optional<int> color,
                       std::optional<QString> name) {
  std::optional<QString> cut;
  if (name) cut = firstCodePoints(name->trimmed(), kMaxRailFolderName);
  const std::optional<int> masked = color ? std::optional<int>(*color & 0xFFFFFF) : std::nullopt;
  RailNodes out = rail;
  for (RailNode& node : out) {
    const RailFolder* folder = asFolder(node);
    if (folder && folder->id == folderId) node = folder->copyWith(cut, masked, clearColor);
  }
  return out;
}

QString firstCodePoints(const QString& text, int count) {
  qsizetype at = 0;
  for (int taken = 0; taken < count && at < text.size(); ++taken)
    at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
  return text.left(at);
}

QString newFolderId(QRandomGenerator* random) {
  static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QRandomGenerator* source = random ? random : QRandomGenerator::global();
  QString out = QStringLiteral("f");
  for (int i = 0; i < 10; ++i) out.append(QLatin1Char(kSymbols[source->bounded(36)]));
  return out;
}

}  // namespace kivora
