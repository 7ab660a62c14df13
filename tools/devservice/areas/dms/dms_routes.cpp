// The user's direct messages: one-to-one ("dm") and group ("group_dm")
// channels, each with its recipients' public profiles.
//   GET  /dms                       the caller's conversations
//   POST /dms {"recipient_id"} or {"recipients": [one id]}
//        the one-to-one conversation with that person, made when there is
//        none yet (CHANNEL_CREATE to both); 404
//        for an unknown person, 400 for oneself
//   POST /dms {"type": "group_dm", "recipients": [ids]}
//        a new group of the caller and those people (at most nine): friends
//        join at once, the others are invited ("pending_invite_count");
//        CHANNEL_CREATE to the members
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply openGroup(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const Json& recipients = member(ctx.body, "recipients");
  if (!recipients.is_array() || recipients.empty() || recipients.size() > 9)
    return Reply::badRequest(QStringLiteral("A group needs one to nine people."));
  QStringList friends;
  for (const Json& r : store.relationshipsOf(ctx.userId))
    if (text(r, "type") == QLatin1String("friend")) friends << text(member(r, "user"), "id");
  Json members = Json::array({store.publicUser(ctx.userId)});
  QStringList audience{ctx.userId};
  int invited = 0;
  for (const Json& r : recipients) {
    const QString id = r.is_string() ? QString::fromStdString(r.get<std::string>()) : QString();
    if (id.isEmpty() || !store.user(id)) return Reply::notFound(QStringLiteral("Unknown user."));
    if (id == ctx.userId || audience.contains(id)) continue;
    if (!friends.contains(id)) {
      ++invited;
      continue;
    }
    members.push_back(store.publicUser(id));
    audience << id;
  }
  Json channel{{"id", utf8(store.newId())}, {"type", "group_dm"}, {"owner_id", utf8(ctx.userId)},
               {"recipients", members}};
  Json& dms = store.doc()["dms"];
  if (!dms.is_array()) dms = Json::array();
  dms.push_back(channel);
  ctx.service.gateway().dispatch(QStringLiteral("CHANNEL_CREATE"), channel, audience);
  Json answer = channel;
  answer["pending_invite_count"] = invited;
  return Reply::json(answer);
}

Reply openDm(RequestContext& ctx) {
  Store& store = ctx.service.store();
  if (text(ctx.body, "type") == QLatin1String("group_dm")) return openGroup(ctx);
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
