// The user's guilds with their roles and channels (member lists are not part
// of a guild object), and the changes to them that members are told about:
//   GET    /guilds
//   GET    /guilds/:guild_id/members              members with their public user
//   POST   /guilds/:guild_id/channels             {"name", "type"?, "topic"?, "parent_id"?}  (manage channels)
//   PATCH  /channels/:channel_id                  {"name"?, "topic"?, "overwrites"?, ...}   (manage channels)
//   DELETE /channels/:channel_id                                                            (manage channels)
//   PATCH  /guilds/:guild_id/roles/:role_id       {"name"?, "permissions"?, "color"?, "hoist"?} (manage roles)
//   DELETE /guilds/:guild_id/members/@me          leaves the guild (404 for a non-member); the leaver's
//          sessions hear GUILD_DELETE, the members left GUILD_MEMBER_REMOVE
//   POST   /_dev/guilds/:guild_id/members         {"user_id"}: a member joins (tests only)
#include "areas/guild_admin/guild_admin_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

// Completes the 404 text with the kind of thing that was not found, so unknown("role") answers
// "Unknown role."
Reply unknown(const QString& what) { return Reply::notFound(QStringLiteral("Unknown %1.").arg(what)); }

// Only these members of a channel or role may be changed by a request.
const char* const kChannelFields[] = {"name", "topic", "overwrites", "parent_id", "position", "nsfw", "age_restricted"};
// updateRole copies these as sent, except "permissions", which it checks and stores as text.
const char* const kRoleFields[] = {"name", "permissions", "color", "position", "hoist"};

// Needs membership but no particular permission bit. The result is built afresh on each call by
// joining every member record with that user's public data.
Reply members(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  Json out = Json::array();
  for (const Json& m : store.members(guild->id)) {
    // A copy, so that the "user" added for the answer does not end up in the stored member record.
    Json entry = m;
    entry["user"] = store.publicUser(text(m, "user_id"));
    out.push_back(entry);
  }
  return Reply::json(out);
}

// Builds the channel from checked values first and then from the optional fields of the body.
// Nothing is stored until the name and type have passed, so a refused request leaves the guild as
// it was.
Reply createChannel(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionManageChannels);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  const QString name = text(ctx.body, "name").trimmed();
  if (name.isEmpty() || name.size() > 100) return Reply::badRequest(QStringLiteral("A channel name is required."));
  // A missing or empty type means a text channel; any other value must be in the list below.
  const QString type = text(ctx.body, "type").isEmpty() ? QStringLiteral("text") : text(ctx.body, "type");
  static const QStringList kTypes = {QStringLiteral("text"),     QStringLiteral("voice"),
                                     QStringLiteral("stage"),    QStringLiteral("forum"),
                                     QStringLiteral("category"), QStringLiteral("announcement")};
  if (!kTypes.contains(type)) return Reply::badRequest(QStringLiteral("Unknown type."));
  Json channel = {
      {"id", utf8(store.newId())}, {"guild_id", utf8(guild->id)}, {"type", utf8(type)}, {"name", utf8(name)}};
  // "name" is skipped because the trimmed name is already set: copying the body's "  news " here
  // would replace "news" with the untrimmed text.
  for (const char* key : kChannelFields)
    if (key != std::string_view("name") && ctx.body.is_object() && ctx.body.contains(key)) channel[key] = ctx.body[key];
  (*guild->record)["channels"].push_back(channel);
  ctx.service.gateway().dispatch(QStringLiteral("CHANNEL_CREATE"), channel, store.memberIds(guild->id));
  return Reply::json(channel);
}

// A partial update: a field absent from the body keeps its value, while one sent as null is stored
// as null. "id", "guild_id" and "type" are not in kChannelFields, so sending them changes nothing.
Reply updateChannel(RequestContext& ctx) {
  auto channel = requireChannelPermission(ctx, kPermissionManageChannels);
  if (!channel) return channel.refusal();
  // Comes after the permission guard, so a caller without access gets the guard's refusal whatever
  // the body looks like.
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  Json& record = *channel->record;
  for (const char* key : kChannelFields)
    if (ctx.body.contains(key)) record[key] = ctx.body[key];
  // Everyone who could see it hears of the change, even if it hides it now.
  ctx.service.gateway().dispatch(QStringLiteral("CHANNEL_UPDATE"), record,
                                 ctx.service.store().memberIds(text(*channel->guild, "id")));
  return Reply::json(record);
}

Reply deleteChannel(RequestContext& ctx) {
  auto channel = requireChannelPermission(ctx, kPermissionManageChannels);
  if (!channel) return channel.refusal();
  const QString guildId = text(*channel->guild, "id");
  Json removed;
  Json& channels = (*channel->guild)["channels"];
  for (auto it = channels.begin(); it != channels.end(); ++it)
    if (text(*it, "id") == channel->id) {
      // Copied before the erase, which destroys the element, because CHANNEL_DELETE still has to
      // carry the whole channel.
      removed = *it;
      channels.erase(it);
      // The erase invalidates the iterator, so the loop must not go on to its next step.
      break;
    }
  ctx.service.gateway().dispatch(QStringLiteral("CHANNEL_DELETE"), removed, ctx.service.store().memberIds(guildId));
  return Reply::noContent();
}

// Finds the role inside the guild record and changes it in place. Every check comes before the
// first write, so a bad "permissions" value leaves the other fields unchanged too.
Reply updateRole(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionManageRoles);
  if (!guild) return guild.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  Json* role = nullptr;
  for (Json& r : (*guild->record)["roles"])
    if (text(r, "id") == ctx.param("role_id")) role = &r;
  if (!role) return unknown(QStringLiteral("role"));
  if (ctx.body.contains("permissions")) {
    bool ok = false;
    // The parse only validates, in base 10 and within 64 bits: "2048" passes, while "0x800" and an
    // empty text are refused.
    text(ctx.body, "permissions").toULongLong(&ok);
    if (!ok) return Reply::badRequest(QStringLiteral("Permissions are a decimal text."));
  }
  for (const char* key : kRoleFields)
    if (ctx.body.contains(key))
      (*role)[key] = key == std::string_view("permissions") ? Json(utf8(text(ctx.body, key))) : ctx.body[key];
  // Reached only after the change was made, so refused requests leave no audit entry.
  appendGuildAudit(ctx.service.store(), guild->id, ctx.userId, QStringLiteral("role_update"), ctx.param("role_id"));
  ctx.service.gateway().dispatch(QStringLiteral("ROLE_UPDATE"), Json{{"guild_id", utf8(guild->id)}, {"role", *role}},
                                 ctx.service.store().memberIds(guild->id));
  return Reply::json(*role);
}

// Checks membership itself instead of through a guard. An unknown guild and a guild the caller is
// not in get the same answer.
Reply leaveGuild(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString guildId = ctx.param("guild_id");
  if (!store.guild(guildId) || !store.isMember(guildId, ctx.userId)) return unknown(QStringLiteral("member"));
  Json& members = store.members(guildId);
  for (auto it = members.begin(); it != members.end(); ++it)
    if (text(*it, "user_id") == ctx.userId) {
      members.erase(it);
      break;
    }
  // The leaver is already out of the member list, so this event names them as its only recipient.
  // The next one reads the list after the erase and so reaches just those who remain.
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_DELETE"), Json{{"id", utf8(guildId)}}, {ctx.userId});
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_MEMBER_REMOVE"),
                                 Json{{"guild_id", utf8(guildId)}, {"user", store.publicUser(ctx.userId)}},
                                 store.memberIds(guildId));
  return Reply::noContent();
}

// Takes the user from the body, not from the caller. Adding someone who is already a member
// succeeds without a second record or any event.
Reply addMember(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString guildId = ctx.param("guild_id");
  const QString userId = text(ctx.body, "user_id");
  if (!store.guild(guildId)) return unknown(QStringLiteral("guild"));
  if (!store.user(userId)) return unknown(QStringLiteral("user"));
  if (store.isMember(guildId, userId)) return Reply::noContent();
  Json member = {{"user_id", utf8(userId)}, {"roles", Json::array()}, {"nick", nullptr}, {"joined_at", utf8(nowIso())}};
  // Taken before the new record is stored, so GUILD_MEMBER_ADD goes to the earlier members; the
  // newcomer gets GUILD_CREATE instead.
  QStringList before = store.memberIds(guildId);
  store.members(guildId).push_back(member);
  // The event gets its own copy, keeping "guild_id" and "user" out of the stored member.
  Json event = member;
  event["guild_id"] = utf8(guildId);
  event["user"] = store.publicUser(userId);
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_MEMBER_ADD"), event, before);
  // Sends the guild in the form GET /guilds gives this user, read after the membership was stored.
  for (const Json& g : store.guildsOf(userId))
    if (text(g, "id") == guildId) ctx.service.gateway().dispatch(QStringLiteral("GUILD_CREATE"), g, {userId});
  return Reply::noContent();
}

RouteModule guildsRoutes("guilds", [](DevService& s) {
  // Needs no guild guard, since the list is built for the caller's own id.
  s.api("GET", "/guilds", [](RequestContext& ctx) { return Reply::json(ctx.service.store().guildsOf(ctx.userId)); });
  s.api("GET", "/guilds/:guild_id/members", members);
  s.api("DELETE", "/guilds/:guild_id/members/@me", leaveGuild);
  s.api("POST", "/guilds/:guild_id/channels", createChannel);
  s.api("PATCH", "/channels/:channel_id", updateChannel);
  s.api("DELETE", "/channels/:channel_id", deleteChannel);
  s.api("PATCH", "/guilds/:guild_id/roles/:role_id", updateRole);
  // Registered with admin access, unlike the routes above, because it acts on whichever user the
  // body names.
  s.route("POST", "/_dev/guilds/:guild_id/members", addMember, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
