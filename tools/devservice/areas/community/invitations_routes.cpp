// Social invitations addressed to the signed-in account (seeded, with expiry
// times a few minutes after the service started using them):
//   GET  /users/@me/invitations       the pending, unexpired ones
//   GET  /users/@me/invitations/:id   one of them; 404 when gone
//   POST /users/@me/invitations/:id   {"action": "accept" | "decline" | "block"}
// An answered invitation is resolved: the account's sessions hear
// SOCIAL_INVITATION_UPDATE {"id", "state": "resolved"}. The admin path
//   POST /_dev/invitations            {"to", "invitation", "expires_in_minutes"}
// files a new one and announces it {"state": "pending", "invitation"}.
#include <QDateTime>

#include "areas/community/community_state.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// An invitation whose "expires_at" is missing or cannot be parsed does not expire. The boundary
// counts as expired: one due at 12:00:00.000 is already gone at that instant. Expired entries are
// skipped by the readers, not erased, so they stay stored.
bool invitationExpired(const Json& invitation) {
  const QString at = text(invitation, "expires_at");
  if (at.isEmpty()) return false;
  const QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
  return when.isValid() && when <= QDateTime::currentDateTimeUtc();
}

Reply listInvitations(RequestContext& ctx) {
  Json out = Json::array();
  for (const Json& i : invitationsOf(ctx.service.store(), ctx.userId))
    if (!invitationExpired(i)) out.push_back(i);
  return Reply::json(out);
}

// Searches the caller's own deque only, so another account's id gives null just as an unknown or
// expired one does. The pointer refers to the stored element; don't use it after erasing from that
// deque.
Json* findInvitation(RequestContext& ctx) {
  const QString id = ctx.param("id");
  for (Json& i : invitationsOf(ctx.service.store(), ctx.userId))
    if (text(i, "id") == id && !invitationExpired(i)) return &i;
  return nullptr;
}

Reply oneInvitation(RequestContext& ctx) {
  Json* invitation = findInvitation(ctx);
  if (!invitation) return Reply::notFound(QStringLiteral("This invitation is gone."));
  return Reply::json(*invitation);
}

Reply answerInvitation(RequestContext& ctx) {
  // The action is checked and echoed back; all three values resolve the invitation in the same
  // way.
  const QString action = text(ctx.body, "action");
  if (action != QLatin1String("accept") && action != QLatin1String("decline") && action != QLatin1String("block"))
    return Reply::badRequest(QStringLiteral("Unknown action."));
  const QString id = ctx.param("id");
  // Must run before the erase, which would leave nothing to find. A second answer to the same id
  // therefore gets 404 and sends no event.
  if (!findInvitation(ctx)) return Reply::notFound(QStringLiteral("This invitation is gone."));
  std::deque<Json>& mine = invitationsOf(ctx.service.store(), ctx.userId);
  // erase returns the next position, so the iterator steps forward only past entries that are
  // kept.
  for (auto it = mine.begin(); it != mine.end();) it = text(*it, "id") == id ? mine.erase(it) : it + 1;
  ctx.service.gateway().dispatch(QStringLiteral("SOCIAL_INVITATION_UPDATE"),
                                 Json{{"id", utf8(id)}, {"state", "resolved"}}, {ctx.userId});
  return Reply::json(Json{{"id", utf8(id)}, {"action", utf8(action)}, {"state", "resolved"}});
}

Reply fileInvitation(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString to = text(ctx.body, "to");
  // A copy, so that setting the expiry below leaves the request body as it was.
  Json invitation = member(ctx.body, "invitation");
  if (!store.user(to) || !invitation.is_object() || text(invitation, "id").isEmpty())
    return Reply::badRequest(QStringLiteral("Give \"to\" and an \"invitation\" with an id."));
  const Json& minutes = member(ctx.body, "expires_in_minutes");
  // Fractions work: 1.5 minutes becomes 90 seconds. Zero or a negative number files an invitation
  // that has already expired. Without a number, any "expires_at" the invitation brought stands.
  if (minutes.is_number())
    invitation["expires_at"] = utf8(QDateTime::currentDateTimeUtc()
                                        .addSecs(static_cast<qint64>(minutes.get<double>() * 60))
                                        .toString(Qt::ISODateWithMs));
  std::deque<Json>& theirs = invitationsOf(store, to);
  const QString id = text(invitation, "id");
  // Filing an id again replaces the earlier entry and moves it to the end, which keeps the newest
  // last.
  for (auto it = theirs.begin(); it != theirs.end();) it = text(*it, "id") == id ? theirs.erase(it) : it + 1;
  theirs.push_back(invitation);
  ctx.service.gateway().dispatch(QStringLiteral("SOCIAL_INVITATION_UPDATE"),
                                 Json{{"id", utf8(id)}, {"state", "pending"}, {"invitation", invitation}}, {to});
  return Reply::json(invitation);
}

RouteModule invitationRoutes("community_invitations", [](DevService& s) {
  s.store().addArea<CommunityState>();
  s.api("GET", "/users/@me/invitations", listInvitations);
  s.api("GET", "/users/@me/invitations/:id", oneInvitation);
  s.api("POST", "/users/@me/invitations/:id", answerInvitation);
  // The account concerned comes from "to" in the body, not from the caller's sign-in as on the
  // routes above.
  s.route("POST", "/_dev/invitations", fileInvitation, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
