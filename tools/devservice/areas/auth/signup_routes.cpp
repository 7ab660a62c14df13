// Registration, e-mail verification, second factor and password reset. A
// registration answers with a session, or, while the knob
// "auth.require_verification" is true, with {"pending_verification", "ticket"};
// the ticket's code, the two-step codes and the reset codes are random and
// readable at GET "/_dev/auth" (auth_state.h). "/auth/mfa" checks the code of
// the account behind a ticket the sign-in area issued, and locks the ticket
// after too many wrong codes. The fault knobs cover the lost answers: a reset
// after the handler ran is a registration that committed and then dropped its
// reply.
#include "areas/auth/auth_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Reply sessionFor(RequestContext& ctx, const QString& userId) {
  SignInSession& session = ctx.service.store().sessions().create(userId, QStringLiteral("full"));
  return Reply::json(Json{{"session", ctx.service.sessionReply(session)}});
}

Reply invalidCode() {
  return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("The code is not valid."));
}

Reply registerAccount(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString email = text(ctx.body, "email").trimmed();
  const QString password = text(ctx.body, "password");
  if (email.isEmpty() || password.size() < 8 || member(ctx.body, "accept_terms") != true)
    return Reply::badRequest(QStringLiteral("E-mail, password and terms are required."));
  Store& store = ctx.service.store();
  if (store.userByEmail(email))
    return Reply::error(409, QStringLiteral("email_taken"), QStringLiteral("An account with this e-mail exists."));
  const QString id = QStringLiteral("2%1").arg(store.userCount(), 17, 10, QLatin1Char('0'));
  QString username = text(ctx.body, "username");
  if (username.isEmpty()) username = QStringLiteral("user") + id.right(4);
  const bool verify = ctx.service.knobs().flag(QStringLiteral("auth.require_verification"));
  store.createUser(Json{{"id", utf8(id)},
                        {"username", utf8(username)},
                        {"display_name", utf8(text(ctx.body, "display_name"))},
                        {"email", utf8(email.toLower())},
                        {"password", utf8(password)},
                        {"locale", utf8(text(ctx.body, "locale"))},
                        {"verified", !verify},
                        {"flags", Json::object()}});
  if (verify) {
    const QString ticket = auth::issueTicket(ctx.service, auth::TicketKind::verify, id);
    return Reply::json(Json{{"pending_verification", true}, {"ticket", ticket.toStdString()}});
  }
  return sessionFor(ctx, id);
}

Reply verifyEmail(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString ticket = text(ctx.body, "ticket");
  const QString userId = auth::ticketUser(ctx.service, auth::TicketKind::verify, ticket);
  if (userId.isEmpty()) return Reply::badRequest(QStringLiteral("Unknown ticket."));
  if (!sameSecret(text(ctx.body, "code").toUtf8(), auth::verifyCode(ctx.service, ticket).toUtf8()))
    return invalidCode();
  auth::dropTicket(ctx.service, auth::TicketKind::verify, ticket);
  if (Json* user = ctx.service.store().user(userId)) (*user)["verified"] = true;
  return sessionFor(ctx, userId);
}

Reply mfa(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString ticket = text(ctx.body, "mfa_ticket");
  const QString userId = auth::ticketUser(ctx.service, auth::TicketKind::mfa, ticket);
  if (userId.isEmpty()) return Reply::badRequest(QStringLiteral("Unknown ticket."));
  switch (auth::checkMfa(ctx.service, ticket, text(ctx.body, "code"))) {
    case auth::MfaCheck::locked:
      return Reply::error(429, QStringLiteral("mfa_locked"), QStringLiteral("Too many wrong codes."),
                          auth::mfaLockedExtra(ctx.service));
    case auth::MfaCheck::wrong:
      return invalidCode();
    case auth::MfaCheck::ok:
      break;
  }
  auth::dropTicket(ctx.service, auth::TicketKind::mfa, ticket);
  return sessionFor(ctx, userId);
}

// Answers alike whether or not the address has an account, so the answer does
// not tell which addresses are registered.
Reply forgot(RequestContext& ctx) {
  auth::noteReceived(ctx);
  if (Json* user = ctx.service.store().userByEmail(text(ctx.body, "email")))
    auth::state(ctx.service).resetCodes[text(*user, "email").toLower()] = auth::randomCode();
  return Reply::json(Json::object());
}

Reply resetPassword(RequestContext& ctx) {
  auth::noteReceived(ctx);
  Json* user = ctx.service.store().userByEmail(text(ctx.body, "email"));
  const QString email = user ? text(*user, "email").toLower() : QString();
  auto& codes = auth::state(ctx.service).resetCodes;
  const auto code = user ? codes.find(email) : codes.end();
  const QString expected = code == codes.end() ? QString() : code->second;
  if (expected.isEmpty() || !sameSecret(text(ctx.body, "code").toUtf8(), expected.toUtf8())) return invalidCode();
  const QString password = text(ctx.body, "password");
  if (password.size() < 8) return Reply::badRequest(QStringLiteral("The password is too short."));
  (*user)["password"] = utf8(password);
  codes.erase(email);
  return Reply::json(Json{{"ok", true}});
}

RouteModule signupRoutes("signup", [](DevService& s) {
  s.store().addArea<AuthState>();
  s.api("POST", "/auth/register", registerAccount, Access::Public);
  s.api("POST", "/auth/verify-email", verifyEmail, Access::Public);
  s.api("POST", "/auth/mfa", mfa, Access::Public);
  s.api("POST", "/auth/password/forgot", forgot, Access::Public);
  s.api("POST", "/auth/password/reset", resetPassword, Access::Public);
  s.route(
      "GET", "/_dev/auth", [](RequestContext& ctx) { return Reply::json(auth::state(ctx.service).toJson()); },
      Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
