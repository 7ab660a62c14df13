/*
 * Resolves what a handler needs from the store or the request, and returns either that or a ready
 * refusal through the implicit constructors of Checked. The caller comes from ctx.userId, the
 * guild or channel id from the route. requireChannelPermission builds on requireVisibleChannel, so
 * visibility is settled before permission bits are looked at.
 */
#include "core/guards.h"

#include "core/dev_service.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

Reply unknownChannel() { return Reply::notFound(QStringLiteral("Unknown channel.")); }
Reply missingPermission() { return Reply::forbidden(QStringLiteral("Missing permission.")); }

}  // namespace

Checked<Json*> requireUser(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("No such user."));
  return user;
}

Checked<Json*> requireObjectBody(RequestContext& ctx) {
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  return &ctx.body;
}

Checked<ChannelAccess> requireVisibleChannel(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString id = ctx.param(QStringLiteral("channel_id"));
  if (!canSeeChannel(store, id, ctx.userId)) return unknownChannel();
  return ChannelAccess{id, store.channel(id), guildOfChannel(store, id)};
}

Checked<GuildAccess> requireGuildPermission(RequestContext& ctx, quint64 bits) {
  Store& store = ctx.service.store();
  const QString id = ctx.param(QStringLiteral("guild_id"));
  Json* guild = store.guild(id);
  // A missing guild and a non-member share one answer, so the reply does not reveal that the guild
  // exists.
  if (!guild || !store.isMember(id, ctx.userId)) return Reply::notFound(QStringLiteral("Unknown guild."));
  if (bits && !holdsGuildPermission(store, id, ctx.userId, bits)) return missingPermission();
  return GuildAccess{id, guild};
}

Checked<ChannelAccess> requireChannelPermission(RequestContext& ctx, quint64 bits) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel;
  // A visible direct message has no guild, and the permission check below dereferences that
  // pointer.
  if (!channel->guild) return unknownChannel();
  if (!holdsGuildPermission(ctx.service.store(), text(*channel->guild, "id"), ctx.userId, bits))
    return missingPermission();
  return channel;
}

}  // namespace kivora::devservice
