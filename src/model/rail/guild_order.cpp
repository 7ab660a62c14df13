/*
 * Sorts the guild list by name or by latest message and keeps pinned guilds apart in their pin
 * order. Stored pins are first reduced to guilds that are present, and the remaining guilds are
 * sorted by keys computed beforehand. Message ids are compared as digit texts, so their size is
 * not bound to an integer type. The pin edits return new lists and leave their input as it was.
 */
#include "model/rail/guild_order.h"

#include <QSet>
#include <algorithm>

namespace kivora {

namespace {

// A decimal integer of any size as text without sign and leading zeros;
// "0" for anything else (negative numbers count as none).
QString snowflake(const Json& value) {
  // Null, empty, signed-minus and non-ASCII digits all end as "0", which greater() ranks below any
  // other id.
  if (value.is_null()) return QStringLiteral("0");
  const QString text = string(value);
  if (text.isEmpty()) return QStringLiteral("0");
  qsizetype start = text.startsWith(QLatin1Char('+')) ? 1 : 0;
  if (start == text.size()) return QStringLiteral("0");
  for (qsizetype i = start; i < text.size(); ++i)
    if (!text[i].isDigit() || text[i].unicode() > 127) return QStringLiteral("0");
  while (start < text.size() - 1 && text[start] == QLatin1Char('0')) ++start;
  // The loop above stops at the last digit, so "000" gives "0" and not an empty text.
  return text.mid(start);
}

// Both texts come from snowflake(): equal lengths compare as texts.
bool greater(const QString& a, const QString& b) {
  // Without leading zeros the longer number is the larger: "100" beats "99", although it sorts
  // lower as text.
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

// Holds the sort keys once per guild, so comparisons neither lower-case names nor walk channels
// again. The activity stays empty when sorting by name.
struct Keyed {
  Guild guild;
  QString name;
  QString id;
  QString activity;
};

bool byName(const Keyed& a, const Keyed& b) {
  // The id settles equal names. It is compared as text, which is enough for a fixed order.
  if (a.name != b.name) return a.name < b.name;
  return a.id < b.id;
}

}  // namespace

// Takes the highest last message id among the channels; a guild without any gives "0" and comes
// last in the recent order.
QString guildActivity(const Guild& guild) {
  QString best = QStringLiteral("0");
  const Json& channels = field(guild.json(), "channels");
  if (!channels.is_array()) return best;
  for (const Json& c : channels) {
    const QString value = snowflake(field(c, "last_message_id"));
    if (greater(value, best)) best = value;
  }
  return best;
}

QStringList validPins(const Json& raw, const QList<Guild>& guilds) {
  QStringList out;
  if (!raw.is_array()) return out;
  QSet<QString> listed;
  listed.reserve(guilds.size());
  for (const Guild& g : guilds) listed.insert(g.id());
  for (const Json& element : raw) {
    // The limit counts kept pins, so unknown and repeated ids use up no place.
    if (out.size() >= kMaxPinnedGuilds) break;
    const QString id = element.is_null() ? QString() : string(element);
    if (listed.contains(id) && !out.contains(id)) out.push_back(id);
  }
  return out;
}

// The first list of the pair holds the unpinned guilds, the second the pinned ones. A sort text
// other than "recent" means by name.
QPair<QList<Guild>, QList<Guild>> orderGuilds(const QList<Guild>& guilds, const QString& sort, const Json& pinned) {
  const QStringList pins = validPins(pinned, guilds);
  const bool recent = sort == QLatin1String("recent");
  std::vector<Keyed> others;
  others.reserve(guilds.size());
  QList<Guild> pinnedGuilds;
  for (const QString& id : pins)
    for (const Guild& g : guilds)
      if (g.id() == id) {
        pinnedGuilds.push_back(g);
        break;
      }
  for (const Guild& g : guilds) {
    const QString id = g.id();
    if (pins.contains(id)) continue;
    others.push_back(Keyed{g, g.name().toLower(), id, recent ? guildActivity(g) : QString()});
  }
  if (recent) {
    std::stable_sort(others.begin(), others.end(), [](const Keyed& a, const Keyed& b) {
      if (a.activity != b.activity) return greater(a.activity, b.activity);
      return byName(a, b);
    });
  } else {
    std::stable_sort(others.begin(), others.end(), byName);
  }
  QList<Guild> ordered;
  ordered.reserve(static_cast<qsizetype>(others.size()));
  for (Keyed& k : others) ordered.push_back(std::move(k.guild));
  return {ordered, pinnedGuilds};
}

// No value means that the pins are full. Removing the last pin gives an empty list instead, so
// callers must keep the two apart.
std::optional<QStringList> togglePin(const QStringList& pins, const QString& guildId) {
  QStringList out = pins;
  const qsizetype at = out.indexOf(guildId);
  if (at >= 0) {
    out.removeAt(at);
    return out;
  }
  if (pins.size() >= kMaxPinnedGuilds) return std::nullopt;
  out.push_back(guildId);
  return out;
}

QStringList movePin(const QStringList& pins, const QString& guildId, int delta) {
  const qsizetype from = pins.indexOf(guildId);
  if (from < 0) return pins;
  const qsizetype to = from + delta;
  // A move past either end changes nothing. With pins a, b, c, moving b by -1 gives b, a, c.
  if (to < 0 || to >= pins.size()) return pins;
  QStringList out = pins;
  out.move(from, to);
  return out;
}

}  // namespace kivora
