// The guild list and what the gateway changes in it: guilds, their roles
// and channels, the open guild's members and the direct-message channels
// that channel events reach.
#include <algorithm>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

using dispatch::sameId;

}  // namespace

// Keeps the guild, direct-message and member lists in step with gateway events, replacing whole
// records instead of editing them in place. An event handler steps the counter of the list it
// concerns and calls scheduleRevision, which leaves the shared revision to the gateway scheduler;
// setGuilds and forgetMembers step it at once. receiveChannel tries the listed guilds first and
// falls back to receiveDmChannel. Channel edits are also logged by id, so that a view can ask what
// changed since its last count. The partition here is stable: A, official B, C becomes B, A, C.
void CommunityArea::putOfficialFirst(QList<Guild>& guilds) {
  std::stable_partition(guilds.begin(), guilds.end(), [](const Guild& g) { return isTrue(g.json(), "official"); });
}

void CommunityArea::scheduleRevision() { root()._scheduleGateway(&revision()); }

// The counter and the list grow together, so the last n entries belong to the last n counts. An id
// that is neither text nor an integer is logged as an empty string to keep that alignment.
void CommunityArea::noteChannelEdit(const Json& channelId) {
  // Enough for the edits of a few frames; a view further behind lays out
  // everything again.
  constexpr qsizetype kKept = 64;
  ++channelEdits_;
  editedChannels_ << (channelId.is_string()           ? string(channelId)
                      : channelId.is_number_integer() ? QString::number(channelId.get<qint64>())
                                                      : QString());
  if (editedChannels_.size() > kKept) editedChannels_.removeFirst();
}

// At count 100 the log holds edits 37 to 100: since 97 gives the last three ids, since 36 gives
// all 64, and since 35 gives nullopt because one edit is lost. A since ahead of the counter also
// gives nullopt; an equal one gives an empty list. Ids can repeat.
std::optional<QStringList> CommunityArea::channelsEditedSince(qint64 since) const {
  const qint64 count = channelEdits_ - since;
  if (count < 0 || count > editedChannels_.size()) return std::nullopt;
  return editedChannels_.mid(editedChannels_.size() - count);
}

const Guild* CommunityArea::listedGuild(const Json& id) const {
  for (const Guild& g : guilds_)
    if (sameId(id, field(g.json(), "id"))) return &g;
  return nullptr;
}

// The pointer leads into guilds_ and is valid only until the list changes. Iterating by non-const
// reference detaches the list from its shared copies, so a write through the pointer does not
// reach them.
Guild* CommunityArea::listedGuild(const Json& id) {
  for (Guild& g : guilds_)
    if (sameId(id, field(g.json(), "id"))) return &g;
  return nullptr;
}

void CommunityArea::setGuilds(QList<Guild> guilds) {
  guilds_ = std::move(guilds);
  ++guildsRevision_;
  revision().step();
}

void CommunityArea::receiveGuild(const Json& guild) {
  ++guildsRevision_;
  const Json& id = field(guild, "id");
  const Guild* listed = listedGuild(id);
  // The merge must finish before removeIf, which invalidates listed. An unknown guild is merged
  // over an empty object.
  Guild next(dispatch::mergedOver(listed ? listed->json() : Json::object(), guild));
  guilds_.removeIf([&](const Guild& g) { return sameId(id, field(g.json(), "id")); });
  guilds_.append(std::move(next));
  putOfficialFirst(guilds_);
  scheduleRevision();
}

void CommunityArea::removeGuild(const Json& guildId) {
  ++guildsRevision_;
  guilds_.removeIf([&](const Guild& g) { return sameId(guildId, field(g.json(), "id")); });
  scheduleRevision();
}

void CommunityArea::receiveRole(const Json& guildId, const Json& role, bool deleted) {
  ++guildsRevision_;
  scheduleRevision();
  Guild* g = listedGuild(guildId);
  if (!g) return;
  const Json& roleId = field(role, "id");
  Json roles = Json::array();
  // objects() returns its own copies, so moving from r leaves the guild's current record whole
  // until it is replaced. Dropping the same id first makes one path serve new, changed and deleted
  // roles.
  for (Json& r : objects(field(g->json(), "roles")))
    if (!sameId(roleId, field(r, "id"))) roles.push_back(std::move(r));
  if (!deleted) roles.push_back(role);
  Json next = g->json();
  next["roles"] = std::move(roles);
  *g = Guild(std::move(next));
}

CommunityArea::ChannelPlace CommunityArea::receiveChannel(const Json& channel, bool deleted) {
  ++guildsRevision_;
  ++dmsRevision_;
  scheduleRevision();
  Guild* g = listedGuild(field(channel, "guild_id"));
  // A missing guild_id and a guild that is not listed both end up here.
  if (!g) return receiveDmChannel(channel, deleted) ? ChannelPlace::directMessage : ChannelPlace::none;
  const Json& id = field(channel, "id");
  Json channels = Json::array();
  for (Json& c : objects(field(g->json(), "channels")))
    if (!sameId(id, field(c, "id"))) channels.push_back(std::move(c));
  if (!deleted) channels.push_back(channel);
  Json next = g->json();
  next["channels"] = std::move(channels);
  *g = Guild(std::move(next));
  return ChannelPlace::guild;
}

bool CommunityArea::receiveDmChannel(const Json& channel, bool deleted) {
  const Json& id = field(channel, "id");
  const auto listed =
      std::find_if(dms_.cbegin(), dms_.cend(), [&](const Channel& c) { return sameId(id, field(c.json(), "id")); });
  // An update may arrive without a type: a listed id is enough to accept it, while an unlisted
  // channel needs a type containing "dm".
  if (!stringAt(channel, "type").contains(QLatin1String("dm")) && listed == dms_.cend()) return false;
  const std::optional<User>& user = root().session().user();
  const std::optional<QString> viewer = user ? std::optional<QString>(user->id()) : std::nullopt;
  // Built before removeIf, which invalidates the listed iterator.
  Channel next(dispatch::mergedOver(listed != dms_.cend() ? listed->json() : Json::object(), channel), viewer);
  dms_.removeIf([&](const Channel& c) { return sameId(id, field(c.json(), "id")); });
  if (!deleted) {
    // The conversation moves to the front, and its recipient may still lack a name or picture.
    dms_.prepend(std::move(next));
    detach(hydrateDmRecipients(), "dm recipients");
  }
  return true;
}

void CommunityArea::removeRecipient(const Json& channelId, const QString& userId) {
  auto without = [&](const Channel& c) {
    Json next = c.json();
    Json kept = Json::array();
    for (Json& r : objects(field(c.json(), "recipients")))
      if (stringAt(r, "id") != userId) kept.push_back(std::move(r));
    next["recipients"] = std::move(kept);
    return Channel(std::move(next), c.viewerId());
  };
  for (Channel& c : dms_)
    if (sameId(channelId, field(c.json(), "id"))) c = without(c);
  ++dmsRevision_;
  scheduleRevision();
}

void CommunityArea::receiveMember(const Json& member, const QString& userId, bool removed) {
  // Removing any earlier entry first keeps a repeated join or an update from listing the user
  // twice.
  std::erase_if(members_, [&](const Json& m) { return stringAt(field(m, "user"), "id") == userId; });
  if (!removed) members_.push_back(member);
  ++membersRevision_;
  scheduleRevision();
}

void CommunityArea::forgetMembers() {
  members_.clear();
  ++membersRevision_;
  revision().step();
}

}  // namespace kivora
