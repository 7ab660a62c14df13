// Account standing, family links and the sign-in lineages, as the client's
// session rules meet them:
//   GET  /family                      {"as_teen": {"status"}} of the caller
//   GET  /family/requests             the caller's pending family requests
//   GET  /family/:user_id/controls    a linked teen's guardian controls
//   POST /family/requests/:id         {"approve"}: answers a request; an
//                                     approved guardian link becomes "linked"
// Admin paths (tests only):
//   POST /_dev/users/:user_id         members laid over the user's record
//                                     ("standing", "standing_only",
//                                     "age_group", "guardian_link", "family")
//   GET  /_dev/sessions               every lineage {"family", "user_id",
//                                     "access_scope", "revoked"}
//   POST /_dev/sessions/revoke        {"user_id"} or {"family"}: revokes and
//                                     closes their gateways with 4003
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Json familyOf(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.userId);
  return user ? member(*user, "family") : Json();
}

Reply family(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.userId);
  const QString link = user ? text(*user, "guardian_link") : QString();
  return Reply::json(Json{{"as_teen", Json{{"status", link.toStdString()}}}});
}

// The family is held in a local: member() answers a reference into it.
Reply familyRequests(RequestContext& ctx) {
  const Json family = familyOf(ctx);
  const Json& requests = member(family, "requests");
  return Reply::json(requests.is_array() ? requests : Json::array());
}

Reply controls(RequestContext& ctx) {
  if (ctx.param(QStringLiteral("user_id")) != ctx.userId) return Reply::forbidden(QStringLiteral("Not your family."));
  const Json family = familyOf(ctx);
  const Json& c = member(family, "controls");
  return Reply::json(c.is_object() ? c : Json::object());
}

Reply answerRequest(RequestContext& ctx) {
  auto found = requireUser(ctx);
  if (!found) return found.refusal();
  Json* user = *found;
  Json& requests = (*user)["family"]["requests"];
  if (!requests.is_array()) requests = Json::array();
  const QString id = ctx.param(QStringLiteral("id"));
  for (Json& r : requests) {
    if (text(r, "id") != id) continue;
    const bool approve = member(ctx.body, "approve") == true;
    r["status"] = approve ? "approved" : "denied";
    if (approve && text(r, "kind") == QLatin1String("guardian_link")) (*user)["guardian_link"] = "linked";
    return Reply::json(r);
  }
  return Reply::notFound(QStringLiteral("No such request."));
}

Reply patchUser(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.param(QStringLiteral("user_id")));
  if (!user) return Reply::notFound(QStringLiteral("No such user."));
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("An object is required."));
  for (auto it = ctx.body.begin(); it != ctx.body.end(); ++it) {
    if (it.value().is_null())
      user->erase(it.key());
    else
      (*user)[it.key()] = it.value();
  }
  return Reply::json(ctx.service.store().selfUser(text(*user, "id")));
}

Reply listSessions(RequestContext& ctx) {
  Json out = Json::array();
  for (const auto& [family, s] : ctx.service.store().sessions().all())
    out.push_back(Json{{"family", s.family.toStdString()},
                       {"user_id", s.userId.toStdString()},
                       {"access_scope", s.accessScope.toStdString()},
                       {"revoked", s.revoked}});
  return Reply::json(out);
}

Reply revokeSessions(RequestContext& ctx) {
  const QString userId = text(ctx.body, "user_id");
  const QString family = text(ctx.body, "family");
  if (userId.isEmpty() && family.isEmpty())
    return Reply::badRequest(QStringLiteral("\"user_id\" or \"family\" is required."));
  int revoked = 0;
  for (auto& [lineage, s] : ctx.service.store().sessions().all()) {
    if (s.revoked || (!family.isEmpty() && s.family != family) || (!userId.isEmpty() && s.userId != userId)) continue;
    s.revoked = true;
    ++revoked;
    ctx.service.gateway().closeFamily(s.family, 4003, QStringLiteral("session revoked"));
  }
  return Reply::json(Json{{"revoked", revoked}});
}

RouteModule standingRoutes("standing", [](DevService& s) {
  s.api("GET", "/family", family);
  s.api("GET", "/family/requests", familyRequests);
  s.api("GET", "/family/:user_id/controls", controls);
  s.api("POST", "/family/requests/:id", answerRequest);
  s.route("POST", "/_dev/users/:user_id", patchUser, Access::Admin);
  s.route("GET", "/_dev/sessions", listSessions, Access::Admin);
  s.route("POST", "/_dev/sessions/revoke", revokeSessions, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
