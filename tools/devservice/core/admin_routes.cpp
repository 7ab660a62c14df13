// Paths only the tests use, guarded by the admin token printed at start
// (header "X-Dev-Admin-Token"):
//   GET    /_dev/faults    the knobs in force
//   POST   /_dev/faults    add HTTP fault rules and set named knobs (fault_knobs.h)
//   DELETE /_dev/faults    clear every knob
//   GET    /_dev/requests  the request log;  DELETE clears it
//   POST   /_dev/reset     back to the seed
//   POST   /_dev/dispatch  {"t", "d", "users"?: [ids] | "channel_id"?} -> a gateway event
//   GET    /_dev/state     the whole store, for debugging a test
//   GET    /_dev/routes    every route: [{"method", "path", "access"}], in
//                          the order they were installed
//   POST   /_dev/users     a new user from the body's members (an "id" is
//                          made when none is given); 409 when the id or the
//                          e-mail address is taken
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply listRoutes(RequestContext& ctx) {
  Json out = Json::array();
  for (const Route& r : ctx.service.router().routes())
    out.push_back(Json{{"method", utf8(r.method)}, {"path", utf8(r.pattern)}, {"access", accessName(r.access)}});
  return Reply::json(out);
}

Reply addUser(RequestContext& ctx) {
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("An object is required."));
  Store& store = ctx.service.store();
  const QString id = text(ctx.body, "id");
  const QString email = text(ctx.body, "email");
  if ((!id.isEmpty() && store.user(id)) || (!email.isEmpty() && store.userByEmail(email)))
    return Reply::error(409, QStringLiteral("conflict"), QStringLiteral("A user with this id or e-mail exists."));
  const Json& user = store.createUser(ctx.body);
  return Reply::json(store.selfUser(text(user, "id")));
}

RouteModule adminRoutes("admin", [](DevService& s) {
  s.route(
      "GET", "/_dev/faults", [](RequestContext& ctx) { return Reply::json(ctx.service.knobs().toJson()); },
      Access::Admin);
  s.route(
      "POST", "/_dev/faults",
      [](RequestContext& ctx) {
        QString error;
        if (!ctx.service.knobs().apply(ctx.body, &error)) return Reply::badRequest(error);
        return Reply::json(ctx.service.knobs().toJson());
      },
      Access::Admin);
  s.route(
      "DELETE", "/_dev/faults",
      [](RequestContext& ctx) {
        ctx.service.knobs().clear();
        return Reply::noContent();
      },
      Access::Admin);
  s.route(
      "GET", "/_dev/requests", [](RequestContext& ctx) { return Reply::json(ctx.service.requestLog().toJson()); },
      Access::Admin);
  s.route(
      "DELETE", "/_dev/requests",
      [](RequestContext& ctx) {
        ctx.service.requestLog().clear();
        return Reply::noContent();
      },
      Access::Admin);
  s.route(
      "POST", "/_dev/reset",
      [](RequestContext& ctx) {
        QString error;
        if (!ctx.service.reset(&error)) return Reply::error(500, QStringLiteral("internal"), error);
        return Reply::noContent();
      },
      Access::Admin);
  s.route(
      "POST", "/_dev/dispatch",
      [](RequestContext& ctx) {
        const QString type = text(ctx.body, "t");
        if (type.isEmpty()) return Reply::badRequest(QStringLiteral("\"t\" is required."));
        Json data = member(ctx.body, "d");
        const QString channelId = text(ctx.body, "channel_id");
        const GatewayEvent* event = nullptr;
        if (!channelId.isEmpty()) {
          event = &ctx.service.gateway().dispatchToChannel(type, std::move(data), channelId);
        } else {
          QStringList users;
          for (const Json& u : member(ctx.body, "users")) users << text(u);
          event = &ctx.service.gateway().dispatch(type, std::move(data), users);
        }
        return Reply::json(Json{{"s", event->seq}});
      },
      Access::Admin);
  s.route("GET", "/_dev/routes", listRoutes, Access::Admin);
  s.route("POST", "/_dev/users", addUser, Access::Admin);
  s.route(
      "GET", "/_dev/state", [](RequestContext& ctx) { return Reply::json(ctx.service.store().snapshot()); },
      Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
