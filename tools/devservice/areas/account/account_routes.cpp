// The signed-in account: its own record, its settings and its relationships.
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

RouteModule accountRoutes("account", [](DevService& s) {
  s.api("GET", "/users/@me", [](RequestContext& ctx) { return Reply::json(ctx.service.store().selfUser(ctx.userId)); });
  s.api("GET", "/users/@me/settings",
        [](RequestContext& ctx) { return Reply::json(ctx.service.store().settings(ctx.userId)); });
  s.api("GET", "/relationships",
        [](RequestContext& ctx) { return Reply::json(ctx.service.store().relationshipsOf(ctx.userId)); });
});

}  // namespace

}  // namespace kivora::devservice
