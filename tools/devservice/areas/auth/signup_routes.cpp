// Registration, e-mail verification, second factor and password reset. A
// registration answers with a session, or, while the knob
// "auth.require_verification" is true, with {"pending_verification", "ticket"};
// the ticket's code, the two-step codes and the reset codes are random and
// readable at GET "/_dev/auth" (auth_codes.h). "/auth/mfa" checks the code of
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
  SignInSession& session = ctx.service.store().createSession(userId, QStringLiteral("full"));
  return Reply::json(Json{{"session", ctx.service.sessionReply(session)}});
}

Reply invalidCode() { return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("The code is not valid.")); }

Reply registerAccount(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString email = text(ctx.body, "email").trimmed();
  const QString password = text(ctx.body, "password");
  if (email.isEmpty() || password.size() < 8 || member(ctx.body, "accept_terms") != true)
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("E-mail, password and terms are required."));
  Store& store = ctx.service.store();
  if (store.userByEmail(email))
    return Reply::error(409, QStringLiteral("email_taken"), QStringLiteral("An account with this e-mail exists."));
  const QString id = QStringLiteral("2%1").arg(store.doc()["users"].size(), 17, 10, QLatin1Char('0'));
  QString username = text(ctx.body, "username");
  if (username.isEmpty()) username = QStringLiteral("user") + id.right(4);
  const bool verify = ctx.service.knobs().flag(QStringLiteral("auth.require_verification"));
  store.doc()["users"].push_back(Json{{"id", id.toStdString()},
                                      {"username", username.toStdString()},
                                      {"display_name", text(ctx.body, "display_name").toStdString()},
                                      {"email", email.toLower().toStdString()},
                                      {"password", password.toStdString()},
                                      {"locale", text(ctx.body, "locale").toStdString()},
                                      {"verified", !verify},
                                      {"flags", Json::object()}});
  if (verify) {
    const QString ticket = auth::issueTicket(ctx.service, "verify", id);
    return Reply::json(Json{{"pending_verification", true}, {"ticket", ticket.toStdString()}});
  }
  return sessionFor(ctx, id);
}

Reply verifyEmail(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString ticket = text(ctx.body, "ticket");
  const QString userId = auth::ticketUser(ctx.service, "verify", ticket);
  if (userId.isEmpty()) return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("Unknown ticket."));
  if (!sameSecret(text(ctx.body, "code").toUtf8(), auth::verifyCode(ctx.service, ticket).toUtf8())) return invalidCode();
  auth::dropTicket(ctx.service, "verify", ticket);
  if (Json* user = ctx.service.store().user(userId)) (*user)["verified"] = true;
  return sessionFor(ctx, userId);
}

Reply mfa(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString ticket = text(ctx.body, "mfa_ticket");
  const QString userId = auth::ticketUser(ctx.service, "mfa", ticket);
  if (userId.isEmpty()) return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("Unknown ticket."));
  switch (auth::checkMfa(ctx.service, ticket, text(ctx.body, "code"))) {
    case auth::MfaCheck::locked:
      return Reply::error(429, QStringLiteral("mfa_locked"), QStringLiteral("Too many wrong codes."),
                          auth::mfaLockedExtra(ctx.service));
    case auth::MfaCheck::wrong:
      return invalidCode();
    case auth::MfaCheck::ok:
      break;
  }
  auth::dropTicket(ctx.service, "mfa", ticket);
  return sessionFor(ctx, userId);
}

// Answers alike whether or not the address has an account, so the answer does
// not tell which addresses are registered.
Reply forgot(RequestContext& ctx) {
  auth::noteReceived(ctx);
  if (Json* user = ctx.service.store().userByEmail(text(ctx.body, "email")))
    auth::section(ctx.service, "reset")[utf8(text(*user, "email").toLower())] = utf8(auth::randomCode());
  return Reply::json(Json::object());
}

Reply resetPassword(RequestContext& ctx) {
  auth::noteReceived(ctx);
  Json* user = ctx.service.store().userByEmail(text(ctx.body, "email"));
  const std::string email = user ? utf8(text(*user, "email").toLower()) : std::string();
  Json& codes = auth::section(ctx.service, "reset");
  const QString expected = user ? text(codes, email) : QString();
  if (expected.isEmpty() || !sameSecret(text(ctx.body, "code").toUtf8(), expected.toUtf8())) return invalidCode();
  const QString password = text(ctx.body, "password");
  if (password.size() < 8)
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("The password is too short."));
  (*user)["password"] = password.toStdString();
  codes.erase(email);
  return Reply::json(Json{{"ok", true}});
}

RouteModule reg("signup", [](DevService& s) {
  s.api("POST", "/auth/register", registerAccount, Access::Public);
  s.api("POST", "/auth/verify-email", verifyEmail, Access::Public);
  s.api("POST", "/auth/mfa", mfa, Access::Public);
  s.api("POST", "/auth/password/forgot", forgot, Access::Public);
  s.api("POST", "/auth/password/reset", resetPassword, Access::Public);
  s.route("GET", "/_dev/auth", [](RequestContext& ctx) { return Reply::json(auth::area(ctx.service)); },
          Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
