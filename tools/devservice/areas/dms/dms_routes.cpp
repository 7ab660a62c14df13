// The user's direct messages: one-to-one ("dm") and group ("group_dm")
// channels, each with its recipients' public profiles.
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// A group says whether the viewer is one of its admins (its owner, or a
// recipient marked "group_admin").
Json withViewerRights(Json dms, const QString& userId) {
  for (Json& d : dms) {
    if (text(d, "type") != QLatin1String("group_dm")) continue;
    bool admin = text(d, "owner_id") == userId;
    for (const Json& r : member(d, "recipients"))
      if (text(r, "id") == userId && member(r, "group_admin").is_boolean() && member(r, "group_admin").get<bool>())
        admin = true;
    d["group_admin"] = admin;
  }
  return dms;
}

RouteModule dmsRoutes("dms", [](DevService& s) {
  s.api("GET", "/dms", [](RequestContext& ctx) {
    return Reply::json(withViewerRights(ctx.service.store().dmsOf(ctx.userId), ctx.userId));
  });
});

}  // namespace

}  // namespace kivora::devservice
