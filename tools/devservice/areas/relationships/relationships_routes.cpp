// Friend requests and their answers. Both people's sessions hear about every
// change, each from its own side ("outgoing" for the asker, "incoming" for
// the one asked, "friend" once accepted).
//   POST   /relationships            {"identifier": "@username" or an address}, {"username"} or
//        {"user_id"}: a friend request; by address the answer is the same
//        whether the address is known or not
//   PUT    /relationships/:user_id   accepts an incoming request
//   DELETE /relationships/:user_id   withdraws, declines, unfriends or unblocks
//   PUT    /relationships/:user_id/block   blocks that person: whatever the two
//        had ends on both sides, and only the blocker keeps a record ("blocked")
#include "store/community_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Json* relationshipWith(Store& store, const QString& owner, const QString& other) {
  for (Json& r : store.relationships(owner))
    if (text(member(r, "user"), "id") == other) return &r;
  return nullptr;
}

void setRelationship(DevService& s, const QString& owner, const QString& other, const char* type) {
  Store& store = s.store();
  Json record = {{"id", utf8(other)}, {"type", type}, {"user", store.publicUser(other)}, {"since", utf8(nowIso())}};
  Json& list = store.relationships(owner);
  for (auto it = list.begin(); it != list.end();)
    it = text(member(*it, "user"), "id") == other ? list.erase(it) : it + 1;
  list.push_back(record);
  s.gateway().dispatch(QStringLiteral("RELATIONSHIP_ADD"), record, {owner});
}

void dropRelationship(DevService& s, const QString& owner, const QString& other) {
  Json& list = s.store().relationships(owner);
  bool had = false;
  for (auto it = list.begin(); it != list.end();) {
    if (text(member(*it, "user"), "id") == other) {
      it = list.erase(it);
      had = true;
    } else {
      ++it;
    }
  }
  if (had) s.gateway().dispatch(QStringLiteral("RELATIONSHIP_REMOVE"), Json{{"user_id", utf8(other)}}, {owner});
}

Reply request(RequestContext& ctx) {
  Store& store = ctx.service.store();
  QString target = text(ctx.body, "user_id");
  // An address answers the same whether anybody holds it or not, so a
  // request by address never tells who has an account.
  const QString identifier = text(ctx.body, "identifier");
  const bool byAddress = identifier.indexOf(QLatin1Char('@')) > 0;
  if (byAddress) {
    const Json* found = store.userByEmail(identifier);
    if (!found || text(*found, "id") == ctx.userId) return Reply::json(Json{{"sent", true}});
    target = text(*found, "id");
  }
  if (target.isEmpty()) {
    QString login = text(ctx.body, "username");
    // The client names people by their handle, "@" and the username.
    if (login.isEmpty()) login = identifier;
    if (login.startsWith(QLatin1Char('@'))) login.remove(0, 1);
    const Json* byName = login.isEmpty() ? nullptr : store.userByLogin(login);
    if (byName) target = text(*byName, "id");
  }
  if (target.isEmpty() || !store.user(target)) return Reply::notFound(QStringLiteral("Unknown user."));
  if (target == ctx.userId) return Reply::badRequest(QStringLiteral("You cannot befriend yourself."));
  if (const Json* existing = relationshipWith(store, ctx.userId, target)) {
    const QString type = text(*existing, "type");
    if (type == QLatin1String("friend") || type == QLatin1String("outgoing")) return Reply::json(*existing);
    if (type == QLatin1String("blocked")) return Reply::forbidden(QStringLiteral("This user is blocked."));
  }
  if (const Json* theirs = relationshipWith(store, target, ctx.userId);
      theirs && text(*theirs, "type") == QLatin1String("blocked"))
    return Reply::error(403, QStringLiteral("friend_request_refused"), QStringLiteral("The request was refused."));
  const Json* mine = relationshipWith(store, ctx.userId, target);
  if (mine && text(*mine, "type") == QLatin1String("incoming")) {
    // Asking someone who already asked is accepting.
    setRelationship(ctx.service, ctx.userId, target, "friend");
    setRelationship(ctx.service, target, ctx.userId, "friend");
  } else {
    setRelationship(ctx.service, ctx.userId, target, "outgoing");
    setRelationship(ctx.service, target, ctx.userId, "incoming");
  }
  if (byAddress) return Reply::json(Json{{"sent", true}});
  return Reply::json(*relationshipWith(store, ctx.userId, target));
}

Reply accept(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString other = ctx.param("user_id");
  const Json* mine = relationshipWith(store, ctx.userId, other);
  if (!mine || text(*mine, "type") != QLatin1String("incoming"))
    return Reply::notFound(QStringLiteral("No request from this user."));
  setRelationship(ctx.service, ctx.userId, other, "friend");
  setRelationship(ctx.service, other, ctx.userId, "friend");
  return Reply::json(*relationshipWith(store, ctx.userId, other));
}

Reply removeRelationship(RequestContext& ctx) {
  const QString other = ctx.param("user_id");
  Store& store = ctx.service.store();
  const Json* mine = relationshipWith(store, ctx.userId, other);
  if (!mine) return Reply::noContent();
  const bool blocked = text(*mine, "type") == QLatin1String("blocked");
  dropRelationship(ctx.service, ctx.userId, other);
  // A block stays on the other side's records only as what they had.
  if (!blocked) dropRelationship(ctx.service, other, ctx.userId);
  return Reply::noContent();
}

Reply block(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString other = ctx.param("user_id");
  if (other.isEmpty() || !store.user(other)) return Reply::notFound(QStringLiteral("Unknown user."));
  if (other == ctx.userId) return Reply::badRequest(QStringLiteral("You cannot block yourself."));
  const Json* theirs = relationshipWith(store, other, ctx.userId);
  if (theirs && text(*theirs, "type") != QLatin1String("blocked")) dropRelationship(ctx.service, other, ctx.userId);
  setRelationship(ctx.service, ctx.userId, other, "blocked");
  return Reply::json(*relationshipWith(store, ctx.userId, other));
}

RouteModule relationshipsRoutes("relationships", [](DevService& s) {
  s.api("POST", "/relationships", request);
  // Withdrawing a request sent to an address answers alike whether or not
  // the address has an account.
  s.api("POST", "/relationships/cancel-by-email", [](RequestContext&) {
    return Reply::json(Json{{"message", "friend_email_cancel_neutral"}});
  });
  s.api("PUT", "/relationships/:user_id", accept);
  s.api("DELETE", "/relationships/:user_id", removeRelationship);
  s.api("PUT", "/relationships/:user_id/block", block);
});

}  // namespace

}  // namespace kivora::devservice
