// Message search:
//   GET /search?q=&guild_id=&channel_id=&author_id=&has=&before=&after=&cursor=&limit=
//   {"messages", "total", "next_before"}: the messages of channels the caller can see (of one
//   guild with "guild_id", direct messages included without), newest first, whose content holds
//   "q" (case-insensitive; every message for an empty "q"). "has" takes "link", "file", "image",
//   "video", "audio" or "embed"; "before"/"after" are message ids. A page holds "limit" (25, at most
//   100) messages older than "cursor"; "next_before" is the cursor of the next page, absent on the
//   last. "total" counts every match.
#include "core/dev_service.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

constexpr int kSearchPage = 25;
constexpr int kSearchMaxPage = 100;

bool searchIdAfter(const QString& a, const QString& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

bool searchHas(const Json& m, const QString& has) {
  if (has.isEmpty()) return true;
  if (has == QLatin1String("link"))
    return text(m, "content").contains(QLatin1String("http://")) ||
           text(m, "content").contains(QLatin1String("https://"));
  if (has == QLatin1String("embed")) return member(m, "embeds").is_array() && !member(m, "embeds").empty();
  const Json& files = member(m, "attachments");
  if (!files.is_array() || files.empty()) return false;
  if (has == QLatin1String("file")) return true;
  for (const Json& a : files)
    if (text(a, "content_type").startsWith(has + QLatin1Char('/'))) return true;
  return false;
}

Reply search(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString q = ctx.queryValue(QStringLiteral("q")).trimmed();
  const QString guildId = ctx.queryValue(QStringLiteral("guild_id"));
  const QString channelId = ctx.queryValue(QStringLiteral("channel_id"));
  const QString authorId = ctx.queryValue(QStringLiteral("author_id"));
  const QString has = ctx.queryValue(QStringLiteral("has"));
  const QString before = ctx.queryValue(QStringLiteral("before"));
  const QString after = ctx.queryValue(QStringLiteral("after"));
  const QString cursor = ctx.queryValue(QStringLiteral("cursor"));
  bool ok = false;
  int limit = ctx.queryValue(QStringLiteral("limit")).toInt(&ok);
  if (!ok || limit <= 0) limit = kSearchPage;
  limit = std::min(limit, kSearchMaxPage);
  std::vector<const Json*> found;
  const Json& all = store.doc()["messages"];
  for (auto it = all.begin(); it != all.end(); ++it) {
    const QString id = QString::fromStdString(it.key());
    if (!channelId.isEmpty() && id != channelId) continue;
    if (!canSeeChannel(store, id, ctx.userId)) continue;
    if (!guildId.isEmpty()) {
      const Json* guild = guildOfChannel(store, id);
      if (!guild || text(*guild, "id") != guildId) continue;
    }
    for (const Json& m : store.messages(id)) {
      const QString mid = text(m, "id");
      if (!q.isEmpty() && !text(m, "content").contains(q, Qt::CaseInsensitive)) continue;
      if (!authorId.isEmpty() && text(member(m, "author"), "id") != authorId) continue;
      if (!before.isEmpty() && !searchIdAfter(before, mid)) continue;
      if (!after.isEmpty() && !searchIdAfter(mid, after)) continue;
      if (!searchHas(m, has)) continue;
      found.push_back(&m);
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Json* a, const Json* b) { return searchIdAfter(text(*a, "id"), text(*b, "id")); });
  Json page = Json::array();
  qsizetype i = 0;
  if (!cursor.isEmpty())
    while (i < qsizetype(found.size()) && !searchIdAfter(cursor, text(*found[size_t(i)], "id"))) ++i;
  for (; i < qsizetype(found.size()) && qsizetype(page.size()) < limit; ++i) page.push_back(*found[size_t(i)]);
  Json out = {{"messages", page}, {"total", qint64(found.size())}};
  if (i < qsizetype(found.size()) && !page.empty()) out["next_before"] = member(page.back(), "id");
  return Reply::json(out);
}

RouteModule searchRoutes("search", [](DevService& s) { s.api("GET", "/search", search); });

}  // namespace

}  // namespace kivora::devservice
