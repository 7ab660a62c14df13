#pragma once
// The channel sidebar's rules: the server's channels in sidebar order, the
// rows a server shows with its collapsed categories, what a channel row
// shows at its end, the occupancy text of a voice channel, the home view's
// pages, when the narrow forms apply, and the collapsed categories a server
// keeps on this device.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/guild.h"

namespace kivora {

class Preferences;

// Below this window width the sidebar takes its narrow forms.
inline constexpr int kSidebarNarrowBelow = 900;
bool sidebarNarrow(int windowWidth);

// The channels outside any category of this server first, then each
// category followed by its channels; the service's order within each group.
QList<Channel> orderedChannels(const Guild& guild);

enum class SidebarRowKind { category, channel, voiceRoster };
struct SidebarRow {
  SidebarRowKind kind;
  Channel channel;
};
// The server's channel rows: a category row per category, a channel row per
// channel whose category is not collapsed, and the roster row after each
// voice or stage channel shown.
std::vector<SidebarRow> guildChannelRows(const Guild& guild, const QSet<QString>& collapsed);

// What a server's channel rows are laid out from: each channel's id, type
// and parent in the service's order, the collapsed categories and the
// revision of the voice states (a roster row shows only while people are
// in). An unread mark, a mention count or a name changes none of it, so
// the rows can stay as they are and only read what they show again.
class SidebarChannelShape {
 public:
  // Whether `channels` (the server's "channels") has the shape last taken.
  bool sameAs(const Json& channels, const QSet<QString>& collapsed, qint64 voiceRevision) const;
  void take(const Json& channels, const QSet<QString>& collapsed, qint64 voiceRevision);
  // Whether the channel at `index` still has the shape taken, and the
  // number of channels is the same.
  bool sameAt(const Json& channels, size_t index) const;
  void clear();

 private:
  bool taken_ = false;
  std::vector<Json> fields_;
  QSet<QString> collapsed_;
  qint64 voiceRevision_ = 0;
};

// A channel's mentions; 0 when absent or not a number.
int mentionCount(const Channel& channel);

enum class ChannelTrailing { none, phoneBadge, occupancy, mentionPill, unreadDot };
// The first that applies: the phone badge for mentions when narrow, the
// occupancy of a voice or stage channel, the mention pill, the unread dot
// on desktop.
ChannelTrailing channelTrailing(const Channel& channel, bool narrow);

// n alone, or n "/" the limit when the limit is a positive number.
QString voiceOccupancy(int count, const Json& userLimit);

// The home view's page rows, in order.
QStringList sidebarHomePages(bool narrow);

// The collapsed categories of the open server, stored per device under
// "collapsed:" + server id so they outlive a sign-out and an account switch.
class SidebarCollapse {
 public:
  // The server shown now (none: the home view); a change of server loads
  // that server's stored set.
  void follow(const std::optional<QString>& guildId, const Preferences* preferences);
  // Collapses an open category or opens a collapsed one, and stores the set
  // when a store exists.
  void toggle(const QString& categoryId, Preferences* preferences);
  const QSet<QString>& collapsed() const { return collapsed_; }
  bool isCollapsed(const QString& categoryId) const { return collapsed_.contains(categoryId); }

  static QString preferenceKey(const QString& guildId);

 private:
  std::optional<QString> guild_;
  bool followed_ = false;
  QSet<QString> collapsed_;
};

}  // namespace kivora
