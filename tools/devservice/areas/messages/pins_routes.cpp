// Pinning a message, for everyone who sees the channel:
//   GET    /channels/:channel_id/pins               the pinned messages, newest first
//   PUT    /channels/:channel_id/pins/:message_id   pins it (manage messages in a guild)
//   DELETE /channels/:channel_id/pins/:message_id   unpins it; 404 when it is not pinned
// Both tell the channel's audience with MESSAGE_UPDATE carrying the message.
#include "areas/messages/messages_rules.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

Reply setPinned(RequestContext& ctx, bool pinned) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Store& store = ctx.service.store();
  if (channel->guild &&
      !holdsGuildPermission(store, text(*channel->guild, "id"), ctx.userId, kPermissionManageMessages))
    return Reply::forbidden(QStringLiteral("Missing permission."));
  Json* message = findMessage(store, channel->id, ctx.param(QStringLiteral("message_id")));
  if (!message) return Reply::notFound(QStringLiteral("Unknown message."));
  if (!pinned && member(*message, "pinned") != Json(true)) return Reply::notFound(QStringLiteral("Not pinned."));
  (*message)["pinned"] = pinned;
  ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_UPDATE"), *message, channel->id);
  return Reply::noContent();
}

Reply pinned(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Json out = Json::array();
  const Json& all = member(member(ctx.service.store().doc(), "messages"), utf8(channel->id));
  if (all.is_array())
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (member(*it, "pinned") == Json(true)) out.push_back(*it);
  return Reply::json(out);
}

RouteModule pinsRoutes("pins", [](DevService& s) {
  s.api("GET", "/channels/:channel_id/pins", pinned);
  s.api("PUT", "/channels/:channel_id/pins/:message_id", [](RequestContext& ctx) { return setPinned(ctx, true); });
  s.api("DELETE", "/channels/:channel_id/pins/:message_id", [](RequestContext& ctx) { return setPinned(ctx, false); });
});

}  // namespace

}  // namespace kivora::devservice
