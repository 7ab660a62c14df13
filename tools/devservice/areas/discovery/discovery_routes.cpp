// The public server directory, its highlights and invite lookups:
//   GET    /discovery/guilds           the directory: the previewable guilds of the
//                                      seed, then 70 made-up servers of every flag;
//                                      "section", "category", "q", "offset", "limit";
//                                      knob "discovery.bad_next_offset" sends the
//                                      next offset as text
//   POST   /destaques/selecionar       the highlight of a slot: "list_top" a house
//                                      highlight of a previewable guild, "content_end"
//                                      an external https one, "empty" one whose
//                                      target is plain http; knob "destaques.token"
//                                      picks the highlight, "destaques.ok" false
//                                      refuses selections and opens
//   POST   /destaques/evento           records {"slot", "channel", "eventToken",
//                                      "type"}; "open" answers the highlight's target
//   GET    /_dev/destaques             the recorded highlight events
//   GET    /invites/:code              an invite: the seed's codes are valid;
//                                      "expired-code", "revoked-code" and "maxed-code"
//                                      are unusable; anything else is 404
//   DELETE /invites/:code              revokes a seed code
#include <QUrlQuery>

#include "areas/community/community_state.h"
#include "areas/discovery/discovery_state.h"
#include "core/dev_service.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

constexpr int kMadeUpServers = 70;
const char* const kCategories[] = {"gaming", "music", "entertainment", "technology", "study", "anime", "community"};
const char* const kSectionsOf[] = {"featured", "new", "fans", "trending"};

// One made-up server; its number decides its flags, so every combination
// turns up in the list.
Json madeUpServer(int n) {
  const QString id = QStringLiteral("9100000000000%1").arg(n, 5, 10, QLatin1Char('0'));
  Json server{{"id", id.toStdString()},
              {"name", QStringLiteral("Directory server %1").arg(n).toStdString()},
              {"description", QStringLiteral("A made-up community number %1 for the directory.").arg(n).toStdString()},
              {"category", kCategories[n % 7]},
              {"section", kSectionsOf[n % 4]},
              {"member_count", 100 + n * 37},
              {"online_count", n * 3},
              {"icon_url", QStringLiteral("/api/v1/files/7000000000000000%1").arg(11 + n % 12).toStdString()},
              {"banner_url", n % 3 == 0 ? "" : "/api/v1/files/700000000000000007"},
              {"joinable", n % 5 != 4},
              {"public_page", n % 2 == 0}};
  if (n % 6 == 1) server["private"] = true;
  if (n % 4 == 2) server["fan_community"] = true;
  if (n % 9 == 3) server["features"] = Json::array({"fan-community"});
  if (n % 8 == 5) server["official"] = true;
  if (n % 16 == 13) server["verified_official"] = false;
  if (n % 10 == 7) server["verified_official"] = true;
  if (n % 11 == 0) server["age_rating"] = "adult";
  return server;
}

std::vector<Json> directory(Store& store) {
  std::vector<Json> out;
  for (const Json& g : member(store.doc(), "guilds")) {
    if (!previewableGuild(g)) continue;
    Json entry{{"id", member(g, "id")},
               {"name", member(g, "name")},
               {"description", member(g, "description")},
               {"icon_url", member(g, "icon_url")},
               {"banner_url", member(g, "banner_url")},
               {"category", "community"},
               {"section", "featured"},
               {"member_count", store.memberIds(text(g, "id")).size()},
               {"online_count", 1},
               {"joinable", true},
               {"public_page", true},
               {"owner_id", member(g, "owner_id")}};
    out.push_back(std::move(entry));
  }
  for (int n = 1; n <= kMadeUpServers; ++n) out.push_back(madeUpServer(n));
  return out;
}

Reply listDirectory(RequestContext& ctx) {
  const QString section = ctx.queryValue(QStringLiteral("section"));
  const QString category = ctx.queryValue(QStringLiteral("category"));
  const QString q = ctx.queryValue(QStringLiteral("q")).toLower();
  const int offset = std::max(0, ctx.queryValue(QStringLiteral("offset")).toInt());
  int limit = ctx.queryValue(QStringLiteral("limit")).toInt();
  if (limit <= 0 || limit > 100) limit = 24;
  std::vector<Json> kept;
  for (Json& entry : directory(ctx.service.store())) {
    if (!section.isEmpty() && section != QLatin1String("all") && text(entry, "section") != section) continue;
    if (!category.isEmpty() && text(entry, "category") != category) continue;
    if (!q.isEmpty() && !text(entry, "name").toLower().contains(q)) continue;
    const QString id = text(entry, "id");
    entry["joined"] = ctx.service.store().isMember(id, ctx.userId);
    entry.erase("section");
    kept.push_back(std::move(entry));
  }
  Json page = Json::array();
  for (int i = offset; i < int(kept.size()) && i < offset + limit; ++i) page.push_back(kept[size_t(i)]);
  Json out{{"guilds", page}};
  if (offset + limit < int(kept.size())) {
    if (ctx.service.knobs().flag(QStringLiteral("discovery.bad_next_offset")))
      out["next_offset"] = QString::number(offset + limit).toStdString();
    else
      out["next_offset"] = offset + limit;
  }
  return Reply::json(out);
}

QString firstPreviewable(Store& store) {
  for (const Json& g : member(store.doc(), "guilds"))
    if (previewableGuild(g)) return text(g, "id");
  return {};
}

// The highlights by their event token, with the target an open leads to.
Json highlight(Store& store, const QString& token) {
  if (token == QLatin1String("house-guild"))
    return Json{{"eventToken", "house-guild"},
                {"imageUrl", "/api/v1/files/700000000000000007"},
                {"kind", "house"},
                {"title", "Open Studio"},
                {"body", "Share what you are making this week."},
                {"target", {{"guildId", firstPreviewable(store).toStdString()}, {"url", "https://example.com/ignored"}}}};
  if (token == QLatin1String("external-https"))
    return Json{{"eventToken", "external-https"},
                {"imageUrl", "/api/v1/files/700000000000000007"},
                {"kind", "external"},
                {"title", "Learn to draw"},
                {"body", ""},
                {"target", {{"url", "https://example.com/learn"}}}};
  if (token == QLatin1String("external-userinfo"))
    return Json{{"eventToken", "external-userinfo"},
                {"imageUrl", "/api/v1/files/700000000000000007"},
                {"kind", "external"},
                {"title", "Not to be opened"},
                {"body", "Its address carries user information."},
                {"target", {{"url", "https://user:secret@example.com/"}}}};
  return Json{{"eventToken", "external-http"},
              {"imageUrl", "/api/v1/files/700000000000000007"},
              {"kind", "external"},
              {"title", "Plain address"},
              {"body", "Its address is plain http."},
              {"target", {{"url", "http://example.com/"}}}};
}

bool highlightsRefused(DevService& service) {
  const Json& ok = service.knobs().value(QStringLiteral("destaques.ok"));
  return ok.is_boolean() && !ok.get<bool>();
}

Reply selectHighlight(RequestContext& ctx) {
  if (highlightsRefused(ctx.service)) return Reply::json(Json{{"ok", false}});
  const QString slot = text(ctx.body, "slot");
  QString token = text(ctx.service.knobs().value(QStringLiteral("destaques.token")));
  if (token.isEmpty())
    token = slot == QLatin1String("list_top")      ? QStringLiteral("house-guild")
            : slot == QLatin1String("content_end") ? QStringLiteral("external-https")
                                                   : QStringLiteral("external-http");
  Json item = highlight(ctx.service.store(), token);
  item.erase("target");
  return Reply::json(Json{{"ok", true}, {"item", item}});
}

Reply highlightEvent(RequestContext& ctx) {
  const QString type = text(ctx.body, "type");
  if (type.isEmpty() || text(ctx.body, "eventToken").isEmpty())
    return Reply::badRequest(QStringLiteral("An event needs a type and an event token."));
  Json recorded = ctx.body;
  recorded["user_id"] = ctx.userId.toStdString();
  ctx.service.store().area<DiscoveryState>().highlightEvents.push_back(recorded);
  if (type != QLatin1String("open")) return Reply::json(Json{{"ok", true}});
  if (highlightsRefused(ctx.service)) return Reply::json(Json{{"ok", false}});
  const Json item = highlight(ctx.service.store(), text(ctx.body, "eventToken"));
  return Reply::json(Json{{"ok", true}, {"target", member(item, "target")}});
}

Reply recordedHighlights(RequestContext& ctx) {
  return Reply::json(ctx.service.store().area<DiscoveryState>().toJson());
}

Json inviteGuild(Store& store, const QString& guildId) {
  const Json* g = store.guild(guildId);
  if (!g) return Json();
  return Json{{"id", member(*g, "id")},
              {"name", member(*g, "name")},
              {"icon_url", member(*g, "icon_url")},
              {"banner_url", member(*g, "banner_url").is_null() ? Json("") : member(*g, "banner_url")},
              {"member_count", store.memberIds(guildId).size()},
              {"online_count", 1}};
}

Reply lookupInvite(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString code = ctx.param("code");
  const QString guildId = text(member(member(communitySeed(store), "invites"), utf8(code)));
  const QString some = firstPreviewable(store);
  static const QHash<QString, QString> unusable{{QStringLiteral("expired-code"), QStringLiteral("invite_expired")},
                                               {QStringLiteral("revoked-code"), QStringLiteral("invite_revoked")},
                                               {QStringLiteral("maxed-code"), QStringLiteral("invite_maxed")}};
  if (unusable.contains(code))
    return Reply::json(Json{{"code", code.toStdString()},
                            {"valid", false},
                            {"reason", unusable.value(code).toStdString()},
                            {"guild", inviteGuild(store, some)}});
  if (guildId.isEmpty() || !store.guild(guildId))
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown invite."));
  if (store.area<DiscoveryState>().revokedInvites.count(code))
    return Reply::json(
        Json{{"code", code.toStdString()}, {"valid", false}, {"reason", "invite_revoked"}, {"guild", inviteGuild(store, guildId)}});
  return Reply::json(Json{{"code", code.toStdString()}, {"valid", true}, {"guild", inviteGuild(store, guildId)}});
}

Reply revokeInvite(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString code = ctx.param("code");
  const QString guildId = text(member(member(communitySeed(store), "invites"), utf8(code)));
  if (guildId.isEmpty()) return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown invite."));
  const Json* g = store.guild(guildId);
  if (!g || text(*g, "owner_id") != ctx.userId)
    return Reply::forbidden(QStringLiteral("Only the server's owner revokes its invites."));
  store.area<DiscoveryState>().revokedInvites.insert(code);
  return Reply::noContent();
}

RouteModule discoveryRoutes("discovery", [](DevService& s) {
  s.store().addArea<DiscoveryState>();
  s.api("GET", "/discovery/guilds", listDirectory);
  s.api("POST", "/destaques/selecionar", selectHighlight);
  s.api("POST", "/destaques/evento", highlightEvent);
  s.route("GET", "/_dev/destaques", recordedHighlights, Access::Admin);
  s.api("GET", "/invites/:code", lookupInvite);
  s.api("DELETE", "/invites/:code", revokeInvite);
});

}  // namespace

}  // namespace kivora::devservice
