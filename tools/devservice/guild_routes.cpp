// The user's guilds with their roles and channels (member lists are not part
// of a guild object).
#include "dev_service.h"
#include "route_module.h"

namespace kivora::devservice {

namespace {

RouteModule reg("guilds", [](DevService& s) {
  s.api("GET", "/guilds", [](RequestContext& ctx) { return Reply::json(ctx.service.store().guildsOf(ctx.userId)); });
});

}  // namespace

}  // namespace kivora::devservice
