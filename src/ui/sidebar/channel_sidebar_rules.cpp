/*
 * Turns a server's channel data into sidebar rows and into the marks and counts shown on them.
 * guildChannelRows walks the order made by orderedChannels and leaves out the channels of
 * collapsed categories. SidebarChannelShape keeps the values those rows are laid out from, so
 * sameAs can tell whether the rows still hold, and take records the state they were built from.
 * SidebarCollapse supplies the collapsed set; follow has to name a server before toggle can store
 * anything, because the storage key is made from that id.
 */
#include "ui/sidebar/channel_sidebar_rules.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <string_view>
#include <cmath>

#include "platform/preferences.h"

namespace kivora {

namespace {

// "parent_id" as the service sent it, compared as text.
QString parentOf(const Channel& channel) {
  const Json& parent = field(channel.json(), "parent_id");
  if (parent.is_string()) return string(parent);
  // An integer 42 becomes "42" and so matches a category id held as text. A value of another type
  // falls through to an empty string, which reads as no parent.
  if (parent.is_number_integer()) return QString::number(parent.get<qint64>());
  return QString();
}

bool isCategory(const Channel& channel) { return channel.type() == QLatin1String("category"); }

}  // namespace

bool sidebarNarrow(int windowWidth) { return windowWidth < kSidebarNarrowBelow; }

QList<Channel> orderedChannels(const Guild& guild) {
  // One pass reads each channel's kind and parent once: a server of 500
  // channels in 50 categories would otherwise read them 50 times over on
  // every rebuild of the sidebar.
  const QList<Channel> channels = guild.channels();
  QList<qsizetype> categories;
  QSet<QString> categoryIds;
  QHash<QString, QList<qsizetype>> children;
  QList<qsizetype> loose;
  std::vector<QString> parents(static_cast<size_t>(channels.size()));
  for (qsizetype i = 0; i < channels.size(); ++i) {
    if (isCategory(channels[i])) {
      categories << i;
      categoryIds.insert(channels[i].id());
    } else {
      parents[static_cast<size_t>(i)] = parentOf(channels[i]);
    }
  }
  // This needs a second pass because a channel may be listed before its category. With a (parent
  // 9), category 9 and b (no parent), a goes under 9 and b is loose, so the order is b, 9, a.
  for (qsizetype i = 0; i < channels.size(); ++i) {
    if (isCategory(channels[i])) continue;
    const QString& parent = parents[static_cast<size_t>(i)];
    if (categoryIds.contains(parent))
      children[parent] << i;
    else
      loose << i;
  }
  QList<Channel> out;
  out.reserve(channels.size());
  for (qsizetype i : loose) out << channels[i];
  for (qsizetype k : categories) {
    out << channels[k];
    for (qsizetype i : children.value(channels[k].id())) out << channels[i];
  }
  return out;
}

std::vector<SidebarRow> guildChannelRows(const Guild& guild, const QSet<QString>& collapsed) {
  std::vector<SidebarRow> rows;
  // A stored id whose category is gone hides nothing: its channels now stand
  // outside any category, and those are never hidden.
  QSet<QString> categories;
  for (const Channel& c : guild.channels())
    if (isCategory(c)) categories.insert(c.id());
  for (const Channel& c : orderedChannels(guild)) {
    // The category row is pushed before the collapse test, so a collapsed category stays visible
    // and can be opened again.
    if (isCategory(c)) {
      rows.push_back({SidebarRowKind::category, c});
      continue;
    }
    const QString parent = parentOf(c);
    if (categories.contains(parent) && collapsed.contains(parent)) continue;
    rows.push_back({SidebarRowKind::channel, c});
    if (c.voice()) rows.push_back({SidebarRowKind::voiceRoster, c});
  }
  return rows;
}

namespace {

constexpr std::array<std::string_view, 3> kShapeFields{"id", "type", "parent_id"};

}  // namespace

bool SidebarChannelShape::sameAs(const Json& channels, const QSet<QString>& collapsed, qint64 voiceRevision) const {
  if (!taken_ || voiceRevision != voiceRevision_ || collapsed != collapsed_) return false;
  const size_t n = channels.is_array() ? channels.size() : 0;
  // The list is flat with three values per channel, so 20 channels make 60 entries, and a
  // different length settles it before a field is read. A non-array counts as zero channels, just
  // as take stores it.
  if (fields_.size() != n * kShapeFields.size()) return false;
  // Compared where they lie: nothing is copied or converted on the way.
  size_t k = 0;
  for (size_t i = 0; i < n; ++i)
    for (std::string_view name : kShapeFields)
      if (field(channels[i], name) != fields_[k++]) return false;
  return true;
}

void SidebarChannelShape::take(const Json& channels, const QSet<QString>& collapsed, qint64 voiceRevision) {
  taken_ = true;
  collapsed_ = collapsed;
  voiceRevision_ = voiceRevision;
  fields_.clear();
  if (!channels.is_array()) return;
  fields_.reserve(channels.size() * kShapeFields.size());
  for (const Json& c : channels)
    for (std::string_view name : kShapeFields) fields_.push_back(field(c, name));
}

bool SidebarChannelShape::sameAt(const Json& channels, size_t index) const {
  const size_t n = channels.is_array() ? channels.size() : 0;
  if (!taken_ || fields_.size() != n * kShapeFields.size() || index >= n) return false;
  // Channel 4 starts at entry 4 * 3 = 12 and ends at 14. The collapsed set and the voice revision
  // play no part in this test.
  size_t k = index * kShapeFields.size();
  for (std::string_view name : kShapeFields)
    if (field(channels[index], name) != fields_[k++]) return false;
  return true;
}

void SidebarChannelShape::clear() {
  // voiceRevision_ can keep its old value, since both comparisons fail on taken_ first.
  taken_ = false;
  fields_.clear();
  collapsed_.clear();
}

int mentionCount(const Channel& channel) {
  const Json& count = field(channel.json(), "mention_count");
  if (!count.is_number()) return 0;
  const double n = count.get<double>();
  // The cap comes before the cast because a larger double may not fit an int. 2.7 gives 2 and -3
  // gives 0.
  return std::isfinite(n) && n > 0 ? static_cast<int>(std::min(n, 1e9)) : 0;
}

ChannelTrailing channelTrailing(const Channel& channel, bool narrow) {
  const int mentions = mentionCount(channel);
  if (narrow && mentions > 0) return ChannelTrailing::phoneBadge;
  if (channel.voice()) return ChannelTrailing::occupancy;
  if (mentions > 0) return ChannelTrailing::mentionPill;
  if (channel.unread() && !narrow) return ChannelTrailing::unreadDot;
  return ChannelTrailing::none;
}

QString voiceOccupancy(int count, const Json& userLimit) {
  if (userLimit.is_number()) {
    const double limit = userLimit.get<double>();
    // A limit below 1 means none: 3 people with limit 0 read "3", with limit 10 "3/10".
    if (std::isfinite(limit) && limit >= 1)
      return QStringLiteral("%1/%2").arg(count).arg(static_cast<qint64>(std::min(limit, 1e12)));
  }
  return QString::number(count);
}

QStringList sidebarHomePages(bool narrow) {
  return {QStringLiteral("home"), QStringLiteral("friends"), QStringLiteral("learn"), QStringLiteral("store"),
          narrow ? QStringLiteral("inbox") : QStringLiteral("missions")};
}

QString SidebarCollapse::preferenceKey(const QString& guildId) { return QStringLiteral("collapsed:") + guildId; }

void SidebarCollapse::follow(const std::optional<QString>& guildId, const Preferences* preferences) {
  // guild_ starts out empty, so without followed_ a first call for the home view would look like a
  // repeat. Returning early for the same server keeps toggles that had no store to go to.
  if (followed_ && guild_ == guildId) return;
  followed_ = true;
  guild_ = guildId;
  collapsed_.clear();
  if (!guildId || !preferences) return;
  const std::optional<QStringList> stored = preferences->getStringList(preferenceKey(*guildId));
  if (stored)
    for (const QString& id : *stored) collapsed_.insert(id);
}

void SidebarCollapse::toggle(const QString& categoryId, Preferences* preferences) {
  if (!collapsed_.remove(categoryId)) collapsed_.insert(categoryId);
  if (!guild_ || !preferences) return;
  QStringList ids(collapsed_.cbegin(), collapsed_.cend());
  // A QSet has no fixed order; sorting stores equal sets as equal lists.
  ids.sort();
  preferences->setStringList(preferenceKey(*guild_), ids);
}

}  // namespace kivora
