// A stretch of history around one message, for links and search results:
//   GET /channels/:channel_id/messages/:message_id/context   ?direction ("before" | "after"), ?limit (<= 100)
// Without a direction: up to 25 messages each side of the target, the target
// included; with one: up to 50 strictly before or after it. The answer is
// {"messages", "has_before", "has_after"}, oldest first, thread replies
// included (they belong to the channel's history).
#include "areas/community/community_state.h"
#include "areas/messages/messages_rules.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

constexpr qsizetype kContextEachSide = 25;
constexpr qsizetype kContextPage = 50;
constexpr qsizetype kContextMaxPage = 100;

Reply messageContext(RequestContext& ctx) {
  Store& store = ctx.service.store();
  if (const Json* guild = guildOfChannel(store, ctx.param(QStringLiteral("channel_id")));
      guild && previewableGuild(*guild) && !store.isMember(text(*guild, "id"), ctx.userId))
    return Reply::error(403, QStringLiteral("not_member"), QStringLiteral("Join the guild to read it."),
                        Json{{"not_member", true}, {"guild_id", member(*guild, "id")}});
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (!holdsChannelPermission(store, channel->id, ctx.userId, kPermissionView))
    return Reply::forbidden(QStringLiteral("Missing permission."));
  const QString direction = ctx.queryValue(QStringLiteral("direction"));
  if (!direction.isEmpty() && direction != QLatin1String("before") && direction != QLatin1String("after"))
    return Reply::badRequest(QStringLiteral("\"direction\" is \"before\" or \"after\"."));
  bool ok = false;
  qsizetype limit = ctx.queryValue(QStringLiteral("limit")).toInt(&ok);
  if (!ok || limit <= 0) limit = kContextPage;
  limit = std::min(limit, kContextMaxPage);

  const Json& list = store.messages(channel->id);
  const QString target = ctx.param(QStringLiteral("message_id"));
  qsizetype at = -1;
  for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
    if (text(list[std::size_t(i)], "id") == target) at = i;
  if (at < 0) return Reply::notFound(QStringLiteral("Unknown message."));
  const qsizetype size = qsizetype(list.size());
  qsizetype from = 0;
  qsizetype to = 0;  // one past the last
  if (direction == QLatin1String("before")) {
    to = at;
    from = std::max<qsizetype>(0, to - limit);
  } else if (direction == QLatin1String("after")) {
    from = at + 1;
    to = std::min(size, from + limit);
  } else {
    from = std::max<qsizetype>(0, at - kContextEachSide);
    to = std::min(size, at + kContextEachSide + 1);
  }
  Json messages = Json::array();
  for (qsizetype i = from; i < to; ++i) messages.push_back(list[std::size_t(i)]);
  for (Json& m : messages) showAnnouncementTo(store, m, ctx.userId);
  addThreadSummaries(list, messages);
  return Reply::json(Json{{"messages", std::move(messages)}, {"has_before", from > 0}, {"has_after", to < size}});
}

RouteModule messageContextRoutes("message_context", [](DevService& s) {
  s.api("GET", "/channels/:channel_id/messages/:message_id/context", messageContext);
});

}  // namespace

}  // namespace kivora::devservice
