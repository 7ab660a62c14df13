// Ways into a community from outside the guild list, and the profiles and
// channel state the client reads around them:
//   POST /invites/:code                      joins the guild of a seeded invite code
//   POST /dms/group-invites/:id/accept       joins a seeded group invitation once
//   POST /discovery/guilds/:guild_id/join    joins a previewable guild
//   GET  /guilds/:guild_id/preview           what people outside a previewable guild see
//   POST /guilds/:guild_id/library/:item_id  installs a free library item (owner or
//                                            server settings); the seed's "library"
//   GET  /profiles/by-username/:username     a public profile
//   GET  /users/:user_id                     a public profile with the mutual servers
//                                            and friends; 404 for a deleted account
//   GET  /channels/:channel_id               a visible channel, with a direct message's
//                                            recorded send state
#include "areas/community/community_state.h"
#include "areas/guild_admin/guild_admin_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

Reply acceptInviteCode(RequestContext& ctx) {
  Store& store = ctx.service.store();
  QString guildId = text(member(member(communitySeed(store), "invites"), utf8(ctx.param("code"))));
  if (guildId.isEmpty() || !store.guild(guildId)) {
    // The invites made through the administration routes.
    QString refusal;
    guildId = useGuildAdminInvite(store, ctx.param("code"), &refusal);
    if (!refusal.isEmpty())
      return Reply::error(410, refusal, QStringLiteral("This invite can no longer be used."));
  }
  if (guildId.isEmpty() || !store.guild(guildId))
    return Reply::error(404, QStringLiteral("invite_invalid"),
                        QStringLiteral("This invite is invalid or has expired."));
  return Reply::json(joinGuild(ctx.service, guildId, ctx.userId));
}

Reply acceptGroupInvitation(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString id = ctx.param("id");
  CommunityState& state = store.area<CommunityState>();
  QString channelId = text(member(member(communitySeed(store), "group_invites"), utf8(id)));
  if (const auto made = state.createdGroupInvites.find(id);
      channelId.isEmpty() && made != state.createdGroupInvites.end())
    channelId = made->second;
  Json* channel = store.channel(channelId);
  if (!channel || state.acceptedGroupInvites.count(id))
    return Reply::error(404, QStringLiteral("group_invite_invalid"),
                        QStringLiteral("This invitation is no longer valid."));
  Json& recipients = arrayAt(*channel, "recipients");
  bool present = false;
  for (const Json& r : recipients) present = present || text(r, "id") == ctx.userId;
  if (!present) {
    recipients.push_back(store.publicUser(ctx.userId));
    ctx.service.gateway().dispatchToChannel(QStringLiteral("CHANNEL_UPDATE"), *channel, channelId);
  }
  state.acceptedGroupInvites.insert(id);
  return Reply::json(*channel);
}

Reply joinDiscoveredGuild(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString guildId = ctx.param("guild_id");
  Json* guild = store.guild(guildId);
  if (!guild || !previewableGuild(*guild)) return Reply::notFound(QStringLiteral("Unknown guild."));
  return Reply::json(joinGuild(ctx.service, guildId, ctx.userId));
}

Reply guildPreviewFor(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString guildId = ctx.param("guild_id");
  Json* guild = store.guild(guildId);
  if (!guild || (!previewableGuild(*guild) && !store.isMember(guildId, ctx.userId)))
    return Reply::notFound(QStringLiteral("Unknown guild."));
  Json channels = Json::array();
  for (const Json& c : member(*guild, "channels"))
    channels.push_back(Json{{"id", member(c, "id")}, {"name", member(c, "name")}, {"type", member(c, "type")}});
  return Reply::json(Json{{"id", member(*guild, "id")},
                          {"name", member(*guild, "name")},
                          {"icon_url", member(*guild, "icon_url")},
                          {"description", member(*guild, "description")},
                          {"member_count", store.memberIds(guildId).size()},
                          {"joined", store.isMember(guildId, ctx.userId)},
                          {"channels", channels}});
}

Reply installLibraryItem(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  const QString item = ctx.param("item_id");
  const Json& fields = member(member(communitySeed(ctx.service.store()), "library"), utf8(item));
  if (!fields.is_object()) return Reply::notFound(QStringLiteral("Unknown library item."));
  for (auto it = fields.begin(); it != fields.end(); ++it) (*guild->record)[it.key()] = it.value();
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_UPDATE"), *guild->record,
                                 ctx.service.store().memberIds(guild->id));
  return Reply::json(Json{{"item_id", utf8(item)}, {"installed", Json::array({fields})}});
}

Reply profileByUsername(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString name = ctx.param("username");
  // userByLogin also takes an email; a profile link names a username only.
  const Json* found = store.userByLogin(name);
  if (found && text(*found, "username").compare(name, Qt::CaseInsensitive) != 0) found = nullptr;
  if (!found || deletedAccount(store, text(*found, "id"))) return Reply::notFound(QStringLiteral("Unknown user."));
  return Reply::json(store.publicUser(text(*found, "id")));
}

// The people a user calls friends, by id.
QStringList friendIds(Store& store, const QString& userId) {
  QStringList out;
  for (const Json& r : store.relationships(userId))
    if (text(r, "type") == QLatin1String("friend")) out << text(member(r, "user"), "id");
  return out;
}

// A person's public record with what the profile card shows of the two of
// them: the servers both are members of and the friends both have (for
// another viewer only).
Reply publicProfile(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString id = ctx.param("user_id");
  if (!store.user(id) || deletedAccount(store, id)) return Reply::notFound(QStringLiteral("Unknown user."));
  Json out = store.publicUser(id);
  if (id == ctx.userId) return Reply::json(out);
  Json guilds = Json::array();
  for (const Json& g : store.guildsOf(ctx.userId))
    if (store.isMember(text(g, "id"), id))
      guilds.push_back(Json{{"id", member(g, "id")}, {"name", member(g, "name")}, {"icon_url", member(g, "icon_url")}});
  out["mutual_guilds"] = std::move(guilds);
  Json friends = Json::array();
  const QStringList theirs = friendIds(store, id);
  for (const QString& f : friendIds(store, ctx.userId)) {
    if (!theirs.contains(f)) continue;
    const Json person = store.publicUser(f);
    friends.push_back(Json{{"id", member(person, "id")},
                           {"username", member(person, "username")},
                           {"display_name", member(person, "display_name")},
                           {"avatar_url", member(person, "avatar_url")}});
  }
  out["mutual_friends"] = std::move(friends);
  return Reply::json(out);
}

Reply channelSendState(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Json out = *channel->record;
  if (!channel->guild) {
    // What the service recorded for this viewer: the seed's code, or the
    // refusal of a message sent earlier.
    const QString code = dmSendCodeFor(ctx.service.store(), out, ctx.userId);
    out["can_send"] = code.isEmpty();
    out["dm_send_code"] = code.isEmpty() ? Json() : Json(utf8(code));
    out["dm_can_request_friend"] = code == QLatin1String("dm_friends_only");
  }
  return Reply::json(out);
}

RouteModule joiningRoutes("community_joining", [](DevService& s) {
  s.store().addArea<CommunityState>();
  s.api("POST", "/invites/:code", acceptInviteCode);
  s.api("POST", "/dms/group-invites/:id/accept", acceptGroupInvitation);
  s.api("POST", "/discovery/guilds/:guild_id/join", joinDiscoveredGuild);
  s.api("GET", "/guilds/:guild_id/preview", guildPreviewFor);
  s.api("POST", "/guilds/:guild_id/library/:item_id", installLibraryItem);
  s.api("GET", "/profiles/by-username/:username", profileByUsername);
  s.api("GET", "/users/:user_id", publicProfile);
  s.api("GET", "/channels/:channel_id", channelSendState);
});

}  // namespace

}  // namespace kivora::devservice
