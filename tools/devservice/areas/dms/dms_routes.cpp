// The user's direct messages: one-to-one ("dm") and group ("group_dm")
// channels, each with its recipients' public profiles.
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

RouteModule dmsRoutes("dms", [](DevService& s) {
  s.api("GET", "/dms", [](RequestContext& ctx) { return Reply::json(ctx.service.store().dmsOf(ctx.userId)); });
});

}  // namespace

}  // namespace kivora::devservice
