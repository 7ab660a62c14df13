// The account's notification preferences of one server or one channel, and
// the mute of a channel:
//   PATCH  /guilds/:guild_id/notification-settings     the changed keys ("level",
//          "mute_for", "suppress_everyone", "notify_golive") -> the stored preferences
//   PATCH  /channels/:channel_id/notification-settings the same for a channel
//   DELETE /channels/:channel_id/mute                  ends the channel's mute;
//          404 when it is not muted
// "mute_for" other than "off" mutes the channel (or the server); "off" ends a
// server's mute, while a channel's mute ends only with the DELETE, as the
// service does it. The account's other sessions hear USER_GUILD_SETTINGS_UPDATE.
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"

#include <map>

namespace kivora::devservice {

namespace {

struct NotificationScopeState {
  static constexpr const char* kName = "notification_scopes";
  // By user id, then by server or channel id.
  std::map<QString, std::map<QString, Json>> scopes;
  // User id + ":" + channel id of the muted channels.
  std::map<QString, bool> mutedChannels;

  Json toJson() const {
    Json out = Json::object();
    for (const auto& [user, byId] : scopes) {
      Json records = Json::object();
      for (const auto& [id, record] : byId) records[utf8(id)] = record;
      out[utf8(user)] = std::move(records);
    }
    Json muted = Json::array();
    for (const auto& [key, on] : mutedChannels)
      if (on) muted.push_back(utf8(key));
    return Json{{"scopes", out}, {"muted_channels", muted}};
  }
};

Reply store(RequestContext& ctx, const QString& id, bool channel) {
  NotificationScopeState& state = ctx.service.store().area<NotificationScopeState>();
  Json& record = state.scopes[ctx.userId][id];
  if (!record.is_object()) record = Json::object();
  for (auto it = ctx.body.begin(); it != ctx.body.end(); ++it) record[it.key()] = it.value();
  const Json& muteFor = member(ctx.body, "mute_for");
  if (muteFor.is_string()) {
    const bool off = text(ctx.body, "mute_for") == QLatin1String("off");
    if (channel && !off) state.mutedChannels[ctx.userId + QLatin1Char(':') + id] = true;
  }
  Json event = record;
  event[channel ? "channel_id" : "guild_id"] = utf8(id);
  ctx.service.gateway().dispatch(QStringLiteral("USER_GUILD_SETTINGS_UPDATE"), event, {ctx.userId});
  return Reply::json(record);
}

Reply patchGuild(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  return store(ctx, guild->id, false);
}

Reply patchChannel(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  return store(ctx, channel->id, true);
}

Reply unmuteChannel(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  NotificationScopeState& state = ctx.service.store().area<NotificationScopeState>();
  const QString key = ctx.userId + QLatin1Char(':') + channel->id;
  const auto it = state.mutedChannels.find(key);
  if (it == state.mutedChannels.end() || !it->second)
    return Reply::notFound(QStringLiteral("The channel is not muted."));
  state.mutedChannels.erase(it);
  return Reply::noContent();
}

RouteModule notificationScopeRoutes("notification_scopes", [](DevService& s) {
  s.store().addArea<NotificationScopeState>();
  s.api("PATCH", "/guilds/:guild_id/notification-settings", patchGuild);
  s.api("PATCH", "/channels/:channel_id/notification-settings", patchChannel);
  s.api("DELETE", "/channels/:channel_id/mute", unmuteChannel);
});

}  // namespace

}  // namespace kivora::devservice
