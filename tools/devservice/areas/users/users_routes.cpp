// Other people's profiles:
//   GET /users/:user_id   what anyone signed in may see of that user; 404
//                         "Unknown user." when there is none
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply profile(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString id = ctx.param(QStringLiteral("user_id"));
  if (id.isEmpty() || !store.user(id)) return Reply::notFound(QStringLiteral("Unknown user."));
  return Reply::json(store.publicUser(id));
}

RouteModule usersRoutes("users", [](DevService& s) { s.api("GET", "/users/:user_id", profile); });

}  // namespace

}  // namespace kivora::devservice
