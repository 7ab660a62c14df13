/*
 * Keeps the community records that the routes share and answers questions about them for one
 * viewer. Announcement reads are kept as reader lists per message, and the count and "me" are
 * worked out from them on request. Invitations are filled from the seed the first time they are
 * asked for, while send codes of direct messages fall back to the channel record. Joining a guild
 * changes the member list and tells the gateway.
 */
#include "areas/community/community_state.h"

#include <QDateTime>

#include "core/dev_service.h"
#include "store/community_rules.h"

namespace kivora::devservice {

Json AttentionState::toJson() const {
  Json out = Json::object();
  for (const auto& [id, who] : readers) {
    Json list = Json::array();
    for (const QString& u : who) list.push_back(utf8(u));
    out[utf8(id)] = std::move(list);
  }
  return out;
}

// The count is the number of readers recorded under the message id, so a message nobody has read
// gives 0 and false. With readers A and B, viewer A gets 2 and true, viewer C gets 2 and false.
Json announcementOf(Store& store, const Json& message, const QString& viewer) {
  const auto& readers = store.area<AttentionState>().readers;
  const auto it = readers.find(text(message, "id"));
  const qint64 count = it == readers.end() ? 0 : qint64(it->second.size());
  const bool me = it != readers.end() && it->second.count(viewer) > 0;
  return Json{{"read_count", count}, {"me", me}};
}

// Overwrites the announcement in place with one viewer's "me", so pass a copy of a stored message,
// as the attention route does. Messages without an announcement object stay as they are.
void showAnnouncementTo(Store& store, Json& message, const QString& viewer) {
  if (!message.is_object() || !member(message, "announcement").is_object()) return;
  message["announcement"] = announcementOf(store, message, viewer);
}

Json CommunityState::toJson() const {
  Json railsOut = Json::object();
  for (const auto& [user, rail] : rails)
    railsOut[utf8(user)] = Json{{"items", rail.items}, {"revision", rail.revision}};
  Json invitationsOut = Json::object();
  for (const auto& [user, list] : invitations) {
    Json l = Json::array();
    for (const Json& i : list) l.push_back(i);
    invitationsOut[utf8(user)] = std::move(l);
  }
  Json accepted = Json::array();
  for (const QString& id : acceptedGroupInvites) accepted.push_back(utf8(id));
  Json codes = Json::object();
  for (const auto& [key, code] : dmSendCodes) codes[utf8(key)] = utf8(code);
  return Json{{"rails", railsOut},
              {"invitations", invitationsOut},
              {"accepted_group_invites", accepted},
              {"dm_send_codes", codes}};
}

const Json& communitySeed(Store& store) {
  // Static, so the returned reference stays valid when the seed has no community object.
  static const Json none = Json::object();
  const Json& seed = member(store.doc(), "community");
  return seed.is_object() ? seed : none;
}

// The returned list is the stored one, so changes to it persist; a user without invitations gets a
// new empty list.
std::deque<Json>& invitationsOf(Store& store, const QString& userId) {
  CommunityState& state = store.area<CommunityState>();
  if (!state.invitationsSeeded) {
    // Set once for all users, so later calls cannot add the seeded rows a second time.
    state.invitationsSeeded = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Json& seeded = member(communitySeed(store), "social_invitations");
    if (seeded.is_array())
      for (const Json& row : seeded) {
        const QString to = text(row, "to");
        Json invitation = member(row, "invitation");
        if (to.isEmpty() || !invitation.is_object()) continue;
        // Expiry counts from this first call, cut to whole seconds: 1.5 minutes becomes 90
        // seconds.
        const Json& minutes = member(row, "expires_in_minutes");
        if (minutes.is_number())
          invitation["expires_at"] =
              utf8(now.addSecs(static_cast<qint64>(minutes.get<double>() * 60)).toString(Qt::ISODateWithMs));
        const QString senderId = text(member(invitation, "sender"), "id");
        if (!senderId.isEmpty() && store.user(senderId)) invitation["sender"] = store.publicUser(senderId);
        state.invitations[to].push_back(std::move(invitation));
      }
  }
  return state.invitations[userId];
}

void rememberDmSendCode(Store& store, const QString& channelId, const QString& viewer, const QString& code) {
  if (code.isEmpty()) return;
  store.area<CommunityState>().dmSendCodes[channelId + QLatin1Char(':') + viewer] = code;
}

// A remembered code wins. Otherwise the channel's own code counts only when "can_send" is a
// boolean false; a missing or true value gives an empty string.
QString dmSendCodeFor(Store& store, const Json& channel, const QString& viewer) {
  const auto& codes = store.area<CommunityState>().dmSendCodes;
  const auto it = codes.find(text(channel, "id") + QLatin1Char(':') + viewer);
  if (it != codes.end()) return it->second;
  return member(channel, "can_send").is_boolean() && !member(channel, "can_send").get<bool>()
             ? text(channel, "dm_send_code")
             : QString();
}

bool deletedAccount(Store& store, const QString& userId) {
  const Json& deleted = member(communitySeed(store), "deleted_users");
  if (!deleted.is_array()) return false;
  for (const Json& id : deleted)
    if (text(id) == userId) return true;
  return false;
}

// Joining again adds no second record and sends no events, but still returns the guild.
Json joinGuild(DevService& service, const QString& guildId, const QString& userId) {
  Store& store = service.store();
  if (!store.isMember(guildId, userId)) {
    Json record = {
        {"user_id", utf8(userId)}, {"roles", Json::array()}, {"nick", nullptr}, {"joined_at", utf8(nowIso())}};
    // Taken before the newcomer is added, so GUILD_MEMBER_ADD reaches the earlier members and the
    // newcomer gets GUILD_CREATE instead.
    const QStringList before = store.memberIds(guildId);
    store.members(guildId).push_back(record);
    Json event = record;
    event["guild_id"] = utf8(guildId);
    event["user"] = store.publicUser(userId);
    service.gateway().dispatch(QStringLiteral("GUILD_MEMBER_ADD"), event, before);
    for (const Json& g : store.guildsOf(userId))
      if (text(g, "id") == guildId) service.gateway().dispatch(QStringLiteral("GUILD_CREATE"), g, {userId});
  }
  for (const Json& g : store.guildsOf(userId))
    if (text(g, "id") == guildId) return g;
  return Json::object();
}

}  // namespace kivora::devservice
