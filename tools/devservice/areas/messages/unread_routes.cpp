// The account's unread summary, from its read states:
//   GET /users/@me/unread-summary
// {"badge_count", "by_channel": [{"id", "unread", "mentions", "badge_count"}]} over every channel the
// caller can see that has messages after its read marker (its own messages do not count). A guild
// channel counts towards the badge by its mentions, a direct message by every unread message.
#include "core/dev_service.h"
#include "core/route_module.h"
#include "store/community_rules.h"

#include <QHash>

namespace kivora::devservice {

namespace {

bool readAfter(const QString& a, const QString& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

Reply unreadSummary(RequestContext& ctx) {
  Store& store = ctx.service.store();
  QHash<QString, QString> readUpTo;
  for (const Json& s : store.readStatesOf(ctx.userId)) readUpTo.insert(text(s, "channel_id"), text(s, "last_read_id"));
  Json byChannel = Json::array();
  qint64 badge = 0;
  const Json& all = store.doc()["messages"];
  for (auto it = all.begin(); it != all.end(); ++it) {
    const QString channelId = QString::fromStdString(it.key());
    if (!canSeeChannel(store, channelId, ctx.userId) ||
        !holdsChannelPermission(store, channelId, ctx.userId, kPermissionView))
      continue;
    const QString last = readUpTo.value(channelId);
    qint64 unread = 0;
    qint64 mentions = 0;
    for (const Json& m : it.value()) {
      if (!text(m, "thread_root_id").isEmpty() || text(member(m, "author"), "id") == ctx.userId) continue;
      if (!last.isEmpty() && !readAfter(text(m, "id"), last)) continue;
      ++unread;
      bool mentioned = member(m, "mention_everyone") == Json(true);
      for (const Json& id : member(m, "mentions"))
        if (text(id) == ctx.userId) mentioned = true;
      if (mentioned) ++mentions;
    }
    if (unread == 0) continue;
    const qint64 count = guildOfChannel(store, channelId) ? mentions : unread;
    badge += count;
    byChannel.push_back(
        Json{{"id", utf8(channelId)}, {"unread", unread}, {"mentions", mentions}, {"badge_count", count}});
  }
  return Reply::json(Json{{"badge_count", badge}, {"by_channel", std::move(byChannel)}});
}

RouteModule unreadSummaryRoutes("unread_summary",
                                [](DevService& s) { s.api("GET", "/users/@me/unread-summary", unreadSummary); });

}  // namespace

}  // namespace kivora::devservice
