// One guild and what its pages load beside the channels:
//   GET /guilds/:guild_id          the guild as its members see it; a previewable guild also to
//                                  people outside it
//   GET /guilds/:guild_id/emojis   its custom emojis (the seed's "emojis", else none)
// (its scheduled events: areas/events)
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

Reply guildDetails(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString id = ctx.param(QStringLiteral("guild_id"));
  Json* record = store.guild(id);
  if (!record || (!store.isMember(id, ctx.userId) && !previewableGuild(*record)))
    return Reply::notFound(QStringLiteral("Unknown guild."));
  return Reply::json(*record);
}

Reply guildList(RequestContext& ctx, const char* key) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  const Json& list = member(*guild->record, key);
  return Reply::json(list.is_array() ? list : Json::array());
}

RouteModule guildDetailsRoutes("guild_details", [](DevService& s) {
  s.api("GET", "/guilds/:guild_id", guildDetails);
  s.api("GET", "/guilds/:guild_id/emojis", [](RequestContext& ctx) { return guildList(ctx, "emojis"); });
});

}  // namespace

}  // namespace kivora::devservice
