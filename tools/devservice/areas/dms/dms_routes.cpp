// The user's direct messages: one-to-one ("dm") and group ("group_dm")
// channels, each with its recipients' public profiles.
//   GET  /dms                       the caller's conversations
//   POST /dms {"recipient_id"} or {"recipients": [one id]}
//        the one-to-one conversation with that person, made when there is
//        none yet (CHANNEL_CREATE to both); 404
//        for an unknown person, 400 for oneself
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply openDm(RequestContext& ctx) {
  Store& store = ctx.service.store();
  QString other = text(ctx.body, "recipient_id");
  const Json& recipients = member(ctx.body, "recipients");
  if (other.isEmpty() && recipients.is_array() && recipients.size() == 1 && recipients[0].is_string())
    other = QString::fromStdString(recipients[0].get<std::string>());
  if (other.isEmpty() || !store.user(other)) return Reply::notFound(QStringLiteral("Unknown user."));
  if (other == ctx.userId) return Reply::badRequest(QStringLiteral("You cannot message yourself."));
  for (const Json& d : store.dmsOf(ctx.userId)) {
    if (text(d, "type") != QLatin1String("dm")) continue;
    for (const Json& r : member(d, "recipients"))
      if (text(r, "id") == other) return Reply::json(d);
  }
  Json channel{{"id", utf8(store.newId())},
               {"type", "dm"},
               {"recipients", Json::array({store.publicUser(ctx.userId), store.publicUser(other)})}};
  Json& dms = store.doc()["dms"];
  if (!dms.is_array()) dms = Json::array();
  dms.push_back(channel);
  ctx.service.gateway().dispatch(QStringLiteral("CHANNEL_CREATE"), channel, {ctx.userId, other});
  return Reply::json(channel);
}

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
  s.api("POST", "/dms", openDm);
});

}  // namespace

}  // namespace kivora::devservice
