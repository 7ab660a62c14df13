// Server administration: creating a server, invites, members and
// moderation, emojis, roles, auto-moderation and the audit log. Every
// change appends to the guild's audit log and tells the members through the
// gateway.
//   POST   /guilds                                  {"name", "template"}: a new guild with the template's
//          channels, owned by the caller; GUILD_CREATE to the caller's sessions
//   POST   /guilds/:guild_id/icon                   multipart "file" (server settings, or the appearance
//          right); the knob "moderation" (true) refuses it with 422 "image_rejected"
//   GET    /guild-icons/:guild_id                   an uploaded icon (public)
//   GET    /invites/:code                           the invite's preview; 410 "invite_expired",
//          "invite_revoked", "invite_maxed"; 404 for an unknown code
//   POST   /channels/:channel_id/invites            {"max_uses"?, "max_age"?}: a new invite (invite right)
//   GET    /guilds/:guild_id/invites                the guild's invites (server settings)
//   DELETE /invites/:code                           revokes an invite (server settings in its guild)
//   PUT    /guilds/:guild_id/members/:user_id/roles/:role_id   adds a role (manage roles)
//   DELETE /guilds/:guild_id/members/:user_id/roles/:role_id   removes it (manage roles)
//   PATCH  /guilds/:guild_id/members/:user_id       {"timeout_until"} (timeout; UTC with milliseconds)
//   DELETE /guilds/:guild_id/members/:user_id       kicks (kick; 404 when not a member)
//   PUT    /guilds/:guild_id/bans/:user_id          {"reason", "delete_days"}: bans and removes (ban)
//   POST   /guilds/:guild_id/emojis                 multipart "file" and "name" (server settings)
//   DELETE /guilds/:guild_id/emojis/:emoji_id       (server settings; 404 when gone)
//   POST   /guilds/:guild_id/roles                  {"name", "color", "permissions", "hoist"} (manage roles)
//   GET    /guilds/:guild_id/automod                its settings (server settings)
//   GET    /guilds/:guild_id/audit-log              its entries, newest first (server settings)
// Kicks and bans send GUILD_MEMBER_REMOVE to the members and to the removed
// member's own sessions (with GUILD_DELETE); role and timeout changes send
// ROLE_CREATE, GUILD_MEMBER_UPDATE.
#include "areas/guild_admin/guild_admin_rules.h"
#include "areas/guild_admin/guild_admin_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/multipart_form.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

// Every access to this area's state goes through here, because the first call copies the seed's
// invites and automod settings into it. The flag keeps later calls from copying them again, which
// would undo revocations and use counts made since. Invites without a code are skipped, as the
// code is their key.
GuildAdminState& guildAdminState(Store& store) {
  GuildAdminState& state = store.area<GuildAdminState>();
  if (state.seeded) return state;
  state.seeded = true;
  const Json& seed = member(store.doc(), "guild_admin");
  for (const Json& invite : member(seed, "invites"))
    if (!text(invite, "code").isEmpty()) state.invites[text(invite, "code")] = invite;
  // The keys are guild ids, which is how adminAutomod looks the settings up.
  const Json& automodSeed = member(seed, "automod");
  if (automodSeed.is_object())
    for (auto it = automodSeed.begin(); it != automodSeed.end(); ++it) state.automod[QString::fromStdString(it.key())] = it.value();
  return state;
}

// Gives the error code for an invite that can no longer be used, or an empty string for a usable
// one. The first reason found wins, so a revoked invite that has also expired reports
// "invite_revoked".
QString inviteRefusal(const Json& invite, const QString& now) {
  if (member(invite, "revoked") == true) return QStringLiteral("invite_revoked");
  const QString expires = text(invite, "expires_at");
  // The times are compared as text, which follows time order only while both are written in the
  // same ISO form. An invite expiring exactly now still passes.
  if (!expires.isEmpty() && expires < now) return QStringLiteral("invite_expired");
  // A missing or non-numeric limit becomes 0, which means no limit. With max_uses 5, an invite
  // used 4 times passes and one used 5 times is refused.
  const qint64 max = member(invite, "max_uses").is_number() ? member(invite, "max_uses").get<qint64>() : 0;
  const qint64 uses = member(invite, "uses").is_number() ? member(invite, "uses").get<qint64>() : 0;
  if (max > 0 && uses >= max) return QStringLiteral("invite_maxed");
  return {};
}

// Spends one use of an invite and returns its guild id; adding the member is left to the caller.
// An empty result has two meanings, told apart by the refusal: empty for an unknown code or a
// guild that is gone, otherwise the reason from inviteRefusal. A refused invite's count stays as
// it was.
QString useGuildAdminInvite(Store& store, const QString& code, QString* refusal) {
  GuildAdminState& state = guildAdminState(store);
  auto it = state.invites.find(code);
  if (it == state.invites.end() || !store.guild(text(it->second, "guild_id"))) {
    if (refusal) refusal->clear();
    return {};
  }
  const QString why = inviteRefusal(it->second, nowIso());
  if (!why.isEmpty()) {
    if (refusal) *refusal = why;
    return {};
  }
  const qint64 uses = member(it->second, "uses").is_number() ? member(it->second, "uses").get<qint64>() : 0;
  it->second["uses"] = uses + 1;
  return text(it->second, "guild_id");
}

// Adds one entry at the end of the guild's log, so the log is stored oldest first and
// adminAuditLog turns it round. The reason key is present only when a reason was given.
void appendGuildAudit(Store& store, const QString& guildId, const QString& actorId, const QString& action,
                      const QString& targetId, const QString& reason) {
  // Indexing creates an empty value for a guild without a log, which the next line turns into an
  // array.
  Json& log = guildAdminState(store).audit[guildId];
  if (!log.is_array()) log = Json::array();
  Json entry = {{"id", utf8(store.newId())},
                {"action", utf8(action)},
                {"actor_id", utf8(actorId)},
                {"target_id", utf8(targetId)},
                {"created_at", utf8(nowIso())}};
  if (!reason.isEmpty()) entry["reason"] = utf8(reason);
  log.push_back(std::move(entry));
}

namespace {

Reply adminUnknownThing(const char* what) { return Reply::notFound(QStringLiteral("Unknown %1.").arg(QLatin1String(what))); }

// The result points into the guild's live member list, so writing through it changes the store. Do
// not keep it across an insertion into that list or a removal from it, such as adminRemoveMember
// makes.
Json* adminMemberRecord(Store& store, const QString& guildId, const QString& userId) {
  for (Json& m : store.members(guildId))
    if (text(m, "user_id") == userId) return &m;
  return nullptr;
}

// Works on a copy, so that the guild id and the public user go out with the event but never end up
// in the stored member record.
Json adminMemberEvent(Store& store, const QString& guildId, const Json& record) {
  Json event = record;
  event["guild_id"] = utf8(guildId);
  event["user"] = store.publicUser(text(record, "user_id"));
  return event;
}

// Takes a member out of the guild; the members and the removed member's own
// sessions are told.
void adminRemoveMember(DevService& service, const QString& guildId, const QString& userId) {
  Store& store = service.store();
  // The audience is taken before the removal; afterwards the list would no longer hold the removed
  // member, who must be told too.
  QStringList audience = store.memberIds(guildId);
  Json& members = store.members(guildId);
  for (auto it = members.begin(); it != members.end(); ++it)
    if (text(*it, "user_id") == userId) {
      // Erasing invalidates the iterator, so the loop has to stop here.
      members.erase(it);
      break;
    }
  if (!audience.contains(userId)) audience << userId;
  service.gateway().dispatch(QStringLiteral("GUILD_MEMBER_REMOVE"),
                             Json{{"guild_id", utf8(guildId)}, {"user", store.publicUser(userId)}}, audience);
  // Only the removed user gets this second event, which makes the guild disappear from their
  // sessions; the others just lose a member.
  service.gateway().dispatch(QStringLiteral("GUILD_DELETE"), Json{{"id", utf8(guildId)}}, {userId});
}

// Builds the whole guild as one JSON value, stores a copy, adds the caller as its first member,
// and then uses the same value for both the event and the reply.
Reply adminCreateGuild(RequestContext& ctx) {
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  const QString name = text(ctx.body, "name").trimmed();
  if (!validGuildName(name)) return Reply::badRequest(QStringLiteral("A server name of up to 100 characters is required."));
  Store& store = ctx.service.store();
  const QString id = store.newId();
  const QStringList names = templateChannels(text(ctx.body, "template"));
  Json channels = Json::array();
  auto channel = [&](const QString& channelName, const char* type, int position) {
    if (channelName.isEmpty()) return;
    channels.push_back(Json{{"id", utf8(store.newId())},
                            {"guild_id", utf8(id)},
                            {"type", type},
                            {"name", utf8(channelName)},
                            {"position", position}});
  };
  // value() gives an empty string past the end of the list, and the lambda skips empty names. A
  // template with a single name therefore yields one text channel and no voice channel, without a
  // range check here.
  channel(names.value(0), "text", 0);
  channel(names.value(1), "text", 1);
  channel(names.value(2), "voice", 2);
  // The @everyone role carries the guild's own id. adminMemberRole relies on that to recognise it,
  // so the two ids must stay equal.
  Json guild = {{"id", utf8(id)},
                {"name", utf8(name)},
                {"icon_url", nullptr},
                {"owner_id", utf8(ctx.userId)},
                {"description", ""},
                {"features", Json::array()},
                {"roles", Json::array({Json{{"id", utf8(id)}, {"name", "@everyone"}, {"permissions", "66027"}, {"color", ""}}})},
                {"channels", channels},
                {"emojis", Json::array()}};
  store.doc()["guilds"].push_back(guild);
  // The owner needs a member record like anyone else: the handlers find people through the member
  // list, while ownership itself is held in owner_id.
  store.members(id).push_back(
      Json{{"user_id", utf8(ctx.userId)}, {"roles", Json::array()}, {"nick", nullptr}, {"joined_at", utf8(nowIso())}});
  appendGuildAudit(store, id, ctx.userId, QStringLiteral("guild_create"), id);
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_CREATE"), guild, {ctx.userId});
  return Reply::json(guild);
}

// There are two ways to be allowed: the caller's own member record has manage_appearance set to
// true, or the caller holds the server settings permission. Someone outside the guild gets the
// same 404 as for a guild that does not exist.
Reply adminUploadIcon(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString guildId = ctx.param("guild_id");
  Json* guild = store.guild(guildId);
  if (!guild || !store.isMember(guildId, ctx.userId)) return adminUnknownThing("guild");
  const Json* self = adminMemberRecord(store, guildId, ctx.userId);
  const bool appearance = self && member(*self, "manage_appearance") == true;
  if (!appearance) {
    auto allowed = requireGuildPermission(ctx, kPermissionServerSettings);
    if (!allowed) return allowed.refusal();
  }
  QByteArray file;
  QByteArray filename;
  // If several parts are called "file", the last one wins, and its name is taken along with its
  // bytes.
  for (const MultipartPart& part : multipartParts(ctx.header("content-type"), ctx.rawBody))
    if (part.name == "file") {
      file = part.value;
      filename = part.filename;
    }
  if (file.isEmpty()) return Reply::badRequest(QStringLiteral("A file is required."));
  // Exactly 8 MiB, 8388608 bytes, is still accepted; one byte more is not.
  if (file.size() > 8 * 1024 * 1024) return Reply::error(413, QStringLiteral("file_too_large"), QStringLiteral("An icon is at most 8 MiB."));
  // This stands before the first change to the state, so a refused picture leaves the old icon and
  // its address in place.
  if (ctx.service.knobs().flag(QStringLiteral("moderation")))
    return Reply::error(422, QStringLiteral("image_rejected"), QStringLiteral("This picture was not accepted."));
  // The bytes and type are kept here and the guild record gets only an address. The version in it
  // comes from one counter shared by all guilds and grows with each upload, so a replaced icon has
  // a new address and a client that caches by address fetches it again.
  GuildAdminState& state = guildAdminState(store);
  state.icons[guildId] = file;
  // The type follows the ending of the uploaded file's name, with JPEG for any other ending.
  state.iconTypes[guildId] = filename.endsWith(".png") ? "image/png" : filename.endsWith(".gif") ? "image/gif"
                             : filename.endsWith(".webp") ? "image/webp" : "image/jpeg";
  (*guild)["icon_url"] = utf8(QStringLiteral("/api/v1/guild-icons/%1?v=%2").arg(guildId).arg(++state.iconVersion));
  appendGuildAudit(store, guildId, ctx.userId, QStringLiteral("guild_update"), guildId);
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_UPDATE"), *guild, store.memberIds(guildId));
  return Reply::json(*guild);
}

// Serves what adminUploadIcon stored. The "v" part of the address is not read, so an older address
// also gives the current icon.
Reply adminIconFile(RequestContext& ctx) {
  GuildAdminState& state = guildAdminState(ctx.service.store());
  const QString guildId = ctx.param("guild_id");
  auto it = state.icons.find(guildId);
  if (it == state.icons.end()) return adminUnknownThing("icon");
  return Reply::raw(200, it->second, state.iconTypes[guildId]);
}

// Needs only a code and a guild id; the channel is added if it can be found. "valid" is fixed at
// true, so callers must have dealt with refused invites beforehand.
Json adminInvitePreview(Store& store, const Json& invite) {
  const QString guildId = text(invite, "guild_id");
  Json* guild = store.guild(guildId);
  Json out = {{"code", member(invite, "code")}, {"valid", true}};
  if (guild)
    out["guild"] = Json{{"id", member(*guild, "id")},
                        {"name", member(*guild, "name")},
                        {"icon_url", member(*guild, "icon_url")},
                        {"banner_url", member(*guild, "banner_url")},
                        {"description", member(*guild, "description")}};
  if (Json* channel = store.channel(text(invite, "channel_id")))
    out["channel"] = Json{{"id", member(*channel, "id")}, {"name", member(*channel, "name")}};
  const QStringList members = store.memberIds(guildId);
  qint64 online = 0;
  // Any status other than "offline" counts as present. If three members have the statuses
  // "online", "idle" and "offline", the count is 2.
  for (const Json& p : store.presences())
    if (members.contains(text(p, "user_id")) && text(p, "status") != QLatin1String("offline")) ++online;
  out["approximate_member_count"] = members.size();
  out["approximate_presence_count"] = online;
  out["inviter"] = store.publicUser(text(invite, "inviter_id"));
  return out;
}

// Looking at an invite does not spend a use; that happens in useGuildAdminInvite. This area's own
// invites are tried first, and a code whose guild is gone falls through to the seeded codes below.
Reply adminPreviewInvite(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString code = ctx.param("code");
  GuildAdminState& state = guildAdminState(store);
  auto it = state.invites.find(code);
  if (it != state.invites.end() && store.guild(text(it->second, "guild_id"))) {
    const QString why = inviteRefusal(it->second, nowIso());
    if (!why.isEmpty()) return Reply::error(410, why, QStringLiteral("This invite can no longer be used."));
    return Reply::json(adminInvitePreview(store, it->second));
  }
  // The codes the community area seeds lead to their guild too.
  const QString seeded = text(member(member(member(store.doc(), "community"), "invites"), utf8(code)));
  // Such a code maps straight to a guild id, with no record that could expire or run out, so a
  // bare invite of two fields is put together for the preview.
  if (!seeded.isEmpty() && store.guild(seeded))
    return Reply::json(adminInvitePreview(store, Json{{"code", utf8(code)}, {"guild_id", utf8(seeded)}}));
  return adminUnknownThing("invite");
}

// The channel must be visible to the caller before the invite permission is looked at, and that
// permission is checked for this channel, not for the guild as a whole. A channel outside any
// guild is answered as unknown.
Reply adminCreateInvite(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (!channel->guild) return adminUnknownThing("channel");
  const QString guildId = text(*channel->guild, "id");
  Store& store = ctx.service.store();
  if (!holdsChannelPermission(store, channel->id, ctx.userId, kPermissionInvite))
    return Reply::forbidden(QStringLiteral("Missing permission."));
  // Codes are letters and digits only, as the client's invite links allow.
  const QString code = QStringLiteral("inv") + QString::number(store.newId().toLongLong(), 36);
  // The code is a fresh id in base 36 behind "inv": an id of 46 would give "inv1a". A max_uses
  // that is missing or not a number is stored as 0, which inviteRefusal reads as unlimited.
  Json invite = {{"code", utf8(code)},
                 {"guild_id", utf8(guildId)},
                 {"channel_id", utf8(channel->id)},
                 {"inviter_id", utf8(ctx.userId)},
                 {"uses", 0},
                 {"max_uses", member(ctx.body, "max_uses").is_number() ? member(ctx.body, "max_uses") : Json(0)},
                 {"expires_at", nullptr},
                 {"revoked", false},
                 {"created_at", utf8(nowIso())}};
  guildAdminState(store).invites[code] = invite;
  appendGuildAudit(store, guildId, ctx.userId, QStringLiteral("invite_create"), code);
  return Reply::json(invite);
}

// Revoked invites are hidden, but expired and used-up ones are still listed. The map holds the
// invites of all guilds, hence the filter by guild id.
Reply adminListInvites(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  Json out = Json::array();
  for (const auto& [code, invite] : guildAdminState(store).invites) {
    if (text(invite, "guild_id") != guild->id || member(invite, "revoked") == true) continue;
    // A copy, so the inviter's public profile is looked up afresh for each answer and not saved
    // with the invite.
    Json row = invite;
    row["inviter"] = store.publicUser(text(invite, "inviter_id"));
    out.push_back(std::move(row));
  }
  return Reply::json(out);
}

Reply adminRevokeInvite(RequestContext& ctx) {
  Store& store = ctx.service.store();
  GuildAdminState& state = guildAdminState(store);
  auto it = state.invites.find(ctx.param("code"));
  if (it == state.invites.end() || member(it->second, "revoked") == true) return adminUnknownThing("invite");
  const QString guildId = text(it->second, "guild_id");
  // Someone outside the guild gets the same answer as for an unknown code, so the reply does not
  // reveal that the invite exists.
  if (!store.isMember(guildId, ctx.userId)) return adminUnknownThing("invite");
  // This route carries only the code, so the invite's guild is put among the parameters for the
  // permission check that follows, as the other routes have it in their path.
  ctx.params.insert(QStringLiteral("guild_id"), guildId);
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  // The invite is marked and not erased, so that a later preview can answer 410 "invite_revoked"
  // instead of 404. Revoking it a second time gives 404.
  it->second["revoked"] = true;
  appendGuildAudit(store, guildId, ctx.userId, QStringLiteral("invite_delete"), it->first);
  return Reply::noContent();
}

// Serves both adding and removing a role; the routes differ only in the flag.
Reply adminMemberRole(RequestContext& ctx, bool add) {
  auto guild = requireGuildPermission(ctx, kPermissionManageRoles);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  const QString userId = ctx.param("user_id");
  const QString roleId = ctx.param("role_id");
  Json* record = adminMemberRecord(store, guild->id, userId);
  if (!record) return adminUnknownThing("member");
  bool known = false;
  // The role must be one of this guild's own. The @everyone role, whose id is the guild's, is
  // refused as unknown because it is not handed out to single members.
  for (const Json& r : member(*guild->record, "roles")) known = known || text(r, "id") == roleId;
  if (!known || roleId == guild->id) return adminUnknownThing("role");
  // The list is rebuilt without the role, which is then appended when adding, so a role can never
  // be held twice. From [A, B], adding A gives [B, A] and removing A gives [B]. Repeating either
  // request also succeeds, and is logged and announced again.
  Json roles = Json::array();
  for (const Json& r : member(*record, "roles"))
    if (text(r) != roleId) roles.push_back(r);
  if (add) roles.push_back(utf8(roleId));
  (*record)["roles"] = std::move(roles);
  appendGuildAudit(store, guild->id, ctx.userId, QStringLiteral("member_role_update"), userId);
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_MEMBER_UPDATE"), adminMemberEvent(store, guild->id, *record),
                                 store.memberIds(guild->id));
  return Reply::noContent();
}

Reply adminTimeoutMember(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionTimeout);
  if (!guild) return guild.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  Store& store = ctx.service.store();
  const QString userId = ctx.param("user_id");
  Json* record = adminMemberRecord(store, guild->id, userId);
  if (!record) return adminUnknownThing("member");
  const QString until = text(ctx.body, "timeout_until");
  // The check needs the current time because only a future moment is accepted; the text is then
  // stored just as it was sent.
  if (!validTimeoutUntil(until, nowIso()))
    return Reply::badRequest(QStringLiteral("\"timeout_until\" is a future UTC time with milliseconds."));
  (*record)["timeout_until"] = utf8(until);
  appendGuildAudit(store, guild->id, ctx.userId, QStringLiteral("member_timeout"), userId);
  // Built after the change, so that both the members and the caller see the new timeout.
  const Json event = adminMemberEvent(store, guild->id, *record);
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_MEMBER_UPDATE"), event, store.memberIds(guild->id));
  return Reply::json(event);
}

// Checks membership first and ownership second, so nothing is touched when either fails.
// adminRemoveMember writes no audit entry; each caller adds its own, which is how a kick and a ban
// stay distinct in the log.
Reply adminKickMember(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionKick);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  const QString userId = ctx.param("user_id");
  if (!adminMemberRecord(store, guild->id, userId)) return adminUnknownThing("member");
  if (userId == text(*guild->record, "owner_id")) return Reply::forbidden(QStringLiteral("The owner cannot be removed."));
  adminRemoveMember(ctx.service, guild->id, userId);
  appendGuildAudit(store, guild->id, ctx.userId, QStringLiteral("member_kick"), userId);
  return Reply::noContent();
}

Reply adminBanMember(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionBan);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  const QString userId = ctx.param("user_id");
  // The target has to be a known user but not a member, so someone can be banned before ever
  // joining.
  if (!store.user(userId)) return adminUnknownThing("user");
  if (userId == text(*guild->record, "owner_id")) return Reply::forbidden(QStringLiteral("The owner cannot be banned."));
  const QString reason = text(ctx.body, "reason");
  // Bans are held per guild and keyed by user id, so banning someone again replaces the earlier
  // reason and time.
  Json& bans = guildAdminState(store).bans[guild->id];
  if (!bans.is_object()) bans = Json::object();
  bans[utf8(userId)] = Json{{"reason", utf8(reason)}, {"created_at", utf8(nowIso())}};
  // For someone who is not a member only the ban is recorded, and no removal events go out.
  if (adminMemberRecord(store, guild->id, userId)) adminRemoveMember(ctx.service, guild->id, userId);
  appendGuildAudit(store, guild->id, ctx.userId, QStringLiteral("member_ban"), userId, reason);
  return Reply::noContent();
}

Reply adminAddEmoji(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  QByteArray file;
  QString name;
  // The form's parts may come in any order, so both are collected before either is checked.
  for (const MultipartPart& part : multipartParts(ctx.header("content-type"), ctx.rawBody)) {
    if (part.name == "file") file = part.value;
    if (part.name == "name") name = QString::fromUtf8(part.value);
  }
  if (!validEmojiName(name))
    return Reply::badRequest(QStringLiteral("An emoji name is 2 to 32 letters, digits or underscores."));
  // The limit is inclusive: 262144 bytes are still accepted.
  if (file.isEmpty() || file.size() > 256 * 1024)
    return Reply::error(413, QStringLiteral("file_too_large"), QStringLiteral("An emoji is at most 256 KiB."));
  Store& store = ctx.service.store();
  Json emoji = {{"id", utf8(store.newId())}, {"name", utf8(name)}, {"guild_id", utf8(guild->id)}};
  // arrayAt hands back the array inside the guild record. The new emoji has to be in it before the
  // event below, which sends the complete list and not just the addition.
  arrayAt(*guild->record, "emojis").push_back(emoji);
  appendGuildAudit(store, guild->id, ctx.userId, QStringLiteral("emoji_create"), text(emoji, "id"));
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_EMOJIS_UPDATE"),
                                 Json{{"guild_id", utf8(guild->id)}, {"emojis", member(*guild->record, "emojis")}},
                                 store.memberIds(guild->id));
  return Reply::json(emoji);
}

Reply adminDeleteEmoji(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  Json& emojis = arrayAt(*guild->record, "emojis");
  const QString id = ctx.param("emoji_id");
  for (auto it = emojis.begin(); it != emojis.end(); ++it)
    if (text(*it, "id") == id) {
      // Returning straight after the erase matters, since the iterator is no longer valid. If the
      // loop ends without a match, the emoji was already gone.
      emojis.erase(it);
      appendGuildAudit(ctx.service.store(), guild->id, ctx.userId, QStringLiteral("emoji_delete"), id);
      return Reply::noContent();
    }
  return adminUnknownThing("emoji");
}

Reply adminCreateRole(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionManageRoles);
  if (!guild) return guild.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  bool ok = false;
  const QString permissions = text(ctx.body, "permissions");
  // Only the success flag is used: the text must be a decimal number that fits 64 unsigned bits,
  // so an empty string fails. It is stored as text, because JSON readers that hold numbers as
  // doubles lose precision above 2^53.
  permissions.toULongLong(&ok);
  if (!ok) return Reply::badRequest(QStringLiteral("Permissions are a decimal text."));
  const QString name = text(ctx.body, "name");
  // Trimming serves the emptiness test only; a name with spaces around it is stored as sent.
  if (name.trimmed().isEmpty() || name.size() > 100) return Reply::badRequest(QStringLiteral("A role name is required."));
  Store& store = ctx.service.store();
  // The position is the number of roles before this one is added, so the first role made in a new
  // guild, which has only @everyone, gets 1.
  Json role = {{"id", utf8(store.newId())},
               {"name", utf8(name)},
               {"color", utf8(text(ctx.body, "color"))},
               {"permissions", utf8(permissions)},
               {"hoist", member(ctx.body, "hoist") == true},
               {"position", member(*guild->record, "roles").size()}};
  arrayAt(*guild->record, "roles").push_back(role);
  appendGuildAudit(store, guild->id, ctx.userId, QStringLiteral("role_create"), text(role, "id"));
  ctx.service.gateway().dispatch(QStringLiteral("ROLE_CREATE"), Json{{"guild_id", utf8(guild->id)}, {"role", role}},
                                 store.memberIds(guild->id));
  return Reply::json(role);
}

// A guild without settings gets a disabled default, made for the reply and not stored.
Reply adminAutomod(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  auto& settings = guildAdminState(ctx.service.store()).automod;
  auto it = settings.find(guild->id);
  return Reply::json(it != settings.end() ? it->second
                                          : Json{{"enabled", false}, {"blocked_words", Json::array()}, {"rules", Json::array()}});
}

Reply adminAuditLog(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  // Indexing creates an empty value for a guild that has no log yet; the array check below then
  // leads to an empty list.
  const Json& log = guildAdminState(store).audit[guild->id];
  Json out = Json::array();
  if (log.is_array())
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      Json entry = *it;
      // The actor is looked up when the log is read and added to a copy, so old entries show the
      // user's present profile.
      entry["actor"] = store.publicUser(text(*it, "actor_id"));
      out.push_back(std::move(entry));
    }
  return Reply::json(out);
}

// The area has to be added to the store before any handler runs, since guildAdminState fetches it
// from there.
RouteModule guildAdminRoutes("guild_admin", [](DevService& s) {
  s.store().addArea<GuildAdminState>();
  s.api("POST", "/guilds", adminCreateGuild);
  s.api("POST", "/guilds/:guild_id/icon", adminUploadIcon);
  // Public, unlike the other routes here, so that an icon can be loaded by its address alone,
  // without signing in.
  s.api("GET", "/guild-icons/:guild_id", adminIconFile, Access::Public);
  s.api("GET", "/invites/:code", adminPreviewInvite);
  s.api("POST", "/channels/:channel_id/invites", adminCreateInvite);
  s.api("GET", "/guilds/:guild_id/invites", adminListInvites);
  s.api("DELETE", "/invites/:code", adminRevokeInvite);
  s.api("PUT", "/guilds/:guild_id/members/:user_id/roles/:role_id", [](RequestContext& ctx) { return adminMemberRole(ctx, true); });
  s.api("DELETE", "/guilds/:guild_id/members/:user_id/roles/:role_id",
        [](RequestContext& ctx) { return adminMemberRole(ctx, false); });
  s.api("PATCH", "/guilds/:guild_id/members/:user_id", adminTimeoutMember);
  s.api("DELETE", "/guilds/:guild_id/members/:user_id", adminKickMember);
  s.api("PUT", "/guilds/:guild_id/bans/:user_id", adminBanMember);
  s.api("POST", "/guilds/:guild_id/emojis", adminAddEmoji);
  s.api("DELETE", "/guilds/:guild_id/emojis/:emoji_id", adminDeleteEmoji);
  s.api("POST", "/guilds/:guild_id/roles", adminCreateRole);
  s.api("GET", "/guilds/:guild_id/automod", adminAutomod);
  s.api("GET", "/guilds/:guild_id/audit-log", adminAuditLog);
});

}  // namespace

}  // namespace kivora::devservice
