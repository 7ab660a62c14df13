// Sign-in, refresh and sign-out. A sign-in starts a session lineage
// ("session_family"); every refresh rotates its refresh token, so a refresh
// token works once; sign-out revokes the lineage and with it every access
// token and gateway connection of it. An account whose record holds
// "mfa_enabled": true answers a sign-in with {"mfa_required", "mfa_ticket"}
// instead (signup_routes.cpp checks the code).
#include "areas/auth/auth_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply invalidCredentials() {
  return Reply::error(401, QStringLiteral("invalid_credentials"), QStringLiteral("E-mail or password is incorrect."));
}

Reply login(RequestContext& ctx) {
  auth::noteReceived(ctx);
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  QString login = text(ctx.body, "email");
  if (login.isEmpty()) login = text(ctx.body, "login");
  const Json& password = member(ctx.body, "password");
  if (login.trimmed().isEmpty() || !password.is_string() || password.get_ref<const std::string&>().empty())
    return Reply::badRequest(QStringLiteral("E-mail and password are required."),
                             Json{{"fields", Json::array({"email", "password"})}});
  Store& store = ctx.service.store();
  Json* user = store.userByLogin(login);
  // Unknown account and wrong password answer alike, so the answer does not
  // tell which e-mail addresses have accounts.
  const QByteArray given = QByteArray::fromStdString(password.get<std::string>());
  const QByteArray expected = user ? text(*user, "password").toUtf8() : QByteArray("\x01unknown-account");
  if (!sameSecret(given, expected) || !user) return invalidCredentials();
  if (auto refused = auth::refuseSuspended(*user)) return *refused;
  if (auth::mfaEnabled(ctx.service, text(*user, "id"))) {
    const QString ticket = auth::issueTicket(ctx.service, auth::TicketKind::mfa, text(*user, "id"));
    return Reply::json(Json{{"mfa_required", true}, {"mfa_ticket", utf8(ticket)}});
  }
  const QString scope =
      member(*user, "standing_only") == true ? QStringLiteral("standing_only") : QStringLiteral("full");
  SignInSession& session = store.sessions().create(text(*user, "id"), scope);
  return Reply::json(Json{{"session", ctx.service.sessionReply(session)}});
}

Reply refresh(RequestContext& ctx) {
  const QString token = text(ctx.body, "refresh");
  SignInSession* session = ctx.service.store().sessions().byRefresh(token);
  const Json* user = session ? ctx.service.store().user(session->userId) : nullptr;
  if (!session || session->revoked || !user)
    return Reply::error(401, QStringLiteral("invalid_refresh"), QStringLiteral("The refresh token is not valid."));
  // A suspension reaches a signed-in client at its next refresh.
  if (auto refused = auth::refuseSuspended(*user)) return *refused;
  session->refreshToken = AccessTokens::randomToken(32);
  return Reply::json(Json{{"session", ctx.service.sessionReply(*session)}});
}

Reply logout(RequestContext& ctx) {
  auth::noteReceived(ctx);
  SignInSession* session = ctx.service.store().sessions().byRefresh(text(ctx.body, "refresh"));
  if (!session && !ctx.sessionFamily.isEmpty()) session = ctx.service.store().sessions().find(ctx.sessionFamily);
  if (session && !session->revoked) {
    session->revoked = true;
    ctx.service.gateway().closeFamily(session->family, 4003, QStringLiteral("session revoked"));
  }
  return Reply::noContent();
}

RouteModule authRoutes("auth", [](DevService& s) {
  s.store().addArea<AuthState>();
  s.api("POST", "/auth/login", login, Access::Public);
  s.api("POST", "/auth/refresh", refresh, Access::Public);
  s.api("POST", "/auth/logout", logout, Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
