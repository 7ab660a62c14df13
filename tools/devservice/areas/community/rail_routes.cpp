// The account's rail arrangement and its rail settings:
//   GET   /users/@me/guild-rail   {"items", "revision"}
//   PUT   /users/@me/guild-rail   {"items"}: stored under the next revision; the
//                                 account's sessions hear GUILD_RAIL_UPDATE
//   PATCH /users/@me/settings     the changed keys; the account's other
//                                 sessions hear USER_SETTINGS_UPDATE (the
//                                 sign-in that saved already shows them)
// A rail that is not a list of objects is refused with 400, as the service
// refuses it. The seed's "community"."guild_rails" gives an account its first
// arrangement {"items", "revision"}. The knob "rail.stale_put_revision"
// answers each PUT with the arrangement as it was before, under that (older)
// revision, as a reply overtaken by a newer save would read.
#include "areas/community/community_state.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Json railAnswer(const CommunityState::Rail& rail) { return Json{{"items", rail.items}, {"revision", rail.revision}}; }

CommunityState::Rail& railOf(RequestContext& ctx) {
  CommunityState& state = ctx.service.store().area<CommunityState>();
  auto it = state.rails.find(ctx.userId);
  if (it != state.rails.end()) return it->second;
  CommunityState::Rail& rail = state.rails[ctx.userId];
  const Json& seeded = member(member(communitySeed(ctx.service.store()), "guild_rails"), utf8(ctx.userId));
  if (member(seeded, "items").is_array()) rail.items = member(seeded, "items");
  if (member(seeded, "revision").is_number_integer()) rail.revision = member(seeded, "revision").get<qint64>();
  return rail;
}

Reply readGuildRail(RequestContext& ctx) { return Reply::json(railAnswer(railOf(ctx))); }

Reply saveGuildRail(RequestContext& ctx) {
  const Json& items = member(ctx.body, "items");
  if (!items.is_array()) return Reply::badRequest(QStringLiteral("The rail must be a list."));
  for (const Json& node : items)
    if (!node.is_object()) return Reply::badRequest(QStringLiteral("Every rail entry must be an object."));
  CommunityState::Rail& rail = railOf(ctx);
  const Json before = rail.items;
  rail.items = items;
  ++rail.revision;
  const Json answer = railAnswer(rail);
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_RAIL_UPDATE"), answer, {ctx.userId});
  const Json& stale = ctx.service.knobs().value(QStringLiteral("rail.stale_put_revision"));
  if (stale.is_number_integer()) return Reply::json(Json{{"items", before}, {"revision", stale}});
  return Reply::json(answer);
}

Reply patchRailSettings(RequestContext& ctx) {
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("The settings must be an object."));
  // A teen's direct messages stay closed to strangers whatever a client sends.
  const Json* user = ctx.service.store().user(ctx.userId);
  if (user && text(*user, "age_group") != QLatin1String("adult") && text(ctx.body, "dm_policy") == QLatin1String("everyone"))
    return Reply::error(400, QStringLiteral("teen_dm_policy"), QStringLiteral("Teen accounts cannot open direct messages to everyone."));
  Json& settings = ctx.service.store().settings(ctx.userId);
  for (auto it = ctx.body.begin(); it != ctx.body.end(); ++it) settings[it.key()] = it.value();
  ctx.service.gateway().dispatch(QStringLiteral("USER_SETTINGS_UPDATE"), ctx.body, {ctx.userId}, ctx.sessionFamily);
  return Reply::json(settings);
}

RouteModule railRoutes("community_rail", [](DevService& s) {
  s.store().addArea<CommunityState>();
  s.api("GET", "/users/@me/guild-rail", readGuildRail);
  s.api("PUT", "/users/@me/guild-rail", saveGuildRail);
  s.api("PATCH", "/users/@me/settings", patchRailSettings);
});

}  // namespace

}  // namespace kivora::devservice
