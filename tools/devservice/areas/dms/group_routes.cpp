// Group conversations: the settings their admins change (name, picture,
// members, admins), invite links, and leaving. Each change is told to the
// group's recipients as CHANNEL_UPDATE with the whole channel; the one who
// left hears CHANNEL_DELETE.
//   PATCH /dms/groups/:id                 {"name"} | {"icon_id": id or null}
//   POST  /dms/groups/:id/members         {"recipients": [user id]}
//   PUT   /dms/groups/:id/admins/:user_id
//   POST  /dms/groups/:id/invite          -> {"code"} (accepted at /dms/group-invites/:code/accept)
//   POST  /dms/groups/:id/leave
// The admins are the group's owner and the recipients marked "group_admin".
#include <QCryptographicHash>

#include "areas/community/community_state.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

bool isRecipient(const Json& group, const QString& userId) {
  for (const Json& r : member(group, "recipients"))
    if (text(r, "id") == userId) return true;
  return false;
}

bool isAdmin(const Json& group, const QString& userId) {
  if (text(group, "owner_id") == userId) return true;
  for (const Json& r : member(group, "recipients"))
    if (text(r, "id") == userId && member(r, "group_admin").is_boolean() && member(r, "group_admin").get<bool>())
      return true;
  return false;
}

// The group the caller belongs to; null (404) otherwise.
Json* groupOf(RequestContext& ctx) {
  Json* channel = ctx.service.store().channel(ctx.param("id"));
  if (!channel || text(*channel, "type") != QLatin1String("group_dm") || !isRecipient(*channel, ctx.userId))
    return nullptr;
  return channel;
}

Reply unknownGroup() { return Reply::notFound(QStringLiteral("Unknown group.")); }
Reply notAdmin() { return Reply::forbidden(QStringLiteral("Only the group's admins can do that.")); }

void tellGroup(RequestContext& ctx, const Json& group) {
  ctx.service.gateway().dispatchToChannel(QStringLiteral("CHANNEL_UPDATE"), group, text(group, "id"));
}

Reply updateGroup(RequestContext& ctx) {
  Json* group = groupOf(ctx);
  if (!group) return unknownGroup();
  if (!isAdmin(*group, ctx.userId)) return notAdmin();
  const Json& body = ctx.body;
  if (!body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  if (body.contains("name")) {
    const QString name = text(body, "name").trimmed();
    if (name.isEmpty() || name.size() > 100) return Reply::badRequest(QStringLiteral("A name of 1 to 100 characters."));
    (*group)["name"] = utf8(name);
  }
  if (body.contains("icon_id")) {
    const Json& icon = member(body, "icon_id");
    if (icon.is_null()) {
      (*group)["icon_url"] = "";
    } else if (icon.is_string() && !text(body, "icon_id").isEmpty()) {
      // The picture is an uploaded file of this service, never an address
      // the client names.
      (*group)["icon_url"] = utf8(QStringLiteral("/api/v1/attachments/%1/content").arg(text(body, "icon_id")));
    } else {
      return Reply::badRequest(QStringLiteral("icon_id is an id or null."));
    }
  }
  tellGroup(ctx, *group);
  return Reply::json(*group);
}

Reply addMembers(RequestContext& ctx) {
  Json* group = groupOf(ctx);
  if (!group) return unknownGroup();
  if (!isAdmin(*group, ctx.userId)) return notAdmin();
  const Json& ids = member(ctx.body, "recipients");
  if (!ids.is_array() || ids.empty()) return Reply::badRequest(QStringLiteral("recipients is a list of user ids."));
  Store& store = ctx.service.store();
  for (const Json& id : ids) {
    const QString userId = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString();
    if (userId.isEmpty() || !store.user(userId)) return Reply::badRequest(QStringLiteral("Unknown user."));
  }
  Json& recipients = arrayAt(*group, "recipients");
  for (const Json& id : ids) {
    const QString userId = QString::fromStdString(id.get<std::string>());
    if (!isRecipient(*group, userId)) recipients.push_back(store.publicUser(userId));
  }
  tellGroup(ctx, *group);
  return Reply::json(*group);
}

Reply makeAdmin(RequestContext& ctx) {
  Json* group = groupOf(ctx);
  if (!group) return unknownGroup();
  if (!isAdmin(*group, ctx.userId)) return notAdmin();
  const QString userId = ctx.param("user_id");
  for (Json& r : arrayAt(*group, "recipients"))
    if (text(r, "id") == userId) {
      r["group_admin"] = true;
      tellGroup(ctx, *group);
      return Reply::noContent();
    }
  return Reply::notFound(QStringLiteral("Not a member of this group."));
}

Reply createInvite(RequestContext& ctx) {
  Json* group = groupOf(ctx);
  if (!group) return unknownGroup();
  if (!isAdmin(*group, ctx.userId)) return notAdmin();
  CommunityState& state = ctx.service.store().area<CommunityState>();
  // 43 characters of the URL-safe alphabet, as the link handler expects.
  const QByteArray seed = (text(*group, "id") + u':' + QString::number(state.createdGroupInvites.size())).toUtf8();
  QString code = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  code = code.left(43);
  state.createdGroupInvites[code] = text(*group, "id");
  return Reply::json(Json{{"code", utf8(code)}});
}

Reply leaveGroup(RequestContext& ctx) {
  Json* group = groupOf(ctx);
  if (!group) return unknownGroup();
  Json& recipients = arrayAt(*group, "recipients");
  Json kept = Json::array();
  for (const Json& r : recipients)
    if (text(r, "id") != ctx.userId) kept.push_back(r);
  recipients = std::move(kept);
  ctx.service.gateway().dispatch(QStringLiteral("CHANNEL_DELETE"),
                                 Json{{"id", member(*group, "id")}, {"type", "group_dm"}}, QStringList{ctx.userId});
  tellGroup(ctx, *group);
  return Reply::noContent();
}

RouteModule groupRoutes("dms_groups", [](DevService& s) {
  s.store().addArea<CommunityState>();
  s.api("PATCH", "/dms/groups/:id", updateGroup);
  s.api("POST", "/dms/groups/:id/members", addMembers);
  s.api("PUT", "/dms/groups/:id/admins/:user_id", makeAdmin);
  s.api("POST", "/dms/groups/:id/invite", createInvite);
  s.api("POST", "/dms/groups/:id/leave", leaveGroup);
});

}  // namespace

}  // namespace kivora::devservice
