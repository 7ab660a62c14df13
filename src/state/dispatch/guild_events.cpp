// Gateway events that keep the account's communities and contacts current:
// guilds with their channels and roles, the open guild's members, direct
// messages and their recipients, presences, relationships, the rail and
// social invitations.
#include <algorithm>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

using dispatch::Frame;
using dispatch::sameId;
using dispatch::sameText;

void sortOfficialFirst(QList<Guild>& guilds) {
  std::stable_partition(guilds.begin(), guilds.end(), [](const Guild& g) { return isTrue(g.json(), "official"); });
}

Guild* listedGuild(KivoraState& s, const Json& id) {
  for (Guild& g : s.guilds)
    if (sameId(id, field(g.json(), "id"))) return &g;
  return nullptr;
}

bool onGuildUpsert(KivoraState& s, const Frame& f) {
  ++s.guildsRevision;
  const Json& id = field(f.d, "id");
  const Guild* listed = listedGuild(s, id);
  Guild next(dispatch::mergedOver(listed ? listed->json() : Json::object(), f.d));
  s.guilds.removeIf([&](const Guild& g) { return sameId(id, field(g.json(), "id")); });
  s.guilds.append(next);
  sortOfficialFirst(s.guilds);
  if (isTrue(f.d, "official")) {
    const std::optional<User>& user = s.session().user();
    const bool dismissed = s.preferences && user &&
                           s.preferences->getBool(QStringLiteral("community-welcome:") + user->id()).value_or(false);
    if (!dismissed) s.navigation().showCommunityWelcome(true);
  }
  return true;
}

bool onGuildDelete(KivoraState& s, const Frame& f) {
  const Json& id = field(f.d, "id");
  const std::optional<Channel>& joined = s.voice().voiceChannel();
  if (joined && sameId(id, field(joined->json(), "guild_id"))) detach(s.voice().leaveVoice(false), "voice leave");
  detach(s.neighbours().refreshUnreadSummary(s), "unread summary");
  ++s.guildsRevision;
  s.guilds.removeIf([&](const Guild& g) { return sameId(id, field(g.json(), "id")); });
  if (dispatch::namesOpenGuild(s, id)) {
    s.navigation().closePlace();
    s.navigation().showPage(QStringLiteral("home"));
  }
  return true;
}

bool onGuildEvent(KivoraState& s, const Frame& f) {
  const QString guildId = stringAt(f.d, "guild_id");
  for (const Guild& g : std::as_const(s.guilds)) {
    if (g.id() != guildId) continue;
    if (g.json().contains("events")) detach(s.neighbours().loadGuildEvents(s, guildId), "guild events");
    break;
  }
  return true;
}

bool onOnboarding(KivoraState& s, const Frame& f) {
  const QString guildId = stringAt(f.d, "guild_id");
  const QString& openGuild = s.navigation().guildId();
  if ((!openGuild.isEmpty() && openGuild == guildId) || s.onboarding.contains(guildId))
    detach(s.neighbours().loadOnboarding(s, guildId, true), "onboarding");
  return true;
}

bool onMember(KivoraState& s, const Frame& f) {
  if (!dispatch::namesOpenGuild(s, field(f.d, "guild_id"))) return true;
  const Json& memberValue = field(f.d, "member");
  const Json& member = memberValue.is_object() ? memberValue : f.d;
  const Json& nested = field(field(member, "user"), "id");
  const QString userId = nested.is_null() ? stringAt(f.d, "user_id") : string(nested);
  std::erase_if(s.members, [&](const Json& m) { return stringAt(field(m, "user"), "id") == userId; });
  if (f.name != "GUILD_MEMBER_REMOVE") s.members.push_back(member);
  ++s.membersRevision;
  return true;
}

bool onRole(KivoraState& s, const Frame& f) {
  ++s.guildsRevision;
  Guild* g = listedGuild(s, field(f.d, "guild_id"));
  if (!g) return true;
  const Json& roleValue = field(f.d, "role");
  const Json& role = roleValue.is_object() ? roleValue : f.d;
  const Json& roleId = field(role, "id");
  Json roles = Json::array();
  for (Json& r : objects(field(g->json(), "roles")))
    if (!sameText(field(r, "id"), roleId)) roles.push_back(std::move(r));
  if (f.name != "ROLE_DELETE") roles.push_back(role);
  Json next = g->json();
  next["roles"] = std::move(roles);
  *g = Guild(std::move(next));
  return true;
}

bool onChannel(KivoraState& s, const Frame& f) {
  detach(s.neighbours().refreshUnreadSummary(s), "unread summary");
  ++s.guildsRevision;
  ++s.dmsRevision;
  const Json& id = field(f.d, "id");
  const bool deleted = f.name == "CHANNEL_DELETE";
  const bool open = dispatch::namesOpenChannel(s, id);
  Guild* g = listedGuild(s, field(f.d, "guild_id"));
  if (!g) {
    const bool listedDm =
        std::any_of(s.dms.cbegin(), s.dms.cend(), [&](const Channel& c) { return sameId(id, field(c.json(), "id")); });
    if (!stringAt(f.d, "type").contains(QLatin1String("dm")) && !listedDm) return true;
    Json base = Json::object();
    for (const Channel& c : std::as_const(s.dms)) {
      if (sameId(id, field(c.json(), "id"))) {
        base = c.json();
        break;
      }
    }
    Channel next(dispatch::mergedOver(base, f.d), s.session().user()->id());
    s.dms.removeIf([&](const Channel& c) { return sameId(id, field(c.json(), "id")); });
    if (!deleted) {
      s.dms.prepend(next);
      detach(s.neighbours().hydrateDmRecipients(s), "dm recipients");
    }
    if (open && deleted) {
      s.navigation().closeChannel();
      s.navigation().showPage(QStringLiteral("home"));
    }
    return true;
  }
  Json channels = Json::array();
  for (Json& c : objects(field(g->json(), "channels")))
    if (!sameText(field(c, "id"), id)) channels.push_back(std::move(c));
  if (!deleted) channels.push_back(f.d);
  Json nextGuild = g->json();
  nextGuild["channels"] = std::move(channels);
  *g = Guild(std::move(nextGuild));
  if (f.name == "CHANNEL_UPDATE") {
    const QString channelId = string(id);
    if (!s.messages()._readableChannel(channelId))
      detach(s.messages()._discardChannelHistory(channelId), "history discard");
  }
  return true;
}

bool onRecipientRemove(KivoraState& s, const Frame& f) {
  const QString userId = stringAt(f.d, "user_id");
  const Json& channelId = field(f.d, "channel_id");
  auto without = [&](const Channel& c) {
    Json next = c.json();
    Json kept = Json::array();
    for (Json& r : objects(field(c.json(), "recipients")))
      if (stringAt(r, "id") != userId) kept.push_back(std::move(r));
    next["recipients"] = std::move(kept);
    return Channel(std::move(next), c.viewerId());
  };
  for (Channel& c : s.dms)
    if (sameId(channelId, field(c.json(), "id"))) c = without(c);
  ++s.dmsRevision;
  return true;
}

bool onPresence(KivoraState& s, const Frame& f) {
  thread_local QString key;
  s.presences.insert(dispatch::textInto(key, field(f.d, "user_id")), f.d);
  s._scheduleGateway(s.presenceSignal);
  return false;
}

QString relationshipUser(const Json& r) {
  const Json& nested = field(field(r, "user"), "id");
  return nested.is_null() ? stringAt(r, "user_id") : string(nested);
}

bool onRelationshipAdd(KivoraState& s, const Frame& f) {
  detach(s.messages().refreshDmSendState(), "dm send state");
  ++s.relationshipsRevision;
  const QString userId = relationshipUser(f.d);
  s._removeTyping(userId);
  if (s._typingStyle) s._typingStyle->invalidar();
  const bool pending = std::any_of(s.relationships.cbegin(), s.relationships.cend(), [&](const Json& r) {
    return relationshipUser(r) == userId && isText(field(r, "type"), "incoming");
  });
  std::erase_if(s.relationships, [&](const Json& r) { return relationshipUser(r) == userId; });
  s.relationships.push_back(f.d);
  const bool incoming = isText(field(f.d, "type"), "incoming");
  if (pending && !incoming) s.neighbours().forgetSocialInvitation(s, QStringLiteral("contact-") + userId);
  if (incoming && !pending && field(f.d, "invite_id").is_null()) {
    Json note = {{"kind", "friend_request"},
                 {"author", field(f.d, "user")},
                 {"body", s.t(QStringLiteral("notify_friend_request")).toStdString()}};
    auto deliver = [](QPointer<DesktopArea> desktop, Json payload) -> QCoro::Task<void> {
      try {
        if (desktop) co_await desktop->deliverNotification(std::move(payload), false);
      } catch (...) {
        // A notification that cannot be shown is not worth a failure text.
      }
    };
    detach(deliver(QPointer<DesktopArea>(&s.desktop()), std::move(note)), "friend request notification");
  }
  return true;
}

bool onRelationshipRemove(KivoraState& s, const Frame& f) {
  detach(s.messages().refreshDmSendState(), "dm send state");
  ++s.relationshipsRevision;
  const QString userId = stringAt(f.d, "user_id");
  s._removeTyping(userId);
  if (s._typingStyle) s._typingStyle->invalidar();
  const Json& raw = field(f.d, "user_id");
  std::erase_if(s.relationships, [&](const Json& r) { return sameId(raw, field(field(r, "user"), "id")); });
  s.neighbours().forgetSocialInvitation(s, QStringLiteral("contact-") + userId);
  return true;
}

bool onRail(KivoraState& s, const Frame& f) {
  s.neighbours().receiveRail(s, f.d);
  return true;
}

bool onSocialInvitation(KivoraState& s, const Frame& f) {
  s.neighbours().receiveSocialInvitationUpdate(s, f.d);
  return true;
}

}  // namespace

namespace dispatch {

Handler guildHandler(std::string_view name) {
  if (name == "GUILD_CREATE" || name == "GUILD_UPDATE") return onGuildUpsert;
  if (name == "GUILD_DELETE") return onGuildDelete;
  if (name == "GUILD_EVENT_CREATE" || name == "GUILD_EVENT_UPDATE" || name == "GUILD_EVENT_DELETE") return onGuildEvent;
  if (name == "GUILD_ONBOARDING_UPDATE") return onOnboarding;
  if (name == "GUILD_MEMBER_ADD" || name == "GUILD_MEMBER_UPDATE" || name == "GUILD_MEMBER_REMOVE") return onMember;
  if (name == "ROLE_CREATE" || name == "ROLE_UPDATE" || name == "ROLE_DELETE") return onRole;
  if (name == "CHANNEL_CREATE" || name == "CHANNEL_UPDATE" || name == "CHANNEL_DELETE") return onChannel;
  if (name == "CHANNEL_RECIPIENT_REMOVE") return onRecipientRemove;
  if (name == "PRESENCE_UPDATE") return onPresence;
  if (name == "RELATIONSHIP_ADD") return onRelationshipAdd;
  if (name == "RELATIONSHIP_REMOVE") return onRelationshipRemove;
  if (name == "GUILD_RAIL_UPDATE") return onRail;
  if (name == "SOCIAL_INVITATION_UPDATE") return onSocialInvitation;
  return nullptr;
}

}  // namespace dispatch
}  // namespace kivora
